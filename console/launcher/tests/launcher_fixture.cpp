/*
 * Sets up a launcher that runs inside the test process and takes it down again. SetUp installs the
 * consoles into the test's registry, starts COM and the card's server, then loads the probe
 * console and wipekit libraries, whose exported functions the helpers call. Tests create the
 * launcher through Start and call Pump to let events and window messages take effect before they
 * read what was recorded. TearDown ends the launcher before it revokes the server and frees the
 * libraries.
 */
#include "console/launcher/tests/launcher_fixture.h"

#include "console/launcher/testing/card_mode.h"

#include "console/framework/kiva_base.h"
#include "console/framework/testing/run_program.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/linkbase/linkbase.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

namespace {
constexpr char kCoreAudioClsid[] = "{BCDE0395-E52F-467C-8E3D-C4579291692E}";
}

PrivateRuntimeFolder::PrivateRuntimeFolder(const std::string& folder) { setenv("SPX_RUNTIME_DIR", folder.c_str(), 1); }
PrivateRuntimeFolder::~PrivateRuntimeFolder() { unsetenv("SPX_RUNTIME_DIR"); }

void LauncherTest::SetUp()
{
    record_ = registry_.Folder() + "/launches";
    setenv(kLaunchRecordVariable, record_.c_str(), 1);
    ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--component", LEISURE_COMPONENT_PATH, "--component", PROBE_MODE_CONSOLE_PATH,
                          "--component", DEVICECONTROL_PATH, "--server", kCoreAudioClsid, CORE_AUDIO_LIBRARY_PATH,
                          "--program", "Pivotrun.exe", "/usr/bin/true", "--theme", THEME_FOLDER}),
              0);
    CoInitialize(nullptr);
    // The launcher's own calls reach the server of this process, whose test hooks the tests use.
    ASSERT_EQ(DcsRegisterClassObjects(), S_OK);
    probe_ = LoadLibraryW(LinuxPathToWindows(PROBE_MODE_CONSOLE_PATH).c_str());
    ASSERT_NE(probe_, nullptr);
    calls_ = reinterpret_cast<ProbeModeCallsProc>(GetProcAddress(probe_, "ProbeModeCalls"));
    notifyHost_ = reinterpret_cast<ProbeModeNotifyHostProc>(GetProcAddress(probe_, "ProbeModeNotifyHost"));
    setRefusal_ = reinterpret_cast<ProbeModeSetRefusalProc>(GetProcAddress(probe_, "ProbeModeSetRefusal"));
    setOlderOnly_ = reinterpret_cast<ProbeModeSetOlderOnlyProc>(GetProcAddress(probe_, "ProbeModeSetOlderOnly"));
    ASSERT_TRUE(calls_ && notifyHost_ && setRefusal_ && setOlderOnly_);
    wipekitModule_ = LoadLibraryW(LinuxPathToWindows(WIPEKIT_PATH).c_str());
    ASSERT_NE(wipekitModule_, nullptr);
    auto testInterface = reinterpret_cast<WipekitTestInterfaceProc>(GetProcAddress(wipekitModule_, "WipekitTestInterface"));
    ASSERT_NE(testInterface, nullptr);
    wipekit_ = testInterface();
    // What installing and loading may have recorded is thrown away, so a test reads just its own
    // calls and message boxes.
    wipekit_->TakeCalls();
    ProbeCalls();
    TakeMessageBoxRecords();
}

void LauncherTest::TearDown()
{
    // A test may have ended and reset the launcher itself.
    if (app_) {
        app_->ExitInstance();
        app_.reset();
    }
    Pump();
    // The pointers are still null when an assertion ended SetUp early, hence the checks.
    if (setRefusal_) setRefusal_(FALSE);
    if (setOlderOnly_) setOlderOnly_(FALSE);
    if (calls_) ProbeCalls();
    DcsTest::Reset();
    DcsRevokeClassObjects();
    KVFreeUnusedLibraries();
    if (wipekitModule_) FreeLibrary(wipekitModule_);
    if (probe_) FreeLibrary(probe_);
    CoUninitialize();
    TakeMessageBoxRecords();
    unsetenv(kLaunchRecordVariable);
}

// The leading :: picks the free function; without it this method would call itself without end.
void LauncherTest::SetCardMode(UINT mode) { ::SetCardMode(mode); }

BOOL LauncherTest::Start(std::unique_ptr<CDeskStarterApp>& app, std::vector<CString> arguments)
{
    app = std::make_unique<CDeskStarterApp>();
    app->SetCommandLineArguments(std::move(arguments));
    const BOOL running = app->InitInstance();
    // A start that fails is cleaned up at once, but app still holds the object.
    if (!running) app->ExitInstance();
    return running;
}

bool LauncherTest::Pump()
{
    bool quit = false;
    // Handling a message can raise new server events, so it takes two empty rounds in a row to
    // stop: messages in round one, none in rounds two and three, gives idle 0, 1, 2.
    for (int idle = 0; idle < 2;) {
        DcsTest::Drain();
        MSG msg;
        bool any = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            any = true;
            if (msg.message == WM_QUIT) {
                // PM_REMOVE has taken the quit off the queue, so it is remembered here while the
                // remaining messages are still handled.
                quit = true;
                continue;
            }
            DispatchMessageW(&msg);
        }
        idle = any ? 0 : idle + 1;
    }
    return quit;
}

std::vector<std::string> LauncherTest::ProbeCalls()
{
    std::vector<std::string> calls;
    calls_(&calls);
    return calls;
}

// Records that can't be read count as no launches.
std::vector<LaunchRecord> LauncherTest::Launches() { return ReadLaunchRecords(record_).value_or(std::vector<LaunchRecord>{}); }

std::u16string LauncherTest::SpeakersId()
{
    cardaudio::EndpointInfo info;
    cardaudio::CardAudio::Get().Endpoint(cardaudio::kSpeakers, &info);
    return info.Id;
}

HWND LauncherTest::ConsoleWindow()
{
    HWND window = nullptr;
    if (app_) app_->GetConsoleWindow(&window);
    return window;
}
