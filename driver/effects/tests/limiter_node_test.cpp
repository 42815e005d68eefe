/*
 * Checks a look-ahead peak limiter at two levels. The per-channel static functions are driven
 * directly with blocks of samples, where delay, gain slopes and peak search can be compared with
 * computed values. The whole node is then rendered between a test source and a sink to check runs,
 * restarts, format changes and failures. Output lags input by the look-ahead, so a test usually
 * needs one period to fill the delay line and a second one to see those samples leave.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "driver/effects/limiter_node.h"
#include "driver/engine/period_buffer.h"
#include "driver/engine/testing/test_formats.h"
#include "driver/engine/testing/test_nodes.h"

namespace {

// One channel of samples fed period by period through TrackPeaks.
struct Channel {
    // The rate goes in before the reset, so the channel starts with its look-ahead and slopes set.
    explicit Channel(ULONG rate)
    {
        CLimiterNode::SetRate(state, rate);
        CLimiterNode::ResetChannel(state);
    }
    // The block is taken by value because TrackPeaks overwrites it in place with the delayed,
    // limited samples. The state carries over, so successive calls form one continuous stream.
    std::vector<float> Run(std::vector<float> block)
    {
        CLimiterNode::TrackPeaks(state, block.data(), static_cast<ULONG>(block.size()));
        return block;
    }
    LimiterChannel state;
};

// The window's peaks by one pass over it in order, a later position taking the peak only when it is larger.
LimiterPeaks PeaksInOrder(const LimiterChannel& channel, const float* block, ULONG frames)
{
    LimiterPeaks peaks;
    const ULONG lookAhead = channel.LookAhead;
    for (ULONG k = 0; k < lookAhead + frames; ++k) {
        // Window position k counts from the sample that leaves next. The delay line is read from
        // WriteIndex and wraps: with a look-ahead of 144 and WriteIndex 143, k = 0 reads slot 143
        // and k = 1 reads slot 0. From k = 144 on, the samples come from the new block.
        const float v = k < lookAhead ? channel.DelayLine[(channel.WriteIndex + k) % lookAhead] : block[k - lookAhead];
        // The strict comparison keeps the earliest of equal peaks, and it is false for a NaN, so
        // NaNs never become the peak.
        if (std::fabs(v) > peaks.Peak) {
            peaks.Peak = std::fabs(v);
            peaks.At = k;
        }
        // The first `frames` positions are the ones that leave during this block, so the running
        // peak is saved there. With 300 frames and a look-ahead of 144 they cover the whole delay
        // line and the first 156 samples of the block.
        if (k == frames - 1) {
            peaks.Leaving = peaks.Peak;
            peaks.LeavingAt = peaks.At;
        }
    }
    return peaks;
}

TEST(LimiterNode, PeaksAreTheFirstLargestMagnitudesWhereverTheDelayLineWraps)
{
    LimiterChannel channel;
    CLimiterNode::SetRate(channel, 48000);
    const ULONG lookAhead = channel.LookAhead;
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, 11);
    const float nan = std::nanf("");
    const float inf = INFINITY;
    // Few distinct magnitudes, so ties are common; NaNs, infinities, subnormals and signed zeros among them.
    const float values[] = {0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 3.0f, nan, -nan, 1e-40f, inf, -2.0f};
    const auto draw = [&] { return values[pick(random)]; };
    struct Case {
        ULONG writeIndex, frames;
        bool quiet;  // only zeros and NaNs
    };
    // The look-ahead is 144 here. The cases cover a delay line that starts at slot 0, one that
    // wraps after its first or before its last slot, a single frame, a block as long as the
    // look-ahead, and blocks longer than it.
    const Case cases[] = {{0, 128, false},  {1, 128, false},  {143, 128, false}, {70, 1, false},    {70, 144, false},
                          {16, 300, false}, {100, 50, false}, {0, 128, true},    {90, 200, true}};
    for (const Case& c : cases) {
        for (int round = 0; round < 200; ++round) {
            channel.WriteIndex = static_cast<LONG>(c.writeIndex);
            std::vector<float> block(c.frames);
            for (ULONG i = 0; i < lookAhead; ++i) channel.DelayLine[i] = c.quiet ? (i % 3 ? 0.0f : nan) : draw();
            for (float& v : block) v = c.quiet ? (pick(random) % 2 ? -0.0f : nan) : draw();
            const LimiterPeaks want = PeaksInOrder(channel, block.data(), c.frames);
            const LimiterPeaks got = CLimiterNode::FindPeaks(channel, block.data(), c.frames);
            // The bits are compared because == would treat 0.0 and -0.0 as equal and would fail on
            // two identical NaNs.
            ASSERT_EQ(std::bit_cast<ULONG>(got.Peak), std::bit_cast<ULONG>(want.Peak)) << c.writeIndex << " " << c.frames;
            ASSERT_EQ(got.At, want.At) << c.writeIndex << " " << c.frames;
            ASSERT_EQ(std::bit_cast<ULONG>(got.Leaving), std::bit_cast<ULONG>(want.Leaving))
                << c.writeIndex << " " << c.frames;
            ASSERT_EQ(got.LeavingAt, want.LeavingAt) << c.writeIndex << " " << c.frames;
        }
    }
}

TEST(LimiterNode, LookAheadAndSlopesFollowTheRate)
{
    // The look-ahead is 3 ms rounded down to whole samples: 44100 * 0.003 = 132.3 gives 132, and
    // 22050 * 0.003 = 66.15 gives 66.
    struct Case {
        ULONG rate, lookAhead;
    } cases[] = {{22050, 66}, {44100, 132}, {48000, 144}, {96000, 288}, {192000, 576}};
    for (const Case& c : cases) {
        LimiterChannel channel;
        CLimiterNode::SetRate(channel, c.rate);
        EXPECT_EQ(channel.LookAhead, c.lookAhead) << c.rate;
        // The attack step would cross the full gain range in 5 ms and the release step in 50 ms,
        // which at 48000 is 240 and 2400 samples.
        EXPECT_EQ(channel.AttackStep, 1.0f / (static_cast<float>(c.rate) * 0.005f)) << c.rate;
        EXPECT_EQ(channel.ReleaseStep, 1.0f / (static_cast<float>(c.rate) * 0.05f)) << c.rate;
        EXPECT_EQ(channel.Gain, 1.0f);
    }
    LimiterChannel channel;
    CLimiterNode::SetRate(channel, 48000);
    EXPECT_FLOAT_EQ(channel.AttackStep, 1.0f / 240);
    EXPECT_FLOAT_EQ(channel.ReleaseStep, 1.0f / 2400);
    // A rate the delay line cannot hold is kept inside it.
    CLimiterNode::SetRate(channel, 384000);
    EXPECT_EQ(channel.LookAhead, LimiterDelayCapacity);
    CLimiterNode::SetRate(channel, 0);
    // Even at rate 0 one slot remains, so an index taken modulo LookAhead stays defined.
    EXPECT_EQ(channel.LookAhead, 1u);
}

TEST(LimiterNode, BelowFullScaleIsAnExactDelay)
{
    for (ULONG rate : {44100u, 48000u}) {
        Channel channel(rate);
        const ULONG lookAhead = channel.state.LookAhead;
        std::mt19937 random(rate);
        // The range goes above 0.98 on purpose: a sample of 0.99 passes unchanged, although a peak
        // that does need limiting is brought down to 0.98.
        std::uniform_real_distribution<float> value(-0.999f, 0.999f);
        std::vector<float> in(1000), out;
        for (float& v : in) v = value(random);
        // Odd period sizes: the delay does not depend on the split.
        for (size_t at = 0, size = 100; at < in.size(); at += size, size = size == 100 ? 37 : 100) {
            // The chunks alternate between 100 and 37 samples. Seven pairs reach 959, so the last
            // chunk is cut to the remaining 41.
            const size_t end = std::min(in.size(), at + size);
            auto block = channel.Run(std::vector<float>(in.begin() + at, in.begin() + end));
            out.insert(out.end(), block.begin(), block.end());
        }
        for (size_t i = 0; i < out.size(); ++i) {
            // The first look-ahead's worth of output is the empty delay line. The last inputs are
            // still waiting in the line at the end and are not compared.
            const float expected = i < lookAhead ? 0.0f : in[i - lookAhead];
            ASSERT_EQ(out[i], expected) << rate << " sample " << i;
        }
    }
}

TEST(LimiterNode, SinglePeakIntoSilenceJumpsHoldsAndReleases)
{
    Channel channel(48000);
    std::vector<float> period(144, 0.0f);
    // The target gain for this peak is 0.98 / 2 = 0.49. It enters at position 50 and leaves at
    // position 50 of the next period, one look-ahead of 144 samples later.
    period[50] = 2.0f;
    auto out = channel.Run(period);
    // Only silence leaves in this period, so the gain goes to the target at once.
    for (float v : out) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(channel.state.Gain, 0.98f / 2.0f);

    out = channel.Run(std::vector<float>(144, 0.0f));
    EXPECT_EQ(out[50], 2.0f * (0.98f / 2.0f));
    EXPECT_FLOAT_EQ(out[50], 0.98f);
    EXPECT_EQ(channel.state.Gain, 0.49f);  // held: the release would bring the peak above the ceiling

    // From here the gain rises by 1/2400 per sample and snaps to unity at 0.995.
    float gain = channel.state.Gain;
    int periods = 0;
    // Each full period adds 144 / 2400 = 0.06. Eight periods bring the gain from 0.49 to 0.97, and
    // the ninth passes 0.995 and snaps to 1. The limit of 20 ends the loop if the gain never gets
    // there.
    while (channel.state.Gain != 1.0f && periods < 20) {
        channel.Run(std::vector<float>(144, 0.0f));
        ++periods;
        // The period that snaps to unity is left out, because its rise is not the regular 0.06.
        if (channel.state.Gain != 1.0f) {
            EXPECT_NEAR(channel.state.Gain - gain, 144.0f / 2400.0f, 1e-4f);
            EXPECT_LT(channel.state.Gain, 0.995f);
        }
        gain = channel.state.Gain;
    }
    // 0.505 to go at 1/2400 per sample: 1212 samples, the ninth period.
    EXPECT_EQ(periods, 9);
    EXPECT_EQ(channel.state.Gain, 1.0f);
}

TEST(LimiterNode, WaitingPeakPullsTheGainDownLinearlyAtMostTheAttackStep)
{
    // The slope needed is the distance to the target gain over the 144 samples until the peak
    // leaves. For 2.0 that is 0.51 / 144 = 0.0035, below the attack step of 1 / 240 = 0.0042. For
    // 4.0 it is 0.755 / 144 = 0.0052, so the attack step takes over.
    struct Case {
        float peak;
        float slope;  // expected gain change per sample
    } cases[] = {
        {2.0f, (0.49f - 1.0f) / 144.0f},  // unlimited: reaches 0.49 at the peak's position
        {4.0f, -1.0f / 240.0f},            // limited to the attack step
    };
    for (const Case& c : cases) {
        Channel channel(48000);
        // Fills the delay line with audible samples. If silence were leaving, the gain would jump
        // to its target instead of sloping down.
        channel.Run(std::vector<float>(144, 0.5f));
        std::vector<float> period(144, 0.5f);
        // At the start of the block the peak has exactly one look-ahead, 144 samples, before it
        // leaves.
        period[0] = c.peak;
        auto out = channel.Run(period);
        EXPECT_EQ(out[0], 0.5f);  // the first sample leaves at unity
        for (size_t i = 1; i < out.size(); ++i) {
            // The samples leaving in this period are all 0.5 before the gain, so dividing by 0.5
            // turns an output difference into a gain difference.
            const float step = (out[i] - out[i - 1]) / 0.5f;
            ASSERT_NEAR(step, c.slope, 2e-6f) << c.peak << " sample " << i;
            ASSERT_GE(step, -1.0f / 240.0f - 1e-6f);
        }
        // Taken before the next period, because the gain reached at the end of this one is what
        // the peak is multiplied by. For the 4.0 peak that is 1 - 144 / 240 = 0.4, so it leaves at
        // 1.6.
        const float gain = channel.state.Gain;
        out = channel.Run(std::vector<float>(144, 0.5f));
        // Unlimited, the peak leaves at the ceiling; limited, only as far down as the slope got.
        EXPECT_NEAR(out[0], c.peak == 2.0f ? 0.98f : 4.0f * (1.0f - 144.0f / 240.0f), 1e-5f);
        EXPECT_EQ(out[0], c.peak * gain);
    }
}

TEST(LimiterNode, SilenceLeavingWithALoudPeakSetsTheGainAtOnce)
{
    Channel channel(48000);
    std::vector<float> period(144, 0.0f);
    // The peak sits in the last slot, as far from leaving as it can be. Only zeros leave in this
    // period, so the gain still goes straight to 0.98 / 4 = 0.245 without an attack slope.
    period[143] = 4.0f;
    channel.Run(period);
    EXPECT_EQ(channel.state.Gain, 0.245f);
    EXPECT_EQ(channel.state.Gain, 0.98f / 4.0f);
}

// A node on a source of one constant per position, ending in a sink.
struct LimiterChain {
    explicit LimiterChain(SampleFormat format, std::function<float(ULONG, ULONGLONG)> signal)
        : source(format, std::move(signal))
    {
        // Starts as a failure, so the check below passes only if the constructor writes its
        // result.
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        limiter = std::make_unique<CLimiterNode>(&status, &source);
        EXPECT_EQ(status, STATUS_SUCCESS);
        sink = std::make_unique<CTestSinkNode>(limiter.get());
        EXPECT_EQ(buffer.Allocate(144, 0), STATUS_SUCCESS);
    }
    // Takes the chain down from the sink upwards, as each node was built on the one before it and
    // the source must outlive the limiter.
    ~LimiterChain()
    {
        sink.reset();
        limiter.reset();
    }
    NTSTATUS Render(ULONG frames)
    {
        // The frame count may change from call to call, but must stay within the 144 frames
        // allocated in the constructor.
        buffer.Buffer.Frames = frames;
        return limiter->Render(buffer.Buffer, PeriodContext(0));
    }
    CTestSourceNode source;
    std::unique_ptr<CLimiterNode> limiter;
    std::unique_ptr<CTestSinkNode> sink;
    CPeriodBuffer buffer;
};

TEST(LimiterNode, EveryRunStartsWithEmptyDelayLines)
{
    LimiterChain chain(Mono48k, [](ULONG, ULONGLONG) { return 0.25f; });
    // The first period brings out the empty delay line and the second the 0.25 samples that the
    // first one stored.
    ASSERT_EQ(chain.Render(144), STATUS_SUCCESS);
    ASSERT_EQ(chain.Render(144), STATUS_SUCCESS);
    EXPECT_EQ(chain.buffer.Buffer.Channel[0][0], 0.25f);
    // The states are set on the source alone, so the limiter learns of the new run through the
    // chain. The zeros below show that the 0.25 samples left in its delay line were dropped.
    ASSERT_EQ(chain.source.SetState(KSSTATE_ACQUIRE), STATUS_SUCCESS);
    ASSERT_EQ(chain.source.SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    ASSERT_EQ(chain.source.SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(chain.Render(144), STATUS_SUCCESS);
    for (ULONG i = 0; i < 144; ++i) ASSERT_EQ(chain.buffer.Buffer.Channel[0][i], 0.0f) << i;
    ASSERT_EQ(chain.Render(144), STATUS_SUCCESS);
    EXPECT_EQ(chain.buffer.Buffer.Channel[0][0], 0.25f);
}

// A restart after a stop that changed nothing (a rate the output refused) is no new run: what waits in the
// look-ahead comes out next, where it belongs.
TEST(LimiterNode, ARestartKeepsTheLookAheadAndTheRunAfterItStillStartsEmpty)
{
    // The ramp stays below 0.5, so the gain stays at unity, and its changing values show which
    // frame comes out. After two periods frames 144 to 287 are waiting, and these must follow the
    // restart.
    const auto ramp = [](ULONGLONG f) { return 0.001f * static_cast<float>(f % 500); };
    LimiterChain chain(Mono48k, [&ramp](ULONG, ULONGLONG f) { return ramp(f); });
    ASSERT_EQ(chain.Render(144), STATUS_SUCCESS);
    ASSERT_EQ(chain.Render(144), STATUS_SUCCESS);
    ASSERT_EQ(chain.limiter->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    ASSERT_EQ(chain.limiter->Restart(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(chain.limiter->State, KSSTATE_RUN);
    ASSERT_EQ(chain.Render(144), STATUS_SUCCESS);
    for (ULONG i = 0; i < 144; ++i) ASSERT_EQ(chain.buffer.Buffer.Channel[0][i], ramp(144 + i)) << i;
    // A stop and a plain step into RUN is a new run: the look-ahead starts empty again.
    ASSERT_EQ(chain.limiter->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    ASSERT_EQ(chain.limiter->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(chain.Render(144), STATUS_SUCCESS);
    for (ULONG i = 0; i < 144; ++i) ASSERT_EQ(chain.buffer.Buffer.Channel[0][i], 0.0f) << i;
}

// The mask 0x33 has bits 0, 1, 4 and 5 set, so buffers and channel records are indexed by position
// and not by a packed channel number.
TEST(LimiterNode, PresentPositionsAreLimitedWithTheirOwnRecords)
{
    // Position 4 carries a loud peak; the others stay quiet.
    LimiterChain chain({48000, SampleTypeFloat, 4, 0x33},
                       [](ULONG p, ULONGLONG f) { return p == 4 && f == 10 ? 3.0f : 0.5f; });
    std::fill_n(chain.buffer.Buffer.Channel[2], 144, 7.0f);  // not present: must stay as it is
    ASSERT_EQ(chain.Render(144), STATUS_SUCCESS);
    ASSERT_EQ(chain.Render(144), STATUS_SUCCESS);
    // The peak of 3.0 needs a gain of 0.98 / 3 = 0.327. Release takes about 1600 samples from
    // there, so the record is still below unity after the second period.
    EXPECT_LT(chain.limiter->ChannelStates[4].Gain, 1.0f);
    for (ULONG p : {0u, 1u, 5u}) EXPECT_EQ(chain.limiter->ChannelStates[p].Gain, 1.0f) << p;
    EXPECT_EQ(chain.buffer.Buffer.Channel[2][0], 7.0f);
    EXPECT_EQ(chain.buffer.Buffer.Channel[0][10], 0.5f);
    EXPECT_EQ(chain.buffer.Buffer.Channel[5][10], 0.5f);
    EXPECT_LE(chain.buffer.Buffer.Channel[4][10], 0.98f + 1e-6f);
    // The lower bound shows that the peak was brought down to the ceiling and not far below it.
    EXPECT_GT(chain.buffer.Buffer.Channel[4][10], 0.9f);
}

TEST(LimiterNode, RateChangeSetsTheLookAheadAndClearsAtTheNextPeriod)
{
    LimiterChain chain(Mono48k, [](ULONG, ULONGLONG) { return 0.25f; });
    ASSERT_EQ(chain.Render(144), STATUS_SUCCESS);
    EXPECT_EQ(chain.limiter->ChannelStates[0].LookAhead, 144u);
    ASSERT_EQ(chain.limiter->OnInputFormat({44100, SampleTypeFloat, 1, 0}), STATUS_SUCCESS);
    // The new look-ahead applies at once, while the clearing waits for the next render. That
    // render is 132 frames long, so it returns exactly one empty delay line.
    EXPECT_EQ(chain.limiter->ChannelStates[0].LookAhead, 132u);
    EXPECT_TRUE(chain.limiter->ResetPending);
    EXPECT_EQ(chain.limiter->OutputFormat.SampleRate, 44100u);
    ASSERT_EQ(chain.Render(132), STATUS_SUCCESS);
    for (ULONG i = 0; i < 132; ++i) ASSERT_EQ(chain.buffer.Buffer.Channel[0][i], 0.0f) << i;
    // Refused while running, and nothing changes.
    chain.limiter->State = KSSTATE_RUN;
    // State was assigned directly, so the refusal comes from the limiter's own state and the rest
    // of the chain is not involved.
    EXPECT_EQ(chain.limiter->OnInputFormat(Mono48k), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(chain.limiter->ChannelStates[0].LookAhead, 132u);
}

TEST(LimiterNode, UpstreamFailureLeavesBlockAndStateAlone)
{
    LimiterChain chain(Mono48k, [](ULONG, ULONGLONG) { return 0.25f; });
    ASSERT_EQ(chain.Render(144), STATUS_SUCCESS);
    // The 9.0 marks the block. Had the limiter processed it despite the failure, the 9.0 samples
    // would have replaced the 0.25 in the delay line.
    std::fill_n(chain.buffer.Buffer.Channel[0], 144, 9.0f);
    chain.source.FailRender = true;
    EXPECT_EQ(chain.Render(144), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(chain.buffer.Buffer.Channel[0][5], 9.0f);
    EXPECT_EQ(chain.limiter->ChannelStates[0].DelayLine[0], 0.25f);
}

TEST(LimiterNode, RefusesAnInputThatIsNotFloat)
{
    CTestSourceNode source({48000, 2, 2, 0x3}, [](ULONG, ULONGLONG) { return 0.0f; });
    // Starts as success, so the constructor has to write the refusal itself.
    NTSTATUS status = STATUS_SUCCESS;
    CLimiterNode limiter(&status, &source);
    EXPECT_EQ(status, STATUS_NOT_SUPPORTED);
}

}  // namespace
