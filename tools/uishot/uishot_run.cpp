#include "tools/uishot/uishot_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "console/framework/kiva_base.h"
#include "console/framework/testing/speaker_config.h"
#include "console/launcher/audio_device_mgr.h"
#include "driver/spatifex.h"
#include "driver/core/device/supported_devices.h"
#include "console/framework/speaker_selection.h"
#include "outside/card/card_rig.h"
#include "outside/card/card_sink.h"
#include "outside/devicecontrol/card_source.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/base/environment_scope.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/registry/temp_registry.h"
#include "platform/wdm/dispatcher.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/device_route.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/shell.h"
#include "platform/win32/user32/window_inspect.h"
#include "tools/uishot/uishot_target.h"

extern char** environ;

namespace {

// The core-audio server the classic device model goes without.
constexpr char kCoreAudioServer[] = "{BCDE0395-E52F-467C-8E3D-C4579291692E}";

// The card of the first model whose stereo modes include upmix, as the driver's table lists it.
CardConfig UpmixCard()
{
    CardConfig config;
    const DeviceCapabilityTableList& list = SupportedDevices;
    for (ULONG t = 0; t < list.Count; ++t)
        for (ULONG e = 0; e < list.Tables[t]->Count; ++e) {
            const DeviceCapabilityEntry& entry = list.Tables[t]->Entries[e];
            if (!entry.Capabilities->StereoUpmix) continue;
            config.ComponentId.Product = *entry.ProductId;
            if (entry.HardwareIdPrefix && *entry.HardwareIdPrefix) config.HardwareIds = {entry.HardwareIdPrefix};
            return config;
        }
    return config;
}

int RunQuietly(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The top-level windows, uppermost first, found from one of them or from a child window of one (a
// hosted pane).
std::vector<HWND> TopLevelWindows(HWND one)
{
    while (one && (GetWindowLongW(one, GWL_STYLE) & WS_CHILD) && GetParent(one)) one = GetParent(one);
    std::vector<HWND> windows;
    for (HWND w = GetWindow(one, GW_HWNDFIRST); w; w = GetWindow(w, GW_HWNDNEXT)) windows.push_back(w);
    return windows;
}

// The modal dialog an action opened: the uppermost shown top-level window that was not there before it.
HWND NewDialog(HWND root, const std::vector<HWND>& before)
{
    for (HWND w : TopLevelWindows(root))
        if (IsWindowVisible(w) && std::find(before.begin(), before.end(), w) == before.end()) return w;
    return nullptr;
}

// What the card plays, written to a file from the moment the script asks for it.
class RecordingSink final : public CCardSink {
public:
    void Begin(const CardFormat& format) override
    {
        std::lock_guard hold(lock_);
        format_ = format;
        begun_ = true;
        if (file_) file_->Begin(format);
    }
    void Play(const BYTE* data, ULONG bytes) override
    {
        std::lock_guard hold(lock_);
        if (file_) file_->Play(data, bytes);
    }
    void Underrun(ULONG frames) override
    {
        std::lock_guard hold(lock_);
        if (file_) file_->Underrun(frames);
    }
    // A later file finishes the one before it.
    void Record(const std::string& path)
    {
        std::lock_guard hold(lock_);
        if (file_) file_->Close();
        file_ = std::make_unique<CWavFileSink>(path);
        if (begun_) file_->Begin(format_);
    }
    // False when the file could not be written.
    bool Finish()
    {
        std::lock_guard hold(lock_);
        return !file_ || file_->Close();
    }

private:
    std::mutex lock_;
    CardFormat format_{};
    bool begun_ = false;
    std::unique_ptr<CWavFileSink> file_;
};

// The machine's time moves on while every kernel thread, the script's own included, waits for it (a
// stopping stream waits for the card's next period), in steps of a few card periods.
class ClockStepper {
public:
    ~ClockStepper()
    {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    void Start()
    {
        KeGetCurrentThread();  // the script's waits count as a kernel thread's
        thread_ = std::thread([this] {
            // A pause between looks: spinning here took a core from the card and the console it waits for.
            while (!done_) {
                if (kernel_host::AreOtherThreadsWaiting()) kernel_host::VirtualClock::Advance(kStep);
                std::this_thread::sleep_for(kPause);
            }
        });
    }
    static constexpr std::chrono::milliseconds kStep{10};
    static constexpr std::chrono::microseconds kPause{500};

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class Run {
public:
    Run(const std::string& scriptName, std::ostream& err) : scriptName_(scriptName), err_(err) {}
    ~Run()
    {
        if (serverRegistered_) {
            dcs::SetCardSourceForTests(nullptr);
            DcsRevokeClassObjects();
        }
        if (comInitialized_) CoUninitialize();
    }

    int Execute(const std::vector<UiShotAction>& actions)
    {
        const int code = ExecuteLines(actions);
        // The card has stopped with the console: the file is complete.
        if (!recording_->Finish()) {
            err_ << scriptName_ << ": the recording could not be written\n";
            return code ? code : 1;
        }
        return code;
    }

private:
    int ExecuteLines(const std::vector<UiShotAction>& actions)
    {
        for (size_t i = 0; i < actions.size(); ++i) {
            const UiShotAction& a = actions[i];
            if (a.verb == UiShotVerb::Dialog && i + 1 < actions.size() && actions[i + 1].verb == UiShotVerb::Open)
                return OpenThroughDialog(actions, i);
            if (a.verb != UiShotVerb::Open) {
                if (int code = Do(a, nullptr)) return code;
                continue;
            }
            // The rest of the script runs with the target's window, inside the target's own loop if it has one.
            return Open(a, [this, &actions, i](UiShotWindow& window) { return RunLines(actions, i + 1, actions.size(), window, nullptr); });
        }
        return 0;
    }

    struct Inside {
        bool cancelled = false;
        bool ran = false;
        int code = 0;
        int looks = 0;
    };
    // A modal dialog acted on and pictured as a window of its own.
    class DialogWindow final : public UiShotWindow {
    public:
        explicit DialogWindow(HWND dialog) : dialog_(dialog) {}
        HWND Window() const override { return dialog_; }

    private:
        HWND dialog_;
    };

    // A target that asks something in a modal dialog while it opens ("dialog", "open", the lines for the
    // dialog, its "close"): those lines run while the dialog is open, the rest with the target once it is up.
    int OpenThroughDialog(const std::vector<UiShotAction>& actions, size_t at)
    {
        const size_t end = actions[at].end;
        const UiShotAction& close = actions[end];
        auto inside = std::make_shared<Inside>();
        // Loops that run before the dialog's are idle too: the work waits for a loop with the dialog up.
        auto work = std::make_shared<std::function<void()>>();
        const std::weak_ptr<std::function<void()>> again = work;
        *work = [this, inside, again, &actions, at, end, &close] {
            if (inside->cancelled) return;
            const HWND dialog = OwnedDialog();
            // An idle loop of the target without the dialog looks again, a bounded number of times.
            constexpr int kMostLooks = 1000;
            if (!dialog) {
                if (const auto next = again.lock(); next && ++inside->looks < kMostLooks) driver_.WhenIdle(*next);
                return;
            }
            inside->ran = true;
            DialogWindow window(dialog);
            inside->code = RunLines(actions, at + 2, end, window, dialog);
            if (IsWindow(dialog) && !driver_.CloseDialog(dialog, close.value)) inside->code = Bad(close, "the dialog could not be closed");
            if (IsWindow(dialog)) driver_.CloseDialog(dialog, IDCANCEL);
        };
        driver_.WhenIdle(*work);
        const int code = Open(actions[at + 1], [this, inside, &actions, end](UiShotWindow& window) {
            if (inside->code) return inside->code;
            return RunLines(actions, end + 1, actions.size(), window, nullptr);
        });
        if (!inside->ran) {
            inside->cancelled = true;
            return code ? code : Bad(actions[at + 1], "the target asked nothing in a dialog");
        }
        return inside->code ? inside->code : code;
    }
    // A shown top-level window with an owner: a dialog some window of the target opened.
    static HWND OwnedDialog()
    {
        for (HWND w : ::TopLevelWindows())
            if (IsWindowVisible(w) && GetWindow(w, GW_OWNER)) return w;
        return nullptr;
    }

    // Lines [from, to) with the target's window, or with the dialog open over it when there is one.
    int RunLines(const std::vector<UiShotAction>& actions, size_t from, size_t to, UiShotWindow& window, HWND dialog)
    {
        for (size_t j = from; j < to; ++j) {
            const UiShotAction& a = actions[j];
            if (a.verb == UiShotVerb::Dialog) {
                if (int code = InDialog(actions, j, window, dialog)) return code;
                j = a.end;
                continue;
            }
            if (int code = Do(a, &window, dialog)) return code;
        }
        return 0;
    }

    // The action after a "dialog" line runs (on the dialog open already, when one is); inside the modal loop
    // it opens, the lines up to the dialog's close run and the close ends it. An action that opens no dialog
    // stops the script.
    int InDialog(const std::vector<UiShotAction>& actions, size_t at, UiShotWindow& window, HWND outer)
    {
        const UiShotAction& close = actions[actions[at].end];
        auto inside = std::make_shared<Inside>();
        const std::vector<HWND> before = TopLevelWindows(window.Window());
        driver_.WhenIdle([this, inside, &actions, at, &window, &close, &before] {
            if (inside->cancelled) return;
            inside->ran = true;
            const HWND dialog = NewDialog(window.Window(), before);
            if (!dialog) {
                inside->code = Bad(actions[at + 1], "the action opened no dialog");
                return;
            }
            inside->code = RunLines(actions, at + 2, actions[at].end, window, dialog);
            if (IsWindow(dialog) && !driver_.CloseDialog(dialog, close.value)) inside->code = Bad(close, "the dialog could not be closed");
            // A dialog left open by a failed line is closed too, so its loop ends.
            if (IsWindow(dialog)) driver_.CloseDialog(dialog, IDCANCEL);
        });
        const int code = Do(actions[at + 1], &window, outer);
        if (!inside->ran) {
            inside->cancelled = true;
            return code ? code : Bad(actions[at + 1], "the action opened no dialog");
        }
        return inside->code ? inside->code : code;
    }

    // What the device-control server raised for the last actions reaches the windows before a picture:
    // its events are delivered on its own thread and posted, so a slow run could otherwise picture the
    // screen before them. A handler may raise more, so this goes on until a round posts nothing.
    void Settle()
    {
        constexpr int kMostRounds = 50;
        for (int round = 0; round < kMostRounds; ++round) {
            DcsTest::Drain();
            if (driver_.Pump() == 0) return;
        }
    }

    // The card's device mode as another program sets it; the target hears of it as it would.
    static bool SetCardMode(UINT mode)
    {
        GUID guid{};
        CKIVADevice devices;
        ComRef<IKVDeviceMode> modes;
        return GuidFromMode(mode, &guid) && devices.Create() && devices.First() &&
               devices.Current()->GetFeature(IID_IKVDeviceMode, modes.OutVoid()) == S_OK && modes->SetMode(guid) == S_OK;
    }

    // Until every kernel thread but this one waits (ten seconds at most): the recorder's waits for the card.
    static void WaitForOtherThreads()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!kernel_host::AreOtherThreadsWaiting() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }

    int Bad(const UiShotAction& a, const std::string& why)
    {
        err_ << scriptName_ << ":" << a.line << ": " << why << "\n";
        return 2;
    }

    // The machine a target runs on: its card with the driver above it, the programs and components
    // installed as the installer does (without the core-audio server for the classic model), the skin
    // engine's folder, and the device-control server of this process serving the card.
    int StartMachine(const UiShotTarget& target, UiShotVariant variant)
    {
        CardConfig card = target.upmixCard ? UpmixCard() : CardConfig{};
        card.Sink = CardSinkKind::Given;
        card.RenderSink = recording_;
        rig_ = std::make_unique<CCardRig>(std::move(card));
        stepper_.Start();
        PDRIVER_OBJECT driver = nullptr;
        NTSTATUS status = rig_->LoadDriver(u"Spatifex", SpatifexDriverEntry, &driver);
        if (NT_SUCCESS(status)) status = rig_->Start({driver});
        if (!NT_SUCCESS(status)) {
            err_ << "spatifex-uishot: the simulated card did not start (status 0x" << std::hex << status << std::dec << ")\n";
            return 1;
        }
        std::ifstream manifest(SPX_INSTALL_MANIFEST);
        std::ostringstream kept;
        for (std::string line; std::getline(manifest, line);)
            if (variant != UiShotVariant::Classic || line.rfind(std::string("server ") + kCoreAudioServer, 0) != 0) kept << line << "\n";
        const std::string ownManifest = registry_.Folder() + "/install-manifest.txt";
        std::ofstream(ownManifest) << kept.str();
        if (!manifest.is_open() || RunQuietly({SPX_INSTALL_SUITE, "--manifest", ownManifest}) != 0) {
            err_ << "spatifex-uishot: the install step failed (" SPX_INSTALL_SUITE " with " << ownManifest << ")\n";
            return 1;
        }
        if (!UiDriver::RegisterEngineFolder()) {
            err_ << "spatifex-uishot: the skin engine's folder could not be registered\n";
            return 1;
        }
        if (variant == UiShotVariant::NoShow && !WithholdSpeakerSelection()) {
            err_ << "spatifex-uishot: \"NoShow\" could not be written\n";
            return 1;
        }
        comInitialized_ = SUCCEEDED(CoInitialize(nullptr));
        if (variant == UiShotVariant::OneMode)
            dcs::SetCardSourceForTests([] {
                dcs::CardDescription card = dcs::SimulatedCard();
                card.Modes.resize(1);
                return std::vector<dcs::CardDescription>{card};
            });
        serverRegistered_ = DcsRegisterClassObjects() == S_OK;
        if (!serverRegistered_) {
            err_ << "spatifex-uishot: the device-control server did not start\n";
            return 1;
        }
        return 0;
    }

    static bool WithholdSpeakerSelection()
    {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSpeakerSelectionKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return false;
        const DWORD one = 1;
        const bool written = RegSetValueExW(key, u"NoShow", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one) == ERROR_SUCCESS;
        RegCloseKey(key);
        return written;
    }

    int Open(const UiShotAction& a, const UiShotContinuation& rest)
    {
        const UiShotTarget* target = FindUiShotTarget(a.text);
        target_ = target;
        if (!target) {
            std::string known;
            for (const auto& t : UiShotTargets()) known += std::string(known.empty() ? "" : ", ") + t.name;
            return Bad(a, "nothing called \"" + a.text + "\" can be opened (known: " + known + ")");
        }
        if (int code = StartMachine(*target, a.variant)) return code;
        std::string why;
        bool opened = false;
        const int code = target->open(
            [&](UiShotWindow& window) {
                opened = true;
                driver_.Pump();
                const int code = rest(window);
                CancelDialogsWhileClosing();
                return code;
            },
            &why);
        closing_->done = true;
        if (!opened) {
            err_ << scriptName_ << ":" << a.line << ": " << target->name << " did not open: " << why << "\n";
            return 1;
        }
        return code;
    }

    // What a target asks in a dialog while it closes (a running recording's save dialog) is cancelled:
    // nobody is left to answer it. The look goes on in the loops the closing runs, a bounded number of times.
    struct Closing {
        bool done = false;
        int looks = 0;
    };
    void CancelDialogsWhileClosing()
    {
        auto look = std::make_shared<std::function<void()>>();
        const std::weak_ptr<std::function<void()>> again = look;
        *look = [this, closing = closing_, again] {
            constexpr int kMostLooks = 1000;
            if (closing->done || ++closing->looks > kMostLooks) return;
            if (const HWND dialog = OwnedDialog()) driver_.CloseDialog(dialog, IDCANCEL);
            if (const auto next = again.lock()) driver_.WhenIdle(*next);
        };
        closingLook_ = look;
        driver_.WhenIdle(*look);
    }

    int Do(const UiShotAction& a, UiShotWindow* window, HWND dialog = nullptr)
    {
        switch (a.verb) {
        case UiShotVerb::Open:
            return Bad(a, "a window is already open");
        case UiShotVerb::Menu:
            if (a.id) driver_.PickMenuItem(a.id);
            else driver_.PickMenuItem(Utf8ToUtf16Lossy(a.text));
            return 0;
        case UiShotVerb::Answer:
            driver_.AnswerNextMessageBox(a.value);
            return 0;
        case UiShotVerb::Advance: {
            // The card plays every period on the way; a recording reads each before the next (a capture
            // nobody reads is not waited for again).
            bool reading = rig_ && rig_->Card().CaptureOpen();
            for (int left = a.value; left > 0; left -= static_cast<int>(ClockStepper::kStep.count())) {
                if (reading) {
                    WaitForOtherThreads();
                    reading = rig_->Card().WaitForCaptureRead();
                }
                driver_.AdvanceClock(std::min(ClockStepper::kStep, std::chrono::milliseconds(left)));
            }
            // The last step read too, and what the recorder told of it handled.
            if (reading && rig_->Card().WaitForCaptureRead()) {
                WaitForOtherThreads();
                driver_.Pump();
            }
            return 0;
        }
        case UiShotVerb::Capture:
            Settle();
            if (!rig_ || !rig_->Card().WaitForCaptureRunning()) return Bad(a, "the card's capture did not start");
            return 0;
        case UiShotVerb::Record:
            if (std::FILE* out = std::fopen(a.text.c_str(), "wb")) {
                std::fclose(out);
                recording_->Record(a.text);
                return 0;
            }
            err_ << scriptName_ << ":" << a.line << ": cannot write " << a.text << "\n";
            return 1;
        default:
            break;
        }
        if (!window) return Bad(a, "nothing is open yet");
        if (!IsWindow(window->Window())) return Bad(a, "the window has closed");
        if (dialog && !IsWindow(dialog)) return Bad(a, "the dialog has closed");
        const HWND root = dialog ? dialog : window->Window();
        switch (a.verb) {
        case UiShotVerb::Snap:
        case UiShotVerb::SnapWhole:
            Settle();
            if (driver_.Snapshot(a.verb == UiShotVerb::Snap ? root : window->Window(), a.text)) return 0;
            err_ << scriptName_ << ":" << a.line << ": cannot write " << a.text << "\n";
            return 1;
        case UiShotVerb::SnapOwned: {
            Settle();
            const HWND owned = OwnedDialog();
            if (!owned) return Bad(a, "the target shows no window of its own beside it");
            if (driver_.Snapshot(owned, a.text)) return 0;
            err_ << scriptName_ << ":" << a.line << ": cannot write " << a.text << "\n";
            return 1;
        }
        case UiShotVerb::Mode:
            if (!SetCardMode(a.id)) return Bad(a, "the card did not take mode " + std::to_string(a.id));
            Settle();
            return 0;
        case UiShotVerb::GoTo: {
            const std::vector<UINT> screens = target_ && target_->screens ? target_->screens() : std::vector<UINT>{};
            if (std::find(screens.begin(), screens.end(), a.id) == screens.end())
                return Bad(a, "no screen " + std::to_string(a.id) + " in the console's list" + (screens.empty() ? " (it has none)" : ""));
            window->GoTo(a.id);
            driver_.Pump();
            return 0;
        }
        case UiShotVerb::Key:
            driver_.PressKey(root, a.id);
            return 0;
        case UiShotVerb::Speakers: {
            // As another program of the card sets it; the consoles hear the change from their server.
            CKIVADevice devices;
            const bool set = devices.Create() && devices.First() && SetSpeakerConfigNumber(devices.Current(), a.value);
            devices.Detach();
            if (!set) return Bad(a, "the card has no speaker configuration " + std::to_string(a.value));
            Settle();
            return 0;
        }
        case UiShotVerb::Type:
            if (!a.id) {
                driver_.TypeText(root, Utf8ToUtf16Lossy(a.text));
                return 0;
            }
            if (driver_.TypeInto(root, a.id, Utf8ToUtf16Lossy(a.text))) return 0;
            return Bad(a, "no combo box " + std::to_string(a.id) + " that can take it (missing, hidden or disabled)");
        case UiShotVerb::Select:
            if (driver_.SelectItem(root, a.id, a.value)) return 0;
            return Bad(a, "no list " + std::to_string(a.id) + " with an item " + std::to_string(a.value) +
                              " (missing, hidden or disabled)");
        case UiShotVerb::ClickAt: {
            if (driver_.ClickAt(root, a.point)) return 0;
            RECT r{};
            GetClientRect(root, &r);
            return Bad(a, "clickat " + std::to_string(a.point.x) + " " + std::to_string(a.point.y) + " is off the window (" +
                              std::to_string(r.right) + "x" + std::to_string(r.bottom) + ")");
        }
        default:
            break;
        }
        // A person acts on what the screen shows once the server's answers to the last actions are in: a
        // button its event enables is enabled however slow the run.
        Settle();
        const HWND owner = driver_.FindControlOwner(root, a.id);
        bool done = false;
        const char* what = "control";
        switch (a.verb) {
        case UiShotVerb::Click:
            what = "button";
            // A skinned button, else a dialog's own.
            done = (owner && driver_.Click(owner, a.id)) || driver_.PressButton(root, a.id);
            break;
        case UiShotVerb::Tab:
            what = "tab strip";
            done = owner && driver_.ClickTab(owner, a.id, a.value);
            break;
        case UiShotVerb::Drag:
            what = "slider";
            done = owner && driver_.DragSlider(owner, a.id, a.value);
            break;
        case UiShotVerb::Turn:
            what = "dial";
            done = owner && driver_.TurnDial(owner, a.id, a.value);
            break;
        default:
            break;
        }
        if (done) return 0;
        return Bad(a, std::string("no ") + what + " " + std::to_string(a.id) + " that can take it (missing, hidden or disabled)");
    }

    std::string scriptName_;
    std::ostream& err_;
    // Declared in the order they must start; they end in reverse.
    TempRegistry registry_;
    // The tool's own machine: its driver in this process whatever runs for the user, named objects (the
    // programs' single-instance locks) of its own, and programs the consoles start recorded, not started.
    EnvironmentScope inProcess_{device_route::kInProcessVariable, "1"};
    EnvironmentScope runtime_{"SPX_RUNTIME_DIR", registry_.Folder()};
    EnvironmentScope launches_{kLaunchRecordVariable, registry_.Folder() + "/launches"};
    // Recordings the consoles make are taken in its temporary folder and kept in its music folder.
    EnvironmentScope temporary_{"TMPDIR", registry_.Folder()};
    EnvironmentScope music_{"XDG_MUSIC_DIR", registry_.Folder() + "/Music"};
    std::shared_ptr<RecordingSink> recording_ = std::make_shared<RecordingSink>();
    ClockStepper stepper_;
    std::unique_ptr<CCardRig> rig_;
    UiDriver driver_;
    bool comInitialized_ = false;
    bool serverRegistered_ = false;
    const UiShotTarget* target_ = nullptr;
    std::shared_ptr<Closing> closing_ = std::make_shared<Closing>();
    std::shared_ptr<std::function<void()>> closingLook_;
};

}  // namespace

int RunUiShot(const std::vector<UiShotAction>& actions, const std::string& scriptName, std::ostream& err)
{
    Run run(scriptName, err);
    return run.Execute(actions);
}
