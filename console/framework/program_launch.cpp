/*
 * Finds installed programs through the App Paths registry key and starts them with the shell. A
 * registered path also supplies the working folder, cut from it by CopyDirectoryPart; an
 * unregistered name goes to the shell as given. The folder helpers give FALSE when no folder can
 * be formed.
 */
#include "console/framework/program_launch.h"

#include "platform/base/wide_string.h"
#include "platform/win32/files.h"
#include "platform/win32/module.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/shell.h"

BOOL GetModuleDirectory(HMODULE module, LPWSTR out, DWORD size)
{
    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // A cut path would name the wrong folder.
    if (length == 0 || length >= MAX_PATH) return FALSE;
    return CopyDirectoryPart(path, out, size) > 0 ? TRUE : FALSE;
}

DWORD CopyDirectoryPart(LPCWSTR path, LPWSTR out, DWORD size)
{
    if (!path || !out) return 0;
    const size_t length = WideLength(path, size);
    // Size is in characters and must leave room for the terminator; a longer path gives 0 and
    // leaves out untouched.
    if (length >= size) return 0;
    WideCopyBounded(out, size, path);
    // Searches backwards for the last separator. "C:\Apps\run.exe" gives "C:\Apps" and 7. A colon
    // is kept in the text but not counted: "C:run.exe" gives "C:" and 1. With no separator the
    // whole copy stays.
    for (size_t i = length; i-- > 0;) {
        if (path[i] == u':') {
            out[i + 1] = 0;
            return static_cast<DWORD>(i);
        }
        if (path[i] == u'\\') {
            out[i] = 0;
            return static_cast<DWORD>(i);
        }
    }
    return static_cast<DWORD>(length);
}

std::u16string GetAppPath(LPCWSTR program)
{
    if (!program) return {};
    const std::u16string subKey =
        std::u16string(u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + program + u"\\";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    WCHAR buffer[MAX_PATH] = {};
    DWORD type = 0, size = sizeof buffer;
    // A null value name reads the key's default value, where App Paths keeps the program's full
    // path. Text too long for the buffer is an error and gives an empty result.
    const LONG error = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    // Only a text names a program: a binary or number value would come back as garbage text.
    if (error != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    // Registry text may lack its terminator, so the length is bounded.
    return std::u16string(buffer, WideLength(buffer, MAX_PATH - 1));
}

BOOL GetLauncherInstallFolder(LPWSTR out, DWORD bytes)
{
    const std::u16string launcher = GetAppPath(u"Startdesk.exe");
    if (launcher.empty() || GetFileAttributesW(launcher.c_str()) == INVALID_FILE_ATTRIBUTES) return FALSE;
    // The caller's size is in bytes: 520 becomes 260 characters.
    return CopyDirectoryPart(launcher.c_str(), out, bytes / 2) > 0 ? TRUE : FALSE;
}

ULONG_PTR StartProgram(HWND owner, LPCWSTR program, LPCWSTR parameters)
{
    const std::u16string path = GetAppPath(program);
    HINSTANCE result;
    if (!path.empty()) {
        WCHAR folder[MAX_PATH] = {};
        CopyDirectoryPart(path.c_str(), folder, MAX_PATH);
        result = ShellExecuteW(owner, nullptr, path.c_str(), parameters, folder, SW_SHOWNORMAL);
    } else {
        result = ShellExecuteW(owner, nullptr, program, parameters, nullptr, SW_SHOWNORMAL);
    }
    return reinterpret_cast<ULONG_PTR>(result);
}

BOOL LaunchProgram(HWND owner, LPCWSTR program, LPCWSTR parameters)
{
    // ShellExecuteW reports errors as values up to 32, such as 2 for a file not found.
    return StartProgram(owner, program, parameters) > 32 ? TRUE : FALSE;
}
