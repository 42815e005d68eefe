// The headphone-volume dial as a screen of the Arcade console (296): the larger of the mixer effects' two
// headphone values, brought back to the card's value when activated and left alone while inactive.
#include "console/arcade/tests/arcade_window_fixture.h"
#include "console/framework/kiva_mixer.h"

namespace {

constexpr UINT kHeadphoneDial = 55002;

class ArcadeHeadphoneDialTest : public ArcadeWindowTest {
protected:
    void TearDown() override
    {
        mixerFx_.Detach();
        ArcadeWindowTest::TearDown();
    }
    // The dial screen asked for by another screen.
    HWND OpenDial()
    {
        if (!Open()) return nullptr;
        EXPECT_TRUE(mixerFx_.Init(Device(), nullptr));
        SetCard(30, 70);
        SendMessageW(window_, WM_ARCADE_GOTOSCREEN, 296, 3);
        Pump();
        // A small window of its own, over the console.
        dial_ = FindWindowW(nullptr, u"Headphone volume");
        return dial_;
    }
    // Both headphone values as another program writes them.
    void SetCard(DWORD first, DWORD second)
    {
        EXPECT_EQ(mixerFx_.CallFeature5x2(kMixerFxHeadphoneA, first), S_OK);
        EXPECT_EQ(mixerFx_.CallFeature5x2(kMixerFxHeadphoneB, second), S_OK);
        Pump();
    }
    int DialPosition() { return driver_.WindowControl(dial_, kHeadphoneDial)->position; }
    void Activate(WPARAM state)
    {
        SendMessageW(dial_, WM_ACTIVATE, state, 0);
        Pump();
    }

    CKIVAMixerFx mixerFx_;
    HWND dial_ = nullptr;
};

}  // namespace

// The dial opens at the larger of the two values and follows another program while active.
TEST_F(ArcadeHeadphoneDialTest, TheDialShowsTheLargerHeadphoneValue)
{
    ASSERT_NE(OpenDial(), nullptr);
    EXPECT_EQ(DialPosition(), 70);
    SetCard(85, 20);
    EXPECT_TRUE(PumpUntil([&] { return DialPosition() == 85; })) << DialPosition();
}

// A drag that never ended leaves the dial where the user put it whatever the card says; the next activation
// brings it to the card's value.
TEST_F(ArcadeHeadphoneDialTest, AReactivationAfterADragShowsTheCardsValue)
{
    ASSERT_NE(OpenDial(), nullptr);
    ASSERT_TRUE(driver_.TurnDial(dial_, kHeadphoneDial, 40, DIAL_TRACK_DRAG));
    Pump();
    DWORD first = 0;
    ASSERT_EQ(mixerFx_.CallFeature4x2(kMixerFxHeadphoneA, &first), S_OK);
    EXPECT_EQ(first, 40u);
    SetCard(90, 10);
    EXPECT_EQ(DialPosition(), 40);
    Activate(WA_ACTIVE);
    EXPECT_EQ(DialPosition(), 90);
}

// While inactive the dial is hidden and the card's changes leave it alone; the card's events still come, so
// once active again it follows at once.
TEST_F(ArcadeHeadphoneDialTest, WhileInactiveTheCardsChangesLeaveTheDialAlone)
{
    ASSERT_NE(OpenDial(), nullptr);
    Activate(WA_INACTIVE);
    EXPECT_FALSE(IsWindowVisible(dial_));
    SetCard(15, 25);
    EXPECT_EQ(DialPosition(), 70);
    Activate(WA_ACTIVE);
    EXPECT_EQ(DialPosition(), 25);
    SetCard(60, 5);
    EXPECT_TRUE(PumpUntil([&] { return DialPosition() == 60; })) << DialPosition();
}
