/*
 * Runs the screens for the 3D processing of headphones and of two or four speakers, with the
 * demonstration. OnInitDialog applies the skin, fetches the element of endpoint 0 and calls
 * Refresh, which sets controls, setting buttons and picture from the card's state. A user's choice
 * is written to the element, and the feature event that reports a change reads the value back into
 * the button. The derived screens supply title, picture, start angle and the configurations they
 * answer to. The demonstration is stopped before the theme is detached, because stopping it uses
 * the theme.
 */
#include "console/arcade/arcade_holo3d_demo_screens.h"

#include <iterator>
#include <utility>

#include "console/arcade/arcade_mode_wnd.h"
#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"

namespace arcade {

namespace {

constexpr UINT kDsDemoTitle = 33003;
constexpr UINT kDsDemoSecondLabel = 33004;
constexpr UINT kDsDemoSecondButton = 33005;
// The ids run against the names: the second setting's label and button have the lower numbers,
// 33004 and 33005.
constexpr UINT kDsDemoFirstLabel = 33006;
constexpr UINT kDsDemoFirstButton = 33007;
constexpr UINT kDsDemoSettingsButton = 34010;
constexpr UINT kDsDemoPicture = 33052;

constexpr UINT kDsDemoAllControls[] = {kDsDemoSecondButton, kDsDemoFirstButton, kDemoButton, kDsDemoSettingsButton, kDsDemoTitle,
                                     kDsDemoFirstLabel,   kDsDemoSecondLabel, kDemoSprite, kDsDemoPicture};
// What goes dead while the 3D processing is off. The demo button, the settings button, the title
// and the picture are left out, so they stay usable then.
constexpr UINT kDsDemo3DControls[] = {kDsDemoFirstLabel, kDsDemoSecondLabel, kDemoSprite, kDsDemoFirstButton, kDsDemoSecondButton};
constexpr UINT kDsDemoFirstText = 34;
constexpr UINT kDsDemoSecondText = 35;
constexpr UINT kDsDemoIdleText = 24;
constexpr UINT kDsScreenHoloSettings = 250;

constexpr int kDsConfigStereo = 0;
constexpr int kDsConfigQuad = 1;
constexpr int kDsConfigHeadphones = 5;
constexpr int kDsConfigSide4 = 7;
constexpr int kDsConfigUnread = 0xFFFF;


// The speakers' pictures of the virtual screen: the configuration, and the file with the 3D processing on
// and off.
struct DsSpeakerPicture {
    int config;
    const WCHAR* on;
    const WCHAR* off;
};
constexpr DsSpeakerPicture kDsSpeakerPictures[] = {
    {kDsConfigQuad, u"\\Arcade\\Sprite_PN4spkVirtual.bmp", u"\\Arcade\\Sprite_PN4spk.bmp"},
    {kDsConfigSide4, u"\\Arcade\\Sprite_PN4spkSideVirtual.bmp", u"\\Arcade\\Sprite_PN4spkSide.bmp"},
};
// Kept out of the table because it is the default: ShowPicture starts from it and replaces it when
// a table entry matches.
constexpr DsSpeakerPicture kDsStereoPicture{kDsConfigStereo, u"\\Arcade\\Sprite_PN2spkVirtual.bmp", u"\\Arcade\\Sprite_PN2spk.bmp"};

}  // namespace

BEGIN_MESSAGE_MAP(CArcadeHolo3DDemoScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kDsDemoFirstButton, OnFirstSetting)
    ON_COMMAND(kDsDemoSecondButton, OnSecondSetting)
    ON_COMMAND(kDemoButton, OnDemoButton)
    ON_COMMAND(kDsDemoSettingsButton, OnSettingsButton)
    ON_WM_TIMER()
    ON_MESSAGE(WM_SCREEN_FEATURE_EVENT, OnFeatureEvent)
END_MESSAGE_MAP()

CArcadeHolo3DDemoScreen::CArcadeHolo3DDemoScreen(CWnd* parent, int startAngle)
    : CArcadeHolo3DBase(parent), m_startAngle(startAngle)
{
}

// The demonstration is unloaded here and not in Uninitialize or OnDestroy, which just stop it.
CArcadeHolo3DDemoScreen::~CArcadeHolo3DDemoScreen()
{
    ReleaseElement();
    m_demo.Demo().Unload();
}

void CArcadeHolo3DDemoScreen::Uninitialize()
{
    m_demo.Stop(this, m_theme);
    ReleaseElement();
}

BOOL CArcadeHolo3DDemoScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    // Without a skin no element is looked for; Refresh then finds no engine or no element and
    // leaves the screen without live 3D controls.
    if (ApplySkin(u"Arcade\\ArPN6")) FindElement(nullptr);
    // The title comes from a virtual method, which reaches the derived screen here because the
    // dialog is set up after construction.
    for (const auto& [id, text] : {std::pair{kDsDemoTitle, TitleText()}, std::pair{kDsDemoFirstLabel, kDsDemoFirstText},
                                   std::pair{kDsDemoSecondLabel, kDsDemoSecondText}})
        m_theme.SetLabelTextRes(id, text, TRUE);
    m_theme.SetButtonCaptionRes(kDemoButton, kDsDemoIdleText);
    m_demo.Setup(m_theme, kDsDemoPicture, m_startAngle);
    Refresh();
    return TRUE;
}

void CArcadeHolo3DDemoScreen::OnDestroy()
{
    CDialog::OnDestroy();
    // Stop draws on m_theme, so it has to run before Detach.
    m_demo.Stop(this, m_theme);
    ReleaseElement();
    m_theme.Detach();
}

void CArcadeHolo3DDemoScreen::OnTimer(UINT_PTR id)
{
    m_demo.OnTimer(this, id, m_theme, m_engine);
    CConsoleControlScreen::OnTimer(id);
}

// Returns FALSE and leaves *on untouched when there is no element or the read fails. Callers
// therefore set their variable to FALSE first, which makes an unread state count as off. A state
// other than 1 is off too.
BOOL CArcadeHolo3DDemoScreen::ReadOn(BOOL* on)
{
    DWORD state = 0;
    if (!m_pElement || FAILED(m_pElement->GetStateA(&state))) return FALSE;
    *on = state == 1;
    return TRUE;
}

void CArcadeHolo3DDemoScreen::ShowFirstSetting()
{
    DWORD value = 0;
    if (m_pElement && SUCCEEDED(m_pElement->GetSetting1(&value))) ShowThreeDValue(m_first, &m_engine, kDsDemoFirstButton, value);
}

void CArcadeHolo3DDemoScreen::ShowSecondSetting()
{
    DWORD value = 0;
    if (m_pElement && SUCCEEDED(m_pElement->GetSetting2(&value))) ShowThreeDValue(m_second, &m_engine, kDsDemoSecondButton, value);
}

void CArcadeHolo3DDemoScreen::Refresh()
{
    if (!m_theme.HasEngine()) return;
    if (!m_pElement) {
        // The argument means disable, so TRUE greys the whole screen.
        EnableAllControls(TRUE);
        return;
    }
    BOOL on = FALSE;
    const BOOL read = ReadOn(&on);
    Enable3DControls(on, TRUE);
    if (read) {
        ShowSecondSetting();
        ShowFirstSetting();
    }
    // Drawn even when the state could not be read; on is still FALSE then and the picture is the
    // one for processing off.
    ShowPicture(on);
}

void CArcadeHolo3DDemoScreen::Enable3DControls(BOOL on, BOOL redraw)
{
    // The controls are changed one by one and the engine is redrawn once at the end.
    for (UINT id : kDsDemo3DControls) m_engine.EnableControl(on, id, FALSE);
    if (redraw) m_engine.Redraw();
}

void CArcadeHolo3DDemoScreen::EnableAllControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    for (UINT id : kDsDemoAllControls) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
}

void CArcadeHolo3DDemoScreen::OnShown()
{
    // Given back its controls, the screen shows again what the 3D processing allows, and nothing without it.
    if (!m_pElement) {
        EnableAllControls(TRUE);
        return;
    }
    BOOL on = FALSE;
    // The result can be ignored: a failed read leaves on at FALSE and the 3D controls disabled.
    ReadOn(&on);
    Enable3DControls(on, TRUE);
}

void CArcadeHolo3DDemoScreen::OnFirstSetting()
{
    const int chosen = ChooseThreeDValue(this, m_first);
    // A negative result means nothing was chosen, while 0 is a valid setting. The button is not
    // updated here; KIVA_P1_HOLO_SETTING1 does that through ShowFirstSetting.
    if (chosen >= 0 && m_pElement) m_pElement->SetSetting1(static_cast<DWORD>(chosen));
}

void CArcadeHolo3DDemoScreen::OnSecondSetting()
{
    const int chosen = ChooseThreeDValue(this, m_second);
    if (chosen >= 0 && m_pElement) m_pElement->SetSetting2(static_cast<DWORD>(chosen));
}

void CArcadeHolo3DDemoScreen::OnDemoButton() { m_demo.Toggle(this, m_theme); }

void CArcadeHolo3DDemoScreen::OnSettingsButton() { PostGoToScreen(kDsScreenHoloSettings); }

LRESULT CArcadeHolo3DDemoScreen::OnFeatureEvent(WPARAM code, LPARAM)
{
    // Events can arrive before the element is found or after it is released; they are dropped.
    if (!m_pElement || !m_theme.HasEngine()) return 0;
    switch (static_cast<ULONG>(code)) {
    case KIVA_P1_ITEM:
        // A configuration this screen does not answer to leaves its demonstration and controls as
        // they are.
        if (ServesCurrentConfiguration()) {
            m_demo.Stop(this, m_theme);
            Refresh();
        }
        break;
    case KIVA_P1_UPMIX_ONOFF: {
        BOOL on = FALSE;
        ReadOn(&on);
        // The demonstration ends on a switch in either direction, before its sprite's control is
        // enabled or disabled.
        m_demo.Stop(this, m_theme);
        Enable3DControls(on, TRUE);
        ShowPicture(on);
        if (TellsMainWindow()) {
            CWnd* parent = GetParent();
            // The main window is the parent's parent. The message is posted, so this handler does
            // not wait for the tab to be updated.
            CWnd* main = parent ? parent->GetParent() : nullptr;
            if (main) ::PostMessageW(main->GetSafeHwnd(), WM_ARCADE_NOTIFYSCREEN21, on, 0);
        }
        break;
    }
    case KIVA_P1_HOLO_SETTING1: ShowFirstSetting(); break;
    case KIVA_P1_HOLO_SETTING2: ShowSecondSetting(); break;
    default: break;
    }
    return 0;
}

void CVela3DHeadphoneEndpointScreen::ShowPicture(BOOL on)
{
    if (on) ShowThemePicture(m_theme, kDsDemoPicture, u"\\Arcade\\Sprite_PNHpVirtual.bmp", u"\\Sprite_PNHpVirtual.bmp");
    else ShowThemePicture(m_theme, kDsDemoPicture, u"\\Arcade\\Sprite_PNhp.bmp", u"\\Sprite_PNhp.bmp");
}

BOOL CVela3DHeadphoneEndpointScreen::ServesCurrentConfiguration()
{
    int config = kDsConfigHeadphones;
    IKVEndpoint* endpoint = manager_ ? manager_->GetEndpoint(0) : nullptr;
    BOOL read = FALSE;
    // The device is asked when there is no endpoint 0, not when an existing endpoint fails to
    // answer.
    if (endpoint) read = GetSpeakerConfig(endpoint, &config);
    else if (IKVApi* device = manager_ ? manager_->GetDeviceApi() : nullptr) read = GetSpeakerConfig(device, &config);
    // Set again because the failed call may have changed config. An unread configuration thus
    // counts as headphones, and the screen still refreshes.
    if (!read) config = kDsConfigHeadphones;
    return config == kDsConfigHeadphones;
}

void CVelaHOLO3DVirtualEndpointScreen::ShowPicture(BOOL on)
{
    int config = kDsConfigUnread;
    IKVEndpoint* endpoint = manager_ ? manager_->GetEndpoint(0) : nullptr;
    if (!endpoint || !GetSpeakerConfig(endpoint, &config)) config = kDsConfigUnread;
    const DsSpeakerPicture* picture = &kDsStereoPicture;
    // An unread configuration (0xFFFF) matches no entry and keeps the stereo picture. With
    // configuration 7 and the processing on, the loop picks Sprite_PN4spkSideVirtual.bmp.
    for (const DsSpeakerPicture& candidate : kDsSpeakerPictures)
        if (candidate.config == config) picture = &candidate;
    // The second file is a two-speaker picture whatever the configuration, so it follows on and
    // not picture.
    ShowThemePicture(m_theme, kDsDemoPicture, on ? picture->on : picture->off,
                     on ? u"\\Sprite_PN2spkVirtual.bmp" : u"\\Sprite_PN2spk.bmp");
}

BOOL CVelaHOLO3DVirtualEndpointScreen::ServesCurrentConfiguration()
{
    int config = kDsConfigStereo;
    IKVEndpoint* endpoint = manager_ ? manager_->GetEndpoint(0) : nullptr;
    // Unread counts as stereo, which this screen serves, so a failed read still leads to a
    // refresh.
    if (!endpoint || !GetSpeakerConfig(endpoint, &config)) config = kDsConfigStereo;
    return config == kDsConfigStereo || config == kDsConfigQuad || config == kDsConfigSide4;
}

}  // namespace arcade
