#pragma once
// The mode picker beside the launcher in the test process, each on a thread of its own as each would run
// in a process of its own; the card's server, the audio service, the consoles registered as the installer
// does (Leisure, and a recording console as the Arcade one), the programs' "App Paths", and launches
// recorded instead of started.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/launcher/testing/probe/probe_mode_console.h"
#include "outside/card/testing/published_card.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/mfc/win_app.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/shell.h"

// A program on a thread of its own: its application object, resource library and windows belong to that
// thread (the class library's module state is the thread's). The test reaches it by messages, which the
// thread handles whenever it waits.
class HostedProgram {
public:
    using Factory = std::function<std::unique_ptr<CWinApp>()>;
    // Starts the program and waits until its thread is idle with ready() true there, or the program ended.
    HostedProgram(Factory make, std::vector<CString> arguments, std::function<bool()> ready);
    ~HostedProgram();
    HostedProgram(const HostedProgram&) = delete;
    HostedProgram& operator=(const HostedProgram&) = delete;

    // Waits until the program's thread is idle with the condition true there (it runs on that thread);
    // false when the program ended first.
    bool WaitUntil(std::function<bool()> condition);
    // Runs the work on the program's thread once it is idle.
    bool RunOnThread(const std::function<void()>& work);
    // The server's events delivered and every message they brought handled.
    void Settle();
    // Ends the program's message loop.
    void Quit();
    // Waits for the program's end; its exit code.
    int Join();
    bool Ended();
    // The application object while the program runs.
    CWinApp* App()
    {
        std::lock_guard lock(mutex_);
        return app_;
    }
    template <class T>
    T* AppAs() { return static_cast<T*>(App()); }

    struct Wait;

private:
    void Main(Factory make, std::vector<CString> arguments);
    bool WaitFor(const std::shared_ptr<Wait>& wait);

    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    int exitCode_ = 0;
    HWND helper_ = nullptr;
    CWinApp* app_ = nullptr;
    std::vector<std::shared_ptr<Wait>> waits_;  // armed on the program's thread
    std::thread thread_;
};

// What the launcher's window received, with the card's mode at that moment for system commands.
struct LauncherMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    UINT cardMode;
};

class PickerTest : public ::testing::Test {
protected:
    card_testing::PublishedCardNode publishedCard_;  // the card core audio and winmm learn from the device tree
    void SetUp() override;
    void TearDown() override;

    // The launcher started without arguments; its console is up (or it ended).
    std::unique_ptr<HostedProgram> StartLauncher();
    // The picker started with these arguments; its dialog is up (or it ended).
    std::unique_ptr<HostedProgram> StartPicker(std::vector<CString> arguments = {});
    // The picker's dialog, or nullptr.
    static HWND PickerDialog();
    // Waits until the picker shows a dialog other than this one (or it ended).
    HWND NextDialog(HostedProgram& picker, HWND previous);
    // Watches the launcher's window from now on.
    void WatchLauncher(HostedProgram& launcher);
    std::vector<LauncherMessage> LauncherMessages();
    bool Checked(HWND dialog, UINT id);

    std::vector<std::string> ProbeCalls();
    HRESULT ProbeNotifyHost(UINT code) { return notifyHost_(code); }
    std::vector<LaunchRecord> Launches();
    DWORD ReadPickerValue(LPCWSTR name, DWORD absent);
    void WritePickerValue(LPCWSTR name, DWORD value);

    TempRegistry registry_;
    UiDriver ui_;
    std::string record_;

private:
    HMODULE probe_ = nullptr;
    ProbeModeCallsProc calls_ = nullptr;
    ProbeModeNotifyHostProc notifyHost_ = nullptr;
};
