#include "console/leisure/speaker_endpoint_screen.h"

#include <iterator>
#include <utility>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_advise.h"
#include "console/framework/kiva_jack.h"
#include "console/framework/part_role.h"
#include "console/framework/thm_control_wp.h"
#include "console/framework/topology_endpoint.h"
#include "console/leisure/leisure_event_contexts.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "console/leisure/speaker_screen_common.h"
#include "platform/coreaudio/devicetopology.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/module_state.h"

namespace {

constexpr UINT kSpkTitle = 33050;
constexpr UINT kSpkHeading = 38000;
constexpr UINT kSpkConfigButton = 38001;
constexpr UINT kSpkHeadphonesCheck = 38011;
constexpr UINT kSpkHeadphonesLabel = 38012;
constexpr UINT kSpkVoiceTest = 38013;
constexpr UINT kSpkNoiseTest = 38014;
constexpr UINT kSpkCertConsole = 38016;
constexpr UINT kSpkStartMark = 38019;
constexpr UINT kSpkSpeakersMark = 38020;
constexpr UINT kSpkExtensionLabel = 38032;
constexpr UINT kSpkBassButton = 38033;
constexpr UINT kSpkChannelsButton = 38034;
constexpr UINT kSpkConfigName = 38035;
constexpr UINT kSpkAutoDetect = 38036;
constexpr UINT kSpkDigitalOut = 38037;
constexpr UINT kSpkDigitalOutLabel = 38038;
constexpr UINT kSpkChannelScreen = 295;
constexpr int kSpeakerPageHeadphoneLayout = 5;
constexpr DWORD kAllSpeakers = 0xFFFFFFFF;
constexpr UINT kTestIdleMilliseconds = 120000;
constexpr UINT kTestIdlePerChannel = 1000;

struct ButtonTexts {
    UINT id, caption, secondary;  // 0: not set
};
constexpr ButtonTexts kSpkButtonTexts[] = {
    {kSpkVoiceTest, 55, 118},      {kSpkNoiseTest, 56, 119},      {kSpkCertConsole, 0, 54},
    {kSpkAutoDetect, 222, 222},    {kSpkBassButton, 223, 158},    {kSpkChannelsButton, 162, 161},
};
constexpr UINT kSpkAllControls[] = {kSpkConfigButton, kSpkVoiceTest, kSpkNoiseTest, kSpkCertConsole, kSpkAutoDetect,
                                    kSpkBassButton, kSpkChannelsButton, kSpkHeadphonesCheck, kSpkTitle, kSpkHeading,
                                    38019, 38020, 38021, 38022, 38023, 38024, 38025, 38028, 38026, 38027, 38029, 38030, 38031};

// The frame a missing speaker's picture shows: the subwoofer's own, the others' common one.
constexpr int kMissingSpeakerFrame = 4;
constexpr int kMissingSubwooferFrame = 2;

}  // namespace

// Name strings by layout number (6, "other", has none).
const SpeakerConfigNames kLeisureSpeakerConfigNames{213, 214, 215, 216, 217, 130, 0, 214, 215, 216};

UINT SpeakerLayoutNameString(int layout)
{
    return layout >= 0 && layout < static_cast<int>(kLeisureSpeakerConfigNames.size()) ? kLeisureSpeakerConfigNames[layout] : 0;
}

UINT SpeakerLayoutBassScreen(int layout)
{
    return layout == 0 || layout == 1 || layout == kSpeakerPageHeadphoneLayout || layout == 7 ? 8 : 7;
}

UINT SpeakerTestIdleMilliseconds(int layout)
{
    return kTestIdleMilliseconds + kTestIdlePerChannel * CSpeakerLayoutPictures::SpeakerCountOfConfiguration(static_cast<UINT>(layout));
}

BEGIN_MESSAGE_MAP(CSpeakerEndpointScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_COMMAND(kSpkConfigButton, OnConfigButton)
    ON_COMMAND(kSpkHeadphonesCheck, OnHeadphonesCheck)
    ON_COMMAND(kSpkCertConsole, OnCertConsoleButton)
    ON_COMMAND(kSpkAutoDetect, OnAutoDetectButton)
    ON_COMMAND(kSpkBassButton, OnBassButton)
    ON_COMMAND(kSpkChannelsButton, OnChannelsButton)
    ON_COMMAND(kSpkVoiceTest, OnVoiceTestButton)
    ON_COMMAND(kSpkNoiseTest, OnNoiseTestButton)
    ON_COMMAND(kSpkDigitalOut, OnDigitalOutCheck)
    ON_COMMAND(kSpkDigitalOutLabel, OnDigitalOutLabel)
    ON_MESSAGE(WM_TESTTONE_DONE, OnWaveDone)
    ON_MESSAGE(WM_CONSOLE_SPKCFG_EVENT, OnSpeakerConfigEvent)
    ON_MESSAGE(WM_SCREEN_PART_CHANGE, OnPartControlChange)
END_MESSAGE_MAP()

namespace {

const GUID* const kSpkEndpoints[] = {&KSNODETYPE_SPEAKER};

}  // namespace

CSpeakerEndpointScreen::CSpeakerEndpointScreen(CWnd* parent)
    : CLeisureScreen<200>(parent),
      m_tones(this, &m_theme, TestToneEndpoints{kSpkEndpoints, std::size(kSpkEndpoints), kSpkEndpoints, std::size(kSpkEndpoints)})
{
}

CSpeakerEndpointScreen::~CSpeakerEndpointScreen()
{
    ReleaseFeatures();
    m_tones.Sequence().clear();
}

HRESULT CSpeakerEndpointScreen::OnFeatureNotify(CSpeakerEndpointScreen* screen, ULONG event, ULONG param1, ULONG param2, void*)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (event == KIVASPI_EVENT_ACTIVITY_SPKCFG) ::PostMessageW(screen->GetSafeHwnd(), WM_CONSOLE_SPKCFG_EVENT, param1, param2);
    return S_OK;
}

BOOL CSpeakerEndpointScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_active = TRUE;
    m_tones.SetManager(manager_);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    BOOL shown = TRUE;
    CSpeakerScreen::ReadSpeakerSelectionNoShow(manager_, &shown);
    m_theme.SetEngine(&m_engine);
    if (!m_theme.ApplyTheme(this, shown ? u"Leisure\\LeiSpkV03" : u"Leisure\\LeiSpkV04", language, FALSE)) return FALSE;
    CreateSpeakerConfig();
    if (m_pSpkConfig) FindDigitalOutSwitch();
    m_tones.OpenPlayer();
    InitControls();
    Refresh();
    StartIdleTimer();
    return TRUE;
}

void CSpeakerEndpointScreen::CreateSpeakerConfig()
{
    if (!manager_) return;
    auto config = std::make_unique<CSpkConfig2>();
    if (!config->Init(nullptr, manager_->FindEndpointByType(KSNODETYPE_SPEAKER))) return;
    const UINT cookie = KivaAdvise(config->Feature(), &m_notify, nullptr);
    if (!cookie) {
        config->Detach();
        return;
    }
    m_pSpkConfig = std::move(config);
    m_adviseCookie = cookie;
}

BOOL CSpeakerEndpointScreen::FindDigitalOutSwitch()
{
    if (!manager_) return FALSE;
    RoleSwitch found;
    const BOOL result = OpenRoleSwitch(manager_->FindEndpointByType(KSNODETYPE_SPEAKER), DEVICE_STATE_ACTIVE,
                                       {u"DigitalOut", u"DOO"}, m_hWnd, WM_SCREEN_PART_CHANGE, &found);
    m_pDigitalOutPart = std::move(found.part);
    m_pDigitalOutSwitch = found.control;
    m_digitalOutPartId = found.partId;
    return result;
}

void CSpeakerEndpointScreen::ReleaseFeatures()
{
    if (m_pSpkConfig) {
        if (m_adviseCookie) KivaUnadvise(m_pSpkConfig->Feature(), &m_adviseCookie);
        m_pSpkConfig->Detach();
        m_pSpkConfig.reset();
    }
    m_adviseCookie = 0;
    m_pDigitalOutSwitch = nullptr;
    m_digitalOutPartId = 0;
    m_pDigitalOutPart.reset();
}

void CSpeakerEndpointScreen::AdviseFeatures()
{
    if (m_pDigitalOutPart) m_pDigitalOutPart->RegisterNotify(TRUE);
    if (m_pSpkConfig && !m_adviseCookie) m_adviseCookie = KivaAdvise(m_pSpkConfig->Feature(), &m_notify, nullptr);
}

void CSpeakerEndpointScreen::UnadviseFeatures()
{
    if (m_pDigitalOutPart) m_pDigitalOutPart->RegisterNotify(FALSE);
    if (m_pSpkConfig && m_adviseCookie) KivaUnadvise(m_pSpkConfig->Feature(), &m_adviseCookie);
    m_adviseCookie = 0;
}

BOOL CSpeakerEndpointScreen::GetPhysicalSpeakerMask(DWORD* mask)
{
    if (!m_pSpkConfig) return FALSE;
    GUID configuration{};
    DWORD physical = 0, fullRange = 0;
    if (FAILED(m_pSpkConfig->GetSpeakerLayout(&configuration, &physical, &fullRange))) return FALSE;
    *mask = physical;
    return TRUE;
}

BOOL CSpeakerEndpointScreen::ReadCurrentLayout()
{
    UINT index = 0;
    SpeakerConfigInfo info{};
    if (!m_pSpkConfig || FAILED(m_pSpkConfig->GetCurrentIndex(&index)) || FAILED(m_pSpkConfig->GetConfigInfoAt(index, &info)))
        return FALSE;
    int layout = m_layout;
    if (SUCCEEDED(SpeakerConfigFromGuid(&info.guid, &layout))) m_layout = layout;
    return TRUE;
}

void CSpeakerEndpointScreen::InitControls()
{
    m_theme.SetLabelTextRes(kSpkTitle, 109, TRUE);
    m_theme.SetLabelTextRes(kSpkHeading, 218, TRUE);
    for (const ButtonTexts& button : kSpkButtonTexts) {
        if (button.caption) m_theme.SetButtonCaptionRes(button.id, button.caption);
        if (button.secondary) m_theme.SetButtonText30Res(button.id, button.secondary);
    }
    m_theme.SetLabelFlag1(kSpkStartMark, TRUE, FALSE);
    for (UINT id : kSpeakerPictureIds) {
        ThmPictureCtrlWP picture;
        if (!m_theme.AttachPicture(picture, id)) continue;
        picture.SetFrame(0);
        picture.Show(FALSE);
    }
    m_configButton.Init(&m_engine, kSpkConfigButton, TRUE);
}

void CSpeakerEndpointScreen::Refresh()
{
    if (!m_theme.HasEngine()) return;
    if (m_pSpkConfig) {
        DWORD extension = 0;
        m_pSpkConfig->CallConfigExt3(&extension);
        if (extension == 0) m_theme.SetLabelFlag1(kSpkExtensionLabel, FALSE, FALSE);
    }
    BOOL shown = TRUE;
    if (m_pSpkConfig) {
        UINT index = 0;
        SpeakerConfigInfo info{};
        if (FAILED(m_pSpkConfig->GetCurrentIndex(&index)) || FAILED(m_pSpkConfig->GetConfigInfoAt(index, &info))) return;
        int layout = m_layout;
        if (SUCCEEDED(SpeakerConfigFromGuid(&info.guid, &layout))) m_layout = layout;
        CString name;
        LoadSpeakerConfigName(info.guid, &name);
        m_pSpkConfig->IsSelectionShown(&shown);
        if (shown) {
            m_configButton.SetCaption(name);
            m_configButton.SetSelection(static_cast<int>(index) + 1);
        } else {
            m_theme.SetLabelText(kSpkConfigName, name, FALSE);
        }
        DWORD mask = kAllSpeakers;
        GetPhysicalSpeakerMask(&mask);
        ShowSpeakerPictures(m_layout, mask, FALSE);
    }
    BOOL headphones = FALSE;
    if (m_pSpkConfig && SUCCEEDED(m_pSpkConfig->GetCurrentConfigInfo(&headphones, nullptr)) && !shown) {
        m_theme.SetButtonCheck(kSpkHeadphonesCheck, headphones);
        m_theme.SetLabelTextRes(kSpkHeadphonesLabel, 212, TRUE);
        m_theme.SetLabelTextRes(kSpkHeading, 218, FALSE);
    } else {
        m_theme.SetButtonFlag1(kSpkHeadphonesCheck, FALSE, FALSE);
        m_theme.SetLabelFlag1(kSpkHeadphonesLabel, FALSE, FALSE);
    }
    if (!IsCertconsoleInstalled()) m_theme.SetButtonFlag1(kSpkCertConsole, FALSE, FALSE);
    m_theme.SetButtonFlag1(kSpkAutoDetect, IsJackDetectionAvailable(), TRUE);
    if (manager_ && manager_->GetDeviceState() <= 1) {
        BOOL enable = TRUE;
        const BOOL present = QuerySpeakerBassFeatures(manager_, nullptr, &enable);
        m_engine.EnableControl(enable, kSpkBassButton, FALSE);
        m_theme.SetButtonFlag1(kSpkBassButton, present, FALSE);
    }
    if (m_pDigitalOutSwitch) {
        m_theme.SetLabelTextRes(kSpkDigitalOutLabel, 48, FALSE);
        BOOL on = FALSE;
        if (m_pDigitalOutSwitch->GetEnabled(&on) == S_OK) m_theme.SetButtonCheck(kSpkDigitalOut, on);
    }
    m_theme.SetButtonFlag1(kSpkDigitalOut, m_pDigitalOutSwitch != nullptr, FALSE);
    m_theme.SetLabelFlag1(kSpkDigitalOutLabel, m_pDigitalOutSwitch != nullptr, FALSE);
    const BOOL player = m_tones.HasPlayer();
    m_engine.EnableControl(player, kSpkVoiceTest, FALSE);
    m_engine.EnableControl(player, kSpkNoiseTest, FALSE);
    m_engine.Redraw();
}

void CSpeakerEndpointScreen::ShowSpeakerPictures(int layout, DWORD mask, BOOL redraw)
{
    ThmPictureCtrlWP pictures[kSpeakerPictures];
    for (UINT i = 0; i < kSpeakerPictures; ++i) {
        if (!m_theme.AttachPicture(pictures[i], kSpeakerPictureIds[i])) continue;
        pictures[i].SetFrame(0);
        pictures[i].Show(FALSE);
    }
    for (UINT i = 0; i < kSpeakerPictures; ++i)
        if (kSpeakerPictureMaskBits[i] && !(mask & kSpeakerPictureMaskBits[i]))
            pictures[i].SetFrame(i == kPictureSubwoofer ? kMissingSubwooferFrame : kMissingSpeakerFrame);
    if (layout >= 0) {
        for (UINT index : SpeakerPicturesOf(static_cast<UINT>(layout))) pictures[index].Show(TRUE);
        if (layout == kSpeakerPageHeadphoneLayout) m_theme.SetLabelFlag1(kSpkSpeakersMark, FALSE, FALSE);
        else if (layout != 6 && layout <= 9) m_theme.SetLabelFlag1(kSpkSpeakersMark, TRUE, FALSE);
    }
    const BOOL player = m_tones.HasPlayer();
    for (UINT i = 0; i < kSpeakerPictures; ++i) {
        if (!player) m_engine.EnableControl(FALSE, kSpeakerPictureIds[i], FALSE);
        else if (kSpeakerPictureMaskBits[i]) m_engine.EnableControl((mask & kSpeakerPictureMaskBits[i]) != 0, kSpeakerPictureIds[i], FALSE);
    }
    if (redraw) m_engine.Redraw();
}

BOOL CSpeakerEndpointScreen::IsJackDetectionAvailable()
{
    if (!manager_) return FALSE;
    CKIVAJackEnum jacks;
    BOOL present = FALSE;
    return jacks.Init(nullptr, manager_->FindEndpointByType(KSNODETYPE_SPEAKER)) && jacks.IsEndpointJackPresent(&present) == S_OK &&
           present;
}

BOOL CSpeakerEndpointScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_active) {
            AdviseFeatures();
            EnableAllControls(FALSE);
        }
        ShowWindow(SW_SHOW);
    } else {
        m_tones.Stop();
        UnadviseFeatures();
        EnableAllControls(TRUE);
    }
    return TRUE;
}

void CSpeakerEndpointScreen::EnableAllControls(BOOL disable)
{
    m_active = !disable;
    for (UINT id : kSpkAllControls) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
}

void CSpeakerEndpointScreen::Uninitialize()
{
    m_tones.Stop();
    m_tones.DeletePlayer();
    ReleaseFeatures();
}

void CSpeakerEndpointScreen::OnDestroy()
{
    CDialog::OnDestroy();
    StopIdleTimer();
    m_tones.Stop();
    m_tones.DeletePlayer();
    ReleaseFeatures();
    m_theme.Detach();
}

void CSpeakerEndpointScreen::OnTimer(UINT_PTR id)
{
    if (m_tones.OnTimer(id)) return;
    CConsoleControlScreen::OnTimer(id);
}

void CSpeakerEndpointScreen::OnConfigButton()
{
    if (!m_pSpkConfig) return;
    const ConfigMenuResult result = RunSpeakerConfigMenu(m_pSpkConfig.get(), m_configButton, this, m_tones, kLeisureSpeakerConfigNames);
    if (result == ConfigMenuResult::kNoList) return;
    if (result == ConfigMenuResult::kChanged) {
        ReadCurrentLayout();
        DWORD mask = kAllSpeakers;
        GetPhysicalSpeakerMask(&mask);
        ShowSpeakerPictures(m_layout, mask, TRUE);
    }
    RestartIdleTimer();
}

void CSpeakerEndpointScreen::OnHeadphonesCheck()
{
    BOOL headphones = FALSE;
    if (m_pSpkConfig && SUCCEEDED(m_pSpkConfig->GetCurrentConfigInfo(&headphones, nullptr)))
        m_pSpkConfig->SetHeadphones(m_theme.GetButtonCheck(kSpkHeadphonesCheck) ? TRUE : FALSE);
}

void CSpeakerEndpointScreen::OnCertConsoleButton()
{
    LaunchCertconsole(m_hWnd);
    RestartIdleTimer();
}

void CSpeakerEndpointScreen::OnAutoDetectButton()
{
    if (!manager_) return;
    CKIVAJackEnum jacks;
    BOOL present = FALSE;
    if (jacks.Init(nullptr, manager_->FindEndpointByType(KSNODETYPE_SPEAKER)) && jacks.IsEndpointJackPresent(&present) == S_OK &&
        present)
        jacks.SelectSpeakerConfigFromJacks();
}

void CSpeakerEndpointScreen::OnBassButton() { PostGoToScreen(this, SpeakerLayoutBassScreen(m_layout), GetScreenId()); }

void CSpeakerEndpointScreen::OnChannelsButton() { PostGoToScreen(this, kSpkChannelScreen, 0); }

void CSpeakerEndpointScreen::StartSequenceTest(CSpeakerTestTones::Mode mode)
{
    DWORD mask = kAllSpeakers;
    GetPhysicalSpeakerMask(&mask);
    m_tones.StartSequence(m_layout, mode, mask);
    RestartIdleTimer(SpeakerTestIdleMilliseconds(m_layout));
}

void CSpeakerEndpointScreen::OnVoiceTestButton() { StartSequenceTest(CSpeakerTestTones::kVoice); }

void CSpeakerEndpointScreen::OnNoiseTestButton() { StartSequenceTest(CSpeakerTestTones::kNoise); }

BOOL CSpeakerEndpointScreen::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (SpeakerPictureIndex(id) >= 0) {
        m_tones.StartPicture(id, m_layout);
        RestartIdleTimer(kTestIdleMilliseconds);
    }
    return CConsoleControlScreen::OnCommand(wParam, lParam);
}

LRESULT CSpeakerEndpointScreen::OnWaveDone(WPARAM, LPARAM)
{
    m_tones.OnWaveDone();
    return 0;
}

void CSpeakerEndpointScreen::SetDigitalOut(BOOL on)
{
    if (m_pDigitalOutSwitch) m_pDigitalOutSwitch->SetEnabled(on, &kLeisureEventContext);
    RestartIdleTimer();
}

void CSpeakerEndpointScreen::OnDigitalOutCheck() { SetDigitalOut(m_theme.GetButtonCheck(kSpkDigitalOut) ? TRUE : FALSE); }

void CSpeakerEndpointScreen::OnDigitalOutLabel() { SetDigitalOut(m_theme.GetButtonCheck(kSpkDigitalOut) ? FALSE : TRUE); }

LRESULT CSpeakerEndpointScreen::OnPartControlChange(WPARAM partId, LPARAM)
{
    if (partId != m_digitalOutPartId || !m_pDigitalOutSwitch) return 0;
    BOOL on = FALSE;
    if (m_pDigitalOutSwitch->GetEnabled(&on) == S_OK) m_theme.SetButtonCheck(kSpkDigitalOut, on);
    return 0;
}

LRESULT CSpeakerEndpointScreen::OnSpeakerConfigEvent(WPARAM, LPARAM)
{
    if (!m_pSpkConfig) return 0;
    BOOL shown = TRUE;
    BOOL headphones = FALSE;
    if (SUCCEEDED(m_pSpkConfig->IsSelectionShown(&shown)) && !shown &&
        SUCCEEDED(m_pSpkConfig->GetCurrentConfigInfo(&headphones, nullptr)))
        m_theme.SetButtonCheck(kSpkHeadphonesCheck, headphones);
    UINT index = 0;
    SpeakerConfigInfo info{};
    if (FAILED(m_pSpkConfig->GetCurrentIndex(&index)) || FAILED(m_pSpkConfig->GetConfigInfoAt(index, &info))) return 0;
    int layout = m_layout;
    if (SUCCEEDED(SpeakerConfigFromGuid(&info.guid, &layout))) m_layout = layout;
    m_tones.Stop();
    CString name;
    LoadSpeakerConfigName(info.guid, &name);
    if (shown) {
        m_configButton.SetCaption(name);
        m_configButton.SetSelection(static_cast<int>(index) + 1);
    } else {
        m_theme.SetLabelText(kSpkConfigName, name, TRUE);
    }
    DWORD mask = kAllSpeakers;
    GetPhysicalSpeakerMask(&mask);
    ShowSpeakerPictures(m_layout, mask, TRUE);
    return 0;
}
