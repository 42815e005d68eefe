#pragma once
// The consoles' speaker screen of the classic device model, one implementation: the card's speaker
// configuration as speaker pictures and a menu to choose another, the headphone switch, the certified-audio
// console, and the speakers' test tones with the sounding speaker lit. A style gives each console's skin,
// control ids, strings and endpoint, and whether the pictures and tests follow the speakers the endpoint
// physically has; a console adds its own controls in a derived class.
#include <array>
#include <memory>
#include <span>

#include "console/framework/console_control_screen.h"
#include "console/framework/notify_handler.h"
#include "console/framework/speaker_test_tones.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/framework/thm_button_combo.h"

class CKIVASpeakerCtrl;
class CSpkConfig2;

// String ids of the configurations' names by configuration number (0 to 9); 0: none.
using SpeakerConfigNames = std::array<UINT, 10>;

// The name string of a configuration GUID's layout loaded into name; FALSE (name untouched) for a GUID
// without a named layout.
BOOL LoadSpeakerConfigName(const GUID& guid, const SpeakerConfigNames& names, CString* name);

// The configuration button's click: a second click while the menu is dropped only closes it; otherwise the
// test stops and the menu of the offered configurations opens, and another one chosen is set.
enum class ConfigMenuResult { kClosed, kNoList, kUnchanged, kChanged };
ConfigMenuResult RunSpeakerConfigMenu(CSpkConfig2* config, CThmButtonCombo& button, CWnd* owner, CSpeakerTestTones& tones,
                                      const SpeakerConfigNames& names);

// The certified-audio console: installed when an App Paths entry of its short or long name names a file.
BOOL IsCertconsoleInstalled();
void LaunchCertconsole(HWND owner);

struct SpeakerScreenText {
    UINT id, text;
};

struct SpeakerScreenStyle {
    // The skin: with core audio by whether the configurations are offered, else the classic one; the
    // device state 0 takes its own when there is one (nullptr: the state plays no part).
    const WCHAR* sectionShown;
    const WCHAR* sectionHidden;
    const WCHAR* sectionClassic;
    const WCHAR* sectionNoDeviceState;
    const WCHAR* fallbackSection;
    // Without a skin OnInitDialog returns FALSE and sets nothing up; else the screen goes on without one.
    BOOL needsSkin;
    // The configuration of the manager's first endpoint, else of the speakers.
    BOOL firstEndpoint;
    // The pictures and the voice and noise tests follow the endpoint's physical speakers.
    BOOL physicalSpeakers;
    // The screen restarts the idle timer.
    BOOL idleTimer;
    // Every configuration event stops the test and refreshes the screen, else only a changed configuration.
    BOOL refreshOnEveryEvent;
    // The headphone control's events (2049) come to the screen too.
    BOOL headphoneEvents;
    UINT configName;  // label of the configuration's name when the menu is hidden
    UINT headphones, headphonesLabel, headphonesHiddenText;
    UINT heading, headingHiddenText;  // 0: none
    UINT extensionLabel;              // hidden when the speaker feature's extension reports 0; 0: none
    std::span<const SpeakerScreenText> labels, captions, secondTexts;
    std::span<const UINT> controls;  // enabled and disabled with the screen
    SpeakerConfigNames names;
    // The endpoint device model: the configuration feature alone (no device API, no speaker control), the
    // headphone switch through it and no idle restart on its click, the headphone label not a switch, tests
    // on the speaker endpoint only, every configuration event showing the configuration again, and the
    // pictures of any layout that has them.
    BOOL endpointModel = FALSE;
    // The frames of a speaker the endpoint does not physically have: the subwoofer's and the others'.
    int absentSubwooferFrame = 2;
    int absentFrame = 2;
};

class CSpeakerScreenBase : public CConsoleControlScreen {
public:
    CSpeakerScreenBase(const SpeakerScreenStyle& style, UINT templateId, CWnd* parent);
    ~CSpeakerScreenBase() override;

    static constexpr UINT kId = 3;
    UINT GetScreenId() override { return kId; }
    void GetScreenName(CString& name) override { name = u"Speaker"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override;

    // Whether the speaker configurations are offered: TRUE unless core audio is present and "NoShow" is set
    // nonzero; always TRUE as the result.
    static BOOL ReadSpeakerSelectionNoShow(CConsoleMgrBase* manager, BOOL* shown);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    void OnConfigButton();
    void OnHeadphones();
    void OnHeadphonesLabel();
    void OnLaunchCertconsole();
    void OnVoiceTest();
    void OnNoiseTest();
    LRESULT OnTestToneDone(WPARAM, LPARAM);
    LRESULT OnSpeakerConfigEvent(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

    // A console's own features, made after the speaker control and let go before it.
    virtual void CreateMoreFeatures() {}
    virtual void ReleaseMoreFeatures() {}
    // Its own features heard again (show) or no longer.
    virtual void AdviseMoreFeatures(BOOL) {}
    // Its own controls read, before the redraw of a refresh.
    virtual void RefreshMoreControls() {}
    void RestartIdle(UINT milliseconds = kScreenIdleMilliseconds);

    CSpkConfig2* SpeakerConfig() const { return m_pSpkConfig.get(); }
    CKIVASpeakerCtrl* SpeakerCtrl() const { return m_pSpeakerCtrl.get(); }
    int Configuration() const { return m_configuration; }
    CNotifyHandler<CSpeakerScreenBase>* NotifySink() { return &m_notify; }

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    CSpeakerTestTones m_tones;

private:
    // The features' events (server thread): only posts.
    static HRESULT OnFeatureEvent(CSpeakerScreenBase* screen, ULONG event, ULONG param1, ULONG param2, void* context);

    BOOL ApplySkin();
    void CreateFeatures();
    BOOL CreateSpeakerConfig();
    void ReleaseFeatures();
    void SetupControls();
    void RefreshControls();
    void ShowConfigName(const GUID& guid, UINT index, BOOL shown, BOOL redraw);
    // The endpoint's physical speakers; every speaker when they cannot be read or the style does not
    // follow them.
    DWORD PhysicalSpeakers();
    void ShowLayout(int configuration, DWORD mask, BOOL redraw);
    BOOL ReadCurrentConfig();
    void EnableControls(BOOL enable);
    void StartSequenceTest(CSpeakerTestTones::Mode mode);

    const SpeakerScreenStyle& m_style;
    CThmButtonCombo m_configButton;
    std::unique_ptr<CSpkConfig2> m_pSpkConfig;
    UINT m_spkConfigCookie = 0;
    int m_configuration = 0;
    std::unique_ptr<CKIVASpeakerCtrl> m_pSpeakerCtrl;
    CNotifyHandler<CSpeakerScreenBase> m_notify{this, &CSpeakerScreenBase::OnFeatureEvent};
    BOOL m_controlsEnabled = TRUE;
    BOOL m_playerFailed = FALSE;
};
