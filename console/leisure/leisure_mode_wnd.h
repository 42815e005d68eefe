#pragma once
// The Leisure console's main window: a skinned dialog of the console's resource library, owned by nobody
// and shown for the host. It shows one screen of the console at a time inside its screen area, moves
// between screens on request, follows the card's speaker configuration, bit-matched output and endpoints,
// and answers the host's requests (suspend, resume, may the console go).
#include <mutex>

#include "console/framework/master_volume_source.h"
#include "console/framework/channel_db_level.h"
#include "console/framework/ci_unknown_t.h"
#include "console/framework/feature_screen_messages.h"
#include "console/framework/master_vol_ex.h"
#include "console/framework/feature_screen_messages.h"
#include "console/framework/i_notify_sink.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "platform/com/com_ref.h"
#include "console/framework/thm_control_wp.h"
#include "console/leisure/headphone_endpoint_vol_screen.h"
#include "console/leisure/headphone_vol_screen.h"
#include "console/leisure/leisure_screens.h"
#include "platform/mfc/dialog.h"

class CConsoleMgrBase;
class CConsoleControlScreen;
class CEPVolume;
class CMixer;
class CTopologyPart;
class CTopologyPath;
class CTPCtrl;
struct MixerCtrlInfo;
class CLeisureMode;
class CMMDevice;
class CSpkConfig2;
struct IKVBitMatchToggle;

// Screen ids this window names.
constexpr UINT kScreenHome = 1;
constexpr UINT kScreenSpeakers = 3;
constexpr UINT kScreenSpeakerChannels = 6;
constexpr UINT kScreen3DHeadphone = 20;
constexpr UINT kScreen3DStereo = 21;
constexpr UINT kScreen3DSurround = 24;
constexpr UINT kScreenMixerClassic = 35;
constexpr UINT kScreenMixerTopology = 36;
constexpr UINT kScreenSpeakerEndpoint = 200;
constexpr UINT kScreenHeadphoneEndpoint = 201;
constexpr UINT kScreenHolo3D = 250;
constexpr UINT kScreenHolo3DHeadphone = 255;
constexpr UINT kScreen3DVirtualEndpoint = 256;
constexpr UINT kScreen3DSurroundEndpoint = 257;
constexpr UINT kScreenMixerEndpoint = 280;
constexpr UINT kScreenNotebookPlayback = 101;
constexpr UINT kScreenSpeakerEndpointChannels = 295;
// A request that re-creates its target.
constexpr UINT kRequesterRecreate = 65535;

// Messages of the window.
constexpr UINT WM_CONSOLE_GOTOSCREEN = WM_APP + 501;
constexpr UINT WM_SCREEN_DOLBY_EVENT = WM_APP + 770;
constexpr UINT WM_SCREEN_DTS_EVENT = WM_APP + 780;
constexpr UINT WM_SCREEN_SPDIF_MODE_EVENT = WM_APP + 788;
constexpr UINT WM_SCREEN_SPDIF_RATE_EVENT = WM_APP + 789;
constexpr UINT WM_CONSOLE_BITMATCH_EVENT = WM_APP + 791;
constexpr UINT WM_SCREEN_REDIRECT_EVENT = WM_APP + 801;
constexpr UINT WM_CONSOLE_ENDPOINT_STATE = WM_APP + 1100;

// The mixer screen of the device model: 35 stays 35 without core audio; with it, 36 when the manager
// has the mixer topology, else 280.
UINT MapMixerScreenId(UINT id, CConsoleMgrBase* manager);
// The 3D screen of a speaker configuration number; FALSE for numbers without one (6, above 9).
BOOL ScreenForSpeakerConfig(int config, UINT* screen);

class CLeisureModeWnd : public CDialog {
public:
    static constexpr UINT kTemplateId = 102;
    static constexpr UINT kPendingClose = 0xF060;  // SC_CLOSE: nothing pending

    // The window's controls.
    static constexpr UINT kScreenArea = 100;
    static constexpr UINT kSystemMenuButton = 20001;
    static constexpr UINT kHomeButton = 20002;
    static constexpr UINT kHomeLabel = 20003;
    static constexpr UINT kModeSwitchButton = 20004;
    static constexpr UINT kModeSwitchLabel = 20005;
    static constexpr UINT kDeviceButton = 20006;
    static constexpr UINT kMasterDial = 20008;
    static constexpr UINT kMasterCaption = 20009;
    static constexpr UINT kMuteButton = 20010;
    static constexpr UINT kTrebleDial = 20011;
    static constexpr UINT kTrebleLabel = 20012;
    static constexpr UINT kBassDial = 20013;
    static constexpr UINT kBassLabel = 20014;
    static constexpr UINT kHeadphoneButton = 20015;
    static constexpr UINT kTitleLabel = 20016;
    static constexpr UINT kLogoLabel = 20111;
    static constexpr UINT kMenuButton = 8854;
    static constexpr UINT kTransitionControl = 55555;
    // Commands and strings.
    static constexpr UINT kSystemMenuDeviceItem = 32;
    static constexpr UINT kHelpItem = 2024;
    static constexpr UINT kAboutItem = 2026;
    static constexpr UINT kHelpCommand = 57670;
    static constexpr UINT kCaptionText = 1;

    // The window's core-audio client: hands endpoint changes to the window until the window lets go.
    class CMMNotify : public CIUnknownT<IMMNotificationClient> {
    public:
        explicit CMMNotify(CLeisureModeWnd* window) : m_pWnd(window) {}
        HRESULT OnDeviceStateChanged(LPCWSTR id, DWORD state) override;
        HRESULT OnDeviceAdded(LPCWSTR id) override;
        HRESULT OnDeviceRemoved(LPCWSTR id) override;
        HRESULT OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override { return S_OK; }
        HRESULT OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }
        // After this no call reaches the window; a delivery under way finishes first.
        void Detach();

    private:
        void Forward(LPCWSTR id, BOOL present);
        std::mutex m_lock;
        CLeisureModeWnd* m_pWnd;  // guarded by m_lock
    };

    CLeisureModeWnd();
    ~CLeisureModeWnd() override;

    BOOL CreateConsole(CLeisureMode* mode, CConsoleMgrBase* manager, HWND host);
    // Records the screen to show; switches at once only when a screen is shown and not busy.
    void GoToScreen(UINT id, CConsoleMgrBase* manager);
    void StopDeviceHooks();
    // Commands 10 (suspend) and 16 (resume): the current screen's idle timer.
    void PauseIdleTimer(BOOL suspend);
    // Commands 12, 13 and 15; TRUE when the console may go.
    BOOL QueryHostRequest(BOOL ask, UINT command);
    // The user closes the console window.
    void RunPendingAction();

    UINT PendingScreen() const { return m_pendingScreen; }
    UINT PendingAction() const { return m_pendingAction; }
    BOOL HooksStarted() const { return m_hooksStarted; }
    CConsoleControlScreen* CurrentScreen() const { return m_pCurrentScreen; }

    static BOOL PostDeviceEvent2059(CWnd* window, WPARAM wParam, LPARAM lParam);
    static BOOL PostDeviceEvent2082(CWnd* window, WPARAM wParam, LPARAM lParam);

protected:
    BOOL OnInitDialog() override;
    // IDCANCEL: the skin's close button or Esc; the dialog is not ended.
    void OnCancel() override { RunPendingAction(); }
    void WinHelp(DWORD_PTR data, UINT command) override;
    void OnDestroy();
    void OnSysCommand(UINT command, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    BOOL ApplyTheme();
    HWND GetScreenAreaWindow();
    void ShowFirstScreen();
    BOOL SwitchToScreen(UINT id, UINT code, LPARAM value, LPARAM extra, BOOL force);
    void NotifyScreen(UINT id, UINT code, LPARAM a, LPARAM b, LPARAM c);
    void SetHomeFlags(BOOL away);

    // Handlers.
    void OnHomeButton();
    void OnModeSwitchButton();
    void OnHeadphoneVolumeButton();
    void OnSystemMenuButton();
    void OnDeviceButton();
    void OnMuteButton();
    void OnMenuButton();
    void OnHelp();
    void OnAbout();
    void OnDeviceSelectCommand();
    void OnMinimizeCommand();
    void OnForward3714();
    LRESULT OnGoToScreen(WPARAM target, LPARAM requester);
    LRESULT OnScreenIdle(WPARAM, LPARAM);
    LRESULT OnDeviceEvent2059(WPARAM, LPARAM);
    LRESULT OnDeviceEvent2082(WPARAM, LPARAM);
    LRESULT OnEndpointStateChange(WPARAM dataFlow, LPARAM);
    LRESULT OnKnobScroll(WPARAM dial, LPARAM request);
    void OnThemeNotify(NMHDR* header, LRESULT* result);
    LRESULT OnMixerLineChange(WPARAM mixer, LPARAM line);
    LRESULT OnMixerControlChange(WPARAM mixer, LPARAM control);
    LRESULT OnMasterVolumeChange(WPARAM, LPARAM);
    LRESULT OnToneControlChange(WPARAM part, LPARAM);
    LRESULT OnScreenEndpointMessage(WPARAM, LPARAM) { return 0; }

    // Device hooks.
    void StartDeviceHooks();
    BOOL StartVolumeHooks();
    void StopVolumeHooks();
    // The tone parts (core audio) or the named tone controls (classic model) of the card's main output.
    BOOL FindToneControls();
    BOOL FindEndpointToneControls();
    BOOL FindMixerToneControls();
    // Binds the part of the first path that carries the tone control with the IID (bass or treble).
    void BindTonePart(const CTopologyPath* path, const IID& iid, CTopologyPart** part, UINT* id, CTPCtrl** control,
                      CChannelDbLevel* level);
    void SetMasterVolume(int position);
    MasterVolumeSource VolumeSource() { return {m_pEPVolume.Get(), m_pMixer, &m_masterVol}; }
    void SetBassLevel(int position) { SetToneLevel(position, TRUE); }
    void SetTrebleLevel(int position) { SetToneLevel(position, FALSE); }
    void SetToneLevel(int position, BOOL bass);
    // The classic model's tone control (bass or treble) of the master playback line.
    MixerCtrlInfo* MixerToneControl(BOOL bass);
    void RefreshMasterVolumeKnob(BOOL init);
    void RefreshTrebleKnob(BOOL init) { RefreshToneKnob(init, FALSE); }
    void RefreshBassKnob(BOOL init) { RefreshToneKnob(init, TRUE); }
    void RefreshToneKnob(BOOL init, BOOL bass);
    void RefreshMuteButton();
    BOOL RefreshForMixerControl(const MixerCtrlInfo* record);
    void DisableVolumeControls();
    void RefreshAllControls();
    void ShowToneDials(BOOL show);

    // The title bar.
    void InitTitleBarControls();
    BOOL HasSeveralModes();
    // The playback redirection's "StartUp" of the machine and of the user: FALSE (output untouched) when
    // absent.
    static BOOL ReadRedirectStartUpMachine(DWORD* value);
    static BOOL ReadRedirectStartUpUser(DWORD* value);
    static BOOL WriteRedirectStartUpUser(DWORD value);
    // A user value present becomes the machine's (0 without one); FALSE when there is no user value.
    static BOOL SyncRedirectStartUp(DWORD* value);
    void OpenHelp();
    // Bit 0: Dolby answers, bit 1: DTS answers; FALSE for neither.
    BOOL GetDecoderLogoKind(UINT* kind);
    BOOL IsLogoFeatureOn();
    void LoadLogoSprites();
    BOOL HasHeadphoneVolume();
    BOOL StartSpeakerConfigHook();
    void StopSpeakerConfigHook();
    BOOL StartFeatureHook();
    void StopFeatureHook();
    BOOL GetSpeakerConfig(int* number);
    void SuspendDeviceNotifications();
    BOOL ResumeDeviceNotifications();
    void EnableMainControls(BOOL enable);
    // The master dial, its caption and the mute button follow whether the volume hooks run.
    void EnableVolumeControls(BOOL enable);
    static HRESULT OnDeviceEvent(ULONG event, ULONG param1, ULONG param2, void* context);
    void OnEndpointNotify(LPCWSTR id, BOOL present);
    // The manager's device instance id, as the notification thread may read it.
    void CopyInstanceId();
    // Unregisters the core-audio client, lets it go and deletes the endpoint list.
    void ReleaseEndpointList();

    UINT m_pendingAction = kPendingClose;
    BOOL m_aboutBoxOpen = FALSE;
    HICON m_hIcon = nullptr;  // shared: it stays with the library
    CLeisureMode* m_pMode = nullptr;
    CConsoleMgrBase* m_pManager = nullptr;
    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    HWND m_hHostWnd = nullptr;
    HWND m_hScreenArea = nullptr;
    CConsoleControlScreen* m_pCurrentScreen = nullptr;
    UINT m_pendingScreen = kScreenHome;
    TransitionWC m_transition;
    BOOL m_bCoreAudio = FALSE;
    BOOL m_hooksStarted = FALSE;
    CSpkConfig2* m_pSpkConfig = nullptr;
    UINT m_spkConfigCookie = 0;
    int m_speakerConfig = 0;
    ComRef<IKVBitMatchToggle> m_pToggle;
    UINT m_toggleCookie = 0;
    CINotifySink m_sink;
    CHeadphoneVolScreen m_headphoneVol;
    CHeadphoneEndpointVolScreen m_headphoneEndpointVol;
    CMMDevice* m_pEndpoints = nullptr;
    ComRef<CMMNotify> m_pEndpointNotify;
    std::mutex m_instanceIdLock;
    WCHAR m_instanceId[260] = {};  // guarded by m_instanceIdLock

    // The title area's dials and mute.
    BOOL m_refreshDials = TRUE;  // cleared while the user drags a dial
    CMixer* m_pMixer = nullptr;  // the manager's; classic model
    CMasterVolEx m_masterVol;
    int m_lastMasterPos = 0;
    UINT m_bassId = 0;
    UINT m_trebleId = 0;
    ComRef<CEPVolume> m_pEPVolume;
    CTopologyPart* m_pTreblePart = nullptr;
    CTopologyPart* m_pBassPart = nullptr;
    CTPCtrl* m_pTrebleCtrl = nullptr;  // owned by its part
    CTPCtrl* m_pBassCtrl = nullptr;
    CChannelDbLevel m_trebleLevel;
    CChannelDbLevel m_bassLevel;
};
