/*
 * Runs the reverb processor between a generated bus source and a recording sink, and checks
 * formats, state changes, parameter hand-over and period lengths. Rendering pulls from the source
 * through the reverb, while formats and states go from the reverb on to the sink. A pause request
 * is held while the tail rings, so periods must keep being rendered for it to take effect; a stop
 * acts at once. Parameter blocks handed over are applied by the next rendered period.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "driver/effects/reverb_effect.h"
#include "driver/engine/rounding.h"
#include "effects_test_support.h"

namespace {

using effects_test::PeriodBlocks;
using effects_test::RecordingSink;
using effects_test::SignalSource;

constexpr SampleFormat Mono(ULONG rate) { return {rate, SampleTypeFloat, 1, 0}; }

// Bus source (an impulse every `spacing` frames), reverb and sink.
struct ReverbChain {
    explicit ReverbChain(ULONG rate = 48000, ULONG spacing = 0) : source(Mono(rate))
    {
        // Spacing 0 means silence and is tested first, which also avoids a modulo by zero;
        // otherwise frame 0 carries the first impulse.
        source.generate = [spacing](ULONG, ULONG frame) {
            return spacing != 0 && frame % spacing == 0 ? 1.0f : 0.0f;
        };
        reverb = std::make_unique<CReverbProcessor>(&source, 30000);
        sink = std::make_unique<RecordingSink>(reverb.get());
    }
    ~ReverbChain()
    {
        sink.reset();
        reverb.reset();
    }
    // One period; returns the status.
    NTSTATUS Period(PeriodBlocks& blocks)
    {
        const NTSTATUS status = reverb->Render(blocks.buffer, PeriodContext(0));
        // Moves the generator on by the period just asked for, so impulses keep their spacing
        // across periods; this happens after a failed render too.
        source.frame += blocks.buffer.Frames;
        return status;
    }
    SignalSource source;
    std::unique_ptr<CReverbProcessor> reverb;
    std::unique_ptr<RecordingSink> sink;
};

// Per position, `periods` periods of 128 frames rendered in `format` (running from the start).
std::vector<std::vector<float>> RenderLayout(SampleFormat format, ULONG periods)
{
    ReverbChain chain(48000, 4000);
    chain.reverb->RequestFormat(format);
    EXPECT_EQ(chain.reverb->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    std::vector<std::vector<float>> out(RenderBufferChannels);
    PeriodBlocks blocks(128);
    for (ULONG p = 0; p < periods; ++p) {
        for (float& v : blocks.storage) v = 1234.0f;  // whatever the engine does not write stays visible
        EXPECT_EQ(chain.Period(blocks), STATUS_SUCCESS);
        for (ULONG pos = 0; pos < RenderBufferChannels; ++pos) {
            const auto block = blocks.Channel(pos);
            out[pos].insert(out[pos].end(), block.begin(), block.begin() + 128);
        }
    }
    return out;
}

double Energy(const std::vector<float>& x)
{
    double e = 0;
    for (float v : x) e += double(v) * v;
    return e;
}

TEST(ReverbEffect, FormatsOfTheBusAndTheOutput)
{
    ReverbChain high(96000);
    EXPECT_EQ(high.reverb->InputFormat, Mono(96000)) << "96 kHz is inside the reverb's range";
    EXPECT_EQ(high.reverb->OutputFormat, (SampleFormat{96000, SampleTypeFloat, 8, 0x63F}));
    // 288 frames at 96 kHz are 3 ms.
    EXPECT_EQ(high.reverb->BlockFrames(), 288u);

    ReverbChain chain;
    SampleFormat f{48000, SampleTypeFloat, 6, 0x3F};
    EXPECT_EQ(chain.reverb->RequestFormat(f), STATUS_SUCCESS);
    EXPECT_EQ(chain.reverb->OutputFormat, f);

    // A refused request still settles on a layout: the bits outside 0x63F are dropped, so 0xFFF
    // becomes 0x63F with eight channels, and 0x70F below loses bit 8 and becomes 0x60F with six.
    // The sink is told the settled format.
    f = {48000, SampleTypeFloat, 12, 0xFFF};
    EXPECT_EQ(chain.reverb->RequestFormat(f), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(chain.reverb->OutputFormat, (SampleFormat{48000, SampleTypeFloat, 8, 0x63F}));
    ASSERT_FALSE(chain.sink->formats.empty());
    EXPECT_EQ(chain.sink->formats.back(), chain.reverb->OutputFormat);

    f = {48000, SampleTypeFloat, 8, 0x70F};
    EXPECT_EQ(chain.reverb->RequestFormat(f), STATUS_NOT_SUPPORTED);
    EXPECT_EQ(chain.reverb->OutputFormat, (SampleFormat{48000, SampleTypeFloat, 6, 0x60F}));
}

TEST(ReverbEffect, EachLayoutGetsTheBackPairSomewhere)
{
    constexpr ULONG Periods = 60;
    // Positions are bit numbers in the channel mask: the back pair is 4 and 5, the sides 9 and 10.
    const auto surround = RenderLayout({48000, SampleTypeFloat, 6, 0x3F}, Periods);
    EXPECT_GT(Energy(surround[0]), 0.0);
    EXPECT_GT(Energy(surround[4]), 0.0);
    // Blocks hold 1234 before each period, so zero energy means that positions 2 and 3 were filled
    // with zeros; a block left alone would keep 1234.
    EXPECT_EQ(Energy(surround[2]), 0.0) << "the centre is passed but never written";
    EXPECT_EQ(Energy(surround[3]), 0.0);

    // Stereo: the back pair is folded into the front pair.
    const auto stereo = RenderLayout({48000, SampleTypeFloat, 2, 3}, Periods);
    for (size_t i = 0; i < stereo[0].size(); ++i) {
        ASSERT_FLOAT_EQ(stereo[0][i], surround[0][i] + surround[4][i]) << i;
        ASSERT_FLOAT_EQ(stereo[1][i], surround[1][i] + surround[5][i]) << i;
    }
    EXPECT_EQ(stereo[4][0], 1234.0f) << "blocks outside the layout are left alone";

    // Sides without a back pair: the sides carry it.
    const auto sides = RenderLayout({48000, SampleTypeFloat, 6, 0x60F}, Periods);
    EXPECT_EQ(sides[9], surround[4]);
    EXPECT_EQ(sides[10], surround[5]);
    EXPECT_EQ(sides[0], surround[0]);
    EXPECT_EQ(sides[4][0], 1234.0f);

    // With both, the sides stay silent.
    const auto full = RenderLayout({48000, SampleTypeFloat, 8, 0x63F}, Periods);
    EXPECT_EQ(full[4], surround[4]);
    EXPECT_EQ(Energy(full[9]), 0.0);
}

TEST(ReverbEffect, PauseIsHeldUntilTheTailHasEnded)
{
    ReverbChain chain(48000, 2000);
    ASSERT_EQ(chain.reverb->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // One request for RUN is passed on step by step, so the sink sees each state between.
    EXPECT_EQ(chain.sink->states, (std::vector<KSSTATE>{KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN}));
    PeriodBlocks blocks(128);
    for (int p = 0; p < 10; ++p) ASSERT_EQ(chain.Period(blocks), STATUS_SUCCESS);

    ASSERT_EQ(chain.reverb->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    // The request succeeds but is only noted: the reverb goes on running and the sink hears
    // nothing yet.
    EXPECT_EQ(chain.reverb->State.load(), KSSTATE_RUN);
    EXPECT_EQ(chain.reverb->RequestedState(), KSSTATE_PAUSE);
    EXPECT_EQ(chain.sink->states.size(), 3u);

    const ULONG decayFrames = static_cast<ULONG>(TruncateToInt(48000.0f * 1.49f));
    ASSERT_EQ(chain.reverb->Engine().DecayFrames(), decayFrames);
    ULONG silent = 0;
    double tail = 0.0;
    // The tail is 71520 frames. After 558 periods the count is 71424, so the 559th, at 71552, is
    // the first to pass it. The source would still make an impulse every 2000 frames, yet the tail
    // is not prolonged.
    while (chain.reverb->State.load() == KSSTATE_RUN) {
        ASSERT_EQ(chain.Period(blocks), STATUS_SUCCESS);
        silent += 128;
        tail += Energy(blocks.Channel(0));
        // Ends the test if the pause never comes.
        ASSERT_LT(silent, 2 * decayFrames);
    }
    EXPECT_GT(tail, 0.0);
    EXPECT_GT(silent, decayFrames);
    EXPECT_LE(silent, decayFrames + 128);
    EXPECT_EQ(chain.sink->states.back(), KSSTATE_PAUSE);
    // Periods rendered in pause pass nothing on again.
    const size_t passed = chain.sink->states.size();
    for (int p = 0; p < 3; ++p) ASSERT_EQ(chain.Period(blocks), STATUS_SUCCESS);
    EXPECT_EQ(chain.sink->states.size(), passed);
    EXPECT_LT(Energy(blocks.Channel(0)), 1e-12) << "a cleared network is silent";

    // Stop is passed on at once and frees the buffers.
    ASSERT_EQ(chain.reverb->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    ASSERT_EQ(chain.Period(blocks), STATUS_SUCCESS);
    ASSERT_EQ(chain.reverb->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(chain.reverb->State.load(), KSSTATE_STOP);
    EXPECT_EQ(chain.sink->states.back(), KSSTATE_STOP);
    EXPECT_FALSE(chain.reverb->Engine().Network().IsConfigured());
}

TEST(ReverbEffect, RefusedStepsKeepTheState)
{
    ReverbChain chain;
    // When the sink refuses, both the state and the request read STOP afterwards, so no half-made
    // change stays pending.
    chain.sink->status = STATUS_INVALID_DEVICE_REQUEST;
    EXPECT_EQ(chain.reverb->SetState(KSSTATE_RUN), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(chain.reverb->State.load(), KSSTATE_STOP);
    EXPECT_EQ(chain.reverb->RequestedState(), KSSTATE_STOP);

    ReverbChain failing;
    ASSERT_EQ(failing.reverb->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // A failure of the source comes out of Render unchanged.
    failing.source.renderStatus = STATUS_DEVICE_NOT_READY;
    PeriodBlocks blocks(128);
    EXPECT_EQ(failing.Period(blocks), STATUS_DEVICE_NOT_READY);
}

TEST(ReverbEffect, ChangesOfTwoPeriodsWithoutRenderAreBothApplied)
{
    CReverbEffect effect(nullptr, 30000);
    ReverbChain chain;  // a processor of its own to drive
    ASSERT_EQ(chain.reverb->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    PeriodBlocks blocks(128);
    ASSERT_EQ(chain.Period(blocks), STATUS_SUCCESS);

    ReverbEngineParams block;
    block.DecayTime = 3.0f;
    block.ChangeMask = 1u << 5;
    // The second block marks only bit 9, so the decay time marked by bit 5 must be merged from the
    // first block, not replaced.
    chain.reverb->HandOver(block);
    block.ReflectionsDelay = 0.02f;
    block.ChangeMask = 1u << 9;
    chain.reverb->HandOver(block);
    ASSERT_EQ(chain.Period(blocks), STATUS_SUCCESS);
    const ReverbNetworkParams& set = chain.reverb->Engine().Converted();
    // 0.02 s at 48 kHz is 960 frames; a 3 s decay gives the 2335-frame line a gain of about 0.894.
    EXPECT_EQ(set.Reflection[0].Tap0, 960u);
    EXPECT_NEAR(set.Fdn[0].Damp.Gain, std::exp(-2335.0f / (48000.0f * 3.0f / 6.9077549f)), 1e-6f);

    // The effect hands its block over once and clears it.
    effect.Block.ChangeMask = 1u << 2;
    effect.ApplyChanges();
    EXPECT_EQ(effect.Block.ChangeMask, 0u);
    EXPECT_EQ(effect.GetType(), ULONG{EffectTypeReverb});
}

TEST(ReverbEffect, LongPeriodsAreRenderedInPieces)
{
    ReverbChain chain(96000, 3000);
    ASSERT_EQ(chain.reverb->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    PeriodBlocks blocks(288);
    double late = 0.0;
    for (int p = 0; p < 40; ++p) {
        ASSERT_EQ(chain.Period(blocks), STATUS_SUCCESS);
        const auto left = blocks.Channel(0);
        // The engine takes at most 128 frames at a time, so frames 200 to 287 come from the second
        // and third pieces of a 288-frame period.
        for (size_t i = 200; i < 288; ++i) late += double(left[i]) * left[i];
    }
    EXPECT_GT(late, 0.0) << "frames past the first 128 are rendered";
    // At 96 kHz the block holds 288 frames, so 400 are refused rather than cut short.
    PeriodBlocks tooLong(400);
    EXPECT_EQ(chain.Period(tooLong), STATUS_UNSUCCESSFUL) << "more than the input block holds";
}

}  // namespace
