#pragma once
// GUID with the registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/windows_types.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

constexpr bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }
constexpr bool IsEqualIID(const GUID& a, const GUID& b) { return a == b; }
constexpr bool IsEqualCLSID(const GUID& a, const GUID& b) { return a == b; }

// Parses the registry form with braces; hex digits in either case. Nothing else is accepted.
std::optional<GUID> GuidFromString(std::string_view text);
std::optional<GUID> GuidFromString(std::u16string_view text);

// Registry form, upper-case hex, with braces (38 characters).
std::string GuidToString(const GUID& guid);
std::u16string GuidToWideString(const GUID& guid);

// Orders GUIDs so they can key ordered containers.
struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const;
};
