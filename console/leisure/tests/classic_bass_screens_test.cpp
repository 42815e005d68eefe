// The Leisure bass screens on the simulated card with the effects driver under it: bass management's
// crossover, subwoofer gain and subwoofer level, bass boost's level and frequency, each switch and slider
// reaching the driver, other clients' changes followed, refused changes shown undone, and the ways back.
#include "console/framework/kiva_mixer.h"
#include "console/framework/kiva_speaker.h"
#include "console/leisure/bass_screens.h"
#include "console/leisure/tests/leisure_screen_fixture.h"
#include "driver/interface/driver_property_sets.h"
#include "rig/testing/control_client.h"
#include "rig/testing/driver_image.h"

namespace {

using namespace leisure_test;

// The message the tests post to an open bass screen themselves, with the event code in wParam, to
// stand for a configuration event.
constexpr UINT kBassEvent = WM_APP + 795;

// Runs a bass screen with the driver image beneath it, so that a test can look at both ends: what
// a click or drag left in the driver's properties, and what the screen shows after a property was
// written there directly.
class ClassicBassScreenTest : public LeisureScreenTest {
protected:
    void SetUp() override
    {
        LeisureScreenTest::SetUp();
        image_.Start();
    }
    void TearDown() override
    {
        LeisureScreenTest::TearDown();
        // A test may change the simulated endpoints, as the last one does with the headphones; the
        // reset keeps that from the next test.
        CoreAudioSim_Reset();
    }
    // The console on the card at this configuration, the screen open.
    HWND OpenScreen(UINT screen, int configuration, bool coreAudio = false)
    {
        StartServer();
        // A fatal assertion in a helper leaves only that helper, so the failure has to be checked
        // here before going on.
        if (HasFatalFailure()) return nullptr;
        // The configuration is set before the console opens, because it decides which bass feature
        // the card offers.
        SetSpeakerConfig(configuration);
        Open(coreAudio);
        if (HasFatalFailure()) return nullptr;
        screen_ = GoTo(screen, 24000);
        return screen_;
    }
    LONG DriverValue(const GUID& set, ULONG id)
    {
        // A start value that no test expects, so a read that succeeds but writes nothing can't
        // pass for 0 or 1.
        LONG value = 0x5A5A5A5A;
        EXPECT_EQ(control_client::Get(image_.Handle(), set, id, &value).Error, 0u);
        return value;
    }
    void SetDriverValue(const GUID& set, ULONG id, LONG value)
    {
        ASSERT_EQ(control_client::Set(image_.Handle(), set, id, value).Error, 0u);
        // Lets the screen handle the change before the test looks at its controls.
        Pump();
    }
    const SkinControlData& Control(UINT id)
    {
        // Static because a reference to it is returned. A missing control fails the test but lets
        // it run on with empty values instead of a null pointer.
        static const SkinControlData kMissing{};
        const SkinControlData* control = driver_.Control(screen_, id);
        if (!control) ADD_FAILURE() << "no control " << id;
        return control ? *control : kMissing;
    }
    bool Enabled(UINT id) { return (Control(id).state & ZON_STATE_ENABLED) != 0; }
    bool Shown(UINT id) { return (Control(id).state & ZON_STATE_VISIBLE) != 0; }
    // A slider's three texts: its caption, its value text and its label's.
    std::vector<std::u16string> Texts(UINT slider, UINT label)
    {
        return {Control(slider).secondaryText, Control(slider).valueText, Control(label).text};
    }
    void Click(UINT id)
    {
        EXPECT_TRUE(driver_.Click(screen_, id)) << id;
        Pump();
    }
    // How often the screen set a slider's range: once per refresh.
    size_t RangeSets(UINT id)
    {
        size_t sets = 0;
        // The requests pile up over the screen's life, so tests compare a count taken before an
        // event with one taken after it.
        for (const ControlRequest& request : Control(id).requests)
            if (request.code == 0xCC020000) ++sets;
        return sets;
    }

    // Members are built in this order and destroyed in reverse, so the manual clock and the
    // capability table are there for the whole life of image_.
    kernel_host::ManualClockScope manual_;
    CapabilityTable capabilities_{AllOn()};
    DriverImage image_;
    HWND screen_ = nullptr;
};

using ClassicBassManagementTest = ClassicBassScreenTest;

TEST_F(ClassicBassManagementTest, TheCrossoverReachesTheDriverAndTheSubwooferGainShowsItsTop)
{
    ASSERT_NE(OpenScreen(7, 2), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiBassMgr");
    for (auto [id, text] : {std::pair{32002u, u"S165"}, std::pair{24002u, u"S166"}, std::pair{24006u, u"S164"},
                            std::pair{32050u, u"S160"}, std::pair{24001u, u"S186"}, std::pair{24005u, u"S153(20S16)"}})
        EXPECT_EQ(Control(id).text, text) << id;
    // The argument names the screen the button leads back to: S59 for the speaker screen, where
    // the boost screen opened from 201 shows S130 and from 200 shows S109.
    EXPECT_EQ(Control(24000).secondaryText, u"S170(S59)");
    EXPECT_EQ(Control(24003).minimum, 10);
    EXPECT_EQ(Control(24003).maximum, 200);

    // The crossover slider is disabled while bass management is off, so the switch comes first.
    Click(32001);
    ASSERT_TRUE(driver_.DragSlider(screen_, 24003, 80));
    Pump();
    // Property 1 holds the crossover in the slider's own units, so position 80 is stored as 80.
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassManagement, 1), 80);
    EXPECT_EQ(Texts(24003, 24008), (std::vector<std::u16string>{u"80S43", u"80S43", u"80S43"}));

    // Another client's crossover moves the slider.
    SetDriverValue(ORVPROPSETID_BassManagement, 1, 120);
    EXPECT_EQ(Control(24003).position, 120);
    EXPECT_EQ(Control(24008).text, u"120S43");
}

// The level is checked through a mixer wrapper of the test's own, with 3 as the item, and not
// through a driver property as the crossover is.
TEST_F(ClassicBassManagementTest, TheSubwooferLevelIsTheMixerEffectsThirdItem)
{
    ASSERT_NE(OpenScreen(7, 2), nullptr);
    EXPECT_EQ(Control(24007).minimum, 0);
    EXPECT_EQ(Control(24007).maximum, 100);
    ASSERT_TRUE(driver_.DragSlider(screen_, 24007, 30));
    Pump();
    CKIVAMixerFx fx;
    ASSERT_TRUE(fx.Init(device_, nullptr));
    DWORD level = 0;
    ASSERT_EQ(fx.CallFeature4x2(3u, &level), S_OK);
    EXPECT_EQ(level, 30u);
    EXPECT_EQ(Texts(24007, 24009), (std::vector<std::u16string>{u"30%", u"30%", u"30%"}));
    // Another client's level moves it.
    ASSERT_EQ(fx.CallFeature5x2(3u, 70u), S_OK);
    Pump();
    EXPECT_EQ(Control(24007).position, 70);
    EXPECT_EQ(Control(24009).text, u"70%");
}

TEST_F(ClassicBassManagementTest, AKsClientsOffUnchecksTheSwitchAndDisablesTheBassControls)
{
    ASSERT_NE(OpenScreen(7, 2), nullptr);
    Click(32001);
    EXPECT_TRUE(Control(32001).checked);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassManagement, 0), 1);
    for (UINT id : {24002u, 24003u, 24004u, 24005u, 24008u}) EXPECT_TRUE(Enabled(id)) << id;
    // Written straight to the driver, past the console, so the screen can only learn of it from
    // the change event.
    SetDriverValue(ORVPROPSETID_BassManagement, 0, 0);
    EXPECT_FALSE(Control(32001).checked);
    for (UINT id : {24002u, 24003u, 24004u, 24005u, 24008u}) EXPECT_FALSE(Enabled(id)) << id;
    // Its label switches it back on.
    Click(32002);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassManagement, 0), 1);
    EXPECT_TRUE(Enabled(24003));
}

// FailNext makes one coming call of the numbered method fail: 6 is the one that switches bass
// management on, 5 the one that writes the crossover. In both cases the control must return to the
// value the feature still has, not stay where the user put it.
TEST_F(ClassicBassManagementTest, ARefusedSwitchOrCrossoverShowsTheFeaturesValueAgain)
{
    ASSERT_NE(OpenScreen(7, 2), nullptr);
    DcsTest::FailNext(IID_IKVBassManagement, 6, E_FAIL);
    Click(32001);
    EXPECT_FALSE(Control(32001).checked);
    EXPECT_FALSE(Enabled(24003));
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassManagement, 0), 0);

    Click(32001);
    // An assertion, as a slider left disabled would make the crossover part below meaningless.
    ASSERT_TRUE(Control(32001).checked);
    const int before = Control(24003).position;
    DcsTest::FailNext(IID_IKVBassManagement, 5, E_FAIL);
    ASSERT_TRUE(driver_.DragSlider(screen_, 24003, 150));
    Pump();
    EXPECT_EQ(Control(24003).position, before);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassManagement, 1), before);
}

// The gain's state at the start is not assumed: the switch must invert whatever was read, and the
// label must bring it back. The comparison with !before also needs IsEnabled to give exactly 0 or
// 1.
TEST_F(ClassicBassManagementTest, TheSubwooferGainSwitchAndItsLabelWriteTheCard)
{
    ASSERT_NE(OpenScreen(7, 2), nullptr);
    Click(32001);
    CKIVASubWooferGain gain;
    ASSERT_TRUE(gain.Init(device_, nullptr));
    BOOL before = FALSE;
    ASSERT_EQ(gain.IsEnabled(&before), S_OK);
    EXPECT_EQ(Control(24004).checked, before != FALSE);
    Click(24004);
    BOOL after = FALSE;
    EXPECT_EQ(gain.IsEnabled(&after), S_OK);
    EXPECT_EQ(after, !before);
    Click(24005);
    EXPECT_EQ(gain.IsEnabled(&after), S_OK);
    EXPECT_EQ(after, before);
}

// Configuration 1 has no subwoofer and 4 has one. The range is set once per refresh, so an
// unchanged count of range requests proves that the first event was ignored, which the slider's
// position alone could not show.
TEST_F(ClassicBassManagementTest, AConfigurationEventRefreshesOnlyForALayoutWithASubwoofer)
{
    ASSERT_NE(OpenScreen(7, 2), nullptr);
    const size_t refreshes = RangeSets(24003);
    SetSpeakerConfig(1);
    PostMessageW(screen_, kBassEvent, 0x80000202, 0);
    Pump();
    EXPECT_EQ(RangeSets(24003), refreshes);
    SetSpeakerConfig(4);
    PostMessageW(screen_, kBassEvent, 0x80000202, 0);
    Pump();
    // More than before is enough; the test does not fix how many refreshes one change brings.
    EXPECT_GT(RangeSets(24003), refreshes);
}

TEST_F(ClassicBassManagementTest, TheBackButtonReturnsToTheSpeakerScreen)
{
    ASSERT_NE(OpenScreen(7, 2), nullptr);
    // Drops the requests made on the way here, so that only the button's own is compared.
    g_requests.clear();
    Click(24000);
    EXPECT_EQ(g_requests, std::vector<WPARAM>{3});
}

using ClassicBassBoostTest = ClassicBassScreenTest;

// The level slider moves in half units while the driver keeps hundredths: position 12 becomes 12 *
// 50 = 600, shown as 6.0, and 300 from another client comes back as position 6, shown as 3.0. The
// frequency goes through unscaled, 150 as 150.
TEST_F(ClassicBassBoostTest, TheLevelAndTheFrequencyReachTheDriver)
{
    ASSERT_NE(OpenScreen(8, 0), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiBassBst");
    for (auto [id, text] : {std::pair{32002u, u"S185"}, std::pair{32019u, u"S168"}, std::pair{24002u, u"S169"},
                            std::pair{32050u, u"S160"}, std::pair{24001u, u"S186"}})
        EXPECT_EQ(Control(id).text, text) << id;
    EXPECT_EQ(Control(24000).secondaryText, u"S170(S59)");
    EXPECT_EQ(Control(24004).minimum, 10);
    EXPECT_EQ(Control(24004).maximum, 200);
    // Configuration 0 has no subwoofer, which is what bass boost needs for its switch to be
    // usable.
    ASSERT_TRUE(Enabled(32001));
    Click(32001);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassBoost, 0), 1);

    ASSERT_TRUE(driver_.DragSlider(screen_, 32020, 12));
    Pump();
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassBoost, 1), 600);
    EXPECT_EQ(Texts(32020, 32021), (std::vector<std::u16string>{u"6.0S16", u"6.0S16", u"6.0S16"}));
    ASSERT_TRUE(driver_.DragSlider(screen_, 24004, 150));
    Pump();
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassBoost, 2), 150);
    EXPECT_EQ(Texts(24004, 24003), (std::vector<std::u16string>{u"150S43", u"150S43", u"150S43"}));

    // Another client's level and off follow.
    SetDriverValue(ORVPROPSETID_BassBoost, 1, 300);
    EXPECT_EQ(Control(32020).position, 6);
    EXPECT_EQ(Control(32021).text, u"3.0S16");
    SetDriverValue(ORVPROPSETID_BassBoost, 0, 0);
    EXPECT_FALSE(Control(32001).checked);
    EXPECT_FALSE(Enabled(32020));
}

// The bass management tests run at this same configuration 2: the two features suit opposite
// layouts. The boost screen still opens here, but its switch, label and level slider are disabled.
TEST_F(ClassicBassBoostTest, AtFiveOneTheBoostIsRefusedAndItsSwitchDisabled)
{
    ASSERT_NE(OpenScreen(8, 2), nullptr);
    EXPECT_FALSE(Enabled(32001));
    EXPECT_FALSE(Enabled(32002));
    EXPECT_FALSE(Enabled(32020));
}

// Method 9 switches the boost on, 5 writes the level and 8 the frequency; each is refused once.
TEST_F(ClassicBassBoostTest, ARefusedSwitchOrLevelShowsTheFeaturesValueAgain)
{
    ASSERT_NE(OpenScreen(8, 0), nullptr);
    DcsTest::FailNext(IID_IKVBassBoost, 9, E_FAIL);
    Click(32001);
    EXPECT_FALSE(Control(32001).checked);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassBoost, 0), 0);
    Click(32001);
    ASSERT_TRUE(Control(32001).checked);
    // The level is compared with its earlier position, since the driver's value is on another
    // scale; the frequency below can be compared with the driver directly.
    const int before = Control(32020).position;
    DcsTest::FailNext(IID_IKVBassBoost, 5, E_FAIL);
    ASSERT_TRUE(driver_.DragSlider(screen_, 32020, 20));
    Pump();
    EXPECT_EQ(Control(32020).position, before);
    DcsTest::FailNext(IID_IKVBassBoost, 8, E_FAIL);
    ASSERT_TRUE(driver_.DragSlider(screen_, 24004, 190));
    Pump();
    EXPECT_EQ(Control(24004).position, DriverValue(ORVPROPSETID_BassBoost, 2));
}

// The mirror of the bass management test: here configuration 2, with a subwoofer, must be ignored
// and 1 must refresh.
TEST_F(ClassicBassBoostTest, AConfigurationEventRefreshesOnlyForALayoutWithoutASubwoofer)
{
    ASSERT_NE(OpenScreen(8, 0), nullptr);
    const size_t refreshes = RangeSets(32020);
    SetSpeakerConfig(2);
    PostMessageW(screen_, kBassEvent, 0x80000202, 0);
    Pump();
    EXPECT_EQ(RangeSets(32020), refreshes);
    SetSpeakerConfig(1);
    PostMessageW(screen_, kBassEvent, 0x80000202, 0);
    Pump();
    EXPECT_GT(RangeSets(32020), refreshes);
}

TEST_F(ClassicBassBoostTest, OpenedFromTheHeadphoneEndpointScreenItReturnsThere)
{
    StartServer();
    ASSERT_FALSE(HasFatalFailure());
    CoreAudioSim_SetEndpointState(cardaudio::kHeadphones, DEVICE_STATE_ACTIVE);
    Open(true);
    ASSERT_FALSE(HasFatalFailure());
    // wParam is the screen to open, 8 for bass boost, and lParam the screen it was opened from,
    // which the back button has to return to.
    PostMessageW(window_, WM_GOTOSCREEN, 8, 201);
    Pump();
    screen_ = driver_.FindControlOwner(window_, 24000);
    ASSERT_NE(screen_, nullptr);
    EXPECT_EQ(Control(24000).secondaryText, u"S170(S130)");
    g_requests.clear();
    // Control 24001 leads back just as 24000 does; this half of the test clicks the one and the
    // second half the other.
    Click(24001);
    EXPECT_EQ(g_requests, std::vector<WPARAM>{201});
    // From the speaker endpoint screen it returns to that one.
    PostMessageW(window_, WM_GOTOSCREEN, 8, 200);
    Pump();
    // Looked up again, since the window found before need not be the one now showing.
    screen_ = driver_.FindControlOwner(window_, 24000);
    ASSERT_NE(screen_, nullptr);
    EXPECT_EQ(Control(24000).secondaryText, u"S170(S109)");
    g_requests.clear();
    Click(24000);
    EXPECT_EQ(g_requests, std::vector<WPARAM>{200});
}

}  // namespace
