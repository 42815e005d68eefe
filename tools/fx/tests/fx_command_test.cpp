/*
 * Checks the fx tool's parser, its table of effect types, its render and its run from file to
 * file. A render test builds a request with Command, feeds RenderFx a signal whose response is
 * easy to predict (an impulse, a click train or a sine) and compares delays, areas or levels with
 * figures worked out from the effect's settings. Steady levels are read from the second half of a
 * one-second render, once the start has passed. FxFiles covers the path through real WAV files, in
 * a directory it makes and removes.
 */
#include "tools/fx/fx_command.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "driver/effects/testing/delay_sweep.h"
#include "driver/effects/testing/signal_measures.h"
#include "platform/wavefile/wave_file.h"

namespace {

namespace fs = std::filesystem;

// The engine adds a +-1e-8 pattern to every voice it sends, so silence is that small, not 0.
constexpr float AntiDenormalFloor = 1e-7f;

// Bypasses the parser, so Input and Output stay empty; RenderFx is handed its samples as an
// argument instead.
FxCommand Command(const char* effect, std::vector<FxParam> params = {}, double tail = 0.0)
{
    FxCommand c;
    c.Effect = FindFxType(effect);
    c.Params = std::move(params);
    c.Tail = tail;
    return c;
}

// A unit sample at frame 0 makes output frame n the effect's response after n frames. frames must
// be at least 1 for x[0] to exist.
std::vector<float> Impulse(size_t frames)
{
    std::vector<float> x(frames, 0.0f);
    x[0] = 1.0f;
    return x;
}

TEST(FxCommand, ParsesTheCommandLine)
{
    struct Case {
        std::vector<const char*> args;
        bool valid;
    };
    // Numbers 0 and 13 sit just outside the range 1 to 12; the last row ends where --effect still
    // needs its value.
    const Case cases[] = {
        {{"--effect", "echo", "in.wav", "out.wav"}, true},
        {{"--effect", "5", "--param", "Delay=0.2", "--param", "Spread=0", "--tail", "1.5", "in.wav", "out.wav"}, true},
        {{"--effect", "reverb", "--param", "ReflectionsPan=0,0,1", "in.wav", "out.wav"}, true},
        {{"--effect", "phaser", "in.wav", "out.wav"}, false},
        {{"--effect", "0", "in.wav", "out.wav"}, false},
        {{"--effect", "13", "in.wav", "out.wav"}, false},
        {{"in.wav", "out.wav"}, false},                                  // no effect
        {{"--effect", "echo", "--param", "Delay", "in.wav", "out.wav"}, false},
        {{"--effect", "echo", "--param", "=1", "in.wav", "out.wav"}, false},
        {{"--effect", "echo", "--tail", "-1", "in.wav", "out.wav"}, false},
        {{"--effect", "echo", "--tail", "nan", "in.wav", "out.wav"}, false},
        {{"--effect", "echo", "--loud", "in.wav", "out.wav"}, false},
        {{"--effect", "echo", "in.wav"}, false},
        {{"--effect"}, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"spatifex-fx"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        FxCommand command;
        std::string error;
        EXPECT_EQ(ParseFxCommand(static_cast<int>(argv.size()), argv.data(), command, error), c.valid)
            << (c.args.size() > 1 ? c.args[1] : "") << " " << error;
        // A message must appear exactly when the parse fails, since main prints it to the user.
        EXPECT_EQ(error.empty(), c.valid);
    }
    FxCommand command;
    std::string error;
    const char* argv[] = {"spatifex-fx", "--effect", "equaliser", "--param", "LowGain=-600", "--param", "Mid1Width=0.5",
                          "a.wav",       "b.wav"};
    ASSERT_TRUE(ParseFxCommand(9, argv, command, error));
    EXPECT_EQ(command.Effect->Type, EffectTypeEqualizer);
    ASSERT_EQ(command.Params.size(), 2u);
    EXPECT_EQ(command.Params[0].Field, "LowGain");
    EXPECT_EQ(command.Params[0].Value, "-600");
    EXPECT_EQ(command.Output, "b.wav");
}

// Lookup by number and by name must reach the very same row, so pointers are compared: a name used
// by two rows would fail for one of them.
TEST(FxCommand, EveryTypeHasOneNameAndItsNumber)
{
    for (ULONG type = 1; type < EffectTypeCount; ++type) {
        const FxType* byNumber = FindFxType(std::to_string(type));
        ASSERT_NE(byNumber, nullptr) << type;
        EXPECT_EQ(byNumber->Type, type);
        EXPECT_EQ(FindFxType(byNumber->Name), byNumber);
        const bool stereo = type == EffectTypeEcho || type == EffectTypeChorus || type == EffectTypeReverb;
        EXPECT_EQ(byNumber->Channels, stereo ? 2u : 1u) << byNumber->Name;
    }
}

// With Damping 0 each echo stays a single sample, so every frame can be predicted. The right side
// sounds first at 4800 frames and the left at 9600; each then repeats every 9600 frames at half
// the level, so the right has 1 at 4800 and 0.5 at 14400, the left 1 at 9600 and 0.5 at 19200.
TEST(FxRun, EchoTapsComeBackAtTheirFramesThroughTheSlot)
{
    std::vector<std::vector<float>> out;
    std::ostringstream log;
    ASSERT_EQ(RenderFx(Command("echo", {{"Damping", "0"}, {"Feedback", "0.5"}, {"Spread", "-1"}}), Impulse(48000),
                       48000, out, log),
              FxDone)
        << log.str();
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].size(), 48000u);
    for (size_t n = 0; n < 48000; ++n) {
        double right = 0.0, left = 0.0;
        // The n >= 4800 test has to come first: n is unsigned, so n - 4800 would wrap below it.
        if (n >= 4800 && (n - 4800) % 9600 == 0) right = std::pow(0.5, (n - 4800) / 9600);
        if (n >= 9600 && n % 9600 == 0) left = std::pow(0.5, n / 9600 - 1);
        ASSERT_NEAR(out[1][n], right, AntiDenormalFloor) << n;
        ASSERT_NEAR(out[0][n], left, AntiDenormalFloor) << n;
    }
}

// Damping smears each echo over many frames, so its peak says little; the sum over its 9600 frames
// still follows the feedback: 1, 0.5, 0.25, 0.125 for k = 0 to 3. The last window runs from 33600
// to 43200, inside the 48000 frames rendered.
TEST(FxRun, DampedEchoesStartOnTheirFrameWithTheFeedbacksShareOfTheArea)
{
    std::vector<std::vector<float>> out;
    std::ostringstream log;
    ASSERT_EQ(RenderFx(Command("echo", {{"Damping", "0.5"}, {"Feedback", "0.5"}}), Impulse(48000), 48000, out, log),
              FxDone)
        << log.str();
    for (int k = 0; k < 4; ++k) {
        const size_t start = 4800 + 9600 * static_cast<size_t>(k);
        // Silence on the frame before and sound on the frame itself pin the onset to one exact
        // frame.
        EXPECT_LT(std::fabs(out[1][start - 1]), AntiDenormalFloor) << k;
        EXPECT_GT(out[1][start], 1e-4f) << k;
        double area = 0.0;
        for (size_t n = start; n < start + 9600; ++n) area += out[1][n];
        EXPECT_NEAR(area, std::pow(0.5, k), 0.01 * std::pow(0.5, k)) << k;
    }
}

// FxBadCommand covers a field the record lacks, text that is no usable value (soon, nan, a vector
// of two parts) and a number the field refuses, such as 0.3 for the echo's Delay.
TEST(FxRun, ABadFieldOrARefusedValueIsNamed)
{
    struct Case {
        const char* Effect;
        FxParam Param;
        int Result;
        const char* Named;
    };
    const Case cases[] = {
        {"echo", {"Delay", "0.3"}, FxBadCommand, "Delay=0.3"},
        {"echo", {"Delay", "soon"}, FxBadCommand, "Delay=soon"},
        {"echo", {"Gain", "1"}, FxBadCommand, "Gain"},
        {"echo", {"Spread", "nan"}, FxBadCommand, "Spread=nan"},
        {"reverb", {"DecayTime", "30"}, FxBadCommand, "DecayTime=30"},
        {"reverb", {"ReflectionsPan", "0,1"}, FxBadCommand, "ReflectionsPan=0,1"},
        {"reverb", {"Delay", "0.1"}, FxBadCommand, "Delay"},
        {"reverb", {"ReverbPan", "0,0,1"}, FxDone, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<float>> out;
        std::ostringstream log;
        EXPECT_EQ(RenderFx(Command(c.Effect, {c.Param}), Impulse(1000), 48000, out, log), c.Result) << log.str();
        EXPECT_NE(log.str().find(c.Named), std::string::npos) << log.str();
    }
    std::vector<std::vector<float>> out;
    std::ostringstream log;
    EXPECT_EQ(RenderFx(Command("echo"), Impulse(1000), 32000, out, log), FxFailed);
    EXPECT_NE(log.str().find("32000"), std::string::npos) << log.str();
}

TEST(FxRun, TheReverbTakesItsRecordsFieldsAndRingsForItsDecay)
{
    // Sums the squared samples from frame 24000 to the end at 52800 (4800 of input and 1 s of
    // tail). EXPECT_EQ is used because ASSERT_EQ returns without a value, which a lambda returning
    // double does not allow.
    auto tail = [](const char* decay) {
        std::vector<std::vector<float>> out;
        std::ostringstream log;
        EXPECT_EQ(RenderFx(Command("reverb", {{"DecayTime", decay}, {"ReflectionsDelay", "0.02"}}, 1.0),
                           Impulse(4800), 48000, out, log),
                  FxDone)
            << log.str();
        double late = 0.0;
        for (size_t n = 24000; n < out[0].size(); ++n) late += double(out[0][n]) * out[0][n];
        return late;
    };
    // Half a second in, a 4 s decay still rings far above a 0.3 s one (-60 dB every 0.3 s).
    EXPECT_GT(tail("4.0"), 1e4 * tail("0.3"));
}

// Clicks land at 0, spacing, 2 * spacing and so on, each sampling the swept delay at its moment.
// spacing must be above 0 or the loop never ends.
std::vector<float> ClickTrain(size_t frames, size_t spacing)
{
    std::vector<float> x(frames, 0.0f);
    for (size_t n = 0; n < frames; n += spacing) x[n] = 1.0f;
    return x;
}

// The swept delay of each output channel, fitted as a triangle.
std::vector<delay_sweep::TriangleFit> SweptDelays(const std::vector<std::vector<float>>& out, size_t spacing,
                                                  size_t lo, size_t hi, double fLo, double fHi)
{
    std::vector<delay_sweep::TriangleFit> fits;
    for (const std::vector<float>& channel : out) {
        std::vector<double> at;
        // lo and hi are in frames. The callers keep hi - lo below spacing (180 against 240, 388
        // against 400), so one window cannot hold the returns of two neighbouring clicks.
        const std::vector<double> delays = delay_sweep::ClickDelays(channel, spacing, lo, hi, at);
        EXPECT_GT(delays.size(), 100u);
        // The times come back in frames; in seconds, the fit's fLo and fHi can be given in Hz.
        for (double& t : at) t /= 48000.0;
        fits.push_back(delay_sweep::FitTriangle(at, delays, fLo, fHi));
    }
    return fits;
}

// Feedback 0 leaves one return for each click. The delay swings 153.6 frames around 768 (16 ms),
// from 691.2 to 844.8, which the search range of 680 to 860 just encloses. Amplitude is half the
// swing, hence the factor 2.
TEST(FxRun, TheChorusSweepsEachSideAroundItsDelayAQuarterCycleApart)
{
    std::vector<std::vector<float>> out;
    std::ostringstream log;
    ASSERT_EQ(RenderFx(Command("chorus", {{"Feedback", "0"}}), ClickTrain(3 * 48000, 240), 48000, out, log), FxDone)
        << log.str();
    ASSERT_EQ(out.size(), 2u);
    const auto fits = SweptDelays(out, 240, 680, 860, 1.0, 1.2);
    for (const delay_sweep::TriangleFit& fit : fits) {
        EXPECT_NEAR(fit.Frequency, 1.1, 0.011);
        EXPECT_NEAR(2.0 * fit.Amplitude, 153.6, 1.536);
        EXPECT_NEAR(fit.Mid, 768.0, 1.5);
    }
    double ahead = fits[1].Phase - fits[0].Phase;
    // Phases are in cycles and only their difference modulo 1 counts: -0.75 becomes 0.25.
    ahead -= std::floor(ahead);
    EXPECT_NEAR(ahead, 0.25, 0.01) << "the right side a quarter cycle ahead";
}

// Delay 0.004 s is 192 frames, the middle of the sweep; the swing of 368 takes it 184 either way,
// to 8 and 376. Clicks are 400 apart, further than the longest delay.
TEST(FxRun, TheFlangerSweepsBetween8And376Frames)
{
    std::vector<std::vector<float>> out;
    std::ostringstream log;
    ASSERT_EQ(RenderFx(Command("flanger", {{"Delay", "0.004"}, {"Depth", "1"}, {"Rate", "1"}, {"Feedback", "0"}}),
                       ClickTrain(3 * 48000, 400), 48000, out, log),
              FxDone)
        << log.str();
    ASSERT_EQ(out.size(), 1u);
    const auto fit = SweptDelays(out, 400, 2, 390, 0.9, 1.1)[0];
    EXPECT_NEAR(fit.Frequency, 1.0, 0.01);
    EXPECT_NEAR(2.0 * fit.Amplitude, 368.0, 3.68);
    EXPECT_NEAR(fit.Mid, 192.0, 1.5);
}

std::vector<float> Sine(size_t frames, double hz, double amplitude, double rate = 48000.0)
{
    std::vector<float> x(frames);
    for (size_t n = 0; n < frames; ++n) x[n] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * n / rate));
    return x;
}

// Gains are in hundredths of a decibel. An input of 0.25 is -12.04 dB, so the 700 Hz tone should
// come out at -0.04 dB and the 3000 Hz one at -21.04 dB. Each tone makes whole cycles in the 24000
// measured frames, 350 of them at 700 Hz.
TEST(FxRun, TheEqualiserLiftsAndCutsItsBandsAtTheirCentres)
{
    struct Case {
        double Hz;
        double Db;
    };
    // Mid 1 +12 dB at 700 Hz and mid 2 -9 dB at its 3000 Hz default, both narrow; far from both, next to nothing.
    const Case cases[] = {{700.0, 12.0}, {3000.0, -9.0}, {10000.0, 0.0}};
    for (const Case& c : cases) {
        std::vector<std::vector<float>> out;
        std::ostringstream log;
        ASSERT_EQ(RenderFx(Command("equaliser", {{"Mid1Gain", "1200"}, {"Mid1Center", "700"}, {"Mid1Width", "0.2"},
                                                 {"Mid2Gain", "-900"}, {"Mid2Width", "0.2"}}),
                           Sine(48000, c.Hz, 0.25), 48000, out, log),
                  FxDone)
            << log.str();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(effects_test::ToneLevelDb(out[0], c.Hz, 48000, 24000, 24000), 20.0 * std::log10(0.25) + c.Db, 0.1)
            << c.Hz;
    }
}

// Clipping that treats both half-waves alike adds only odd multiples of 1000 Hz; asymmetry would
// show at 2000 and 4000 Hz, which must lie 80 dB below the fundamental.
TEST(FxRun, TheDistortionGivesASineOddHarmonicsAlone)
{
    std::vector<std::vector<float>> out;
    std::ostringstream log;
    ASSERT_EQ(RenderFx(Command("distortion", {{"Edge", "0.5"}, {"Gain", "-1000"}, {"EqBandwidth", "20000"}}),
                       Sine(48000, 1000.0, 0.5), 48000, out, log),
              FxDone)
        << log.str();
    ASSERT_EQ(out.size(), 1u);
    auto level = [&](double hz) { return effects_test::ToneLevelDb(out[0], hz, 48000, 24000, 24000); };
    const double h1 = level(1000.0);
    EXPECT_GT(h1, -30.0);
    EXPECT_GT(level(3000.0), h1 - 30.0) << "clipped";
    EXPECT_GT(level(5000.0), h1 - 40.0);
    for (double even : {2000.0, 4000.0}) EXPECT_LT(level(even), h1 - 80.0) << even;
}

// In is the sine's peak level in dB, so -24 gives an amplitude of 0.063 and 0 gives 1. Switched
// on, the quiet tone rises by 1.01 dB and the loud one falls by 13.39 dB.
TEST(FxRun, TheCompressorBringsA4kHzSineToItsLevelAndOffPassesIt)
{
    struct Case {
        const char* OnOff;
        double In;
        double Out;
    };
    const Case cases[] = {{"1", -24.0, -22.99}, {"1", 0.0, -13.39}, {"0", -24.0, -24.0}};
    for (const Case& c : cases) {
        std::vector<std::vector<float>> out;
        std::ostringstream log;
        ASSERT_EQ(RenderFx(Command("compressor", {{"OnOff", c.OnOff}}), Sine(48000, 4000.0, std::pow(10.0, c.In / 20.0)),
                           48000, out, log),
                  FxDone)
            << log.str();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(effects_test::ToneLevelDb(out[0], 4000.0, 48000, 24000, 24000), c.Out, 0.1) << c.In << " " << c.OnOff;
    }
}

class FxFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep tests that run at the same time out of each other's
        // directory.
        m_Dir = fs::temp_directory_path() /
                ("spatifex-fx-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_Dir);
    }
    void TearDown() override { fs::remove_all(m_Dir); }
    fs::path m_Dir;
};

TEST_F(FxFiles, AStereoFileIsSummedIntoTheSlotAndTheOutputIsFloatWithItsTail)
{
    // argv below holds pointers into these strings, so they must stay alive and unchanged until
    // the parse is done.
    const std::string in = (m_Dir / "in.wav").string(), out = (m_Dir / "out.wav").string();
    WaveFileFormat f{};
    f.Channels = 2;
    f.SampleRate = 44100;
    f.ContainerBits = 16;
    f.ValidBits = 16;
    CWaveFileWriter writer;
    ASSERT_TRUE(writer.Open(in, f));
    std::vector<SHORT> frames(2 * 4410, 0);
    frames[0] = 8192;  // 0.25 left and right at frame 0
    frames[1] = 8192;
    ASSERT_TRUE(writer.Write(frames.data(), frames.size() * sizeof(SHORT)));
    ASSERT_TRUE(writer.Close());

    const char* argv[] = {"spatifex-fx", "--effect", "echo", "--param", "Damping=0", "--tail", "0.2",
                          in.c_str(),    out.c_str()};
    FxCommand command;
    std::string error;
    ASSERT_TRUE(ParseFxCommand(9, argv, command, error)) << error;
    std::ostringstream log;
    ASSERT_EQ(RunFx(command, log), FxDone) << log.str();

    CWaveFileReader reader;
    ASSERT_EQ(reader.Open(out), WaveFileError::None);
    EXPECT_TRUE(reader.Format().Float);
    EXPECT_EQ(reader.Format().Channels, 2);
    EXPECT_EQ(reader.Format().SampleRate, 44100u);
    // The input's 4410 frames plus 0.2 s of tail, 8820 frames at 44.1 kHz.
    ASSERT_EQ(reader.Frames(), 4410u + 8820u);
    std::vector<float> samples;
    ASSERT_TRUE(ReadWaveFloat(reader, samples));
    // 0.1 s is 4410 frames at 44.1 kHz: the short tap on the right carries both channels' sum.
    EXPECT_NEAR(samples[2 * 4410 + 1], 0.5f, AntiDenormalFloor);
    // Samples are interleaved, left first, so the left's frame 8820 is at index 2 * 8820 and the
    // right's frame 4410 at 2 * 4410 + 1. The left's first tap comes 0.2 s in.
    EXPECT_NEAR(samples[2 * 8820], 0.5f, AntiDenormalFloor);

    FxCommand missing = command;
    missing.Input = (m_Dir / "none.wav").string();
    EXPECT_EQ(RunFx(missing, log), FxFailed);
    FxCommand unwritable = command;
    // Only m_Dir was created, so the folder no/such does not exist and the output cannot be
    // opened.
    unwritable.Output = (m_Dir / "no" / "such" / "out.wav").string();
    EXPECT_EQ(RunFx(unwritable, log), FxFailed);
}

}  // namespace
