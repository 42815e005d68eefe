// The launcher's Leisure console on the tests' own X server over the user's spatifex-host, as a person uses
// it: the master dial dragged and the mute button clicked with xdotool change what the host's card plays,
// by the level the speakers' volume then reports, as the same dial turned through UiDriver does. Tones
// played through the host by spatifex-play between the actions mark what the card played at each step.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/launcher/tests/launcher_fixture.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/wavefile/wave_file.h"
#include "platform/win32/device_route.h"
#include "platform/win32/user32/testing/test_screen.h"

extern char** environ;

namespace launcher_heard {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kTitle[] = "Leisure Mode Console";
constexpr UINT kMasterDial = 20008;
constexpr UINT kMuteButton = 20010;

// A program of the test's, its output in a file; it reaches the host as any program of the user does.
class Program {
public:
    Program(const std::vector<std::string>& arguments, const fs::path& output) : output_(output)
    {
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind(device_route::kInProcessVariable + std::string("="), 0) != 0) environment.push_back(*e);
        std::vector<char*> argv, envp;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    std::string Output() const
    {
        std::ifstream in(output_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The exit status once it ended within the limit (this thread's messages handled meanwhile).
    std::optional<int> Wait(std::chrono::milliseconds limit = 60s)
    {
        if (pid_ <= 0) return std::nullopt;
        int status = 0;
        if (!ended_) PumpUntil([&] { return ended_ = waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
        if (!ended_) return std::nullopt;
        if (!code_) code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return code_;
    }
    std::optional<int> Stop()
    {
        if (pid_ > 0 && !ended_) kill(pid_, SIGTERM);
        return Wait();
    }

private:
    fs::path output_;
    pid_t pid_ = -1;
    bool ended_ = false;
    std::optional<int> code_;
};

// A stereo 48 kHz 16-bit tone at a quarter of full scale.
void WriteTone(const std::string& path, double hz, double seconds)
{
    CWaveFileWriter writer;
    ASSERT_TRUE(writer.Open(path, {2, 48000, 16, 16, false, 0, false}));
    std::vector<int16_t> samples(static_cast<size_t>(seconds * 48000) * 2);
    for (size_t i = 0; i < samples.size() / 2; ++i)
        samples[2 * i] = samples[2 * i + 1] = static_cast<int16_t>(std::lround(0.25 * 32767 * std::sin(2 * M_PI * hz * double(i) / 48000)));
    ASSERT_TRUE(writer.Write(reinterpret_cast<const BYTE*>(samples.data()), samples.size() * 2));
    ASSERT_TRUE(writer.Close());
}

// The left channel of what the host's card played, and its rate.
std::vector<double> Played(const std::string& path, double* rate)
{
    CWaveFileReader reader;
    EXPECT_EQ(reader.Open(path), WaveFileError::None);
    const WaveFileFormat& f = reader.Format();
    *rate = f.SampleRate;
    std::vector<float> data;
    EXPECT_TRUE(ReadWaveFloat(reader, data));
    std::vector<double> left(f.Channels ? data.size() / f.Channels : 0);
    for (size_t i = 0; i < left.size(); ++i) left[i] = data[i * f.Channels];
    return left;
}

using Stretch = std::pair<size_t, size_t>;
constexpr double kTones[] = {1000, 2000, 3000, 4000};
constexpr int kToneCount = 4;

// Which tone sounds where: in windows of 25 ms (a whole number of cycles of each tone at 48 kHz), the
// loudest tone above -60 dBFS, the windows of one tone in a row taken together, and the tone's amplitude in
// each window. A tone that broke where its player fell behind makes more than one stretch.
void TonesIn(const std::vector<double>& x, double rate, std::vector<Stretch> (&of)[kToneCount],
             std::vector<double> (&levels)[kToneCount], std::string* seen)
{
    const size_t window = static_cast<size_t>(rate / 40);
    int last = -1;
    for (size_t at = 0; at + window <= x.size(); at += window) {
        int tone = -1;
        double loudest = 1e-3;
        for (int t = 0; t < kToneCount; ++t) {
            double re = 0, im = 0;
            for (size_t i = 0; i < window; ++i) {
                re += x[at + i] * std::cos(2 * M_PI * kTones[t] * double(i) / rate);
                im += x[at + i] * std::sin(2 * M_PI * kTones[t] * double(i) / rate);
            }
            const double amplitude = 2 * std::hypot(re, im) / double(window);
            if (amplitude > loudest) {
                loudest = amplitude;
                tone = t;
            }
        }
        if (tone >= 0) levels[tone].push_back(loudest);
        if (tone >= 0 && tone == last)
            of[tone].back().second = at + window;
        else if (tone >= 0)
            of[tone].push_back({at, at + window});
        last = tone;
    }
    for (int t = 0; t < kToneCount; ++t)
        for (const Stretch& s : of[t])
            *seen += std::to_string(int(kTones[t])) + " Hz " + std::to_string(s.first / rate) + "-" + std::to_string(s.second / rate) + " s; ";
}

class LauncherHeardScreenTest : public LauncherTest {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_NE(TestScreen::Open(&why), nullptr) << why;
        // This process is a program of the user's, as the launcher is: its devices and its audio service's
        // values are the host's, which runs in the test's runtime folder over the test's registry.
        unsetenv(device_route::kInProcessVariable);
        folder_ = fs::path(registry_.Folder()) / "heard";
        fs::create_directories(folder_);
        fs::create_directories(registry_.Folder() + "/runtime");
        chmod((registry_.Folder() + "/runtime").c_str(), 0700);
        sink_ = (folder_ / "card.wav").string();
        host_ = std::make_unique<Program>(std::vector<std::string>{SPATIFEX_HOST_PATH, "--sink", sink_}, folder_ / "host.txt");
        ASSERT_TRUE(PumpUntil([&] { return host_->Output().find("spatifex-host: ready") != std::string::npos; }, 60s))
            << host_->Output();
        LauncherTest::SetUp();
        ASSERT_TRUE(device_route::UseService());
        ASSERT_TRUE(cardaudio::CardAudio::Get().Shared());
        ASSERT_TRUE(Start(app_));
        Pump();
        console_ = ConsoleWindow();
        ASSERT_TRUE(IsWindow(console_));
        const auto found = FindXWindow(kTitle);
        ASSERT_TRUE(found) << "the console never appeared on the screen";
        x_ = *found;
    }
    void TearDown() override
    {
        LauncherTest::TearDown();
        EXPECT_TRUE(XWindowGone(kTitle));
        if (host_) {
            EXPECT_EQ(host_->Stop(), 0) << host_->Output();
        }
        setenv(device_route::kInProcessVariable, "1", 1);
        TestScreen::Close();
    }

    // A tone played through the host to its end.
    void Play(double hz, double seconds)
    {
        const std::string tone = (folder_ / ("tone" + std::to_string(int(hz)) + ".wav")).string();
        WriteTone(tone, hz, seconds);
        Program player({SPATIFEX_PLAY_PATH, "--out", (folder_ / "unused.wav").string(), tone}, folder_ / "play.txt");
        EXPECT_EQ(player.Wait(), 0) << player.Output();
        EXPECT_NE(player.Output().find("played through the service"), std::string::npos) << player.Output();
    }
    static float MasterDb() { return cardaudio::CardAudio::Get().MasterDb(cardaudio::kSpeakers); }
    static bool Muted()
    {
        cardaudio::ControlState mute{};
        cardaudio::CardAudio::Get().Control(cardaudio::CardAudio::Get().Named().MasterMute, &mute);
        return mute.On != FALSE;
    }
    POINT Centre(const RECT& r) const { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    fs::path folder_;
    std::string sink_;
    std::unique_ptr<Program> host_;
    UiDriver driver_;
    HWND console_ = nullptr;
    XWindowId x_ = 0;
};

TEST_F(LauncherHeardScreenTest, TheMasterDialDraggedAndTheMuteClickedOnTheScreenAreHeardAtTheHostsSink)
{
    SkinWindowData* dial = driver_.WindowControl(console_, kMasterDial);
    ASSERT_NE(dial, nullptr);
    // The host's card starts at full volume, and the dial shows it.
    EXPECT_EQ(MasterDb(), 0.0f);
    EXPECT_EQ(dial->position, dial->maximum);
    Play(1000, 1.0);

    // Dragged from its right to straight up: the middle of its range.
    const RECT& r = dial->rect;
    const POINT centre = Centre(r);
    ASSERT_TRUE(XDrag(x_, POINT{r.right - 2, centre.y}, POINT{centre.x, r.top + 2}));
    const int middle = (dial->minimum + dial->maximum) / 2;
    ASSERT_TRUE(PumpUntil([&] { return dial->position == middle && MasterDb() < 0.0f; })) << dial->position << " " << MasterDb();
    const float dragged = MasterDb();
    Play(2000, 1.0);

    const POINT mute = Centre(driver_.Control(console_, kMuteButton)->rect);
    ASSERT_TRUE(XClick(x_, mute.x, mute.y));
    ASSERT_TRUE(PumpUntil([&] { return Muted(); }));
    Play(3000, 0.5);
    ASSERT_TRUE(XClick(x_, mute.x, mute.y));
    ASSERT_TRUE(PumpUntil([&] { return !Muted(); }));

    // The same position through UiDriver is the same level.
    ASSERT_TRUE(driver_.TurnDial(console_, kMasterDial, dial->maximum));
    Pump();
    EXPECT_EQ(MasterDb(), 0.0f);
    ASSERT_TRUE(driver_.TurnDial(console_, kMasterDial, middle));
    Pump();
    EXPECT_EQ(MasterDb(), dragged);
    Play(4000, 1.0);
    ASSERT_EQ(host_->Stop(), 0) << host_->Output();

    double rate = 0;
    const std::vector<double> left = Played(sink_, &rate);
    ASSERT_GT(rate, 0);
    // The muted tone sounds nowhere.
    std::vector<Stretch> of[kToneCount];
    std::vector<double> levels[kToneCount];
    std::string seen;
    TonesIn(left, rate, of, levels, &seen);
    for (int t : {0, 1, 3}) ASSERT_FALSE(of[t].empty()) << kTones[t] << " Hz: " << seen;
    EXPECT_TRUE(of[2].empty()) << seen;
    // Between the dragged tone and the last nothing above -90 dBFS (a window each side left for their
    // ends), for about the muted tone's length.
    const size_t margin = static_cast<size_t>(rate / 40);
    const size_t quietFrom = of[1].back().second + margin, quietTo = of[3].front().first - margin;
    ASSERT_LT(quietFrom, quietTo) << seen;
    double loudest = 0;
    for (size_t i = quietFrom; i < quietTo; ++i) loudest = std::max(loudest, std::abs(left[i]));
    EXPECT_LT(20 * std::log10(loudest + 1e-12), -90.0) << seen;
    EXPECT_GE(double(quietTo - quietFrom) / rate, 0.45) << seen;

    // Each tone's level: the median of its windows' (a window where its player fell behind, or where it
    // begins or ends, holds less of it).
    const auto level = [&](int t) {
        std::vector<double> sorted = levels[t];
        std::sort(sorted.begin(), sorted.end());
        EXPECT_GE(sorted.size(), 20u) << seen;
        return sorted[sorted.size() / 2];
    };
    const double full = level(0);
    EXPECT_NEAR(full, 0.25, 0.01) << seen;
    EXPECT_NEAR(20 * std::log10(level(1) / full), dragged, 0.1) << seen;
    EXPECT_NEAR(20 * std::log10(level(3) / full), dragged, 0.1) << seen;
}

}  // namespace
}  // namespace launcher_heard
