/*
 * Adds the Leisure's own controls to the speaker page that CSpeakerScreenBase runs, and hands that
 * base a style table of skins, control ids and string numbers. The digital output switch is looked
 * up in CreateMoreFeatures, its notifications go on and off in AdviseMoreFeatures, and
 * ReleaseMoreFeatures forgets it. A user's click travels through SetDigitalOut to the switch,
 * while a change reported by the part arrives as WM_SCREEN_PART_CHANGE and only updates the check.
 * The jack and bass states are not kept but queried again at each refresh. Three small functions
 * turn a layout number into a name string, a bass screen and an idle time.
 */
#include "console/leisure/speaker_endpoint_screen.h"

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_jack.h"
#include "console/framework/part_role.h"
#include "console/framework/topology_endpoint.h"
#include "console/leisure/leisure_event_contexts.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "console/leisure/speaker_screen_common.h"
#include "platform/coreaudio/devicetopology.h"
#include "platform/ks/ks_guids.h"

namespace {

constexpr UINT kSpkTitle = 33050;
constexpr UINT kSpkHeading = 38000;
constexpr UINT kSpkConfigButton = 38001;
constexpr UINT kSpkHeadphonesCheck = 38011;
constexpr UINT kSpkHeadphonesLabel = 38012;
constexpr UINT kSpkVoiceTest = 38013;
constexpr UINT kSpkNoiseTest = 38014;
constexpr UINT kSpkCertConsole = 38016;
constexpr UINT kSpkExtensionLabel = 38032;
constexpr UINT kSpkBassButton = 38033;
constexpr UINT kSpkChannelsButton = 38034;
constexpr UINT kSpkConfigName = 38035;
constexpr UINT kSpkAutoDetect = 38036;
constexpr UINT kSpkDigitalOut = 38037;
constexpr UINT kSpkDigitalOutLabel = 38038;
constexpr UINT kSpkChannelScreen = 295;
// SpeakerPicturesOf shows the headphone pair for this same number, so the two must stay in step.
constexpr int kSpeakerPageHeadphoneLayout = 5;
constexpr UINT kTestIdleMilliseconds = 120000;
constexpr UINT kTestIdlePerChannel = 1000;

constexpr SpeakerScreenText kSpkLabels[] = {{kSpkTitle, 109}, {kSpkHeading, 218}};
constexpr SpeakerScreenText kSpkCaptions[] = {{kSpkVoiceTest, 55}, {kSpkNoiseTest, 56}, {kSpkAutoDetect, 222},
                                              {kSpkBassButton, 223}, {kSpkChannelsButton, 162}};
constexpr SpeakerScreenText kSpkSecondTexts[] = {{kSpkVoiceTest, 118}, {kSpkNoiseTest, 119}, {kSpkCertConsole, 54},
                                                 {kSpkAutoDetect, 222}, {kSpkBassButton, 158}, {kSpkChannelsButton, 161}};
constexpr UINT kSpkAllControls[] = {kSpkConfigButton, kSpkVoiceTest, kSpkNoiseTest, kSpkCertConsole, kSpkAutoDetect,
                                    kSpkBassButton, kSpkChannelsButton, kSpkHeadphonesCheck, kSpkTitle, kSpkHeading,
                                    38019, 38020, 38021, 38022, 38023, 38024, 38025, 38028, 38026, 38027, 38029, 38030, 38031};

}  // namespace

// Name strings by layout number (6, "other", has none).
const SpeakerConfigNames kLeisureSpeakerConfigNames{213, 214, 215, 216, 217, 130, 0, 214, 215, 216};

namespace {

// Without core audio the list is always offered, so the classic choice is the offered one's skin.
const SpeakerScreenStyle kSpeakerEndpointStyle{
    u"Leisure\\LeiSpkV03", u"Leisure\\LeiSpkV04", u"Leisure\\LeiSpkV03", nullptr, nullptr,
    TRUE,    // no skin, no screen
    FALSE,   // the speaker endpoint
    TRUE,    // the endpoint's physical speakers
    TRUE,    // the idle timer
    FALSE,   // the configuration shown again at every event
    FALSE,   // no headphone control
    kSpkConfigName,
    kSpkHeadphonesCheck, kSpkHeadphonesLabel, 212,
    kSpkHeading, 218,
    kSpkExtensionLabel,
    kSpkLabels, kSpkCaptions, kSpkSecondTexts, kSpkAllControls,
    kLeisureSpeakerConfigNames,
    TRUE,    // the endpoint model
    2, 4,    // a missing subwoofer's frame, the other speakers' common one
};

}  // namespace

UINT SpeakerLayoutNameString(int layout)
{
    // The lower bound matters because the layout is signed: -1 gives 0, the same answer as layout
    // 6, whose entry in the table is 0. Layout 7 gives 214, the name it shares with layout 1.
    return layout >= 0 && layout < static_cast<int>(kLeisureSpeakerConfigNames.size()) ? kLeisureSpeakerConfigNames[layout] : 0;
}

UINT SpeakerLayoutBassScreen(int layout)
{
    // Layouts 0, 1, 5 and 7 lead to screen 8 and every other number to screen 7, unknown ones
    // included: 1 gives 8, 2 gives 7.
    return layout == 0 || layout == 1 || layout == kSpeakerPageHeadphoneLayout || layout == 7 ? 8 : 7;
}

UINT SpeakerTestIdleMilliseconds(int layout)
{
    // Layout 2 has 6 speakers, so 120000 + 1000 * 6 = 126000 ms. A negative layout becomes a large
    // unsigned number, which the count takes as 2 speakers, giving 122000 ms.
    return kTestIdleMilliseconds + kTestIdlePerChannel * CSpeakerLayoutPictures::SpeakerCountOfConfiguration(static_cast<UINT>(layout));
}

BEGIN_MESSAGE_MAP(CSpeakerEndpointScreen, CSpeakerScreenBase)
    ON_COMMAND(kSpkAutoDetect, OnAutoDetectButton)
    ON_COMMAND(kSpkBassButton, OnBassButton)
    ON_COMMAND(kSpkChannelsButton, OnChannelsButton)
    ON_COMMAND(kSpkDigitalOut, OnDigitalOutCheck)
    ON_COMMAND(kSpkDigitalOutLabel, OnDigitalOutLabel)
    ON_MESSAGE(WM_SCREEN_PART_CHANGE, OnPartControlChange)
END_MESSAGE_MAP()

CSpeakerEndpointScreen::CSpeakerEndpointScreen(CWnd* parent) : CSpeakerScreenBase(kSpeakerEndpointStyle, kScreenTemplate, parent) {}

// By the time the base destructor runs, a virtual call no longer reaches this class, so its own
// features have to be released here.
CSpeakerEndpointScreen::~CSpeakerEndpointScreen() { ReleaseMoreFeatures(); }

// Needs manager_ to be set, as it is used without a test. The part's ownership moves from the
// local result into the member; the switch is kept as a plain pointer beside it, with the part id
// that later notifications are matched against.
void CSpeakerEndpointScreen::CreateMoreFeatures()
{
    RoleSwitch found;
    OpenRoleSwitch(manager_->FindEndpointByType(KSNODETYPE_SPEAKER), DEVICE_STATE_ACTIVE, {u"DigitalOut", u"DOO"}, m_hWnd,
                   WM_SCREEN_PART_CHANGE, &found);
    m_pDigitalOutPart = std::move(found.part);
    m_pDigitalOutSwitch = found.control;
    m_digitalOutPartId = found.partId;
}

void CSpeakerEndpointScreen::ReleaseMoreFeatures()
{
    // The switch pointer is only forgotten, not released, and goes before the part it was found
    // with, so it never outlives that part. A second call finds everything empty already, which
    // lets the destructor repeat it.
    m_pDigitalOutSwitch = nullptr;
    m_digitalOutPartId = 0;
    m_pDigitalOutPart.reset();
}

void CSpeakerEndpointScreen::AdviseMoreFeatures(BOOL advise)
{
    // A card without the digital output role has no part, and then there is nothing to register.
    if (m_pDigitalOutPart) m_pDigitalOutPart->RegisterNotify(advise);
}

void CSpeakerEndpointScreen::RefreshMoreControls()
{
    m_theme.SetButtonFlag1(kSpkAutoDetect, IsJackDetectionAvailable(), TRUE);
    // In a higher device state the bass button keeps whatever it showed before. The query gives
    // two answers: its result says whether the features are present, its last argument whether the
    // button can be used.
    if (manager_ && manager_->GetDeviceState() <= 1) {
        BOOL enable = TRUE;
        const BOOL present = QuerySpeakerBassFeatures(manager_, nullptr, &enable);
        m_engine.EnableControl(enable, kSpkBassButton, FALSE);
        m_theme.SetButtonFlag1(kSpkBassButton, present, FALSE);
    }
    if (m_pDigitalOutSwitch) {
        m_theme.SetLabelTextRes(kSpkDigitalOutLabel, 48, FALSE);
        BOOL on = FALSE;
        // A failed read leaves the check as it was instead of showing a state nobody reported.
        if (m_pDigitalOutSwitch->GetEnabled(&on) == S_OK) m_theme.SetButtonCheck(kSpkDigitalOut, on);
    }
    // Both controls follow the presence of the switch, so box and label appear or go together.
    m_theme.SetButtonFlag1(kSpkDigitalOut, m_pDigitalOutSwitch != nullptr, FALSE);
    m_theme.SetLabelFlag1(kSpkDigitalOutLabel, m_pDigitalOutSwitch != nullptr, FALSE);
}

BOOL CSpeakerEndpointScreen::IsJackDetectionAvailable()
{
    if (!manager_) return FALSE;
    CKIVAJackEnum jacks;
    BOOL present = FALSE;
    // Init has to succeed before the jacks can be asked, and && keeps that order. Only S_OK counts
    // as an answer; another success code such as S_FALSE reads as no jack.
    return jacks.Init(nullptr, manager_->FindEndpointByType(KSNODETYPE_SPEAKER)) && jacks.IsEndpointJackPresent(&present) == S_OK &&
           present;
}

void CSpeakerEndpointScreen::OnAutoDetectButton()
{
    if (!manager_) return;
    CKIVAJackEnum jacks;
    BOOL present = FALSE;
    // The enumerator lives only for one call, so the click opens its own and asks again; the jacks
    // may have changed since the button was last refreshed.
    if (jacks.Init(nullptr, manager_->FindEndpointByType(KSNODETYPE_SPEAKER)) && jacks.IsEndpointJackPresent(&present) == S_OK &&
        present)
        jacks.SelectSpeakerConfigFromJacks();
}

void CSpeakerEndpointScreen::OnBassButton() { PostGoToScreen(this, SpeakerLayoutBassScreen(Configuration()), GetScreenId()); }

void CSpeakerEndpointScreen::OnChannelsButton() { PostGoToScreen(this, kSpkChannelScreen, 0); }

void CSpeakerEndpointScreen::SetDigitalOut(BOOL on)
{
    // The write carries the Leisure's event context, which identifies it as the console's own. The
    // idle timer restarts even when there is no switch to write to.
    if (m_pDigitalOutSwitch) m_pDigitalOutSwitch->SetEnabled(on, &kLeisureEventContext);
    RestartIdleTimer();
}

// The box already holds the new state when its command arrives, so that state is written as it
// stands.
void CSpeakerEndpointScreen::OnDigitalOutCheck() { SetDigitalOut(m_theme.GetButtonCheck(kSpkDigitalOut) ? TRUE : FALSE); }

// A click on the label has not changed the box, so the wanted state is the opposite of the one
// shown: a checked box asks for FALSE.
void CSpeakerEndpointScreen::OnDigitalOutLabel() { SetDigitalOut(m_theme.GetButtonCheck(kSpkDigitalOut) ? FALSE : TRUE); }

LRESULT CSpeakerEndpointScreen::OnPartControlChange(WPARAM partId, LPARAM)
{
    // After ReleaseMoreFeatures the id is 0 and the switch null, so a message still in the queue
    // ends here. The message names only the part, hence the state is read from the switch; nothing
    // is written back, so a notification cannot cause another.
    if (partId != m_digitalOutPartId || !m_pDigitalOutSwitch) return 0;
    BOOL on = FALSE;
    if (m_pDigitalOutSwitch->GetEnabled(&on) == S_OK) m_theme.SetButtonCheck(kSpkDigitalOut, on);
    return 0;
}
