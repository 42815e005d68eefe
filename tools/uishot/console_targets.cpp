/*
 * Brings each console up in this process, wraps its window in a UiShotWindow and hands that to the
 * continuation, so the script runs while the console is alive. The continuation's result is passed
 * back as the exit code; a failed start gives 1 and an error text. The Startdesk, Studio and
 * Arcade routes share one launcher run, the last two after a change of the card's mode, while the
 * Leisure route hosts its console directly. Teardown follows the continuation, through
 * ExitInstance or a destructor, so a script must not use the window after it returns.
 */
#include "tools/uishot/console_targets.h"

#include <memory>

#include "console/arcade/arcade_console_config.h"
#include "console/arcade/arcade_mode_wnd.h"
#include "console/framework/kiva_base.h"
#include "console/framework/text_utilities.h"
#include "console/launcher/audio_device_mgr.h"
#include "console/launcher/desk_starter_app.h"
#include "console/launcher/mode_console_mgr.h"
#include "console/leisure/leisure_console_config.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "console/modepicker/mode_picker_app.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "outside/routekit/routekit.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/win32/user32/user32.h"

namespace {

// What the last message box said: why a program gave up.
std::string LastBoxText()
{
    // Empty when no box was recorded, so callers can append the result to their message without a
    // test; otherwise only the newest box is quoted.
    const std::vector<MessageBoxRecord> boxes = TakeMessageBoxRecords();
    return boxes.empty() ? std::string() : " (it said \"" + Utf16ToUtf8Lossy(boxes.back().text) + "\")";
}

// The Leisure console's main window, whoever hosts it.
class LeisureWindow : public UiShotWindow {
public:
    // Posted, not sent: the call returns before the console has changed screens, and the change
    // waits until its messages are pumped.
    void GoTo(UINT id) override { PostMessageW(Window(), WM_CONSOLE_GOTOSCREEN, id, 0); }
};

// The console the launcher shows; the Arcade console takes its screens by a message of its own.
class LauncherWindow final : public UiShotWindow {
public:
    LauncherWindow(CDeskStarterApp* app, UINT gotoMessage) : app_(app), gotoMessage_(gotoMessage) {}
    void GoTo(UINT id) override { PostMessageW(Window(), gotoMessage_, id, 0); }
    // Asked afresh on each call rather than kept, so the handle follows whatever the launcher
    // shows now; it stays null unless the launcher fills it in.
    HWND Window() const override
    {
        HWND window = nullptr;
        app_->GetConsoleWindow(&window);
        return window;
    }

private:
    // Not owned: RunStartdesk declares the app before this window, so the app outlives it.
    CDeskStarterApp* app_;
    UINT gotoMessage_;
};

// The console hosted as the launcher hosts it: the device opened for the launcher's client, the console of
// the Leisure mode made, started and shown for a host window of its own.
class HostedLeisure final : public LeisureWindow {
public:
    // Undoes Open in reverse and copes with one that stopped halfway. The console goes first,
    // while its device and parent window still exist, then the device, then the host window; the
    // last two are null until made, hence the checks.
    ~HostedLeisure() override
    {
        consoles_.DestroyConsole();
        consoles_.ReleaseConsole();
        if (device_) {
            device_->Close();
            delete device_;
        }
        if (host_) DestroyWindow(host_);
    }
    HWND Window() const override
    {
        HWND window = nullptr;
        const_cast<CModeConsoleMgr&>(consoles_).GetConsoleHwnd(&window);
        return window;
    }

    // Makes the host window, then the device, then the console, and stops at the first failure
    // with a message in error. Whatever exists by then is left to the destructor.
    bool Open(std::string* error)
    {
        // The static initialiser registers the class once per process, as a second registration of
        // the same name would fail. Its result is kept, so a failed attempt leaves host_ null for
        // later calls too.
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = DefWindowProcW;
            wc.lpszClassName = u"UiShotConsoleHost";
            return RegisterClassExW(&wc) != 0;
        }();
        host_ = registered ? CreateWindowExW(0, u"UiShotConsoleHost", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                             nullptr, nullptr)
                           : nullptr;
        int endpoints = 0;
        // The endpoint manager needs both a successful query and a count above zero; KV_ROUTE_OK
        // with 0 endpoints still picks the wave manager.
        if (KVCheckForAudioEndpointSupport(&endpoints) == KV_ROUTE_OK && endpoints)
            device_ = new CAdapterDeviceMgr();
        else
            device_ = new CWaveDeviceMgr();
        WCHAR device[kTextChars] = {};
        // Evaluated left to right: nothing is asked of the device without a host window, and Open
        // gets the name that GetClientDevice has just written.
        if (!host_ || !device_->GetClientDevice(device, kTextChars, kDeskClientName) ||
            !device_->Open(device, kDeskClientName)) {
            *error = "the card could not be opened" + LastBoxText();
            return false;
        }
        WCHAR id[kTextChars] = {};
        WCHAR name[kTextChars] = {};
        device_->GetFirstEndpointId(id, kTextChars);
        device_->GetDeviceName(name, kTextChars);
        // The order counts: the components are enumerated and the device's name and endpoint id
        // handed over before the Leisure component is selected and created. The first failure
        // skips the rest.
        if (FAILED(consoles_.EnumComponents()) || FAILED(consoles_.SetDeviceNames(name, id)) ||
            FAILED(consoles_.SelectComponentForMode(kModeLeisure)) || FAILED(consoles_.CreateConsole())) {
            *error = "the Leisure console is not installed or did not start" + LastBoxText();
            return false;
        }
        consoles_.Command(KVMODECMD_START, nullptr, 0);
        consoles_.SetParentWindow(host_);
        // A success code is not enough here: the handle must also name a live window, since the
        // script acts on it next.
        if (FAILED(consoles_.ShowConsole()) || !IsWindow(Window())) {
            *error = "the Leisure console did not show" + LastBoxText();
            return false;
        }
        return true;
    }

private:
    HWND host_ = nullptr;
    CAudioDeviceMgr* device_ = nullptr;
    CModeConsoleMgr consoles_;
};

class PickerWindow final : public UiShotWindow {
public:
    // Keeps the handle only; the dialog belongs to the picker's own loop, so nothing is destroyed
    // here.
    explicit PickerWindow(HWND dialog) : dialog_(dialog) {}
    HWND Window() const override { return dialog_; }

private:
    HWND dialog_;
};

} // namespace

namespace {

// Takes an rvalue so that callers can pass a temporary configuration, which lives until its ids
// have been copied out in order. A count of 0 gives an empty list.
std::vector<UINT> ScreensOf(CConsoleConfig&& config)
{
    std::vector<UINT> ids;
    for (UINT i = 0; i < config.GetScreenCount(); ++i) ids.push_back(config.GetScreenId(i));
    return ids;
}

} // namespace

std::vector<UINT> LeisureScreens() { return ScreensOf(CLeisureConsoleConfig()); }

std::vector<UINT> ArcadeScreens() { return ScreensOf(CArcadeConsoleConfig()); }

namespace {

// The result stays 1 unless a live console window is found and the script runs. ExitInstance is
// called on each path, a failed InitInstance included.
int RunStartdesk(UINT gotoMessage, const UiShotContinuation& rest, std::string* error)
{
    CDeskStarterApp app;
    if (!app.InitInstance()) {
        *error = "the launcher ended at its start" + LastBoxText();
        app.ExitInstance();
        return 1;
    }
    // Lets messages posted during the start be handled before the console's window is looked for.
    PumpPendingMessages();
    LauncherWindow window(&app, gotoMessage);
    int result = 1;
    if (IsWindow(window.Window()))
        result = rest(window);
    else
        *error = "the launcher shows no console" + LastBoxText();
    app.ExitInstance();
    return result;
}

} // namespace

int OpenStartdesk(const UiShotContinuation& rest, std::string* error)
{
    return RunStartdesk(WM_CONSOLE_GOTOSCREEN, rest, error);
}

namespace {

// The card in the given device mode, as another program sets it, before the launcher looks.
int OpenStartdeskInMode(UINT deviceMode, const char* modeName, UINT gotoMessage, const UiShotContinuation& rest,
                        std::string* error)
{
    GUID mode{};
    CKIVADevice devices;
    ComRef<IKVDeviceMode> modes;
    // Each test prepares what the next one uses: the GUID, the device list, a current device, then
    // its mode feature. The closing test on modes catches a call that reports S_OK but hands out
    // no interface.
    if (!GuidFromMode(deviceMode, &mode) || !devices.Create() || !devices.First() ||
        modes.Received(devices.Current()->GetFeature(IID_IKVDeviceMode, modes.OutVoid())) != S_OK || !modes) {
        *error = "the card's mode cannot be set";
        return 1;
    }
    const HRESULT set = modes->SetMode(mode);
    // The outcome is already saved in set, so the interface can be dropped here and is not held
    // while the launcher runs.
    modes.Reset();
    if (FAILED(set)) {
        *error = std::string("the card refused the ") + modeName + " mode";
        return 1;
    }
    PumpPendingMessages();
    return RunStartdesk(gotoMessage, rest, error);
}

} // namespace

int OpenStudiodesk(const UiShotContinuation& rest, std::string* error)
{
    constexpr UINT kStudioMode = 3;
    return OpenStartdeskInMode(kStudioMode, "Studio", WM_CONSOLE_GOTOSCREEN, rest, error);
}

int OpenArcadedesk(const UiShotContinuation& rest, std::string* error)
{
    constexpr UINT kArcadeMode = 4;
    return OpenStartdeskInMode(kArcadeMode, "Arcade", WM_ARCADE_GOTOSCREEN, rest, error);
}

int OpenLeisuredesk(const UiShotContinuation& rest, std::string* error)
{
    auto console = std::make_unique<HostedLeisure>();
    if (!console->Open(error)) return 1;
    return rest(*console);
}

int OpenPivotrun(const UiShotContinuation& rest, std::string* error)
{
    CModePickerApp app;
    int result = 1;
    bool ran = false;
    // The dialog runs its own loop: the script goes on inside it, once it is up, and cancels it at the end
    // (or ends the loop when there is no dialog to act on). An action the picker never got to is disarmed.
    auto armed = std::make_shared<bool>(true);
    // The flag is captured by value, so it outlives this function if the action is still queued.
    // The other captures refer to locals, so they may be touched only after the flag has been
    // tested.
    QueueIdleAction([&, armed] {
        if (!*armed) return;
        ran = true;
        const HWND dialog = FindWindowW(kModePickerWindowClass, nullptr);
        if (!dialog) {
            *error = "the mode picker shows no dialog" + LastBoxText();
            PostQuitMessage(0);
            return;
        }
        PickerWindow window(dialog);
        result = rest(window);
        // Posted so that the dialog's own loop handles the cancel once this action has returned.
        // The script may already have closed the dialog, hence the check.
        if (IsWindow(dialog)) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    app.InitInstance();
    *armed = false;
    if (!ran) *error = "the mode picker ended at its start" + LastBoxText();
    app.ExitInstance();
    // A quit posted to end a failed start belongs to this run only.
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    return result;
}
