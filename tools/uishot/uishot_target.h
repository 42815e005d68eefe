#pragma once
// What the snapshot tool can open: each target starts headless and hands back its main window.
// The consoles add theirs here as they arrive.
#include <memory>
#include <span>
#include <string>

#include "platform/win32/user32/user_types.h"

class UiShotWindow {
public:
    virtual ~UiShotWindow() = default;
    virtual HWND Window() const = 0;
};

struct UiShotTarget {
    const char* name;
    const char* what;
    // Null (and why in *error) when it cannot start.
    std::unique_ptr<UiShotWindow> (*open)(std::string* error);
};

std::span<const UiShotTarget> UiShotTargets();
