/*
 * Shows a virtual speaker layout and plays a demonstration over it, for headphones or for two
 * stereo speakers. The base class runs the button, the pictures, the messages and the idle timer;
 * each derived screen supplies its layout, the demonstration kind, the endpoint to play on and
 * what follows the last wave. OnInitDialog has to settle the skin and the 3D element before it
 * calls InitControls, which draws from the element's state. After that a finished wave moves the
 * list on, and a feature event that concerns the screen stops the demonstration before redrawing.
 */
#include "console/leisure/holo3d_endpoint_screen.h"

#include <iterator>
#include <string>
#include <utility>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/module_state.h"

namespace {

constexpr UINT kDemoTitle = 33050;
constexpr UINT kDemoScreenLabel = 36003;
constexpr UINT kDemoOutputPicture = 36018;
constexpr UINT kDemoButton = 36020;
constexpr UINT kDemoBackButton = 24000;
constexpr UINT kDemoBackLabel = 24001;
constexpr UINT kDemoTitleText = 11;
constexpr UINT kDemoBackText = 170;
constexpr UINT kDemoBackLabelText = 186;
constexpr UINT kDemoIdleCaption = 53;
constexpr UINT kDemoRunningCaption = 145;
constexpr UINT kDemoIdleMilliseconds = 120000;
constexpr UINT kDemoAllKinds = 0xFFFFFFFF;
// The single-speaker demonstration: the headphone wave of that position.
constexpr int kConfigHeadphones = 5;
constexpr int kConfigStereo = 0;

// The pictures a click demonstrates, with their positions; the subwoofer's is not one of them.
constexpr std::pair<UINT, UINT> kClickablePictures[] = {{38021, 4}, {38022, 2}, {38023, 3}, {38024, 5}, {38025, 7},
                                                        {38026, 9}, {38027, 10}, {38028, 6}, {38029, 0}, {38030, 1}};
// Includes the way back, unlike kDemoPlayingControls: EnableAllControls locks the whole screen,
// while a missing player still lets the user leave.
constexpr UINT kDemoAllControls[] = {kDemoButton, kDemoBackButton, kDemoTitle, kDemoScreenLabel, kDemoBackLabel,
                                     kDemoOutputPicture, 38029, 38030, 38022, 38023, 38021, 38024, 38028, 38025,
                                     38026, 38027};
// What stays out of reach when nothing can play.
constexpr UINT kDemoPlayingControls[] = {kDemoButton, 38029, 38030, 38022, 38023, 38021,
                                         38024, 38028, 38025, 38026, 38027};

const GUID* const kHeadphoneScreenEndpoints[] = {&KSNODETYPE_HEADPHONES, &KSNODETYPE_SPEAKER, &KSNODETYPE_SPDIF_INTERFACE};
const GUID* const kVirtualScreenEndpoints[] = {&KSNODETYPE_SPEAKER, &KSNODETYPE_SPDIF_INTERFACE};

// The 3D element of the first of these endpoints is kept; FALSE when the walk failed.
BOOL LookUpElement(CConsoleMgrBase* manager, const GUID* const* types, size_t count, ComRef<IKVHOLO3>& element)
{
    ComRef<IKVUpmixList> list;
    return FindHolo3DElement(manager, types, count, list, element);
}

}  // namespace

// The back button and its label both lead to OnBack. Picture clicks have no entry: the headphone
// screen takes them in its own OnCommand, and the stereo screen starts nothing for them.
BEGIN_MESSAGE_MAP(CHolo3DDemoScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kDemoButton, OnDemoButton)
    ON_COMMAND(kDemoBackButton, OnBack)
    ON_COMMAND(kDemoBackLabel, OnBack)
    ON_MESSAGE(WM_SCREEN_FEATURE_EVENT, OnFeatureEvent)
    ON_MESSAGE(WM_TESTTONE_DONE, OnWaveDone)
    ON_MESSAGE(WM_SCREEN_DEMO_POSITION, OnDemoStep)
END_MESSAGE_MAP()

CHolo3DDemoScreen::~CHolo3DDemoScreen() { ReleaseElement(); }

void CHolo3DDemoScreen::Uninitialize()
{
    StopDemo();
    m_demo.StopPlayer();
    ReleaseElement();
}

// The labels, the pictures, the demonstration: everything after the skin and the element.
void CHolo3DDemoScreen::InitControls()
{
    m_theme.SetLabelTextRes(kDemoTitle, kDemoTitleText, TRUE);
    m_theme.SetLabelTextRes(kDemoScreenLabel, Facts().screenText, TRUE);
    m_theme.SetButtonCaptionRes(kDemoButton, kDemoIdleCaption);
    m_pictures.SetTheme(&m_engine);
    UINT indices[kSpeakerPictures];
    for (UINT i = 0; i < kSpeakerPictures; ++i) indices[i] = i;
    m_pictures.AttachPictures(indices, kSpeakerPictureIds, kSpeakerPictures);
    m_theme.SetLabelTextRes(kDemoBackLabel, kDemoBackLabelText, TRUE);
    CString target, back;
    target.LoadString(kDemoTitleText);
    // String 170 is a format that takes the title, string 11, as its one argument, so a
    // translation has to keep that placeholder.
    back.Format(kDemoBackText, target.GetString());
    m_theme.SetButtonText30(kDemoBackButton, back);
    Refresh();
    PrepareDemo();
    StartIdleTimer();
}

void CHolo3DDemoScreen::OnDestroy()
{
    CDialog::OnDestroy();
    StopIdleTimer();
    StopDemo();
    m_demo.StopPlayer();
    ReleaseElement();
    m_theme.Detach();
}

void CHolo3DDemoScreen::ShowVirtualPicture()
{
    WCHAR path[MAX_PATH] = {};
    if (!CThemeUtil::GetThemeRootDirectory(AfxGetStaticModuleState()->m_hCurrentInstanceHandle, path, MAX_PATH)) return;
    // The picture name begins with a backslash, so it joins the root directly. MAX_PATH, 260,
    // counts the terminating zero: 259 characters still fit, and a longer path leaves the old
    // picture in place.
    const std::u16string file = std::u16string(path) + Facts().picture;
    if (file.size() >= MAX_PATH) return;
    m_theme.LabelCommand5(kDemoOutputPicture, file.c_str(), TRUE);
}

void CHolo3DDemoScreen::Refresh()
{
    if (!m_theme.HasEngine()) return;
    if (!ElementStateA()) StopDemo();
    ShowVirtualPicture();
    m_pictures.ShowConfiguration(PicturesConfiguration(), TRUE);
    m_engine.Redraw();
}

void CHolo3DDemoScreen::StopDemo()
{
    m_demo.Clear();
    if (m_theme.HasEngine()) {
        // This asks for the element's state again, so stopping also brings the pictures in line
        // with HOLO 3D being on or off now.
        m_pictures.ShowConfiguration(PicturesConfiguration(), TRUE);
        m_theme.SetButtonCaptionRes(kDemoButton, kDemoIdleCaption);
    }
    m_demoRunning = FALSE;
    m_lastDemoPosition = kNoDemoPosition;
}

void CHolo3DDemoScreen::PrepareDemo()
{
    if (!manager_) return;
    GUID device = GUID_NULL;
    WCHAR endpointId[260] = {};
    manager_->GetEndpointId(0, endpointId, 260, 0);
    IKVEndpoint* endpoint = DemoEndpoint();
    // Tested left to right, so Play gets the GUID only after GetEndpointGuidOf has filled it. If
    // any test fails, the button and the ten pictures are disabled.
    if (endpoint && manager_->GetEndpointGuidOf(endpoint, &device) && m_demo.Play(endpointId, &device, GetSafeHwnd()))
        return;
    for (UINT id : kDemoPlayingControls) m_engine.EnableControl(FALSE, id, FALSE);
    m_engine.Redraw();
}

// Two minutes plus the extra time: 8 speakers give 120000 + 8000 = 128000 ms.
void CHolo3DDemoScreen::RearmIdleTimer(UINT extra) { RestartIdleTimer(kDemoIdleMilliseconds + extra); }

void CHolo3DDemoScreen::OnDemoButton()
{
    const UINT kind = DemoKind();
    UINT extra = 0;
    if (m_demoRunning) {
        StopDemo();
    } else {
        StopDemo();
        m_demo.BuildSteps(kind, kDemoAllKinds);
        if (m_demo.Start()) {
            m_pictures.SetSpeakerState(m_demo.GetCurrent(), 1);
            extra = CSpeakerLayoutPictures::SpeakerCountOfConfiguration(kind) * 1000;
            m_theme.SetButtonCaptionRes(kDemoButton, kDemoRunningCaption);
        }
        m_demoRunning = TRUE;
    }
    RearmIdleTimer(extra);
}

void CHolo3DDemoScreen::StartSingle(UINT position, UINT kind)
{
    StopDemo();
    m_demo.BuildForConfiguration(position, kind, kDemoSingleSpeaker);
    m_demo.Start();
    m_pictures.SetSpeakerState(m_demo.GetCurrent(), 1);
    m_theme.SetButtonCaptionRes(kDemoButton, kDemoRunningCaption);
    m_demoRunning = TRUE;
    RearmIdleTimer(0);
}

void CHolo3DDemoScreen::OnBack() { PostGoToScreen(this, kScreenHolo3D); }

LRESULT CHolo3DDemoScreen::OnWaveDone(WPARAM, LPARAM)
{
    // Unlit before the pop, since GetCurrent names the next step afterwards. When none is left,
    // the derived screen decides between ending and starting over.
    m_pictures.SetSpeakerState(m_demo.GetCurrent(), 0);
    m_demo.PopFrontAndStop();
    m_pictures.SetSpeakerState(m_demo.GetCurrent(), 1);
    if (m_demo.GetCurrent() == kNoDemoPosition) OnDemoRanOut();
    return 0;
}

LRESULT CHolo3DDemoScreen::OnDemoStep(WPARAM, LPARAM)
{
    // The braces below fill a DemoPair by position. On headphones that is 100, left, right and 0,
    // so a step of 100 lights both headphone pictures.
    const Layout& facts = Facts();
    // Run through: the first press stops, the second starts again.
    ShowNextDemoPosition(m_demo, m_pictures, m_lastDemoPosition, {facts.marker, facts.firstSide, facts.secondSide, facts.lowestLit},
                         [this] {
                             OnDemoButton();
                             OnDemoButton();
                         });
    return 0;
}

LRESULT CHolo3DDemoScreen::OnFeatureEvent(WPARAM code, LPARAM)
{
    if (!m_theme.HasEngine() || !m_pElement) return 0;
    switch (static_cast<ULONG>(code)) {
    case KIVA_P1_ITEM: {
        int config = 0;
        if (ServedConfiguration(&config)) {
            StopDemo();
            Refresh();
        }
        break;
    }
    case KIVA_P1_UPMIX_ONOFF:
        // The running list was built for the other state, so it stops whichever way HOLO 3D was
        // switched.
        StopDemo();
        ShowVirtualPicture();
        m_pictures.ShowConfiguration(PicturesConfiguration(), TRUE);
        break;
    default: break;
    }
    return 0;
}

void CHolo3DDemoScreen::EnableAllControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    for (UINT id : kDemoAllControls) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
}

// The headphone screen.

BOOL CVelaHOLO3DHeadphoneEndpointScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    m_theme.SetEngine(&m_engine);
    ComRef<IKVHOLO3> element;
    // The search comes before the skin here, and the skin is applied only if the walk succeeded. A
    // walk can succeed without finding an element, so KeepElement may receive an empty reference.
    const BOOL found = LookUpElement(manager_, kHeadphoneScreenEndpoints, std::size(kHeadphoneScreenEndpoints), element);
    KeepElement(std::move(element));
    if (found) m_theme.ApplyTheme(this, Facts().skin, manager_ ? manager_->GetLanguage() : 1033, FALSE);
    InitControls();
    return TRUE;
}

const CHolo3DDemoScreen::Layout& CVelaHOLO3DHeadphoneEndpointScreen::Facts() const
{
    // The pictures are 11 when on and 20 when off. DemoKind gives 5 when off, so the button and a
    // picture click, which uses 20, build different lists.
    static const Layout layout{u"Leisure\\LeiPN1V_SRv", 208, u"\\Leisure\\Sprite_HpVirtual.bmp", 11, 20, 100,
                               kPictureHeadphoneLeft, kPictureHeadphoneRight, 0};
    return layout;
}

UINT CVelaHOLO3DHeadphoneEndpointScreen::DemoKind() { return ElementStateA() ? 11 : 5; }

// Headphones are served whenever the card has a headphone output; else when the speakers are headphones.
BOOL CVelaHOLO3DHeadphoneEndpointScreen::ServedConfiguration(int* config)
{
    *config = kConfigHeadphones;
    // Speakers are asked only without a headphone endpoint. With neither, the preset 5 stands and
    // the result is TRUE; speakers reporting 0 give FALSE, and the configuration event is ignored.
    if (!manager_->FindEndpointByType(KSNODETYPE_HEADPHONES))
        if (IKVEndpoint* speakers = manager_->FindEndpointByType(KSNODETYPE_SPEAKER)) GetSpeakerConfig(speakers, config);
    return *config == kConfigHeadphones;
}

void CVelaHOLO3DHeadphoneEndpointScreen::OnDemoRanOut()
{
    // One pass and it ends. OnWaveDone has already unlit the last picture, so only the caption and
    // the flag are left.
    m_theme.SetButtonCaptionRes(kDemoButton, kDemoIdleCaption);
    m_demoRunning = FALSE;
}

IKVEndpoint* CVelaHOLO3DHeadphoneEndpointScreen::DemoEndpoint()
{
    IKVEndpoint* endpoint = manager_->FindEndpointByType(KSNODETYPE_HEADPHONES);
    return endpoint ? endpoint : manager_->FindEndpointByType(KSNODETYPE_SPEAKER);
}

// A speaker's picture plays that one virtual speaker.
BOOL CVelaHOLO3DHeadphoneEndpointScreen::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    // Picture 38025 calls StartSingle(7, 11) with HOLO 3D on and StartSingle(7, 20) with it off.
    // Each id occurs once, so at most one wave starts.
    for (const auto& [picture, position] : kClickablePictures)
        if (picture == id) StartSingle(position, ElementStateA() ? 11 : 20);
    return CHolo3DDemoScreen::OnCommand(wParam, lParam);
}

// The stereo speakers' screen.

BOOL CVela3DVirtualEndpointScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    m_theme.SetEngine(&m_engine);
    // The skin comes first here, and without it no element is looked up. InitControls runs
    // regardless, so the methods it leads to have to cope with a missing element.
    if (m_theme.ApplyTheme(this, Facts().skin, manager_ ? manager_->GetLanguage() : 1033, FALSE)) {
        ComRef<IKVHOLO3> element;
        LookUpElement(manager_, kVirtualScreenEndpoints, std::size(kVirtualScreenEndpoints), element);
        KeepElement(std::move(element));
    }
    InitControls();
    return TRUE;
}

const CHolo3DDemoScreen::Layout& CVela3DVirtualEndpointScreen::Facts() const
{
    static const Layout layout{u"Leisure\\LeiPN1V_SR", 209, u"\\Leisure\\Sprite_2spkVirtual.bmp", 12, 0, 101,
                               kPictureFrontLeft, kPictureFrontRight, kPictureFrontLeft};
    return layout;
}

// Without an element the button still plays the virtual speakers.
UINT CVela3DVirtualEndpointScreen::DemoKind()
{
    DWORD state = 0;
    if (!m_pElement) return 12;
    // A state other than 1, or a failed read, gives 0, the kind for HOLO 3D off.
    return SUCCEEDED(m_pElement->GetStateA(&state)) && state == 1 ? 12 : 0;
}

BOOL CVela3DVirtualEndpointScreen::ServedConfiguration(int* config)
{
    *config = kConfigStereo;
    IKVEndpoint* endpoint = manager_->FindEndpointByType(KSNODETYPE_SPEAKER);
    // S/PDIF is asked only without a speaker endpoint. With neither, the preset 0 stands and the
    // result is TRUE.
    if (!endpoint) endpoint = manager_->FindEndpointByType(KSNODETYPE_SPDIF_INTERFACE);
    if (endpoint) GetSpeakerConfig(endpoint, config);
    return *config == kConfigStereo;
}

// The demonstration repeats until the user stops it or leaves.
void CVela3DVirtualEndpointScreen::OnDemoRanOut()
{
    // Cleared first, or OnDemoButton would take its stop branch and the repetition would end. Each
    // round also rearms the idle timer.
    m_demoRunning = FALSE;
    OnDemoButton();
}

// With an S/PDIF output alone this gives null, and PrepareDemo then disables the playing controls.
IKVEndpoint* CVela3DVirtualEndpointScreen::DemoEndpoint() { return manager_->FindEndpointByType(KSNODETYPE_SPEAKER); }
