#pragma once
// Value types, key access rights and create dispositions shared by the kernel's Zw* calls and the Reg* API.
#include <string>
#include <string_view>

#include "platform/base/windows_types.h"

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;
constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

constexpr ULONG KEY_QUERY_VALUE = 0x0001;
constexpr ULONG KEY_SET_VALUE = 0x0002;
constexpr ULONG KEY_CREATE_SUB_KEY = 0x0004;
constexpr ULONG KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr ULONG KEY_NOTIFY = 0x0010;
constexpr ULONG KEY_CREATE_LINK = 0x0020;
constexpr ULONG KEY_WOW64_64KEY = 0x0100;
constexpr ULONG KEY_WOW64_32KEY = 0x0200;
constexpr ULONG KEY_READ = 0x00020019;
constexpr ULONG KEY_WRITE = 0x00020006;
constexpr ULONG KEY_EXECUTE = KEY_READ;
constexpr ULONG KEY_ALL_ACCESS = 0x000F003F;

constexpr ULONG REG_OPTION_NON_VOLATILE = 0;
constexpr ULONG REG_OPTION_VOLATILE = 1;
constexpr ULONG REG_CREATED_NEW_KEY = 1;
constexpr ULONG REG_OPENED_EXISTING_KEY = 2;

// Longest key name element and value name the store accepts, in characters (the Windows limits).
constexpr size_t kRegistryMaxKeyNameChars = 255;
constexpr size_t kRegistryMaxValueNameChars = 16383;

// The user-mode roots as paths of the one tree the kernel sees.
enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users };

inline constexpr std::u16string_view kRegistryMachinePath = u"\\Registry\\Machine";
inline constexpr std::u16string_view kRegistryUserPath = u"\\Registry\\User";
// The interactive user's hive; the kernel has no current user and reaches the default user's hive instead.
inline constexpr std::u16string_view kRegistryCurrentUserPath = u"\\Registry\\User\\S-1-5-21-0-0-0-1000";

inline std::u16string RegistryRootPath(RegistryRoot root)
{
    switch (root) {
    case RegistryRoot::ClassesRoot: return std::u16string(kRegistryMachinePath) + u"\\Software\\Classes";
    case RegistryRoot::CurrentUser: return std::u16string(kRegistryCurrentUserPath);
    case RegistryRoot::LocalMachine: return std::u16string(kRegistryMachinePath);
    case RegistryRoot::Users: return std::u16string(kRegistryUserPath);
    }
    return {};
}
