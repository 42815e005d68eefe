#pragma once
// Startdesk, the launcher: one instance per session; it opens the card, reads its mode and hosts the
// console of that mode under a hidden window that relays the console's requests and the system's power,
// session and device events.
#include <atomic>
#include <mutex>

#include "console/launcher/audio_device_mgr.h"
#include "console/launcher/mode_console_mgr.h"
#include "platform/mfc/win_app.h"

class CDeskStarterWnd;
class CMMDevice;

// Every request to the device libraries names this client (the mode picker uses it too).
inline constexpr WCHAR kDeskClientName[] = u"Tavrin Desk Starter";
inline constexpr WCHAR kDeskWindowClass[] = u"KVConsoleClass";
inline constexpr WCHAR kModePickerWindowClass[] = u"KVModePickerClass";

// Strings of "Startdesk.crl".
constexpr UINT kStrTitle = 1;
constexpr UINT kStrDeviceCaption = 6;
constexpr UINT kStrOfferPicker = 13;
constexpr UINT kStrDeviceNotOpened = 14;
constexpr UINT kStrDeviceUnusable = 15;
constexpr UINT kStrSelectionFailed = 17;
constexpr UINT kStrNoDevice = 18;
constexpr UINT kStrSelectDeviceItem = 22;
constexpr UINT kStrNoConsole = 23;
constexpr UINT kStrDeviceGone = 24;
constexpr UINT kStrResetFailed = 25;

// The private message a device event of the server's thread becomes on the window's thread: wParam the
// event, lParam parameter 1 in the high and parameter 2 in the low 32 bits.
constexpr UINT WM_DESK_DEVICEEVENT = 1136;

class CDeskStarterApp : public CWinApp, public IEndpointNotifyOwner {
public:
    CDeskStarterApp();
    ~CDeskStarterApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    static BOOL RegisterWindowClass(LPCWSTR name);
    BOOL ShowModePicker();
    void OpenMixer(HWND window);
    void OpenEqualizer(HWND window);
    void OnWENSwitch(BOOL) {}
    BOOL GetDeviceModeCount(UINT* count);
    BOOL GetDeviceMode(UINT* mode);
    BOOL ReopenDevice();
    void ReleaseDevice();

    // Console operations.
    BOOL StartConsole(UINT command, UINT* inout, LPARAM argument);
    HRESULT SendConsoleCommand(UINT code, UINT* inout, LPARAM argument) { return m_consoles.Command(code, inout, argument); }
    BOOL TryConsoleCommand(UINT code) { return SUCCEEDED(m_consoles.Command(code, nullptr, 0)); }
    BOOL IsModeAvailable(UINT mode) { return SUCCEEDED(m_consoles.SelectComponentForMode(mode)); }
    BOOL CreateModeManager(LPCWSTR id, LPCWSTR name);
    BOOL GetConsoleMode(UINT* mode) { return SUCCEEDED(m_consoles.GetCurrentMode(mode)); }
    BOOL GetConsoleWindow(HWND* window) { return SUCCEEDED(m_consoles.GetConsoleHwnd(window)); }
    void DeactivateConsole() { m_consoles.DeactivateConsole(); }
    void TerminateConsole() { m_consoles.DestroyConsole(); }
    void DestroyConsole() { m_consoles.ReleaseConsole(); }

    // Device and session events.
    static HRESULT DeviceEventCallback(ULONG code, ULONG parameter1, ULONG parameter2, void* context);
    // On the window's thread: the event as the server gave it.
    void OnDeviceEvent(UINT code, UINT parameter1, UINT parameter2);
    void OnEndpointNotify(LPCWSTR id, BOOL ignore) override;
    BOOL OnAudioDeviceChanged();
    BOOL ReinitDevice(LPCWSTR device);
    void OnModeChanged();
    void OnConsoleDeviceButton();
    BOOL SelectDeviceFromMenu();
    // No console for the device's mode: with Pivotrun registered and more than one mode the mode picker is
    // offered (box 13), else box 23 is shown.
    void OfferModePicker(UINT modeCount, HWND owner);

    CDeskStarterWnd* MainWindow() const { return m_pDeskWnd; }
    CModeConsoleMgr& Consoles() { return m_consoles; }
    CAudioDeviceMgr* DeviceManager() const { return m_pDevice; }
    const WCHAR* LastConsoleName() const { return m_lastConsoleName; }

private:
    void OnDeviceRemoved(UINT parameter1);
    void OnDeviceModeEvent(UINT parameter1, UINT parameter2);
    // The device manager becomes current (under the lock the callback threads read it with).
    void SetDevice(CAudioDeviceMgr* device);
    static BOOL ReadEndpointId(CAudioDeviceMgr* device, LPWSTR id);

    CDeskStarterWnd* m_pDeskWnd = nullptr;
    std::atomic<HWND> m_hWindow{nullptr};
    BOOL m_coInitialized = FALSE;
    HANDLE m_mutex = nullptr;
    HMODULE m_resources = nullptr;
    HINSTANCE m_previousResources = nullptr;
    CModeConsoleMgr m_consoles;
    CWindowTransition m_transition;
    CAudioDeviceMgr* m_pDevice = nullptr;
    std::mutex m_deviceLock;
    CMMDevice* m_pEndpoints = nullptr;
    ComRef<IMMNotificationClient> m_pSink;
    WCHAR m_lastConsoleName[260] = {};
    WCHAR m_title[260] = {};
};
