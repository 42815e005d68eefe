/*
 * Offers the two surround modes of the HOLO element on the speaker endpoint. The element is looked
 * up once, while the dialog is set up, and held by the base class until release. Its state decides
 * whether the mode controls are enabled and its mode decides which button is checked; Refresh
 * reads both in that order. A click writes the mode and moves the checks once the element accepts
 * it, and OnFeatureEvent picks up changes reported from the device. The back button and its label
 * return to the HOLO 3D screen.
 */
#include "console/leisure/holo3d_surround_screen.h"

#include <utility>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_advise.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/ks/ks_guids.h"

namespace {

constexpr UINT kSurroundTitle = 33050;
constexpr UINT kSurroundScreenLabel = 36003;
constexpr UINT kSurroundModeLabel = 36004;
constexpr UINT kSurroundFirstButton = 36005;
constexpr UINT kSurroundSecondButton = 36006;
constexpr UINT kSurroundSecondLabel = 36007;
constexpr UINT kSurroundFirstLabel = 36009;
constexpr UINT kSurroundOutputArea = 36018;
constexpr UINT kSurroundBackButton = 24000;
constexpr UINT kSurroundBackLabel = 24001;

// The controls that follow the element's state. The back button and its label are left out, so the
// user can still leave while the modes are disabled.
constexpr UINT kSurroundModeControls[] = {kSurroundModeLabel, kSurroundFirstLabel, kSurroundSecondLabel,
                                         kSurroundFirstButton, kSurroundSecondButton};
constexpr UINT kSurroundAllControls[] = {kSurroundFirstButton, kSurroundSecondButton, kSurroundBackButton,
                                        kSurroundTitle,       kSurroundScreenLabel,  kSurroundModeLabel,
                                        kSurroundFirstLabel,  kSurroundSecondLabel,  kSurroundBackLabel,
                                        kSurroundOutputArea};
constexpr std::pair<UINT, UINT> kSurroundLabelTexts[] = {{kSurroundTitle, 11},      {kSurroundScreenLabel, 210},
                                                         {kSurroundModeLabel, 70},  {kSurroundFirstLabel, 71},
                                                         {kSurroundSecondLabel, 73}, {kSurroundBackLabel, 186}};
// Text 170 is a format string into which text 11, also used as this screen's title, is inserted.
constexpr UINT kSurroundBackText = 170;
constexpr UINT kSurroundBackTarget = 11;
// The element's surround modes as the buttons write them, before the value translation.
constexpr UINT kSurroundFirstModeChoice = 2;
constexpr UINT kSurroundSecondModeChoice = 3;
constexpr UINT kSurroundSecondModeRead = 3;

// Multi-speaker configurations: the ones this screen serves.
bool IsSurroundConfig(int config)
{
    // Configurations 0, 5 and 6 and unknown values are not served.
    switch (config) {
    case 1: case 2: case 3: case 4: case 7: case 8: case 9: return true;
    default: return false;
    }
}

}  // namespace

BEGIN_MESSAGE_MAP(CVela3DSurroundEndpointScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kSurroundFirstButton, OnFirstMode)
    ON_COMMAND(kSurroundFirstLabel, OnFirstMode)
    ON_COMMAND(kSurroundSecondButton, OnSecondMode)
    ON_COMMAND(kSurroundSecondLabel, OnSecondMode)
    ON_COMMAND(kSurroundBackButton, OnBack)
    ON_COMMAND(kSurroundBackLabel, OnBack)
    ON_MESSAGE(WM_SCREEN_FEATURE_EVENT, OnFeatureEvent)
END_MESSAGE_MAP()

CVela3DSurroundEndpointScreen::CVela3DSurroundEndpointScreen(CWnd* parent) : CHolo3DScreenOf<257>(parent) {}

// Repeats the release for a screen that goes away without Uninitialize or OnDestroy having run.
CVela3DSurroundEndpointScreen::~CVela3DSurroundEndpointScreen() { ReleaseElement(); }

BOOL CVela3DSurroundEndpointScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    // A missing theme does not end the set-up here: the element is simply not looked up. Labels,
    // timer and a refresh still follow, and without an element Refresh disables the mode controls.
    if (m_theme.ApplyTheme(this, u"Leisure\\LeiPN1V", language, FALSE)) FindElement();
    for (const auto& [id, text] : kSurroundLabelTexts) m_theme.SetLabelTextRes(id, text, TRUE);
    CString target, back;
    target.LoadString(kSurroundBackTarget);
    // Given a number instead of a string, CString::Format loads its format from the string table.
    back.Format(kSurroundBackText, target.GetString());
    m_theme.SetButtonText30(kSurroundBackButton, back);
    Refresh();
    StartIdleTimer();
    return TRUE;
}

void CVela3DSurroundEndpointScreen::OnDestroy()
{
    CDialog::OnDestroy();
    StopIdleTimer();
    ReleaseElement();
    m_theme.Detach();
}

// Just stores the value. It is next used when an item event arrives, where it decides whether the
// controls are reread.
void CVela3DSurroundEndpointScreen::OnScreenNotify(UINT code, LPARAM value, LPARAM, LPARAM)
{
    if (code == 5 && value != m_speakerConfig) m_speakerConfig = static_cast<int>(value);
}

// Asks the speaker endpoint alone. The search also delivers an upmix list, which this screen has
// no use for and lets go at once. A failed search is not reported; the methods that use m_pElement
// test it first.
void CVela3DSurroundEndpointScreen::FindElement()
{
    const GUID* const speakers[] = {&KSNODETYPE_SPEAKER};
    ComRef<IKVUpmixList> list;
    ComRef<IKVHOLO3> element;
    FindHolo3DElement(manager_, speakers, 1, list, element);
    list.Reset();
    KeepElement(std::move(element));
}

// Leaves *on untouched on failure, so callers set it to FALSE beforehand. A state other than 1
// counts as off but still as a successful read.
BOOL CVela3DSurroundEndpointScreen::ReadStateB(BOOL* on)
{
    DWORD state = 0;
    if (!m_pElement || FAILED(m_pElement->GetStateB(&state))) return FALSE;
    *on = state == 1;
    return TRUE;
}

// A failed read leaves both checks as they were. Otherwise one test sets both, and a mode that
// does not map to 3 shows as the first.
void CVela3DSurroundEndpointScreen::ShowMode()
{
    DWORD mode = 0;
    if (!m_pElement || FAILED(m_pElement->GetMode(&mode))) return;
    const BOOL second = MapValue4To3(mode) == kSurroundSecondModeRead;
    m_theme.SetButtonCheck(kSurroundFirstButton, !second);
    m_theme.SetButtonCheck(kSurroundSecondButton, second);
}

void CVela3DSurroundEndpointScreen::Refresh()
{
    if (!m_theme.HasEngine()) return;
    BOOL on = FALSE;
    const BOOL read = ReadStateB(&on);
    // Runs even after a failed read: on is still FALSE then, so the modes are disabled while the
    // state is unknown.
    EnableModeControls(on, TRUE);
    if (read) ShowMode();
}

// value is the mode as the element takes it, after mapping, and second names the button that
// stands for it. The element is written first, so the checks and the idle timer change only for an
// accepted mode.
void CVela3DSurroundEndpointScreen::SetMode(UINT value, BOOL second)
{
    if (!m_pElement || FAILED(m_pElement->SetMode(value))) return;
    m_theme.SetButtonCheck(kSurroundFirstButton, !second);
    m_theme.SetButtonCheck(kSurroundSecondButton, second);
    RestartIdleTimer();
}

void CVela3DSurroundEndpointScreen::OnFirstMode() { SetMode(MapValue01Else2(kSurroundFirstModeChoice), FALSE); }

void CVela3DSurroundEndpointScreen::OnSecondMode() { SetMode(MapValue3To4(kSurroundSecondModeChoice), TRUE); }

void CVela3DSurroundEndpointScreen::OnBack() { PostGoToScreen(this, kScreenHolo3D); }

LRESULT CVela3DSurroundEndpointScreen::OnFeatureEvent(WPARAM code, LPARAM)
{
    if (!m_theme.HasEngine() || !m_pElement) return 0;
    switch (static_cast<ULONG>(code)) {
    case KIVA_P1_ITEM:
        if (IKVEndpoint* speakers = manager_ ? manager_->FindEndpointByType(KSNODETYPE_SPEAKER) : nullptr) {
            int config = 0;
            // A failed read keeps the stored configuration, so the test below works on the last
            // known layout.
            if (GetSpeakerConfig(speakers, &config)) m_speakerConfig = config;
        }
        // Moving to configuration 5, for example, leaves the controls as they are; moving to 3
        // rereads state and mode.
        if (IsSurroundConfig(m_speakerConfig)) Refresh();
        break;
    case KIVA_P1_HOLO_STATE: {
        BOOL on = FALSE;
        // The result can be ignored because on starts as FALSE: an unreadable state disables the
        // modes.
        ReadStateB(&on);
        EnableModeControls(on, TRUE);
        break;
    }
    case KIVA_P1_HOLO_MODE: ShowMode(); break;
    default: break;
    }
    return 0;
}

void CVela3DSurroundEndpointScreen::EnableModeControls(BOOL on, BOOL redraw)
{
    for (UINT id : kSurroundModeControls) m_engine.EnableControl(on, id, FALSE);
    if (redraw) m_engine.Redraw();
}

// TRUE disables. This list, unlike the one for the modes, includes the way back.
void CVela3DSurroundEndpointScreen::EnableAllControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    for (UINT id : kSurroundAllControls) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
}
