// The Leisure HOLO 3D screen and its surround screen on the simulated card: the switch, the level and the
// surround mode act on the card's upmix as a second client reads it, others' changes show, and the output
// buttons lead to the 3D screen of the output.
// The level's slider positions on an element of the test's making.
#include <tuple>

#include "console/leisure/holo3d_screen.h"
#include "console/leisure/tests/leisure_screen_fixture.h"

namespace {

using namespace leisure_test;

// Sets the card through the interface that Upmix() hands out and compares it with the control data
// the driver reads from the screen, so that each check sees both ends of a change.
class Holo3DScreenTest : public LeisureScreenTest {
protected:
    // Reads the level from the card, not from the slider. The starting value lies far outside the
    // card's -100 to 100, so a read that fails cannot pass for an expected level.
    float UpmixLevel()
    {
        float level = -1000.0f;
        EXPECT_EQ(Upmix()->GetLevel(&level), S_OK);
        return level;
    }
    // The control has to exist on the given screen, because the pointer from Control is used
    // without a test. The same holds for FlagOne.
    bool Enabled(HWND screen, UINT id) { return (driver_.Control(screen, id)->state & ZON_STATE_ENABLED) != 0; }
    // True while the control's visible bit is set; the output button test uses it to tell offered
    // buttons from withheld ones.
    bool FlagOne(HWND screen, UINT id) { return (driver_.Control(screen, id)->state & ZON_STATE_VISIBLE) != 0; }

};

TEST_F(Holo3DScreenTest, TheSwitchTurnsTheCardsUpmixOnAndOffAndFollowsOthers)
{
    StartServer();
    // Off before the screen opens, so that the first reading shows an unchecked switch and a
    // disabled slider, and the first click is the one that turns the upmix on.
    ASSERT_EQ(Upmix()->SetState(0), S_OK);
    Open(true);
    const HWND screen = GoTo(250, 36002);
    ASSERT_NE(screen, nullptr);
    for (auto [id, text] : {std::pair{33050u, u"S11"}, std::pair{36003u, u"S207"}, std::pair{36013u, u"S63"},
                            std::pair{36015u, u"S86"}, std::pair{36022u, u"S226"}})
        EXPECT_EQ(driver_.Control(screen, id)->text, text) << id;
    EXPECT_EQ(driver_.Control(screen, 36020)->secondaryText, u"S130");
    EXPECT_EQ(driver_.Control(screen, 36021)->secondaryText, u"S109");
    EXPECT_FALSE(driver_.Control(screen, 36002)->checked);
    EXPECT_FALSE(Enabled(screen, 36016));

    // A click has to reach the card (UpmixOn) and also release the controls that depend on the
    // switch, the slider 36016 among them.
    ASSERT_TRUE(driver_.Click(screen, 36002));
    EXPECT_EQ(UpmixOn(), 1u);
    for (UINT id : {36016u, 36017u, 36013u, 36014u, 36015u, 36022u, 36018u, 36019u}) EXPECT_TRUE(Enabled(screen, id)) << id;
    // The caption's label toggles the switch too.
    ASSERT_TRUE(driver_.Click(screen, 36003));
    EXPECT_EQ(UpmixOn(), 0u);
    EXPECT_FALSE(driver_.Control(screen, 36002)->checked);
    EXPECT_FALSE(Enabled(screen, 36016));

    // This change comes from outside the screen, without a click, so the check and the enabled
    // slider below can come only from the screen hearing of it. Pump lets the notification arrive
    // before the controls are read.
    ASSERT_EQ(Upmix()->SetState(1), S_OK);
    Pump();
    EXPECT_TRUE(driver_.Control(screen, 36002)->checked);
    EXPECT_TRUE(Enabled(screen, 36016));
}

// The percentage runs against the slider: it is 100 + (minimum - position) * 100 / (maximum -
// minimum), so the minimum shows 100%, the centre 50% and the maximum 0%.
TEST_F(Holo3DScreenTest, TheSliderSetsTheLevelShowsItsShareAndTheResetCentresIt)
{
    StartServer();
    ASSERT_EQ(Upmix()->SetState(1), S_OK);
    ASSERT_EQ(Upmix()->SetLevel(0.0f), S_OK);
    Open(true);
    const HWND screen = GoTo(250, 36016);
    ASSERT_NE(screen, nullptr);
    // The pointer is fetched once and read again after the drag, the reset and the outside change,
    // so the same control has to be updated in place.
    SkinControlData* slider = driver_.Control(screen, 36016);
    float minimum = 0, maximum = 0, step = 0, spare = 0;
    ASSERT_EQ(Upmix()->Range(&minimum, &maximum, &step, &spare), S_OK);
    // The numbers below rest on this range. With a step of 1 a slider position equals the card's
    // level, so 30 on the slider is 30.0 on the card.
    ASSERT_EQ(minimum, -100.0f);
    ASSERT_EQ(maximum, 100.0f);
    ASSERT_EQ(step, 1.0f);
    EXPECT_EQ(slider->minimum, -100);
    EXPECT_EQ(slider->maximum, 100);
    EXPECT_EQ(slider->position, 0);
    // The slider moves by 5 positions although the card's own step is 1.
    EXPECT_EQ(slider->step, 5);
    EXPECT_EQ(slider->secondaryText, u"50%");
    EXPECT_EQ(slider->valueText, u"50%");

    // 100 + (-100 - 30) * 100 / 200 = 100 - 65, hence 35% for position 30.
    ASSERT_TRUE(driver_.DragSlider(screen, 36016, 30));
    EXPECT_EQ(UpmixLevel(), 30.0f);
    EXPECT_EQ(slider->secondaryText, u"35%");
    EXPECT_EQ(slider->valueText, u"35%");

    ASSERT_TRUE(driver_.Click(screen, 36017));
    EXPECT_EQ(UpmixLevel(), 0.0f);
    EXPECT_EQ(slider->position, 0);
    EXPECT_EQ(slider->secondaryText, u"50%");
    EXPECT_EQ(slider->valueText, u"50%");

    // Another client's level: the minimum shows the whole share.
    ASSERT_EQ(Upmix()->SetLevel(-100.0f), S_OK);
    Pump();
    EXPECT_EQ(slider->position, -100);
    EXPECT_EQ(slider->secondaryText, u"100%");
    EXPECT_EQ(slider->valueText, u"100%");
}

TEST_F(Holo3DScreenTest, TheOutputButtonLeadsToTheScreenOfTheSpeakerConfiguration)
{
    StartServer();
    ASSERT_EQ(Upmix()->SetState(1), S_OK);
    Open(true);
    const HWND screen = GoTo(250, 36019);
    ASSERT_NE(screen, nullptr);
    struct Case {
        int config;
        const char16_t* caption;
        WPARAM target;
    };
    // Each case gives a speaker configuration, the caption the button takes for it and the screen
    // its click asks for.
    for (const Case& c : {Case{5, u"S233", 255}, Case{0, u"S224", 256}, Case{2, u"S225", 257}}) {
        SCOPED_TRACE(c.config);
        SetSpeakerConfig(c.config);
        Pump();
        // Looked up afresh in each pass instead of reusing the window found before the loop, so
        // the checks read whichever window owns the button after the configuration changed.
        const HWND shown = driver_.FindControlOwner(window_, 36019);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(driver_.Control(shown, 36019)->text, c.caption);
        // The headphone button keeps one caption. With configuration 5 the output button carries
        // that same caption, which is why the headphone button is then hidden.
        EXPECT_EQ(driver_.Control(shown, 36018)->text, u"S233");
        // The headphone button is offered unless the speakers already are headphones.
        EXPECT_EQ(FlagOne(shown, 36018), c.config != 5);
        EXPECT_TRUE(FlagOne(shown, 36020));  // the card has a headphone endpoint
        EXPECT_EQ(FlagOne(shown, 36021), c.config != 5);
        // Drops the requests left by moving between screens, so that front() is the one this click
        // made.
        g_requests.clear();
        ASSERT_TRUE(driver_.Click(shown, 36019));
        ASSERT_FALSE(g_requests.empty());
        EXPECT_EQ(g_requests.front(), c.target);
        // The click asked for another screen, so the next pass has to start from screen 250 again.
        GoTo(250, 36019);
    }
}

// The surround screen: its two modes offered while the HOLO state is on, each written once chosen, the
// element's mode shown as others set it, a refused mode moving neither button.
TEST_F(Holo3DScreenTest, TheSurroundModesFollowTheHoloStateAndTheElementsMode)
{
    StartServer();
    // State B decides whether the modes are within reach, and 2 is the first button's mode. Both
    // are set before opening, so the first reading of the screen has to show them.
    ASSERT_EQ(Upmix()->SetStateB(1), S_OK);
    ASSERT_EQ(Upmix()->SetMode(2), S_OK);
    Open(true);
    const HWND screen = GoTo(257, 36005);
    ASSERT_NE(screen, nullptr);
    for (auto [id, text] : {std::pair{33050u, u"S11"}, std::pair{36003u, u"S210"}, std::pair{36004u, u"S70"},
                            std::pair{36009u, u"S71"}, std::pair{36007u, u"S73"}, std::pair{24001u, u"S186"}})
        EXPECT_EQ(driver_.Control(screen, id)->text, text) << id;
    EXPECT_EQ(driver_.Control(screen, 24000)->secondaryText, u"S170(S11)");
    for (UINT id : {36004u, 36009u, 36007u, 36005u, 36006u}) EXPECT_TRUE(Enabled(screen, id)) << id;
    // Reads both buttons as a pair, so that two checked or two unchecked buttons fail as well as
    // the wrong one.
    auto checks = [&] { return std::pair{driver_.Control(screen, 36005)->checked, driver_.Control(screen, 36006)->checked}; };
    auto mode = [&] {
        // Neither 2 nor 4, so a failed read cannot look like a mode.
        DWORD value = 99;
        EXPECT_EQ(Upmix()->GetMode(&value), S_OK);
        return value;
    };
    EXPECT_EQ(checks(), std::pair(true, false));

    ASSERT_TRUE(driver_.Click(screen, 36006));
    EXPECT_EQ(mode(), 4u);
    EXPECT_EQ(checks(), std::pair(false, true));
    ASSERT_TRUE(driver_.Click(screen, 36009));  // the first mode's label acts as its button
    EXPECT_EQ(mode(), 2u);
    EXPECT_EQ(checks(), std::pair(true, false));
    ASSERT_TRUE(driver_.Click(screen, 36007));
    EXPECT_EQ(mode(), 4u);
    EXPECT_EQ(checks(), std::pair(false, true));

    // Others' modes: 4 is the second, 2 the first.
    for (auto [value, second] : {std::pair{DWORD{2}, false}, std::pair{DWORD{4}, true}}) {
        // The card stands at 4 before the loop, so both passes are real changes. The last one
        // leaves 4, from which the refused click below starts.
        ASSERT_EQ(Upmix()->SetMode(value), S_OK);
        Pump();
        EXPECT_EQ(checks(), std::pair(!second, second)) << value;
    }

    // Counting the interface's methods from QueryInterface as 0, in the order RangeElement lists
    // them, 17 is SetMode. The click is still taken, but the card stays at 4 and the buttons have
    // to stay with it.
    DcsTest::FailNext(IID_KIVAHOLO3, 17, E_FAIL);
    ASSERT_TRUE(driver_.Click(screen, 36005));
    EXPECT_EQ(mode(), 4u);
    EXPECT_EQ(checks(), std::pair(false, true));

    // The HOLO state off takes the modes out of reach.
    ASSERT_EQ(Upmix()->SetStateB(0), S_OK);
    Pump();
    for (UINT id : {36004u, 36009u, 36007u, 36005u, 36006u}) EXPECT_FALSE(Enabled(screen, id)) << id;
    // This control does not depend on the HOLO state, unlike the mode buttons and their labels.
    EXPECT_TRUE(Enabled(screen, 24000));

    g_requests.clear();
    ASSERT_TRUE(driver_.Click(screen, 24001));
    ASSERT_FALSE(g_requests.empty());
    EXPECT_EQ(g_requests.front(), 250u);
}

// An element of the test's making: only its range and level answer.
class RangeElement final : public IKVHOLO3 {
public:
    RangeElement(float minimum, float maximum, float step, float level)
        : minimum_(minimum), maximum_(maximum), step_(step), level_(level) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The tests keep the element on the stack, so the counts are fixed and Release destroys
    // nothing.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetType(DWORD* type) override { *type = KIVASPI_HOLOTYPE_HOLO3; return S_OK; }
    HRESULT Range(float* min, float* max, float* step, float* def) override
    {
        *min = minimum_;
        *max = maximum_;
        *step = step_;
        *def = 0.0f;
        return S_OK;
    }
    HRESULT GetLevel(float* v) override { *v = level_; return S_OK; }
    HRESULT SetLevel(float v) override { level_ = v; return S_OK; }
    // From here on the methods fail and leave their outputs untouched, so a level mapping that
    // leaned on one of them would not get a value.
    HRESULT GetSetting1(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetSetting1(DWORD) override { return E_NOTIMPL; }
    HRESULT GetSetting2(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetSetting2(DWORD) override { return E_NOTIMPL; }
    HRESULT GetStateA(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetStateA(DWORD) override { return E_NOTIMPL; }
    HRESULT GetStateB(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetStateB(DWORD) override { return E_NOTIMPL; }
    HRESULT ModeMask(DWORD*) override { return E_NOTIMPL; }
    HRESULT GetMode(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetMode(DWORD) override { return E_NOTIMPL; }
    HRESULT GetSetting3(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetSetting3(DWORD) override { return E_NOTIMPL; }

private:
    float minimum_, maximum_, step_, level_;
};

TEST(Holo3DLevelMapping, PositionsRoundHalvesAwayFromZeroAndTheShareRunsFromTheMinimumDown)
{
    for (auto [value, rounded] : {std::pair{2.5f, 3}, std::pair{-2.5f, -3}, std::pair{2.4f, 2}, std::pair{-0.4f, 0}})
        EXPECT_EQ(RoundHalfAway(value), rounded) << value;

    // With a step of 1 the positions equal the values. The range is 20 wide, so position 0 gives
    // 100 + (-10 - 0) * 100 / 20 = 50%.
    RangeElement element(-10.0f, 10.0f, 1.0f, 0.0f);
    Holo3DLevel level;
    ASSERT_TRUE(ReadHolo3DRange(&element, &level));
    EXPECT_EQ(level.minimum, -10);
    EXPECT_EQ(level.maximum, 10);
    EXPECT_EQ(level.position, 0);
    EXPECT_EQ(std::u16string(Holo3DPercentText(level, 0)), u"50%");
    EXPECT_EQ(std::u16string(Holo3DPercentText(level, -10)), u"100%");
    EXPECT_EQ(std::u16string(Holo3DPercentText(level, 10)), u"0%");
    // Integer division toward zero: 100 + (-10 - 3) * 100 / 20 = 100 - 65.
    EXPECT_EQ(std::u16string(Holo3DPercentText(level, 3)), u"35%");

    // Positions count steps, not units: -2 / 0.5 = -4, 2 / 0.5 = 4 and -1.25 / 0.5 = -2.5.
    RangeElement halves(-2.0f, 2.0f, 0.5f, -1.25f);
    ASSERT_TRUE(ReadHolo3DRange(&halves, &level));
    EXPECT_EQ(level.minimum, -4);
    EXPECT_EQ(level.maximum, 4);
    EXPECT_EQ(level.position, -3);  // -2.5 away from zero
}

// A step of 0 cannot divide the range into positions. From -0.4 to 0.4 with a step of 1 both ends
// round to 0, which leaves a width of 0 for the percentage to divide by.
TEST(Holo3DLevelMapping, ARangeWithoutStepsOrWithBothEndsOnOnePositionHasNoLevel)
{
    for (auto [minimum, maximum, step] : {std::tuple{-10.0f, 10.0f, 0.0f}, std::tuple{-0.4f, 0.4f, 1.0f}}) {
        RangeElement element(minimum, maximum, step, 0.0f);
        Holo3DLevel level;
        EXPECT_FALSE(ReadHolo3DRange(&element, &level)) << minimum << " " << step;
    }
    Holo3DLevel level;
    // A null element is answered with false as well, so a caller without an element gets no level.
    EXPECT_FALSE(ReadHolo3DRange(nullptr, &level));
}

}  // namespace
