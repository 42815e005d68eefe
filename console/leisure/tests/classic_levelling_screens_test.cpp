// The Leisure Glintizer and volume-levelling screens on the simulated card with the effects driver under
// it: each switch and the amount reach the driver, refused switches show what the card holds, other
// clients' changes are followed, and a hidden screen keeps its controls disabled until shown again.
#include "console/framework/kiva_mixer.h"
#include "console/leisure/tests/leisure_screen_fixture.h"
#include "driver/interface/driver_property_sets.h"
#include "rig/testing/control_client.h"
#include "rig/testing/driver_image.h"

namespace {

using namespace leisure_test;

// These ids select the switch and the amount within ORVPROPSETID_Glintizer; DriverValue and
// SetDriverValue pass them straight to the driver.
constexpr ULONG kGlintizerOn = 0;
constexpr ULONG kGlintizerAmount = 1;

// The tests change a setting on one side and read it on the other: the screen through Control, and
// the card through DriverValue or AgcOn, which do not go through the screen.
class ClassicLevellingScreenTest : public LeisureScreenTest {
protected:
    void SetUp() override
    {
        LeisureScreenTest::SetUp();
        // The driver image runs before a test calls OpenScreen, so the server and the console
        // start with the driver already there.
        image_.Start();
    }
    HWND OpenScreen(UINT screen, UINT control)
    {
        StartServer();
        if (HasFatalFailure()) return nullptr;
        Open();
        if (HasFatalFailure()) return nullptr;
        screen_ = GoTo(screen, control);
        return screen_;
    }
    LONG DriverValue(ULONG id)
    {
        // The starting value is none that the tests expect, so a read that leaves it untouched
        // cannot pass for a switch state or an amount.
        LONG value = 0x5A5A5A5A;
        EXPECT_EQ(control_client::Get(image_.Handle(), ORVPROPSETID_Glintizer, id, &value).Error, 0u);
        return value;
    }
    void SetDriverValue(ULONG id, LONG value)
    {
        ASSERT_EQ(control_client::Set(image_.Handle(), ORVPROPSETID_Glintizer, id, value).Error, 0u);
        // Pumping here lets the screen handle the change, so callers can check its controls
        // straight away.
        Pump();
    }
    const SkinControlData& Control(UINT id)
    {
        // The blank record keeps the returned reference valid after a missing control has been
        // reported, and its state has no enabled bit.
        static const SkinControlData kMissing{};
        const SkinControlData* control = driver_.Control(screen_, id);
        if (!control) ADD_FAILURE() << "no control " << id;
        return control ? *control : kMissing;
    }
    bool Enabled(UINT id) { return (Control(id).state & ZON_STATE_ENABLED) != 0; }
    void Click(UINT id)
    {
        EXPECT_TRUE(driver_.Click(screen_, id)) << id;
        Pump();
    }
    DWORD AgcOn()
    {
        // A separate CAGC object asks for the state, so the answer does not depend on what the
        // buttons show.
        CAGC agc;
        EXPECT_TRUE(agc.Init(device_, nullptr));
        DWORD on = 7;
        EXPECT_EQ(agc.CallFeature5(&on), S_OK);
        return on;
    }

    // Members are built in this order and destroyed in reverse, so the manual clock and the
    // capability table outlive the driver image.
    kernel_host::ManualClockScope manual_;
    CapabilityTable capabilities_{AllOn()};
    DriverImage image_;
    HWND screen_ = nullptr;
};

// Glintizer.

constexpr UINT kAmountControls[] = {28102, 28103, 28104, 28105};

TEST_F(ClassicLevellingScreenTest, TheCentreButtonPutsTheAmountInTheMiddle)
{
    ASSERT_NE(OpenScreen(55, 32001), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiPre");
    for (auto [id, text] : {std::pair{32050u, u"S77"}, std::pair{28106u, u"S105"}, std::pair{32002u, u"S78"},
                            std::pair{28102u, u"S107"}, std::pair{28103u, u"S108"}})
        EXPECT_EQ(Control(id).text, text) << id;
    // The amount controls are disabled while the switch is off, so it is turned on first, whatever
    // state the card began in.
    if (!Control(32001).checked) Click(32001);
    ASSERT_TRUE(Control(32001).checked);
    // The amount is moved to 80 first, so the 50 read after the click has to come from the centre
    // button.
    ASSERT_TRUE(driver_.DragSlider(screen_, 28104, 80));
    Pump();
    ASSERT_EQ(DriverValue(kGlintizerAmount), 80);
    Click(28105);
    EXPECT_EQ(DriverValue(kGlintizerAmount), 50);
    EXPECT_EQ(Control(28104).position, 50);
    EXPECT_EQ(Control(28104).secondaryText, u"50%");
}

TEST_F(ClassicLevellingScreenTest, TheAmountSliderAndTheSwitchReachTheDriver)
{
    ASSERT_NE(OpenScreen(55, 32001), nullptr);
    if (!Control(32001).checked) Click(32001);
    EXPECT_EQ(DriverValue(kGlintizerOn), 1);
    // The slider and the three controls around it follow the switch: enabled here, and disabled
    // again once it is turned off below.
    for (UINT id : kAmountControls) EXPECT_TRUE(Enabled(id)) << id;
    ASSERT_TRUE(driver_.DragSlider(screen_, 28104, 30));
    Pump();
    EXPECT_EQ(DriverValue(kGlintizerAmount), 30);
    EXPECT_EQ(Control(28104).secondaryText, u"30%");
    EXPECT_EQ(Control(28104).valueText, u"30%");

    Click(32001);
    EXPECT_EQ(DriverValue(kGlintizerOn), 0);
    EXPECT_FALSE(Control(32001).checked);
    for (UINT id : kAmountControls) EXPECT_FALSE(Enabled(id)) << id;
    // Its text switches it back on.
    Click(32002);
    EXPECT_EQ(DriverValue(kGlintizerOn), 1);
    EXPECT_TRUE(Enabled(28104));
}

TEST_F(ClassicLevellingScreenTest, AKsClientsChangeUpdatesTheSwitchTheAmountControlsAndTheSlider)
{
    ASSERT_NE(OpenScreen(55, 32001), nullptr);
    SetDriverValue(kGlintizerOn, 1);
    SetDriverValue(kGlintizerAmount, 70);
    EXPECT_TRUE(Control(32001).checked);
    EXPECT_EQ(Control(28104).position, 70);
    EXPECT_EQ(Control(28104).valueText, u"70%");
    // Turning the switch off from outside must also disable the amount controls, just as a click
    // on the screen does.
    SetDriverValue(kGlintizerOn, 0);
    EXPECT_FALSE(Control(32001).checked);
    for (UINT id : kAmountControls) EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(ClassicLevellingScreenTest, ARefusedGlintizerSwitchShowsWhatTheCardHolds)
{
    ASSERT_NE(OpenScreen(55, 32001), nullptr);
    // Starting from off means the click below asks for on, so a box left checked would show the
    // refused request instead of the card's state.
    SetDriverValue(kGlintizerOn, 0);
    ASSERT_FALSE(Control(32001).checked);
    // The refusal is armed right before the click, so that the click's own call is the one that
    // meets it.
    DcsTest::FailNext(IID_IKVGlintizer, 3, E_FAIL);
    Click(32001);
    EXPECT_FALSE(Control(32001).checked);
    EXPECT_FALSE(Enabled(28104));
    EXPECT_EQ(DriverValue(kGlintizerOn), 0);
}

TEST_F(ClassicLevellingScreenTest, AHiddenGlintizerScreenIsDisabledUntilShownAgain)
{
    ASSERT_NE(OpenScreen(55, 32001), nullptr);
    // With the switch off, the amount controls would be disabled anyway and hiding the screen
    // would prove nothing about them.
    if (!Control(32001).checked) Click(32001);
    Hide();
    for (UINT id : {32001u, 28104u, 28105u, 32050u}) EXPECT_FALSE(Enabled(id)) << id;
    ShowAgain();
    for (UINT id : {32001u, 28104u, 28105u, 32050u}) EXPECT_TRUE(Enabled(id)) << id;
    // The registration is back: another client's amount moves the slider.
    SetDriverValue(kGlintizerAmount, 20);
    EXPECT_EQ(Control(28104).position, 20);
}

// Volume levelling.

TEST_F(ClassicLevellingScreenTest, TheLevellingButtonsAndTheirTextsSwitchTheServersAgc)
{
    ASSERT_NE(OpenScreen(25, 34001), nullptr);
    for (auto [id, text] : {std::pair{34050u, u"S21"}, std::pair{34000u, u"S22"}, std::pair{34004u, u"S23"}, std::pair{34005u, u"S24"}})
        EXPECT_EQ(Control(id).text, text) << id;
    // The two buttons show one state between them, so exactly one is checked, whichever way the
    // card starts.
    EXPECT_NE(Control(34001).checked, Control(34002).checked);
    struct Case { UINT click; DWORD on; };
    // The list goes through the on button, the off text, the on text and the off button. From the
    // second entry on, the expected state alternates, so a click without effect is noticed.
    for (const Case& c : {Case{34001, 1}, Case{34005, 0}, Case{34004, 1}, Case{34002, 0}}) {
        Click(c.click);
        EXPECT_EQ(AgcOn() != 0, c.on != 0) << c.click;
        EXPECT_EQ(Control(34001).checked, c.on != 0) << c.click;
        EXPECT_EQ(Control(34002).checked, c.on == 0) << c.click;
    }
}

TEST_F(ClassicLevellingScreenTest, ARefusedLevellingSwitchLeavesTheButtons)
{
    ASSERT_NE(OpenScreen(25, 34001), nullptr);
    // The off button is clicked first, so the refused click on 34001 would have to change both the
    // card and the buttons to go unnoticed.
    Click(34002);
    ASSERT_TRUE(Control(34002).checked);
    DcsTest::FailNext(IID_IKVAGC, 3, E_FAIL);
    Click(34001);
    EXPECT_EQ(AgcOn(), 0u);
    EXPECT_FALSE(Control(34001).checked);
    EXPECT_TRUE(Control(34002).checked);
}

TEST_F(ClassicLevellingScreenTest, TheLevellingEventChecksTheOnButtonOnlyForItsOnValue)
{
    ASSERT_NE(OpenScreen(25, 34001), nullptr);
    struct Case { UINT p2; bool on; };
    // Being nonzero is not enough for on: 1 must leave the off button checked. The third entry
    // turns the on button back on, so the last one has a visible change to make.
    for (const Case& c : {Case{0x80000101, true}, Case{0x80000100, false}, Case{0x80000101, true}, Case{1, false}}) {
        DcsTest::Inject(0, KIVASPI_EVENT_2066, 0x80000100, c.p2);
        Pump();
        EXPECT_EQ(Control(34001).checked, c.on) << std::hex << c.p2;
        EXPECT_EQ(Control(34002).checked, !c.on) << std::hex << c.p2;
    }
    // A refresh event reads the card again.
    CAGC agc;
    ASSERT_TRUE(agc.Init(device_, nullptr));
    ASSERT_EQ(agc.Enable(), S_OK);
    // The second parameter is 0 here, which is not the on value, so the checked button has to come
    // from reading the AGC enabled just above.
    DcsTest::Inject(0, KIVASPI_EVENT_2066, 0x80000202, 0);
    Pump();
    EXPECT_TRUE(Control(34001).checked);
}

}  // namespace
