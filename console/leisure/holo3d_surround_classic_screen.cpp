#include "console/leisure/holo3d_surround_classic_screen.h"

#include <string>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/thm_control_wp.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/files.h"

namespace {

constexpr UINT kSurTitle = 33050;
constexpr UINT kSurSwitch = 36002;
constexpr UINT kSurSwitchLabel = 36003;
constexpr UINT kSurModeHeading = 36004;
constexpr UINT kSurFirstMode = 36005;
constexpr UINT kSurSecondMode = 36006;
constexpr UINT kSurSecondModeLabel = 36007;
constexpr UINT kSurFirstModeLabel = 36009;
constexpr UINT kSurLevelHeading = 36013;
constexpr UINT kSurLevelFrame = 36014;
constexpr UINT kSurLevelLabel = 36015;
constexpr UINT kSurLevelSlider = 36016;
constexpr UINT kSurCentreButton = 36017;
constexpr UINT kSurSprite = 36018;

// The controls that follow the effect's switch.
constexpr UINT kSurEffectControls[] = {kSurModeHeading, kSurFirstModeLabel, kSurSecondModeLabel, kSurLevelHeading, kSurLevelFrame,
                                       kSurLevelLabel, kSurFirstMode, kSurSecondMode, kSurLevelSlider, kSurCentreButton};

// Device mode values of the two buttons, and the second one as MapValue4To3 reads it.
constexpr UINT kSurFirstModeChoice = 2;
constexpr UINT kSurSecondModeChoice = 3;
constexpr UINT kSurSecondModeRead = 3;

constexpr WPARAM kSurEventConfiguration = 0x80000202;
constexpr WPARAM kSurEventOnOff = 0xC0000905;
constexpr WPARAM kSurEventMode = 0xC0000906;
constexpr WPARAM kSurEventLevel = 0xC0000902;
constexpr ULONG kSurEventUpmixOther = 2063;

BOOL SurConfigurationRefreshes(int configuration)
{
    return configuration == 1 || configuration == 7 || configuration == 2 || configuration == 8 || configuration == 3 ||
           configuration == 9 || configuration == 4;
}

}  // namespace

LPCWSTR SurroundSpriteFile(int configuration)
{
    switch (configuration) {
    case 4: return u"Sprite_7spk.bmp";
    case 3:
    case 9: return u"Sprite_6spk.bmp";
    case 1:
    case 7: return u"Sprite_4spk.bmp";
    default: return u"Sprite_5spk.bmp";
    }
}

BEGIN_MESSAGE_MAP(CVYR3DSurroundScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kSurSwitch, OnEffectCheck)
    ON_COMMAND(kSurSwitchLabel, OnEffectLabel)
    ON_COMMAND(kSurFirstMode, OnModeFirst)
    ON_COMMAND(kSurFirstModeLabel, OnModeFirst)
    ON_COMMAND(kSurSecondMode, OnModeSecond)
    ON_COMMAND(kSurSecondModeLabel, OnModeSecond)
    ON_COMMAND(kSurCentreButton, OnLevelReset)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnLevelChanging)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnLevelChanged)
    ON_MESSAGE(WM_SCREEN_FEATURE_EVENT, OnFeatureEvent)
END_MESSAGE_MAP()

CHolo3DFeatureScreen::~CHolo3DFeatureScreen() { ReleaseFeatures(); }

HRESULT CHolo3DFeatureScreen::OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CHolo3DFeatureScreen*>(context);
    if (screen && (event == KIVASPI_EVENT_ACTIVITY_UPMIX || event == kSurEventUpmixOther)) PostAppMessage740(screen, param1, param2);
    return S_OK;
}

BOOL CHolo3DFeatureScreen::CreateFeatures()
{
    if (!manager_) return FALSE;
    if (IKVApi* device = manager_->GetDeviceApi()) {
        auto feature = std::make_unique<CKIVAPN3D>();
        if (!feature->Attach(device)) return FALSE;
        m_featureCookie = feature->Advise(OnFeatureNotify, this);
        if (!m_featureCookie) {
            feature->Detach();
            return FALSE;
        }
        m_pFeature = std::move(feature);
        return TRUE;
    }
    static const GUID* const kTypes[] = {&KSNODETYPE_SPEAKER, &KSNODETYPE_HEADPHONES, &KSNODETYPE_SPDIF_INTERFACE};
    IKVUpmixList* list = nullptr;
    IKVHOLO3* element = nullptr;
    if (!FindHolo3DElement(manager_, kTypes, 3, &list, &element)) return FALSE;
    if (list) list->Release();
    KeepElement(element);
    return TRUE;
}

void CHolo3DFeatureScreen::ReleaseFeatures()
{
    ScreenReleaseFeature(m_pFeature.get(), m_featureCookie);
    m_pFeature.reset();
    ReleaseElement();
}

BOOL CHolo3DFeatureScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show && !m_controlsEnabled && m_pFeature && !m_featureCookie) m_featureCookie = m_pFeature->Advise(OnFeatureNotify, this);
    if (!show) ScreenUnadviseFeature(m_pFeature.get(), m_featureCookie);
    return CHolo3DScreenBase::ShowScreen(show);
}

void CHolo3DFeatureScreen::ShowSprite(UINT label, LPCWSTR file)
{
    HMODULE module = AfxGetStaticModuleState()->m_hCurrentInstanceHandle;
    WCHAR folder[MAX_PATH] = {};
    std::u16string path;
    if (CThemeUtil::GetThemeRootDirectory(module, folder, MAX_PATH)) path = std::u16string(folder) + u"\\Leisure\\" + file;
    if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        folder[0] = 0;
        CThemeUtil::GetDefaultThemeDirectory(module, folder, MAX_PATH);
        path = std::u16string(folder) + u"\\" + file;
    }
    if (path.size() >= MAX_PATH) return;
    m_theme.LabelCommand5(label, path.c_str(), TRUE);
}

BOOL CHolo3DFeatureScreen::ReadLevel(Holo3DLevel* level)
{
    if (!m_pFeature) return ReadHolo3DRange(m_pElement, level);
    level->minimum = DefaultLevelMinimum();
    level->maximum = 100;
    level->position = 0;
    m_pFeature->GetRange(&level->minimum, &level->maximum);
    m_pFeature->GetLevel(&level->position);
    return level->maximum != level->minimum;
}

void CHolo3DFeatureScreen::ShowLevel(BOOL setRange)
{
    Holo3DLevel level;
    // A range of one position cannot be shown as a share: the slider is left disabled.
    if (!ReadLevel(&level)) {
        m_engine.EnableControl(FALSE, kSurLevelSlider, TRUE);
        return;
    }
    ZonScrollBarWP bar;
    const CString text = Holo3DPercentText(level, level.position);
    if (m_theme.AttachControl(bar, kSurLevelSlider)) {
        if (setRange) bar.SetRange(level.minimum, level.maximum);
        bar.SetPos(level.position);
        if (setRange) bar.SetStep(5);
        bar.SetValueText(text);
    }
    m_theme.SetButtonText30(kSurLevelSlider, text);
}

void CHolo3DFeatureScreen::ResetLevel()
{
    Holo3DLevel level;
    const BOOL usable = ReadLevel(&level);
    if (m_pFeature) m_pFeature->SetLevel(0);
    else m_pElement->SetLevel(0.0f);
    ZonScrollBarWP bar;
    const BOOL attached = m_theme.AttachControl(bar, kSurLevelSlider);
    if (attached) bar.SetPos(0);
    if (!usable) return;
    const CString text = Holo3DPercentText(level, 0);
    m_theme.SetButtonText30(kSurLevelSlider, text);
    if (attached) bar.SetValueText(text);
}

void CHolo3DFeatureScreen::MoveLevel(WPARAM control, BOOL changing, BOOL finishedAsValue)
{
    ZonScrollBarWP bar;
    if (!HasFeature() || !control || !bar.Attach(reinterpret_cast<IThemeControl*>(control))) return;
    if (bar.GetId() != kSurLevelSlider) return;
    const int position = static_cast<int>(bar.GetPos());
    Holo3DLevel level;
    const BOOL usable = ReadLevel(&level);
    if (m_pFeature) m_pFeature->SetLevel(position);
    else if (usable) m_pElement->SetLevel(static_cast<float>(position) * level.step);
    if (usable) {
        const CString text = Holo3DPercentText(level, position);
        if (!changing && finishedAsValue) bar.SetValueText(text);
        else m_theme.SetButtonText30(kSurLevelSlider, text);
    }
    if (changing) RestartIdleTimer();
}

CVYR3DSurroundScreen::CVYR3DSurroundScreen(CWnd* parent) : CHolo3DFeatureScreen(parent) {}

BOOL CVYR3DSurroundScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    if (!m_theme.ApplyTheme(this, u"Leisure\\LeiPN1", language, FALSE) && !m_theme.ApplyTheme(this, u"LeiPN1", language, FALSE))
        return FALSE;
    if (!CreateFeatures()) return FALSE;
    SetupLabels();
    RefreshControls();
    StartIdleTimer();
    return TRUE;
}

void CVYR3DSurroundScreen::OnScreenNotify(UINT code, LPARAM value, LPARAM, LPARAM)
{
    if (code != 5 || value == m_configuration) return;
    m_configuration = static_cast<int>(value);
    ShowSpeakerSprite();
}

void CVYR3DSurroundScreen::OnDestroy()
{
    CDialog::OnDestroy();
    KillTimer(kScreenIdleTimerId);
    ReleaseFeatures();
    m_theme.Detach();
}

void CVYR3DSurroundScreen::SetupLabels()
{
    for (auto [id, text] : {std::pair{kSurTitle, 11u}, std::pair{kSurSwitchLabel, 69u}, std::pair{kSurModeHeading, 70u},
                            std::pair{kSurFirstModeLabel, 71u}, std::pair{kSurSecondModeLabel, 73u}, std::pair{kSurLevelHeading, 63u},
                            std::pair{kSurLevelLabel, 86u}})
        m_theme.SetLabelTextRes(id, text, TRUE);
}

HRESULT CVYR3DSurroundScreen::ReadOn(BOOL* on)
{
    *on = FALSE;
    if (m_pFeature) return m_pFeature->GetMode12(on);
    DWORD value = 0;
    const HRESULT result = m_pElement->GetStateB(&value);
    *on = SUCCEEDED(result) && value == 1;
    return result;
}

BOOL CVYR3DSurroundScreen::ShowOn()
{
    BOOL on = FALSE;
    const HRESULT result = ReadOn(&on);
    m_theme.SetButtonCheck(kSurSwitch, on);
    EnableEffectControls(on, TRUE);
    return SUCCEEDED(result);
}

void CVYR3DSurroundScreen::ShowMode(DWORD mode)
{
    const BOOL second = MapValue4To3(mode) == kSurSecondModeRead;
    m_theme.SetButtonCheck(kSurFirstMode, !second);
    m_theme.SetButtonCheck(kSurSecondMode, second);
}

void CVYR3DSurroundScreen::ReadAndShowMode()
{
    DWORD mode = 0;
    if (m_pFeature) m_pFeature->CallMethod15(&mode);
    else m_pElement->GetMode(&mode);
    ShowMode(mode);
}

void CVYR3DSurroundScreen::RefreshControls()
{
    if (!m_theme.HasEngine() || !HasFeature()) return;
    const BOOL read = ShowOn();
    ShowSpeakerSprite();
    if (!read) return;
    ReadAndShowMode();
    ShowLevel(TRUE);
}

void CVYR3DSurroundScreen::ShowSpeakerSprite() { ShowSprite(kSurSprite, SurroundSpriteFile(m_configuration)); }

void CVYR3DSurroundScreen::EnableEffectControls(BOOL on, BOOL redraw)
{
    for (UINT id : kSurEffectControls) m_engine.EnableControl(on, id, FALSE);
    if (redraw) m_engine.Redraw();
}

void CVYR3DSurroundScreen::EnableAllControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    for (UINT id : {kSurSwitch, kSurFirstMode, kSurSecondMode, kSurCentreButton, kSurLevelSlider, kSurTitle, kSurSwitchLabel,
                    kSurModeHeading, kSurFirstModeLabel, kSurSecondModeLabel, kSurLevelHeading, kSurLevelFrame, kSurLevelLabel, kSurSprite})
        m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
    // Shown again, the effect's controls follow its switch.
    if (!disable && HasFeature()) EnableEffectControls(m_theme.GetButtonCheck(kSurSwitch) ? TRUE : FALSE, TRUE);
}

void CVYR3DSurroundScreen::OnEffectCheck()
{
    if (!HasFeature()) return;
    const BOOL on = m_theme.GetButtonCheck(kSurSwitch) ? TRUE : FALSE;
    const HRESULT result = m_pFeature ? m_pFeature->SetMode13(on) : m_pElement->SetStateB(on != 0);
    // Refused: the switch shows what the card holds.
    if (FAILED(result)) ShowOn();
    else EnableEffectControls(on, TRUE);
    RestartIdleTimer();
}

void CVYR3DSurroundScreen::OnEffectLabel()
{
    if (!HasFeature()) return;
    m_theme.SetButtonCheck(kSurSwitch, !m_theme.GetButtonCheck(kSurSwitch));
    OnEffectCheck();
}

void CVYR3DSurroundScreen::SetMode(UINT mode, BOOL second)
{
    if (!HasFeature()) return;
    const HRESULT result = m_pFeature ? m_pFeature->CallMethod16(mode) : m_pElement->SetMode(mode);
    // Refused: both buttons show the card's mode again (a click has toggled one already).
    if (FAILED(result)) ReadAndShowMode();
    else {
        m_theme.SetButtonCheck(kSurFirstMode, !second);
        m_theme.SetButtonCheck(kSurSecondMode, second);
    }
    RestartIdleTimer();
}

void CVYR3DSurroundScreen::OnModeFirst() { SetMode(MapValue01Else2(kSurFirstModeChoice), FALSE); }

void CVYR3DSurroundScreen::OnModeSecond() { SetMode(MapValue3To4(kSurSecondModeChoice), TRUE); }

void CVYR3DSurroundScreen::OnLevelReset()
{
    if (!HasFeature()) return;
    ResetLevel();
    RestartIdleTimer();
}

LRESULT CVYR3DSurroundScreen::OnLevelChanging(WPARAM control, LPARAM)
{
    MoveLevel(control, TRUE, TRUE);
    return 0;
}

LRESULT CVYR3DSurroundScreen::OnLevelChanged(WPARAM control, LPARAM)
{
    MoveLevel(control, FALSE, TRUE);
    return 0;
}

LRESULT CVYR3DSurroundScreen::OnFeatureEvent(WPARAM code, LPARAM value)
{
    if (!m_theme.HasEngine() || !HasFeature()) return 0;
    if (code == kSurEventConfiguration) {
        int configuration = m_configuration;
        if (IKVEndpoint* speakers = manager_ ? manager_->FindEndpointByType(KSNODETYPE_SPEAKER) : nullptr) GetSpeakerConfig(speakers, &configuration);
        else if (IKVEndpoint* headphones = manager_ ? manager_->FindEndpointByType(KSNODETYPE_HEADPHONES) : nullptr) GetSpeakerConfig(headphones, &configuration);
        else if (manager_ && manager_->GetDeviceApi()) GetSpeakerConfig(manager_->GetDeviceApi(), &configuration);
        m_configuration = configuration;
        if (SurConfigurationRefreshes(configuration)) RefreshControls();
    } else if (code == kSurEventOnOff) {
        ShowOn();
    } else if (code == kSurEventMode) {
        DWORD mode = static_cast<DWORD>(value);
        if (m_pFeature) m_pFeature->CallMethod15(&mode);
        else m_pElement->GetMode(&mode);
        ShowMode(mode);
    } else if (code == kSurEventLevel) {
        ShowLevel(FALSE);
    }
    return 0;
}
