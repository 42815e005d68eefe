#include "platform/win32/user32/window_inspect.h"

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
    POINT origin{w->rect.left, w->rect.top};
    // SetParent can link windows into a loop; the walk stops after as many steps as there are windows.
    size_t steps = Get().windows.size();
    for (const user_state::Window* p = w->parent ? FindLocked(w->parent) : nullptr; p && steps--;
         p = p->parent ? FindLocked(p->parent) : nullptr) {
        origin.x += p->rect.left;
        origin.y += p->rect.top;
    }
    out->screenOrigin = origin;
    return true;
}

std::vector<HWND> TopLevelWindows()
{
    std::lock_guard lock(Get().mutex);
    return Get().topLevel;
}

ULONGLONG LatestPopupSerial() { return user_state::LatestPopupSerial(); }
