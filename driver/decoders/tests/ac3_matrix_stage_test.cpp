// The adaptive matrix stage on its own, and wired into the decoder's two matrix paths.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "driver/decoders/ac3_decoder.h"
#include "driver/decoders/ac3_matrix_stage.h"
#include "driver/decoders/testing/ac3_test_support.h"

using namespace ac3test;

namespace {

// Checks the matrix stage on synthetic interleaved frames, then inside whole decoder runs. The
// helpers build a two-channel sine, push it through a fresh stage in one call and measure one
// slot's level, mostly over the second half so that steering has settled. The two decoder tests
// decode the same encoded frames with the path under test and with a plain decoder, apply a
// separately configured stage to the plain samples, and demand agreement sample by sample. That
// stage lives across the whole loop, since its state must advance in step with the decoder's.
constexpr int kFrames = 48000;
constexpr double kPi = 3.14159265358979323846;

// The initializer is positional, so it depends on the field order of MatrixStageConfig. Each hex
// digit of routing names the slot for one stage output, lowest digit first, so 0x543210 sends
// output k to slot k.
MatrixStageConfig Config(LONG mode, LONG flags, float delayMs = 0.0f, LONG routing = 0x543210)
{
    return MatrixStageConfig{mode, 16, 48000, flags, routing, 1.0f, delayMs};
}

// Six-slot frames with `left` in slot 0 and `right` in slot 2.
std::vector<double> Frames(double leftGain, double rightGain, double frequency = 1000.0)
{
    // The other four slots stay zero, so whatever appears in the centre or surrounds was made by
    // the matrix.
    std::vector<double> f(kFrames * 6, 0.0);
    for (int n = 0; n < kFrames; ++n) {
        double x = 0.5 * std::sin(2 * kPi * frequency * n / 48000.0);
        f[n * 6 + 0] = leftGain * x;
        f[n * 6 + 2] = rightGain * x;
    }
    return f;
}

// The range counts frames, not samples, and is half open; to must exceed from or the division is
// by zero. The usual second half holds 24000 frames, which is 500 whole cycles at 1000 Hz.
double Rms(const std::vector<double>& frames, int stride, int slot, int from, int to)
{
    double sum = 0.0;
    for (int n = from; n < to; ++n)
        sum += frames[n * stride + slot] * frames[n * stride + slot];
    return std::sqrt(sum / (to - from));
}

std::vector<double> RunStage(LONG mode, LONG flags, const std::vector<double>& in, float delayMs = 0.0f)
{
    CAc3MatrixStage stage;
    MatrixStageConfig c = Config(mode, flags, delayMs);
    EXPECT_EQ(stage.Configure(&c), S_OK);
    std::vector<double> out(in.size());
    // Length and return value count samples over all slots, here 48000 x 6 = 288000. The checks
    // are EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(stage.Decode(in.data(), out.data(), static_cast<LONG>(in.size())), static_cast<LONG>(in.size()));
    return out;
}

TEST(Ac3MatrixStage, MonoSteersToTheCentre)
{
    std::vector<double> out = RunStage(7, 0, Frames(1.0, 1.0));
    double input = Rms(Frames(1.0, 1.0), 6, 0, kFrames / 2, kFrames);
    // Inputs enter at the balance gain 0.707: the passive matrix gives left 0.5 and centre 0.707 of
    // the input; steering moves everything to the centre at 1.0.
    EXPECT_LT(Rms(out, 6, 0, kFrames / 2, kFrames), 0.05 * input);
    EXPECT_NEAR(Rms(out, 6, 1, kFrames / 2, kFrames), input, 0.02 * input);
    // The surround is fed by the difference of left and right, which cancels for equal inputs,
    // hence the much tighter bound than for the left slot.
    EXPECT_LT(Rms(out, 6, 3, kFrames / 2, kFrames), 1e-9);
}

TEST(Ac3MatrixStage, AntiPhaseSteersRearward)
{
    std::vector<double> in = Frames(1.0, -1.0);
    std::vector<double> out = RunStage(7, 0, in);
    double input = Rms(in, 6, 0, kFrames / 2, kFrames);
    EXPECT_LT(Rms(out, 6, 0, kFrames / 2, kFrames), 0.05 * input);
    // Opposite inputs cancel in the sum that feeds the centre.
    EXPECT_LT(Rms(out, 6, 1, kFrames / 2, kFrames), 1e-9);
    // 0.707 (balance) x 0.707 x 2 (matrix) x 0.707 (split over two slots)
    EXPECT_NEAR(Rms(out, 6, 3, kFrames / 2, kFrames), 0.707106781 * input, 0.02 * input);
    EXPECT_NEAR(Rms(out, 6, 3, kFrames / 2, kFrames), Rms(out, 6, 4, kFrames / 2, kFrames), 1e-12);
}

TEST(Ac3MatrixStage, ModeThreeNeverSteersRearward)
{
    std::vector<double> in = Frames(1.0, -1.0);
    std::vector<double> out = RunStage(3, 0, in);
    double input = Rms(in, 6, 0, 0, kFrames);
    // 0.707 (balance) x 0.707 (matrix) = 0.5, so the left slot is not emptied as it is in mode 7.
    EXPECT_NEAR(Rms(out, 6, 0, kFrames / 2, kFrames), 0.5 * input, 0.01 * input);  // the passive level
}

TEST(Ac3MatrixStage, ModesFourAndSixFoldTheCentreIntoLeftAndRight)
{
    for (LONG mode : {4, 6}) {
        std::vector<double> in = Frames(1.0, 0.6, 300.0);
        std::vector<double> out = RunStage(mode, 0, in);
        // The first chunk runs on the passive matrix; the next glides to the folded one.
        EXPECT_EQ(Rms(out, 6, 1, 16, kFrames), 0.0) << mode;
        // Mode 7 keeps the centre in its own slot, so its left output carries less for the same
        // input.
        EXPECT_GT(Rms(out, 6, 0, 0, kFrames), Rms(RunStage(7, 0, in), 6, 0, 0, kFrames)) << mode;
    }
}

TEST(Ac3MatrixStage, SurroundDelayMovesOnlyTheSurroundSlots)
{
    std::vector<double> in(kFrames * 6, 0.0);
    in[100 * 6 + 0] = 0.5;  // left only: reaches the front and, through the passive matrix, the surround
    std::vector<double> out = RunStage(7, 1, in, 20.0f);
    // The front is not delayed: the impulse leaves in frame 100 at 0.5 x 0.5 = 0.25.
    EXPECT_NEAR(out[100 * 6 + 0], 0.5 * 0.707106781 * 0.707106781, 1e-12);
    // 20 ms at 48000 Hz is 960 frames, so the impulse of frame 100 reaches the surrounds in frame
    // 1060 and every earlier frame must be exactly zero.
    for (int n = 0; n < 1060; ++n) {
        ASSERT_EQ(out[n * 6 + 3], 0.0) << n;
        ASSERT_EQ(out[n * 6 + 4], 0.0) << n;
    }
    EXPECT_NEAR(out[1060 * 6 + 3], 0.5 * 0.707106781 * 0.707106781 * 0.707106781, 1e-9);
    EXPECT_NEAR(out[1060 * 6 + 4], out[1060 * 6 + 3], 1e-15);
}

TEST(Ac3MatrixStage, TestNoiseOnlyAtItsThreeRates)
{
    CAc3MatrixStage stage;
    // The 9.0 fill makes a slot the generator skipped differ from the ones it wrote.
    std::vector<double> f(6 * 1536, 9.0);
    EXPECT_EQ(stage.GenerateTestNoise(f.data(), 6 * 1536), 6 * 1536);
    double energy = 0.0;
    for (int n = 0; n < 1536; ++n) {
        for (int s = 1; s < 6; ++s)
            ASSERT_EQ(f[n * 6 + s], f[n * 6]);
        ASSERT_TRUE(std::isfinite(f[n * 6]));
        energy += f[n * 6] * f[n * 6];
    }
    EXPECT_GT(energy, 0.0);
    MatrixStageConfig c = Config(7, 2);
    c.SampleRate = 22050;
    // Configure accepts 22050 Hz, so the zero below comes from the noise generator's own rate
    // limit.
    ASSERT_EQ(stage.Configure(&c), S_OK);
    EXPECT_EQ(stage.GenerateTestNoise(f.data(), 6 * 1536), 0);
}

TEST(Ac3MatrixStage, BackSurroundTakesTheCommonPartOfTheSurrounds)
{
    CAc3MatrixStage stage;
    MatrixStageConfig c = Config(3, 0);
    ASSERT_EQ(stage.Configure(&c), S_OK);
    std::vector<double> in(kFrames * 6, 0.0);
    for (int n = 0; n < kFrames; ++n) {
        double x = 0.4 * std::sin(2 * kPi * 500.0 * n / 48000.0);
        // Both surrounds carry the same sine, so their whole content is common and should move to
        // the back slot.
        in[n * 6 + 4] = in[n * 6 + 5] = x;
        in[n * 6 + 0] = 0.25;
    }
    std::vector<double> out(kFrames * 7);
    // Six-slot frames go in and seven-slot frames come out, so the output buffer must be larger; 4
    // and 5 are the surround slots and 6 receives the back surround.
    ASSERT_EQ(stage.DeriveBackSurround(in.data(), out.data(), kFrames * 6, 4, 5, 6), kFrames * 7);
    double back = Rms(out, 7, 6, kFrames / 2, kFrames);
    EXPECT_GT(back, 4.0 * Rms(out, 7, 4, kFrames / 2, kFrames));
    EXPECT_EQ(out[(kFrames - 1) * 7 + 0], 0.25);  // other slots pass through
}

TEST(Ac3MatrixStage, ConfigurationIsChecked)
{
    CAc3MatrixStage stage;
    EXPECT_EQ(stage.Configure(nullptr), E_FAIL);
    EXPECT_EQ(stage.GetConfig(nullptr), E_FAIL);
    MatrixStageConfig c = Config(5, 1, 10.0f);
    c.SampleRate = 12345;
    EXPECT_EQ(stage.Configure(&c), E_FAIL);
    MatrixStageConfig got{};
    ASSERT_EQ(stage.GetConfig(&got), S_OK);
    EXPECT_EQ(got.SampleRate, 12345);  // stored before the check
    EXPECT_EQ(got.OutputMode, 5);
    c = Config(7, 2, 0.0f, 0x543216);  // stage output 0 routed to slot 6 of a six-slot frame
    EXPECT_EQ(stage.Configure(&c), E_FAIL);
    // 100 ms would be 4800 frames; the stage accepts it but reports 2047 frames, about 42.65 ms.
    c = Config(7, 3, 100.0f);
    ASSERT_EQ(stage.Configure(&c), S_OK);
    stage.GetConfig(&got);
    EXPECT_EQ(got.Flags, 3);
    EXPECT_NEAR(got.SurroundDelay, 2047 * 1000.0 / 48000, 1e-3);  // kept inside the ring
}

TEST(Ac3MatrixStage, ConstructionDefaults)
{
    CAc3MatrixStage stage;
    MatrixStageConfig c{};
    ASSERT_EQ(stage.GetConfig(&c), S_OK);
    EXPECT_EQ(c.OutputMode, 7);
    EXPECT_EQ(c.Reserved, 16);
    EXPECT_EQ(c.SampleRate, 48000);
    EXPECT_EQ(c.Flags, 2);
    EXPECT_FLOAT_EQ(c.SurroundDelay, 20.0f);
    EXPECT_FLOAT_EQ(c.OutputGain, 1.0f);
}

const LONG kIdentity[8] = {0, 1, 2, 3, 4, 5, 6, 7};

// A Dolby Surround stereo stream takes the matrix surround path: the same as the stage run on the
// plain decode, with no surround delay of the decoder's own.
TEST(Ac3Decoder, ProLogicPathRunsTheMatrixStageOnTheDecode)
{
    // The tone enters both channels in phase and the noise in opposite phase, giving the matrix
    // both centre and surround material.
    auto frames = ClearDither(SplitFrames(Encode("ds.ac3",
        "-f lavfi -i \"anoisesrc=c=pink:r=48000:a=0.4:d=0.4:s=2\" -f lavfi -i \"sine=f=300:r=48000:d=0.4\" "
        "-filter_complex \"[0][1]amerge=inputs=2,pan=stereo|c0=c0+2*c1|c1=2*c1-c0\"",
        "-ar 48000 -b:a 192k -dsur_mode on")));
    ASSERT_FALSE(frames.empty());
    // A 5 ms delay would shift the surrounds by 240 frames and break the comparison if this path
    // applied it.
    auto matrixed = OpenPlainDecoder([](Ac3Options& o) { o.ProLogicMode = 2; o.SurroundDelay = 5.0f; });
    auto plain = OpenPlainDecoder([](Ac3Options& o) {
        o.ProLogicMode = 0;
        std::copy(kIdentity, kIdentity + 8, o.OutputMap);
    });
    CAc3MatrixStage stage;
    // Read from the lowest digit, 0x354120 sends outputs 0 to 5 to slots 0, 2, 1, 4, 5 and 3, so
    // the centre is looked for in slot 2 below.
    MatrixStageConfig c{0, 16, 48000, 2, 0x354120, 1.0f, 20.0f};  // routing from the default options
    ASSERT_EQ(stage.Configure(&c), S_OK);
    std::vector<double> a(1536 * 6), b(1536 * 6);
    double worst = 0.0, centre = 0.0;
    for (const Bytes& f : frames) {
        ASSERT_EQ(matrixed->DecodeFrame(reinterpret_cast<const USHORT*>(f.data()), static_cast<ULONG>(f.size()), a.data()), S_OK);
        plain->DecodeFrame(reinterpret_cast<const USHORT*>(f.data()), static_cast<ULONG>(f.size()), b.data());
        stage.Decode(b.data(), b.data(), 1536 * 6);
        for (size_t i = 0; i < a.size(); ++i)
            worst = std::max(worst, std::fabs(a[i] - b[i]));
        for (int n = 0; n < 1536; ++n)
            centre = std::max(centre, std::fabs(a[n * 6 + 2]));
    }
    EXPECT_LT(worst, 1e-12);
    // Guards against the comparison passing on silence.
    EXPECT_GT(centre, 0.05);
}

// A 3/2 stream marked Surround EX derives a back surround; eight channels take arrangement of it.
TEST(Ac3Decoder, BackSurroundPathRunsTheSecondStage)
{
    // The surrounds share a strong tone while only one has the noise, so there is a common part to
    // extract.
    auto frames = ClearDither(SplitFrames(Encode("ex.ac3",
        "-f lavfi -i \"anoisesrc=c=pink:r=48000:a=0.4:d=0.4:s=4\" -f lavfi -i \"sine=f=700:r=48000:d=0.4\" "
        "-filter_complex \"[0][1]amerge=inputs=2,pan=5.1|c0=c0|c1=c0|c2=c1|c3=c1|c4=2*c1+0.3*c0|c5=2*c1\"",
        "-ar 48000 -b:a 448k -dsurex_mode on")));
    ASSERT_FALSE(frames.empty());
    auto eight = OpenPlainDecoder([](Ac3Options& o) { o.OutputChannels = 8; o.OutputMode = 9; o.BackSurroundMode = 2; });
    auto six = OpenPlainDecoder();
    CAc3MatrixStage stage;
    MatrixStageConfig c{3, 16, 48000, 0, 0x435120, 1.0f, 0.0f};
    ASSERT_EQ(stage.Configure(&c), S_OK);
    std::vector<double> a(1536 * 8), b(1536 * 6), seven(1536 * 7);
    double worst = 0.0, back = 0.0;
    for (const Bytes& f : frames) {
        eight->DecodeFrame(reinterpret_cast<const USHORT*>(f.data()), static_cast<ULONG>(f.size()), a.data());
        six->DecodeFrame(reinterpret_cast<const USHORT*>(f.data()), static_cast<ULONG>(f.size()), b.data());
        ASSERT_EQ(stage.DeriveBackSurround(b.data(), seven.data(), 1536 * 6, 4, 5, 6), 1536 * 7);
        for (int n = 0; n < 1536; ++n) {
            const double* s = &seven[n * 7];
            // The back surround fills slots 4 and 5 at 0.707 each, about half its power per slot,
            // and the side surrounds move up to 6 and 7.
            const double expected[8] = {s[0], s[1], s[2], s[3], s[6] * 0.707, s[6] * 0.707, s[4], s[5]};
            for (int k = 0; k < 8; ++k)
                worst = std::max(worst, std::fabs(a[n * 8 + k] - expected[k]));
            back = std::max(back, std::fabs(s[6]));
        }
    }
    EXPECT_LT(worst, 1e-12);
    EXPECT_GT(back, 0.05);
}

}  // namespace
