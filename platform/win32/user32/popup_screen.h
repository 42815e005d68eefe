#pragma once
// A menu or a message box on the screen: drawn over its owner's picture, it holds the mouse and the keys
// of the display's thread until the user is done with it, while every other message of the thread is
// handled as usual (as a modal menu or box does).
#include <functional>

#include "platform/win32/user32/user_types.h"

namespace popup_screen {

// What a popup does with the input it holds; each returns true when the user is done with it.
class Popup {
public:
    virtual ~Popup() = default;
    // A mouse message at a point of the screen (moves, buttons; the wheel means nothing to a popup).
    virtual bool Mouse(UINT message, POINT screen) = 0;
    virtual bool Key(UINT virtualKey) = 0;
    // The owner's window is asked to close (the desktop's close button); *passOn: the window still gets
    // its WM_CLOSE once the popup is gone.
    virtual bool Close(bool* passOn) = 0;
    // The owner went, or the thread quits: the popup ends as the user left it.
    virtual void Abandon() = 0;
};

// True, with the owner's rectangle on the screen, when the owner shows on this thread's screen (a popup
// can be drawn over it); false elsewhere, where the caller answers as it does headless.
bool OwnerOnScreen(HWND owner, RECT* place);

// Handles the thread's messages, the mouse and keys going to the popup, until it is done. After each
// input update() brings the popup's record in line and says whether the picture changed; the owner's
// picture is painted again when it did. serial: the popup's, so the screen's painter shows it while open.
void Run(HWND owner, ULONGLONG serial, Popup& popup, const std::function<bool()>& update);

// The serial below which no box or menu shows on a screen now: just below the oldest still open, else
// the latest (the screen shows no popup of an action gone by).
ULONGLONG ShownSince();

}  // namespace popup_screen
