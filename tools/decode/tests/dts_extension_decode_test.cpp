// spatifex-decode on DTS streams with a back channel (6.1) and with the frequency extension (twice the rate).
#ifdef SPATIFEX_DTS_WRITER
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "driver/decoders/tests/dts_frame_writer.h"

namespace {

using namespace dtstest;

// The process id in the prefix keeps parallel runs apart. mkdir fails when the folder already
// exists, which does no harm, so its result is not checked.
std::string Folder()
{
    mkdir("decode-files", 0755);
    return "decode-files/" + std::to_string(getpid()) + "-";
}

// Merges both output streams of the command, so messages and results come back as one text. If the
// command cannot be started, status keeps the caller's value.
std::string Shell(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    // A command ended by a signal has no exit code and is reported as -1.
    const int rc = pclose(pipe);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}

std::string Save(const std::string& name, const std::vector<Bytes>& frames)
{
    const std::string path = Folder() + name;
    std::ofstream out(path, std::ios::binary);
    for (const Bytes& f : frames)
        out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    return path;
}

TEST(SpatifexDecode, DtsExtensionsGiveSixOneAndTheDoubledRate)
{
    const StreamCase five{"tool_five44", "5.0(side)", 5, 44100, "1280k", ""};
    const StreamCase fiveOne{"tool_five1_48", "5.1(side)", 6, 48000, "1509k", ""};
    auto core50 = Frames(five), core51 = Frames(fiveOne);
    ASSERT_GT(core50.size(), 4u);
    ASSERT_GT(core51.size(), 4u);
    auto mixed = [](size_t i) { return OneBack(static_cast<uint32_t>(i)); };
    // WithXch adds one channel to the core, so 5.1 gives seven and 5.0 gives six. WithX96 doubles
    // the rate and the samples per frame and leaves the channel count alone.
    struct {
        const char* name;
        std::vector<Bytes> frames;
        int rate;
        int samplesPerFrame;
        const char* expect;
    } rows[] = {
        // L R C LFE, the surround pair and the back centre.
        {"xch51.dts", WithXch(core51, 1, mixed), 48000, 512, "channels=7\nchannel_layout=6.1(back)\n"},
        {"xch50.dts", WithXch(core50, 0, mixed), 44100, 512, "channels=6\n"},
        {"x96.dts", WithX96(core51, [](size_t i) { return Extension(static_cast<uint32_t>(i), 5, 0, false); }),
         96000, 1024, "channels=6\nchannel_layout=5.1\n"},
        {"x96_44.dts", WithX96(core50, [](size_t i) { return Extension(static_cast<uint32_t>(i), 5, 4, false); }),
         88200, 1024, "channels=5\n"},
    };
    for (const auto& r : rows) {
        const std::string stream = Save(r.name, r.frames), wav = stream + ".wav";
        int status = -1;
        std::string out = Shell(std::string(SPATIFEX_DECODE_PATH) + " " + stream + " " + wav, &status);
        ASSERT_EQ(status, 0) << r.name << ": " << out;
        // A frame that fails to decode leaves the exit code at 0 and shows up as a warning.
        EXPECT_EQ(out.find("warning"), std::string::npos) << out;
        std::string probe = Shell("ffprobe -v error -show_entries stream=sample_rate,channels,channel_layout "
                                  "-of default=nw=1 " + wav, &status);
        // The search text spans several lines, so ffprobe has to print rate, channel count and
        // layout in this order.
        EXPECT_NE(probe.find("sample_rate=" + std::to_string(r.rate) + "\n" + r.expect), std::string::npos)
            << r.name << ": " << probe;
        // Every frame's samples are written: twice as many at twice the rate.
        std::string duration = Shell("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + wav, &status);
        // A frame lasts 512 / 48000 s, about 10.7 ms, and 1024 / 96000 is the same. The tolerance
        // of 1 ms is far below that, so one lost frame fails the check.
        EXPECT_NEAR(std::stod(duration), double(r.samplesPerFrame) * double(r.frames.size()) / r.rate, 1e-3) << r.name;
    }
}

}  // namespace
#endif
