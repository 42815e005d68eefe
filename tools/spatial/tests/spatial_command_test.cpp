/*
 * Checks the command-line parser from a table of good and bad inputs, then checks the renderer by
 * measuring what it writes. The measuring tests share a fixture that writes a sine to a temporary
 * folder, runs the parser and the renderer in the test process and reads the output back as
 * separate channels. A test must set the input path before it calls Run, which puts that path on
 * the command line. Levels are taken over a middle stretch of the output, away from the start and
 * the tail.
 */
#include "tools/spatial/spatial_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "platform/wavefile/wave_file.h"

namespace {

namespace fs = std::filesystem;

TEST(SpatialCommand, ParsesTheCommandLine)
{
    // The arguments leave out the program name, which the loop puts in front because the parser
    // starts at index 1.
    struct Case {
        std::vector<const char*> args;
        bool valid;
    };
    const Case cases[] = {
        {{"--position", "1,0,0", "in.wav", "out.wav"}, true},
        {{"--rate", "44100", "--layout", "5.1", "--position", "1,2,3", "--to", "-1,0,2.5", "--velocity", "0,0,-3",
          "in.wav", "out.wav"},
         true},
        {{"--layout", "0x33", "--position", "0,0,1", "in.wav", "out.wav"}, true},
        {{"in.wav", "out.wav"}, false},                                  // no position
        {{"--position", "1,0", "in.wav", "out.wav"}, false},             // two components
        {{"--position", "1,0,0,4", "in.wav", "out.wav"}, false},         // four
        {{"--position", "1,x,0", "in.wav", "out.wav"}, false},
        {{"--position", "1,nan,0", "in.wav", "out.wav"}, false},
        {{"--position", "1,0,0", "--layout", "surround", "in.wav", "out.wav"}, false},
        {{"--position", "1,0,0", "--rate", "0", "in.wav", "out.wav"}, false},
        {{"--position", "1,0,0", "--rate", "44100.5", "in.wav", "out.wav"}, false},
        {{"--position", "1,0,0", "--loud", "in.wav", "out.wav"}, false},
        {{"--position", "1,0,0", "in.wav"}, false},
        {{"--position", "1,0,0", "a.wav", "b.wav", "c.wav"}, false},
        {{"--position"}, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"spatifex-3d"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SpatialCommand command;
        std::string error;
        EXPECT_EQ(ParseSpatialCommand(static_cast<int>(argv.size()), argv.data(), command, error), c.valid)
            << (c.args.empty() ? "" : c.args[0]) << " " << error;
        // The message and the result must agree: an error text exactly when the command line is
        // refused.
        EXPECT_EQ(error.empty(), c.valid);
    }
    SpatialCommand command;
    std::string error;
    const char* argv[] = {"spatifex-3d", "--layout", "7.1", "--position", "1,2,3", "in.wav", "out.wav"};
    // The 7 is the number of entries in argv, program name included.
    ASSERT_TRUE(ParseSpatialCommand(7, argv, command, error));
    EXPECT_EQ(command.mask, 0x63Fu);
    EXPECT_EQ(command.to.Z, 3.0f);  // no --to: the source stays
    EXPECT_EQ(command.input, "in.wav");
}

class SpatialRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name make the folder unique, so tests running at the same
        // time do not overwrite each other's files.
        m_Dir = fs::temp_directory_path() / ("spatifex-3d-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_Dir);
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    // A mono 16-bit sine at 48 kHz.
    std::string Tone(double frequency, double seconds)
    {
        // The name is fixed, so a second Tone in the same test replaces the first. Failures are
        // reported with EXPECT because ASSERT cannot be used in a function that returns a value.
        const std::string path = (m_Dir / "in.wav").string();
        WaveFileFormat f{};
        f.Channels = 1;
        f.SampleRate = 48000;
        f.ContainerBits = 16;
        f.ValidBits = 16;
        CWaveFileWriter writer;
        EXPECT_TRUE(writer.Open(path, f));
        std::vector<SHORT> data(static_cast<size_t>(seconds * 48000));
        for (size_t i = 0; i < data.size(); ++i) {
            // A peak of 12000 is a little over a third of the 16-bit range, so rounding cannot
            // overflow a sample.
            data[i] = static_cast<SHORT>(std::lround(12000.0 * std::sin(2.0 * M_PI * frequency * i / 48000.0)));
        }
        EXPECT_TRUE(writer.Write(data.data(), data.size() * sizeof(SHORT)));
        EXPECT_TRUE(writer.Close());
        return path;
    }
    // Runs the tool; the output's channels de-interleaved.
    std::vector<std::vector<float>> Run(std::vector<const char*> args, int expected = 0)
    {
        std::vector<const char*> argv = {"spatifex-3d"};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string out = (m_Dir / "out.wav").string();
        argv.push_back(m_Input.c_str());
        argv.push_back(out.c_str());
        SpatialCommand command;
        std::string error;
        EXPECT_TRUE(ParseSpatialCommand(static_cast<int>(argv.size()), argv.data(), command, error)) << error;
        std::ostringstream log;
        EXPECT_EQ(RunSpatial(command, log), expected) << log.str();
        std::vector<std::vector<float>> channels;
        // A run that is meant to fail has no output to read, so the caller gets an empty list.
        if (expected != 0) {
            return channels;
        }
        CWaveFileReader reader;
        EXPECT_EQ(reader.Open(out), WaveFileError::None);
        const WaveFileFormat& f = reader.Format();
        EXPECT_TRUE(f.Float);
        std::vector<float> frames(static_cast<size_t>(reader.Frames()) * f.Channels);
        reader.Read(frames.data(), static_cast<size_t>(reader.Frames()));
        channels.assign(f.Channels, {});
        for (size_t i = 0; i < frames.size(); ++i) {
            // Interleaved samples go round the channels in turn: in a stereo file, sample 5
            // belongs to channel 1.
            channels[i % f.Channels].push_back(frames[i]);
        }
        return channels;
    }
    // Root mean square over from up to but not including to. The range must not be empty and must
    // lie inside the data.
    static double Rms(const std::vector<float>& x, size_t from, size_t to)
    {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i) {
            sum += static_cast<double>(x[i]) * x[i];
        }
        return std::sqrt(sum / static_cast<double>(to - from));
    }

    fs::path m_Dir;
    std::string m_Input;
};

TEST_F(SpatialRun, SidesMirrorAndTheNearEarIsLouder)
{
    m_Input = Tone(700.0, 0.3);
    const auto right = Run({"--position", "2,0,0"});
    const auto left = Run({"--position", "-2,0,0"});
    ASSERT_EQ(right.size(), 2u);
    // The 0.3 s of tone plus the 0.01 s tail that the renderer adds.
    ASSERT_EQ(right[0].size(), static_cast<size_t>(0.31 * 48000));
    // Frames 4800 to 12000 run from 0.1 s to 0.25 s, inside the tone and 105 full periods of 700
    // Hz long. With the source on the right, channel 1 is the near ear.
    const double near = Rms(right[1], 4800, 12000), far = Rms(right[0], 4800, 12000);
    EXPECT_GT(20.0 * std::log10(near / far), 3.0);
    for (size_t i = 0; i < right[0].size(); ++i) {
        // Compared for exact equality and not within a tolerance, so the two sides must go through
        // the same arithmetic. Swapping the source's side must do no more than swap the two
        // channels.
        ASSERT_EQ(right[0][i], left[1][i]) << i;
        ASSERT_EQ(right[1][i], left[0][i]) << i;
    }
}

TEST_F(SpatialRun, DistanceLowersTheLevelBySixDecibelsPerDoubling)
{
    m_Input = Tone(700.0, 0.3);
    const double one = Rms(Run({"--position", "0,0,1"})[0], 4800, 12000);
    // Distance against level relative to distance 1, from 20 * log10(1 / distance): 2 gives -6.02
    // dB and 10 gives -20 dB.
    const double expected[][2] = {{2.0, -6.02}, {4.0, -12.04}, {10.0, -20.0}};
    for (const auto& e : expected) {
        // Kept in a named string because Run receives only a pointer to its characters.
        const std::string where = "0,0," + std::to_string(e[0]);
        const double level = Rms(Run({"--position", where.c_str()})[0], 4800, 12000);
        EXPECT_NEAR(20.0 * std::log10(level / one), e[1], 0.1) << e[0];
    }
}

// A 1 kHz source approaching at a tenth of the speed of sound plays at 1111.1 Hz.
TEST_F(SpatialRun, ApproachingSourcePlaysHigher)
{
    m_Input = Tone(1000.0, 1.0);
    // There is no --to, so the position stays at 100 and the pitch shift comes from the velocity
    // alone: 1000 / (1 - 0.1) = 1111.1 Hz.
    const auto out = Run({"--position", "0,0,100", "--velocity", "0,0,-34.238"});
    const std::vector<float>& x = out[0];
    // Interpolated zero crossings over the steady middle.
    double first = -1.0, last = -1.0;
    int crossings = 0;
    // The raised pitch uses up the 1 s of input in about 0.9 s, near frame 43200, so the search
    // stops at 40000 while the tone still plays.
    for (size_t i = 4800; i + 1 < 40000; ++i) {
        if (x[i] <= 0.0f && x[i + 1] > 0.0f) {
            // Straight-line estimate of where the signal crosses zero between two samples: values
            // of -1 and 3 give -1 / -4 = 0.25 of a frame after i.
            const double t = static_cast<double>(i) + x[i] / (x[i] - x[i + 1]);
            if (first < 0.0) {
                first = t;
            }
            last = t;
            ++crossings;
        }
    }
    // Also makes sure that first and last differ before they are used as a divisor. About 815
    // crossings are expected in this stretch.
    ASSERT_GT(crossings, 100);
    // n crossings enclose n - 1 periods, hence the minus one.
    EXPECT_NEAR((crossings - 1) * 48000.0 / (last - first), 1111.1, 0.5);
}

TEST_F(SpatialRun, MovingSourceCrossesFromLeftToRight)
{
    m_Input = Tone(700.0, 1.0);
    const auto out = Run({"--layout", "quad", "--position", "-3,0,1", "--to", "3,0,1"});
    ASSERT_EQ(out.size(), 4u);
    const size_t end = 48000;
    // From 0.05 s to 0.2 s the source moves from X = -2.7 to -1.8. The window at the end mirrors
    // it, from 1.8 to 2.7.
    EXPECT_GT(Rms(out[0], 2400, 9600), 1.5 * Rms(out[1], 2400, 9600));  // starts on the left
    EXPECT_GT(Rms(out[1], end - 9600, end - 2400), 1.5 * Rms(out[0], end - 9600, end - 2400));  // ends on the right
    // Straight ahead half way: the ears within 1 dB, nothing behind.
    const double fl = Rms(out[0], 23000, 25000), fr = Rms(out[1], 23000, 25000);
    EXPECT_NEAR(20.0 * std::log10(fl / fr), 0.0, 1.0);
    // A factor of 0.05 puts the rear channel at least 26 dB below the front one.
    EXPECT_LT(Rms(out[2], 23000, 25000), 0.05 * fl);
}

TEST_F(SpatialRun, RefusesWhatItCannotRender)
{
    m_Input = (m_Dir / "missing.wav").string();
    // The parser does not look at the file, so the command line is accepted and the failure comes
    // from opening the input.
    Run({"--position", "1,0,0"}, 1);
    m_Input = Tone(500.0, 0.1);
    // The parser accepts 0x7 as a plain mask, so the refusal has to come from RunSpatial.
    Run({"--layout", "0x7", "--position", "1,0,0"}, 1);  // a layout the engine does not take
}

}  // namespace
