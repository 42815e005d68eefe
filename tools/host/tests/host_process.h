#pragma once
// spatifex-host and its clients as processes of the test, each in the test's own runtime folder and
// registry file. The host is waited for by its "ready" line, never by time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace host_test {

// The environment for a child: this one, less the in-process variable, with the test's folders.
inline std::vector<std::string> ChildEnvironment(const std::string& runtime, const std::string& registry,
                                                 bool inProcess)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (text.rfind("SPX_IN_PROCESS=", 0) == 0 || text.rfind("SPX_RUNTIME_DIR=", 0) == 0 ||
            text.rfind("SPX_REGISTRY_FILE=", 0) == 0)
            continue;
        result.push_back(text);
    }
    result.push_back("SPX_RUNTIME_DIR=" + runtime);
    result.push_back("SPX_REGISTRY_FILE=" + registry);
    if (inProcess) result.push_back("SPX_IN_PROCESS=1");
    return result;
}

// A child whose stderr and stdout come back through one pipe.
class Child {
public:
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        std::vector<char*> argv, envp;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        output_ = fdopen(fds[0], "r");
    }
    ~Child()
    {
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (output_) std::fclose(output_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    // Reads lines until one holds `text` (true) or the child's output ends (false). Everything read is kept.
    bool WaitForLine(const std::string& text)
    {
        char line[4096];
        while (output_ && std::fgets(line, sizeof line, output_)) {
            text_ += line;
            if (std::string(line).find(text) != std::string::npos) return true;
        }
        return false;
    }
    // The rest of the output, then the exit code (-1 when it did not exit by itself).
    int Wait()
    {
        char line[4096];
        while (output_ && std::fgets(line, sizeof line, output_)) text_ += line;
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Text() const { return text_; }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    std::string text_;
    bool waited_ = false;
};

// The line's value after `key` up to the next ';' or the line's end.
inline std::string ValueAfter(const std::string& text, const std::string& key)
{
    const size_t at = text.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    const size_t end = text.find_first_of(";\n", start);
    return text.substr(start, end - start);
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/spx-host-test-XXXXXX";
        folder_ = mkdtemp(pattern);
        runtime_ = folder_ + "/run";
        std::filesystem::create_directory(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        registry_ = folder_ + "/registry.dat";
        wav_ = folder_ + "/card.wav";
    }
    void TearDown() override
    {
        host_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The host with its figures (--verbose): the filter's path and what it holds.
    std::unique_ptr<Child> StartHost(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> arguments{SPATIFEX_HOST_PATH, "--verbose", "--sink", wav_};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return std::make_unique<Child>(arguments, ChildEnvironment(runtime_, registry_, false));
    }
    // Waits until a verbose host is ready; the filter's path is then known.
    void WaitUntilReady(Child& host)
    {
        ASSERT_TRUE(host.WaitForLine("spatifex-host: ready")) << host.Text();
        ASSERT_TRUE(host.WaitForLine("spatifex-host: the filter is ")) << host.Text();
        filter_ = ValueAfter(host.Text(), "the filter is ");
        ASSERT_FALSE(filter_.empty()) << host.Text();
    }
    // Starts the host and waits until it is ready.
    void StartReadyHost()
    {
        host_ = StartHost();
        WaitUntilReady(*host_);
    }
    // host-test-client's exit code and output.
    std::pair<int, std::string> Client(const std::vector<std::string>& arguments, bool inProcess = false)
    {
        std::vector<std::string> all{HOST_TEST_CLIENT_PATH, filter_};
        all.insert(all.end(), arguments.begin(), arguments.end());
        Child client(all, ChildEnvironment(runtime_, registry_, inProcess));
        const int code = client.Wait();
        return {code, client.Text()};
    }

    std::string folder_, runtime_, registry_, wav_, filter_;
    std::unique_ptr<Child> host_;
};

}  // namespace host_test
