#pragma once
// The Leisure console's speaker screen of the classic device model: the card's speaker configuration as
// speaker pictures and a menu to choose another, the headphone switch and the headphone control's two
// switches, the digital output's mixer switch, the certified-audio console, the ways to the bass and
// channel-level screens, and the speakers' test tones with the sounding speaker lit.
#include <memory>

#include "console/framework/spk_config.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/framework/thm_button_combo.h"
#include "console/leisure/leisure_screens.h"
#include "console/framework/notify_handler.h"
#include "console/leisure/speaker_test_tones.h"

class CKIVAHeadphoneCtrl;
class CKIVASpeakerCtrl;
class CMixer;

class CSpeakerScreen final : public CLeisureScreen<3> {
public:
    explicit CSpeakerScreen(CWnd* parent = nullptr);
    ~CSpeakerScreen() override;

    void GetScreenName(CString& name) override { name = u"Speaker"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override;
    void OnScreenNotify(UINT code, LPARAM p1, LPARAM p2, LPARAM record) override;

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
    void OnBassScreen();
    void OnChannelScreen();
    void OnDigitalOut();
    void OnDigitalOutLabel();
    void OnHeadphoneSwitch1();
    void OnHeadphoneSwitch1Label();
    void OnHeadphoneSwitch2();
    void OnHeadphoneSwitch2Label();
    void OnVoiceTest();
    void OnNoiseTest();
    LRESULT OnTestToneDone(WPARAM, LPARAM);
    LRESULT OnSpeakerConfigEvent(WPARAM, LPARAM);
    LRESULT OnHeadphoneEvent(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    // Both features' events (server thread): only posts.
    static HRESULT OnFeatureEvent(CSpeakerScreen* screen, ULONG event, ULONG param1, ULONG param2, void* context);

    BOOL ApplySkin();
    void CreateFeatures();
    BOOL CreateSpeakerConfig();
    void CreateSpeakerCtrl();
    void CreateHeadphoneCtrl();
    void FindDigitalOutControl();
    void ReleaseFeatures();
    void SetupControls();
    void RefreshControls();
    // The configuration's name in the menu's caption (and its item chosen) or, with the menu hidden, in
    // its label.
    void ShowConfigName(const GUID& guid, UINT index, BOOL shown, BOOL redraw);
    void ShowLayout(int configuration, BOOL redraw);
    BOOL ReadCurrentConfig();
    void RefreshHeadphoneSwitches();
    void SetHeadphoneSwitch(UINT item, UINT check);
    void EnableControls(BOOL enable);
    void StartSequenceTest(CSpeakerTestTones::Mode mode);

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    CThmButtonCombo m_configButton;
    std::unique_ptr<CSpkConfig2> m_pSpkConfig;
    UINT m_spkConfigCookie = 0;
    int m_configuration = 0;
    std::unique_ptr<CKIVASpeakerCtrl> m_pSpeakerCtrl;
    std::unique_ptr<CKIVAHeadphoneCtrl> m_pHeadphoneCtrl;
    UINT m_headphoneCookie = 0;
    CNotifyHandler<CSpeakerScreen> m_notify{this, &CSpeakerScreen::OnFeatureEvent};
    CMixer* m_pMixer = nullptr;
    DWORD m_digitalOutId = 0;
    CSpeakerTestTones m_tones;
    BOOL m_controlsEnabled = TRUE;
};
