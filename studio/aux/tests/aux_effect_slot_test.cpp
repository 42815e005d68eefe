/*
 * Exercises CAuxEffectSlot through two clients of one card. slot_ is bound to the pane's device
 * and reports to window_, while other_ reads back what reached the card and makes the changes that
 * slot_ has to hear. Heard collects the resulting messages, so a test binds slot_ first and calls
 * Heard after the change. Slot indexes count from zero and the card's names from one: index 1 is
 * "Effect Slot 2".
 */
#include "studio/aux/aux_effect_slot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "outside/devicecontrol/dcs_test.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/wdm/virtual_clock.h"
#include "studio/shared/tests/studio_fixture.h"

namespace {

constexpr int kChorusSlot = 1;

// Two clients of the card: the pane's device and another program's.
class AuxSlotTest : public StudioFixture {
protected:
    void SetUp() override
    {
        CoInitialize(nullptr);
        ASSERT_EQ(DcsRegisterClassObjects(), S_OK);
        Start(true);
        KVMODECREATEW record{};
        record.cbSize = sizeof record;
        ASSERT_EQ(device_.Open(&record), S_OK);
        ASSERT_EQ(other_.Open(&record), S_OK);
        ASSERT_EQ(device_.EffectSlots().size(), 4u);
        Posted();
    }
    void TearDown() override
    {
        // The order matters: the slot lets go before the device it is bound to, both clients
        // before the server is reset and its class objects revoked, and COM closes last because
        // the releases still need it.
        slot_.Unbind();
        device_.Release();
        other_.Release();
        DcsTest::Reset();
        DcsRevokeClassObjects();
        StudioFixture::TearDown();
        CoUninitialize();
    }
    // The other client's left and right levels of a slot, in dB.
    std::pair<float, float> OtherLevels(int index)
    {
        ComRef<IKVChannelLevel> left, right;
        EXPECT_TRUE(GetStereoLevels(other_.EffectSlots()[static_cast<size_t>(index)].Get(), &left, &right));
        float l = 0, r = 0;
        // EXPECT_TRUE does not stop the helper, so either pointer can still be null here; that
        // side then reads as 0 dB.
        if (left) left->GetLevel(&l);
        if (right) right->GetLevel(&r);
        return {l, r};
    }
    // What the server delivered to the pane's window.
    std::vector<MSG> Heard()
    {
        // Drained before the queue is read, so that an empty result means nothing was sent, not
        // that something is still on its way.
        DcsTest::Drain();
        std::vector<MSG> out;
        for (const MSG& m : Posted())
            if (m.message == WM_AUX_SLOTEVENT || m.message == WM_AUX_SLOTCHANGED) out.push_back(m);
        return out;
    }

    kernel_host::ManualClockScope manual_;
    CStudioDevice device_;
    CStudioDevice other_;
    CAuxEffectSlot slot_;
};

TEST_F(AuxSlotTest, VolumeAndBalanceReachBothReturnLevels)
{
    ASSERT_TRUE(slot_.Bind(&device_, kChorusSlot, window_));
    EXPECT_EQ(slot_.Kind(), 2u);
    float step = 0;
    int position = 0, minimum = 0, maximum = 0;
    ASSERT_TRUE(slot_.GetVolume(&step, &position, &minimum, &maximum));
    ASSERT_GT(step, 0.0f);
    ASSERT_LT(minimum, maximum);

    // Positions count steps, and position times step is the level in dB: with a step of 0.5,
    // position -20 is -10 dB.
    const int target = (minimum + maximum) / 2;
    ASSERT_TRUE(slot_.SetVolumeBalance(target, 0));
    auto [left, right] = OtherLevels(kChorusSlot);
    EXPECT_NEAR(left, target * step, 1e-3f);
    EXPECT_NEAR(right, target * step, 1e-3f);
    int read = 0;
    ASSERT_TRUE(slot_.GetVolume(&step, &read, &minimum, &maximum));
    EXPECT_EQ(read, target);

    // Balance to the right lowers the left level toward the minimum by half the range's share; the right stays.
    ASSERT_TRUE(slot_.SetVolumeBalance(target, 50));
    std::tie(left, right) = OtherLevels(kChorusSlot);
    const float base = target * step, low = minimum * step, high = maximum * step;
    // The range cancels out, leaving base + 0.5 * (low - base). With base -20, low -60 and high 0
    // that is -20 + 60 * 0.5 * (-40) / 60 = -40 dB, halfway down to the minimum.
    const float expectedLeft = static_cast<float>(base + (high - low) * 0.5 * (low - base) / (high - low));
    EXPECT_NEAR(left, expectedLeft, 1e-3f);
    EXPECT_NEAR(right, base, 1e-3f);
    int balance = 0, bmin = 0, bmax = 0;
    float bstep = 0;
    ASSERT_TRUE(slot_.GetBalance(&bstep, &balance, &bmin, &bmax));
    EXPECT_EQ(bmin, -100);
    EXPECT_EQ(bmax, 100);
    EXPECT_EQ(balance, 50);

    // A null output pointer makes the whole read fail.
    EXPECT_FALSE(slot_.GetVolume(nullptr, &read, &minimum, &maximum));
}

TEST_F(AuxSlotTest, OwnWritesAreNotHeardAndAnotherClientsAre)
{
    ASSERT_TRUE(slot_.Bind(&device_, kChorusSlot, window_));
    ASSERT_TRUE(slot_.SetMute(TRUE));
    BOOL mute = FALSE;
    EXPECT_EQ(slot_.GetMute(&mute), 1);
    EXPECT_TRUE(mute);
    float step = 0;
    int position = 0, minimum = 0, maximum = 0;
    ASSERT_TRUE(slot_.GetVolume(&step, &position, &minimum, &maximum));
    // A level write follows the mute, so the empty queue below covers both kinds of own change.
    slot_.SetVolumeBalance(minimum, 0);
    EXPECT_TRUE(Heard().empty());

    // Another program unmutes the slot: the pane hears the mute's code for slot 1.
    CAuxEffectSlot elsewhere;
    // Bound without a window, since this slot only writes and has nothing to be told.
    ASSERT_TRUE(elsewhere.Bind(&other_, kChorusSlot, nullptr));
    ASSERT_TRUE(elsewhere.SetMute(FALSE));
    const std::vector<MSG> heard = Heard();
    ASSERT_FALSE(heard.empty());
    // Only the last message is checked; how many a mute of both channels produces is left open.
    EXPECT_EQ(heard.back().message, WM_AUX_SLOTEVENT);
    EXPECT_EQ(heard.back().wParam, static_cast<WPARAM>(KIVA_P1_MUTE));
    EXPECT_EQ(heard.back().lParam, kChorusSlot);
    // The return value tells whether the mute could be read and the argument carries its state;
    // the unbound slot in UnusableSlotsDoNotBind returns 0.
    EXPECT_EQ(slot_.GetMute(&mute), 1);
    EXPECT_FALSE(mute);
}

TEST_F(AuxSlotTest, PairButtonsMuteBothChannelsOfTheirPair)
{
    ASSERT_TRUE(slot_.Bind(&device_, kChorusSlot, window_));
    CAuxEffectSlot elsewhere;
    ASSERT_TRUE(elsewhere.Bind(&other_, kChorusSlot, nullptr));
    BOOL mute = TRUE;
    ASSERT_TRUE(elsewhere.GetPairMute(2, &mute));
    EXPECT_FALSE(mute);

    // The two pair calls have opposite senses: SetPairMute takes TRUE for audible, GetPairMute
    // answers TRUE for muted. FALSE here therefore reads back as TRUE below.
    ASSERT_TRUE(slot_.SetPairMute(2, FALSE));  // pair 2 (channels 2 and 3) no longer audible
    ASSERT_TRUE(elsewhere.GetPairMute(2, &mute));
    EXPECT_TRUE(mute);
    ASSERT_TRUE(elsewhere.GetPairMute(0, &mute));
    EXPECT_FALSE(mute);
    EXPECT_TRUE(Heard().empty());
    ASSERT_TRUE(elsewhere.SetPairMute(2, TRUE));
    const std::vector<MSG> heard = Heard();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().wParam, static_cast<WPARAM>(KIVA_P1_CHANNEL_MUTE));
    ASSERT_TRUE(slot_.GetPairMute(2, &mute));
    EXPECT_FALSE(mute);
    // Pairs run from 0 to 4, so 5 is the first index past the end.
    EXPECT_FALSE(slot_.GetPairMute(5, &mute));
}

TEST_F(AuxSlotTest, UnusableSlotsDoNotBind)
{
    EXPECT_FALSE(slot_.Bind(nullptr, 0, window_));
    // SetUp found four slots, so 4 is one past the last and -1 one before the first.
    EXPECT_FALSE(slot_.Bind(&device_, 4, window_));
    EXPECT_FALSE(slot_.Bind(&device_, -1, window_));
    // With no objects the slot is still in the card's list but has nothing to bind to.
    DcsTest::SetObjectCount("Effect Slot 2", 0);
    EXPECT_FALSE(slot_.Bind(&device_, kChorusSlot, window_));
    EXPECT_EQ(slot_.Index(), kChorusSlot);  // what was given stays stored
    int type = 0;
    EXPECT_FALSE(slot_.GetEffectType(&type));
    EXPECT_FALSE(slot_.SetVolumeBalance(0, 0));
    EXPECT_FALSE(slot_.SetMute(TRUE));
    BOOL mute = FALSE;
    EXPECT_EQ(slot_.GetMute(&mute), 0);
}

TEST_F(AuxSlotTest, MultichannelSlotMovesEveryChannelAndHasNoBalance)
{
    // Has to come before Bind, which settles the kind: 2 for the untouched chorus slot, 6 here.
    DcsTest::SetObjectCount("Effect Slot 2", 6);
    ASSERT_TRUE(slot_.Bind(&device_, kChorusSlot, window_));
    EXPECT_EQ(slot_.Kind(), 6u);
    float step = 0;
    int position = 0, minimum = 0, maximum = 0;
    ASSERT_TRUE(slot_.GetVolume(&step, &position, &minimum, &maximum));
    int balance = 0;
    EXPECT_FALSE(slot_.GetBalance(&step, &balance, &minimum, &maximum));
    // The balance of 80 must have no effect: both sides land on minimum + 1.
    ASSERT_TRUE(slot_.SetVolumeBalance(minimum + 1, 80));
    auto [left, right] = OtherLevels(kChorusSlot);
    EXPECT_NEAR(left, (minimum + 1) * step, 1e-3f);
    EXPECT_NEAR(right, (minimum + 1) * step, 1e-3f);
}

TEST_F(AuxSlotTest, NotificationsOfOtherFeatureTypesAreIgnored)
{
    ASSERT_TRUE(slot_.Bind(&device_, 3, window_));
    int type = 0;
    ASSERT_TRUE(slot_.GetEffectType(&type));
    EXPECT_EQ(type, -1);  // nothing loaded
    // Each of the two refused calls differs from the accepted one below in more than the property:
    // the first has 21 in place of 22, the second another event code.
    EXPECT_EQ(CAuxEffectSlot::OnNotify(KIVASPI_EVENT_FEATURE_CHANGE, KIVA_P1_LEVEL, 21, &slot_), E_FAIL);
    EXPECT_EQ(CAuxEffectSlot::OnNotify(2080, KIVA_P1_LEVEL, 22, &slot_), E_FAIL);
    EXPECT_TRUE(Heard().empty());
    // The shift binds before the or, so the argument is 3 * 256 + 22 = 790, with 22 in the low
    // byte and 3 above it. That 3 matches the bound index and is the wParam of the posted message.
    CAuxEffectSlot::OnNotify(KIVASPI_EVENT_FEATURE_CHANGE, KIVA_P1_EFFECT_LOADED, 22 | 3u << 8, &slot_);
    const std::vector<MSG> heard = Heard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].message, WM_AUX_SLOTCHANGED);
    EXPECT_EQ(heard[0].wParam, 3u);
}

}  // namespace
