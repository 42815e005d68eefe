#pragma once
// The user's input as the window manager hands it to windows: the pointer, its buttons and wheel, keys
// and characters. The display turns the screen's events into these calls, and tests that act at pixels
// make the same calls, so both take the path a mouse takes. Each posts its message to the thread of the
// window it goes to and returns that window (null when it went nowhere).
#include "platform/win32/user32/user_types.h"

enum class MouseButton { Left, Right, Middle };

// The pointer moves to a point of the screen: WM_MOUSEMOVE to the window that captured the mouse, else to
// the visible, enabled window under the point.
HWND MouseMoveInput(POINT screen);
// A button goes down or up at a point: the pointer moves there first. Down activates the top-level window
// under the point (and focuses it unless the focus is inside it already). doubleClick marks the second
// press of a double click: WM_?BUTTONDBLCLK to windows whose class has CS_DBLCLKS, a plain down to others.
HWND MouseButtonInput(POINT screen, MouseButton button, bool down, bool doubleClick = false);
// The wheel turns by delta (WHEEL_DELTA a notch, positive away from the user) with the pointer at a point:
// WM_MOUSEWHEEL to the window under it (or the capture).
HWND MouseWheelInput(POINT screen, int delta);
// A key goes down or up: WM_KEYDOWN/WM_KEYUP with its virtual-key code to the focus window when it lies in
// the active window, else to the active window.
HWND KeyInput(UINT virtualKey, bool down);
// A character typed: WM_CHAR to the same window.
HWND CharInput(WCHAR character);

// The visible, enabled window at a point of the screen: owned windows over their owners, then the front
// of the z-order; inside a window, the child painted last over the point (a disabled child's parent).
HWND WindowFromPoint(POINT screen);
// Mouse capture: every mouse message goes to the window until it is released (WM_CAPTURECHANGED then
// tells the window it lost it).
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
// Whether a key (or mouse button, VK_LBUTTON 1, VK_RBUTTON 2, VK_MBUTTON 4) is down: the high bit.
SHORT GetKeyState(int virtualKey);
