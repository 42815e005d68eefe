#pragma once
// Windows paths as the system's code sees them, and the Linux files underneath: drive Z: is the Linux
// root and a backslash is a slash; "Name.dll" is the shared object "Name.so", "Name.exe" the executable
// "Name"; every other file (a "Name.crl" resource library among them) keeps its name.
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/win32_types.h"

// Only drive-absolute paths on Z: map ("Z:\dir\file", either slash); relative, root-relative and other
// drives give nullopt, so nothing is ever looked up through a search path or the current directory.
std::optional<std::string> WindowsPathToLinux(std::u16string_view path);

// "/dir/file.so" gives "Z:\dir\file.dll"; an executable gets ".exe" when asked for (isProgram).
std::u16string LinuxPathToWindows(std::string_view path, bool isProgram = false);

bool IsAbsoluteWindowsPath(std::u16string_view path);
