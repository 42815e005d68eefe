/*
 * Runs a themed page that plays test tones, shows two check options and leads to the bass screen.
 * Setup hands the console manager to the tone player, opens the headphone control on the speaker
 * endpoint, applies the skin and then reads the options into the check buttons. A click on an
 * option goes through SetOption to that control, and changes come back through a callback that
 * posts them to the window. Both kinds of test share the picture queue inside m_tones, which is
 * stopped and refilled before each start.
 */
#include "console/leisure/headphone_endpoint_screen.h"

#include <iterator>
#include <utility>

#include "console/framework/console_mgr_base.h"
#include "console/framework/thm_control_wp.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/module_state.h"

namespace {

constexpr UINT kHpTitle = 33050;
constexpr UINT kHpTestButton = 38032;
constexpr UINT kHpBassButton = 38033;
constexpr UINT kHpOptionsLabel = 38006;
constexpr UINT kHpOption1 = 38007;
constexpr UINT kHpOption1Label = 38009;
constexpr UINT kHpOption2 = 38008;
constexpr UINT kHpOption2Label = 38010;
constexpr UINT kHpMark = 38019;
constexpr UINT kHpPictureMark = 38020;
constexpr UINT kHpBassScreen = 8;
constexpr ULONG kHpOptionsChanged = 0x80000202;
constexpr int kHeadphoneLayout = 5;

constexpr std::pair<UINT, UINT> kHpLabelTexts[] = {{kHpTitle, 130}, {kHpOptionsLabel, 126}, {kHpOption1Label, 127}, {kHpOption2Label, 128}};
constexpr std::pair<UINT, UINT> kHpCaptions[] = {{kHpTestButton, 53}, {kHpBassButton, 223}};
constexpr UINT kHpAllControls[] = {kHpBassButton, kHpTestButton, kHpOption1, kHpOption2, kHpTitle, kHpMark,
                                   kHpOptionsLabel, kHpOption1Label, kHpOption2Label, 38029, 38030};
constexpr UINT kHpOptionControls[] = {kHpOption1, kHpOption2, kHpOptionsLabel, kHpOption1Label, kHpOption2Label};

// The channel a picture plays: its index, the front pair as the stereo pair's waves.
int PictureChannel(UINT control)
{
    // Indices 2 and 3 become 20 and 21, while index 0 stays 0. A control that is no picture has a
    // negative index, which OnCommand filters out before calling here.
    const int index = SpeakerPictureIndex(control);
    if (index == 2) return 20;
    if (index == 3) return 21;
    return index;
}

// Both endpoint lists given to m_tones in the constructor are this one, with headphones ahead of
// speakers.
const GUID* const kHpHolo3DEndpoints[] = {&KSNODETYPE_HEADPHONES, &KSNODETYPE_SPEAKER};

}  // namespace

void BuildHeadphonePictureSequence(std::deque<UINT>& sequence, int layout, BOOL noLfe)
{
    sequence.clear();
    for (UINT picture : LayoutTestOrder(layout))
        if (picture != kPictureSubwoofer || !noLfe) sequence.push_back(picture);
}

BEGIN_MESSAGE_MAP(CHeadphoneEndpointScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_WM_TIMER()
    ON_COMMAND(kHpTestButton, OnTestButton)
    ON_COMMAND(kHpBassButton, OnBassButton)
    ON_COMMAND(kHpOption1, OnOption1)
    ON_COMMAND(kHpOption1Label, OnOption1Label)
    ON_COMMAND(kHpOption2, OnOption2)
    ON_COMMAND(kHpOption2Label, OnOption2Label)
    ON_MESSAGE(WM_TESTTONE_DONE, OnWaveDone)
    ON_MESSAGE(WM_SCREEN_HEADPHONE_EVENT, OnHeadphoneChange)
END_MESSAGE_MAP()

CHeadphoneEndpointScreen::CHeadphoneEndpointScreen(CWnd* parent)
    : CLeisureScreen<201>(parent),
      m_tones(this, &m_theme, TestToneEndpoints{kHpHolo3DEndpoints, std::size(kHpHolo3DEndpoints), kHpHolo3DEndpoints,
                                                std::size(kHpHolo3DEndpoints)})
{
}

// Destruction may follow OnDestroy or Uninitialize, which release the control too; the null check
// in ReleaseHeadphoneCtrl makes the repeat harmless.
CHeadphoneEndpointScreen::~CHeadphoneEndpointScreen() { ReleaseHeadphoneCtrl(); }

// Context must be the screen that advised. The handler touches no control here because it runs on
// the server's thread; it posts param1 and param2, and OnHeadphoneChange does the work on the
// window's own thread.
HRESULT CHeadphoneEndpointScreen::OnHeadphoneEvent(ULONG event, ULONG param1, ULONG param2, void* context)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CHeadphoneEndpointScreen*>(context);
    if (screen && event == KIVASPI_EVENT_HEADPHONE)
        ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_HEADPHONE_EVENT, param1, param2);
    return S_OK;
}

BOOL CHeadphoneEndpointScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    m_tones.SetManager(manager_);
    InitHeadphoneCtrl();
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    const BOOL headphones = manager_ && manager_->FindEndpointByType(KSNODETYPE_HEADPHONES);
    // Without a headphone endpoint the page takes its second skin, and Refresh turns off the bass
    // button by the same test. A skin that fails to load ends the setup before any text is set or
    // the player is opened.
    if (!m_theme.ApplyTheme(this, headphones ? u"Leisure\\LeiHPEnd" : u"Leisure\\LeiHPEnd02", language, FALSE)) return FALSE;
    for (const auto& [id, text] : kHpLabelTexts) m_theme.SetLabelTextRes(id, text, TRUE);
    for (const auto& [id, caption] : kHpCaptions) m_theme.SetButtonCaptionRes(id, caption);
    m_theme.SetLabelFlag1(kHpMark, TRUE, FALSE);
    for (UINT id : kSpeakerPictureIds) {
        ThmPictureCtrlWP picture;
        if (!m_theme.AttachPicture(picture, id)) continue;
        picture.SetFrame(0);
        if (CWnd* window = picture.Window()) window->ShowWindow(SW_HIDE);
    }
    Refresh();
    // A player that won't open costs only the test button and the first two pictures; the options
    // and the rest of the page stay usable, so setup still succeeds.
    if (!m_tones.OpenPlayer())
        for (UINT id : {kHpTestButton, kSpeakerPictureIds[0], kSpeakerPictureIds[1]}) m_engine.EnableControl(FALSE, id, FALSE);
    StartIdleTimer();
    return TRUE;
}

// Leaving the page ends its test: the wave stops and the effects it switched off come back.
void CHeadphoneEndpointScreen::OnDestroy()
{
    m_tones.Stop();
    CDialog::OnDestroy();
    StopIdleTimer();
    ReleaseHeadphoneCtrl();
    m_theme.Detach();
}

void CHeadphoneEndpointScreen::Uninitialize()
{
    m_tones.Stop();
    m_tones.DeletePlayer();
    ReleaseHeadphoneCtrl();
}

BOOL CHeadphoneEndpointScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        // Controls start out enabled and advised, so the first show skips this block. After a hide
        // it advises again, but only when no cookie is held, so one control never has two
        // registrations from here.
        if (!m_controlsEnabled) {
            if (m_pHeadphone && !m_cookie) m_cookie = m_pHeadphone->Advise(OnHeadphoneEvent, this);
            EnableAllControls(FALSE);
        }
        ShowWindow(SW_SHOW);
    } else {
        ScreenUnadviseFeature(m_pHeadphone, m_cookie);
        EnableAllControls(TRUE);
    }
    return TRUE;
}

// The page owns the control. The member is set only once both Init and Advise have succeeded, so a
// non-null m_pHeadphone is a working control; on failure it stays null and the option code does
// nothing.
void CHeadphoneEndpointScreen::InitHeadphoneCtrl()
{
    if (!manager_) return;
    IKVEndpoint* endpoint = manager_->FindEndpointByType(KSNODETYPE_SPEAKER);
    auto* control = new CKIVAHeadphoneCtrl;
    if (!control->Init(nullptr, endpoint)) {
        delete control;
        return;
    }
    const UINT cookie = control->Advise(OnHeadphoneEvent, this);
    if (!cookie) {
        control->Detach();
        delete control;
        return;
    }
    m_pHeadphone = control;
    m_cookie = cookie;
}

void CHeadphoneEndpointScreen::ReleaseHeadphoneCtrl()
{
    if (!m_pHeadphone) return;
    // Unadvise comes first because the callback holds this screen as its context; only then is the
    // control detached and deleted.
    ScreenUnadviseFeature(m_pHeadphone, m_cookie);
    m_pHeadphone->Detach();
    delete m_pHeadphone;
    m_pHeadphone = nullptr;
}

void CHeadphoneEndpointScreen::OnTimer(UINT_PTR id)
{
    m_tones.OnTimer(id);
    CConsoleControlScreen::OnTimer(id);
}

void CHeadphoneEndpointScreen::OnTestButton()
{
    // Stopping before the queue is rebuilt keeps a running test from stepping through a list that
    // is being replaced.
    m_tones.Stop();
    BuildHeadphonePictureSequence(m_tones.Sequence(), kHeadphoneLayout, TRUE);
    m_tones.Start(kHeadphoneLayout, CSpeakerTestTones::kVoice, 0xFFFFFFFF, TRUE);
    // The first picture is lit here by hand. The check matters because front() on an empty deque
    // is undefined.
    if (!m_tones.Sequence().empty()) m_tones.SetPictureFrame(m_tones.Sequence().front(), 1);
    RestartIdleTimer();
}

// Takes the value from PictureChannel, so a click on picture index 2 arrives as 20. That number
// both selects the single picture to queue and tells Start which channel to play.
void CHeadphoneEndpointScreen::StartPictureTest(int channel)
{
    m_tones.Stop();
    BuildSinglePictureSequence(m_tones.Sequence(), channel);
    m_tones.Start(channel, CSpeakerTestTones::kOneChannel, 0xFFFFFFFF, TRUE);
    if (!m_tones.Sequence().empty()) m_tones.SetPictureFrame(m_tones.Sequence().front(), 1);
    RestartIdleTimer();
}

BOOL CHeadphoneEndpointScreen::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (SpeakerPictureIndex(id) >= 0) StartPictureTest(PictureChannel(id));
    // Picture clicks are passed on as well, so the message map still sees every command.
    return CConsoleControlScreen::OnCommand(wParam, lParam);
}

void CHeadphoneEndpointScreen::OnBassButton()
{
    CWnd* parent = GetParent();
    CWnd* main = parent ? parent->GetParent() : nullptr;
    // The console window is the grandparent. The request is posted, so this handler finishes
    // before the screen changes, and it carries this page's own id along with the target's.
    if (main) ::PostMessageW(main->GetSafeHwnd(), WM_CONSOLE_GOTOSCREEN, kHpBassScreen, GetScreenId());
    RestartIdleTimer();
}

// Reads the check button's present state, so the button must already show the new value when this
// is called.
void CHeadphoneEndpointScreen::SetOption(UINT option, UINT check)
{
    if (m_pHeadphone) m_pHeadphone->CallFeature6x2(option, static_cast<DWORD>(m_theme.GetButtonCheck(check) ? 1 : 0));
    RestartIdleTimer();
}

void CHeadphoneEndpointScreen::OnOption1() { SetOption(1, kHpOption1); }

void CHeadphoneEndpointScreen::OnOption1Label()
{
    // A click on the text doesn't move the check by itself, so it is flipped here first. An
    // unchecked option 1 becomes checked, and SetOption then sends 1 for it.
    m_theme.SetButtonCheck(kHpOption1, m_theme.GetButtonCheck(kHpOption1) ? FALSE : TRUE);
    OnOption1();
}

void CHeadphoneEndpointScreen::OnOption2() { SetOption(2, kHpOption2); }

void CHeadphoneEndpointScreen::OnOption2Label()
{
    m_theme.SetButtonCheck(kHpOption2, m_theme.GetButtonCheck(kHpOption2) ? FALSE : TRUE);
    OnOption2();
}

LRESULT CHeadphoneEndpointScreen::OnWaveDone(WPARAM, LPARAM)
{
    m_tones.OnWaveDone();
    return 0;
}

// Only the value 1 counts as checked. If the second read fails, the first button has already been
// updated, yet the result is FALSE and Refresh treats both options as unavailable.
BOOL CHeadphoneEndpointScreen::ReadOptions()
{
    if (!m_pHeadphone) return FALSE;
    DWORD first = 0, second = 0;
    if (FAILED(m_pHeadphone->CallFeature5x2(1u, &first))) return FALSE;
    m_theme.SetButtonCheck(kHpOption1, first == 1);
    if (FAILED(m_pHeadphone->CallFeature5x2(2u, &second))) return FALSE;
    m_theme.SetButtonCheck(kHpOption2, second == 1);
    return TRUE;
}

LRESULT CHeadphoneEndpointScreen::OnHeadphoneChange(WPARAM code, LPARAM)
{
    // The options are read afresh from the control, since the message serves only as a signal that
    // they changed.
    if (m_pHeadphone && static_cast<ULONG>(code) == kHpOptionsChanged) ReadOptions();
    return 0;
}

void CHeadphoneEndpointScreen::ShowHeadphonePictures(BOOL redraw)
{
    for (UINT id : kSpeakerPictureIds) {
        ThmPictureCtrlWP picture;
        if (!m_theme.AttachPicture(picture, id)) continue;
        picture.SetFrame(0);
        if (CWnd* window = picture.Window()) window->ShowWindow(SW_HIDE);
    }
    m_theme.SetLabelFlag1(kHpPictureMark, FALSE, FALSE);
    m_tones.SetPictureFrame(0, 0);
    m_tones.SetPictureFrame(1, 0);
    if (redraw) m_engine.Redraw();
}

void CHeadphoneEndpointScreen::Refresh()
{
    if (!m_theme.HasEngine()) return;
    if (manager_) {
        const BOOL headphones = manager_->FindEndpointByType(KSNODETYPE_HEADPHONES) != nullptr;
        m_theme.SetButtonFlag1(kHpBassButton, headphones, FALSE);
        m_engine.EnableControl(headphones, kHpBassButton, FALSE);
    }
    ShowHeadphonePictures(TRUE);
    if (!ReadOptions())
        for (UINT id : kHpOptionControls) m_theme.SetLabelFlag1(id, FALSE, FALSE);
}

// The argument is inverted: TRUE disables. ShowScreen relies on m_controlsEnabled to know whether
// a hide has happened since the last show.
void CHeadphoneEndpointScreen::EnableAllControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    for (UINT id : kHpAllControls) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
}
