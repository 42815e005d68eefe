#pragma once
// A program the tests or benchmarks start: its output and its exit, read in this process. It is told its
// runtime folder and registry file by its environment, so that it meets only the services started beside it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace base_testing {

// A process's resident size, in KiB (0 when it cannot be read).
inline size_t ResidentKiB(pid_t pid)
{
    FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status) return 0;
    char line[256];
    size_t kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %zu kB", &kib) == 1) break;
    std::fclose(status);
    return kib;
}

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
    // The rest of the output, then the exit code (-1 when it did not exit by itself); `usage` takes what the
    // child used (its CPU times), when given.
    int Wait(struct rusage* usage = nullptr)
    {
        char line[4096];
        while (output_ && std::fgets(line, sizeof line, output_)) text_ += line;
        int status = 0;
        if (pid_ <= 0 || wait4(pid_, &status, 0, usage) != pid_) return -1;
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

}  // namespace base_testing
