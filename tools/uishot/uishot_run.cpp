#include "tools/uishot/uishot_run.h"

#include <memory>

#include "driver/core/device/driver_entry.h"
#include "outside/card/card_rig.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/base/wide_string.h"
#include "platform/registry/temp_registry.h"
#include "tools/uishot/uishot_target.h"

namespace {

class Run {
public:
    Run(const std::string& scriptName, std::ostream& err) : scriptName_(scriptName), err_(err) {}

    int Start()
    {
        PDRIVER_OBJECT driver = nullptr;
        NTSTATUS status = rig_.LoadDriver(u"Spatifex", DriverEntry, &driver);
        if (NT_SUCCESS(status)) status = rig_.Start({driver});
        if (!NT_SUCCESS(status)) {
            err_ << "spatifex-uishot: the simulated card did not start (status 0x" << std::hex << status << std::dec << ")\n";
            return 1;
        }
        if (!UiDriver::RegisterEngineFolder()) {
            err_ << "spatifex-uishot: the skin engine's folder could not be registered\n";
            return 1;
        }
        return 0;
    }

    int Do(const UiShotAction& a)
    {
        switch (a.verb) {
        case UiShotVerb::Open:
            return Open(a);
        case UiShotVerb::Menu:
            if (a.id) driver_.PickMenuItem(a.id);
            else driver_.PickMenuItem(Utf8ToUtf16Lossy(a.text));
            return 0;
        case UiShotVerb::Answer:
            driver_.AnswerNextMessageBox(a.value);
            return 0;
        case UiShotVerb::Advance:
            driver_.AdvanceClock(std::chrono::milliseconds(a.value));
            return 0;
        default:
            break;
        }
        if (!window_) return Bad(a, "nothing is open yet");
        const HWND root = window_->Window();
        if (!IsWindow(root)) return Bad(a, "the window has closed");
        if (a.verb == UiShotVerb::Snap) {
            if (driver_.Snapshot(root, a.text)) return 0;
            err_ << scriptName_ << ":" << a.line << ": cannot write " << a.text << "\n";
            return 1;
        }
        const HWND owner = driver_.FindControlOwner(root, a.id);
        bool done = false;
        const char* what = "control";
        switch (a.verb) {
        case UiShotVerb::Click:
            what = "button";
            done = owner && driver_.Click(owner, a.id);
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

private:
    int Bad(const UiShotAction& a, const std::string& why)
    {
        err_ << scriptName_ << ":" << a.line << ": " << why << "\n";
        return 2;
    }

    int Open(const UiShotAction& a)
    {
        if (window_) return Bad(a, "a window is already open");
        for (const auto& target : UiShotTargets()) {
            if (a.text != target.name) continue;
            std::string why;
            window_ = target.open(&why);
            if (window_) {
                driver_.Pump();
                return 0;
            }
            err_ << scriptName_ << ":" << a.line << ": " << target.name << " did not open: " << why << "\n";
            return 1;
        }
        std::string known;
        for (const auto& target : UiShotTargets()) known += std::string(known.empty() ? "" : ", ") + target.name;
        return Bad(a, "nothing called \"" + a.text + "\" can be opened (known: " + known + ")");
    }

    std::string scriptName_;
    std::ostream& err_;
    // Declared in the order they must start; they end in reverse, the window first.
    TempRegistry registry_;
    CCardRig rig_;
    UiDriver driver_;
    std::unique_ptr<UiShotWindow> window_;
};

}  // namespace

int RunUiShot(const std::vector<UiShotAction>& actions, const std::string& scriptName, std::ostream& err)
{
    Run run(scriptName, err);
    if (int code = run.Start()) return code;
    for (const auto& action : actions)
        if (int code = run.Do(action)) return code;
    return 0;
}
