/*
 * Checks the bass, subwoofer, speaker and headphone wrappers against the test device server. A
 * test attaches a wrapper to the device or the speaker endpoint, sets a value and reads it back
 * through the wrapper or the feature's own slot, so both directions of the step conversion are
 * covered. The card starts in stereo; MakeFiveOne changes the layout, and wrappers already
 * attached must follow it. Take is called before a change to drop earlier notifications, then
 * again to collect those the change caused.
 */
#include "console/framework/kiva_speaker.h"

#include <cmath>

#include "console/framework/spk_config.h"
#include "console/framework/tests/kiva_wrapper_fixture.h"

namespace {

class SpeakerWrapperTest : public KivaWrapperTest {
protected:
    // The speaker endpoint's configuration made 5.1 as the speaker screen does it; the announcement heard.
    void MakeFiveOne()
    {
        CSpkConfig2 config;
        ASSERT_TRUE(config.Init(nullptr, speakers_));
        int context = 0;
        ASSERT_NE(config.Advise(Record, &context), 0u);
        Take();
        ASSERT_EQ(config.SetConfigByGuid(&KIVA_SPKCFG_FIVE_ONE, SpeakerConfigGuidToMask(KIVA_SPKCFG_FIVE_ONE), 0, 3), S_OK);
        GUID layout{};
        DWORD physical = 0, fullRange = 0;
        ASSERT_EQ(config.GetSpeakerLayout(&layout, &physical, &fullRange), S_OK);
        EXPECT_EQ(physical, 0x3Fu);
        bool announced = false;
        // Other events may arrive in the same batch, so one match is enough; the address of the
        // local context proves that it came through this Advise.
        for (const Delivered& d : Take()) announced |= d.Event == 2059 && d.P1 == 0xC0002601 && d.Context == &context;
        EXPECT_TRUE(announced);
    }
};

}  // namespace

// The level (dB) and the frequency (Hz) keep separate steps; the state follows the layout.
TEST_F(SpeakerWrapperTest, BassBoostLevelAndFrequency)
{
    CKIVABassBoost boost;
    EXPECT_FALSE(boost.Init(nullptr, nullptr));
    ASSERT_TRUE(boost.Init(Device(), nullptr));
    EXPECT_TRUE(boost.Init(Device(), speakers_));  // attached already
    float first = 0, second = 0;
    // One object holds two conversions: the qualified base calls work on the level, while the
    // class's own methods of the same names hide them and work on the frequency. Both steps read
    // 1.0 until a range has been read.
    ASSERT_EQ(boost.CKIVABase::GetStep(&first), S_OK);
    ASSERT_EQ(boost.GetStep(&second), S_OK);
    EXPECT_EQ(first, 1.0f);
    EXPECT_EQ(second, 1.0f);

    int min = 0, max = 0;
    ASSERT_EQ(boost.CKIVABase::GetRange(&min, &max), S_OK);
    // The step is read again because GetRange may change it, and positions computed from the
    // earlier 1.0 could be wrong. With a step of 0.5, for example, 12 dB is position 24 and 4.5 dB
    // is position 9.
    ASSERT_EQ(boost.CKIVABase::GetStep(&first), S_OK);
    EXPECT_EQ(max, static_cast<int>(std::lround(12.0 / first)));
    ASSERT_EQ(boost.SetScaledValue5(static_cast<int>(std::lround(4.5 / first))), S_OK);
    EXPECT_EQ(Hundredths(boost, 4), 450);  // mB
    int position = 0;
    ASSERT_EQ(boost.CKIVABase::GetLevel(&position), S_OK);
    EXPECT_EQ(position, static_cast<int>(std::lround(4.5 / first)));

    ASSERT_EQ(boost.GetRange(&min, &max), S_OK);
    ASSERT_EQ(boost.GetStep(&second), S_OK);
    // Positions count from zero, not from the minimum: with a step of 10 the range would be 1 to
    // 20 and 80 Hz position 8.
    EXPECT_EQ(min, static_cast<int>(std::lround(10.0 / second)));
    EXPECT_EQ(max, static_cast<int>(std::lround(200.0 / second)));
    ASSERT_EQ(boost.SetLevel(static_cast<int>(std::lround(80.0 / second))), S_OK);
    EXPECT_EQ(Hundredths(boost, 7), 8000);  // 80 Hz
    ASSERT_EQ(boost.GetLevel(&position), S_OK);
    EXPECT_EQ(position, static_cast<int>(std::lround(80.0 / second)));
    // Reading the frequency's range left the level's conversion alone.
    float again = 0;
    ASSERT_EQ(boost.CKIVABase::GetStep(&again), S_OK);
    EXPECT_EQ(again, first);

    int context = 0;
    ASSERT_NE(boost.Advise(Record, &context), 0u);
    Take();
    ASSERT_EQ(boost.SetEnabled(TRUE), S_OK);
    DWORD state = 0;
    ASSERT_EQ(boost.CallFeature11(&state), S_OK);
    EXPECT_EQ(state, 1u);
    const std::vector<Delivered> heard = Take();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), (Delivered{2071, 0x80000100, 0x80000101, &context}));

    // With an LFE speaker the card has no bass boost.
    MakeFiveOne();
    // The attached wrapper is kept across the layout change: the refusal comes from the call
    // itself, without a new Init.
    EXPECT_EQ(boost.CallFeature11(&state), E_ACCESSDENIED);
    EXPECT_EQ(boost.GetFeatureState(), E_ACCESSDENIED);
    boost.Detach();
    EXPECT_EQ(boost.SetLevel(1), E_FAIL);
    EXPECT_EQ(boost.GetStep(&second), E_FAIL);
}

TEST_F(SpeakerWrapperTest, BassManagementCrossoverAndSubwooferGainAtFiveOne)
{
    CKIVABassManagement management;
    ASSERT_TRUE(management.Init(nullptr, speakers_));
    EXPECT_TRUE(management.Init(nullptr, speakers_));
    DWORD state = 0;
    // Attaching succeeds in stereo as well; it is reading the state that is refused, and the same
    // object works once the layout is 5.1.
    EXPECT_EQ(management.CallFeature8(&state), E_ACCESSDENIED);  // stereo: no subwoofer
    MakeFiveOne();
    ASSERT_EQ(management.CallFeature8(&state), S_OK);
    ASSERT_EQ(management.SetEnabled67(TRUE), S_OK);
    ASSERT_EQ(management.CallFeature8(&state), S_OK);
    EXPECT_EQ(state, 1u);
    int min = 0, max = 0, position = 0;
    ASSERT_EQ(management.GetRange(&min, &max), S_OK);
    float step = 0;
    ASSERT_EQ(management.GetStep(&step), S_OK);
    ASSERT_EQ(management.SetScaledValue5(static_cast<int>(std::lround(120.0 / step))), S_OK);
    EXPECT_EQ(Hundredths(management, 4), 12000);  // 120 Hz
    ASSERT_EQ(management.GetLevel(&position), S_OK);
    EXPECT_EQ(position, static_cast<int>(std::lround(120.0 / step)));

    CKIVASubWooferGain sub;
    EXPECT_FALSE(sub.Init(nullptr, nullptr));
    ASSERT_TRUE(sub.Init(Device(), nullptr));
    EXPECT_TRUE(sub.Init(Device(), nullptr));
    // Unlike bass boost, whose step starts at 1.0, this wrapper cannot convert until GetRange has
    // run, so both reading and writing fail.
    EXPECT_EQ(sub.GetLevel(&position), E_FAIL);  // no step before its range
    EXPECT_EQ(sub.SetScaledValue5(4), E_FAIL);
    EXPECT_EQ(sub.GetStep(nullptr), E_INVALIDARG);
    ASSERT_EQ(sub.GetRange(&min, &max), S_OK);
    ASSERT_EQ(sub.GetStep(&step), S_OK);
    EXPECT_EQ(max, static_cast<int>(std::lround(20.0 / step)));
    ASSERT_EQ(sub.SetEnabled(TRUE), S_OK);
    BOOL on = FALSE;
    ASSERT_EQ(sub.IsEnabled(&on), S_OK);
    EXPECT_TRUE(on);
    ASSERT_EQ(sub.SetScaledValue5(static_cast<int>(std::lround(7.5 / step))), S_OK);
    EXPECT_EQ(Hundredths(sub, 4), 750);  // mB
    ASSERT_EQ(sub.GetLevel(&position), S_OK);
    EXPECT_EQ(position, static_cast<int>(std::lround(7.5 / step)));
    DcsTest::FailNext(IID_IKVBassManagement, 6, E_FAIL);  // the server logs the sub gain under its feature
    // Set to TRUE beforehand, so that FALSE after the failed call shows that IsEnabled overwrites
    // the output even on failure.
    on = TRUE;
    EXPECT_EQ(sub.IsEnabled(&on), E_FAIL);
    EXPECT_FALSE(on);
    // A null output is accepted here, whereas GetStep above answers E_INVALIDARG.
    EXPECT_EQ(sub.IsEnabled(nullptr), S_OK);
}

TEST_F(SpeakerWrapperTest, TheSubwooferInterfaceFromAnObject)
{
    IKVBassManagement* management = nullptr;
    ASSERT_EQ(Device()->GetFeature(IID_IKVBassManagement, reinterpret_cast<void**>(&management)), S_OK);
    IKVEQ* eq = nullptr;
    ASSERT_EQ(Device()->GetFeature(IID_IKVEQ, reinterpret_cast<void**>(&eq)), S_OK);
    CKIVASubWooferGain sub;
    // Null and an object of another feature are turned away, and the wrapper stays free for the
    // next attempt.
    EXPECT_FALSE(sub.AttachInterface(nullptr));
    EXPECT_FALSE(sub.AttachInterface(eq));
    ASSERT_TRUE(sub.AttachInterface(management));
    EXPECT_FALSE(sub.AttachInterface(management));  // attached: the first stays
    EXPECT_EQ(sub.GetFeatureState(), E_ACCESSDENIED);  // stereo
    CKIVASpeakerCtrl speakers;
    EXPECT_FALSE(speakers.AttachInterface(management));
    eq->Release();
    management->Release();
}

TEST_F(SpeakerWrapperTest, SpeakerAndHeadphoneItems)
{
    CKIVASpeakerCtrl speakers;
    EXPECT_FALSE(speakers.Init(nullptr, nullptr));
    ASSERT_TRUE(speakers.Init(nullptr, speakers_));
    // A second Init answers false here, while bass boost, bass management and the subwoofer gain
    // answer true.
    EXPECT_FALSE(speakers.Init(nullptr, speakers_));  // attached already
    DWORD value = 9;
    ASSERT_EQ(speakers.CallFeature4x2(1u, &value), S_OK);
    EXPECT_EQ(value, 0u);  // item 1: headphones, off on a stereo card
    ASSERT_EQ(speakers.CallFeature5x2(1u, DWORD(1)), S_OK);
    EXPECT_EQ(CurrentSpeakerConfig(), 1u);  // the headphone configuration
    ASSERT_EQ(speakers.CallFeature4x2(1u, &value), S_OK);
    EXPECT_EQ(value, 1u);

    CKIVAHeadphoneCtrl headphones;
    ASSERT_TRUE(headphones.Init(Device(), nullptr));
    IUnknown* first = headphones.Feature();
    EXPECT_FALSE(headphones.Init(Device(), speakers_));
    EXPECT_EQ(headphones.Feature(), first);  // nothing changed
    int context = 0;
    ASSERT_NE(headphones.Advise(Record, &context), 0u);
    Take();
    for (UINT item : {1u, 2u}) {
        // Slots differ between the two wrappers: headphones read through 5 and write through 6,
        // speakers read through 4 and write through 5. Item 2 still reading 0 after item 1 was set
        // shows that they are separate.
        ASSERT_EQ(headphones.CallFeature5x2(item, &value), S_OK);
        EXPECT_EQ(value, 0u) << item;
        ASSERT_EQ(headphones.CallFeature6x2(item, DWORD(1)), S_OK);
        ASSERT_EQ(headphones.CallFeature5x2(item, &value), S_OK);
        EXPECT_EQ(value, 1u) << item;
    }
    bool heard = false;
    for (const Delivered& d : Take()) heard |= d.Event == 2049 && d.P1 == 0x80000202;
    EXPECT_TRUE(heard);
    headphones.Detach();
    EXPECT_EQ(headphones.CallFeature5x2(1u, &value), E_FAIL);
}
