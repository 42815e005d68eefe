#pragma once
// The Leisure console's speaker page of the endpoint model: the speaker configuration of the card's speaker
// endpoint as a row of pictures and a menu to choose another (or a headphone switch when the list is not
// offered), the digital output's switch, the configuration read from the plugged jacks, the certified-audio
// console, the ways to the bass and channel-level pages, and the speakers' test tones.
#include <memory>

#include "console/framework/spk_config.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/framework/thm_button_combo.h"
#include "console/leisure/leisure_screens.h"
#include "console/framework/notify_handler.h"
#include "console/leisure/speaker_screen.h"
#include "console/framework/speaker_test_tones.h"

struct IAudioAutoGainControl;
class CTopologyPart;

// The name string of a speaker layout number in the menu and the label; 0 for one without a name.
UINT SpeakerLayoutNameString(int layout);
// The screen the bass button opens on a layout: the bass boost on stereo, quad, headphones and 4.0, the
// bass management on the others.
UINT SpeakerLayoutBassScreen(int layout);
// The test's idle time on a layout: two minutes and a second per channel.
UINT SpeakerTestIdleMilliseconds(int layout);

class CSpeakerEndpointScreen final : public CLeisureScreen<200> {
public:
    explicit CSpeakerEndpointScreen(CWnd* parent = nullptr);
    ~CSpeakerEndpointScreen() override;

    void GetScreenName(CString& name) override { name = u"Speaker Endpoint"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    void OnConfigButton();
    void OnHeadphonesCheck();
    void OnCertConsoleButton();
    void OnAutoDetectButton();
    void OnBassButton();
    void OnChannelsButton();
    void OnVoiceTestButton();
    void OnNoiseTestButton();
    void OnDigitalOutCheck();
    void OnDigitalOutLabel();
    LRESULT OnWaveDone(WPARAM, LPARAM);
    LRESULT OnSpeakerConfigEvent(WPARAM, LPARAM);
    LRESULT OnPartControlChange(WPARAM partId, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    // The configuration feature's events (server thread): only posts.
    static HRESULT OnFeatureNotify(CSpeakerEndpointScreen* screen, ULONG event, ULONG param1, ULONG param2, void* context);

    void CreateSpeakerConfig();
    BOOL FindDigitalOutSwitch();
    void ReleaseFeatures();
    void AdviseFeatures();
    void UnadviseFeatures();
    BOOL GetPhysicalSpeakerMask(DWORD* mask);
    BOOL ReadCurrentLayout();
    void InitControls();
    void Refresh();
    void ShowSpeakerPictures(int layout, DWORD mask, BOOL redraw);
    BOOL IsJackDetectionAvailable();
    void SetDigitalOut(BOOL on);
    void EnableAllControls(BOOL disable);
    void StartSequenceTest(CSpeakerTestTones::Mode mode);

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    CThmButtonCombo m_configButton;
    BOOL m_active = TRUE;
    std::unique_ptr<CSpkConfig2> m_pSpkConfig;
    UINT m_adviseCookie = 0;
    CNotifyHandler<CSpeakerEndpointScreen> m_notify{this, &CSpeakerEndpointScreen::OnFeatureNotify};
    int m_layout = 0;
    CSpeakerTestTones m_tones;
    std::unique_ptr<CTopologyPart> m_pDigitalOutPart;
    IAudioAutoGainControl* m_pDigitalOutSwitch = nullptr;
    UINT m_digitalOutPartId = 0;
};
