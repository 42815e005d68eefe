/*
 * Supplies the Leisure console's bass management and bass boost screens by handing a table of
 * control and string ids to a shared base screen and adding a back button to each. The button and
 * its label both lead to the speaker screen, or to an endpoint screen when Core Audio is present.
 * The boost screen also remembers who opened it, and that value helps pick the endpoint, the
 * button's text and the way back.
 */
#include "console/leisure/bass_screens.h"

#include "console/framework/console_mgr_base.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/ks/ks_guids.h"

namespace {

constexpr UINT kBassBackButton = 24000;
constexpr UINT kBassBackLabel = 24001;
constexpr UINT kBassStringBack = 186;
constexpr UINT kBassStringBackTo = 170;

// The values are matched by position, so their order must follow the fields of the style
// structure.
const BassManagementStyle kManagementStyle{
    u"Leisure\\LeiBassMgr", nullptr, FALSE,
    32001, 32002, 165,          // on/off, its label and text
    24003, 24008, 24002, 166,   // crossover slider, value, heading and its text
    24004, 24005, 153, FALSE, FALSE,  // subwoofer gain switch and label, caption format, nearest integer, hidden
    24007, 24009, 24006, 164,   // subwoofer level
    32050, 160,                 // title
    0,                          // no hidden scroll bar
    16, 43,                     // dB, Hz
};

const BassBoostStyle kBoostStyle{
    u"Leisure\\LeiBassBst", nullptr, FALSE, FALSE,
    32001, 32002, 185,
    32020, 32021, 32019, 168, nullptr,
    24004, 24003, 24002, 169,
    32050, 160,
    16, 43,
};

CString BassLoaded(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// The back button's second text: the screen it returns to.
void BassSetBackTexts(CThemeUtil& theme, UINT targetName)
{
    theme.SetLabelTextRes(kBassBackLabel, kBassStringBack, TRUE);
    CString text;
    // The loaded string is itself the format. The cast passes a plain pointer through the variable
    // arguments, and the temporary behind it lives until Format returns.
    text.Format(BassLoaded(kBassStringBackTo), static_cast<LPCWSTR>(BassLoaded(targetName)));
    theme.SetButtonText30(kBassBackButton, text);
}

}  // namespace

// Bass management.

BEGIN_MESSAGE_MAP(CBassManagementScreen, CBassManagementScreenBase)
    ON_COMMAND(kBassBackButton, OnBack)
    ON_COMMAND(kBassBackLabel, OnBack)
END_MESSAGE_MAP()

CBassManagementScreen::CBassManagementScreen(CWnd* parent) : CBassManagementScreenBase(kManagementStyle, kScreenTemplate, parent) {}

void CBassManagementScreen::SetupMoreControls()
{
    // The name must agree with the target in OnBack: 109 for the speaker endpoint screen, 59 for
    // the speaker screen. A null manager counts as no Core Audio.
    BassSetBackTexts(m_theme, manager_ && manager_->IsCoreAudioPresent() ? 109 : 59);
}

void CBassManagementScreen::OnBack()
{
    PostGoToScreen(this, manager_ && manager_->IsCoreAudioPresent() ? kScreenSpeakerEndpoint : kScreenSpeakers, 0);
}

// Bass boost.

BEGIN_MESSAGE_MAP(CBassBoostScreen, CBassBoostScreenBase)
    ON_COMMAND(kBassBackButton, OnBack)
    ON_COMMAND(kBassBackLabel, OnBack)
END_MESSAGE_MAP()

CBassBoostScreen::CBassBoostScreen(CWnd* parent) : CBassBoostScreenBase(kBoostStyle, kScreenTemplate, parent) {}

BOOL CBassBoostScreen::OnScreenSwitch(UINT code, LPARAM value, LPARAM)
{
    // A value arriving after SetupMoreControls changes where OnBack goes, but not the text already
    // set.
    if (code == 5) m_requester = value;
    return TRUE;
}

IKVEndpoint* CBassBoostScreen::FeatureEndpoint()
{
    IKVEndpoint* headphones = m_requester == kFromHeadphones ? manager_->FindEndpointByType(KSNODETYPE_HEADPHONES) : nullptr;
    // Without a headphone endpoint the base screen's choice is used.
    return headphones ? headphones : CBassBoostScreenBase::FeatureEndpoint();
}

void CBassBoostScreen::SetupMoreControls()
{
    const BOOL coreAudio = manager_ && manager_->IsCoreAudioPresent();
    // Core Audio is tested first: without it the result is 59 even for a request from the
    // headphones, which otherwise gives 130.
    BassSetBackTexts(m_theme, !coreAudio ? 59 : m_requester == kFromHeadphones ? 130 : 109);
}

void CBassBoostScreen::OnBack()
{
    UINT target = kScreenSpeakers;
    if (manager_ && manager_->IsCoreAudioPresent()) target = m_requester == kFromHeadphones ? kScreenHeadphoneEndpoint : kScreenSpeakerEndpoint;
    PostGoToScreen(this, target, 0);
}
