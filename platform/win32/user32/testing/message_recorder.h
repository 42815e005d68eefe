#pragma once
// For tests: a hidden window that keeps the messages in a range that reach it, sent or posted, so a test
// can see what a callback thread posted once the queue has been handled.
#include <vector>

#include "platform/win32/user32/user32.h"

class MessageRecorder {
public:
    // Keeps the messages from first to last (inclusive).
    explicit MessageRecorder(UINT first = WM_APP, UINT last = 0xFFFF);
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    HWND Window() const { return window_; }
    // Handles this thread's pending messages, then hands over what was kept so far.
    std::vector<MSG> Take();

private:
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window_ = nullptr;
    UINT first_, last_;
    std::vector<MSG> kept_;
};
