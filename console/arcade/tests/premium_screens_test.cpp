// The Arcade console's Glintizer screens on the card with the effects driver under it: the classic model's
// premium screen (55) under the enhancement tab and the endpoint model's enhancement screen (201), reached by
// a screen's request: the switch, the amount and its centre button reach the driver, the tab's light follows
// what the feature holds, and another client's changes are followed.
#include <utility>
#include <vector>

#include "console/arcade/tests/arcade_window_fixture.h"
#include "console/arcade/tests/main_window_spy.h"
#include "driver/interface/driver_property_sets.h"

namespace {

constexpr ULONG kGlintizerOn = 0, kGlintizerAmount = 1;
constexpr UINT kEnhancementTab = 28010;
constexpr UINT kAmountGroup[] = {35000, 35001, 35002, 35003};

class ArcadePremiumTest : public ArcadeCardTest {
protected:
    using ArcadeCardTest::ArcadeCardTest;
    // The classic model's screen 55 under its tab, or the endpoint model's 201 by a screen's request.
    HWND OpenScreen(UINT id)
    {
        ServeCard([](dcs::CardDescription&) {});
        if (HasFatalFailure() || !Open(id == 201)) return nullptr;
        if (id == 55) {
            EXPECT_TRUE(driver_.Click(window_, kEnhancementTab));
        } else {
            PostMessageW(window_, WM_ARCADE_GOTOSCREEN, id, 0);
        }
        Pump();
        screen_ = Screen(id);
        return screen_;
    }
    bool Lit() { return (TabState(kEnhancementTab) & 2u) != 0; }
};

// A card whose driver has no Glintizer.
class ArcadePremiumNoGlintizerTest : public ArcadePremiumTest {
protected:
    ArcadePremiumNoGlintizerTest() : ArcadePremiumTest(WithoutGlintizer()) {}
};

class ArcadePremiumScreens : public ArcadePremiumTest, public ::testing::WithParamInterface<UINT> {};

}  // namespace

// Each screen's texts and skin; the centre button puts the amount at 50, shown as "50%".
TEST_P(ArcadePremiumScreens, TheCentreButtonPutsTheAmountInTheMiddle)
{
    ASSERT_NE(OpenScreen(GetParam()), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Arcade\\ArXPre");
    EXPECT_EQ(Control(31001).text, u"Premium on");
    EXPECT_EQ(Control(35000).text, u"Less");
    EXPECT_EQ(Control(35001).text, u"More");
    if (!Control(31000).checked) ClickOn(31000);
    ASSERT_TRUE(driver_.DragSlider(screen_, 35002, 80));
    Pump();
    ASSERT_EQ(DriverValue(ORVPROPSETID_Glintizer, kGlintizerAmount), 80);
    EXPECT_EQ(Control(35002).secondaryText, u"80%");
    EXPECT_EQ(Control(35002).valueText, u"80%");
    ClickOn(35003);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Glintizer, kGlintizerAmount), 50);
    EXPECT_EQ(Control(35002).position, 50);
    EXPECT_EQ(Control(35002).secondaryText, u"50%");
    EXPECT_EQ(Control(35002).valueText, u"50%");
}

// The switch reaches the driver, the amount group follows it, and so does the enhancement tab's light; the
// switch's text switches it too.
TEST_P(ArcadePremiumScreens, TheSwitchReachesTheDriverAndTheTabsLightFollows)
{
    ASSERT_NE(OpenScreen(GetParam()), nullptr);
    SetDriverValue(ORVPROPSETID_Glintizer, kGlintizerOn, 1);
    ASSERT_TRUE(PumpUntil([&] { return Control(31000).checked; }));
    ClickOn(31000);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Glintizer, kGlintizerOn), 0);
    EXPECT_FALSE(Control(31000).checked);
    for (UINT id : kAmountGroup) EXPECT_FALSE(ControlEnabled(id)) << id;
    EXPECT_TRUE(PumpUntil([&] { return !Lit(); }));
    ClickOn(31001);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Glintizer, kGlintizerOn), 1);
    EXPECT_TRUE(Control(31000).checked);
    for (UINT id : kAmountGroup) EXPECT_TRUE(ControlEnabled(id)) << id;
    EXPECT_TRUE(PumpUntil([&] { return Lit(); }));
}

// A refused switch shows what the feature holds, on the switch, the amount group and the tab's light; the
// main window is told that state, not the click's.
TEST_P(ArcadePremiumScreens, ARefusedSwitchShowsTheFeaturesState)
{
    ASSERT_NE(OpenScreen(GetParam()), nullptr);
    MainWindowSpy told;
    told.Watch(window_, WM_ARCADE_NOTIFYSCREEN55);
    for (const auto& [on, method] : {std::pair{0, 3u}, std::pair{1, 4u}}) {
        SCOPED_TRACE(on);
        SetDriverValue(ORVPROPSETID_Glintizer, kGlintizerOn, on);
        ASSERT_TRUE(PumpUntil([&] { return Control(31000).checked == (on != 0); }));
        Pump();
        told.seen.clear();
        DcsTest::FailNext(IID_IKVGlintizer, method, E_FAIL);
        ClickOn(31000);
        EXPECT_EQ(told.seen, (std::vector<std::pair<WPARAM, LPARAM>>{{static_cast<WPARAM>(on), 0}}));
        EXPECT_EQ(DriverValue(ORVPROPSETID_Glintizer, kGlintizerOn), on);
        EXPECT_EQ(Control(31000).checked, on != 0);
        EXPECT_EQ(ControlEnabled(35002), on != 0);
        EXPECT_TRUE(PumpUntil([&] { return Lit() == (on != 0); }));
    }
}

// Another client's switch and amount (event 2065) move the check, the amount group and the slider.
TEST_P(ArcadePremiumScreens, AKsClientsChangeMovesTheCheckAndTheSlider)
{
    ASSERT_NE(OpenScreen(GetParam()), nullptr);
    SetDriverValue(ORVPROPSETID_Glintizer, kGlintizerOn, 1);
    SetDriverValue(ORVPROPSETID_Glintizer, kGlintizerAmount, 70);
    EXPECT_TRUE(PumpUntil([&] { return Control(31000).checked && Control(35002).position == 70; }));
    EXPECT_EQ(Control(35002).valueText, u"70%");
    SetDriverValue(ORVPROPSETID_Glintizer, kGlintizerOn, 0);
    EXPECT_TRUE(PumpUntil([&] { return !Control(31000).checked; }));
    for (UINT id : kAmountGroup) EXPECT_FALSE(ControlEnabled(id)) << id;
}

INSTANTIATE_TEST_SUITE_P(ClassicAndEndpoint, ArcadePremiumScreens, ::testing::Values(55u, 201u));

// Without the Glintizer on endpoint 0 the enhancement screen is its skin alone: no texts, nothing to switch.
TEST_F(ArcadePremiumNoGlintizerTest, TheEnhancementScreenWithoutTheFeatureIsItsSkinAlone)
{
    ASSERT_NE(OpenScreen(201), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Arcade\\ArXPre");
    for (UINT id : {31001u, 35000u, 35001u}) EXPECT_EQ(Control(id).text, u"") << id;
    EXPECT_FALSE(Control(31000).checked);
    ClickOn(31000);
    EXPECT_TRUE(Control(31000).checked) << "only the skin's check moved";
    EXPECT_EQ(Control(35002).secondaryText, u"");
}
