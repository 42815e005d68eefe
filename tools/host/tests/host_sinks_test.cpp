// spatifex-host as a user meets it: what it says, the players that reach it without --out, and sinks that
// follow the card's rate as the driver retunes it (its WAV file, and an ALSA device that records).
#include <filesystem>
#include <fstream>

#include "tools/host/tests/host_process.h"
#include "tools/play/play_command.h"
#include "tools/testing/tone_measure.h"

namespace host_sinks_test {
namespace {

using host_test::Child;
using host_test::ChildEnvironment;
using host_test::HostTest;

size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// A tone's frequency in a file's first channel, 0 when it is not there; the file's rate by ffprobe.
struct Heard {
    unsigned Rate = 0;
    double Frequency = 0;
};
Heard Listen(const std::string& path, double near)
{
    Heard heard;
    heard.Rate = tools_testing::Probe(path).Rate;
    const tools_testing::PlayedFile played = tools_testing::ReadPlayedFile(path);
    if (!played.Channels.empty())
        heard.Frequency = tools_testing::ToneFrequency(played.Channels[0], played.Format.SampleRate, near);
    return heard;
}

TEST_F(HostTest, ItsOwnLinesSpeakToAUserAndItsFiguresWaitForVerbose)
{
    const std::string tone = folder_ + "/tone.wav";
    tools_testing::WriteToneFile(tone, 48000, 1000, 0.2);
    Child host({SPATIFEX_HOST_PATH, "--sink", wav_}, ChildEnvironment(runtime_, registry_, false));
    ASSERT_TRUE(host.WaitForLine("spatifex-host: ready")) << host.Text();
    CardOptions card;
    std::string error;
    ASSERT_TRUE(FinishCardOptions(card, error)) << error;
    EXPECT_NE(host.Text().find("spatifex-host: ready: the card " + DescribeCard(card) + " plays into " + wav_ +
                               "; programs reach it through " + runtime_ + "/kernel-host.socket\n"),
              std::string::npos)
        << host.Text();
    EXPECT_NE(host.Text().find("Tavrin Sim Audio [0D10] (model 1, PCI\\VEN_5C1A&DEV_0D10), 16-bit PCM, 2 channels, "
                               "48000 Hz"),
              std::string::npos)
        << host.Text();
    Child player({SPATIFEX_PLAY_PATH, tone}, ChildEnvironment(runtime_, registry_, false));
    EXPECT_EQ(player.Wait(), 0) << player.Text();
    ASSERT_TRUE(host.WaitForLine("a client ended")) << host.Text();
    ASSERT_EQ(kill(host.Pid(), SIGTERM), 0);
    EXPECT_EQ(host.Wait(), 0) << host.Text();
    EXPECT_NE(host.Text().find("\nspatifex-host: a client ended; 0 clients\n"), std::string::npos) << host.Text();
    for (const char* figure : {"the filter is", "pool blocks", "handles open", "events enabled"})
        EXPECT_EQ(host.Text().find(figure), std::string::npos) << figure << "\n" << host.Text();
}

TEST_F(HostTest, PlayersNeedNoOutWhileItRunsAndOneGivenOutIsToldItIsNotWritten)
{
    const std::string low = folder_ + "/low.wav", high = folder_ + "/high.wav", out = folder_ + "/out.wav";
    tools_testing::WriteToneFile(low, 48000, 1000, 1.5);
    tools_testing::WriteToneFile(high, 48000, 3000, 1.5);
    // No service, no --out: nowhere to play.
    {
        Child alone({SPATIFEX_PLAY_PATH, low}, ChildEnvironment(runtime_, registry_, false));
        EXPECT_EQ(alone.Wait(), 2) << alone.Text();
        EXPECT_NE(alone.Text().find("spatifex-play: --out OUT.wav or a running spatifex-host is needed"),
                  std::string::npos)
            << alone.Text();
    }
    StartReadyHost();
    Child both({SPATIFEX_PLAY_PATH, low, high}, ChildEnvironment(runtime_, registry_, false));
    EXPECT_EQ(both.Wait(), 0) << both.Text();
    EXPECT_NE(both.Text().find("2 voices played through the service"), std::string::npos) << both.Text();
    Child given({SPATIFEX_PLAY_PATH, "--out", out, low}, ChildEnvironment(runtime_, registry_, false));
    EXPECT_EQ(given.Wait(), 0) << given.Text();
    EXPECT_EQ(Count(given.Text(), out + " is not written"), 1u) << given.Text();
    EXPECT_NE(given.Text().find("--in-process"), std::string::npos) << given.Text();
    EXPECT_FALSE(std::filesystem::exists(out));
    ASSERT_EQ(kill(host_->Pid(), SIGTERM), 0);
    ASSERT_EQ(host_->Wait(), 0) << host_->Text();
    // Both tones of the first player sound together in the sink, at their own frequencies (the pauses where
    // it fell behind on a loaded machine taken out).
    const tools_testing::PlayedFile sink = tools_testing::ReadPlayedFile(wav_);
    ASSERT_FALSE(sink.Channels.empty());
    const std::vector<double> left = tools_testing::Sounding(sink.Channels[0], 48000);
    // In 20 ms windows (whole cycles of both tones), so a pause's edge spoils little; a player that keeps
    // falling behind under a sanitizer still leaves well over 0.3 s of the two together.
    constexpr size_t kWindow = 960;
    size_t together = 0;
    for (size_t at = 0; at + kWindow <= left.size(); at += kWindow) {
        const double a = tools_testing::ToneAmplitude(left, 48000, 1000, at, kWindow);
        const double b = tools_testing::ToneAmplitude(left, 48000, 3000, at, kWindow);
        together += a > 0.2 && a < 0.3 && b > 0.2 && b < 0.3;
    }
    EXPECT_GE(together, 15u);
}

// The driver retunes the card to a 44.1 kHz player, then to 48 kHz for the next: the sink's file at 44.1 kHz
// is finished and the next file takes the 48 kHz part, and the host says so.
TEST_F(HostTest, ItsWavSinkStartsAFileForEachRateTheCardPlaysAt)
{
    const std::string first = folder_ + "/first.wav", second = folder_ + "/second.wav";
    tools_testing::WriteToneFile(first, 44100, 1000, 1.0);
    tools_testing::WriteToneFile(second, 48000, 2500, 1.0);
    StartReadyHost();
    for (const std::string& input : {first, second}) {
        Child player({SPATIFEX_PLAY_PATH, input}, ChildEnvironment(runtime_, registry_, false));
        EXPECT_EQ(player.Wait(), 0) << player.Text();
        ASSERT_TRUE(host_->WaitForLine("a client ended")) << host_->Text();
    }
    ASSERT_EQ(kill(host_->Pid(), SIGTERM), 0);
    ASSERT_EQ(host_->Wait(), 0) << host_->Text();
    const std::string next = folder_ + "/card.1.wav";
    EXPECT_NE(host_->Text().find("spatifex-host: the card now plays 48000 Hz, 2 channels: " + wav_ +
                                 " is finished (44100 Hz, "),
              std::string::npos)
        << host_->Text();
    EXPECT_NE(host_->Text().find(next + " goes on at 48000 Hz\n"), std::string::npos) << host_->Text();
    const Heard heardFirst = Listen(wav_, 1000), heardSecond = Listen(next, 2500);
    EXPECT_EQ(heardFirst.Rate, 44100u);
    EXPECT_NEAR(heardFirst.Frequency, 1000, 0.1);
    EXPECT_EQ(heardSecond.Rate, 48000u);
    EXPECT_NEAR(heardSecond.Frequency, 2500, 0.25);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/card.2.wav"));
}

// A host killed on the way leaves a whole file: its header states what was played, short of at most a second.
TEST_F(HostTest, AKilledHostLeavesAWavSinkThatReadersTake)
{
    const std::string tone = folder_ + "/tone.wav";
    tools_testing::WriteToneFile(tone, 48000, 1000, 2.5);
    StartReadyHost();
    Child player({SPATIFEX_PLAY_PATH, tone}, ChildEnvironment(runtime_, registry_, false));
    EXPECT_EQ(player.Wait(), 0) << player.Text();
    ASSERT_EQ(kill(host_->Pid(), SIGKILL), 0);
    host_->Wait();
    const tools_testing::ProbedFile probed = tools_testing::Probe(wav_);
    EXPECT_EQ(probed.Rate, 48000u) << probed.Output;
    EXPECT_GE(probed.Frames, 48000u * 3 / 2) << probed.Output;
    const tools_testing::PlayedFile played = tools_testing::ReadPlayedFile(wav_);
    ASSERT_FALSE(played.Channels.empty());
    EXPECT_EQ(played.Channels[0].size(), probed.Frames);
    EXPECT_NEAR(tools_testing::ToneFrequency(played.Channels[0], 48000, 1000), 1000, 0.1);
}

// A sink with no room left: the host says so with the reason and stays up; players' writes fail with the
// status of the card's failure.
TEST_F(HostTest, AFullSinkIsSaidAndPlayersWritesFailWithItsStatus)
{
    const std::string tone = folder_ + "/tone.wav";
    tools_testing::WriteToneFile(tone, 48000, 1000, 2.0);
    Child host({SPATIFEX_HOST_PATH, "--sink", "wav:/dev/full"}, ChildEnvironment(runtime_, registry_, false));
    ASSERT_TRUE(host.WaitForLine("spatifex-host: ready")) << host.Text();
    Child player({SPATIFEX_PLAY_PATH, tone}, ChildEnvironment(runtime_, registry_, false));
    EXPECT_EQ(player.Wait(), 1) << player.Text();
    EXPECT_NE(player.Text().find("spatifex-play: writing " + tone + " to the driver failed (error 112)"),
              std::string::npos)
        << player.Text();
    ASSERT_TRUE(host.WaitForLine("a client ended")) << host.Text();
    ASSERT_EQ(kill(host.Pid(), SIGTERM), 0);
    EXPECT_EQ(host.Wait(), 1) << host.Text();
    EXPECT_EQ(Count(host.Text(), "spatifex-host: writing /dev/full failed: No space left on device; the card's output "
                                 "is no longer kept and players' writes are refused (status 0xc000007f)\n"),
              1u)
        << host.Text();
    EXPECT_NE(host.Text().find("spatifex-host: stopped\n"), std::string::npos) << host.Text();
}

// An ALSA configuration of the test's own: "record" writes what the device gets to a WAV file named by its
// rate; "only48" takes 48 kHz alone (its rate converter does not exist).
class HostAlsaTest : public HostTest {
protected:
    std::vector<std::string> AlsaEnvironment()
    {
        const std::string config = folder_ + "/asound.conf";
        std::ofstream(config) << "pcm.record {\n"
                                 "    type file\n"
                                 "    slave.pcm { type null }\n"
                                 "    file \"" << folder_ << "/record-%r.wav\"\n"
                                 "    format \"wav\"\n"
                                 "}\n"
                                 "pcm.only48 {\n"
                                 "    type plug\n"
                                 "    slave { pcm { type null } rate 48000 }\n"
                                 "    rate_converter \"spx-no-such-converter\"\n"
                                 "}\n";
        std::vector<std::string> environment = ChildEnvironment(runtime_, registry_, false);
        environment.push_back("ALSA_CONFIG_PATH=" + config);
        return environment;
    }
};

TEST_F(HostAlsaTest, ARecordingDeviceGetsEachRateTheCardPlaysAtInAStreamOfItsOwn)
{
    const std::string first = folder_ + "/first.wav", second = folder_ + "/second.wav";
    tools_testing::WriteToneFile(first, 44100, 1000, 1.0);
    tools_testing::WriteToneFile(second, 48000, 2500, 1.0);
    Child host({SPATIFEX_HOST_PATH, "--verbose", "--sink", "alsa:record"}, AlsaEnvironment());
    WaitUntilReady(host);
    for (const std::string& input : {first, second}) {
        Child player({SPATIFEX_PLAY_PATH, input}, ChildEnvironment(runtime_, registry_, false));
        EXPECT_EQ(player.Wait(), 0) << player.Text();
        ASSERT_TRUE(host.WaitForLine("a client ended")) << host.Text();
    }
    ASSERT_EQ(kill(host.Pid(), SIGTERM), 0);
    ASSERT_EQ(host.Wait(), 0) << host.Text();
    const Heard heardFirst = Listen(folder_ + "/record-44100.wav", 1000);
    const Heard heardSecond = Listen(folder_ + "/record-48000.wav", 2500);
    EXPECT_EQ(heardFirst.Rate, 44100u);
    EXPECT_NEAR(heardFirst.Frequency, 1000, 0.1);
    EXPECT_EQ(heardSecond.Rate, 48000u);
    EXPECT_NEAR(heardSecond.Frequency, 2500, 0.25);
}

TEST_F(HostAlsaTest, ARateTheDeviceRefusesIsSaidOnceAndStopsTheHost)
{
    const std::string tone = folder_ + "/tone.wav";
    tools_testing::WriteToneFile(tone, 44100, 1000, 1.0);
    Child host({SPATIFEX_HOST_PATH, "--verbose", "--sink", "alsa:only48"}, AlsaEnvironment());
    WaitUntilReady(host);
    Child player({SPATIFEX_PLAY_PATH, tone}, ChildEnvironment(runtime_, registry_, false));
    player.Wait();
    EXPECT_EQ(host.Wait(), 1) << host.Text();
    const std::string refusal = "ALSA device \"only48\" cannot play 16-bit PCM, 2 channels, 44100 Hz";
    EXPECT_EQ(Count(host.Text(), refusal), 1u) << host.Text();
    EXPECT_NE(host.Text().find("spatifex-host: stopped"), std::string::npos) << host.Text();
}

} // namespace
} // namespace host_sinks_test
