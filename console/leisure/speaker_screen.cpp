#include "console/leisure/speaker_screen.h"

#include <iterator>
#include <utility>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_advise.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/kiva_speaker.h"
#include "console/framework/mixer.h"
#include "console/framework/reg_api.h"
#include "console/framework/thm_control_wp.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "console/leisure/speaker_endpoint_screen.h"
#include "console/leisure/speaker_screen_common.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/module_state.h"
#include "platform/base/wide_string.h"

namespace {

constexpr UINT kClassicTitle = 33050;
constexpr UINT kClassicHeading = 38000;
constexpr UINT kClassicConfigButton = 38001;
constexpr UINT kClassicHiddenButton = 38002;
constexpr UINT kClassicHiddenLabel = 38003;
constexpr UINT kClassicSwitchHeading = 38006;
constexpr UINT kClassicSwitch1 = 38007;
constexpr UINT kClassicSwitch2 = 38008;
constexpr UINT kClassicSwitch1Label = 38009;
constexpr UINT kClassicSwitch2Label = 38010;
constexpr UINT kClassicHeadphones = 38011;
constexpr UINT kClassicHeadphonesLabel = 38012;
constexpr UINT kClassicVoiceTest = 38013;
constexpr UINT kClassicNoiseTest = 38014;
constexpr UINT kClassicCertconsole = 38016;
constexpr UINT kClassicStartMark = 38019;
constexpr UINT kClassicSpeakersMark = 38020;
constexpr UINT kClassicConfigName = 38033;
constexpr UINT kClassicDigitalOut = 24000;
constexpr UINT kClassicDigitalOutLabel = 24001;
constexpr UINT kClassicBassButton = 33101;
constexpr UINT kClassicChannelButton = 33102;

constexpr int kHeadphonesConfig = 5;
constexpr DWORD kEverySpeaker = 0xFFFFFFFF;
constexpr UINT kIdleMilliseconds = 120000;
constexpr UINT kSpeakerCtrlHeadphones = 1;

struct ControlText {
    UINT id, text;
};
constexpr ControlText kLabelTexts[] = {{kClassicTitle, 59},        {kClassicHeading, 58},      {kClassicDigitalOutLabel, 48},
                                       {kClassicSwitchHeading, 126}, {kClassicSwitch1Label, 127}, {kClassicSwitch2Label, 128},
                                       {kClassicHeadphonesLabel, 57}};
constexpr ControlText kCaptions[] = {{kClassicVoiceTest, 55}, {kClassicNoiseTest, 56}, {kClassicBassButton, 159}, {kClassicChannelButton, 162}};
constexpr ControlText kSecondTexts[] = {
    {kClassicCertconsole, 54}, {kClassicBassButton, 158}, {kClassicChannelButton, 161}, {kClassicVoiceTest, 118}, {kClassicNoiseTest, 119}};
constexpr UINT kSwitchControls[] = {kClassicSwitchHeading, kClassicSwitch1Label, kClassicSwitch2Label, kClassicSwitch1, kClassicSwitch2};
constexpr UINT kAllControls[] = {kClassicConfigButton, kClassicDigitalOut, kClassicDigitalOutLabel, kClassicSwitch1, kClassicSwitch2,
                                 kClassicHeadphones, kClassicVoiceTest, kClassicNoiseTest, kClassicCertconsole, kClassicTitle, kClassicHeading,
                                 kClassicHiddenLabel, kClassicSwitchHeading, kClassicSwitch1Label, kClassicSwitch2Label, kClassicHeadphonesLabel,
                                 38019, 38020, 38021, 38022, 38023, 38024, 38025, 38026, 38027, 38028, 38029, 38030, 38031};

const GUID* const kSpeakerEndpoints[] = {&KSNODETYPE_SPEAKER};
const GUID* const kPlayerEndpoints[] = {&KSNODETYPE_SPEAKER, &KSNODETYPE_HEADPHONES};

IKVEndpoint* SpeakerElseHeadphones(CConsoleMgrBase* manager)
{
    IKVEndpoint* endpoint = manager->FindEndpointByType(KSNODETYPE_SPEAKER);
    return endpoint ? endpoint : manager->FindEndpointByType(KSNODETYPE_HEADPHONES);
}

}  // namespace

BEGIN_MESSAGE_MAP(CSpeakerScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_COMMAND(kClassicConfigButton, OnConfigButton)
    ON_COMMAND(kClassicHeadphones, OnHeadphones)
    ON_COMMAND(kClassicHeadphonesLabel, OnHeadphonesLabel)
    ON_COMMAND(kClassicCertconsole, OnLaunchCertconsole)
    ON_COMMAND(kClassicBassButton, OnBassScreen)
    ON_COMMAND(kClassicChannelButton, OnChannelScreen)
    ON_COMMAND(kClassicDigitalOut, OnDigitalOut)
    ON_COMMAND(kClassicDigitalOutLabel, OnDigitalOutLabel)
    ON_COMMAND(kClassicSwitch1, OnHeadphoneSwitch1)
    ON_COMMAND(kClassicSwitch1Label, OnHeadphoneSwitch1Label)
    ON_COMMAND(kClassicSwitch2, OnHeadphoneSwitch2)
    ON_COMMAND(kClassicSwitch2Label, OnHeadphoneSwitch2Label)
    ON_COMMAND(kClassicVoiceTest, OnVoiceTest)
    ON_COMMAND(kClassicNoiseTest, OnNoiseTest)
    ON_MESSAGE(WM_TESTTONE_DONE, OnTestToneDone)
    ON_MESSAGE(WM_CONSOLE_SPKCFG_EVENT, OnSpeakerConfigEvent)
    ON_MESSAGE(WM_SCREEN_HEADPHONE_EVENT, OnHeadphoneEvent)
END_MESSAGE_MAP()

CSpeakerScreen::CSpeakerScreen(CWnd* parent)
    : CLeisureScreen<3>(parent),
      m_tones(this, &m_theme,
              TestToneEndpoints{kSpeakerEndpoints, std::size(kSpeakerEndpoints), kPlayerEndpoints, std::size(kPlayerEndpoints)})
{
}

CSpeakerScreen::~CSpeakerScreen()
{
    ReleaseFeatures();
    m_tones.Sequence().clear();
}

BOOL CSpeakerScreen::ReadSpeakerSelectionNoShow(CConsoleMgrBase* manager, BOOL* shown)
{
    *shown = TRUE;
    if (manager && manager->IsCoreAudioPresent())
        *shown = CRegApi(HKEY_LOCAL_MACHINE).QueryDword(kSpeakerSelectionKey, u"NoShow", 0, TRUE) == 0;
    return TRUE;
}

HRESULT CSpeakerScreen::OnFeatureEvent(CSpeakerScreen* screen, ULONG event, ULONG param1, ULONG param2, void*)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (event == KIVASPI_EVENT_ACTIVITY_SPKCFG) ::PostMessageW(screen->GetSafeHwnd(), WM_CONSOLE_SPKCFG_EVENT, param1, param2);
    else if (event == KIVASPI_EVENT_HEADPHONE) ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_HEADPHONE_EVENT, param1, param2);
    return S_OK;
}

BOOL CSpeakerScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    m_tones.SetManager(manager_);
    if (!ApplySkin()) return FALSE;
    CreateFeatures();
    SetupControls();
    RefreshControls();
    if (!m_tones.OpenPlayer()) {
        m_engine.EnableControl(FALSE, kClassicVoiceTest, FALSE);
        m_engine.EnableControl(FALSE, kClassicNoiseTest, FALSE);
        for (UINT id : kSpeakerPictureIds) m_engine.EnableControl(FALSE, id, FALSE);
        m_engine.Redraw();
    }
    StartIdleTimer();
    return TRUE;
}

BOOL CSpeakerScreen::ApplySkin()
{
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    BOOL shown = TRUE;
    ReadSpeakerSelectionNoShow(manager_, &shown);
    m_theme.SetEngine(&m_engine);
    const BOOL coreAudio = manager_ && manager_->IsCoreAudioPresent();
    const char16_t* section = u"Leisure\\LeiSpeaker";
    if (manager_ && manager_->GetDeviceState() != 0)
        section = !coreAudio ? u"Leisure\\LeiSpk" : shown ? u"Leisure\\LeiSpkV02" : u"Leisure\\LeiSpkV01";
    if (m_theme.ApplyTheme(this, section, language, FALSE)) return TRUE;
    return m_theme.ApplyTheme(this, u"LeiSpk", language, FALSE);
}

void CSpeakerScreen::CreateFeatures()
{
    if (!CreateSpeakerConfig()) return;
    CreateSpeakerCtrl();
    CreateHeadphoneCtrl();
    FindDigitalOutControl();
}

BOOL CSpeakerScreen::CreateSpeakerConfig()
{
    if (!manager_) return FALSE;
    auto config = std::make_unique<CSpkConfig2>();
    if (!config->Init(manager_->GetDeviceApi(), manager_->FindEndpointByType(KSNODETYPE_SPEAKER))) return FALSE;
    const UINT cookie = KivaAdvise(config->Feature(), &m_notify, nullptr);
    if (!cookie) {
        config->Detach();
        return FALSE;
    }
    m_pSpkConfig = std::move(config);
    m_spkConfigCookie = cookie;
    return TRUE;
}

void CSpeakerScreen::CreateSpeakerCtrl()
{
    auto control = std::make_unique<CKIVASpeakerCtrl>();
    if (control->AttachInterface(m_pSpkConfig->Feature())) m_pSpeakerCtrl = std::move(control);
}

void CSpeakerScreen::CreateHeadphoneCtrl()
{
    auto control = std::make_unique<CKIVAHeadphoneCtrl>();
    if (!control->Init(manager_->GetDeviceApi(), SpeakerElseHeadphones(manager_))) return;
    const UINT cookie = KivaAdvise(control->Feature(), &m_notify, nullptr);
    if (!cookie) {
        control->Detach();
        return;
    }
    m_pHeadphoneCtrl = std::move(control);
    m_headphoneCookie = cookie;
}

void CSpeakerScreen::FindDigitalOutControl()
{
    CMixer* mixer = nullptr;
    m_digitalOutId = FindMasterLineRoleControl(manager_, {u"DigitalOut", u"DOO"}, &mixer);
    if (manager_->GetDeviceApi()) m_pMixer = mixer;
}

void CSpeakerScreen::ReleaseFeatures()
{
    if (m_pSpkConfig) {
        if (m_spkConfigCookie) KivaUnadvise(m_pSpkConfig->Feature(), &m_spkConfigCookie);
        m_pSpkConfig->Detach();
        m_pSpkConfig.reset();
    }
    m_spkConfigCookie = 0;
    if (m_pSpeakerCtrl) m_pSpeakerCtrl->Detach();
    m_pSpeakerCtrl.reset();
    if (m_pHeadphoneCtrl) {
        if (m_headphoneCookie) KivaUnadvise(m_pHeadphoneCtrl->Feature(), &m_headphoneCookie);
        m_pHeadphoneCtrl->Detach();
        m_pHeadphoneCtrl.reset();
    }
    m_headphoneCookie = 0;
    m_pMixer = nullptr;
    m_digitalOutId = 0;
}

void CSpeakerScreen::SetupControls()
{
    for (const ControlText& label : kLabelTexts) m_theme.SetLabelTextRes(label.id, label.text, TRUE);
    for (const ControlText& caption : kCaptions) m_theme.SetButtonCaptionRes(caption.id, caption.text);
    for (const ControlText& text : kSecondTexts) m_theme.SetButtonText30Res(text.id, text.text);
    m_theme.SetLabelFlag1(kClassicStartMark, TRUE, FALSE);
    for (UINT id : kSpeakerPictureIds) {
        ThmPictureCtrlWP picture;
        if (!m_theme.AttachPicture(picture, id)) continue;
        picture.SetFrame(0);
        picture.Show(FALSE);
    }
    m_configButton.Init(&m_engine, kClassicConfigButton, TRUE);
}

void CSpeakerScreen::ShowConfigName(const GUID& guid, UINT index, BOOL shown, BOOL redraw)
{
    CString name;
    LoadSpeakerConfigName(guid, &name);
    if (shown) {
        m_configButton.SetCaption(name);
        m_configButton.SetSelection(static_cast<int>(index) + 1);
    } else {
        m_theme.SetLabelText(kClassicConfigName, name, redraw);
    }
}

void CSpeakerScreen::RefreshControls()
{
    if (!m_theme.HasEngine()) return;
    const BOOL coreAudio = manager_ && manager_->IsCoreAudioPresent();
    BOOL shown = TRUE;
    if (m_pSpkConfig) {
        UINT index = 0;
        SpeakerConfigInfo info{};
        if (FAILED(m_pSpkConfig->GetCurrentIndex(&index)) || FAILED(m_pSpkConfig->GetConfigInfoAt(index, &info))) return;
        int number = m_configuration;
        if (SUCCEEDED(SpeakerConfigFromGuid(&info.guid, &number))) m_configuration = number;
        m_pSpkConfig->IsSelectionShown(&shown);
        ShowConfigName(info.guid, index, shown, FALSE);
        ShowLayout(m_configuration, FALSE);
    }
    if (coreAudio) {
        BOOL headphones = FALSE;
        if (m_pSpkConfig && SUCCEEDED(m_pSpkConfig->GetCurrentConfigInfo(&headphones, nullptr)) && !shown) {
            m_theme.SetButtonCheck(kClassicHeadphones, headphones);
            m_theme.SetLabelTextRes(kClassicHeadphonesLabel, 212, TRUE);
            m_theme.SetLabelTextRes(kClassicHeading, 218, FALSE);
        } else {
            m_theme.SetButtonFlag1(kClassicHeadphones, FALSE, FALSE);
            m_theme.SetLabelFlag1(kClassicHeadphonesLabel, FALSE, FALSE);
        }
    } else if (m_pSpeakerCtrl) {
        DWORD state = 0;
        m_pSpeakerCtrl->CallFeature4x2(kSpeakerCtrlHeadphones, &state);
        m_theme.SetButtonCheck(kClassicHeadphones, state == 1);
    } else {
        m_engine.EnableControl(FALSE, kClassicHeadphones, FALSE);
        m_engine.EnableControl(FALSE, kClassicHeadphonesLabel, FALSE);
    }
    const MixerCtrlInfo* digitalOut = m_pMixer && m_digitalOutId ? m_pMixer->FindControlById(kMixerMasterPlayback, 0, m_digitalOutId) : nullptr;
    if (digitalOut) {
        m_theme.SetButtonCheck(kClassicDigitalOut, digitalOut->value != 0);
    } else {
        m_theme.SetButtonFlag1(kClassicDigitalOut, FALSE, FALSE);
        m_theme.SetLabelFlag1(kClassicDigitalOutLabel, FALSE, FALSE);
    }
    m_theme.SetButtonFlag1(kClassicHiddenButton, FALSE, FALSE);
    m_theme.SetLabelFlag1(kClassicHiddenLabel, FALSE, FALSE);
    RefreshHeadphoneSwitches();
    if (!IsCertconsoleInstalled()) m_theme.SetButtonFlag1(kClassicCertconsole, FALSE, FALSE);
    if (manager_ && manager_->GetDeviceState() <= 1) {
        BOOL enabled = TRUE;
        const BOOL present = QuerySpeakerBassFeatures(manager_, manager_->GetDeviceApi(), &enabled);
        m_engine.EnableControl(enabled, kClassicBassButton, FALSE);
        m_theme.SetButtonFlag1(kClassicBassButton, present, FALSE);
    }
    m_engine.Redraw();
}

void CSpeakerScreen::RefreshHeadphoneSwitches()
{
    DWORD first = 0, second = 0;
    if (m_pHeadphoneCtrl && SUCCEEDED(m_pHeadphoneCtrl->CallFeature5x2(1u, &first)) &&
        SUCCEEDED(m_pHeadphoneCtrl->CallFeature5x2(2u, &second))) {
        m_theme.SetButtonCheck(kClassicSwitch1, first == 1);
        m_theme.SetButtonCheck(kClassicSwitch2, second == 1);
        return;
    }
    for (UINT id : kSwitchControls) {
        if (id == kClassicSwitch1 || id == kClassicSwitch2) m_theme.SetButtonFlag1(id, FALSE, TRUE);
        else m_theme.SetLabelFlag1(id, FALSE, TRUE);
    }
}

void CSpeakerScreen::ShowLayout(int configuration, BOOL redraw)
{
    ThmPictureCtrlWP pictures[kSpeakerPictures];
    for (UINT i = 0; i < kSpeakerPictures; ++i) {
        if (!m_theme.AttachPicture(pictures[i], kSpeakerPictureIds[i])) continue;
        pictures[i].SetFrame(0);
        pictures[i].Show(FALSE);
    }
    if (configuration >= 0 && configuration <= 9 && configuration != 6) {
        for (UINT index : SpeakerPicturesOf(static_cast<UINT>(configuration))) pictures[index].Show(TRUE);
        m_theme.SetLabelFlag1(kClassicSpeakersMark, configuration != kHeadphonesConfig, FALSE);
    }
    if (redraw) m_engine.Redraw();
}

BOOL CSpeakerScreen::ReadCurrentConfig()
{
    UINT index = 0;
    SpeakerConfigInfo info{};
    if (!m_pSpkConfig || FAILED(m_pSpkConfig->GetCurrentIndex(&index)) || FAILED(m_pSpkConfig->GetConfigInfoAt(index, &info)))
        return FALSE;
    int number = m_configuration;
    if (SUCCEEDED(SpeakerConfigFromGuid(&info.guid, &number))) m_configuration = number;
    return TRUE;
}

BOOL CSpeakerScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_controlsEnabled) {
            if (m_pSpkConfig && !m_spkConfigCookie) m_spkConfigCookie = KivaAdvise(m_pSpkConfig->Feature(), &m_notify, nullptr);
            if (m_pHeadphoneCtrl && !m_headphoneCookie)
                m_headphoneCookie = KivaAdvise(m_pHeadphoneCtrl->Feature(), &m_notify, nullptr);
            EnableControls(TRUE);
        }
        ShowWindow(SW_SHOW);
    } else {
        m_tones.Stop();
        if (m_pSpkConfig && m_spkConfigCookie) KivaUnadvise(m_pSpkConfig->Feature(), &m_spkConfigCookie);
        if (m_pHeadphoneCtrl && m_headphoneCookie) KivaUnadvise(m_pHeadphoneCtrl->Feature(), &m_headphoneCookie);
        m_spkConfigCookie = 0;
        m_headphoneCookie = 0;
        EnableControls(FALSE);
    }
    return TRUE;
}

void CSpeakerScreen::EnableControls(BOOL enable)
{
    m_controlsEnabled = enable;
    for (UINT id : kAllControls) m_engine.EnableControl(enable, id, FALSE);
    m_engine.Redraw();
}

void CSpeakerScreen::Uninitialize()
{
    m_tones.Stop();
    m_tones.DeletePlayer();
    ReleaseFeatures();
}

void CSpeakerScreen::OnDestroy()
{
    CDialog::OnDestroy();
    StopIdleTimer();
    m_tones.Stop();
    m_tones.DeletePlayer();
    ReleaseFeatures();
    m_theme.Detach();
}

void CSpeakerScreen::OnTimer(UINT_PTR id)
{
    if (m_tones.OnTimer(id)) return;
    CConsoleControlScreen::OnTimer(id);
}

void CSpeakerScreen::OnScreenNotify(UINT code, LPARAM p1, LPARAM, LPARAM record)
{
    if (!GetSafeHwnd() || code != 977 || p1 != kMixerMasterPlayback || !record) return;
    const auto* control = reinterpret_cast<const MixerCtrlInfo*>(record);
    if (m_digitalOutId && control->controlId == m_digitalOutId) m_theme.SetButtonCheck(kClassicDigitalOut, control->value != 0);
}

void CSpeakerScreen::OnConfigButton()
{
    if (!m_pSpkConfig) return;
    const ConfigMenuResult result = RunSpeakerConfigMenu(m_pSpkConfig.get(), m_configButton, this, m_tones);
    if (result == ConfigMenuResult::kNoList) return;
    if (result == ConfigMenuResult::kChanged) {
        ReadCurrentConfig();
        ShowLayout(m_configuration, TRUE);
    }
    RestartIdleTimer();
}

void CSpeakerScreen::OnHeadphones()
{
    if (m_pSpkConfig) {
        const BOOL on = m_theme.GetButtonCheck(kClassicHeadphones) ? TRUE : FALSE;
        BOOL headphones = FALSE;
        if (SUCCEEDED(m_pSpkConfig->GetCurrentConfigInfo(&headphones, nullptr))) m_pSpkConfig->SetHeadphones(on);
        else if (m_pSpeakerCtrl) m_pSpeakerCtrl->CallFeature5x2(kSpeakerCtrlHeadphones, static_cast<DWORD>(on != 0));
    }
    RestartIdleTimer();
}

void CSpeakerScreen::OnHeadphonesLabel()
{
    m_theme.SetButtonCheck(kClassicHeadphones, !m_theme.GetButtonCheck(kClassicHeadphones));
    OnHeadphones();
}

void CSpeakerScreen::OnLaunchCertconsole()
{
    LaunchCertconsole(m_hWnd);
    RestartIdleTimer();
}

void CSpeakerScreen::OnBassScreen() { PostGoToScreen(this, SpeakerLayoutBassScreen(m_configuration), GetScreenId()); }

void CSpeakerScreen::OnChannelScreen() { PostGoToScreen(this, kScreenSpeakerChannels, 0); }

void CSpeakerScreen::OnDigitalOut()
{
    if (m_pMixer) m_pMixer->SetOnOff(m_digitalOutId, m_theme.GetButtonCheck(kClassicDigitalOut) ? 1 : 0);
    RestartIdleTimer();
}

void CSpeakerScreen::OnDigitalOutLabel()
{
    m_theme.SetButtonCheck(kClassicDigitalOut, !m_theme.GetButtonCheck(kClassicDigitalOut));
    OnDigitalOut();
}

void CSpeakerScreen::SetHeadphoneSwitch(UINT item, UINT check)
{
    if (m_pHeadphoneCtrl) m_pHeadphoneCtrl->CallFeature6x2(item, static_cast<DWORD>(m_theme.GetButtonCheck(check) > 0));
    RestartIdleTimer();
}

void CSpeakerScreen::OnHeadphoneSwitch1() { SetHeadphoneSwitch(1, kClassicSwitch1); }

void CSpeakerScreen::OnHeadphoneSwitch1Label()
{
    m_theme.SetButtonCheck(kClassicSwitch1, !m_theme.GetButtonCheck(kClassicSwitch1));
    OnHeadphoneSwitch1();
}

void CSpeakerScreen::OnHeadphoneSwitch2() { SetHeadphoneSwitch(2, kClassicSwitch2); }

void CSpeakerScreen::OnHeadphoneSwitch2Label()
{
    m_theme.SetButtonCheck(kClassicSwitch2, !m_theme.GetButtonCheck(kClassicSwitch2));
    OnHeadphoneSwitch2();
}

void CSpeakerScreen::StartSequenceTest(CSpeakerTestTones::Mode mode)
{
    m_tones.StartSequence(m_configuration, mode, kEverySpeaker);
    RestartIdleTimer(SpeakerTestIdleMilliseconds(m_configuration));
}

void CSpeakerScreen::OnVoiceTest() { StartSequenceTest(CSpeakerTestTones::kVoice); }

void CSpeakerScreen::OnNoiseTest() { StartSequenceTest(CSpeakerTestTones::kNoise); }

BOOL CSpeakerScreen::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (SpeakerPictureIndex(id) >= 0) {
        m_tones.StartPicture(id, m_configuration);
        RestartIdleTimer(kIdleMilliseconds);
    }
    return CConsoleControlScreen::OnCommand(wParam, lParam);
}

LRESULT CSpeakerScreen::OnTestToneDone(WPARAM, LPARAM)
{
    m_tones.OnWaveDone();
    return 0;
}

LRESULT CSpeakerScreen::OnSpeakerConfigEvent(WPARAM, LPARAM)
{
    if (!m_pSpkConfig) return 0;
    BOOL shown = TRUE;
    if (manager_ && manager_->IsCoreAudioPresent()) {
        BOOL headphones = FALSE;
        if (SUCCEEDED(m_pSpkConfig->IsSelectionShown(&shown)) && !shown &&
            SUCCEEDED(m_pSpkConfig->GetCurrentConfigInfo(&headphones, nullptr)))
            m_theme.SetButtonCheck(kClassicHeadphones, headphones);
    } else if (m_pSpeakerCtrl) {
        DWORD state = 0;
        if (SUCCEEDED(m_pSpeakerCtrl->CallFeature4x2(kSpeakerCtrlHeadphones, &state))) m_theme.SetButtonCheck(kClassicHeadphones, state == 1);
    }
    UINT index = 0;
    SpeakerConfigInfo info{};
    if (FAILED(m_pSpkConfig->GetCurrentIndex(&index)) || FAILED(m_pSpkConfig->GetConfigInfoAt(index, &info))) return 0;
    int number = m_configuration;
    SpeakerConfigFromGuid(&info.guid, &number);
    if (number == m_configuration) return 0;
    m_configuration = number;
    m_tones.Stop();
    ShowConfigName(info.guid, index, shown, TRUE);
    ShowLayout(m_configuration, TRUE);
    return 0;
}

LRESULT CSpeakerScreen::OnHeadphoneEvent(WPARAM code, LPARAM)
{
    if (!m_pHeadphoneCtrl || static_cast<DWORD>(code) != 0x80000202) return 0;
    DWORD state = 0;
    if (SUCCEEDED(m_pHeadphoneCtrl->CallFeature5x2(1u, &state))) m_theme.SetButtonCheck(kClassicSwitch1, state == 1);
    state = 0;
    if (SUCCEEDED(m_pHeadphoneCtrl->CallFeature5x2(2u, &state))) m_theme.SetButtonCheck(kClassicSwitch2, state == 1);
    return 0;
}
