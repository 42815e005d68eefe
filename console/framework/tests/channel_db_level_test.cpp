/*
 * Tests how a slider position from 0 to 100 becomes decibel levels on a multi-channel control and
 * back. A CChannelDbLevel is filled from a control by ReadBassLevel or ReadTrebleLevel, then
 * SetLevel writes the channels and GetPartLevelPercent reads the position; Release ends the use of
 * the control. Most of the tests run on a fake control whose levels and reference count can be
 * inspected, and the last one goes through an endpoint of the simulated card.
 */
#include "console/framework/channel_db_level.h"

#include <cmath>
#include <vector>

#include "console/framework/mm_device.h"
#include "console/framework/topology_endpoint.h"
#include "console/framework/testing/server/core_audio_fixture.h"

namespace {

// A per-channel bass control with a range and channel count of the test's choosing.
struct FakeBass final : IPerChannelDbLevel {
    // The test itself holds the first reference. Release only counts down and deletes nothing,
    // because the fakes live on the stack, so a count of 1 shows that the code under test gave
    // back all it took.
    ULONG refs = 1;
    std::vector<float> levels;
    float minDb, maxDb, stepDb;
    FakeBass(UINT channels, float minDb, float maxDb, float stepDb, float start)
        : levels(channels, start), minDb(minDb), maxDb(maxDb), stepDb(stepDb) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // Only the bass interface is answered; a request for IUnknown fails as well.
        if (riid != IID_IAudioBass) return *object = nullptr, E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetChannelCount(UINT* channels) override { return *channels = static_cast<UINT>(levels.size()), S_OK; }
    // The channel argument is ignored: all channels share one range and step.
    HRESULT GetLevelRange(UINT, float* a, float* b, float* s) override { return *a = minDb, *b = maxDb, *s = stepDb, S_OK; }
    HRESULT GetLevel(UINT channel, float* db) override
    {
        // A channel past the end is an error and not a write outside the vector.
        if (channel >= levels.size()) return E_INVALIDARG;
        return *db = levels[channel], S_OK;
    }
    HRESULT SetLevel(UINT channel, float db, LPCGUID) override
    {
        if (channel >= levels.size()) return E_INVALIDARG;
        return levels[channel] = db, S_OK;
    }
    // The calls that set several channels at once are refused, so a changed level proves that
    // SetLevel was called for that channel.
    HRESULT SetLevelUniform(float, LPCGUID) override { return E_NOTIMPL; }
    HRESULT SetLevelAllChannels(float[], ULONG, LPCGUID) override { return E_NOTIMPL; }
};

TEST(ChannelDbLevel, SnapsToTheNearestStepAwayFromZeroAtHalf)
{
    // Range and step are filled in by hand, since snapping needs no control. 25 lies above the
    // maximum and ends at 20, and -0.2 goes to the step at 0.
    CChannelDbLevel r;
    r.minimum = -20.0f;
    r.maximum = 20.0f;
    r.step = 1.0f;
    const struct {
        float in, out;
    } cases[] = {{-7.8f, -8.0f}, {-7.5f, -7.0f}, {7.8f, 8.0f}, {7.5f, 7.0f}, {25.0f, 20.0f}, {-0.2f, 0.0f}};
    for (const auto& c : cases) EXPECT_EQ(r.SnapToStep(c.in), c.out) << c.in;
}

TEST(ChannelDbLevel, FullPositionOnADecibelScaleSetsEveryChannelToTheTop)
{
    // The position is linear in dB here: (-30 + 60) * 100 / 60 = 50.
    FakeBass bass(6, -60.0f, 0.0f, 0.5f, -30.0f);
    CChannelDbLevel r;
    ASSERT_TRUE(ReadBassLevel(&r, &bass, FALSE));
    int position = -1;
    ASSERT_TRUE(GetPartLevelPercent(&r, &position));
    EXPECT_EQ(position, 50);
    ASSERT_TRUE(r.SetLevel(100, nullptr));
    for (float level : bass.levels) EXPECT_EQ(level, 0.0f);
    r.Release();
    EXPECT_EQ(bass.refs, 1u);
}

// On the linear scale the channels keep their distance, and a trip through 0 keeps the balance.
TEST(ChannelDbLevel, LinearScaleKeepsTheBalanceAlsoThroughZero)
{
    // The fine step keeps rounding small: each channel moves by at most 0.005 dB when it is
    // snapped, so a difference of two levels stays well inside the tolerance of 0.02.
    FakeBass bass(2, -60.0f, 0.0f, 0.01f, -60.0f);
    bass.levels = {-10.0f, -20.0f};
    CChannelDbLevel r;
    ASSERT_TRUE(ReadBassLevel(&r, &bass, TRUE));
    ASSERT_TRUE(r.SetLevel(50, nullptr));
    // A common factor on linear amplitudes is a common shift in dB, so the 10 dB between the
    // channels must survive.
    EXPECT_NEAR(bass.levels[0] - bass.levels[1], 10.0f, 0.02f);
    const float before[2] = {bass.levels[0], bass.levels[1]};

    // At 0 both channels sit at the minimum and the control no longer shows their balance. The way
    // back to 50 therefore depends on what r remembered.
    ASSERT_TRUE(r.SetLevel(0, nullptr));
    EXPECT_EQ(bass.levels[0], -60.0f);
    EXPECT_EQ(bass.levels[1], -60.0f);
    int position = -1;
    ASSERT_TRUE(GetPartLevelPercent(&r, &position));
    EXPECT_EQ(position, 0);
    ASSERT_TRUE(r.SetLevel(50, nullptr));
    EXPECT_NEAR(bass.levels[0], before[0], 0.02f);
    EXPECT_NEAR(bass.levels[1], before[1], 0.02f);
    r.Release();
}

TEST(ChannelDbLevel, ManyChannelsCountAsSixteenAndDegenerateRangesAreUnavailable)
{
    FakeBass wide(18, -12.0f, 12.0f, 0.5f, 0.0f);
    CChannelDbLevel r;
    ASSERT_TRUE(ReadBassLevel(&r, &wide, FALSE));
    EXPECT_EQ(r.channelCount, 16u);
    ASSERT_TRUE(r.SetLevel(100, nullptr));
    // Index 15 is the last of the sixteen channels that are driven; index 16 keeps its starting
    // level.
    EXPECT_EQ(wide.levels[15], 12.0f);
    EXPECT_EQ(wide.levels[16], 0.0f);
    r.Release();

    // No span or no step: the control is not held, and nothing divides by zero.
    for (FakeBass bad : {FakeBass(2, 0.0f, 0.0f, 0.5f, 0.0f), FakeBass(2, -12.0f, 12.0f, 0.0f, 0.0f)}) {
        CChannelDbLevel none;
        EXPECT_FALSE(ReadBassLevel(&none, &bad, FALSE));
        EXPECT_FALSE(none.levelControl);
        EXPECT_FALSE(none.SetLevel(50, nullptr));
        EXPECT_FALSE(GetPartLevelPercent(&none, nullptr));
        // A failed read must also give back any reference it took on the way.
        EXPECT_EQ(bad.refs, 1u);
    }
}

using ChannelDbLevelOnCard = CoreAudioFixture;

// One slider position on the card's treble part reaches both channels, in dB, snapped to its 0.5 dB step.
TEST_F(ChannelDbLevelOnCard, OnePositionReachesEveryChannelOfTheTreblePart)
{
    IMMDevice* speakers = Endpoint(cardaudio::kSpeakers);
    CTopologyEndpoint endpoint;
    ASSERT_TRUE(endpoint.Create(speakers, eRender, FALSE));
    speakers->Release();
    CTopologyPart* treble = FindPartMatching(endpoint.paths.GetAt(0), IID_IAudioTreble);
    ASSERT_NE(treble, nullptr);
    CChannelDbLevel r;
    ASSERT_TRUE(ReadTrebleLevel(&r, treble->FindControl(IID_IAudioTreble)->control.Get(), FALSE));
    EXPECT_EQ(r.channelCount, 2u);
    ASSERT_TRUE(r.SetLevel(73, nullptr));  // -12 + 24 * 0.73 = 5.52 -> 5.5
    cardaudio::ControlState state;
    // The levels are read from the card itself and not through r, which proves that they arrived
    // there.
    cardaudio::CardAudio::Get().Control(cardaudio::CardAudio::Get().Named().Treble, &state);
    EXPECT_EQ(state.Level[0], 5.5f);
    EXPECT_EQ(state.Level[1], 5.5f);
    int position = 0;
    // The result has to be rounded: cutting 72.9 to 72 would move the slider back one place after
    // the user let go at 73.
    GetPartLevelPercent(&r, &position);
    EXPECT_EQ(position, 73);  // (5.5 + 12) * 100 / 24 = 72.9
    r.Release();
}

}  // namespace
