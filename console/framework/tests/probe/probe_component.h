#pragma once
// The framework's probe component: what the tests create through Linkbase and COM.
#include "platform/com/unknown.h"

inline constexpr CLSID CLSID_ProbeComponent{0xB0E7D1A2, 0x5C3F, 0x4E61, {0x9A, 0x7D, 0x2F, 0x8C, 0x4B, 0x6E, 0x1D, 0x03}};
inline constexpr IID IID_IProbe{0x6A2D94C1, 0x0B7E, 0x4F38, {0x8E, 0x55, 0x13, 0xC9, 0x7A, 0x20, 0xF4, 0x6B}};

struct IProbe : IUnknown {
    virtual LONG Bump() = 0;
    // The library's own folder, through its recorded module handle.
    virtual HRESULT GetFolder(WCHAR* buffer, UINT size) = 0;
    // A string of the resource library beside the component, loaded by its absolute path.
    virtual HRESULT LoadText(UINT id, WCHAR* buffer, int size) = 0;

protected:
    ~IProbe() = default;
};
