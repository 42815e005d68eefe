#pragma once
// The tests' second process (tests/helper): started through CreateProcessW, waited for, killed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>

#include "platform/base/wide_string.h"
#include "platform/win32/path_map.h"
#include "platform/win32/process.h"
#include "platform/win32/sync_objects.h"

inline std::u16string HelperPath() { return LinuxPathToWindows(SPX_WIN32_TEST_HELPER, true); }

// The helper's command line; arguments are quoted and carry no quotes or trailing backslashes.
inline std::u16string HelperCommandLine(std::initializer_list<std::u16string> arguments)
{
    std::u16string line = u"\"" + HelperPath() + u"\"";
    for (const auto& argument : arguments) line += u" \"" + argument + u"\"";
    return line;
}

class HelperProcess {
public:
    explicit HelperProcess(std::initializer_list<std::u16string> arguments)
    {
        std::u16string line = HelperCommandLine(arguments);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_);
        EXPECT_TRUE(started_) << GetLastError();
    }
    ~HelperProcess()
    {
        if (!started_) return;
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) Kill();
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Ends the helper the way a crash would: nothing of it is closed or released.
    void Kill()
    {
        if (!started_ || info_.dwProcessId == 0) {  // kill(0) would end the whole process group
            ADD_FAILURE() << "no helper to kill";
            return;
        }
        kill(static_cast<pid_t>(info_.dwProcessId), SIGKILL);
        EXPECT_EQ(WaitForSingleObject(info_.hProcess, 20000), WAIT_OBJECT_0);
    }
    // The exit code once it has ended by itself (bounded wait).
    DWORD ExitCode()
    {
        EXPECT_EQ(WaitForSingleObject(info_.hProcess, 20000), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(info_.hProcess, &code));
        return code;
    }
    const PROCESS_INFORMATION& Info() const { return info_; }

private:
    BOOL started_ = FALSE;
    PROCESS_INFORMATION info_{};
};

// A file another process writes whole (bounded wait); empty when it never came.
inline std::string AwaitFile(const std::filesystem::path& path)
{
    for (int i = 0; i < 2000 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}
