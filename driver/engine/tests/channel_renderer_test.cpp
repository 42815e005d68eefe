// The channel renderer: its fold-downs with their gains, the mode it keeps for layouts it does not
// know, the virtual speakers on headphones and loudspeakers, and the output stage.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "driver/engine/channel_renderer.h"
#include "driver/engine/halfband_crossfeed_kernels.h"
#include "driver/engine/period_buffer.h"
#include "driver/engine/portable_kernels.h"
#include "driver/engine/speaker_positions.h"
#include "platform/wdm/pool.h"

namespace {

constexpr ULONG RendererFrames = 128;
constexpr ULONG SetupFrames = 576;
constexpr float Root = 0.70710677f;

// A renderer set up as a voice sets it up, with a source and an output buffer of one period.
struct RendererRig {
    RendererRig(ULONG outputMask, ULONG sourceMask, LONG rate = 48000, bool headphones = false, bool virtualiser = false)
    {
        EXPECT_TRUE(Renderer.Setup(SetupFrames));
        Renderer.SetSampleRate(rate);
        Renderer.SetFormats(Format(outputMask, rate), Format(sourceMask, rate));
        Renderer.SetHeadphones(headphones);
        Renderer.SetStereoProcessing(virtualiser);
        EXPECT_EQ(Source.Allocate(SetupFrames, 48), STATUS_SUCCESS);
        EXPECT_EQ(Output.Allocate(SetupFrames, 48), STATUS_SUCCESS);
    }
    static SampleFormat Format(ULONG mask, LONG rate)
    {
        ULONG n = 0;
        for (ULONG m = mask & 0xFFF; m != 0; m &= m - 1) {
            ++n;
        }
        return {static_cast<ULONG>(rate), SampleTypeFloat, n, mask};
    }
    // Fills each source position with value(position, frame) for the period starting at `first`.
    void Fill(const std::function<float(ULONG, ULONG)>& value, ULONG first = 0)
    {
        for (ULONG p = 0; p < RenderBufferChannels; ++p) {
            for (ULONG i = 0; i < RendererFrames; ++i) {
                Source.Buffer.Channel[p][i] = value(p, first + i);
            }
        }
        Source.Buffer.Frames = RendererFrames;
    }
    RenderBuffer& Run()
    {
        Renderer.Process(Output.Buffer, Source.Buffer);
        return Output.Buffer;
    }
    // Periods of an impulse of `level` at source frame 0 in `position`; the output's two front blocks.
    void Impulse(ULONG position, int periods, std::vector<float>& left, std::vector<float>& right, float level = 1.0f)
    {
        for (int period = 0; period < periods; ++period) {
            const ULONG first = static_cast<ULONG>(period) * RendererFrames;
            Fill([&](ULONG p, ULONG i) { return p == position && i == 0 ? level : 0.0f; }, first);
            const RenderBuffer& o = Run();
            left.insert(left.end(), o.Channel[FrontLeft], o.Channel[FrontLeft] + RendererFrames);
            right.insert(right.end(), o.Channel[FrontRight], o.Channel[FrontRight] + RendererFrames);
        }
    }

    CChannelRenderer Renderer;
    CPeriodBuffer Source, Output;
};

// A value per position and frame that tells the positions apart.
float SourceValue(ULONG p, ULONG i) { return std::sin(0.01f * static_cast<float>((p + 1) * (i + 3))) * (0.1f + 0.05f * p); }

TEST(ChannelRenderer, FivePointOneFoldsToStereo)
{
    RendererRig rig(0x3, 0x3F);
    rig.Fill(SourceValue);
    const RenderBuffer& o = rig.Run();
    EXPECT_EQ(rig.Renderer.Mode, RenderMode::Stereo);
    EXPECT_EQ(o.Frames, RendererFrames);
    for (ULONG i = 0; i < RendererFrames; ++i) {
        const float centre = Root * SourceValue(FrontCentre, i);
        const float lfe = Root * SourceValue(LowFrequency, i);
        ASSERT_FLOAT_EQ(o.Channel[FrontLeft][i], ((centre + SourceValue(FrontLeft, i)) + SourceValue(BackLeft, i)) + lfe) << i;
        ASSERT_FLOAT_EQ(o.Channel[FrontRight][i], ((centre + SourceValue(FrontRight, i)) + SourceValue(BackRight, i)) + lfe) << i;
    }
}

TEST(ChannelRenderer, FivePointOneFoldsToQuad)
{
    RendererRig rig(0x33, 0x3F);
    rig.Fill(SourceValue);
    const RenderBuffer& o = rig.Run();
    EXPECT_EQ(rig.Renderer.Mode, RenderMode::Quad);
    for (ULONG i = 0; i < RendererFrames; ++i) {
        const float centre = Root * SourceValue(FrontCentre, i);
        const float lfe = 0.5f * SourceValue(LowFrequency, i);
        ASSERT_FLOAT_EQ(o.Channel[FrontLeft][i], centre + SourceValue(FrontLeft, i) + lfe) << i;
        ASSERT_FLOAT_EQ(o.Channel[FrontRight][i], centre + SourceValue(FrontRight, i) + lfe) << i;
        ASSERT_FLOAT_EQ(o.Channel[BackLeft][i], SourceValue(BackLeft, i) + lfe) << i;
        ASSERT_FLOAT_EQ(o.Channel[BackRight][i], SourceValue(BackRight, i) + lfe) << i;
    }
}

TEST(ChannelRenderer, SevenPointOneSidesFoldBetweenFrontAndBack)
{
    RendererRig rig(0x3F, 0x63F);
    rig.Fill(SourceValue);
    const RenderBuffer& o = rig.Run();
    EXPECT_EQ(rig.Renderer.Mode, RenderMode::Surround);
    for (ULONG i = 0; i < RendererFrames; ++i) {
        ASSERT_FLOAT_EQ(o.Channel[FrontLeft][i], SourceValue(FrontLeft, i) + 0.366f * SourceValue(SideLeft, i)) << i;
        ASSERT_FLOAT_EQ(o.Channel[BackLeft][i], SourceValue(BackLeft, i) + 0.634f * SourceValue(SideLeft, i)) << i;
        ASSERT_FLOAT_EQ(o.Channel[FrontRight][i], SourceValue(FrontRight, i) + 0.366f * SourceValue(SideRight, i)) << i;
        ASSERT_FLOAT_EQ(o.Channel[BackRight][i], SourceValue(BackRight, i) + 0.634f * SourceValue(SideRight, i)) << i;
        ASSERT_EQ(o.Channel[FrontCentre][i], SourceValue(FrontCentre, i)) << i;
        ASSERT_EQ(o.Channel[LowFrequency][i], SourceValue(LowFrequency, i)) << i;
    }
}

TEST(ChannelRenderer, BackPairGoesToTheSidesOfASideLayout)
{
    RendererRig rig(0x60F, 0x3F);
    rig.Fill(SourceValue);
    const RenderBuffer& o = rig.Run();
    EXPECT_EQ(rig.Renderer.Mode, RenderMode::Surround);
    for (ULONG i = 0; i < RendererFrames; ++i) {
        ASSERT_EQ(o.Channel[SideLeft][i], SourceValue(BackLeft, i)) << i;
        ASSERT_EQ(o.Channel[SideRight][i], SourceValue(BackRight, i)) << i;
        for (ULONG p : {FrontLeft, FrontRight, FrontCentre, LowFrequency}) {
            ASSERT_EQ(o.Channel[p][i], SourceValue(p, i)) << p << " " << i;
        }
    }
}

// Folds the output stage does after every mode: front-of-centre into front and centre, or front alone.
TEST(ChannelRenderer, FrontOfCentreFoldsIntoTheFront)
{
    {
        RendererRig rig(0x3F, 0xFF);
        rig.Fill(SourceValue);
        const RenderBuffer& o = rig.Run();
        for (ULONG i = 0; i < RendererFrames; ++i) {
            ASSERT_FLOAT_EQ(o.Channel[FrontLeft][i], SourceValue(FrontLeft, i) + Root * SourceValue(FrontLeftOfCentre, i)) << i;
            ASSERT_FLOAT_EQ(o.Channel[FrontCentre][i],
                            (SourceValue(FrontCentre, i) + Root * SourceValue(FrontLeftOfCentre, i)) + Root * SourceValue(FrontRightOfCentre, i))
                << i;
        }
    }
    {
        RendererRig rig(0x33, 0xC3);
        rig.Fill(SourceValue);
        const RenderBuffer& o = rig.Run();
        for (ULONG i = 0; i < RendererFrames; ++i) {
            ASSERT_FLOAT_EQ(o.Channel[FrontRight][i], SourceValue(FrontRight, i) + SourceValue(FrontRightOfCentre, i)) << i;
        }
    }
}

// A renderer that has only seen unlisted layouts renders nothing, not even the output stage; a later
// unlisted layout keeps the mode selected before.
TEST(ChannelRenderer, UnlistedLayoutsKeepTheModeSelectedBefore)
{
    RendererRig rig(0, 0x3F);
    rig.Fill(SourceValue);
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        std::fill(rig.Output.Buffer.Channel[p], rig.Output.Buffer.Channel[p] + RendererFrames, 9.0f);
    }
    const RenderBuffer& o = rig.Run();
    EXPECT_EQ(rig.Renderer.Mode, RenderMode::None);
    EXPECT_EQ(o.Frames, RendererFrames);
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        ASSERT_EQ(o.Channel[p][5], 9.0f) << p;
    }
    rig.Renderer.SetFormats(RendererRig::Format(0x33, 48000), RendererRig::Format(0x3F, 48000));
    rig.Run();
    EXPECT_EQ(rig.Renderer.Mode, RenderMode::Quad);
    rig.Renderer.SetFormats(RendererRig::Format(0x7, 48000), RendererRig::Format(0x3F, 48000));
    rig.Run();
    EXPECT_EQ(rig.Renderer.Mode, RenderMode::Quad);
}

// The virtualiser only runs at the three rates of its filters: at 32 kHz the stereo output folds down.
TEST(ChannelRenderer, VirtualiserAtOtherRatesFoldsDown)
{
    for (LONG rate : {32000, 96000}) {
        RendererRig rig(0x3, 0x3F, rate, true, true);
        rig.Fill(SourceValue);
        const RenderBuffer& o = rig.Run();
        EXPECT_EQ(rig.Renderer.Mode, RenderMode::Stereo) << rate;
        EXPECT_EQ(rig.Renderer.FilterSet, nullptr);
        for (ULONG i = 0; i < RendererFrames; ++i) {
            // Headphones: the LFE at 0.7071 into both ears.
            ASSERT_FLOAT_EQ(o.Channel[FrontLeft][i], ((Root * SourceValue(FrontCentre, i) + SourceValue(FrontLeft, i)) +
                                                      SourceValue(BackLeft, i)) + Root * SourceValue(LowFrequency, i))
                << rate << " " << i;
        }
    }
    for (LONG rate : {22050, 44100, 48000}) {
        RendererRig rig(0x3, 0x3F, rate, true, true);
        rig.Fill(SourceValue);
        rig.Run();
        EXPECT_EQ(rig.Renderer.Mode, RenderMode::VirtualHeadphones) << rate;
        ASSERT_NE(rig.Renderer.FilterSet, nullptr);
        EXPECT_EQ(rig.Renderer.FilterSet->Rate, static_cast<ULONG>(rate));
    }
}

// A pair's response to an impulse in its left speaker, from its sum and difference arrays: the
// same-side ear (left output) and the opposite ear, one sample late.
struct PairResponse {
    std::vector<float> Same, Opposite;
};
PairResponse ResponseOf(const float* sum, const float* difference, ULONG length)
{
    PairResponse r{std::vector<float>(length + 1, 0.0f), std::vector<float>(length + 1, 0.0f)};
    for (ULONG t = 0; t < length; ++t) {
        const float s = sum[length - 1 - t], d = difference[length - 1 - t];
        r.Same[t + 1] = s + d;
        r.Opposite[t + 1] = s - d;
    }
    return r;
}

// Headphones at 48 kHz, a front pair alone: its filters with one sample of delay, and the reflections
// of its lines from sample 139 on.
TEST(ChannelRenderer, HeadphonesFrontPairThenItsReflections)
{
    RendererRig rig(0x3, 0x3, 48000, true, true);
    std::vector<float> left, right;
    rig.Impulse(FrontLeft, 6, left, right);
    EXPECT_EQ(rig.Renderer.Mode, RenderMode::VirtualHeadphones);
    const VirtualSpeakerArrays& f = *rig.Renderer.FilterSet;
    const PairResponse r = ResponseOf(f.FrontSum, f.FrontDifference, f.FrontLength);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_NE(left[1], 0.0f);
    for (ULONG i = 0; i < 139; ++i) {
        const float same = i < r.Same.size() ? r.Same[i] : 0.0f;
        const float opposite = i < r.Opposite.size() ? r.Opposite[i] : 0.0f;
        ASSERT_NEAR(left[i], same, 1e-7f) << i;
        ASSERT_NEAR(right[i], opposite, 1e-7f) << i;
    }
    // The FL line's first left tap is 139 samples long, its first right tap 146.
    // Smoothed (y = (y + x) / 2) and diffused (0.6 x while the ring still reads silence).
    EXPECT_NEAR(left[139], 0.171933f * 0.5f * 0.6f, 1e-6f);
    EXPECT_EQ(right[145], 0.0f);
    EXPECT_NE(right[146], 0.0f);
}

// A click in the back left and one in the back right mirror each other exactly until the reflections,
// which differ line by line.
TEST(ChannelRenderer, BackClicksMirror)
{
    std::vector<float> ll, lr, rl, rr;
    RendererRig left(0x3, 0x3F, 48000, true, true), right(0x3, 0x3F, 48000, true, true);
    left.Impulse(BackLeft, 3, ll, lr, 0.5f);
    right.Impulse(BackRight, 3, rl, rr, 0.5f);
    for (ULONG i = 0; i < 276; ++i) {
        ASSERT_EQ(ll[i], rr[i]) << i;
        ASSERT_EQ(lr[i], rl[i]) << i;
    }
    bool nonzero = false;
    for (ULONG i = 0; i < 80; ++i) nonzero = nonzero || ll[i] != 0.0f;
    EXPECT_TRUE(nonzero);
}

// On loudspeakers the rear pair's filters pass the crosstalk canceller; the front pair plays as it is.
TEST(ChannelRenderer, LoudspeakersCancelTheCrosstalkOfTheVirtualPairs)
{
    RendererRig rig(0x3, 0x3F, 48000, false, true);
    std::vector<float> left, right;
    rig.Impulse(BackLeft, 2, left, right);
    EXPECT_EQ(rig.Renderer.Mode, RenderMode::VirtualSpeakers);
    const VirtualSpeakerArrays& f = *rig.Renderer.FilterSet;
    const PairResponse r = ResponseOf(f.RearSum, f.RearDifference, f.RearLength);
    CrossfeedState canceller;
    LoadCrossfeedSections(canceller, 48000);
    const SignalKernelTable& k = PortableKernels;
    for (ULONG period = 0; period < 2; ++period) {
        alignas(16) float l[RendererFrames] = {}, rt[RendererFrames] = {}, sa[RendererFrames], sb[RendererFrames];
        for (ULONG i = 0; i < RendererFrames; ++i) {
            const ULONG t = period * RendererFrames + i;
            l[i] = t < r.Same.size() ? r.Same[t] : 0.0f;
            rt[i] = t < r.Opposite.size() ? r.Opposite[t] : 0.0f;
        }
        k.StereoSectionBank(&k, l, rt, sa, sb, RendererFrames, &canceller);
        for (ULONG i = 0; i < RendererFrames; ++i) {
            ASSERT_NEAR(left[period * RendererFrames + i], l[i], 1e-6f) << period << " " << i;
            ASSERT_NEAR(right[period * RendererFrames + i], rt[i], 1e-6f) << period << " " << i;
        }
    }
    std::vector<float> frontLeft, frontRight;
    RendererRig front(0x3, 0x3, 48000, false, true);
    front.Impulse(FrontLeft, 1, frontLeft, frontRight);
    EXPECT_EQ(frontLeft[0], 1.0f);
    for (ULONG i = 1; i < RendererFrames; ++i) {
        ASSERT_EQ(frontLeft[i], 0.0f) << i;
        ASSERT_EQ(frontRight[i], 0.0f) << i;
    }
}

// A reset clears every history: the next periods are those of a fresh renderer.
TEST(ChannelRenderer, AHistoryResetStartsAfresh)
{
    RendererRig used(0x3, 0x3F, 48000, true, true), fresh(0x3, 0x3F, 48000, true, true);
    for (ULONG period = 0; period < 3; ++period) {
        used.Fill(SourceValue, period * RendererFrames);
        used.Run();
    }
    used.Renderer.RequestHistoryReset();
    for (ULONG period = 0; period < 4; ++period) {
        used.Fill(SourceValue, period * RendererFrames);
        fresh.Fill(SourceValue, period * RendererFrames);
        const RenderBuffer& a = used.Run();
        const RenderBuffer& b = fresh.Run();
        for (ULONG i = 0; i < RendererFrames; ++i) {
            ASSERT_EQ(a.Channel[FrontLeft][i], b.Channel[FrontLeft][i]) << period << " " << i;
            ASSERT_EQ(a.Channel[FrontRight][i], b.Channel[FrontRight][i]) << period << " " << i;
        }
    }
}

TEST(ChannelRenderer, SetupReportsShortMemory)
{
    CChannelRenderer renderer;
    kernel_host::FailNextPoolAllocations(1);
    EXPECT_FALSE(renderer.Setup(SetupFrames));
    EXPECT_FALSE(renderer.InUse());
    EXPECT_TRUE(renderer.Setup(SetupFrames));
    EXPECT_TRUE(renderer.InUse());
    EXPECT_EQ(renderer.ChangeFlags, 15u);
    EXPECT_TRUE(renderer.ResetHistory);
}

// Setters mark a change only when the value changes; the formats always do.
TEST(ChannelRenderer, SettersMarkTheirChanges)
{
    RendererRig rig(0x3, 0x3F);
    rig.Fill(SourceValue);
    rig.Run();
    EXPECT_EQ(rig.Renderer.ChangeFlags, 0u);
    rig.Renderer.SetSampleRate(48000);
    rig.Renderer.SetHeadphones(false);
    rig.Renderer.SetStereoProcessing(false);
    EXPECT_EQ(rig.Renderer.ChangeFlags, 0u);
    rig.Renderer.SetHeadphones(true);
    EXPECT_EQ(rig.Renderer.ChangeFlags, 8u);
    rig.Renderer.SetStereoProcessing(true);
    rig.Renderer.SetSampleRate(44100);
    rig.Renderer.SetFormats(RendererRig::Format(0x3, 44100), RendererRig::Format(0x3F, 44100));
    EXPECT_EQ(rig.Renderer.ChangeFlags, 15u);
    rig.Run();
    EXPECT_EQ(rig.Renderer.Mode, RenderMode::VirtualHeadphones);
    EXPECT_EQ(rig.Renderer.Lines[0].Capacity, 568u);  // 562 rounded down to 8, plus 8
    EXPECT_EQ(rig.Renderer.Diffusers[0].Delay, 235);
}

}  // namespace
