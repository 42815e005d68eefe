/*
 * Creates the folder on construction, throwing when that fails, and drops removal errors through
 * an error_code because a destructor must not throw.
 */
#include "platform/win32/temp_folder.h"

#include <stdlib.h>

#include <stdexcept>

#include "platform/win32/path_map.h"

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "spx-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real name only after this call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::u16string TempFolder::WindowsPath(const std::string& name) const
{
    return LinuxPathToWindows((name.empty() ? path_ : path_ / name).string());
}
