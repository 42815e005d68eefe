/*
 * Runs the Leisure's speaker page where the digital output is a mixer control and the two
 * headphone switches belong to a headphone control of the endpoint. CreateMoreFeatures finds both,
 * RefreshMoreControls shows their state, and ReleaseMoreFeatures drops them. Changes come back by
 * two routes: mixer changes through OnScreenNotify, headphone changes through the
 * WM_SCREEN_HEADPHONE_EVENT message. A click on a label first flips its check box and then runs
 * the box's own handler, so each setting is written in one place. Layout names and the choice of
 * bass screen are shared with the endpoint page.
 */
#include "console/leisure/speaker_screen.h"

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_advise.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/kiva_speaker.h"
#include "console/framework/mixer.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "console/leisure/speaker_endpoint_screen.h"
#include "console/leisure/speaker_screen_common.h"
#include "platform/ks/ks_guids.h"

namespace {

constexpr UINT kClassicTitle = 33050;
constexpr UINT kClassicHeading = 38000;
constexpr UINT kClassicHiddenButton = 38002;
constexpr UINT kClassicHiddenLabel = 38003;
constexpr UINT kClassicSwitchHeading = 38006;
constexpr UINT kClassicSwitch1 = 38007;
constexpr UINT kClassicSwitch2 = 38008;
constexpr UINT kClassicSwitch1Label = 38009;
constexpr UINT kClassicSwitch2Label = 38010;
constexpr UINT kClassicHeadphones = 38011;
constexpr UINT kClassicHeadphonesLabel = 38012;
constexpr UINT kClassicVoiceTest = 38013;
constexpr UINT kClassicNoiseTest = 38014;
constexpr UINT kClassicCertconsole = 38016;
constexpr UINT kClassicDigitalOut = 24000;
constexpr UINT kClassicDigitalOutLabel = 24001;
constexpr UINT kClassicBassButton = 33101;
constexpr UINT kClassicChannelButton = 33102;

constexpr SpeakerScreenText kLabelTexts[] = {{kClassicTitle, 59},        {kClassicHeading, 58},      {kClassicDigitalOutLabel, 48},
                                             {kClassicSwitchHeading, 126}, {kClassicSwitch1Label, 127}, {kClassicSwitch2Label, 128},
                                             {kClassicHeadphonesLabel, 57}};
constexpr SpeakerScreenText kCaptions[] = {{kClassicVoiceTest, 55}, {kClassicNoiseTest, 56}, {kClassicBassButton, 159}, {kClassicChannelButton, 162}};
constexpr SpeakerScreenText kSecondTexts[] = {
    {kClassicCertconsole, 54}, {kClassicBassButton, 158}, {kClassicChannelButton, 161}, {kClassicVoiceTest, 118}, {kClassicNoiseTest, 119}};
// These five stand or fall together: RefreshHeadphoneSwitches turns off the whole group when
// either switch cannot be read.
constexpr UINT kSwitchControls[] = {kClassicSwitchHeading, kClassicSwitch1Label, kClassicSwitch2Label, kClassicSwitch1, kClassicSwitch2};
constexpr UINT kAllControls[] = {38001, kClassicDigitalOut, kClassicDigitalOutLabel, kClassicSwitch1, kClassicSwitch2,
                                 kClassicHeadphones, kClassicVoiceTest, kClassicNoiseTest, kClassicCertconsole, kClassicTitle, kClassicHeading,
                                 kClassicHiddenLabel, kClassicSwitchHeading, kClassicSwitch1Label, kClassicSwitch2Label, kClassicHeadphonesLabel,
                                 38019, 38020, 38021, 38022, 38023, 38024, 38025, 38026, 38027, 38028, 38029, 38030, 38031};

// The values are matched to the style's members by position, so their order must follow the
// structure. The members that the endpoint page sets after the names are left at their defaults
// here.
const SpeakerScreenStyle kLeisureSpeakerStyle{
    u"Leisure\\LeiSpkV02", u"Leisure\\LeiSpkV01", u"Leisure\\LeiSpk", u"Leisure\\LeiSpeaker", u"LeiSpk",
    TRUE,    // no skin, no screen
    FALSE,   // the speaker endpoint
    FALSE,   // every speaker of the configuration
    TRUE,    // the idle timer
    FALSE,   // only a changed configuration stops a test
    TRUE,    // the headphone control's events
    38033,   // the configuration's name
    kClassicHeadphones, kClassicHeadphonesLabel, 212,
    kClassicHeading, 218,
    0,       // no extension label
    kLabelTexts, kCaptions, kSecondTexts, kAllControls,
    kLeisureSpeakerConfigNames,
};


// The headphone endpoint serves only when the card has no speaker endpoint; the result is null
// when neither is found.
IKVEndpoint* SpeakerElseHeadphones(CConsoleMgrBase* manager)
{
    IKVEndpoint* endpoint = manager->FindEndpointByType(KSNODETYPE_SPEAKER);
    return endpoint ? endpoint : manager->FindEndpointByType(KSNODETYPE_HEADPHONES);
}

}  // namespace

BEGIN_MESSAGE_MAP(CSpeakerScreen, CSpeakerScreenBase)
    ON_COMMAND(kClassicBassButton, OnBassScreen)
    ON_COMMAND(kClassicChannelButton, OnChannelScreen)
    ON_COMMAND(kClassicDigitalOut, OnDigitalOut)
    ON_COMMAND(kClassicDigitalOutLabel, OnDigitalOutLabel)
    ON_COMMAND(kClassicSwitch1, OnHeadphoneSwitch1)
    ON_COMMAND(kClassicSwitch1Label, OnHeadphoneSwitch1Label)
    ON_COMMAND(kClassicSwitch2, OnHeadphoneSwitch2)
    ON_COMMAND(kClassicSwitch2Label, OnHeadphoneSwitch2Label)
    ON_MESSAGE(WM_SCREEN_HEADPHONE_EVENT, OnHeadphoneEvent)
END_MESSAGE_MAP()

CSpeakerScreen::CSpeakerScreen(CWnd* parent) : CSpeakerScreenBase(kLeisureSpeakerStyle, kScreenTemplate, parent) {}

CSpeakerScreen::~CSpeakerScreen() { ReleaseMoreFeatures(); }

void CSpeakerScreen::CreateMoreFeatures()
{
    auto control = std::make_unique<CKIVAHeadphoneCtrl>();
    // The control is kept only when both Init and the registration for its events succeed, so a
    // non-null m_pHeadphoneCtrl has always been initialised. If the registration gives no cookie,
    // the control is detached and freed when the local pointer goes out of scope.
    if (control->Init(manager_->GetDeviceApi(), SpeakerElseHeadphones(manager_))) {
        const UINT cookie = KivaAdvise(control->Feature(), NotifySink(), nullptr);
        if (cookie) {
            m_pHeadphoneCtrl = std::move(control);
            m_headphoneCookie = cookie;
        } else {
            control->Detach();
        }
    }
    CMixer* mixer = nullptr;
    m_digitalOutId = FindMasterLineRoleControl(manager_, {u"DigitalOut", u"DOO"}, &mixer);
    // The mixer is remembered only when the manager has a device API, while the id is stored
    // either way. That is why the code using the digital output tests m_pMixer and not the id
    // alone.
    if (manager_->GetDeviceApi()) m_pMixer = mixer;
}

void CSpeakerScreen::ReleaseMoreFeatures()
{
    if (m_pHeadphoneCtrl) {
        // The registration is withdrawn first because it needs the control's feature interface,
        // which must still be attached. The cookie may already be 0 when AdviseMoreFeatures has
        // turned the events off.
        if (m_headphoneCookie) KivaUnadvise(m_pHeadphoneCtrl->Feature(), &m_headphoneCookie);
        m_pHeadphoneCtrl->Detach();
        m_pHeadphoneCtrl.reset();
    }
    m_headphoneCookie = 0;
    // The mixer is not owned by the screen, so the pointer is only cleared.
    m_pMixer = nullptr;
    m_digitalOutId = 0;
}

void CSpeakerScreen::AdviseMoreFeatures(BOOL advise)
{
    if (!m_pHeadphoneCtrl) return;
    // The cookie doubles as the record of being registered: asking twice for events registers
    // once, and turning them off twice withdraws once.
    if (advise && !m_headphoneCookie) m_headphoneCookie = KivaAdvise(m_pHeadphoneCtrl->Feature(), NotifySink(), nullptr);
    if (!advise && m_headphoneCookie) KivaUnadvise(m_pHeadphoneCtrl->Feature(), &m_headphoneCookie);
    // Zero is forced whatever the call above left in the cookie, since a leftover value would
    // block the next registration.
    if (!advise) m_headphoneCookie = 0;
}

void CSpeakerScreen::RefreshMoreControls()
{
    // The lookup is made afresh at each refresh, so the value is the mixer's present one. A
    // missing mixer, a zero id or an unknown control all end as null, which turns off the box and
    // its label.
    const MixerCtrlInfo* digitalOut = m_pMixer && m_digitalOutId ? m_pMixer->FindControlById(kMixerMasterPlayback, 0, m_digitalOutId) : nullptr;
    if (digitalOut) {
        m_theme.SetButtonCheck(kClassicDigitalOut, digitalOut->value != 0);
    } else {
        m_theme.SetButtonFlag1(kClassicDigitalOut, FALSE, FALSE);
        m_theme.SetLabelFlag1(kClassicDigitalOutLabel, FALSE, FALSE);
    }
    // This button and label are turned off at every refresh, whatever the card offers.
    m_theme.SetButtonFlag1(kClassicHiddenButton, FALSE, FALSE);
    m_theme.SetLabelFlag1(kClassicHiddenLabel, FALSE, FALSE);
    RefreshHeadphoneSwitches();
    if (manager_ && manager_->GetDeviceState() <= 1) {
        // Starts as TRUE so that the button stays usable if the query leaves it unwritten.
        // Presence and use are separate: the features can be present with the button disabled.
        BOOL enabled = TRUE;
        const BOOL present = QuerySpeakerBassFeatures(manager_, manager_->GetDeviceApi(), &enabled);
        m_engine.EnableControl(enabled, kClassicBassButton, FALSE);
        m_theme.SetButtonFlag1(kClassicBassButton, present, FALSE);
    }
}

void CSpeakerScreen::RefreshHeadphoneSwitches()
{
    DWORD first = 0, second = 0;
    // Both reads must succeed before either box is touched. With first = 1 and second = 0 the
    // first box is checked and the second cleared; a value other than 1 counts as off.
    if (m_pHeadphoneCtrl && SUCCEEDED(m_pHeadphoneCtrl->CallFeature5x2(1u, &first)) &&
        SUCCEEDED(m_pHeadphoneCtrl->CallFeature5x2(2u, &second))) {
        m_theme.SetButtonCheck(kClassicSwitch1, first == 1);
        m_theme.SetButtonCheck(kClassicSwitch2, second == 1);
        return;
    }
    for (UINT id : kSwitchControls) {
        // Buttons and labels are switched by different theme calls, so the two boxes have to be
        // told apart from the three texts.
        if (id == kClassicSwitch1 || id == kClassicSwitch2) m_theme.SetButtonFlag1(id, FALSE, TRUE);
        else m_theme.SetLabelFlag1(id, FALSE, TRUE);
    }
}

void CSpeakerScreen::OnScreenNotify(UINT code, LPARAM p1, LPARAM, LPARAM record)
{
    // The record travels as a number and is read as a MixerCtrlInfo only after the code, the line
    // and a null test have passed.
    if (!GetSafeHwnd() || code != 977 || p1 != kMixerMasterPlayback || !record) return;
    const auto* control = reinterpret_cast<const MixerCtrlInfo*>(record);
    // An id of 0 means that no digital output was found, so it must not match a record. Only the
    // box changes here; writing to the mixer would send the change round again.
    if (m_digitalOutId && control->controlId == m_digitalOutId) m_theme.SetButtonCheck(kClassicDigitalOut, control->value != 0);
}

void CSpeakerScreen::OnBassScreen() { PostGoToScreen(this, SpeakerLayoutBassScreen(Configuration()), GetScreenId()); }

void CSpeakerScreen::OnChannelScreen() { PostGoToScreen(this, kScreenSpeakerChannels, 0); }

void CSpeakerScreen::OnDigitalOut()
{
    // The box already shows the wanted state, whether the user clicked it or OnDigitalOutLabel
    // flipped it just before.
    if (m_pMixer) m_pMixer->SetOnOff(m_digitalOutId, m_theme.GetButtonCheck(kClassicDigitalOut) ? 1 : 0);
    RestartIdle();
}

void CSpeakerScreen::OnDigitalOutLabel()
{
    // The flip has to come first, because OnDigitalOut reads the box to learn what to write.
    m_theme.SetButtonCheck(kClassicDigitalOut, !m_theme.GetButtonCheck(kClassicDigitalOut));
    OnDigitalOut();
}

void CSpeakerScreen::SetHeadphoneSwitch(UINT item, UINT check)
{
    // The comparison reduces the check state to 0 or 1, the same values RefreshHeadphoneSwitches
    // reads back: a checked second box writes 1 to item 2.
    if (m_pHeadphoneCtrl) m_pHeadphoneCtrl->CallFeature6x2(item, static_cast<DWORD>(m_theme.GetButtonCheck(check) > 0));
    RestartIdle();
}

void CSpeakerScreen::OnHeadphoneSwitch1() { SetHeadphoneSwitch(1, kClassicSwitch1); }

// Works as the digital output's label does: flip the box, then let the box's handler write what it
// shows.
void CSpeakerScreen::OnHeadphoneSwitch1Label()
{
    m_theme.SetButtonCheck(kClassicSwitch1, !m_theme.GetButtonCheck(kClassicSwitch1));
    OnHeadphoneSwitch1();
}

void CSpeakerScreen::OnHeadphoneSwitch2() { SetHeadphoneSwitch(2, kClassicSwitch2); }

void CSpeakerScreen::OnHeadphoneSwitch2Label()
{
    m_theme.SetButtonCheck(kClassicSwitch2, !m_theme.GetButtonCheck(kClassicSwitch2));
    OnHeadphoneSwitch2();
}

LRESULT CSpeakerScreen::OnHeadphoneEvent(WPARAM code, LPARAM)
{
    // The code is cut to 32 bits before the comparison, because in a 64-bit WPARAM a sign-extended
    // 0x80000202 would not equal the constant.
    if (!m_pHeadphoneCtrl || static_cast<DWORD>(code) != 0x80000202) return 0;
    DWORD state = 0;
    // The event does not say which switch changed, so both are read. Each box depends on its own
    // read alone: if one fails, that box keeps its state and the other is still updated, where a
    // refresh would turn off the whole group.
    if (SUCCEEDED(m_pHeadphoneCtrl->CallFeature5x2(1u, &state))) m_theme.SetButtonCheck(kClassicSwitch1, state == 1);
    state = 0;
    if (SUCCEEDED(m_pHeadphoneCtrl->CallFeature5x2(2u, &state))) m_theme.SetButtonCheck(kClassicSwitch2, state == 1);
    return 0;
}
