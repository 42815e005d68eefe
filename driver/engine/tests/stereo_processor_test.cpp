// The stereo processors: the duplication processor and the link with their gains, delays and ramps,
// the upmix with its latency, fade-in and the way it spreads correlated, one-sided and high sounds,
// and the stage that picks the active one.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "driver/engine/channel_renderer.h"
#include "driver/engine/period_buffer.h"
#include "driver/engine/portable_kernels.h"
#include "driver/engine/simd_kernels.h"
#include "driver/engine/speaker_positions.h"
#include "driver/engine/stereo_duplication.h"
#include "driver/engine/stereo_upmix.h"

namespace {

constexpr ULONG StagePeriod = 30000;  // 3 ms
constexpr ULONG StageFrames = 128;

ULONG BitCount(ULONG mask)
{
    ULONG n = 0;
    for (; mask != 0; mask &= mask - 1) ++n;
    return n;
}

// A stage prepared as a stereo voice prepares it, with its renderer, a source and an output buffer.
struct StageRig {
    StageRig(ULONG outputMask, bool upmix, ULONG rate = 48000, bool headphones = false)
    {
        const SampleFormat output{rate, 5, BitCount(outputMask), outputMask};
        EXPECT_TRUE(Stage.Prepare(output, Renderer, StagePeriod, rate, upmix));
        EXPECT_TRUE(Renderer.Setup(576));
        Renderer.SetSampleRate(static_cast<LONG>(rate));
        Renderer.SetFormats(output, SampleFormat{rate, 5, 2, 0x3});
        Stage.Headphones = headphones;
        EXPECT_EQ(Source.Allocate(576, 48), STATUS_SUCCESS);
        EXPECT_EQ(Output.Allocate(576, 48), STATUS_SUCCESS);
        Stage.ApplySettings();
    }
    // Turns the processor on for the stage's mode (or the link, with `link`), with a focus in percent.
    void Enable(bool link = false, LONG focus = 0)
    {
        const ULONG mode = Stage.OutputMode();
        if (link) {
            Stage.Link->Settings.SetEnable(1);
            Stage.Link->Settings.SetFocus(focus);
        } else {
            Stage.Processor->Settings.SetEnable(mode, 1);
            Stage.Processor->Settings.SetFocus(mode, focus);
        }
        Stage.ApplySettings();
    }
    // One period: the pair from left(i) and right(i) for the frames from `first`.
    RenderBuffer* Run(const std::function<float(ULONGLONG)>& left, const std::function<float(ULONGLONG)>& right,
                      ULONGLONG first, ULONG frames = StageFrames)
    {
        for (ULONG i = 0; i < frames; ++i) {
            Source.Buffer.Channel[FrontLeft][i] = left(first + i);
            Source.Buffer.Channel[FrontRight][i] = right(first + i);
        }
        Source.Buffer.Frames = frames;
        Output.Buffer.Frames = frames;
        return Stage.Active->Process(Output.Buffer, Source.Buffer);
    }

    CStereoSourceStage Stage;
    CChannelRenderer Renderer;
    CPeriodBuffer Source, Output;
};

// Collects each output position's samples over periods.
struct Capture {
    std::vector<float> At[RenderBufferChannels];
    void Add(const RenderBuffer& b, ULONG mask)
    {
        for (ULONG p = 0; p < RenderBufferChannels; ++p) {
            if (mask & (1u << p)) At[p].insert(At[p].end(), b.Channel[p], b.Channel[p] + b.Frames);
        }
    }
};

// First sample at least `level` in magnitude, from `from`.
size_t FirstAbove(const std::vector<float>& x, float level, size_t from = 0)
{
    for (size_t i = from; i < x.size(); ++i) {
        if (std::fabs(x[i]) >= level) return i;
    }
    return x.size();
}

// ---- duplication processor ----

// The duplication's filters as formulas, in double: the first-order section y = b0 x + s,
// s = b1 x - a1 y; the one-pole all-pass t = m a + x, y = m - t a; a delay line of D samples.
struct Section1 {
    double B0, B1, A1, S = 0;
    double operator()(double x)
    {
        const double y = B0 * x + S;
        S = B1 * x - A1 * y;
        return y;
    }
};
struct AllPass1 {
    double A, M = 0;
    double operator()(double x)
    {
        const double t = M * A + x;
        const double y = M - t * A;
        M = t;
        return y;
    }
};
struct DelayLine {
    explicit DelayLine(size_t d) : Line(d, 0.0) {}
    double operator()(double x)
    {
        if (Line.empty()) return x;
        const double y = Line[At];
        Line[At] = x;
        At = (At + 1) % Line.size();
        return y;
    }
    std::vector<double> Line;
    size_t At = 0;
};

// The pole of the first-order shelf of linear gain d at 8 kHz.
double ShelfPole(double d, double rate)
{
    const double e = 2.0 * M_PI * 8000.0 / rate;
    const double t = std::sinh(e * (std::log(2.0) / 2.0) * std::sqrt(2.0) / std::sin(e));
    const double u = t * std::sin(e) * d;
    const double v = std::sqrt(d);
    return (1.0 - u / v) / (1.0 + u / v);
}

// An impulse on the left, a slow ramp on the right: a pair the two channels of which can be told apart.
float ImpulseLeft(ULONGLONG i) { return i == 0 ? 1.0f : (i == 700 ? -0.5f : 0.0f); }
float RampRight(ULONGLONG i) { return i < 1000 ? 0.0005f * static_cast<float>(i) : 0.0f; }


TEST(StereoDuplication, FivePointOneTakesTheFrontCentreAndADelayedRear)
{
    StageRig rig(0x3F, false);
    rig.Enable();
    auto* dup = static_cast<CStereoDuplicationProcessor*>(rig.Stage.Active);
    ASSERT_EQ(rig.Stage.Active, rig.Stage.Processor);
    EXPECT_FLOAT_EQ(dup->Front.Target, 0.9f);
    EXPECT_FLOAT_EQ(dup->Centre.Target, 0.1f);
    EXPECT_FLOAT_EQ(dup->Rear.Target, 0.8751f);
    EXPECT_FLOAT_EQ(dup->RearCross.Target, 0.383f);
    EXPECT_EQ(dup->DelaySamplesLeft, 480u);
    EXPECT_EQ(dup->DelaySamplesRight, 528u);
    // The source as the processor sees it (the anti-denormal pattern taken off) beside its output.
    Capture in, out;
    for (ULONGLONG period = 0; period < 10; ++period) {
        EXPECT_EQ(rig.Run(ImpulseLeft, RampRight, period * StageFrames), nullptr);
        in.Add(rig.Source.Buffer, 0x3);
        out.Add(rig.Output.Buffer, 0x3F);
    }
    // FL = 0.9 L, FR = 0.9 R, FC = 0.1 (L + R); the rear pair cross-mixed, through the -20 dB shelf,
    // delayed 480 and 528 frames and all-passed; the LFE silent.
    const double w = ShelfPole(0.1, 48000.0);
    Section1 shelfLeft{0.55 - 0.45 * w, 0.45 - 0.55 * w, -w}, shelfRight = shelfLeft;
    AllPass1 allPassLeft{0.6465}, allPassRight{0.6465};
    DelayLine delayLeft(480), delayRight(528);
    for (size_t i = 0; i < out.At[FrontLeft].size(); ++i) {
        const double l = in.At[FrontLeft][i], r = in.At[FrontRight][i];
        ASSERT_NEAR(out.At[FrontLeft][i], 0.9 * l, 1e-6) << i;
        ASSERT_NEAR(out.At[FrontRight][i], 0.9 * r, 1e-6) << i;
        ASSERT_NEAR(out.At[FrontCentre][i], 0.1 * (l + r), 1e-6) << i;
        const double rearLeft = allPassLeft(delayLeft(shelfLeft(0.8751 * l - 0.383 * r + 1e-8)));
        const double rearRight = allPassRight(delayRight(shelfRight(0.8751 * r - 0.383 * l + 1e-8)));
        ASSERT_NEAR(out.At[BackLeft][i], rearLeft, 1e-5) << i;
        ASSERT_NEAR(out.At[BackRight][i], rearRight, 1e-5) << i;
        ASSERT_EQ(out.At[LowFrequency][i], 0.0f) << i;
    }
    // The impulse reaches the rear pair only after the delays.
    EXPECT_EQ(FirstAbove(out.At[BackLeft], 1e-4f), 480u);
    EXPECT_EQ(FirstAbove(out.At[BackRight], 1e-4f), 528u);
}

TEST(StereoDuplication, LoudspeakersWidenThePair)
{
    StageRig rig(0x3, false);
    rig.Enable();
    auto* dup = static_cast<CStereoDuplicationProcessor*>(rig.Stage.Active);
    EXPECT_EQ(dup->DelaySamplesLeft, 576u);
    EXPECT_EQ(dup->DelaySamplesRight, 384u);
    EXPECT_FLOAT_EQ(dup->Front.Target, 0.70710677f);
    EXPECT_FLOAT_EQ(dup->Rear.Target, 0.70710677f);
    Capture in, out;
    for (ULONGLONG period = 0; period < 10; ++period) {
        RenderBuffer* widened = rig.Run(ImpulseLeft, RampRight, period * StageFrames);
        ASSERT_NE(widened, nullptr);
        EXPECT_EQ(widened->Frames, StageFrames);
        in.Add(rig.Source.Buffer, 0x3);
        out.Add(*widened, 0x3);
    }
    // p = L - 0.2 R and q = R - 0.2 L, all-passed and delayed 576 and 384 frames; their part above the
    // 700 Hz low-pass is added crosswise to G L + (1 - G) LP(L) and G R + (1 - G) LP(R).
    const double g = 4398.23 / 48000.0;
    const Section1 lowPass{g / (g + 2.0), g / (g + 2.0), (g - 2.0) / (g + 2.0)};
    Section1 lpLeft = lowPass, lpRight = lowPass, lpP = lowPass, lpQ = lowPass;
    AllPass1 allPassLeft{0.6465}, allPassRight{0.6465};
    DelayLine delayLeft(576), delayRight(384);
    const double front = std::sqrt(0.5), rear = std::sqrt(0.5);
    for (size_t i = 0; i < out.At[FrontLeft].size(); ++i) {
        const double l = in.At[FrontLeft][i], r = in.At[FrontRight][i];
        const double p = delayLeft(allPassLeft(l - 0.2 * r));
        const double q = delayRight(allPassRight(r - 0.2 * l));
        const double pp = rear * (p - lpP(p)), qq = rear * (q - lpQ(q));
        ASSERT_NEAR(out.At[FrontLeft][i], front * l + (1.0 - front) * lpLeft(l) + pp + 0.2 * qq, 1e-5) << i;
        ASSERT_NEAR(out.At[FrontRight][i], front * r + (1.0 - front) * lpRight(r) - qq - 0.2 * pp, 1e-5) << i;
    }
    // The renderer was told a stereo source on a stereo output, the virtualiser wanted.
    EXPECT_EQ(rig.Renderer.SourceMask, 0x3u);
    EXPECT_TRUE(rig.Renderer.StereoProcessing);
}

TEST(StereoDuplication, HeadphonesPassThePairOnToTheRenderer)
{
    StageRig rig(0x3, false, 48000, true);
    rig.Enable();
    RenderBuffer* passed = rig.Run([](ULONGLONG i) { return 0.25f + 0.001f * i; }, [](ULONGLONG) { return -0.5f; }, 0);
    ASSERT_EQ(passed, &rig.Source.Buffer);
    for (ULONG i = 0; i < StageFrames; ++i) {
        ASSERT_NEAR(passed->Channel[FrontLeft][i], 0.25f + 0.001f * i, 1e-6f);
        ASSERT_NEAR(passed->Channel[FrontRight][i], -0.5f, 1e-6f);
    }
    EXPECT_TRUE(rig.Renderer.Headphones);
}

// A focus change ramps the gains across exactly one period; the next periods hold them.
TEST(StereoDuplication, AFocusChangeRampsOverOnePeriod)
{
    StageRig rig(0x3F, false);
    rig.Enable();
    auto one = [](ULONGLONG) { return 1.0f; };
    auto none = [](ULONGLONG) { return 0.0f; };
    rig.Run(one, none, 0);
    rig.Stage.Processor->Settings.SetFocus(2, -100);
    rig.Stage.ApplySettings();
    rig.Run(one, none, StageFrames);
    const float* front = rig.Output.Buffer.Channel[FrontLeft];
    // From 0.9 towards 0.9 x min(c + 1, 1) = 0 at focus -100, linearly across the 128 frames.
    EXPECT_NEAR(front[0], 0.9f, 1e-6f);
    EXPECT_NEAR(front[64], 0.45f, 1e-6f);
    EXPECT_NEAR(front[127], 0.9f / 128.0f, 1e-6f);
    rig.Run(one, none, 2 * StageFrames);
    EXPECT_EQ(rig.Output.Buffer.Channel[FrontLeft][0], 0.0f);
    EXPECT_EQ(rig.Output.Buffer.Channel[FrontLeft][100], 0.0f);
}

// ---- link ----

TEST(StereoProcessorLink, QuadFollowsTheFocus)
{
    struct Row {
        LONG Focus;
        float Front, Rear;
    };
    for (const Row& row : {Row{0, 1.0f, 1.0f}, Row{100, 1.0f, 0.0f}, Row{-100, 0.0f, 1.0f}}) {
        StageRig rig(0x33, false);
        rig.Enable(true, row.Focus);
        ASSERT_EQ(rig.Stage.Active, rig.Stage.Link);
        auto left = [](ULONGLONG i) { return 0.5f + 0.001f * static_cast<float>(i); };
        auto right = [](ULONGLONG) { return -0.25f; };
        // The first period after the start ramps from the start values; the second holds the targets.
        rig.Run(left, right, 0);
        EXPECT_EQ(rig.Run(left, right, StageFrames), nullptr);
        const RenderBuffer& o = rig.Output.Buffer;
        EXPECT_FLOAT_EQ(o.Channel[FrontLeft][3], row.Front * left(StageFrames + 3)) << row.Focus;
        EXPECT_FLOAT_EQ(o.Channel[FrontRight][3], row.Front * -0.25f) << row.Focus;
        EXPECT_FLOAT_EQ(o.Channel[BackLeft][3], row.Rear * left(StageFrames + 3)) << row.Focus;
        EXPECT_FLOAT_EQ(o.Channel[BackRight][3], row.Rear * -0.25f) << row.Focus;
    }
}

TEST(StereoProcessorLink, FivePointOneHasACentreShareAndASilentLfe)
{
    StageRig rig(0x3F, true);
    rig.Enable(true, 0);
    auto left = [](ULONGLONG) { return 0.5f; };
    auto right = [](ULONGLONG) { return 0.25f; };
    rig.Run(left, right, 0);
    rig.Run(left, right, StageFrames);
    const RenderBuffer& o = rig.Output.Buffer;
    EXPECT_FLOAT_EQ(o.Channel[FrontCentre][7], 0.3015f * 0.75f);
    EXPECT_FLOAT_EQ(o.Channel[FrontLeft][7], 0.9535f * 0.5f);
    EXPECT_FLOAT_EQ(o.Channel[BackRight][7], 0.25f);
    for (ULONG i = 0; i < StageFrames; ++i) ASSERT_EQ(o.Channel[LowFrequency][i], 0.0f);
    // 7.1 adds a back centre from the rear pair, and side copies of the back pair.
    StageRig wide(0x63F, true);
    wide.Enable(true, 0);
    wide.Run(left, right, 0);
    wide.Run(left, right, StageFrames);
    const RenderBuffer& w = wide.Output.Buffer;
    EXPECT_FLOAT_EQ(w.Channel[BackLeft][9], 0.9535f * 0.5f);
    EXPECT_EQ(w.Channel[SideLeft][9], w.Channel[BackLeft][9]);
}

// ---- the stage ----

// The upmix switch of the mode wins over the duplication switch; the link only on multichannel outputs.
TEST(StereoSourceStage, PicksTheActiveProcessorByModeAndSwitches)
{
    StageRig stereo(0x3, true);
    EXPECT_EQ(stereo.Stage.Active, nullptr);
    stereo.Stage.Link->Settings.SetEnable(1);
    stereo.Stage.ApplySettings();
    EXPECT_EQ(stereo.Stage.Active, nullptr) << "no link on a stereo output";
    stereo.Stage.Processor->Settings.SetEnable(1, 1);
    stereo.Stage.ApplySettings();
    EXPECT_EQ(stereo.Stage.Active, stereo.Stage.Processor);
    EXPECT_EQ(stereo.Stage.OutputMode(), 1u);
    stereo.Stage.Headphones = true;
    EXPECT_EQ(stereo.Stage.OutputMode(), 0u);

    StageRig surround(0x3F, true);
    surround.Stage.Link->Settings.SetEnable(1);
    surround.Stage.ApplySettings();
    EXPECT_EQ(surround.Stage.Active, surround.Stage.Link);
    surround.Stage.Processor->Settings.SetEnable(2, 1);
    surround.Stage.ApplySettings();
    EXPECT_EQ(surround.Stage.Active, surround.Stage.Processor);
    EXPECT_NE(dynamic_cast<CStereoUpmixProcessor*>(surround.Stage.Processor), nullptr);
    surround.Stage.Processor->Settings.SetEnable(2, 0);
    surround.Stage.ApplySettings();
    EXPECT_EQ(surround.Stage.Active, surround.Stage.Link);
}

// ---- upmix ----

// What the upmix makes of a pair: periods of 128 frames at 48 kHz into a 5.1 layout, with the kernel
// table and its float mode of a render thread.
struct UpmixRun {
    std::unique_ptr<StageRig> Rig;  // keeps the processor alive for the checks
    Capture Out;
    CStereoUpmixProcessor* Upmix = nullptr;
};
UpmixRun RunUpmix(KernelTable table, ULONG mask, double seconds, const std::function<float(ULONGLONG)>& left,
                  const std::function<float(ULONGLONG)>& right)
{
    const KernelTable saved = ActiveSignalKernels;
    const unsigned csr = _mm_getcsr();
    ActiveSignalKernels = table;
    table->EnterFloatMode(table);
    UpmixRun run;
    run.Rig = std::make_unique<StageRig>(mask, true);
    StageRig* rig = run.Rig.get();
    rig->Enable();
    run.Upmix = static_cast<CStereoUpmixProcessor*>(rig->Stage.Active);
    const ULONGLONG periods = static_cast<ULONGLONG>(seconds * 48000.0 / StageFrames);
    for (ULONGLONG period = 0; period < periods; ++period) {
        RenderBuffer* r = rig->Run(left, right, period * StageFrames);
        run.Out.Add(r != nullptr ? *r : rig->Output.Buffer, r != nullptr ? 0x33 : mask);
    }
    ActiveSignalKernels = saved;
    _mm_setcsr(csr);
    return run;
}

// Amplitude of a tone of `frequency` over the last `count` samples of x.
double ToneLevel(const std::vector<float>& x, double frequency, size_t count)
{
    const size_t first = x.size() - count;
    double c = 0, s = 0;
    for (size_t i = 0; i < count; ++i) {
        const double w = 2.0 * M_PI * frequency * static_cast<double>(first + i) / 48000.0;
        c += x[first + i] * std::cos(w);
        s += x[first + i] * std::sin(w);
    }
    return 2.0 * std::hypot(c, s) / static_cast<double>(count);
}

double Db(double a, double b) { return 20.0 * std::log10(a / b); }

// A noise burst from the first frame comes out 2048 frames later (within the half-band filters'
// phase), the LFE silent throughout.
TEST(StereoUpmix, OutputComesTwoBlocksLate)
{
    std::mt19937 rng(7);
    std::vector<float> burst(256);
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    for (float& v : burst) v = unit(rng);
    auto left = [&](ULONGLONG i) { return i < burst.size() ? burst[i] : 0.0f; };
    const UpmixRun run = RunUpmix(&PortableKernels, 0x3F, 0.2, left, left);
    EXPECT_EQ(run.Upmix->BlockSize, 1024u);
    EXPECT_EQ(run.Upmix->GetTailFrames(), 2048u);
    const std::vector<float>& fl = run.Out.At[FrontLeft];
    // The first block out of the rings is their silence; the second is the tail of the first analysis
    // frame, which holds only what the per-bin gains smear ahead of the burst (more than 54 dB down).
    for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(fl[i], 0.0f) << i;
    for (size_t i = 1024; i < 2048; ++i) ASSERT_LT(std::fabs(fl[i]), 1e-3f) << i;
    const size_t onset = FirstAbove(fl, 0.01f);
    EXPECT_GE(onset, 2048u);
    EXPECT_LE(onset, 2060u);
    for (float v : run.Out.At[LowFrequency]) ASSERT_EQ(v, 0.0f);
}

TEST(StereoUpmix, TheFirstPeriodIsFadedIn)
{
    // A first period delivered with the rings already full shows the ramp: the processor's own reset
    // leaves 2048 frames of silence, so fill the output ring by hand.
    StageRig rig(0x3F, true);
    rig.Enable();
    auto* upmix = static_cast<CStereoUpmixProcessor*>(rig.Stage.Active);
    ASSERT_TRUE(upmix->FadeIn);
    for (float& v : upmix->OutputRing[FrontLeft]) v = 1.0f;
    rig.Run([](ULONGLONG) { return 0.0f; }, [](ULONGLONG) { return 0.0f; }, 0);
    const float* fl = rig.Output.Buffer.Channel[FrontLeft];
    EXPECT_EQ(fl[0], 0.0f);
    EXPECT_NEAR(fl[64], 0.5f, 1e-6f);
    EXPECT_NEAR(fl[127], 127.0f / 128.0f, 1e-6f);
    EXPECT_FALSE(upmix->FadeIn);
    rig.Run([](ULONGLONG) { return 0.0f; }, [](ULONGLONG) { return 0.0f; }, StageFrames);
    EXPECT_EQ(fl[0], 1.0f);
}

// L = R: the sound moves to the centre (through the centre filter), the front pair and the back pair
// keep little of it.
TEST(StereoUpmix, ACorrelatedPairMovesToTheCentre)
{
    auto tone = [](ULONGLONG i) { return 0.2f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0)); };
    const UpmixRun run = RunUpmix(&PortableKernels, 0x3F, 3.0, tone, tone);
    const size_t window = 9600;
    const double fc = ToneLevel(run.Out.At[FrontCentre], 1000.0, window);
    const double fl = ToneLevel(run.Out.At[FrontLeft], 1000.0, window);
    const double fr = ToneLevel(run.Out.At[FrontRight], 1000.0, window);
    const double bl = ToneLevel(run.Out.At[BackLeft], 1000.0, window);
    const double br = ToneLevel(run.Out.At[BackRight], 1000.0, window);
    // The centre filter's gain at 1 kHz.
    QuarticSection filter = run.Upmix->Engine.CentreFilter;
    double filterDb = 0.0;
    {
        std::vector<float> probe(48000);
        for (size_t i = 0; i < probe.size(); ++i) probe[i] = static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
        filter.s1 = filter.s2 = filter.s3 = filter.s4 = 0.0f;
        PortableKernels.FourthOrderSectionInPlace(&PortableKernels, probe.data(), 48000, &filter);
        filterDb = 20.0 * std::log10(ToneLevel(probe, 1000.0, 9600));
    }
    EXPECT_NEAR(filterDb, 3.91, 0.05);
    EXPECT_NEAR(Db(fc, 0.2 * std::sqrt(2.0)), filterDb, 0.5);
    EXPECT_LT(Db(fl, fc), -40.0);
    EXPECT_LT(Db(fr, fc), -40.0);
    EXPECT_NEAR(Db(bl, fc), -31.7, 1.0);
    EXPECT_NEAR(Db(br, fc), -31.7, 1.0);
}

// L alone: it stays in the front left; the centre and the front right keep almost nothing, the back
// pair a little of it.
TEST(StereoUpmix, OneSidedSoundStaysOnItsSide)
{
    auto tone = [](ULONGLONG i) { return 0.2f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0)); };
    const UpmixRun run = RunUpmix(&PortableKernels, 0x3F, 3.0, tone, [](ULONGLONG) { return 0.0f; });
    const size_t window = 9600;
    const double fl = ToneLevel(run.Out.At[FrontLeft], 1000.0, window);
    EXPECT_NEAR(Db(fl, 0.2), 0.0, 0.3);
    EXPECT_LT(Db(ToneLevel(run.Out.At[FrontRight], 1000.0, window), fl), -35.0);
    EXPECT_LT(Db(ToneLevel(run.Out.At[FrontCentre], 1000.0, window), fl), -35.0);
    EXPECT_NEAR(Db(ToneLevel(run.Out.At[BackLeft], 1000.0, window), fl), -22.4, 1.0);
    EXPECT_NEAR(Db(ToneLevel(run.Out.At[BackRight], 1000.0, window), fl), -32.1, 1.0);
}

// Above the split only the front pair carries the sound, even a correlated one.
TEST(StereoUpmix, HighSoundsReachOnlyTheFrontPair)
{
    auto tone = [](ULONGLONG i) { return 0.2f * static_cast<float>(std::sin(2.0 * M_PI * 15000.0 * i / 48000.0)); };
    const UpmixRun run = RunUpmix(&PortableKernels, 0x3F, 0.5, tone, tone);
    const size_t window = 9600;
    const double fl = ToneLevel(run.Out.At[FrontLeft], 15000.0, window);
    EXPECT_NEAR(Db(fl, 0.2), 0.0, 0.1);
    for (ULONG p : {FrontCentre, BackLeft, BackRight}) {
        EXPECT_LT(Db(ToneLevel(run.Out.At[p], 15000.0, window), fl), -80.0) << p;
    }
}

// A client's float stream may carry NaN and infinities: the per-bin table lookups they decide stay
// inside the tables (a NaN would index two thousand million entries before them), so the render
// thread runs on. Several blocks of it, for the centre and the surround tables alike.
TEST(StereoUpmix, NanAndInfinityInTheStreamReadNoTableOutsideItsBounds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto left = [&](ULONGLONG i) { return i % 3 == 0 ? nan : (i % 3 == 1 ? -inf : 0.1f); };
    auto right = [&](ULONGLONG i) { return i % 2 == 0 ? inf : nan; };
    for (ULONG mask : {0x3Fu, 0x63Fu}) {
        const UpmixRun run = RunUpmix(&PortableKernels, mask, 0.2, left, right);
        EXPECT_EQ(run.Out.At[FrontLeft].size(), 9600u - 9600u % StageFrames) << mask;
        const CStereoUpmixEngine& engine = run.Upmix->Engine;
        EXPECT_FLOAT_EQ(engine.CentreTable[27], 1.0f);
        EXPECT_NEAR(engine.SurroundTable[201], 0.8333692f, 1e-6f);
        for (float v : run.Out.At[LowFrequency]) ASSERT_EQ(v, 0.0f);
    }
}

#if SPX_SIMD_KERNELS
TEST(StereoUpmix, TheSecondSimdTableAgreesWithThePortableOne)
{
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> a(48000), b(48000);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = noise(rng);
        b[i] = 0.5f * a[i] + noise(rng);
    }
    auto left = [&](ULONGLONG i) { return a[i % a.size()]; };
    auto right = [&](ULONGLONG i) { return b[i % b.size()]; };
    const UpmixRun portable = RunUpmix(&PortableKernels, 0x63F, 0.5, left, right);
    const UpmixRun simd = RunUpmix(&SimdKernels2, 0x63F, 0.5, left, right);
    for (ULONG p : {FrontLeft, FrontRight, FrontCentre, BackLeft, BackRight, SideLeft, SideRight}) {
        ASSERT_EQ(portable.Out.At[p].size(), simd.Out.At[p].size());
        for (size_t i = 0; i < portable.Out.At[p].size(); ++i) {
            ASSERT_NEAR(portable.Out.At[p][i], simd.Out.At[p][i], 1e-4f) << "position " << p << " frame " << i;
        }
    }
}
#endif

}  // namespace
