#pragma once
// The launcher in the test process: the card's server (its test hooks reach it), the audio service, the
// consoles registered as the installer does, the launches recorded, and the window thread's messages
// handled on demand.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/launcher/desk_starter_app.h"
#include "console/launcher/testing/probe/probe_mode_console.h"
#include "outside/card/testing/published_card.h"
#include "outside/wipekit/wipekit_api.h"
#include "platform/registry/temp_registry.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/shell.h"

// Named objects (the single-instance mutex) in a folder of the test's own, so that test programs running
// side by side never meet each other's launcher.
class PrivateRuntimeFolder {
public:
    explicit PrivateRuntimeFolder(const std::string& folder);
    ~PrivateRuntimeFolder();
    PrivateRuntimeFolder(const PrivateRuntimeFolder&) = delete;
    PrivateRuntimeFolder& operator=(const PrivateRuntimeFolder&) = delete;
};

class LauncherTest : public ::testing::Test {
public:
    static std::u16string SpeakersId();

protected:
    card_testing::PublishedCardNode publishedCard_;  // the card core audio and winmm learn from the device tree
    void SetUp() override;
    void TearDown() override;

    // The card's mode as another program would set it (events go to whoever registered).
    void SetCardMode(UINT mode);
    // A launcher object started with these arguments; TRUE when it runs its message loop.
    BOOL Start(std::unique_ptr<CDeskStarterApp>& app, std::vector<CString> arguments = {});
    // Delivers the server's events and handles this thread's messages until none is left; true when a
    // quit message was seen.
    bool Pump();
    // What the probe console was asked since the last call.
    std::vector<std::string> ProbeCalls();
    HRESULT ProbeNotifyHost(UINT code) { return notifyHost_(code); }
    void ProbeRefuses(BOOL refuse) { setRefusal_(refuse); }
    void ProbeOlderOnly(BOOL olderOnly) { setOlderOnly_(olderOnly); }
    std::vector<TransitionCall> Transitions() { return wipekit_ ? wipekit_->TakeCalls() : std::vector<TransitionCall>{}; }
    std::vector<LaunchRecord> Launches();
    HWND ConsoleWindow();

    TempRegistry registry_;
    PrivateRuntimeFolder runtime_{registry_.Folder() + "/runtime"};
    kernel_host::ManualClockScope manual_;
    std::unique_ptr<CDeskStarterApp> app_;
    std::string record_;

private:
    HMODULE probe_ = nullptr;
    HMODULE wipekitModule_ = nullptr;
    IWipekitTest* wipekit_ = nullptr;
    ProbeModeCallsProc calls_ = nullptr;
    ProbeModeNotifyHostProc notifyHost_ = nullptr;
    ProbeModeSetRefusalProc setRefusal_ = nullptr;
    ProbeModeSetOlderOnlyProc setOlderOnly_ = nullptr;
};
