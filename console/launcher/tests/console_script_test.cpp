// scripts/console as a person runs it, on the tests' own X server, over the build as it is: it starts the
// user's host and the launcher with the Leisure console on the screen, a second run uses the host that runs,
// and closing the console ends the launcher and the host the first run started. Without a desktop it says
// so and gives up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/user32/testing/test_screen.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The logs of the hosts the runs started or tried to start, read together.
std::string HostLogs(const fs::path& folder)
{
    std::string logs;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("console-host-", 0) == 0) logs += ReadText(entry.path());
    return logs;
}

// A run of the script with an environment of its own, its output in a file.
class ScriptRun {
public:
    ScriptRun(const std::vector<std::string>& environment, const fs::path& output)
    {
        std::vector<std::string> names;
        for (const auto& e : environment) names.push_back(e.substr(0, e.find('=') + 1));
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const auto& n : names) replaced = replaced || entry.rfind(n, 0) == 0;
            // The tests' own settings are not the person's: the driver goes to the host, the display is the script's.
            if (!replaced && entry.rfind("SPX_IN_PROCESS=", 0) != 0 && entry.rfind("SPX_DISPLAY=", 0) != 0) env_.push_back(entry);
        }
        for (const auto& e : environment)
            if (e.back() != '=') env_.push_back(e);
        std::vector<char*> envp;
        for (auto& e : env_) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string script = SPX_SOURCE_DIR "/scripts/console";
        char* argv[] = {script.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ScriptRun()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // The exit status once it ended within the limit (the test's messages and display handled meanwhile).
    std::optional<int> Wait(std::chrono::milliseconds limit)
    {
        if (pid_ <= 0) return std::nullopt;
        int status = 0;
        PumpUntil([&] { return ended_ = waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
        if (!ended_) return std::nullopt;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::vector<std::string> env_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

class ConsoleScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("spx-console-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "runtime");
        chmod((folder_ / "runtime").c_str(), 0700);
    }
    void TearDown() override
    {
        fs::remove_all(folder_);
        TestScreen::Close();
    }
    // The script's settings: the build as it is, a registry store and runtime folder of the test's own, the
    // host's sink a WAV file.
    std::vector<std::string> Environment() const
    {
        // Under the address checker the launcher's leak check at exit takes minutes on the screen's libraries
        // (each stack that leads into no loaded module reads the process's map again to match the
        // suppressions): the launcher's own tests check its leaks in process; here the script is tested.
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::string checker = "ASAN_OPTIONS=" + std::string(asan ? asan : "");
        if (asan && *asan) checker += ':';
        checker += "detect_leaks=0";
        return {checker, "SKIP_BUILD=1", "BUILD_DIR=" SPX_BUILD_DIR, "CONSOLE_DIR=" + folder_.string(),
                "CONSOLE_SINK=" + (folder_ / "played.wav").string(), "SPX_REGISTRY_FILE=" + (folder_ / "registry.dat").string(),
                "SPX_RUNTIME_DIR=" + (folder_ / "runtime").string()};
    }
    fs::path folder_;
};

TEST_F(ConsoleScript, WithoutADesktopItSaysSoAndGivesUp)
{
    auto environment = Environment();
    environment.push_back("DISPLAY=");
    environment.push_back("WAYLAND_DISPLAY=");
    ScriptRun run(environment, folder_ / "out.txt");
    EXPECT_EQ(run.Wait(30s), 1);
    EXPECT_NE(ReadText(folder_ / "out.txt").find("no display"), std::string::npos) << ReadText(folder_ / "out.txt");
    EXPECT_EQ(HostLogs(folder_), "") << "nothing was started";
}

TEST_F(ConsoleScript, StartsTheHostAndTheConsoleUsesARunningHostAndStopsBothOnClose)
{
    std::string why;
    ASSERT_NE(TestScreen::Open(&why), nullptr) << why;
    ScriptRun first(Environment(), folder_ / "first.txt");
    const auto console = FindXWindow("Leisure Mode Console", 60s);
    ASSERT_TRUE(console) << ReadText(folder_ / "first.txt");
    EXPECT_NE(ReadText(folder_ / "first.txt").find("spatifex-host started"), std::string::npos) << ReadText(folder_ / "first.txt");
    EXPECT_NE(HostLogs(folder_).find("spatifex-host: ready"), std::string::npos);

    // A second run finds the host that runs and uses it; its launcher hands over to the one that runs.
    ScriptRun second(Environment(), folder_ / "second.txt");
    EXPECT_EQ(second.Wait(60s), 0) << ReadText(folder_ / "second.txt");
    EXPECT_NE(ReadText(folder_ / "second.txt").find("Using the spatifex-host that runs for you"), std::string::npos)
        << ReadText(folder_ / "second.txt");
    EXPECT_EQ(HostLogs(folder_).find("stopping"), std::string::npos) << "the second run left the host alone";

    // The console's close ends the launcher, and the first run stops the host it started. (The second run's
    // install step wrote the card's settings again, which the running launcher may answer with a new console.)
    // A close that reached a console just being replaced is asked again of the one that shows then.
    std::optional<int> ended;
    for (int attempt = 0; attempt < 6 && !ended; ++attempt) {
        if (const auto now = FindXWindow("Leisure Mode Console", 5s)) XCloseButton(*now);
        ended = first.Wait(10s);
    }
    EXPECT_EQ(ended, 0) << ReadText(folder_ / "first.txt");
    EXPECT_NE(ReadText(folder_ / "first.txt").find("spatifex-host stopped"), std::string::npos) << ReadText(folder_ / "first.txt");
    EXPECT_NE(HostLogs(folder_).find("spatifex-host: stopped"), std::string::npos) << HostLogs(folder_);
    EXPECT_TRUE(XWindowGone("Leisure Mode Console"));
}

}  // namespace
