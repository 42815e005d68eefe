/*
 * Copies a window's stored fields, or the top-level list, out of the shared user state while
 * holding its mutex, so a caller gets one consistent moment and no pointers into the table. The
 * popup serials are passed straight through.
 */
#include "platform/win32/user32/window_inspect.h"

#include "platform/win32/user32/popup_screen.h"
#include "platform/win32/user32/user_state.h"

using user_state::FindLocked;
using user_state::Get;

bool ViewWindow(HWND hwnd, WindowView* out)
{
    if (!out) return false;
    std::lock_guard lock(Get().mutex);
    const user_state::Window* w = FindLocked(hwnd);
    if (!w || w->destroying) return false;
    out->hwnd = w->hwnd;
    out->className = w->className;
    out->style = w->style;
    out->exStyle = w->exStyle;
    out->parent = w->parent;
    out->owner = w->owner;
    out->rect = w->rect;
    out->text = w->text;
    out->id = w->id;
    out->children = w->children;
    out->screenOrigin = user_state::ScreenOriginLocked(w);
    return true;
}

std::vector<HWND> TopLevelWindows()
{
    std::lock_guard lock(Get().mutex);
    // The returned copy is made before the guard unlocks.
    return Get().topLevel;
}

ULONGLONG LatestPopupSerial() { return user_state::LatestPopupSerial(); }

ULONGLONG ScreenPopupsSince() { return popup_screen::ShownSince(); }
