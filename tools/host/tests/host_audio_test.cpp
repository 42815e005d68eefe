// The audio service's values across processes: a volume or a mute one program sets through the host is
// what the host's card plays at, and another program hears of it.
#include <algorithm>
#include <cmath>

#include "tools/host/tests/host_process.h"
#include "tools/testing/tone_measure.h"

namespace host_test {
namespace {

class HostAudioTest : public HostTest {
protected:
    // host-test-client's audio verbs; its exit code, its process.
    int AudioClient(const std::string& verb, const std::string& value, pid_t* pid = nullptr)
    {
        Child client({HOST_TEST_CLIENT_PATH, "-", verb, value}, ChildEnvironment(runtime_, registry_, false));
        if (pid) *pid = client.Pid();
        const int code = client.Wait();
        EXPECT_EQ(code, 0) << verb << " " << value << ": " << client.Text();
        return code;
    }
    void Play(const std::string& file)
    {
        Child player({SPATIFEX_PLAY_PATH, "--out", folder_ + "/unused.wav", file}, ChildEnvironment(runtime_, registry_, false));
        EXPECT_EQ(player.Wait(), 0) << player.Text();
        EXPECT_NE(player.Text().find("played through the service"), std::string::npos) << player.Text();
    }
};

TEST_F(HostAudioTest, AVolumeAndAMuteSetByOneProgramAreWhatTheSinkPlaysAndAnotherHearsThem)
{
    const std::string before = folder_ + "/before.wav", during = folder_ + "/during.wav", after = folder_ + "/after.wav";
    tools_testing::WriteToneFile(before, 48000, 1000, 1.0);
    tools_testing::WriteToneFile(during, 48000, 2000, 0.5);
    tools_testing::WriteToneFile(after, 48000, 3000, 1.0);
    StartReadyHost();

    // A second program hears the first one's change, named by its process.
    Child hearer({HOST_TEST_CLIENT_PATH, "-", "hear", "master"}, ChildEnvironment(runtime_, registry_, false));
    ASSERT_TRUE(hearer.WaitForLine("listening")) << hearer.Text();
    pid_t setter = 0;
    ASSERT_EQ(AudioClient("volume", "-20", &setter), 0);
    ASSERT_TRUE(hearer.WaitForLine("heard")) << hearer.Text();
    EXPECT_NE(hearer.Text().find("heard master -20.0 dB muted 0 from process " + std::to_string(setter)), std::string::npos)
        << hearer.Text();
    EXPECT_EQ(hearer.Wait(), 0);

    Play(before);
    ASSERT_EQ(AudioClient("mute", "1"), 0);
    Play(during);
    ASSERT_EQ(AudioClient("mute", "0"), 0);
    Play(after);
    ASSERT_EQ(kill(host_->Pid(), SIGTERM), 0);
    ASSERT_EQ(host_->Wait(), 0) << host_->Text();

    const tools_testing::PlayedFile played = tools_testing::ReadPlayedFile(wav_);
    ASSERT_FALSE(played.Channels.empty());
    const std::vector<double>& left = played.Channels[0];
    const double rate = played.Format.SampleRate;
    // The first tone and the last sound (a stretch may break where the player fell behind); the muted one
    // between them not at all.
    const auto stretches = tools_testing::SoundingStretches(left, rate);
    std::vector<std::pair<size_t, size_t>> firsts, lasts;
    std::string seen;
    for (const auto& stretch : stretches) {
        const size_t length = stretch.second - stretch.first;
        const double low = tools_testing::ToneAmplitude(left, rate, 1000, stretch.first, length);
        const double high = tools_testing::ToneAmplitude(left, rate, 3000, stretch.first, length);
        (low > high ? firsts : lasts).push_back(stretch);
        seen += std::to_string(double(stretch.first) / rate) + "-" + std::to_string(double(stretch.second) / rate) + " s: " +
                std::to_string(low) + " at 1 kHz, " + std::to_string(high) + " at 3 kHz; ";
    }
    ASSERT_FALSE(firsts.empty()) << seen;
    ASSERT_FALSE(lasts.empty()) << seen;
    const size_t quietFrom = firsts.back().second, quietTo = lasts.front().first;
    ASSERT_LT(quietFrom, quietTo) << seen;
    double loudest = 0;
    for (size_t i = quietFrom; i < quietTo; ++i) loudest = std::max(loudest, std::abs(left[i]));
    EXPECT_LT(20 * std::log10(loudest + 1e-12), -90.0) << seen;
    // The muted tone went to the card meanwhile: the silence is at least as long as it.
    EXPECT_GE(double(quietTo - quietFrom) / rate, 0.5) << seen;
    // Both tones 20 dB down from what the files hold, measured over whole cycles in the middle of their
    // longest stretches: a loaded machine can break the sink into stretches of a few periods.
    const auto longest = [](const std::vector<std::pair<size_t, size_t>>& list) {
        return *std::max_element(list.begin(), list.end(),
                                 [](const auto& a, const auto& b) { return a.second - a.first < b.second - b.first; });
    };
    const auto middle = [&](std::pair<size_t, size_t> stretch, double hz) {
        const size_t cycle = static_cast<size_t>(rate / hz);
        const size_t count = std::min(static_cast<size_t>(rate / 10), (stretch.second - stretch.first) / 2) / cycle * cycle;
        return tools_testing::ToneAmplitude(left, rate, hz, (stretch.first + stretch.second - count) / 2, count);
    };
    const size_t least = static_cast<size_t>(rate / 100);
    ASSERT_GE(longest(firsts).second - longest(firsts).first, least) << seen;
    ASSERT_GE(longest(lasts).second - longest(lasts).first, least) << seen;
    const double first = middle(longest(firsts), 1000);
    const double last = middle(longest(lasts), 3000);
    EXPECT_NEAR(20 * std::log10(first / 0.25), -20.0, 0.1) << seen;
    EXPECT_NEAR(20 * std::log10(last / 0.25), -20.0, 0.1) << seen;
}

}  // namespace
}  // namespace host_test
