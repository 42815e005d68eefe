// spatifex-host end to end: one service per user, its clean stop, and programs that share its driver.
#include <fcntl.h>

#include <algorithm>
#include <cmath>

#include "platform/wavefile/wave_file.h"
#include "tools/host/host_command.h"
#include "tools/host/tests/host_process.h"
#include "tools/testing/tone_measure.h"

namespace host_test {
namespace {

TEST(HostCommand, TakesAWavSinkEitherWayAndTheCardOptions)
{
    const char* plain[] = {"spatifex-host", "--sink", "out.wav", "--card-channels", "6"};
    HostCommand command;
    std::string error;
    ASSERT_TRUE(ParseHostCommand(5, plain, command, error)) << error;
    EXPECT_EQ(command.wavPath, "out.wav");
    EXPECT_EQ(command.cardChannels, 6);
    EXPECT_EQ(command.cardMask, 0x3Fu);

    const char* prefixed[] = {"spatifex-host", "--sink", "wav:/tmp/x"};
    HostCommand other;
    ASSERT_TRUE(ParseHostCommand(3, prefixed, other, error)) << error;
    EXPECT_EQ(other.wavPath, "/tmp/x");

    const char* device[] = {"spatifex-host", "--sink", "alsa:null"};
    HostCommand alsa;
    ASSERT_TRUE(ParseHostCommand(3, device, alsa, error)) << error;
    EXPECT_EQ(alsa.alsaDevice, "null");
}

TEST(HostCommand, RefusesWhatItCannotRun)
{
    struct Case {
        std::vector<const char*> arguments;
        const char* message;
    } cases[] = {
        {{"spatifex-host", "--sink", "alsa:"}, "needs a device name"},
        {{"spatifex-host"}, "--sink is needed"},
        {{"spatifex-host", "--sink", "out.raw"}, "--sink must be FILE.wav, wav:FILE or alsa:DEVICE"},
        {{"spatifex-host", "--sink", "wav:"}, "needs a file name"},
        {{"spatifex-host", "--sink", "a.wav", "--card-rate", "7"}, "--card-rate must be"},
        {{"spatifex-host", "--sink", "a.wav", "song.wav"}, "unexpected argument"},
    };
    for (const Case& c : cases) {
        HostCommand command;
        std::string error;
        EXPECT_FALSE(ParseHostCommand(static_cast<int>(c.arguments.size()), c.arguments.data(), command, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// On a sound device the card keeps the device's time; ALSA's null device takes everything it is given.
TEST_F(HostTest, ItPlaysToAnAlsaDeviceAndNamesOneThatCannotOpen)
{
    Child host({SPATIFEX_HOST_PATH, "--verbose", "--sink", "alsa:null"}, ChildEnvironment(runtime_, registry_, false));
    WaitUntilReady(host);
    EXPECT_NE(host.Text().find("plays into ALSA device null"), std::string::npos) << host.Text();
    const auto [code, text] = Client({"set", "EqualiserBandLevel[3]=600"});
    EXPECT_EQ(code, 0) << text;
    ASSERT_EQ(kill(host.Pid(), SIGTERM), 0);
    EXPECT_EQ(host.Wait(), 0) << host.Text();

    Child missing({SPATIFEX_HOST_PATH, "--sink", "alsa:no-such-device"}, ChildEnvironment(runtime_, registry_, false));
    EXPECT_EQ(missing.Wait(), 1);
    EXPECT_NE(missing.Text().find("no-such-device"), std::string::npos) << missing.Text();
}

TEST_F(HostTest, ASecondHostSaysWhereTheFirstRunsAndExits1)
{
    StartReadyHost();
    std::unique_ptr<Child> second = StartHost();
    EXPECT_EQ(second->Wait(), 1);
    EXPECT_NE(second->Text().find("already running (process " + std::to_string(host_->Pid())), std::string::npos)
        << second->Text();
    EXPECT_NE(second->Text().find(runtime_ + "/kernel-host.socket"), std::string::npos) << second->Text();
}

TEST_F(HostTest, SigtermStopsItCleanly)
{
    StartReadyHost();
    ASSERT_EQ(kill(host_->Pid(), SIGTERM), 0);
    EXPECT_EQ(host_->Wait(), 0) << host_->Text();
    EXPECT_NE(host_->Text().find("spatifex-host: stopped"), std::string::npos) << host_->Text();
    EXPECT_FALSE(std::filesystem::exists(runtime_ + "/kernel-host.socket"));
    // The next start finds no service left behind.
    StartReadyHost();
    ASSERT_EQ(kill(host_->Pid(), SIGINT), 0);
    EXPECT_EQ(host_->Wait(), 0) << host_->Text();
}

TEST_F(HostTest, APropertySetByOneProcessIsReadBackByAnother)
{
    StartReadyHost();
    const auto before = Client({"get", "EqualiserBandLevel[3]"});
    ASSERT_EQ(before.first, 0) << before.second;
    const std::string value = before.second == "600\n" ? "-300" : "600";
    const auto set = Client({"set", "EqualiserBandLevel[3]=" + value});
    ASSERT_EQ(set.first, 0) << set.second;
    const auto after = Client({"get", "EqualiserBandLevel[3]"});
    ASSERT_EQ(after.first, 0) << after.second;
    EXPECT_EQ(after.second, value + "\n");
}

// A registry store that cannot be read is said by the host with its reason; the card's speaker layout cannot
// be kept there, so the host does not start rather than play the card in a layout it does not have.
TEST_F(HostTest, ACorruptStoreIsNamedWithItsReasonAndTheHostDoesNotStart)
{
    std::FILE* file = std::fopen(registry_.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("not a store", file);
    std::fclose(file);
    Child host({SPATIFEX_HOST_PATH, "--sink", wav_}, ChildEnvironment(runtime_, registry_, false));
    EXPECT_EQ(host.Wait(), 1) << host.Text();
    EXPECT_EQ(host.Text(), "spatifex-host: registry file " + registry_ +
                               " refused: it is cut short (no complete header); the file is left as it is and "
                               "nothing is written to it\nspatifex-host: the speaker configuration could not be "
                               "stored\n");
    std::FILE* kept = std::fopen(registry_.c_str(), "rb");
    ASSERT_NE(kept, nullptr);
    char text[32] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, kept), 11u);
    std::fclose(kept);
    EXPECT_STREQ(text, "not a store");
}

// A player hands its writes over one by one, watching the count of sent requests rise: the first write's
// count includes none of the connection's own messages (its stream area goes out ahead of it).
TEST_F(HostTest, AClientsFirstWriteIsCountedAsOneRequest)
{
    StartReadyHost();
    const auto written = Client({"write", "480"});
    ASSERT_EQ(written.first, 0) << written.second;
    EXPECT_EQ(written.second, "requests counted for one write: 1\n");
}

// A write's stream headers are read as one chain wherever the request goes: through the service (the
// program's route, the service, the driver) and in the program's own process (the driver alone), a chain
// is taken whole or refused with the same status. The driver takes one header a write.
TEST_F(HostTest, AStreamHeaderChainGetsTheSameAnswerThroughTheServiceAndInProcess)
{
    StartReadyHost();
    const struct {
        const char* shape;
        const char* answer;
    } cases[] = {
        {"1", "status 0x00000000\n"},
        {"2", "status 0xc000000d\n"},
        {"tail", "status 0xc000000d\n"},
    };
    for (const auto& c : cases) {
        const auto service = Client({"chain", c.shape});
        const auto inProcess = Client({"chain", c.shape}, true);
        ASSERT_EQ(service.first, 0) << c.shape << ": " << service.second;
        ASSERT_EQ(inProcess.first, 0) << c.shape << ": " << inProcess.second;
        EXPECT_EQ(service.second, c.answer) << c.shape;
        EXPECT_EQ(inProcess.second, c.answer) << c.shape;
    }
}

TEST_F(HostTest, AClientToldToStayInProcessDoesNotReachTheService)
{
    StartReadyHost();
    const auto client = Client({"get", "EqualiserBandLevel[3]"}, true);
    EXPECT_EQ(client.first, 3) << client.second;
}

}  // namespace
}  // namespace host_test

namespace host_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A stereo 48 kHz 16-bit tone file.
std::string WriteTone(const std::string& path, double frequency, double seconds)
{
    CWaveFileWriter writer;
    EXPECT_TRUE(writer.Open(path, {2, 48000, 16, 16, false, 0, false}));
    const size_t frames = static_cast<size_t>(seconds * 48000);
    std::vector<int16_t> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] =
            static_cast<int16_t>(std::lround(0.25 * 32767 * std::sin(2 * kPi * frequency * double(i) / 48000)));
    EXPECT_TRUE(writer.Write(reinterpret_cast<const BYTE*>(samples.data()), samples.size() * 2));
    EXPECT_TRUE(writer.Close());
    return path;
}

// The card's left channel, as the host's sink wrote it.
std::vector<double> LeftChannel(const std::string& path)
{
    CWaveFileReader reader;
    EXPECT_EQ(reader.Open(path), WaveFileError::None);
    const WaveFileFormat& f = reader.Format();
    std::vector<float> data(reader.Frames() * f.Channels);
    EXPECT_EQ(reader.Read(reinterpret_cast<BYTE*>(data.data()), reader.Frames()), reader.Frames());
    std::vector<double> left(reader.Frames());
    for (size_t i = 0; i < left.size(); ++i) left[i] = data[i * f.Channels];
    return left;
}

// What the players sent, as the card's left channel played it: the pauses where a player fell behind on a
// loaded machine are taken out, so that tenths of a second measure tones, not the machine's load.
std::vector<double> Heard(const std::string& path)
{
    return tools_testing::Sounding(LeftChannel(path), 48000);
}

// A tone's amplitude over [begin, begin + length).
double Amplitude(const std::vector<double>& x, size_t begin, size_t length, double frequency)
{
    double re = 0, im = 0;
    for (size_t i = 0; i < length; ++i) {
        re += x[begin + i] * std::cos(2 * kPi * frequency * double(i) / 48000);
        im += x[begin + i] * std::sin(2 * kPi * frequency * double(i) / 48000);
    }
    return 2 * std::hypot(re, im) / double(length);
}

// The window starts (a tenth of a second each) where both tones sound at their full level together.
size_t WindowsWithBoth(const std::vector<double>& x, double a, double b)
{
    constexpr size_t kWindow = 4800;
    size_t count = 0;
    for (size_t at = 0; at + kWindow <= x.size(); at += kWindow) {
        const double first = Amplitude(x, at, kWindow, a), second = Amplitude(x, at, kWindow, b);
        count += first > 0.2 && first < 0.3 && second > 0.2 && second < 0.3;
    }
    return count;
}

std::vector<std::string> Play(const std::string& folder, const std::string& input)
{
    return {SPATIFEX_PLAY_PATH, "--out", folder + "/unused.wav", input};
}

TEST_F(HostTest, TwoPlayersMixInTheOneCardOutput)
{
    const std::string a = WriteTone(folder_ + "/a.wav", 1000, 1.5), b = WriteTone(folder_ + "/b.wav", 3000, 1.5);
    StartReadyHost();
    Child first(Play(folder_, a), ChildEnvironment(runtime_, registry_, false));
    Child second(Play(folder_, b), ChildEnvironment(runtime_, registry_, false));
    EXPECT_EQ(first.Wait(), 0) << first.Text();
    EXPECT_EQ(second.Wait(), 0) << second.Text();
    EXPECT_NE(first.Text().find("played through the service"), std::string::npos) << first.Text();
    ASSERT_EQ(kill(host_->Pid(), SIGTERM), 0);
    ASSERT_EQ(host_->Wait(), 0) << host_->Text();
    EXPECT_GE(WindowsWithBoth(Heard(wav_), 1000, 3000), 3u);
}

TEST_F(HostTest, AKilledPlayerLeavesTheOtherPlayingAndNothingOutstanding)
{
    const std::string a = WriteTone(folder_ + "/a.wav", 1000, 6), b = WriteTone(folder_ + "/b.wav", 3000, 1.5);
    StartReadyHost();
    // A first player that ends as it should: what the host holds after it is the idle figure (the driver
    // keeps a few things once it has made its first pin).
    {
        Child warmup(Play(folder_, WriteTone(folder_ + "/c.wav", 2000, 0.3)), ChildEnvironment(runtime_, registry_, false));
        ASSERT_EQ(warmup.Wait(), 0) << warmup.Text();
        ASSERT_TRUE(host_->WaitForLine("a client ended")) << host_->Text();
    }
    const std::string warm = host_->Text().substr(host_->Text().rfind("a client ended"));
    const std::string idleBlocks = warm.substr(warm.find("open, ") + 6, warm.find(" pool blocks") - warm.find("open, ") - 6);
    Child doomed(Play(folder_, a), ChildEnvironment(runtime_, registry_, false));
    ASSERT_TRUE(doomed.WaitForLine("playing through the service")) << doomed.Text();
    Child survivor(Play(folder_, b), ChildEnvironment(runtime_, registry_, false));
    ASSERT_TRUE(survivor.WaitForLine("playing through the service")) << survivor.Text();
    ASSERT_EQ(kill(doomed.Pid(), SIGKILL), 0);
    EXPECT_EQ(doomed.Wait(), -1);
    EXPECT_EQ(survivor.Wait(), 0) << survivor.Text();
    // Both clients' ends reported; the last leaves the host as idle as it was.
    ASSERT_TRUE(host_->WaitForLine("a client ended")) << host_->Text();
    ASSERT_TRUE(host_->WaitForLine("a client ended")) << host_->Text();
    const std::string last = host_->Text().substr(host_->Text().rfind("a client ended"));
    EXPECT_NE(last.find("0 clients, 0 handles open"), std::string::npos) << host_->Text();
    EXPECT_NE(last.find(", " + idleBlocks + " pool blocks outstanding"), std::string::npos)
        << "idle: " << idleBlocks << "\n" << host_->Text();
    ASSERT_EQ(kill(host_->Pid(), SIGTERM), 0);
    ASSERT_EQ(host_->Wait(), 0) << host_->Text();
    // The survivor's tone played on after the kill, on its own.
    const std::vector<double> left = Heard(wav_);
    size_t alone = 0;
    std::string levels;
    for (size_t at = 0; at + 4800 <= left.size(); at += 4800) {
        const double kept = Amplitude(left, at, 4800, 3000), killed = Amplitude(left, at, 4800, 1000);
        alone += kept > 0.2 && killed < 0.01;
        levels += std::to_string(kept) + "/" + std::to_string(killed) + " ";
    }
    EXPECT_GE(alone, 3u) << levels;
}

}  // namespace
}  // namespace host_test

namespace host_test {
namespace {

// The last "a client ended" line's figures, from "N clients" on.
std::string LastEnd(const std::string& text)
{
    const size_t at = text.rfind("a client ended; ");
    if (at == std::string::npos) return {};
    return text.substr(at + 16, text.find('\n', at) - at - 16);
}

TEST_F(HostTest, AChangeByOneProcessSignalsTheEventAnotherEnabled)
{
    StartReadyHost();
    const std::string name = "EqualiserBandLevel[3]";
    const auto before = Client({"get", name});
    ASSERT_EQ(before.first, 0) << before.second;
    const std::string first = before.second == "600\n" ? "-300" : "600", second = first == "600" ? "-300" : "600";

    Child watcher({HOST_TEST_CLIENT_PATH, filter_, "watch", name}, ChildEnvironment(runtime_, registry_, false));
    ASSERT_TRUE(watcher.WaitForLine("events enabled")) << watcher.Text();
    const auto set = Client({"set", name + "=" + first});
    ASSERT_EQ(set.first, 0) << set.second;
    ASSERT_TRUE(watcher.WaitForLine("first disabled")) << watcher.Text();
    const auto again = Client({"set", name + "=" + second});
    ASSERT_EQ(again.first, 0) << again.second;
    EXPECT_EQ(watcher.Wait(), 0) << watcher.Text();
    EXPECT_NE(watcher.Text().find("the disabled event stayed quiet"), std::string::npos) << watcher.Text();
    EXPECT_NE(watcher.Text().find("a second disable failed"), std::string::npos) << watcher.Text();

    // Every client has ended (four of them): what the host holds now is its idle figure, events included.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(host_->WaitForLine("a client ended")) << host_->Text();
    const std::string idle = LastEnd(host_->Text());
    EXPECT_EQ(idle.rfind("0 clients, 0 handles open", 0), 0u) << host_->Text();
    EXPECT_NE(idle.find(", 0 events enabled"), std::string::npos) << host_->Text();

    // A watcher killed with its events enabled leaves nothing behind either.
    Child doomed({HOST_TEST_CLIENT_PATH, filter_, "watch", name}, ChildEnvironment(runtime_, registry_, false));
    ASSERT_TRUE(doomed.WaitForLine("events enabled")) << doomed.Text();
    ASSERT_EQ(kill(doomed.Pid(), SIGKILL), 0);
    EXPECT_EQ(doomed.Wait(), -1);
    ASSERT_TRUE(host_->WaitForLine("a client ended")) << host_->Text();
    EXPECT_EQ(LastEnd(host_->Text()), idle) << host_->Text();
    // And the driver signals nothing for it any more: a change goes through with no client to tell.
    const auto after = Client({"set", name + "=" + first});
    EXPECT_EQ(after.first, 0) << after.second;
    ASSERT_EQ(kill(host_->Pid(), SIGTERM), 0);
    EXPECT_EQ(host_->Wait(), 0) << host_->Text();
}

}  // namespace
}  // namespace host_test

namespace host_test {
namespace {

// The driver's dispatch routes on the function number: the write-stream function under other access or
// method bits would make it read the header's address in the host's memory (a crash), or wait on a paused
// pin for good. The service refuses each such code, and a player beside it plays on to its end.
TEST_F(HostTest, AStreamFunctionUnderAnotherCodeIsRefusedAndAnotherPlayerPlaysOn)
{
    const std::string tone = WriteTone(folder_ + "/a.wav", 1000, 1.5);
    StartReadyHost();
    Child player(Play(folder_, tone), ChildEnvironment(runtime_, registry_, false));
    ASSERT_TRUE(player.WaitForLine("playing through the service")) << player.Text();
    for (const char* code : {"2F0013", "2FC013", "2F4013", "2F8010", "2F0017"}) {
        const auto result = Client({"control", code});
        EXPECT_EQ(result.first, 0) << code << "\n" << result.second << host_->Text();
        EXPECT_EQ(result.second, "status 0xc0000010\n") << code;
    }
    EXPECT_EQ(player.Wait(), 0) << player.Text();
    ASSERT_EQ(kill(host_->Pid(), SIGTERM), 0);
    ASSERT_EQ(host_->Wait(), 0) << host_->Text();
    const std::vector<double> left = Heard(wav_);
    size_t playing = 0;
    for (size_t at = 0; at + 4800 <= left.size(); at += 4800) playing += Amplitude(left, at, 4800, 1000) > 0.2;
    EXPECT_GE(playing, 12u);
}

// The host stores its card's speaker layout before the driver starts, as spatifex-play does: a 5.1 file
// through a six-channel card comes out on its six speakers, not folded to stereo.
TEST_F(HostTest, AFivePointOneFileComesOutInTheSixChannelsOfItsCard)
{
    constexpr double kTones[6] = {500, 700, 900, 1100, 1300, 1700};
    const std::string input = folder_ + "/surround.wav";
    {
        CWaveFileWriter writer;
        ASSERT_TRUE(writer.Open(input, {6, 48000, 16, 16, false, 0x3F, true}));
        const size_t frames = 48000;
        std::vector<int16_t> samples(frames * 6);
        for (size_t i = 0; i < frames; ++i)
            for (size_t c = 0; c < 6; ++c)
                samples[6 * i + c] = static_cast<int16_t>(std::lround(0.25 * 32767 * std::sin(2 * kPi * kTones[c] * double(i) / 48000)));
        ASSERT_TRUE(writer.Write(reinterpret_cast<const BYTE*>(samples.data()), samples.size() * 2));
        ASSERT_TRUE(writer.Close());
    }
    host_ = StartHost({"--card-channels", "6"});
    WaitUntilReady(*host_);
    Child player(Play(folder_, input), ChildEnvironment(runtime_, registry_, false));
    EXPECT_EQ(player.Wait(), 0) << player.Text();
    ASSERT_EQ(kill(host_->Pid(), SIGTERM), 0);
    ASSERT_EQ(host_->Wait(), 0) << host_->Text();

    const tools_testing::PlayedFile played = tools_testing::ReadPlayedFile(wav_);
    ASSERT_EQ(played.Format.Channels, 6);
    for (size_t c = 0; c < 6; ++c) {
        const std::vector<double>& x = played.Channels[c];
        // Its own tone in the loudest tenth of a second, and none of the others'.
        double own = 0;
        size_t at = 0;
        for (size_t from = 0; from + 4800 <= x.size(); from += 4800) {
            const double level = tools_testing::ToneAmplitude(x, 48000, kTones[c], from, 4800);
            if (level > own) own = level, at = from;
        }
        EXPECT_GT(own, 0.2) << "channel " << c;
        for (size_t k = 0; k < 6; ++k) {
            if (k == c) continue;
            EXPECT_LT(tools_testing::ToneAmplitude(x, 48000, kTones[k], at, 4800), 0.02) << "channel " << c << ", tone " << k;
        }
    }
}

// A client killed while the driver holds its write (its pin stopped or paused: nothing plays it). As a
// dying process's requests are, the write is cancelled before the client's handles are closed, and
// nothing of the client stays.
TEST_F(HostTest, AKilledClientsHeldWriteIsCancelledAndNothingStays)
{
    const std::string tone = WriteTone(folder_ + "/c.wav", 2000, 0.3);
    StartReadyHost();
    // What the host holds once a pin has been made and the player has ended as it should.
    {
        Child warmup(Play(folder_, tone), ChildEnvironment(runtime_, registry_, false));
        ASSERT_EQ(warmup.Wait(), 0) << warmup.Text();
        ASSERT_TRUE(host_->WaitForLine("a client ended")) << host_->Text();
    }
    const std::string idle = LastEnd(host_->Text());
    ASSERT_EQ(idle.rfind("0 clients, 0 handles open", 0), 0u) << host_->Text();
    for (const char* state : {"stop", "pause"}) {
        Child doomed({HOST_TEST_CLIENT_PATH, filter_, "hold", state}, ChildEnvironment(runtime_, registry_, false));
        ASSERT_TRUE(doomed.WaitForLine("a write is held")) << state << "\n" << doomed.Text();
        ASSERT_EQ(kill(doomed.Pid(), SIGKILL), 0);
        EXPECT_EQ(doomed.Wait(), -1);
        ASSERT_TRUE(host_->WaitForLine("a client ended")) << state << "\n" << host_->Text();
        EXPECT_EQ(LastEnd(host_->Text()), idle) << state << "\n" << host_->Text();
    }
    ASSERT_EQ(kill(host_->Pid(), SIGTERM), 0);
    EXPECT_EQ(host_->Wait(), 0) << host_->Text();
}

// SIGTERM stops the host while a client lives on holding a write the card keeps (its pin paused): the
// client's connection is ended as if it had gone, its write cancelled, and the host stops cleanly.
TEST_F(HostTest, SigtermStopsItWhileAClientHoldsAPausedWrite)
{
    StartReadyHost();
    Child holder({HOST_TEST_CLIENT_PATH, filter_, "hold", "pause"}, ChildEnvironment(runtime_, registry_, false));
    ASSERT_TRUE(holder.WaitForLine("a write is held")) << holder.Text();
    ASSERT_EQ(kill(host_->Pid(), SIGTERM), 0);
    EXPECT_EQ(host_->Wait(), 0) << host_->Text();
    EXPECT_NE(host_->Text().find("spatifex-host: stopped"), std::string::npos) << host_->Text();
    ASSERT_EQ(kill(holder.Pid(), SIGKILL), 0);
    EXPECT_EQ(holder.Wait(), -1);
}

// What the host's card played while spatifex-rec recorded its "Stereo Mix": the recording holds the same
// samples as the host's sink, one for one, after the capture's latency.
TEST_F(HostTest, ARecordingOfStereoMixHoldsWhatAPlayerPlayedThroughTheHost)
{
    const std::string tone = WriteTone(folder_ + "/tone.wav", 1234.5, 1.0);
    const std::string recording = folder_ + "/recording.wav";
    StartReadyHost();
    Child recorder({SPATIFEX_REC_PATH, "--device", "Tavrin Sim Audio [0D10]", "--input", "Stereo Mix", "--out", recording,
                    "--seconds", "3"},
                   ChildEnvironment(runtime_, registry_, false));
    ASSERT_TRUE(recorder.WaitForLine("spatifex-rec: started")) << recorder.Text();
    Child player(Play(folder_, tone), ChildEnvironment(runtime_, registry_, false));
    EXPECT_EQ(player.Wait(), 0) << player.Text();
    ASSERT_EQ(recorder.Wait(), 0) << recorder.Text();
    EXPECT_NE(recorder.Text().find("through spatifex-host"), std::string::npos) << recorder.Text();
    ASSERT_EQ(kill(host_->Pid(), SIGTERM), 0);
    ASSERT_EQ(host_->Wait(), 0) << host_->Text();

    const std::vector<double> played = LeftChannel(wav_);
    CWaveFileReader reader;
    ASSERT_EQ(reader.Open(recording), WaveFileError::None);
    std::vector<int16_t> samples(reader.Frames() * 2);
    ASSERT_EQ(reader.Read(samples.data(), reader.Frames()), reader.Frames());
    std::vector<int16_t> heard(reader.Frames());
    for (size_t i = 0; i < heard.size(); ++i) heard[i] = samples[2 * i];
    // The first sound in each, then the whole second of the tone alike.
    const auto loud = [](double x) { return std::abs(x) > 0.01; };
    const auto playedStart = std::find_if(played.begin(), played.end(), loud);
    const auto heardStart = std::find_if(heard.begin(), heard.end(), [&](int16_t s) { return loud(s / 32768.0); });
    ASSERT_NE(playedStart, played.end());
    ASSERT_NE(heardStart, heard.end()) << "the recording heard nothing";
    const size_t length = 48000;
    ASSERT_GE(static_cast<size_t>(played.end() - playedStart), length);
    ASSERT_GE(static_cast<size_t>(heard.end() - heardStart), length);
    size_t same = 0;
    for (size_t i = 0; i < length; ++i) same += std::lround(playedStart[i] * 32768.0) == heardStart[i];
    EXPECT_EQ(same, length);
}

}  // namespace
}  // namespace host_test
