// The Leisure effects screen on the simulated card with the effects driver under it: the switch, the level
// and the environments reach the driver and are heard there, other clients' changes are followed, refused
// sets show what the card holds, and a screen without environments hides their buttons.
#include <cstring>

#include "console/leisure/tests/heard_card.h"
#include "driver/interface/driver_property_sets.h"
#include "rig/testing/control_client.h"

namespace {

using namespace leisure_test;

// Drives the reverb screen with clicks and slider drags and checks the outcome on two sides: the
// state of the skin controls, and the property values read back from the effects driver by a
// separate KS client. One test also measures what the card plays. Every test but one begins with
// OpenScreen, which starts the server, opens the window and stores the screen in screen_.
// SetDriverValue works in the other direction: it changes the driver and pumps messages, so the
// test can see whether the screen follows.
constexpr ULONG kOrbReverbOn = 0;
constexpr ULONG kOrbReverbLevel = 1;
constexpr ULONG kOrbEnvironmentId = 2;  // of the listener record's set

constexpr UINT kOrbSwitchId = 32001;
constexpr UINT kOrbFirstRadio = 32003;
// The radio buttons take 32003 to 32010 and their labels 32011 to 32018, so the button and label
// of one environment share a zero-based index and lie eight ids apart.
constexpr UINT kOrbFirstName = 32011;
constexpr UINT kOrbSlider = 32020;
constexpr UINT kOrbLevelText = 32021;
constexpr UINT kOrbOffRadio = 32023;
constexpr UINT kOrbOffLabel = 32024;

class OrbEffectScreenTest : public ScreenUnderTest {
protected:
    void SetUp() override
    {
        ScreenUnderTest::SetUp();
        heard_.Start();
    }
    void TearDown() override
    {
        // The heard card stops before the base fixture is torn down, the reverse of the order in
        // SetUp.
        heard_.Stop();
        ScreenUnderTest::TearDown();
    }
    HWND OpenScreen()
    {
        StartServer();
        // A fatal assertion inside a helper returns only from that helper, so each step is checked
        // here and a failed one gives the caller null, which the tests assert on.
        if (HasFatalFailure()) return nullptr;
        Open();
        if (HasFatalFailure()) return nullptr;
        screen_ = GoTo(10, kOrbSwitchId);
        return screen_;
    }
    LONG DriverValue(const GUID& set, ULONG id)
    {
        // A pattern no test expects, so a read that reports success without writing its result
        // cannot pass for a real 0 or 1.
        LONG value = 0x5A5A5A5A;
        EXPECT_EQ(control_client::Get(heard_.Image().Handle(), set, id, &value).Error, 0u);
        return value;
    }
    void SetDriverValue(const GUID& set, ULONG id, LONG value)
    {
        ASSERT_EQ(control_client::Set(heard_.Image().Handle(), set, id, value).Error, 0u);
        Pump();
    }
    void SwitchOn()
    {
        // A click toggles the switch, so it is sent only while the effect is off; an unconditional
        // click would turn off an effect already on.
        if (!Control(kOrbSwitchId).checked) Click(kOrbSwitchId);
        ASSERT_TRUE(Control(kOrbSwitchId).checked);
    }
    // The radio buttons checked, in id order.
    std::vector<UINT> Checked()
    {
        // Collecting every checked id, not just the first, makes a comparison with a single id
        // fail also when two radios are checked at once.
        std::vector<UINT> ids;
        for (UINT id = kOrbFirstRadio; id < kOrbFirstRadio + 8; ++id)
            if (Control(id).checked) ids.push_back(id);
        if (Control(kOrbOffRadio).checked) ids.push_back(kOrbOffRadio);
        return ids;
    }
    // The level and preset controls, which follow the effect's switch.
    static std::vector<UINT> FollowingControls()
    {
        // 21 ids in all: these five, eight radios and eight labels. The effect's own switch is
        // left out because it must stay usable while the effect is off.
        std::vector<UINT> ids{kOrbSlider, 32019, kOrbLevelText, kOrbOffRadio, kOrbOffLabel};
        for (UINT i = 0; i < 8; ++i) {
            ids.push_back(kOrbFirstRadio + i);
            ids.push_back(kOrbFirstName + i);
        }
        return ids;
    }
    // The card's front-left output from 100 to 400 ms after an impulse (a click of 1 ms) played through the
    // driver, dB RMS.
    double TailAfterImpulse()
    {
        driver_streams::Streams& streams = heard_.Streams();
        HANDLE pin = streams.Open(card_test::PcmFormat(2, 48000, 16));
        EXPECT_NE(pin, nullptr);
        // 0 dB would satisfy the test's lower bound, but the expectation above has already failed
        // the test by then.
        if (!pin) return 0;
        // Earlier output counts as played, so a second measurement in the same test must place its
        // window relative to this point.
        const size_t start = heard_.Played();
        constexpr ULONG kImpulse = 4800;
        // Both channels carry 100 ms of silence, 48 full-scale frames (1 ms at 48 kHz), then
        // silence again, so sound in the later window does not come from the source itself.
        QueuedWrite write(pin, Frames16(48000, 2, [](ULONG, ULONG i) { return static_cast<int16_t>(i >= kImpulse && i < kImpulse + 48 ? 32767 : 0); }));
        streams.Run(pin);
        streams.RunPeriods(heard_.Periods(600));
        // The window opens 4800 frames after the impulse and closes at 4800 + 19200 = 24000
        // frames, 500 ms into the stream; the run above has to play past that.
        const double tail = heard_.LevelDb(0, start + kImpulse + 4800, start + kImpulse + 19200);
        streams.Close(pin);
        return tail;
    }

    // A card of 32-bit samples: the tail is measured below what 16 bits would keep.
    static CardConfig WideSampleCard()
    {
        CardConfig config;
        // One 16-bit step is about -90.3 dB of full scale, right at the -90 dB limit used for the
        // switched-off effect, so 16-bit output would leave no room below it.
        config.Preferred = {KSDATAFORMAT_SUBTYPE_PCM, 2, 0x3, 32, 32, 48000, false};
        return config;
    }

    HeardCard heard_{WideSampleCard()};
};

TEST_F(OrbEffectScreenTest, TheFirstEightOfTheFifteenEnvironmentsGetTheRadioButtons)
{
    ASSERT_NE(OpenScreen(), nullptr);
    // The card's environment list switches with the effect: the second skin.
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiEffects2");
    for (auto [id, text] : {std::pair{32050u, u"S17"}, std::pair{32002u, u"S18"}, std::pair{32019u, u"S140"}, std::pair{kOrbOffLabel, u"S136"}})
        EXPECT_EQ(Control(id).text, text) << id;
    for (UINT i = 0; i < 8; ++i) {
        EXPECT_EQ(Control(kOrbFirstName + i).text, u"Environment " + std::u16string(1, static_cast<char16_t>(u'1' + i))) << i;
        EXPECT_TRUE(Shown(kOrbFirstRadio + i)) << i;
    }
    const std::u16string name = SetEnvironment03();
    Pump();
    // Environments count from zero: number 3 is the fourth label, 32014, and the fourth radio,
    // 32006.
    EXPECT_EQ(Control(kOrbFirstName + 3).text, name);
    EXPECT_EQ(Checked(), std::vector<UINT>{kOrbFirstRadio + 3});
}

TEST_F(OrbEffectScreenTest, ARadioSetsTheDriversEnvironmentAndItsLabelDoesTheSame)
{
    ASSERT_NE(OpenScreen(), nullptr);
    SwitchOn();
    struct Case { UINT click; LONG environment; UINT checked; };
    // Each case asks for a different environment than the one before (5, 1, 7), so a click without
    // effect would leave the old value and fail.
    for (const Case& c : {Case{kOrbFirstRadio + 5, 5, kOrbFirstRadio + 5}, Case{kOrbFirstName + 1, 1, kOrbFirstRadio + 1},
                          Case{kOrbFirstRadio + 7, 7, kOrbFirstRadio + 7}}) {
        Click(c.click);
        EXPECT_EQ(DriverValue(DSPROPSETID_ORB30_ListenerProperties, kOrbEnvironmentId), c.environment) << c.click;
        EXPECT_EQ(Checked(), std::vector<UINT>{c.checked}) << c.click;
    }
}

TEST_F(OrbEffectScreenTest, AnImpulseLeavesATailUntilTheEffectIsSwitchedOff)
{
    ASSERT_NE(OpenScreen(), nullptr);
    SwitchOn();
    ASSERT_TRUE(driver_.DragSlider(screen_, kOrbSlider, 0));
    Click(kOrbFirstRadio + 2);
    // These three asserts confirm environment, level and switch in the driver first, so a missing
    // tail cannot be due to a setting that never arrived.
    ASSERT_EQ(DriverValue(DSPROPSETID_ORB30_ListenerProperties, kOrbEnvironmentId), 2);
    ASSERT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kOrbReverbLevel), 0);
    ASSERT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kOrbReverbOn), 1);
    EXPECT_GT(TailAfterImpulse(), -70.0);

    Click(kOrbOffRadio);
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kOrbReverbOn), 0);
    EXPECT_EQ(Checked(), std::vector<UINT>{kOrbOffRadio});
    EXPECT_FALSE(Control(kOrbSwitchId).checked);
    EXPECT_LT(TailAfterImpulse(), -90.0);
}

TEST_F(OrbEffectScreenTest, TheLevelSliderWritesHalfDecibelStepsAndShowsThemWithTheUnit)
{
    ASSERT_NE(OpenScreen(), nullptr);
    SwitchOn();
    // The card's level runs from -60 to 12 dB in steps of 0.5.
    EXPECT_EQ(Control(kOrbSlider).minimum, -120);
    EXPECT_EQ(Control(kOrbSlider).maximum, 24);
    struct Case { int position; LONG millibels; const char16_t* text; };
    // A slider step is 0.5 dB, or 50 millibels: position -12 gives -600 and "-6.0", 3 gives 150
    // and "1.5", and the lowest, -120, gives -6000.
    for (const Case& c : {Case{-12, -600, u"-6.0S16"}, Case{3, 150, u"1.5S16"}, Case{-120, -6000, u"-60.0S16"}}) {
        ASSERT_TRUE(driver_.DragSlider(screen_, kOrbSlider, c.position));
        Pump();
        EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kOrbReverbLevel), c.millibels) << c.position;
        EXPECT_EQ(Control(kOrbLevelText).text, c.text) << c.position;
        EXPECT_EQ(Control(kOrbSlider).valueText, c.text) << c.position;
    }
    // Another client's level moves the slider.
    SetDriverValue(ORVPROPSETID_GlobalReverb, kOrbReverbLevel, -250);
    // -250 millibels at 50 a step is position -5.
    EXPECT_EQ(Control(kOrbSlider).position, -5);
    EXPECT_EQ(Control(kOrbLevelText).text, u"-2.5S16");
}

TEST_F(OrbEffectScreenTest, AKsClientsSwitchUnchecksTheEffectAndDisablesLevelAndPresets)
{
    ASSERT_NE(OpenScreen(), nullptr);
    SwitchOn();
    for (UINT id : FollowingControls()) EXPECT_TRUE(Enabled(id)) << id;
    SetDriverValue(ORVPROPSETID_GlobalReverb, kOrbReverbOn, 0);
    EXPECT_FALSE(Control(kOrbSwitchId).checked);
    for (UINT id : FollowingControls()) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(kOrbSwitchId));
    SetDriverValue(ORVPROPSETID_GlobalReverb, kOrbReverbOn, 1);
    EXPECT_TRUE(Control(kOrbSwitchId).checked);
    EXPECT_TRUE(Enabled(kOrbSlider));
}

TEST_F(OrbEffectScreenTest, AnEnvironmentPastTheEighthChecksNoRadio)
{
    ASSERT_NE(OpenScreen(), nullptr);
    SwitchOn();
    // Checks a radio first, so the empty lists below prove that it gets unchecked. Environments 8
    // and 14 are the first and last beyond the radios' 0 to 7.
    Click(kOrbFirstRadio);
    for (LONG environment : {8, 14}) {
        SetDriverValue(DSPROPSETID_ORB30_ListenerProperties, kOrbEnvironmentId, environment);
        EXPECT_EQ(Checked(), std::vector<UINT>{}) << environment;
    }
    SetDriverValue(DSPROPSETID_ORB30_ListenerProperties, kOrbEnvironmentId, 6);
    EXPECT_EQ(Checked(), std::vector<UINT>{kOrbFirstRadio + 6});
}

TEST_F(OrbEffectScreenTest, TheOffLabelChecksTheOffRadioAtOnceAndItStaysWhileNoPresetIsActive)
{
    ASSERT_NE(OpenScreen(), nullptr);
    SwitchOn();
    Click(kOrbFirstRadio + 4);
    Click(kOrbOffLabel);
    // Looked at before the preset event is injected, so the click alone must have moved the check;
    // the event must then leave it there.
    EXPECT_EQ(Checked(), std::vector<UINT>{kOrbOffRadio});
    DcsTest::Inject(0, KIVASPI_EVENT_ORB_PRESET, KIVA_P1_PRESET_ACTIVE, 0);
    Pump();
    EXPECT_EQ(Checked(), std::vector<UINT>{kOrbOffRadio});
}

TEST_F(OrbEffectScreenTest, RefusedSetsShowWhatTheCardHolds)
{
    ASSERT_NE(OpenScreen(), nullptr);
    // Starts from a known off state, so the click below is an attempt to switch on.
    SetDriverValue(ORVPROPSETID_GlobalReverb, kOrbReverbOn, 0);
    ASSERT_FALSE(Control(kOrbSwitchId).checked);
    DcsTest::FailNext(IID_IKVORBEnvironment, 6, E_FAIL);
    Click(kOrbSwitchId);
    EXPECT_FALSE(Control(kOrbSwitchId).checked);
    EXPECT_FALSE(Enabled(kOrbSlider));
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kOrbReverbOn), 0);

    SwitchOn();
    Click(kOrbFirstRadio + 1);
    DcsTest::FailNext(IID_IKVORBPresetEntry, 9, E_FAIL);
    Click(kOrbFirstRadio + 6);
    // The driver keeps environment 1, and the screen must go back to that radio, not stay on the
    // one clicked.
    EXPECT_EQ(DriverValue(DSPROPSETID_ORB30_ListenerProperties, kOrbEnvironmentId), 1);
    EXPECT_EQ(Checked(), std::vector<UINT>{kOrbFirstRadio + 1});
}

TEST_F(OrbEffectScreenTest, WithoutItsEnvironmentListTheScreenHidesThePresetButtons)
{
    StartServer();
    ASSERT_FALSE(HasFatalFailure());
    Open();
    ASSERT_FALSE(HasFatalFailure());
    // Armed after the window opens and just before the screen is reached, so the failure meets the
    // screen's loading of its presets. OpenScreen leaves no room for this step.
    DcsTest::FailNext(IID_IKVORBPresetEntry, 16, E_FAIL);
    screen_ = GoTo(10, kOrbSwitchId);
    ASSERT_NE(screen_, nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiEffects");
    for (UINT i = 0; i < 8; ++i) {
        EXPECT_FALSE(Shown(kOrbFirstRadio + i)) << i;
        EXPECT_FALSE(Shown(kOrbFirstName + i)) << i;
    }
    EXPECT_FALSE(Shown(kOrbOffRadio));
    EXPECT_FALSE(Shown(kOrbOffLabel));
    // The effect itself still switches.
    SwitchOn();
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, kOrbReverbOn), 1);
}

TEST_F(OrbEffectScreenTest, AHiddenScreenIsDisabledAndShownAgainKeepsWhatTheSwitchDisables)
{
    ASSERT_NE(OpenScreen(), nullptr);
    // With the effect off before hiding, a screen that simply enabled everything on its return
    // would fail the FollowingControls check below.
    SetDriverValue(ORVPROPSETID_GlobalReverb, kOrbReverbOn, 0);
    Hide();
    for (UINT id : {kOrbSwitchId, kOrbSlider, 32050u, kOrbFirstRadio}) EXPECT_FALSE(Enabled(id)) << id;
    ShowAgain();
    EXPECT_TRUE(Enabled(kOrbSwitchId));
    EXPECT_TRUE(Enabled(32050));
    for (UINT id : FollowingControls()) EXPECT_FALSE(Enabled(id)) << id;
    // The registration is back.
    SetDriverValue(ORVPROPSETID_GlobalReverb, kOrbReverbOn, 1);
    // The change is made in the driver, so the switch can only follow if the screen is again being
    // told of changes.
    EXPECT_TRUE(Control(kOrbSwitchId).checked);
    EXPECT_TRUE(Enabled(kOrbSlider));
}

}  // namespace
