#pragma once
// Modules over dlopen. A library "Z:\dir\Name.dll" is the shared object "/dir/Name.so"; a resource
// library ("*.crl") is opened as data and answers only resource calls. Libraries load by absolute path
// only: a bare or relative name is refused (ERROR_MOD_NOT_FOUND), never searched for.
#include <span>

#include "platform/win32/win32_types.h"

// A library that exports "DllMain" has it called with DLL_PROCESS_ATTACH when it is first loaded; FALSE
// unloads it again and fails the load (ERROR_DLL_INIT_FAILED). What it does at detach runs in its static
// destructors, when the library is unloaded.
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
using DllEntryProc = BOOL (*)(HINSTANCE instance, DWORD reason, void* reserved);
HMODULE LoadLibraryW(LPCWSTR fileName);
// The flags change nothing here (a library loads by absolute path only, its dependencies from its own folder).
constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x00000008;
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// Windows path of the module ("Z:\...\Name.dll", "Z:\...\Name.exe" for the program, NULL module);
// cut to size - 1 characters and terminated when it does not fit (result size, ERROR_INSUFFICIENT_BUFFER).
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// The folder of the system's own libraries ("Z:\...\system"), as the install step recorded it under
// kSystemFolderKey; its length without the terminator, or the size it needs (terminator included) when
// `size` is too small; 0 (ERROR_FILE_NOT_FOUND) when none was recorded.
inline constexpr char16_t kSystemFolderKey[] = u"Software\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr char16_t kSystemFolderValue[] = u"SystemDirectory";
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);

// NULL gives the program; a name ("Name.dll") finds a loaded library by its file name.
HMODULE GetModuleHandleW(LPCWSTR moduleName);

constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;
// With FROM_ADDRESS the name is an address inside the module: how a library finds its own handle.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);

// The resources a module carries, as a whole library (resource_format.h): a resource library module's
// file, or the library in the resource note of a code module's image (NULL: the program); empty when the
// module carries none or is no module.
std::span<const BYTE> ModuleResourceBytes(HMODULE module);
