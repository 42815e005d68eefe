#pragma once
// The launcher's side of the mode consoles: which components exist, which one belongs to the device's
// mode, creating, showing, commanding and releasing it, and the console's callbacks as messages to the
// launcher window. Also the window transition played when one console replaces another.
#include <vector>

#include "console/framework/mode_console.h"
#include "platform/com/com_ref.h"
#include "platform/win32/win32_types.h"

// The launcher window's private messages that the console's callbacks become.
constexpr UINT WM_DESK_RESTORE = 1074;
constexpr UINT WM_DESK_OPENMODEPICKER = 1125;
constexpr UINT WM_DESK_MODECHANGED = 1126;
constexpr UINT WM_DESK_OPENMIXER = 1127;
constexpr UINT WM_DESK_OPENEQUALIZER = 1129;
constexpr UINT WM_DESK_DEVICEBUTTON = 1130;
constexpr UINT WM_DESK_DEVICEGONE = 1131;
constexpr UINT WM_DESK_DEVICEREQUESTDONE = 1132;
constexpr UINT WM_DESK_CLOSEREQUESTDONE = 1133;
constexpr UINT WM_DESK_PENDINGCOMMAND = 1134;
constexpr UINT WM_DESK_ENDPOINTGONE = 1135;
constexpr UINT WM_DESK_SELECTDEVICE = 1149;
constexpr UINT WM_DESK_AUDIODEVICECHANGED = 1150;

// The consoles the launcher knows: mode, friendly name, CLSID.
struct KnownConsole {
    UINT mode;
    const WCHAR* name;
    const CLSID* clsid;
};
extern const KnownConsole kKnownConsoles[3];

class CModeConsoleMgr {
public:
    CModeConsoleMgr() = default;
    ~CModeConsoleMgr();
    CModeConsoleMgr(const CModeConsoleMgr&) = delete;
    CModeConsoleMgr& operator=(const CModeConsoleMgr&) = delete;

    HRESULT EnumComponents();
    HRESULT SelectComponent(const CLSID& clsid);
    HRESULT SelectComponentByName(LPCWSTR name);
    HRESULT SelectComponentForMode(UINT mode);
    void GetFriendlyName(LPWSTR buffer, UINT bytes);
    HRESULT GetCurrentMode(UINT* mode);
    BOOL IsRegistered(const CLSID& clsid) const;
    HRESULT CreateConsole();
    HRESULT SetDeviceNames(LPCWSTR name, LPCWSTR id);
    void SetParentWindow(HWND window) { m_hostWnd = window; }
    HRESULT ShowConsole();
    HRESULT DeactivateConsole();
    HRESULT DestroyConsole();
    void ReleaseConsole();
    HRESULT Command(UINT code, UINT* inout, LPARAM argument);
    HRESULT GetConsoleHwnd(HWND* window);
    void OnConsoleCallback(UINT code);
    static HRESULT HostCallback(UINT code, WPARAM wParam, LPARAM lParam, void* context);

    const std::vector<CLSID>& Components() const { return m_components; }
    const CLSID& CurrentClsid() const { return m_current; }
    BOOL HasConsole() const { return m_pMode ? TRUE : FALSE; }

private:
    void FillWideRecord(KVMODECREATEW* record) const;
    void FillNarrowRecord(KVMODECREATE* record, int characters) const;
    void ReleaseInterfaces();

    std::vector<CLSID> m_components;
    ComRef<IKVMode> m_pMode;
    ComRef<IKVMode2> m_pMode2;
    CLSID m_current{};
    HWND m_hostWnd = nullptr;
    WCHAR m_deviceName[260] = {};
    WCHAR m_deviceId[260] = {};
};

// Wipekit, loaded on first use and kept until the program ends.
class CWindowTransition {
public:
    CWindowTransition() = default;
    ~CWindowTransition();
    CWindowTransition(const CWindowTransition&) = delete;
    CWindowTransition& operator=(const CWindowTransition&) = delete;

    BOOL Begin();
    BOOL LoadEffect(LPCWSTR file);
    LONG_PTR Run(LONG_PTR argument);
    LONG_PTR CaptureFrom(HWND window, LPCWSTR name);
    LONG_PTR CaptureTo(HWND window, LPCWSTR name);
    void End();
    BOOL HasHandle() const { return m_handle != 0; }

private:
    using Entry = LONG_PTR (*)(UINT op, LONG_PTR handle, LONG_PTR argument, HWND window, LPCWSTR text);
    HMODULE m_module = nullptr;
    Entry m_entry = nullptr;
    LONG_PTR m_handle = 0;
};
