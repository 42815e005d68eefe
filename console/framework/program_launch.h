#pragma once
// The library's own folder, the programs the installer records under "App Paths", and starting them.
#include <string>

#include "platform/win32/win32_types.h"

// The module's folder (no trailing backslash) into out (size in characters).
BOOL GetModuleDirectory(HMODULE module, LPWSTR out, DWORD size);
// Cuts the path after its drive colon or at its last backslash; returns the cut index, the length when
// there is neither, and 0 (output untouched) when the path does not fit in size characters.
DWORD CopyDirectoryPart(LPCWSTR path, LPWSTR out, DWORD size);
// The full path registered for the program (such as "Startdesk.exe"), or an empty text.
std::u16string GetAppPath(LPCWSTR program);
// The launcher's folder (no trailing backslash) from its "App Paths" entry into out (size in bytes): FALSE
// when the entry names no existing file or nothing could be copied.
BOOL GetLauncherInstallFolder(LPWSTR out, DWORD bytes);
// Starts the program from its registered path and folder, else by its bare name: ShellExecuteW's
// result (above 32 when it started).
ULONG_PTR StartProgram(HWND owner, LPCWSTR program, LPCWSTR parameters);
// StartProgram, TRUE when it started.
BOOL LaunchProgram(HWND owner, LPCWSTR program, LPCWSTR parameters);
