/*
 * Runs the launcher and the picker as threads of the test process, so a test can drive both
 * programs against one in-process device server. Each HostedProgram starts a thread that creates
 * the application object, runs it under a module state of its own and opens a helper window
 * through which the test's thread reaches it. Waiting works by conditions polled on the program's
 * thread whenever it goes idle, with a mutex and a condition variable waking the test. The fixture
 * installs the suite before each test, then reads launches, console calls and launcher messages
 * back from records.
 */
#include "console/modepicker/tests/picker_fixture.h"

#include <atomic>
#include <chrono>

#include "console/framework/reg_api.h"
#include "console/framework/testing/run_program.h"
#include "console/launcher/desk_starter_app.h"
#include "console/launcher/testing/card_mode.h"
#include "console/modepicker/mode_picker_app.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/linkbase/linkbase.h"
#include "platform/com/com_runtime.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

namespace {

constexpr char kCoreAudioClsid[] = "{BCDE0395-E52F-467C-8E3D-C4579291692E}";
constexpr WCHAR kHelperClass[] = u"SpxHostedProgramHelper";
constexpr UINT kArmWait = WM_APP + 1;
constexpr UINT kQuit = WM_APP + 2;
// A program that never gets where the test waits for fails the test instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(60);

std::mutex g_appLifeLock;
// Guards the two variables below: the launcher's thread fills them while the test's thread reads
// and clears them.
std::mutex g_watchLock;
std::vector<LauncherMessage> g_launcherMessages;
WNDPROC g_launcherProc = nullptr;

LRESULT WatchProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESK_DEVICEEVENT || message == WM_DESK_MODECHANGED || message == WM_SYSCOMMAND) {
        // The mode is read before the message is passed on, so a close records the mode the card
        // had when the launcher was told to go. The other messages record 0.
        const UINT mode = message == WM_SYSCOMMAND ? CardMode() : 0;
        std::lock_guard lock(g_watchLock);
        g_launcherMessages.push_back(LauncherMessage{message, wParam, lParam, mode});
    }
    WNDPROC next = nullptr;
    {
        // Copied out so that the lock is free during the call: handling a message can send the
        // window another one, which enters WatchProc again on this thread and would block on a
        // held mutex.
        std::lock_guard lock(g_watchLock);
        next = g_launcherProc;
    }
    return CallWindowProcW(next, hwnd, message, wParam, lParam);
}

}  // namespace

// Shared by the waiting test, the program's waits_ and the queued idle action, so it lives until
// the last of them lets go. The program's mutex guards met.
struct HostedProgram::Wait {
    std::function<bool()> condition;
    bool met = false;
    // Set when the program's thread ended with this wait still queued there: the user layer keeps a
    // thread's queue by its id, which a later thread may get again, so the wait must then do nothing.
    std::atomic<bool> cancelled{false};
};

namespace {

// Checks the condition each time the thread would otherwise wait, until it holds.
void Poll(const std::shared_ptr<HostedProgram::Wait>& wait, std::mutex& mutex, std::condition_variable& changed)
{
    if (wait->cancelled) return;
    // Runs without the mutex held. A condition that fails is queued again for the next idle
    // moment, so the program keeps handling its messages between two checks.
    if (wait->condition()) {
        std::lock_guard lock(mutex);
        wait->met = true;
        changed.notify_all();
        return;
    }
    QueueIdleAction([wait, &mutex, &changed] { Poll(wait, mutex, changed); });
}

// Lives on the sender's stack and is valid only while SendMessageW blocks, which is why HelperProc
// copies its members out before it returns.
struct ArmRequest {
    std::shared_ptr<HostedProgram::Wait> wait;
    std::mutex* mutex;
    std::condition_variable* changed;
};

LRESULT HelperProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kArmWait) {
        auto* request = reinterpret_cast<ArmRequest*>(lParam);
        auto wait = request->wait;
        std::mutex* mutex = request->mutex;
        std::condition_variable* changed = request->changed;
        // Queued rather than checked here, so the sender is released at once and does its waiting
        // in WaitFor, where the time limit applies.
        QueueIdleAction([wait, mutex, changed] { Poll(wait, *mutex, *changed); });
        return 1;
    }
    if (message == kQuit) {
        // WM_QUIT goes to the queue of the calling thread, so this has to run on the program's own
        // thread.
        PostQuitMessage(0);
        return 1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void RegisterHelperClass()
{
    static const bool done = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = HelperProc;
        wc.lpszClassName = kHelperClass;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)done;
}

}  // namespace

// Returns when ready holds or the program has ended, whichever comes first; a picker that exits
// without a dialog therefore does not hold up the test.
HostedProgram::HostedProgram(Factory make, std::vector<CString> arguments, std::function<bool()> ready)
{
    RegisterHelperClass();
    auto wait = std::make_shared<Wait>();
    wait->condition = std::move(ready);
    {
        std::lock_guard lock(mutex_);
        // Listed before the thread starts, so that Main finds it and can cancel it even if the
        // program ends at once.
        waits_.push_back(wait);
        thread_ = std::thread([this, make = std::move(make), arguments = std::move(arguments), wait]() mutable {
            QueueIdleAction([this, wait] { Poll(wait, mutex_, changed_); });
            Main(std::move(make), std::move(arguments));
        });
    }
    WaitFor(wait);
}

// Only joins and does not ask the program to quit, so the test has to close it first.
HostedProgram::~HostedProgram()
{
    if (thread_.joinable()) thread_.join();
}

void HostedProgram::Main(Factory make, std::vector<CString> arguments)
{
    std::unique_ptr<CWinApp> app;
    AFX_MODULE_STATE state;
    {
        // The application base registers each object in the module's one static state, which programs in
        // processes of their own would not share.
        std::lock_guard life(g_appLifeLock);
        app = make();
        state.m_hCurrentInstanceHandle = AfxGetStaticModuleState()->m_hCurrentInstanceHandle;
    }
    state.m_pCurrentWinApp = app.get();
    const HWND helper = CreateWindowExW(0, kHelperClass, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    app->SetCommandLineArguments(std::move(arguments));
    {
        std::lock_guard lock(mutex_);
        helper_ = helper;
        app_ = app.get();
    }
    int code = 0;
    {
        AFX_MAINTAIN_STATE2 keep(&state);
        // Run calls ExitInstance itself; when InitInstance returns FALSE it is called here, and
        // the exit code comes from it.
        code = app->InitInstance() ? app->Run() : app->ExitInstance();
    }
    {
        std::lock_guard lock(mutex_);
        // Withdrawn before the application is destroyed, so that later calls from the test find no
        // helper to send to.
        helper_ = nullptr;
        app_ = nullptr;
    }
    {
        std::lock_guard life(g_appLifeLock);
        app.reset();
    }
    DestroyWindow(helper);
    std::lock_guard lock(mutex_);
    // Waits armed on this thread and never met stay in its queue, which a later thread may get again.
    for (const auto& wait : waits_) wait->cancelled = true;
    waits_.clear();
    ended_ = true;
    exitCode_ = code;
    changed_.notify_all();
}

// A program that ends first gives false without failing the test; only running out of time is a
// failure.
bool HostedProgram::WaitFor(const std::shared_ptr<Wait>& wait)
{
    std::unique_lock lock(mutex_);
    const bool done = changed_.wait_for(lock, kPatience, [&] { return wait->met || ended_; });
    EXPECT_TRUE(done) << "the program never got there";
    return wait->met;
}

// Must be called from a thread other than the program's, which would otherwise block here and
// never reach the idle moment that checks the condition.
bool HostedProgram::WaitUntil(std::function<bool()> condition)
{
    HWND helper = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (ended_) return false;
        helper = helper_;
    }
    auto wait = std::make_shared<Wait>();
    wait->condition = std::move(condition);
    {
        std::lock_guard lock(mutex_);
        // Checked again because the lock was free in between: a wait added after Main cleared the
        // list would never be cancelled.
        if (ended_) return false;
        waits_.push_back(wait);
    }
    ArmRequest request{wait, &mutex_, &changed_};
    if (!helper || !SendMessageW(helper, kArmWait, 0, reinterpret_cast<LPARAM>(&request))) return false;
    return WaitFor(wait);
}

bool HostedProgram::RunOnThread(const std::function<void()>& work)
{
    // The condition holds at its first check, so the work runs once.
    return WaitUntil([&work] {
        work();
        return true;
    });
}

void HostedProgram::Settle()
{
    // The second round covers what the program set off while handling the first.
    for (int round = 0; round < 2; ++round) {
        DcsTest::Drain();
        WaitUntil([] { return true; });
    }
}

void HostedProgram::Quit()
{
    HWND helper = nullptr;
    {
        std::lock_guard lock(mutex_);
        helper = helper_;
    }
    if (helper) SendMessageW(helper, kQuit, 0, 0);
}

int HostedProgram::Join()
{
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return exitCode_;
}

bool HostedProgram::Ended()
{
    std::lock_guard lock(mutex_);
    return ended_;
}

// ---- the fixture ----

void PickerTest::SetUp()
{
    setenv("SPX_RUNTIME_DIR", (registry_.Folder() + "/runtime").c_str(), 1);
    record_ = registry_.Folder() + "/launches";
    setenv(kLaunchRecordVariable, record_.c_str(), 1);
    ASSERT_EQ(RunProgram({INSTALL_SUITE_PATH, "--component", LEISURE_COMPONENT_PATH, "--component", ARCADE_PROBE_PATH,
                          "--component", DEVICECONTROL_PATH, "--server", kCoreAudioClsid, CORE_AUDIO_LIBRARY_PATH,
                          "--program", "Pivotrun.exe", PIVOTRUN_PATH, "--program", "Startdesk.exe", STARTDESK_PATH,
                          "--theme", THEME_FOLDER}),
              0);
    CoInitialize(nullptr);
    // The programs' calls reach the server of this process, whose test hooks the tests use.
    ASSERT_EQ(DcsRegisterClassObjects(), S_OK);
    probe_ = LoadLibraryW(LinuxPathToWindows(ARCADE_PROBE_PATH).c_str());
    ASSERT_NE(probe_, nullptr);
    calls_ = reinterpret_cast<ProbeModeCallsProc>(GetProcAddress(probe_, "ProbeModeCalls"));
    notifyHost_ = reinterpret_cast<ProbeModeNotifyHostProc>(GetProcAddress(probe_, "ProbeModeNotifyHost"));
    ASSERT_TRUE(calls_ && notifyHost_);
    ProbeCalls();
    TakeMessageBoxRecords();
    {
        std::lock_guard lock(g_watchLock);
        g_launcherMessages.clear();
        g_launcherProc = nullptr;
    }
}

void PickerTest::TearDown()
{
    // TearDown also runs when an assertion in SetUp stopped it early, so the probe may not be
    // loaded.
    if (calls_) ProbeCalls();
    DcsTest::Reset();
    DcsRevokeClassObjects();
    KVFreeUnusedLibraries();
    if (probe_) FreeLibrary(probe_);
    CoUninitialize();
    TakeMessageBoxRecords();
    unsetenv(kLaunchRecordVariable);
    unsetenv("SPX_RUNTIME_DIR");
}

std::unique_ptr<HostedProgram> PickerTest::StartLauncher()
{
    // True at the first idle moment, which comes once the launcher has started up and waits for
    // messages.
    return std::make_unique<HostedProgram>([] { return std::make_unique<CDeskStarterApp>(); }, std::vector<CString>{},
                                           [] { return true; });
}

std::unique_ptr<HostedProgram> PickerTest::StartPicker(std::vector<CString> arguments)
{
    return std::make_unique<HostedProgram>([] { return std::make_unique<CModePickerApp>(); }, std::move(arguments),
                                           [] { return PickerDialog() != nullptr; });
}

HWND PickerTest::PickerDialog() { return FindWindowW(kModePickerWindowClass, nullptr); }

HWND PickerTest::NextDialog(HostedProgram& picker, HWND previous)
{
    HWND next = nullptr;
    // While the layouts change there may be no dialog or still the old one; neither counts. The
    // result stays null if the picker ends first.
    picker.WaitUntil([&] {
        HWND now = PickerDialog();
        if (!now || now == previous) return false;
        next = now;
        return true;
    });
    return next;
}

void PickerTest::WatchLauncher(HostedProgram& launcher)
{
    // Done on the launcher's thread so that none of its messages is handled between the swap and
    // the storing of the old procedure. Call it once per launcher: a second call would store
    // WatchProc as its own successor.
    launcher.RunOnThread([] {
        HWND window = FindWindowW(kDeskWindowClass, nullptr);
        ASSERT_NE(window, nullptr);
        std::lock_guard lock(g_watchLock);
        g_launcherProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchProc)));
    });
}

std::vector<LauncherMessage> PickerTest::LauncherMessages()
{
    std::lock_guard lock(g_watchLock);
    // Takes the messages, so the next call returns only later ones.
    return std::exchange(g_launcherMessages, {});
}

bool PickerTest::Checked(HWND dialog, UINT id)
{
    SkinControlData* control = ui_.Control(dialog, id);
    // A control that is not there also reads as unchecked.
    return control && control->checked;
}

std::vector<std::string> PickerTest::ProbeCalls()
{
    std::vector<std::string> calls;
    calls_(&calls);
    return calls;
}

std::vector<LaunchRecord> PickerTest::Launches() { return ReadLaunchRecords(record_).value_or(std::vector<LaunchRecord>{}); }

DWORD PickerTest::ReadPickerValue(LPCWSTR name, DWORD absent)
{
    // Tests pass 0xFFFF as absent to tell a value never written from a stored 0 or 1.
    return CRegApi(HKEY_CURRENT_USER).QueryDword(kPickerKey, name, absent, TRUE);
}

void PickerTest::WritePickerValue(LPCWSTR name, DWORD value) { ASSERT_TRUE(CRegApi(HKEY_CURRENT_USER).SetDword(kPickerKey, name, value)); }
