/*
 * Runs a 3D sound screen in two variants, headphones and stereo speakers, which take their
 * differing values from the Facts record each one returns. The 3D switch is the shared state:
 * Layout() reads it to choose the pictures, so code that takes over a new state sets the switch
 * before it stops the demonstration or redraws. The demonstration is a list in m_demo; window
 * messages step through it and light the matching pictures, and m_demoRunning decides whether the
 * demo button starts or stops.
 */
#include "console/leisure/holo3d_classic_screens.h"

#include <iterator>
#include <utility>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/zon_control_wp.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/ks/ks_guids.h"

namespace {

constexpr UINT k3DTitle = 33050;
constexpr UINT k3DSwitch = 36002;
constexpr UINT k3DSwitchLabel = 37003;
constexpr UINT k3DLevelHeading = 36013;
constexpr UINT k3DLevelFrame = 36014;
constexpr UINT k3DLevelLabel = 36015;
constexpr UINT k3DLevelSlider = 36016;
constexpr UINT k3DLevelReset = 36017;
constexpr UINT k3DSprite = 36018;
constexpr UINT k3DDemoButton = 36050;

constexpr UINT k3DTitleText = 11;
constexpr UINT k3DLevelHeadingText = 63;
constexpr UINT k3DLevelLabelText = 86;
constexpr UINT k3DIdleCaption = 53;
constexpr UINT k3DRunningCaption = 145;
constexpr DWORD k3DAllSteps = 0xFFFFFFFF;

constexpr WPARAM k3DEventConfiguration = 0x80000202;
constexpr WPARAM k3DEventOnOff = 0xC0000901;
constexpr WPARAM k3DEventLevel = 0xC0000902;

// These follow the 3D switch. They are in k3DAllControls too, so EnableAllControls has to set them
// again after enabling everything.
constexpr UINT k3DLevelControls[] = {k3DLevelHeading, k3DLevelFrame, k3DLevelLabel, k3DLevelSlider, k3DLevelReset};
// Every picture a click can play, and what is out of reach without the test-tone library (the subwoofer's
// picture plays nothing).
constexpr UINT k3DPlayingControls[] = {38029, 38030, 38022, 38023, 38021, 38024, 38028, 38025, 38026, 38027, k3DDemoButton};
constexpr UINT k3DAllControls[] = {k3DSwitch, k3DLevelReset, k3DLevelSlider, k3DTitle, k3DSwitchLabel, k3DLevelHeading,
                                   k3DLevelFrame, k3DLevelLabel, k3DSprite, 38029, 38030, 38022, 38023, 38021, 38024,
                                   38028, 38025, 38026, 38027, k3DDemoButton};
// The pictures a click plays, with their speaker positions.
constexpr std::pair<UINT, UINT> k3DClickablePictures[] = {{38021, 4}, {38022, 2}, {38023, 3}, {38024, 5}, {38025, 7},
                                                          {38026, 9}, {38027, 10}, {38028, 6}, {38029, 0}, {38030, 1}};

}  // namespace

// The map chains straight to CConsoleControlScreen, so entries in a class between the two are not
// reached from here. Picture clicks have no entry; OnCommand takes them.
BEGIN_MESSAGE_MAP(CVYR3DScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(k3DSwitch, OnEnableCheck)
    ON_COMMAND(k3DLevelReset, OnLevelReset)
    ON_COMMAND(k3DSwitchLabel, OnEnableLabel)
    ON_COMMAND(k3DDemoButton, OnDemoButton)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnLevelChanging)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnLevelChanged)
    ON_MESSAGE(WM_SCREEN_FEATURE_EVENT, OnFeatureEvent)
    ON_MESSAGE(WM_TESTTONE_DONE, OnWaveDone)
    ON_MESSAGE(WM_SCREEN_DEMO_POSITION, OnDemoPosition)
END_MESSAGE_MAP()

CVYR3DScreen::~CVYR3DScreen() { ReleaseFeatures(); }

// ReleaseFeatures also runs in OnDestroy and the destructor, so it has to accept being called with
// nothing left to release.
void CVYR3DScreen::Uninitialize()
{
    StopDemo();
    m_demo.StopPlayer();
    ReleaseFeatures();
}

BOOL CVYR3DScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    if (!ApplySkin() || !CreateFeatures()) return FALSE;
    SetupControls();
    RefreshControls();
    OpenDemoPlayer();
    StartIdleTimer();
    return TRUE;
}

void CVYR3DScreen::OnDestroy()
{
    CDialog::OnDestroy();
    StopIdleTimer();
    StopDemo();
    m_demo.StopPlayer();
    ReleaseFeatures();
    // Detached last, because StopDemo above still resets the pictures and the caption through the
    // theme.
    m_theme.Detach();
}

BOOL CVYR3DScreen::ApplySkin()
{
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    return m_theme.ApplyTheme(this, ScreenFacts().skin, language, FALSE) ||
           m_theme.ApplyTheme(this, ScreenFacts().fallbackSkin, language, FALSE);
}

void CVYR3DScreen::SetupControls()
{
    for (auto [id, text] : {std::pair{k3DTitle, k3DTitleText}, std::pair{k3DSwitchLabel, ScreenFacts().switchText},
                            std::pair{k3DLevelHeading, k3DLevelHeadingText}, std::pair{k3DLevelLabel, k3DLevelLabelText}})
        m_theme.SetLabelTextRes(id, text, TRUE);
    m_theme.SetButtonCaptionRes(k3DDemoButton, k3DIdleCaption);
    m_pictures.SetTheme(&m_engine);
    UINT indices[kSpeakerPictures];
    for (UINT i = 0; i < kSpeakerPictures; ++i) indices[i] = i;
    m_pictures.AttachPictures(indices, kSpeakerPictureIds, kSpeakerPictures);
}

// The feature answers when there is one, otherwise the element's state does. There only the value
// 1 means on: 0, 2 or a failed read give FALSE. m_pElement is not tested, so callers check
// HasFeature first.
HRESULT CVYR3DScreen::ReadOn(BOOL* on)
{
    *on = FALSE;
    if (m_pFeature) return m_pFeature->IsEnabled(on);
    DWORD value = 0;
    const HRESULT result = m_pElement->GetStateA(&value);
    *on = SUCCEEDED(result) && value == 1;
    return result;
}

// The switch, the sprite, the level's controls and the pictures of the state read.
void CVYR3DScreen::ShowOnState(BOOL on)
{
    // Set first: StopDemo redraws what Layout() derives from this switch, and an old check would
    // bring back the wrong pictures.
    m_theme.SetButtonCheck(k3DSwitch, on);
    if (ScreenFacts().switchStopsDemo && !on) StopDemo();
    UpdateSprite();
    EnableLevelControls(on, FALSE);
    m_pictures.ShowConfiguration(on ? ScreenFacts().onLayout : ScreenFacts().offLayout, TRUE);
}

void CVYR3DScreen::RefreshControls()
{
    if (!m_theme.HasEngine() || !HasFeature()) return;
    BOOL on = FALSE;
    const HRESULT read = ReadOn(&on);
    ShowOnState(on);
    if (SUCCEEDED(read)) ShowLevel(TRUE);
    m_engine.Redraw();
}

void CVYR3DScreen::UpdateSprite() { ShowSprite(k3DSprite, ScreenFacts().sprite); }

void CVYR3DScreen::EnableLevelControls(BOOL on, BOOL redraw)
{
    for (UINT id : k3DLevelControls) m_engine.EnableControl(on, id, FALSE);
    if (redraw) m_engine.Redraw();
}

// TRUE disables. Enabling takes passes: everything on, then the level controls off again if 3D is
// off, then the playing controls off again if no player is open.
void CVYR3DScreen::EnableAllControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    for (UINT id : k3DAllControls) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
    if (disable) return;
    // Shown again: the level follows the switch, and nothing plays without the test-tone library.
    if (HasFeature()) EnableLevelControls(Checked(), TRUE);
    if (!m_demo.HasPlayer() || !m_playerOpen) {
        for (UINT id : k3DPlayingControls) m_engine.EnableControl(FALSE, id, FALSE);
        m_engine.Redraw();
    }
}

// Opens the player on endpoint 0. If that fails, only the demonstration is lost: its button and
// the ten pictures are disabled, while the switch and the level stay usable.
void CVYR3DScreen::OpenDemoPlayer()
{
    if (!manager_) return;
    GUID device = GUID_NULL;
    manager_->GetEndpointGuid(0, &device);
    WCHAR endpointId[260] = {};
    manager_->GetEndpointId(0, endpointId, 260, 0);
    m_playerOpen = m_demo.Play(endpointId, &device, GetSafeHwnd());
    if (m_playerOpen) return;
    for (UINT id : k3DPlayingControls) m_engine.EnableControl(FALSE, id, FALSE);
    m_engine.Redraw();
}

BOOL CVYR3DScreen::Checked() { return m_theme.GetButtonCheck(k3DSwitch) ? TRUE : FALSE; }

// Puts the screen back at rest, running or not. It also comes before each new start, so no lit
// picture or leftover step passes into the next run.
void CVYR3DScreen::StopDemo()
{
    m_demo.Clear();
    if (m_theme.HasEngine()) {
        m_pictures.ShowConfiguration(Layout(), TRUE);
        m_theme.SetButtonCaptionRes(k3DDemoButton, k3DIdleCaption);
    }
    m_demoRunning = FALSE;
    m_lastDemoPosition = kNoDemoPosition;
}

void CVYR3DScreen::OnEnableCheck()
{
    if (!HasFeature()) return;
    if (ScreenFacts().switchStopsDemo) StopDemo();
    const BOOL on = Checked();
    if (m_pFeature) {
        // Refused: the screen shows what the card holds.
        if (FAILED(m_pFeature->SetEnabled(on))) {
            BOOL held = FALSE;
            ReadOn(&held);
            ShowOnState(held);
            m_engine.Redraw();
            RestartIdleTimer();
            return;
        }
    } else {
        m_pElement->SetStateA(on ? 1 : 0);
    }
    EnableLevelControls(on, FALSE);
    UpdateSprite();
    m_pictures.ShowConfiguration(on ? ScreenFacts().onLayout : ScreenFacts().offLayout, TRUE);
    RestartIdleTimer();
}

void CVYR3DScreen::OnEnableLabel()
{
    // OnEnableCheck takes the check as the wanted state, so it is flipped before the call.
    m_theme.SetButtonCheck(k3DSwitch, !Checked());
    OnEnableCheck();
}

void CVYR3DScreen::OnLevelReset()
{
    if (!HasFeature()) return;
    ResetLevel();
    RestartIdleTimer();
}

LRESULT CVYR3DScreen::OnLevelChanging(WPARAM control, LPARAM)
{
    MoveLevel(control, TRUE, ScreenFacts().changedSetsValueText);
    return 0;
}

LRESULT CVYR3DScreen::OnLevelChanged(WPARAM control, LPARAM)
{
    MoveLevel(control, FALSE, ScreenFacts().changedSetsValueText);
    return 0;
}

void CVYR3DScreen::OnDemoButton()
{
    const BOOL on = Checked();
    UINT extra = 0;
    if (!m_demoRunning) {
        StopDemo();
        const UINT demo = on ? ScreenFacts().onDemo : ScreenFacts().offDemo;
        m_demo.BuildSteps(demo, k3DAllSteps);
        if (m_demo.Start()) {
            m_pictures.SetSpeakerState(m_demo.GetCurrent(), 1);
            // Allows one more second per speaker before the idle timer fires: a count of 8 adds
            // 8000 ms.
            extra = CSpeakerLayoutPictures::SpeakerCountOfConfiguration(demo) * 1000;
            m_theme.SetButtonCaptionRes(k3DDemoButton, k3DRunningCaption);
            m_demoRunning = TRUE;
        }
    } else {
        StopDemo();
    }
    RestartIdleTimer(kScreenIdleMilliseconds + extra);
}

// A speaker's picture plays that one speaker.
BOOL CVYR3DScreen::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (ScreenFacts().picturesPlay)
        for (const auto& [picture, position] : k3DClickablePictures) {
            if (picture != id) continue;
            // Each id occurs once in the table, so a command starts at most one wave. With 3D on,
            // picture 38024 plays position 5 of layout 11.
            StopDemo();
            m_demo.BuildForConfiguration(position, Layout(), kDemoSingleSpeaker);
            m_demo.Start();
            m_pictures.SetSpeakerState(m_demo.GetCurrent(), 1);
            m_theme.SetButtonCaptionRes(k3DDemoButton, k3DRunningCaption);
            m_demoRunning = TRUE;
            RestartIdleTimer();
        }
    return CHolo3DFeatureScreen::OnCommand(wParam, lParam);
}

LRESULT CVYR3DScreen::OnWaveDone(WPARAM, LPARAM)
{
    // The picture goes dark before the list moves on, because GetCurrent names the next position
    // afterwards. After the last step that is kNoDemoPosition, which SetSpeakerState therefore has
    // to accept.
    m_pictures.SetSpeakerState(m_demo.GetCurrent(), 0);
    m_demo.PopFrontAndStop();
    m_pictures.SetSpeakerState(m_demo.GetCurrent(), 1);
    if (m_demo.GetCurrent() != kNoDemoPosition) return 0;
    m_demoRunning = FALSE;
    // m_demoRunning is already FALSE, so OnDemoButton takes its start branch. A screen that set
    // both waveEndRestarts and picturesPlay would follow a single speaker with the full
    // demonstration; neither screen here does.
    if (ScreenFacts().waveEndRestarts) OnDemoButton();
    else m_theme.SetButtonCaptionRes(k3DDemoButton, k3DIdleCaption);
    return 0;
}

LRESULT CVYR3DScreen::OnDemoPosition(WPARAM, LPARAM)
{
    // Run through: the first press stops, the second starts from the first position again.
    ShowNextDemoPosition(m_demo, m_pictures, m_lastDemoPosition, ScreenFacts().pair, [this] {
        OnDemoButton();
        OnDemoButton();
    });
    return 0;
}

LRESULT CVYR3DScreen::OnFeatureEvent(WPARAM code, LPARAM)
{
    if (!m_theme.HasEngine() || !HasFeature()) return 0;
    if (code == k3DEventConfiguration) {
        // With no endpoint to ask, this preset stands and the screen refreshes. Speakers are asked
        // before headphones. A reading of 0 leaves the headphone screen, which keeps 5, untouched,
        // but makes the stereo screen, which keeps 0, stop and refresh.
        int configuration = ScreenFacts().keptConfiguration;
        IKVEndpoint* speakers = manager_ ? manager_->FindEndpointByType(KSNODETYPE_SPEAKER) : nullptr;
        IKVEndpoint* headphones = manager_ && !speakers ? manager_->FindEndpointByType(KSNODETYPE_HEADPHONES) : nullptr;
        if (speakers) GetSpeakerConfig(speakers, &configuration);
        else if (headphones) GetSpeakerConfig(headphones, &configuration);
        else if (manager_ && manager_->GetDeviceApi()) GetSpeakerConfig(manager_->GetDeviceApi(), &configuration);
        if (configuration == ScreenFacts().keptConfiguration) {
            StopDemo();
            RefreshControls();
        }
    } else if (code == k3DEventOnOff) {
        BOOL on = FALSE;
        ReadOn(&on);
        m_theme.SetButtonCheck(k3DSwitch, on);
        // Unlike ShowOnState, this stops the demonstration whatever switchStopsDemo says, even
        // when 3D was switched on.
        StopDemo();
        UpdateSprite();
        EnableLevelControls(on, FALSE);
        m_pictures.ShowConfiguration(on ? ScreenFacts().onLayout : ScreenFacts().offLayout, TRUE);
    } else if (code == k3DEventLevel) {
        ShowLevel(FALSE);
    }
    return 0;
}

// The headphone screen: the listener with headphones, the virtual speakers around the head.
const CVYR3DScreen::Facts& CVYR3DHeadphoneScreen::ScreenFacts() const
{
    // Values go by the field order of Facts. The pictures are 11 when on and 20 when off, but the
    // demonstration is 11 or 5. Of the four flags only picturesPlay is set, so OnWaveDone ends
    // after one pass.
    static const Facts facts{u"Leisure\\LeiPN2", u"LeiPN2", 67, u"Sprite_Hp.bmp", 11, 20, 11, 5, 0, 5,
                             {100, kPictureHeadphoneLeft, kPictureHeadphoneRight, kPictureHeadphoneLeft},
                             true, false, false, false};
    return facts;
}

// The stereo screen: two speakers before the listener carrying eight virtual ones.
const CVYR3DScreen::Facts& CVYR3DStereoScreen::ScreenFacts() const
{
    // Pictures and demonstration agree here: 12 when on, 0 when off. picturesPlay is the one flag
    // not set, so picture clicks start nothing, the demonstration repeats, and using the switch
    // stops it.
    static const Facts facts{u"Leisure\\LeiPN3", u"LeiPN3", 68, u"Sprite_2spk.bmp", 12, 0, 12, 0, -100, 0,
                             {101, kPictureFrontLeft, kPictureFrontRight, kPictureFrontLeft},
                             false, true, true, true};
    return facts;
}
