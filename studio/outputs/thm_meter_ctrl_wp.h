#pragma once
// A level meter of the skin engine ("Theme_MeterCtrl_Class"): its range and value set with the engine's
// private control message. The window is kept whatever its class; Attach says whether it is a meter.
#include "platform/win32/win32_types.h"

class ThmMeterCtrlWP {
public:
    // The framework's attach form: only the window is read.
    BOOL Attach(LONG_PTR unused1, LONG_PTR unused2, HWND window, LONG_PTR unused3);
    void Detach() { window_ = nullptr; }
    // Each cut to 16 bits; 0 without window, else the meter's answer.
    LRESULT SetRange(int low, int high);
    LRESULT SetValue(int value);
    BOOL Show(BOOL show);
    HWND Window() const { return window_; }

private:
    HWND window_ = nullptr;
};
