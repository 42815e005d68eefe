// The equaliser band wrapper on the card's equaliser: positions in the band's steps, halves away from zero,
// nothing before the names were read, and no band beyond those read.
#include <vector>

#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/com/com_ref.h"
#include "studio/outputs/kiva_eq_bands.h"
#include "studio/outputs/tests/outputs_fixture.h"

namespace {

// Compares the wrapper with the card itself, whose equaliser is reached through the second device
// rather than through the wrapper under test.
class EqBandsTest : public OutputsFixture {
protected:
    void SetUp() override
    {
        OutputsFixture::SetUp();
        if (HasFatalFailure()) return;
        OpenDevices();
    }
    void TearDown() override
    {
        // The interfaces are let go before the base fixture is taken down.
        held_.clear();
        OutputsFixture::TearDown();
    }
    IKVEQ* Equaliser()
    {
        void* feature = nullptr;
        EXPECT_TRUE(ObtainFeature(FeatureRule::EndpointElseDevice, other_.GetDevice(), other_.GetEndpoint(), IID_IKVEQ, &feature));
        // Keeps the interface for the rest of the test, so the plain pointer returned stays usable
        // until TearDown.
        held_.emplace_back(static_cast<IUnknown*>(feature));
        return static_cast<IKVEQ*>(feature);
    }
    std::vector<ComRef<IUnknown>> held_;
};

TEST_F(EqBandsTest, BeforeTheNamesAreReadEveryBandCallFails)
{
    CKIVAEQBands bands;
    ASSERT_TRUE(bands.Init(device_.GetDevice(), device_.GetEndpoint()));
    int min = 0, max = 0, position = 0;
    EXPECT_FALSE(bands.GetBandRange(0, &min, &max));
    EXPECT_FALSE(bands.GetBandLevel(0, &position));
    EXPECT_FALSE(bands.SetBandLevel(0, 2));
    // An argument of 0 only returns the number of names already read; with 1, as in the tests
    // below, they are read from the card.
    EXPECT_EQ(bands.LoadBandNames(0), 0);
}

TEST_F(EqBandsTest, PositionsAreTheBandsStepsWithHalvesAwayFromZero)
{
    CKIVAEQBands bands;
    ASSERT_TRUE(bands.Init(device_.GetDevice(), device_.GetEndpoint()));
    const int count = bands.LoadBandNames(1);
    ASSERT_EQ(count, 10);
    EXPECT_EQ(bands.LoadBandNames(0), count);
    EXPECT_FALSE(bands.BandName(0).IsEmpty());
    int min = 0, max = 0;
    ASSERT_TRUE(bands.GetBandRange(2, &min, &max));
    EXPECT_EQ(min, -24);
    EXPECT_EQ(max, 24);
    EXPECT_EQ(bands.BandStep(2), 0.5f);

    IKVEQ* eq = Equaliser();
    ASSERT_NE(eq, nullptr);
    const struct {
        float level;
        // With a step of 0.5, 1.25 dB is 2.5 steps and must become 3, and -1.25 dB must become -3.
        // Rounding halves to even would give 2 and -2.
        int position;
    } cases[] = {{1.25f, 3}, {-1.25f, -3}, {1.0f, 2}, {-12.0f, -24}};
    for (const auto& c : cases) {
        ASSERT_EQ(eq->SetBand(2, c.level), S_OK) << c.level;
        // 99 lies outside -24 to 24, so a position that was never written shows up.
        int position = 99;
        ASSERT_TRUE(bands.GetBandLevel(2, &position));
        EXPECT_EQ(position, c.position) << c.level;
    }
    ASSERT_TRUE(bands.SetBandLevel(2, 7));
    float level = 0;
    ASSERT_EQ(eq->GetBand(2, &level), S_OK);
    // Position 7 times the step of 0.5.
    EXPECT_EQ(level, 3.5f);
}

TEST_F(EqBandsTest, ABandBeyondThoseReadIsRefused)
{
    CKIVAEQBands bands;
    ASSERT_TRUE(bands.Init(device_.GetDevice(), device_.GetEndpoint()));
    // The eighth name read fails, so just bands 0 to 6 are known.
    DcsTest::FailNext(IID_IKVEQ, 3, E_FAIL, 7);
    ASSERT_EQ(bands.LoadBandNames(1), 7);
    int min = 0, max = 0, position = 0;
    EXPECT_TRUE(bands.GetBandRange(6, &min, &max));
    // Refused bands must not reach the card at all, so the log may not grow. Band 9 would exist
    // had all ten names been read.
    const size_t calls = DcsTest::CallLog().size();
    EXPECT_FALSE(bands.GetBandRange(7, &min, &max));
    EXPECT_FALSE(bands.GetBandLevel(9, &position));
    EXPECT_FALSE(bands.SetBandLevel(12, 1));
    EXPECT_EQ(DcsTest::CallLog().size(), calls);
}

TEST_F(EqBandsTest, ThePreAmpHasItsOwnStep)
{
    CKIVAEQBands bands;
    ASSERT_TRUE(bands.Init(device_.GetDevice(), device_.GetEndpoint()));
    int min = 0, max = 0, position = 0;
    ASSERT_TRUE(bands.GetPreAmpRange(&min, &max));
    EXPECT_EQ(min, -48);
    EXPECT_EQ(max, 0);
    ASSERT_TRUE(bands.SetPreAmpLevel(-5));
    ASSERT_TRUE(bands.GetPreAmpLevel(&position));
    EXPECT_EQ(position, -5);
    float level = 0;
    ASSERT_EQ(Equaliser()->GetPre(&level), S_OK);
    // -5 positions of 0.5 dB. The pre-amp has no names to read, so LoadBandNames isn't needed
    // first.
    EXPECT_EQ(level, -2.5f);
}

TEST(EqBandsAlone, WithoutAFeatureTheSwitchRemembersItsFlag)
{
    CKIVAEQBands bands;
    EXPECT_FALSE(bands.Init(nullptr, nullptr));
    EXPECT_FALSE(bands.GetEnabled());
    // The call reports failure because no feature is bound, yet the flag is kept, and GetEnabled
    // returns it from then on.
    EXPECT_FALSE(bands.SetEnabled(TRUE));
    EXPECT_TRUE(bands.GetEnabled());
    EXPECT_TRUE(bands.HasEnabledState());
    EXPECT_EQ(bands.LoadBandNames(1), 0);
    int min = 0, max = 0;
    EXPECT_FALSE(bands.GetPreAmpRange(&min, &max));
    EXPECT_FALSE(bands.SetPreAmpLevel(1));
}

TEST_F(EqBandsTest, TheSwitchIsTheCards)
{
    CKIVAEQBands bands;
    ASSERT_TRUE(bands.Init(device_.GetDevice(), device_.GetEndpoint()));
    ASSERT_TRUE(bands.HasEnabledState());
    for (BOOL on : {FALSE, TRUE}) {
        ASSERT_TRUE(bands.SetEnabled(on));
        EXPECT_EQ(bands.GetEnabled(), on);
        // 7 is neither state, so the comparison fails if State writes nothing.
        DWORD state = 7;
        ASSERT_EQ(Equaliser()->State(&state), S_OK);
        EXPECT_EQ(state, static_cast<DWORD>(on));
    }
    // With a feature bound, HasEnabledState depends on the card's answer; without one, as in the
    // test above, it is true.
    DcsTest::FailNext(IID_IKVEQ, 12, E_FAIL);
    EXPECT_FALSE(bands.HasEnabledState());
}

}  // namespace
