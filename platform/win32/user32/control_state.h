#pragma once
// A common control's own state, behind its window's first word from WM_NCCREATE to WM_NCDESTROY.
#include <memory>

#include "platform/win32/user32/user32.h"

template <class State>
State* ControlStateOf(HWND hwnd)
{
    return reinterpret_cast<State*>(GetWindowLongPtrW(hwnd, 0));
}

// The control's window procedure: its state made at WM_NCCREATE and freed at WM_NCDESTROY; every other
// message goes to handle with the state, or to the default procedure while the window has none. A state
// with Created(const CREATESTRUCTW*) reads the creation data; one with Destroying(HWND) lets go of what
// it holds outside itself before it is freed.
template <class State>
LRESULT StatefulControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                            LRESULT (*handle)(HWND, State&, UINT, WPARAM, LPARAM))
{
    if (message == WM_NCCREATE) {
        auto* state = new State;
        SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
        if constexpr (requires { state->Created(static_cast<const CREATESTRUCTW*>(nullptr)); })
            state->Created(reinterpret_cast<const CREATESTRUCTW*>(lParam));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (message == WM_NCDESTROY) {
        const std::unique_ptr<State> owned(ControlStateOf<State>(hwnd));
        if constexpr (requires { owned->Destroying(hwnd); })
            if (owned) owned->Destroying(hwnd);
        SetWindowLongPtrW(hwnd, 0, 0);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    State* s = ControlStateOf<State>(hwnd);
    if (!s) return DefWindowProcW(hwnd, message, wParam, lParam);
    return handle(hwnd, *s, message, wParam, lParam);
}
