#include "console/leisure/bass_screens.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <utility>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/kiva_speaker.h"
#include "console/framework/thm_control_wp.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/module_state.h"

namespace {

constexpr UINT kBassBackButton = 24000;
constexpr UINT kBassBackLabel = 24001;
constexpr UINT kBassOnSwitch = 32001;
constexpr UINT kBassOnLabel = 32002;
constexpr UINT kBassTitle = 32050;

// Bass management.
constexpr UINT kBassCrossoverHeading = 24002;
constexpr UINT kBassCrossoverSlider = 24003;
constexpr UINT kBassGainSwitch = 24004;
constexpr UINT kBassGainLabel = 24005;
constexpr UINT kBassSubLevelHeading = 24006;
constexpr UINT kBassSubLevelSlider = 24007;
constexpr UINT kBassCrossoverText = 24008;
constexpr UINT kBassSubLevelText = 24009;
constexpr DWORD kBassSubwooferLevel = 3;

// Bass boost.
constexpr UINT kBassFrequencyHeading = 24002;
constexpr UINT kBassFrequencyText = 24003;
constexpr UINT kBassFrequencySlider = 24004;
constexpr UINT kBassLevelHeading = 32019;
constexpr UINT kBassLevelSlider = 32020;
constexpr UINT kBassLevelText = 32021;

constexpr UINT kBassStringDb = 16;
constexpr UINT kBassStringHz = 43;
constexpr UINT kBassStringBack = 186;
constexpr UINT kBassStringBackTo = 170;

// Event codes of the bass features.
constexpr DWORD kBassEventSpeakerConfig = 0x80000202;
constexpr DWORD kBassEventOnOff = 0x80000100;
constexpr DWORD kBassEventOn = 0x80000101;
constexpr DWORD kBassEventLevel = 0xC0000301;
constexpr DWORD kBassEventFrequency = 0xC0000302;
constexpr DWORD kBassEventGainOnOff = 0xC0000D02;

CString BassFormatted(const char* format, ...)
{
    char text[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return CString(Utf8ToUtf16Lossy(text).c_str());
}

CString BassLoaded(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// A whole number and a unit string: the crossover and the boost frequency.
CString BassWholeText(float position, float step, UINT unit)
{
    return BassFormatted("%d", static_cast<int>(position * step)) + BassLoaded(unit);
}

CString BassPercentText(int level) { return BassFormatted("%d%%", level); }

// The back button's second text: the screen it returns to.
void BassSetBackTexts(CThemeUtil& theme, UINT targetName)
{
    theme.SetLabelTextRes(kBassBackLabel, kBassStringBack, TRUE);
    CString text;
    text.Format(BassLoaded(kBassStringBackTo), static_cast<LPCWSTR>(BassLoaded(targetName)));
    theme.SetButtonText30(kBassBackButton, text);
}

void BassShowTexts(CThemeUtil& theme, UINT slider, UINT label, const CString& text, BOOL caption, BOOL valueText)
{
    if (caption) theme.SetButtonText30(slider, text);
    if (valueText) {
        ZonScrollBarWP bar;
        if (theme.AttachControl(bar, slider)) bar.SetValueText(text);
    }
    theme.SetLabelText(label, text, TRUE);
}

void BassSetSlider(CThemeUtil& theme, UINT id, int minimum, int maximum, int position, BOOL setRange)
{
    ZonScrollBarWP bar;
    if (!theme.AttachControl(bar, id)) return;
    if (setRange) bar.SetRange(minimum, maximum);
    bar.SetPos(position);
    if (setRange) bar.SetStep(5);
}

// The slider a scroll message names, and its position; 0 for none.
UINT BassSliderOf(WPARAM control, int* position)
{
    ZonScrollBarWP bar;
    if (!control || !bar.Attach(reinterpret_cast<IThemeControl*>(control))) return 0;
    *position = static_cast<int>(bar.GetPos());
    return bar.GetId();
}

BOOL BassHasSubwoofer(int configuration)
{
    return configuration == 2 || configuration == 3 || configuration == 4 || configuration == 8 || configuration == 9;
}

// The configuration as the speaker endpoint, else the headphone endpoint, else the device reports it.
int BassReadConfiguration(CConsoleMgrBase* manager)
{
    int configuration = 5;
    if (!manager) return configuration;
    if (IKVEndpoint* speakers = manager->FindEndpointByType(KSNODETYPE_SPEAKER)) GetSpeakerConfig(speakers, &configuration);
    else if (IKVEndpoint* headphones = manager->FindEndpointByType(KSNODETYPE_HEADPHONES)) GetSpeakerConfig(headphones, &configuration);
    else GetSpeakerConfig(manager->GetDeviceApi(), &configuration);
    return configuration;
}

template <class Feature>
void BassReleaseAdvised(std::unique_ptr<Feature>& feature, UINT& cookie)
{
    if (feature) {
        if (cookie) feature->Unadvise(cookie);
        feature->Detach();
        feature.reset();
    }
    cookie = 0;
}

}  // namespace

// Bass management.

BEGIN_MESSAGE_MAP(CBassManagementScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kBassOnSwitch, OnBassSwitch)
    ON_COMMAND(kBassOnLabel, OnBassLabel)
    ON_COMMAND(kBassGainSwitch, OnGainSwitch)
    ON_COMMAND(kBassGainLabel, OnGainLabel)
    ON_COMMAND(kBassBackButton, OnBack)
    ON_COMMAND(kBassBackLabel, OnBack)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnLevelChanging)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnLevelChanged)
    ON_MESSAGE(WM_SCREEN_BASS_EVENT, OnBassEvent)
    ON_MESSAGE(WM_SCREEN_MIXERFX_EVENT, OnMixerFxEvent)
END_MESSAGE_MAP()

CBassManagementScreen::CBassManagementScreen(CWnd* parent) : CLeisureScreen<7>(parent) {}

CBassManagementScreen::~CBassManagementScreen() { ReleaseFeatures(); }

HRESULT CBassManagementScreen::OnFeatureEvent(ULONG event, ULONG param1, ULONG param2, void* context)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CBassManagementScreen*>(context);
    if (!screen) return S_OK;
    if (event == KIVASPI_EVENT_BASS_MANAGEMENT) ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_BASS_EVENT, param1, param2);
    else if (event == KIVASPI_EVENT_MIXERFX) ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_MIXERFX_EVENT, param1, param2);
    return S_OK;
}

BOOL CBassManagementScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    m_theme.SetEngine(&m_engine);
    if (m_theme.ApplyTheme(this, u"Leisure\\LeiBassMgr", manager_ ? manager_->GetLanguage() : 1033, FALSE)) CreateFeatures();
    SetupControls();
    Refresh();
    return TRUE;
}

void CBassManagementScreen::CreateFeatures()
{
    if (!manager_) return;
    IKVApi* device = manager_->GetDeviceApi();
    IKVEndpoint* speakers = manager_->FindEndpointByType(KSNODETYPE_SPEAKER);
    IKVEndpoint* endpoint = speakers ? speakers : manager_->FindEndpointByType(KSNODETYPE_SPDIF_INTERFACE);
    auto bass = std::make_unique<CKIVABassManagement>();
    if (!bass->Init(device, endpoint)) return;
    const UINT cookie = bass->Advise(OnFeatureEvent, this);
    if (!cookie) return;
    m_pBass = std::move(bass);
    m_bassCookie = cookie;
    auto gain = std::make_unique<CKIVASubWooferGain>();
    if (!gain->AttachInterface(m_pBass->Feature())) return;
    m_pGain = std::move(gain);
    auto mixerFx = std::make_unique<CKIVAMixerFx>();
    if (!mixerFx->Init(device, speakers)) return;
    const UINT fxCookie = mixerFx->Advise(OnFeatureEvent, this);
    if (!fxCookie) return;
    m_pMixerFx = std::move(mixerFx);
    m_mixerFxCookie = fxCookie;
}

void CBassManagementScreen::ReleaseFeatures()
{
    BassReleaseAdvised(m_pBass, m_bassCookie);
    if (m_pGain) m_pGain->Detach();
    m_pGain.reset();
    BassReleaseAdvised(m_pMixerFx, m_mixerFxCookie);
}

void CBassManagementScreen::SetupControls()
{
    m_theme.SetLabelTextRes(kBassOnLabel, 165, TRUE);
    m_theme.SetLabelTextRes(kBassCrossoverHeading, 166, TRUE);
    m_theme.SetLabelTextRes(kBassSubLevelHeading, 164, TRUE);
    m_theme.SetLabelTextRes(kBassTitle, 160, TRUE);
    BassSetBackTexts(m_theme, manager_ && manager_->IsCoreAudioPresent() ? 109 : 59);
}

void CBassManagementScreen::ShowSliderText(UINT slider, UINT label, const CString& text, BOOL caption, BOOL valueText)
{
    BassShowTexts(m_theme, slider, label, text, caption, valueText);
}

void CBassManagementScreen::ShowCrossover(BOOL setRange)
{
    int minimum = 0, maximum = 100, position = 0;
    float step = 1.0f;
    m_pBass->GetRange(&minimum, &maximum);
    m_pBass->GetLevel(&position);
    m_pBass->GetStep(&step);
    BassSetSlider(m_theme, kBassCrossoverSlider, minimum, maximum, position, setRange);
    ShowSliderText(kBassCrossoverSlider, kBassCrossoverText, BassWholeText(static_cast<float>(position), step, kBassStringHz), TRUE, TRUE);
}

void CBassManagementScreen::ShowBassState()
{
    DWORD state = 0;
    const BOOL ok = SUCCEEDED(m_pBass->CallFeature8(&state));
    m_engine.EnableControl(ok, kBassOnSwitch, TRUE);
    m_engine.EnableControl(ok, kBassOnLabel, TRUE);
    m_theme.SetButtonCheck(kBassOnSwitch, state != 0);
    EnableBassControls(state != 0);
}

BOOL CBassManagementScreen::ShowSubwooferLevel(BOOL setRange)
{
    DWORD level = 0;
    if (!m_pMixerFx) return FALSE;
    // A refresh shows 0 for a level that cannot be read; an event shows only a level read.
    if (FAILED(m_pMixerFx->CallFeature4x2(kBassSubwooferLevel, &level)) && !setRange) return FALSE;
    BassSetSlider(m_theme, kBassSubLevelSlider, 0, 100, static_cast<int>(level), setRange);
    ShowSliderText(kBassSubLevelSlider, kBassSubLevelText, BassPercentText(static_cast<int>(level)), TRUE, TRUE);
    return TRUE;
}

void CBassManagementScreen::Refresh()
{
    if (!m_pBass) {
        m_engine.EnableControl(FALSE, kBassOnSwitch, FALSE);
        m_engine.EnableControl(FALSE, kBassOnLabel, FALSE);
        EnableBassControls(FALSE);
        m_engine.EnableControl(FALSE, kBassSubLevelHeading, FALSE);
        m_engine.EnableControl(FALSE, kBassSubLevelText, FALSE);
        return;
    }
    if (!m_theme.HasEngine()) return;
    BOOL on = FALSE;
    const HRESULT gain = m_pGain ? m_pGain->IsEnabled(&on) : E_FAIL;
    if (m_pGain && (SUCCEEDED(gain) || gain == E_ACCESSDENIED)) {
        m_theme.SetButtonCheck(kBassGainSwitch, on);
        int minimum = 0, maximum = 100, position = 0;
        float step = 1.0f;
        m_pGain->GetRange(&minimum, &maximum);
        m_pGain->GetLevel(&position);
        m_pGain->GetStep(&step);
        CString caption;
        caption.Format(BassLoaded(153), static_cast<int>(std::lround(static_cast<double>(maximum) * step)),
                       static_cast<LPCWSTR>(BassLoaded(kBassStringDb)));
        m_theme.SetLabelText(kBassGainLabel, caption, TRUE);
    } else {
        m_theme.SetButtonFlag1(kBassGainSwitch, FALSE, FALSE);
        m_theme.SetLabelFlag1(kBassGainLabel, FALSE, FALSE);
    }
    ShowCrossover(TRUE);
    ShowBassState();
    if (!ShowSubwooferLevel(TRUE)) {
        m_theme.SetLabelFlag1(kBassSubLevelHeading, FALSE, FALSE);
        m_theme.SetLabelFlag1(kBassSubLevelText, FALSE, FALSE);
        m_theme.SetScrollBarFlag1(kBassSubLevelSlider, FALSE, FALSE);
    }
}

void CBassManagementScreen::EnableBassControls(BOOL on)
{
    m_engine.EnableControl(on, kBassCrossoverHeading, FALSE);
    m_engine.EnableControl(on, kBassCrossoverText, FALSE);
    m_engine.EnableControl(on, kBassCrossoverSlider, FALSE);
    m_engine.Redraw();
    m_engine.EnableControl(on, kBassGainSwitch, FALSE);
    m_engine.EnableControl(on, kBassGainLabel, FALSE);
}

void CBassManagementScreen::EnableControls(BOOL enable)
{
    m_controlsEnabled = enable;
    for (UINT id : {kBassOnSwitch, kBassGainSwitch, kBassCrossoverSlider, kBassGainLabel, kBassOnLabel, kBassCrossoverHeading, kBassCrossoverText})
        m_engine.EnableControl(enable, id, FALSE);
    m_engine.Redraw();
}

BOOL CBassManagementScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_controlsEnabled) {
            if (m_pBass && !m_bassCookie) m_bassCookie = m_pBass->Advise(OnFeatureEvent, this);
            if (m_pMixerFx && !m_mixerFxCookie) m_mixerFxCookie = m_pMixerFx->Advise(OnFeatureEvent, this);
            EnableControls(TRUE);
        }
        ShowWindow(SW_SHOW);
    } else {
        ScreenUnadviseFeature(m_pBass.get(), m_bassCookie);
        ScreenUnadviseFeature(m_pMixerFx.get(), m_mixerFxCookie);
        EnableControls(FALSE);
    }
    return TRUE;
}

void CBassManagementScreen::OnDestroy()
{
    CDialog::OnDestroy();
    ReleaseFeatures();
    m_theme.Detach();
}

void CBassManagementScreen::OnBassSwitch()
{
    const BOOL on = m_theme.GetButtonCheck(kBassOnSwitch) ? TRUE : FALSE;
    if (m_pBass && FAILED(m_pBass->SetEnabled67(on))) {
        // Refused: the switch shows the feature's own state again.
        ShowBassState();
        return;
    }
    EnableBassControls(on);
}

void CBassManagementScreen::OnBassLabel()
{
    m_theme.SetButtonCheck(kBassOnSwitch, !m_theme.GetButtonCheck(kBassOnSwitch));
    OnBassSwitch();
}

void CBassManagementScreen::OnGainSwitch()
{
    if (!m_pGain) return;
    if (FAILED(m_pGain->SetEnabled(m_theme.GetButtonCheck(kBassGainSwitch) ? TRUE : FALSE))) {
        BOOL on = FALSE;
        m_pGain->IsEnabled(&on);
        m_theme.SetButtonCheck(kBassGainSwitch, on);
    }
}

void CBassManagementScreen::OnGainLabel()
{
    m_theme.SetButtonCheck(kBassGainSwitch, !m_theme.GetButtonCheck(kBassGainSwitch));
    OnGainSwitch();
}

void CBassManagementScreen::OnBack()
{
    PostGoToScreen(this, manager_ && manager_->IsCoreAudioPresent() ? kScreenSpeakerEndpoint : kScreenSpeakers, 0);
}

void CBassManagementScreen::MoveSlider(WPARAM control, BOOL changing)
{
    int position = 0;
    const UINT id = BassSliderOf(control, &position);
    if (id == kBassCrossoverSlider) {
        float step = 1.0f;
        if (m_pBass) {
            if (FAILED(m_pBass->SetScaledValue5(position))) {
                ShowCrossover(FALSE);
                return;
            }
            m_pBass->GetStep(&step);
        }
        ShowSliderText(kBassCrossoverSlider, kBassCrossoverText, BassWholeText(static_cast<float>(position), step, kBassStringHz), changing, !changing);
    } else if (id == kBassSubLevelSlider) {
        if (m_pMixerFx && FAILED(m_pMixerFx->CallFeature5x2(kBassSubwooferLevel, static_cast<DWORD>(position)))) {
            ShowSubwooferLevel(FALSE);
            return;
        }
        ShowSliderText(kBassSubLevelSlider, kBassSubLevelText, BassPercentText(position), changing, !changing);
    }
}

LRESULT CBassManagementScreen::OnLevelChanging(WPARAM control, LPARAM)
{
    MoveSlider(control, TRUE);
    return 0;
}

LRESULT CBassManagementScreen::OnLevelChanged(WPARAM control, LPARAM)
{
    MoveSlider(control, FALSE);
    return 0;
}

LRESULT CBassManagementScreen::OnBassEvent(WPARAM code, LPARAM value)
{
    if (!m_pBass || !m_theme.HasEngine()) return 0;
    switch (static_cast<DWORD>(code)) {
    case kBassEventSpeakerConfig:
        if (BassHasSubwoofer(BassReadConfiguration(manager_))) Refresh();
        break;
    case kBassEventOnOff: {
        const BOOL on = static_cast<DWORD>(value) == kBassEventOn;
        m_theme.SetButtonCheck(kBassOnSwitch, on);
        EnableBassControls(on);
        break;
    }
    case kBassEventFrequency: ShowCrossover(FALSE); break;
    case kBassEventGainOnOff: {
        BOOL on = FALSE;
        if (m_pGain) m_pGain->IsEnabled(&on);
        m_theme.SetButtonCheck(kBassGainSwitch, on);
        break;
    }
    default: break;
    }
    return 0;
}

LRESULT CBassManagementScreen::OnMixerFxEvent(WPARAM, LPARAM)
{
    ShowSubwooferLevel(FALSE);
    return 0;
}

// Bass boost.

BEGIN_MESSAGE_MAP(CBassBoostScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kBassOnSwitch, OnBoostSwitch)
    ON_COMMAND(kBassOnLabel, OnBoostLabel)
    ON_COMMAND(kBassBackButton, OnBack)
    ON_COMMAND(kBassBackLabel, OnBack)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnLevelChanging)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnLevelChanged)
    ON_MESSAGE(WM_SCREEN_BASS_EVENT, OnBassEvent)
END_MESSAGE_MAP()

CBassBoostScreen::CBassBoostScreen(CWnd* parent) : CLeisureScreen<8>(parent) {}

CBassBoostScreen::~CBassBoostScreen() { ReleaseFeature(); }

HRESULT CBassBoostScreen::OnFeatureEvent(ULONG event, ULONG param1, ULONG param2, void* context)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CBassBoostScreen*>(context);
    if (screen && event == KIVASPI_EVENT_BASS_BOOST) ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_BASS_EVENT, param1, param2);
    return S_OK;
}

BOOL CBassBoostScreen::OnScreenSwitch(UINT code, LPARAM value, LPARAM)
{
    if (code == 5) m_requester = value;
    return TRUE;
}

BOOL CBassBoostScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    m_theme.SetEngine(&m_engine);
    if (m_theme.ApplyTheme(this, u"Leisure\\LeiBassBst", manager_ ? manager_->GetLanguage() : 1033, FALSE)) CreateFeature();
    SetupControls();
    Refresh();
    return TRUE;
}

void CBassBoostScreen::CreateFeature()
{
    if (!manager_) return;
    IKVEndpoint* endpoint = m_requester == kFromHeadphones ? manager_->FindEndpointByType(KSNODETYPE_HEADPHONES) : nullptr;
    if (!endpoint) endpoint = manager_->FindEndpointByType(KSNODETYPE_SPEAKER);
    if (!endpoint) endpoint = manager_->FindEndpointByType(KSNODETYPE_SPDIF_INTERFACE);
    auto boost = std::make_unique<CKIVABassBoost>();
    if (!boost->Init(manager_->GetDeviceApi(), endpoint)) return;
    const UINT cookie = boost->Advise(OnFeatureEvent, this);
    if (!cookie) return;
    m_pBoost = std::move(boost);
    m_cookie = cookie;
}

void CBassBoostScreen::ReleaseFeature() { BassReleaseAdvised(m_pBoost, m_cookie); }

void CBassBoostScreen::SetupControls()
{
    m_theme.SetLabelTextRes(kBassOnLabel, 185, TRUE);
    m_theme.SetLabelTextRes(kBassLevelHeading, 168, TRUE);
    m_theme.SetLabelTextRes(kBassFrequencyHeading, 169, TRUE);
    m_theme.SetLabelTextRes(kBassTitle, 160, TRUE);
    const BOOL coreAudio = manager_ && manager_->IsCoreAudioPresent();
    BassSetBackTexts(m_theme, !coreAudio ? 59 : m_requester == kFromHeadphones ? 130 : 109);
}

void CBassBoostScreen::ShowSliderText(UINT slider, UINT label, const CString& text, BOOL caption, BOOL valueText)
{
    BassShowTexts(m_theme, slider, label, text, caption, valueText);
}

namespace {

CString BassLevelText(int position, float step)
{
    return BassFormatted("%.1f", static_cast<double>(static_cast<float>(position) * step)) + BassLoaded(kBassStringDb);
}

}  // namespace

void CBassBoostScreen::ShowLevel(BOOL setRange)
{
    int minimum = 0, maximum = 100, position = 0;
    float step = 1.0f;
    m_pBoost->CKIVABase::GetRange(&minimum, &maximum);
    m_pBoost->CKIVABase::GetLevel(&position);
    m_pBoost->CKIVABase::GetStep(&step);
    BassSetSlider(m_theme, kBassLevelSlider, minimum, maximum, position, setRange);
    ShowSliderText(kBassLevelSlider, kBassLevelText, BassLevelText(position, step), TRUE, TRUE);
}

void CBassBoostScreen::ShowFrequency(BOOL setRange)
{
    int minimum = 0, maximum = 100, position = 0;
    float step = 1.0f;
    m_pBoost->GetRange(&minimum, &maximum);
    m_pBoost->GetLevel(&position);
    m_pBoost->GetStep(&step);
    BassSetSlider(m_theme, kBassFrequencySlider, minimum, maximum, position, setRange);
    ShowSliderText(kBassFrequencySlider, kBassFrequencyText, BassWholeText(static_cast<float>(position), step, kBassStringHz), TRUE, TRUE);
}

void CBassBoostScreen::ShowState()
{
    DWORD state = 0;
    const BOOL ok = SUCCEEDED(m_pBoost->CallFeature11(&state));
    m_engine.EnableControl(ok, kBassOnSwitch, FALSE);
    m_engine.EnableControl(ok, kBassOnLabel, FALSE);
    m_theme.SetButtonCheck(kBassOnSwitch, state != 0);
    EnableBoostControls(state != 0);
}

void CBassBoostScreen::Refresh()
{
    if (!m_pBoost) {
        m_engine.EnableControl(FALSE, kBassOnSwitch, FALSE);
        m_engine.EnableControl(FALSE, kBassOnLabel, FALSE);
        EnableBoostControls(FALSE);
        return;
    }
    if (!m_theme.HasEngine()) return;
    ShowLevel(TRUE);
    ShowFrequency(TRUE);
    ShowState();
}

void CBassBoostScreen::EnableBoostControls(BOOL on)
{
    for (UINT id : {kBassLevelSlider, kBassLevelHeading, kBassLevelText, kBassFrequencySlider, kBassFrequencyText, kBassFrequencyHeading})
        m_engine.EnableControl(on, id, FALSE);
    m_engine.Redraw();
}

void CBassBoostScreen::EnableControls(BOOL enable)
{
    m_controlsEnabled = enable;
    for (UINT id : {kBassOnSwitch, kBassLevelSlider, kBassFrequencySlider, kBassOnLabel, kBassLevelHeading, kBassLevelText, kBassFrequencyHeading, kBassFrequencyText})
        m_engine.EnableControl(enable, id, FALSE);
    m_engine.Redraw();
}

BOOL CBassBoostScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_controlsEnabled) {
            if (m_pBoost && !m_cookie) m_cookie = m_pBoost->Advise(OnFeatureEvent, this);
            EnableControls(TRUE);
        }
        ShowWindow(SW_SHOW);
    } else {
        ScreenUnadviseFeature(m_pBoost.get(), m_cookie);
        EnableControls(FALSE);
    }
    return TRUE;
}

void CBassBoostScreen::OnDestroy()
{
    CDialog::OnDestroy();
    ReleaseFeature();
    m_theme.Detach();
}

void CBassBoostScreen::OnBoostSwitch()
{
    if (!m_pBoost) return;
    const BOOL on = m_theme.GetButtonCheck(kBassOnSwitch) ? TRUE : FALSE;
    if (FAILED(m_pBoost->SetEnabled(on))) {
        ShowState();
        return;
    }
    EnableBoostControls(on);
}

void CBassBoostScreen::OnBoostLabel()
{
    m_theme.SetButtonCheck(kBassOnSwitch, !m_theme.GetButtonCheck(kBassOnSwitch));
    OnBoostSwitch();
}

void CBassBoostScreen::OnBack()
{
    UINT target = kScreenSpeakers;
    if (manager_ && manager_->IsCoreAudioPresent()) target = m_requester == kFromHeadphones ? kScreenHeadphoneEndpoint : kScreenSpeakerEndpoint;
    PostGoToScreen(this, target, 0);
}

void CBassBoostScreen::MoveSlider(WPARAM control, BOOL changing)
{
    if (!m_pBoost) return;
    int position = 0;
    const UINT id = BassSliderOf(control, &position);
    if (id == kBassLevelSlider) {
        float step = 1.0f;
        m_pBoost->CKIVABase::GetStep(&step);
        if (FAILED(m_pBoost->SetScaledValue5(position))) {
            ShowLevel(FALSE);
            return;
        }
        ShowSliderText(kBassLevelSlider, kBassLevelText, BassLevelText(position, step), changing, !changing);
    } else if (id == kBassFrequencySlider) {
        if (FAILED(m_pBoost->SetLevel(position))) {
            ShowFrequency(FALSE);
            return;
        }
        float step = 1.0f;
        m_pBoost->GetStep(&step);
        ShowSliderText(kBassFrequencySlider, kBassFrequencyText, BassWholeText(static_cast<float>(position), step, kBassStringHz), changing, !changing);
    }
}

LRESULT CBassBoostScreen::OnLevelChanging(WPARAM control, LPARAM)
{
    MoveSlider(control, TRUE);
    return 0;
}

LRESULT CBassBoostScreen::OnLevelChanged(WPARAM control, LPARAM)
{
    MoveSlider(control, FALSE);
    return 0;
}

LRESULT CBassBoostScreen::OnBassEvent(WPARAM code, LPARAM value)
{
    if (!m_pBoost || !m_theme.HasEngine()) return 0;
    switch (static_cast<DWORD>(code)) {
    case kBassEventSpeakerConfig: {
        const int configuration = BassReadConfiguration(manager_);
        if (configuration == 0 || configuration == 1 || configuration == 5 || configuration == 7) Refresh();
        break;
    }
    case kBassEventLevel: ShowLevel(FALSE); break;
    case kBassEventFrequency: ShowFrequency(FALSE); break;
    case kBassEventOnOff: {
        const BOOL on = static_cast<DWORD>(value) == kBassEventOn;
        m_theme.SetButtonCheck(kBassOnSwitch, on);
        EnableBoostControls(on);
        break;
    }
    default: break;
    }
    return 0;
}
