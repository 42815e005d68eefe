#pragma once
// What the Arcade main window is told by its screens: one kind of message caught on its way in, in order,
// then handled as usual.
#include <utility>
#include <vector>

#include "platform/win32/user32/user_types.h"
#include "platform/win32/user32/window.h"

class MainWindowSpy {
public:
    ~MainWindowSpy() { Stop(); }
    // One spy at a time: the window's procedure has no room for more.
    void Watch(HWND window, UINT message)
    {
        Stop();
        window_ = window;
        message_ = message;
        current_ = this;
        proc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Caught)));
    }
    void Stop()
    {
        if (current_ != this) return;
        if (IsWindow(window_)) SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc_));
        current_ = nullptr;
    }
    // (wParam, lParam) of each one caught so far.
    std::vector<std::pair<WPARAM, LPARAM>> seen;

private:
    static LRESULT Caught(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        MainWindowSpy* spy = current_;
        if (spy && message == spy->message_) spy->seen.emplace_back(wParam, lParam);
        return CallWindowProcW(spy ? spy->proc_ : DefWindowProcW, window, message, wParam, lParam);
    }

    static inline MainWindowSpy* current_ = nullptr;
    HWND window_ = nullptr;
    UINT message_ = 0;
    WNDPROC proc_ = nullptr;
};
