#pragma once
// Per-thread message queues: sent messages are handled before posted ones, posted messages before
// timers; WM_TIMER comes from timers on the user clock (platform/win32/user32/user_clock.h).
#include <functional>

#include "platform/win32/user32/user_types.h"
#include "platform/win32/user32/window_constants.h"

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
LRESULT DispatchMessageW(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);
BOOL WaitMessage();
// Waits until something arrives for this thread (a message, a due timer, the display's input) or the time
// passes; TRUE when a message or a due timer waits now.
BOOL MsgWaitForInput(DWORD milliseconds);
BOOL InSendMessage();
UINT RegisterWindowMessageW(LPCWSTR name);

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Work a test (or a tool) wants done when this thread's message loop has nothing else to do:
// GetMessageW runs one such action, in order, each time it would otherwise wait. This is how a
// scripted user acts inside a modal loop.
// The owner (a scripted user such as a test's driver) tags the action so that DropIdleActions can take
// back what it left unused when it goes; it would otherwise run in whatever comes next on the thread.
void QueueIdleAction(std::function<void()> action, const void* owner = nullptr);
size_t PendingIdleActions();
// Removes the actions this owner queued, on every thread; returns how many.
size_t DropIdleActions(const void* owner);
// Runs the first idle action queued for this thread; FALSE when none was queued. A loop that pumps for
// itself runs them here, so it can look at its own state after each one.
BOOL RunIdleAction();
// Handles everything queued for this thread (sent, posted, due timers) without waiting; the display, when
// the thread has one, then shows the result.
// Returns the number of messages dispatched; stops at WM_QUIT, which it leaves queued.
int PumpPendingMessages();
