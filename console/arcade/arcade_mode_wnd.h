#pragma once
// The Arcade console's main window: a skinned dialog of the console's resource library, owned by nobody and
// shown for the host, with an upper pane of feature tabs and a lower pane of speaker tabs.
#include <vector>

#include "console/arcade/arcade_screens.h"
#include "console/arcade/arcade_setting_dlg.h"
#include "console/framework/master_volume_source.h"
#include "console/framework/master_vol_ex.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/three_d_hook.h"
#include "console/framework/theme_util.h"
#include "console/framework/thm_control_wp.h"
#include "platform/mfc/dialog.h"

class CArcadeMode;
class CConsoleControlScreen;
class CConsoleMgrBase;
class CEPVolume;
class CKIVAEQ;
class CKIVAPdp;
class CMixer;
class CSpkConfig2;

// Screen ids the mode object and this window name.
constexpr UINT kArcadeScreenEqualizer = 30;
constexpr UINT kArcadeScreenMixer = 35;
constexpr UINT kArcadeScreenMixerTopology = 36;
constexpr UINT kArcadeScreenSpeakers = 3;
constexpr UINT kArcadeScreenBassManagement = 7;
constexpr UINT kArcadeScreenBassBoost = 8;
// The volume dial and the mute button.
constexpr UINT kArcadeVolumeDial = 20008;
constexpr UINT kArcadeMuteButton = 20010;
// The card's speaker configuration changed (posted from the server's thread).
constexpr UINT WM_ARCADE_SPKCFG_EVENT = WM_APP + 720;
// A screen asks for another screen (wParam) in whichever pane has it.
constexpr UINT WM_ARCADE_GOTOSCREEN = WM_APP + 601;
// A screen tells whether the feature of screen 21, 30 or 55 is on (wParam 1) or off.
constexpr UINT WM_ARCADE_NOTIFYSCREEN21 = WM_APP + 610;
constexpr UINT WM_ARCADE_NOTIFYSCREEN30 = WM_APP + 620;
constexpr UINT WM_ARCADE_NOTIFYSCREEN55 = WM_APP + 630;
// Another program changed the speakers' volume or mute.
constexpr UINT WM_ARCADE_VOLUME_EVENT = WM_APP + 901;

class CArcadeModeWnd : public CDialog {
public:
    CArcadeModeWnd();
    ~CArcadeModeWnd() override;

    // Creates the window (dialog 101) for the host; FALSE when it cannot be created.
    BOOL CreateConsole(CArcadeMode* mode, CConsoleMgrBase* manager, HWND host);
    // The host's open-mixer (35) and open-equaliser (30) requests; other ids are ignored. Before the panes
    // are filled the id only chooses the upper pane's first screen.
    void GoToScreen(UINT id);
    // The window's hooks, and the settings dialog's features while it is open.
    void StopDeviceHooks();
    // The host may close or change mode: TRUE when the console agrees.
    BOOL QueryHostRequest(BOOL ask, UINT command);

    // Closing the window: the host is asked to close it, or told a refused request may now go on.
    void RunPendingAction();

    UINT CurrentUpperScreenId() const { return m_upperId; }
    UINT CurrentLowerScreenId() const { return m_lowerId; }

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    void OnCancel() override { RunPendingAction(); }
    void OnSpeakersTab();
    void OnBassTab();
    void On3DTab() { OnUpperTab(0); }
    void OnSecondTab() { OnUpperTab(1); }
    void OnThirdTab() { OnUpperTab(2); }
    void OnFourthTab() { OnUpperTab(3); }
    void OnMuteButton();
    void OnHeadphoneButton();
    void OnModeSwitchButton();
    void OnDeviceButton();
    void OnSystemMenuButton();
    void OnMenuButton();
    void OnHelp() { OpenHelp(); }
    void OnAbout();
    void OnSettings();
    void OnSystemItem();
    void OnMinimizeCommand();
    void OnSysCommand(UINT command, LPARAM);
    void WinHelp(DWORD_PTR data, UINT command) override;
    LRESULT OnMixerLineChange(WPARAM mixer, LPARAM line);
    LRESULT OnMixerControlChange(WPARAM mixer, LPARAM control);
    LRESULT OnSpeakerConfigEvent(WPARAM, LPARAM);
    LRESULT OnGoToScreen(WPARAM, LPARAM);
    LRESULT OnNotifyScreen21(WPARAM on, LPARAM) { return SetScreenIndicator(21, on != 0); }
    LRESULT OnNotifyScreen30(WPARAM on, LPARAM) { return SetScreenIndicator(30, on != 0); }
    LRESULT OnNotifyScreen55(WPARAM on, LPARAM) { return SetScreenIndicator(55, on != 0); }
    LRESULT On3DEvent(WPARAM, LPARAM);
    LRESULT OnEnhancementEvent(WPARAM, LPARAM);
    LRESULT OnEqualizerEvent(WPARAM, LPARAM);
    LRESULT OnMasterVolumeChange(WPARAM, LPARAM);
    LRESULT OnKnobScroll(WPARAM, LPARAM);
    void OnToolTipText(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    // The title bar's buttons and the commands of its menus.
    static constexpr UINT kSystemMenuButton = 20001;
    static constexpr UINT kModeButton = 20004;
    static constexpr UINT kModeLabel = 20005;
    static constexpr UINT kDecoderButton = 20006;
    static constexpr UINT kSettingsButton = 28013;
    static constexpr UINT kMenuButton = 8854;
    static constexpr UINT kHelpCommand = 57670;
    static constexpr UINT kHelpItem = 2024;
    static constexpr UINT kAboutItem = 2026;
    static constexpr UINT kSystemMenuItem = 32;
    static constexpr UINT kMinimizeCommand = 5566;

    static HRESULT OnDeviceEvent(ULONG event, ULONG param1, ULONG param2, void* context);
    // The speaker configuration binding and its reading (0 stereo ... 9 6.1 side); FALSE when unread.
    BOOL StartSpeakerConfigHook();
    void StopSpeakerConfigHook();
    void StopHooks();
    // Host requests revoke the hooks' advises and give them back, keeping the bindings.
    void UnadviseHooks();
    void ReadviseHooks();
    void EnableMainControls(BOOL enable);
    BOOL ReadSpeakerConfig(int* config);
    void BuildPaneLists();
    void ShowFirstTabs();
    // Shows the manager's screen id in a pane; FALSE when there is no such screen or it cannot be made.
    BOOL SwitchPaneScreen(UINT id, BOOL upper, BOOL force);
    // The upper tab whose list entry shows the screen id; 0 when none.
    UINT FindUpperTab(UINT id) const;
    // An upper tab whose entry has a feature behind it: its state's bit 1 is that feature's light.
    bool IsIndicatorTab(UINT tab) const;
    void SelectTab(UINT tab, bool selected);
    void SetIndicator(UINT tab, bool on);
    LRESULT SetScreenIndicator(UINT screenId, bool on);
    void OnUpperTab(size_t index);
    void ActivateUpperTab(UINT tab);
    // The features' states; FALSE when unread.
    BOOL Read3DState(BOOL* on) const;
    BOOL ReadEnhancementState(BOOL* on) const;
    BOOL ReadEqualizerState(BOOL* on) const;
    void SetIndicatorsAndTabTexts();
    BOOL HeadphoneVolumeAvailable();
    // The master volume: the endpoint's with core audio, the mixer's master line without.
    BOOL StartVolumeHook();
    void StopVolumeHook();
    void RefreshVolumeDial(BOOL init);
    void RefreshMuteButton();
    void SetMasterVolume(int position);
    MasterVolumeSource VolumeSource() { return {m_pEPVolume.Get(), m_pMixer, &m_masterVol}; }
    // The window the skin gives for windows over a pane's label: the parent of that pane's screens.
    HWND PaneWindow(BOOL upper);
    // The mode-switch button and its label: shown when the mode picker is installed and the card has modes.
    void ShowModeSwitch();
    void OpenHelp();
    // The about box's two logo values by the card's decoders.
    void AboutLogos(WORD* first, WORD* second);
    BOOL ApplyTheme();
    // The title in capitals, the volume label of the device model, the speakers tab's and the buttons' texts.
    void SetControlTexts();

    CArcadeMode* m_pMode = nullptr;
    CConsoleMgrBase* m_pManager = nullptr;
    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    HWND m_hHostWnd = nullptr;
    HICON m_hIcon = nullptr;  // shared: it stays with the library
    UINT m_upperId = 0;
    std::vector<UINT> m_upperList;
    CConsoleControlScreen* m_pUpperScreen = nullptr;
    TransitionWC m_upperTransition;
    std::vector<UINT> m_lowerList;
    CConsoleControlScreen* m_pLowerScreen = nullptr;
    UINT m_lowerId = 0;
    TransitionWC m_lowerTransition;
    HWND m_hUpperPaneWindow = nullptr;
    HWND m_hLowerPaneWindow = nullptr;
    CSpkConfig2* m_pSpkConfig = nullptr;
    UINT m_spkConfigCookie = 0;
    int m_speakerConfig = -1;
    C3DFeatureHook m_3D;
    CKIVAPdp* m_pPdp = nullptr;
    UINT m_pdpCookie = 0;
    CKIVAEQ* m_pEq = nullptr;
    UINT m_eqCookie = 0;
    ComRef<CEPVolume> m_pEPVolume;
    CMixer* m_pMixer = nullptr;  // the manager's
    CMasterVolEx m_masterVol;
    // FALSE while the user drags the volume dial: others' changes then leave it alone.
    BOOL m_bDialIdle = TRUE;
    int m_lastVolume = 0;
    arcade::CHeadphoneVolScreen m_headphoneVol;
    CSettingDlg m_settings;
    BOOL m_bAboutBoxOpen = FALSE;
    UINT m_pendingAction;
    BOOL m_bHooksActive = FALSE;
    const BOOL m_bCoreAudio;
};
