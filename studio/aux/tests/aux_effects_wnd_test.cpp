// The auxiliary-effects pane hosted as the console hosts it, driven as a person would, its levels read
// back through another client of the card.
#include "studio/aux/tests/aux_pane_fixture.h"

#include <cstdlib>

#include "platform/base/wide_string.h"
#include "platform/win32/user32/input.h"

namespace {

constexpr int kChorusIndex = 1;
// Slots count from 0 and columns from 1, so slot 1 is shown in column 2 and its mute button has
// the id 2 * 1000 + 5 = 2005.
constexpr UINT kChorusColumn = kChorusIndex + 1;

class AuxPaneTest : public AuxPaneFixture {
protected:
    // The other client's view of a slot's controls.
    struct Other {
        float step = 0;
        int position = 0, minimum = 0, maximum = 0;
    };
    // Binds a slot of its own for the length of the call and without a window, so reading the card
    // posts nothing to the pane. The position and its limits are in steps; multiply by step for
    // dB.
    Other OtherVolume(int index)
    {
        CAuxEffectSlot slot;
        Other o;
        EXPECT_TRUE(slot.Bind(&other_, index, nullptr));
        EXPECT_TRUE(slot.GetVolume(&o.step, &o.position, &o.minimum, &o.maximum));
        return o;
    }
    // The two channels are read apart because a slot's mute has to reach both of them.
    std::pair<BOOL, BOOL> OtherMutes(int index)
    {
        ComRef<IKVChannelLevel> left, right;
        EXPECT_TRUE(GetStereoLevels(other_.EffectSlots()[static_cast<size_t>(index)].Get(), &left, &right));
        BOOL l = FALSE, r = FALSE;
        if (left) left->GetMute(&l);
        if (right) right->GetMute(&r);
        return {l, r};
    }
    // strtof takes the leading number and stops at the first character that does not belong to it;
    // a text without a number gives 0.
    float LabelValue(UINT id) { return std::strtof(Utf16ToUtf8Lossy(Control(id)->text).c_str(), nullptr); }
    POINT CenterOf(UINT id)
    {
        const RECT r = Control(id)->rect;
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
};

TEST_F(AuxPaneTest, ShowsTheCaptionsAndAReverbWithoutBalanceOrPairs)
{
    Host();
    EXPECT_EQ(Control(24000)->text, u"Return");
    EXPECT_EQ(Control(24003)->text, u"Mute");
    // The pair captions start at 24004, so 24006 belongs to pair 2.
    EXPECT_EQ(Control(24006)->text, u"Center/Sub");
    EXPECT_EQ(Control(AuxMuteId(1))->text, u"Mute");
    EXPECT_EQ(Control(AuxPairId(1, 0))->text, u"Out - Front");

    // Slot 0 holds the reverb: a volume, no balance, the pair buttons off and disabled.
    EXPECT_TRUE(Enabled(AuxVolumeLabelId(1)));
    // Dial and placeholder take turns: where one is shown, the other is hidden. The volume has its
    // dial here and the balance its placeholder.
    EXPECT_TRUE(DialShown(AuxVolumeDialId(1)));
    EXPECT_FALSE(Visible(AuxNoVolumeId(1)));
    EXPECT_FALSE(DialShown(AuxBalanceDialId(1)));
    EXPECT_TRUE(Visible(AuxNoBalanceId(1)));
    for (UINT k = 0; k < kAuxPairs; ++k) {
        EXPECT_FALSE(Checked(AuxPairId(1, k))) << k;
        EXPECT_FALSE(Enabled(AuxPairId(1, k))) << k;
    }
    EXPECT_TRUE(Enabled(AuxMuteId(1)));

    // Slot 1 holds the chorus: balance and audible pairs, where the card has the pair's channels.
    EXPECT_TRUE(DialShown(AuxBalanceDialId(kChorusColumn)));
    EXPECT_FALSE(Visible(AuxNoBalanceId(kChorusColumn)));
    CAuxEffectSlot elsewhere;
    ASSERT_TRUE(elsewhere.Bind(&other_, kChorusIndex, nullptr));
    for (UINT k = 0; k < kAuxPairs; ++k) {
        BOOL muted = TRUE;
        // A pair whose channels the card lacks cannot be read, and its button must then be both
        // disabled and unchecked. A readable pair is checked exactly when it is not muted.
        const BOOL readable = elsewhere.GetPairMute(k, &muted);
        EXPECT_EQ(Enabled(AuxPairId(kChorusColumn, k)), readable != FALSE) << k;
        EXPECT_EQ(Checked(AuxPairId(kChorusColumn, k)), readable && !muted) << k;
    }
    // Keeps the loop above from passing with nothing readable: the first three pairs must be
    // present and audible.
    for (UINT k = 0; k < 3; ++k) EXPECT_TRUE(Checked(AuxPairId(kChorusColumn, k))) << k;
    // Slots 2 and 3 hold nothing: their columns are disabled.
    EXPECT_FALSE(Enabled(AuxVolumeLabelId(3)));
    EXPECT_FALSE(Enabled(AuxMuteId(4)));
}

TEST_F(AuxPaneTest, VolumeDialSetsBothReturnLevelsAndBalanceLowersOneSide)
{
    Host();
    const Other range = OtherVolume(kChorusIndex);
    SkinWindowData* dial = Dial(AuxVolumeDialId(kChorusColumn));
    ASSERT_NE(dial, nullptr);
    // The dial runs over the slot's own range in steps, so its two ends are the slot's ends.
    EXPECT_EQ(dial->minimum, range.minimum);
    EXPECT_EQ(dial->maximum, range.maximum);

    // The dial's decibel value, along the curve, reaches both sides as the label shows it.
    const int middle = range.minimum + (range.maximum - range.minimum) / 2;
    ASSERT_TRUE(driver_.TurnDial(pane_, AuxVolumeDialId(kChorusColumn), middle));
    Settle();
    const float shown = LabelValue(AuxVolumeLabelId(kChorusColumn));
    auto [left, right] = OtherLevels(kChorusIndex);
    // Half a step allows for rounding to the nearest step, and 0.05 for a label with one decimal.
    // With a step of 1.5 dB the two may differ by 0.8.
    EXPECT_NEAR(left, shown, range.step / 2 + 0.05f);
    EXPECT_FLOAT_EQ(left, right);
    EXPECT_LT(left, range.maximum * range.step);
    EXPECT_GT(left, range.minimum * range.step);

    // Balance +50 lowers the left side halfway toward the minimum; the right stays.
    ASSERT_TRUE(driver_.TurnDial(pane_, AuxBalanceDialId(kChorusColumn), 50));
    Settle();
    EXPECT_EQ(Control(AuxBalanceLabelId(kChorusColumn))->text, u"50.0");
    // The right side does not move with a balance to the right, so its level before the turn is
    // the base for both sides.
    const float base = right;
    std::tie(left, right) = OtherLevels(kChorusIndex);
    const float low = range.minimum * range.step;
    EXPECT_NEAR(right, base, 1e-3f);
    // With base -20 and low -60 the left side is expected at -20 + 0.5 * (-40) = -40 dB, give or
    // take one step.
    EXPECT_NEAR(left, base + 0.5f * (low - base), range.step);

    // A new volume keeps the balance.
    ASSERT_TRUE(driver_.TurnDial(pane_, AuxVolumeDialId(kChorusColumn), range.maximum));
    Settle();
    std::tie(left, right) = OtherLevels(kChorusIndex);
    EXPECT_NEAR(right, range.maximum * range.step, 1e-3f);
    EXPECT_LT(left, right);
}

TEST_F(AuxPaneTest, MuteIsNotHeardBackButAnotherClientsMuteIs)
{
    Host();
    const UINT mute = AuxMuteId(kChorusColumn);
    ASSERT_FALSE(Checked(mute));
    ASSERT_TRUE(driver_.Click(pane_, mute));
    EXPECT_TRUE(Checked(mute));
    auto [left, right] = OtherMutes(kChorusIndex);
    EXPECT_TRUE(left);
    EXPECT_TRUE(right);
    // The pane's own write does not come back: nothing redraws the button.
    const int redraws = Control(mute)->redraws;
    Settle();
    EXPECT_EQ(Control(mute)->redraws, redraws);
    EXPECT_TRUE(Checked(mute));

    // Another client's unmute and mute reach the button.
    CAuxEffectSlot elsewhere;
    ASSERT_TRUE(elsewhere.Bind(&other_, kChorusIndex, nullptr));
    ASSERT_TRUE(elsewhere.SetMute(FALSE));
    Settle();
    EXPECT_FALSE(Checked(mute));
    // The second change goes the other way, which shows that the button takes the card's state and
    // is not merely cleared by any event.
    ASSERT_TRUE(elsewhere.SetMute(TRUE));
    Settle();
    EXPECT_TRUE(Checked(mute));
}

TEST_F(AuxPaneTest, PairButtonMutesBothChannelsOfItsPair)
{
    Host();
    CAuxEffectSlot elsewhere;
    ASSERT_TRUE(elsewhere.Bind(&other_, kChorusIndex, nullptr));
    ASSERT_TRUE(driver_.Click(pane_, AuxPairId(kChorusColumn, 2)));
    // The button stands for an audible pair and GetPairMute answers for a muted one, so unchecked
    // here and TRUE below agree.
    EXPECT_FALSE(Checked(AuxPairId(kChorusColumn, 2)));
    BOOL muted = FALSE;
    ASSERT_TRUE(elsewhere.GetPairMute(2, &muted));
    EXPECT_TRUE(muted);
    ASSERT_TRUE(elsewhere.GetPairMute(0, &muted));
    EXPECT_FALSE(muted);

    // Another client makes the pair audible again: the button follows.
    ASSERT_TRUE(elsewhere.SetPairMute(2, TRUE));
    Settle();
    EXPECT_TRUE(Checked(AuxPairId(kChorusColumn, 2)));
}

TEST_F(AuxPaneTest, TypedVolumeIsClampedToTheMinimum)
{
    Host();
    const Other range = OtherVolume(kChorusIndex);
    const UINT label = AuxVolumeLabelId(kChorusColumn);
    ASSERT_TRUE(driver_.ClickAt(pane_, CenterOf(label)));
    // The edit carries its label's id. The labels are not windows themselves, so GetDlgItem finds
    // something only while an edit is open.
    const HWND edit = GetDlgItem(pane_, static_cast<int>(label));
    ASSERT_NE(edit, nullptr);
    // Has to lie below the slot's minimum, or the clamp would not be seen.
    ASSERT_TRUE(driver_.TypeText(edit, u"-200"));
    ASSERT_TRUE(driver_.PressKey(edit, VK_RETURN));
    Settle();
    // The clamped value must also come back to the dial, not only reach the card.
    EXPECT_EQ(Dial(AuxVolumeDialId(kChorusColumn))->position, range.minimum);
    auto [left, right] = OtherLevels(kChorusIndex);
    EXPECT_NEAR(left, range.minimum * range.step, 1e-3f);
    EXPECT_NEAR(right, range.minimum * range.step, 1e-3f);
    EXPECT_FALSE(IsWindow(edit));

    // The dial's top gives the slot's top.
    ASSERT_TRUE(driver_.TurnDial(pane_, AuxVolumeDialId(kChorusColumn), range.maximum));
    Settle();
    std::tie(left, right) = OtherLevels(kChorusIndex);
    EXPECT_NEAR(left, range.maximum * range.step, 1e-3f);
}

TEST_F(AuxPaneTest, OneClickOnAValueLabelOpensOneEdit)
{
    Host();
    for (const UINT label : {AuxVolumeLabelId(kChorusColumn), AuxBalanceLabelId(kChorusColumn)}) {
        SCOPED_TRACE(label);
        POINT at = CenterOf(label);
        // The input calls take screen coordinates, while the control rectangles are relative to
        // the pane.
        ASSERT_TRUE(ClientToScreen(pane_, &at));
        // The press opens the edit; the label's click, when the button comes up, must keep that one.
        MouseMoveInput(at);
        // Press and release are pumped separately, so that the window opened by the press can be
        // compared with the one found after the release.
        MouseButtonInput(at, MouseButton::Left, true);
        driver_.Pump();
        const HWND opened = GetDlgItem(pane_, static_cast<int>(label));
        ASSERT_NE(opened, nullptr);
        MouseButtonInput(at, MouseButton::Left, false);
        driver_.Pump();
        EXPECT_TRUE(IsWindow(opened));
        // A second edit opened by the click would have the same id but another handle.
        EXPECT_EQ(GetDlgItem(pane_, static_cast<int>(label)), opened);
        // Closes this edit before the next label is tried.
        ASSERT_TRUE(driver_.PressKey(opened, VK_RETURN));
        Settle();
    }

    // The label's click alone (no press reached the pane) still opens it.
    const UINT label = AuxVolumeLabelId(kChorusColumn);
    // An edit left over from the loop would make the last check pass without the click having done
    // anything.
    ASSERT_EQ(GetDlgItem(pane_, static_cast<int>(label)), nullptr);
    ASSERT_TRUE(driver_.Click(pane_, label));
    EXPECT_NE(GetDlgItem(pane_, static_cast<int>(label)), nullptr);
}

TEST_F(AuxPaneTest, AnotherClientUnloadingASlotDisablesItsColumn)
{
    Host();
    ASSERT_TRUE(Enabled(AuxVolumeLabelId(kChorusColumn)));
    ComRef<IKVFeatureObject> slot;
    ASSERT_EQ(other_.EffectSlots()[kChorusIndex]->QueryInterface(IID_IKVSource, reinterpret_cast<void**>(slot.Out())), S_OK);
    ASSERT_EQ(slot->UnloadEffect(0), S_OK);
    // The pane was not called, so it can learn of the unloading only through the notifications
    // handled here.
    Settle();
    EXPECT_FALSE(Enabled(AuxVolumeLabelId(kChorusColumn)));
    EXPECT_FALSE(Enabled(AuxMuteId(kChorusColumn)));
    for (UINT k = 0; k < kAuxPairs; ++k) EXPECT_FALSE(Enabled(AuxPairId(kChorusColumn, k))) << k;
    // The reverb's column is untouched.
    EXPECT_TRUE(Enabled(AuxVolumeLabelId(1)));
}

TEST_F(AuxPaneTest, TwoSlotsLeavePlaceholdersInColumnsThreeAndFour)
{
    // The change to the card is made before the devices open, as the count of two slots below
    // confirms.
    Host([] { DcsTest::SetFeatureOrder({"Effect Slot 1", "Effect Slot 2"}); });
    ASSERT_EQ(device_.EffectSlots().size(), 2u);
    EXPECT_TRUE(Enabled(AuxVolumeLabelId(2)));
    for (UINT s : {3u, 4u}) {
        EXPECT_TRUE(Visible(AuxNoVolumeId(s))) << s;
        EXPECT_TRUE(Visible(AuxNoBalanceId(s))) << s;
        EXPECT_FALSE(DialShown(AuxVolumeDialId(s))) << s;
        // A column without a slot has its label hidden, not just disabled.
        EXPECT_FALSE(Visible(AuxVolumeLabelId(s))) << s;
        EXPECT_FALSE(Enabled(AuxMuteId(s))) << s;
        // A click on a column without slot does nothing.
        driver_.Click(pane_, AuxMuteId(s));
        EXPECT_FALSE(Checked(AuxMuteId(s))) << s;
    }
}

TEST_F(AuxPaneTest, AnUnusableSlotHasItsColumnDisabled)
{
    // The card still lists this slot, but it cannot be bound, so the column must be treated like
    // an empty one.
    Host([] { DcsTest::SetObjectCount("Effect Slot 2", 0); });
    EXPECT_FALSE(Enabled(AuxVolumeLabelId(kChorusColumn)));
    EXPECT_FALSE(Enabled(AuxBalanceLabelId(kChorusColumn)));
    EXPECT_FALSE(Enabled(AuxMuteId(kChorusColumn)));
    EXPECT_TRUE(Enabled(AuxVolumeLabelId(1)));
}

TEST_F(AuxPaneTest, WithoutDeviceEveryColumnIsDisabled)
{
    // The steps are done one by one here because this pane must never be given a device; SetDevice
    // is not called.
    OpenDevices();
    Create();
    ASSERT_EQ(plugin_->Initialise(&GUID_NULL, ClientName(), 1), S_OK);
    ASSERT_EQ(plugin_->CreateWindow(TRUE, &host_), S_OK);
    ASSERT_EQ(plugin_->Show(TRUE), S_OK);
    pane_ = GetWindow(host_.m_hWnd, GW_CHILD);
    // The refresh makes the pane read its device again; finding none, it clears every column.
    ASSERT_EQ(plugin_->Command(KVSDCMD_REFRESH, 0, 0), S_OK);
    Settle();
    for (UINT s = 1; s <= kAuxColumns; ++s) {
        EXPECT_FALSE(Enabled(AuxVolumeLabelId(s))) << s;
        EXPECT_FALSE(Enabled(AuxMuteId(s))) << s;
        EXPECT_FALSE(Enabled(AuxPairId(s, 0))) << s;
        EXPECT_TRUE(Visible(AuxNoVolumeId(s))) << s;
    }
}

}  // namespace
