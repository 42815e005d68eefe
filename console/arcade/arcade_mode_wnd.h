#pragma once
// The Arcade console's main window: a skinned dialog of the console's resource library, owned by nobody and
// shown for the host, with an upper pane of feature tabs and a lower pane of speaker tabs.
#include <vector>

#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/framework/thm_control_wp.h"
#include "platform/mfc/dialog.h"

class CArcadeMode;
class CConsoleControlScreen;
class CConsoleMgrBase;
class CSpkConfig2;

// Screen ids the mode object and this window name.
constexpr UINT kArcadeScreenEqualizer = 30;
constexpr UINT kArcadeScreenMixer = 35;
constexpr UINT kArcadeScreenMixerTopology = 36;
constexpr UINT kArcadeScreenSpeakers = 3;
constexpr UINT kArcadeScreenBassManagement = 7;
constexpr UINT kArcadeScreenBassBoost = 8;
// The card's speaker configuration changed (posted from the server's thread).
constexpr UINT WM_ARCADE_SPKCFG_EVENT = WM_APP + 720;

class CArcadeModeWnd : public CDialog {
public:
    CArcadeModeWnd();
    ~CArcadeModeWnd() override;

    // Creates the window (dialog 101) for the host; FALSE when it cannot be created.
    BOOL CreateConsole(CArcadeMode* mode, CConsoleMgrBase* manager, HWND host);
    // The host's open-mixer (35) and open-equaliser (30) requests; other ids are ignored. Before the panes
    // are filled the id only chooses the upper pane's first screen.
    void GoToScreen(UINT id);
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
    LRESULT OnSpeakerConfigEvent(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    static HRESULT OnDeviceEvent(ULONG event, ULONG param1, ULONG param2, void* context);
    // The speaker configuration binding and its reading (0 stereo ... 9 6.1 side); FALSE when unread.
    BOOL StartSpeakerConfigHook();
    void StopSpeakerConfigHook();
    // Host requests revoke the hooks' advises and give them back, keeping the bindings.
    void UnadviseHooks();
    void ReadviseHooks();
    void EnableMainControls(BOOL enable);
    BOOL ReadSpeakerConfig(int* config);
    void BuildPaneLists();
    void ShowFirstTabs();
    // Shows the manager's screen id in the lower pane; FALSE when there is no such screen or it cannot be made.
    BOOL SwitchLowerScreen(UINT id, BOOL force);
    HWND ScreenParent();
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
    std::vector<UINT> m_lowerList;
    CConsoleControlScreen* m_pLowerScreen = nullptr;
    UINT m_lowerId = 0;
    TransitionWC m_lowerTransition;
    HWND m_hScreenParent = nullptr;
    CSpkConfig2* m_pSpkConfig = nullptr;
    UINT m_spkConfigCookie = 0;
    int m_speakerConfig = -1;
    UINT m_pendingAction;
    BOOL m_bHooksActive = FALSE;
    const BOOL m_bCoreAudio;
};
