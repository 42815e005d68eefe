// The classic headphone-volume popup over the simulated card: the dial on the larger of the mixer effects'
// two headphone values, a turn setting both, the card's changes followed except during a drag, the tooltip,
// and the popup hidden when it loses activation.
#include "console/framework/kiva_mixer.h"
#include "console/leisure/tests/leisure_screen_fixture.h"

namespace {

using namespace leisure_test;

constexpr UINT kHeadphoneButton = 20015;
constexpr UINT kDial = 55002;

class HeadphoneVolTest : public LeisureScreenTest {
protected:
    void SetValues(DWORD first, DWORD second)
    {
        CKIVAMixerFx fx;
        ASSERT_TRUE(fx.Init(device_, nullptr));
        ASSERT_EQ(fx.CallFeature5x2(4097u, first), S_OK);
        ASSERT_EQ(fx.CallFeature5x2(4098u, second), S_OK);
    }
    DWORD Value(UINT id)
    {
        CKIVAMixerFx fx;
        EXPECT_TRUE(fx.Init(device_, nullptr));
        DWORD value = 0xFFFF;
        EXPECT_EQ(fx.CallFeature4x2(id, &value), S_OK);
        return value;
    }
    // The card with the two values, the console open and the popup shown by the headphone button.
    HWND OpenPopup(DWORD first, DWORD second)
    {
        StartServer();
        if (HasFatalFailure()) return nullptr;
        SetValues(first, second);
        Open();
        if (HasFatalFailure()) return nullptr;
        if (!driver_.Click(window_, kHeadphoneButton)) return nullptr;
        Pump();
        popup_ = FindWindowW(nullptr, u"Headphone volume");
        return popup_;
    }
    int DialPosition() { return driver_.WindowControl(popup_, kDial)->position; }

    HWND popup_ = nullptr;
};

TEST_F(HeadphoneVolTest, TheDialShowsTheLargerValueAndATurnSetsBoth)
{
    ASSERT_NE(OpenPopup(30, 70), nullptr);
    EXPECT_TRUE(IsWindowVisible(popup_));
    EXPECT_EQ(driver_.Control(popup_, 55001)->text, u"S79");
    const SkinWindowData* dial = driver_.WindowControl(popup_, kDial);
    ASSERT_NE(dial, nullptr);
    EXPECT_EQ(dial->minimum, 0);
    EXPECT_EQ(dial->maximum, 100);
    EXPECT_EQ(dial->position, 70);

    ASSERT_TRUE(driver_.TurnDial(popup_, kDial, 50));
    Pump();
    EXPECT_EQ(Value(4097), 50u);
    EXPECT_EQ(Value(4098), 50u);
    EXPECT_EQ(driver_.DialTooltip(popup_, kDial), std::optional<std::u16string>(u"50%"));

    // The card's own change reaches the dial.
    SetValues(20, 10);
    Pump();
    EXPECT_EQ(DialPosition(), 20);
}

TEST_F(HeadphoneVolTest, AChangeDuringADragLeavesTheDialWhereTheUserHoldsIt)
{
    ASSERT_NE(OpenPopup(30, 30), nullptr);
    ASSERT_TRUE(driver_.TurnDial(popup_, kDial, 40, DIAL_TRACK_START));
    Pump();
    EXPECT_EQ(Value(4097), 40u);
    SetValues(80, 10);
    Pump();
    EXPECT_EQ(DialPosition(), 40);

    ASSERT_TRUE(driver_.TurnDial(popup_, kDial, 45, DIAL_TRACK_END));
    Pump();
    EXPECT_EQ(Value(4098), 45u);
    SetValues(60, 20);
    Pump();
    EXPECT_EQ(DialPosition(), 60);
}

TEST_F(HeadphoneVolTest, LosingActivationHidesThePopupAndLeavesTheVolume)
{
    ASSERT_NE(OpenPopup(30, 70), nullptr);
    ASSERT_TRUE(IsWindowVisible(popup_));
    SendMessageW(popup_, WM_ACTIVATE, WA_INACTIVE, 0);
    Pump();
    EXPECT_FALSE(IsWindowVisible(popup_));
    EXPECT_EQ(Value(4097), 30u);
    EXPECT_EQ(Value(4098), 70u);
}

} // namespace
