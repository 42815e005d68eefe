#pragma once
// Pivotrun, the mode picker: one instance per session; it opens the card the launcher uses, lets the user
// pick the card's mode in one modal dialog, switches the card to it, and brings up or closes the launcher.
#include <mutex>

#include "console/launcher/audio_device_mgr.h"
#include "platform/mfc/win_app.h"

class CMMDevice;

// Strings of "Pivotrun.crl".
constexpr UINT kStrNameLeisure = 3;
constexpr UINT kStrNameArcade = 4;
constexpr UINT kStrNameStudio = 5;
constexpr UINT kStrPickerTitle = 6;
constexpr UINT kStrPictureArcade = 7;
constexpr UINT kStrPictureLeisure = 8;
constexpr UINT kStrPictureStudio = 9;
constexpr UINT kStrShowConsole = 12;
constexpr UINT kStrViewButton = 14;
constexpr UINT kStrDeviceNotUsable = 15;
constexpr UINT kStrNewDeviceNotUsable = 16;
constexpr UINT kStrPickerSelectionFailed = 18;
constexpr UINT kStrNoWaveDevice = 19;
constexpr UINT kStrAboutItem = 23;
constexpr UINT kStrDeviceItem = 24;
constexpr UINT kStrModePrefix = 26;
constexpr UINT kStrPickerDeviceGone = 29;
constexpr UINT kStrHeading = 30;

// The private messages the program posts to its dialog.
constexpr UINT WM_PICKER_MODECHANGED = 1126;
constexpr UINT WM_PICKER_DEVICEGONE = 1131;
constexpr UINT WM_PICKER_AUDIODEVICECHANGED = 1150;

// HKCU key of the picker's two values.
inline constexpr WCHAR kPickerKey[] = u"SOFTWARE\\Tavrin Tech\\Tavrin Mode Picker";

class CModePickerApp : public CWinApp, public IEndpointNotifyOwner {
public:
    CModePickerApp();
    ~CModePickerApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    BOOL RunModeDialog(UINT* mode, BOOL* console);
    void ShowDeskStarter();
    void CloseDeskStarter(UINT code);
    static void PostToModePicker(UINT message, WPARAM wParam, LPARAM lParam);
    BOOL SelectDevice();
    static BOOL RegisterWindowClass(LPCWSTR name, HINSTANCE module);
    static BOOL IsModeRegistered(UINT mode);
    BOOL GetDeviceMode(UINT* mode);
    UINT GetDeviceModeCount();
    BOOL GetDeviceModeAt(UINT index, UINT* mode);
    void ReleaseDevice();
    BOOL ReopenDevice();
    void OnEndpointNotify(LPCWSTR id, BOOL ignore) override;
    static HRESULT ModePickerDeviceCallback(ULONG code, ULONG parameter1, ULONG parameter2, void* context);

    UINT View() const { return m_view; }
    CAudioDeviceMgr* DeviceManager() const { return m_pDevice; }
    const WCHAR* Title() const { return m_title; }

private:
    // A manager of the form the system offers (endpoints or wave devices).
    CAudioDeviceMgr* NewDeviceManager() const;
    // The manager becomes current and advised; the speaker id the endpoint callback compares with is
    // copied under the lock, so the callback never reads a manager that is being released.
    void SetDevice(CAudioDeviceMgr* device);

    BOOL m_coInitialized = FALSE;
    HANDLE m_mutex = nullptr;
    HMODULE m_resources = nullptr;
    HINSTANCE m_previousResources = nullptr;
    UINT m_view = 0;
    BOOL m_endpoints = FALSE;
    CAudioDeviceMgr* m_pDevice = nullptr;
    CMMDevice* m_pEndpointList = nullptr;
    ComRef<IMMNotificationClient> m_pSink;
    std::mutex m_idLock;
    WCHAR m_speakerId[kTextChars] = {};
    WCHAR m_title[260] = {};
};
