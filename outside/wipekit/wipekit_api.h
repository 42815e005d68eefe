#pragma once
// Wipekit, the window-transition library: one entry, "CallWindowTransition" (op, handle, argument,
// window, text).
#include <string>
#include <vector>

#include "platform/win32/user32/user_types.h"

using CallWindowTransitionProc = LONG_PTR (*)(UINT op, LONG_PTR handle, LONG_PTR argument, HWND window, LPCWSTR text);
constexpr UINT WIPE_CREATE = 1;    // a new handle (0 = failure)
constexpr UINT WIPE_END = 2;       // ends the handle
constexpr UINT WIPE_RUN = 3;       // runs the transition
constexpr UINT WIPE_LOAD = 4;      // loads the effect file named by text
constexpr UINT WIPE_OUTGOING = 5;  // takes the outgoing window and its name
constexpr UINT WIPE_INCOMING = 6;  // takes the incoming window and its name

struct TransitionCall {
    UINT op;
    LONG_PTR handle;
    LONG_PTR argument;
    HWND window;
    std::u16string text;
    LONG_PTR result;
};

class IWipekitTest {
public:
    virtual std::vector<TransitionCall> TakeCalls() = 0;
    // The next creations fail (as when the effect engine cannot start).
    virtual void FailCreate(bool fail) = 0;

protected:
    ~IWipekitTest() = default;
};
using WipekitTestInterfaceProc = IWipekitTest* (*)();
