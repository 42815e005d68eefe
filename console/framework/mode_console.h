#pragma once
// The mode-console interfaces between a host program and the mode consoles, their records, the host
// callback codes and the command codes.
#include <cstddef>

#include "platform/com/unknown.h"
#include "platform/win32/user32/user_types.h"

inline constexpr IID IID_IKVMode{0x9C4BAC9A, 0xF108, 0x442A, {0x85, 0xCD, 0x70, 0xCC, 0x49, 0x58, 0x5E, 0x75}};
inline constexpr IID IID_IKVMode2{0xFC93161F, 0xC8BD, 0x41FC, {0xB3, 0x3C, 0x7E, 0x8B, 0x1D, 0xA0, 0xBE, 0x0F}};

inline constexpr CLSID CLSID_LeisureModeConsole{0x66E08BEB, 0x72A2, 0x4AC0, {0xBE, 0x5C, 0xE0, 0xCC, 0xC1, 0xAC, 0xCF, 0x66}};
inline constexpr CLSID CLSID_StudioModeConsole{0x7A194782, 0xAD20, 0x4BD1, {0xA2, 0x3A, 0xD5, 0x4C, 0x37, 0xDA, 0x83, 0x0B}};
inline constexpr CLSID CLSID_ArcadeModeConsole{0x66E08BEB, 0x72A2, 0x4AC0, {0xBE, 0x5C, 0xE0, 0xCC, 0xC1, 0xAC, 0xCF, 0x70}};

// Host callback codes (console to host).
constexpr UINT KVMODECB_OPENMODEPICKER = 1;
constexpr UINT KVMODECB_CODE2 = 2;
constexpr UINT KVMODECB_DEVICEBUTTON = 3;
constexpr UINT KVMODECB_MODECHANGE_READY = 4;
constexpr UINT KVMODECB_CLOSE_READY = 5;

// Command codes (host to console).
constexpr UINT KVMODECMD_START = 0;
constexpr UINT KVMODECMD_OPENMIXER = 6;
constexpr UINT KVMODECMD_OPENEQ = 7;
constexpr UINT KVMODECMD_GETHWND = 8;
constexpr UINT KVMODECMD_ENDSESSION = 9;
constexpr UINT KVMODECMD_SUSPEND = 10;
constexpr UINT KVMODECMD_SESSIONCHANGE = 11;
constexpr UINT KVMODECMD_QUERY_MODECHANGE = 12;
constexpr UINT KVMODECMD_QUERY_CLOSE = 13;
constexpr UINT KVMODECMD_DEVICECHANGE = 15;
constexpr UINT KVMODECMD_RESUME = 16;

// Field order and types kept; pointers take their native size, so sizes are those of these records.
struct KVPLUGININFO {
    UINT cbSize;  // the caller's; the console neither reads nor writes it
    UINT nVersionMajor;
    UINT nVersionMinor;
    UINT nVersionExtra;
};

struct KVPLUGINDESCEX {
    UINT cbSize;  // 268
    UINT nOrder;
    char szText[260];
};
static_assert(sizeof(KVPLUGINDESCEX) == 268);

struct KVPLUGINDESC {
    UINT cbSize;
    GUID guidReserved;
    CLSID clsid;
    const WCHAR* pszName;
    const WCHAR* pszDescription;
    union {
        const KVPLUGINDESCEX* pExtra;  // a mode console's
        const RECT* pDefaultRect;      // a Studio plug-in's default pane rectangle (null: none)
    };
    UINT dwReserved;
};

struct KVMODECREATE {
    UINT cbSize;  // 260
    char szDevice[256];
};
static_assert(sizeof(KVMODECREATE) == 260 && offsetof(KVMODECREATE, szDevice) == 4);

struct KVMODECREATEW {
    UINT cbSize;
    WCHAR szDevice[256];
    const WCHAR* pszDeviceId;  // NULL when the host has none
    UINT cchDeviceId;          // without the terminator
};
static_assert(offsetof(KVMODECREATEW, szDevice) == 4);

using KVMODECALLBACK = HRESULT (*)(UINT code, WPARAM wParam, LPARAM lParam, void* context);
using KVDESCRIBECALLBACK = HRESULT (*)(UINT reserved, const KVPLUGINDESC* description, void* context);

struct IKVPlugin : IUnknown {
    virtual HRESULT GetInfo(KVPLUGININFO* info) = 0;
    virtual HRESULT Describe(KVDESCRIBECALLBACK callback, void* context) = 0;

protected:
    ~IKVPlugin() = default;
};

struct IKVMode : IKVPlugin {
    virtual HRESULT Create(const KVMODECREATE* record) = 0;
    virtual HRESULT Destroy() = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT Show(HWND host) = 0;
    virtual HRESULT DeviceChanged(const KVMODECREATE* record) = 0;
    virtual HRESULT SysCommand(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // For codes 12, 13 and 15 inout is an integer value in the pointer's place.
    virtual HRESULT Command(UINT code, UINT* inout, LPARAM value) = 0;
    virtual HRESULT SetCallback(KVMODECALLBACK callback, void* context) = 0;

protected:
    ~IKVMode() = default;
};

struct IKVMode2 : IKVMode {
    virtual HRESULT CreateW(const KVMODECREATEW* record) = 0;
    virtual HRESULT DeviceChangedW(const KVMODECREATEW* record) = 0;

protected:
    ~IKVMode2() = default;
};

// The integer a command carries in inout's place (codes 12, 13 and 15).
inline UINT_PTR CommandValue(const UINT* inout) { return reinterpret_cast<UINT_PTR>(inout); }
inline UINT* CommandArgument(UINT_PTR value) { return reinterpret_cast<UINT*>(value); }
