/*
 * Loads a library by full path from one of two folders and returns its module handle, or null when
 * neither gives one. The folder of the module holding this code is tried first, the registered
 * folder only after that fails. Each step reports failure as null, so the order of the two calls
 * decides which copy wins.
 */
#include "console/framework/theme_library.h"

#include <string>

#include "console/framework/program_launch.h"
#include "platform/base/wide_string.h"
#include "platform/registry/registry_types.h"
#include "platform/win32/files.h"
#include "platform/win32/module.h"
#include "platform/win32/registry_api.h"

namespace {

constexpr DWORD kPathChars = MAX_PATH;

HMODULE LoadBesideThisLibrary(LPCWSTR fileName)
{
    HMODULE self = nullptr;
    // The address of a function in this code finds the module that contains it, which can be a DLL
    // and not the program. The reference count stays unchanged, so this handle must not be freed.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&LoadThemeLibrary), &self))
        return nullptr;
    WCHAR folder[kPathChars];
    if (!GetModuleDirectory(self, folder, kPathChars)) return nullptr;
    std::u16string path = std::u16string(folder) + u"\\" + fileName;
    if (path.size() >= kPathChars || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
    return LoadLibraryW(path.c_str());
}

HMODULE LoadFromRegisteredFolder(LPCWSTR fileName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tavrin Tech\\Theme\\Version_1", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return nullptr;
    WCHAR buffer[kPathChars] = {};
    DWORD size = sizeof buffer;  // at most 520 bytes
    DWORD type = 0;
    const LONG result = RegQueryValueExW(key, u"Path", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    // Only a text value names a folder; its text may come without a terminator.
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return nullptr;
    // The size is in bytes, so 20 bytes give at most 10 characters.
    std::u16string folder(buffer, WideLength(buffer, size / sizeof(WCHAR)));
    // No folder, no load: an empty name is never handed to the loader.
    if (folder.empty()) return nullptr;
    // The separator is added only when absent, so "C:\Skins" and "C:\Skins\" lead to the same
    // path.
    if (folder.back() != u'\\') folder += u'\\';
    const std::u16string path = folder + fileName;
    if (path.size() >= kPathChars) return nullptr;
    return LoadLibraryW(path.c_str());
}

}  // namespace

HMODULE LoadThemeLibrary(LPCWSTR fileName)
{
    if (!fileName || !*fileName) return nullptr;
    if (HMODULE beside = LoadBesideThisLibrary(fileName)) return beside;
    return LoadFromRegisteredFolder(fileName);
}
