#pragma once
// What the snapshot tool can open: each target starts headless on the machine the tool made for it and
// hands its main window to the rest of the script. The consoles add theirs here as they arrive.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/win32/user32/user_types.h"
#include "tools/uishot/uishot_script.h"

class UiShotWindow {
public:
    virtual ~UiShotWindow() = default;
    // The window the script acts on and pictures.
    virtual HWND Window() const = 0;
    // Goes to one of the target's screens.
    virtual void GoTo(UINT) {}
};

// The rest of the script, run with the target's window once it is up; its result is the script's.
using UiShotContinuation = std::function<int(UiShotWindow& window)>;

struct UiShotTarget {
    const char* name;
    const char* what;
    // The card is the model whose stereo modes include upmix (else the driver's first model).
    bool upmixCard;
    // Opens the target and runs the rest of the script with it: inside the target's own modal loop when it
    // has one. Returns the continuation's result, or 1 (and why in *error) when the target did not open.
    int (*open)(const UiShotContinuation& rest, std::string* error);
    // The screens "goto" reaches, in the console's order; null for a target without screens.
    std::vector<UINT> (*screens)();
};

const UiShotTarget* FindUiShotTarget(const std::string& name);

std::span<const UiShotTarget> UiShotTargets();
