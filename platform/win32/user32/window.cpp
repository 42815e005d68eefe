/*
 * Keeps a table of window classes and a table of windows in one shared state, and answers the
 * USER32 calls that create, find, show, move, focus and destroy windows, along with small cursor
 * and rectangle helpers. Creation copies the procedure and extra bytes from the class into a new
 * window, links it under a parent or into the top-level list, and then sends its creation
 * messages. Functions ending in Locked expect the caller to hold the state mutex. Messages go out
 * with that mutex released, because a window procedure may call back into these functions; code
 * that needs the window after a message therefore looks it up again.
 */
#include "platform/win32/user32/window.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "platform/base/wide_string.h"
#include "platform/win32/user32/dialog.h"
#include "platform/win32/user32/edit_control.h"
#include "platform/win32/user32/list_view.h"
#include "platform/win32/user32/trackbar.h"
#include "platform/win32/user32/icon.h"
#include "platform/win32/user32/menu.h"
#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/standard_controls.h"
#include "platform/win32/user32/user_state.h"
#include "platform/win32/user32/window_code.h"

using user_state::FindLocked;
using user_state::Get;
using user_state::Window;

// Besides naming the class, this string marks which windows carry a dialog procedure in their
// extra bytes, and which class must stay in the table.
const WCHAR kDialogClassName[] = u"#32770";

namespace {

// A fixed handle that is never in the table: the desktop has no procedure and no queue.
HWND const kDesktop = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x10004));

// The hook and its context belong to one thread, so a hook set here sees only windows created by
// the same thread, and neither variable needs the state mutex.
thread_local WindowCreateHook t_createHook = nullptr;
thread_local void* t_createHookContext = nullptr;
// One cursor handle is shared by the whole process. It lies outside the shared state but is still
// read and written under the state mutex.
HCURSOR g_cursor = nullptr;

// Registration, lookup and removal must build their keys here, since the table is keyed by the
// upper-cased name and a raw name could miss its entry. A null name gives the empty key.
std::u16string ClassKey(LPCWSTR name) { return WideUpperAscii(name ? std::u16string_view(name) : u""); }

// Fills in the built-in classes on first use. RegisterClassExW, GetClassInfoExW and
// CreateWindowExW call it before they touch the table, so a program cannot take a built-in name
// first. The caller holds the mutex.
void EnsureSystemClassesLocked()
{
    auto& classes = Get().classes;
    std::u16string key = ClassKey(kDialogClassName);
    // The dialog class stands for the whole set: if it is present, the rest has been added before.
    // This is why UnregisterClassW and DropClasses refuse to remove it.
    if (classes.count(key)) return;
    user_state::WindowClass dialog;
    dialog.name = kDialogClassName;
    dialog.style = CS_DBLCLKS;
    dialog.proc = DefDlgProcW;
    // These bytes hold the per-dialog values, among them the dialog procedure that LiveWindowCode
    // reads back at DWLP_DLGPROC.
    dialog.wndExtra = DLGWINDOWEXTRA;
    classes.emplace(key, dialog);
    // The controls a dialog template may name.
    const std::pair<LPCWSTR, WNDPROC> controls[] = {
        {kStaticClassName, StaticProc}, {kButtonClassName, ButtonProc}, {kComboBoxClassName, ComboBoxProc},
        {kListBoxClassName, ListBoxProc}};
    for (auto [name, proc] : controls) {
        user_state::WindowClass control;
        control.name = name;
        control.proc = proc;
        classes.emplace(ClassKey(name), control);
    }
    user_state::WindowClass edit;
    edit.name = kEditClassName;
    edit.style = CS_DBLCLKS;
    edit.proc = EditWndProc;
    // Room for one pointer-sized value per window, reachable as index 0 through GetWindowLongPtrW
    // and SetWindowLongPtrW. The trackbar and list view classes reserve the same.
    edit.wndExtra = sizeof(LONG_PTR);
    classes.emplace(ClassKey(kEditClassName), edit);
    user_state::WindowClass trackbar;
    trackbar.name = kTrackbarClassName;
    trackbar.proc = TrackbarProc;
    trackbar.wndExtra = sizeof(LONG_PTR);
    classes.emplace(ClassKey(kTrackbarClassName), trackbar);
    user_state::WindowClass listView;
    listView.name = kListViewClassName;
    listView.style = CS_DBLCLKS;
    listView.proc = ListViewProc;
    listView.wndExtra = sizeof(LONG_PTR);
    classes.emplace(ClassKey(kListViewClassName), listView);
}

LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) { return SendMessageW(hwnd, message, wParam, lParam); }

// A window that shows (it and its parents visible) is painted again where it lies.
void InvalidateIfShownLocked(Window* w)
{
    // Climbs from the window to its topmost parent and gives up at the first one without
    // WS_VISIBLE. Callers that change style, position or parent run this before and after the
    // change, so both the old and the new appearance are repainted.
    for (Window* p = w; p; p = p->parent ? FindLocked(p->parent) : nullptr)
        if (!(p->style & WS_VISIBLE)) return;
    user_state::InvalidateLocked(w, nullptr);
}

// Windows store their class by name and not by pointer, so use is found by comparing keys over the
// whole window table. The caller holds the mutex.
bool ClassHasWindowsLocked(const std::u16string& key)
{
    for (auto& [handle, w] : Get().windows)
        if (ClassKey(w->className.c_str()) == key) return true;
    return false;
}

void DestroyTree(HWND hwnd);

}  // namespace

// Copies the caller's description into the class table and returns a nonzero value, or 0 when the
// description is refused or the name is taken. Windows created later copy the procedure and the
// extra size from this entry.
ATOM RegisterClassExW(const WNDCLASSEXW* wc)
{
    // IS_INTRESOURCE catches a number passed in place of a name pointer; reading it as text would
    // follow an invalid address. Negative extra sizes are refused because CreateWindowExW converts
    // wndExtra to an unsigned size.
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
        !wc->lpfnWndProc || wc->cbWndExtra < 0 || wc->cbClsExtra < 0)
        return 0;
    std::lock_guard lock(Get().mutex);
    EnsureSystemClassesLocked();
    std::u16string key = ClassKey(wc->lpszClassName);
    if (Get().classes.count(key)) return 0;  // already registered
    user_state::WindowClass c;
    c.name = wc->lpszClassName;
    c.style = wc->style;
    c.proc = wc->lpfnWndProc;
    c.clsExtra = wc->cbClsExtra;
    c.wndExtra = wc->cbWndExtra;
    c.instance = wc->hInstance;
    c.icon = wc->hIcon;
    c.iconSmall = wc->hIconSm;
    c.cursor = wc->hCursor;
    c.background = wc->hbrBackground;
    // A numeric menu name has no text to copy, so menuName stays empty and GetClassInfoExW then
    // reports a null menu name.
    if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) c.menuName = wc->lpszMenuName;
    Get().classes.emplace(key, c);
    // The value comes from the table size after insertion: with eight classes present, the ninth
    // gives 0xC009. Classes are looked up by name and not by this number.
    return static_cast<ATOM>(0xC000 + Get().classes.size());
}

// Widens the older structure to WNDCLASSEXW with no small icon and lets RegisterClassExW do the
// checks and the locking.
ATOM RegisterClassW(const WNDCLASSW* wc)
{
    if (!wc) return 0;
    WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
                   wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
    return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE)
{
    if (!className || IS_INTRESOURCE(className)) return FALSE;
    std::lock_guard lock(Get().mutex);
    std::u16string key = ClassKey(className);
    if (key == ClassKey(kDialogClassName) || key == ClassKey(kEditClassName)) return FALSE;  // the system's own
    // GetClassLongPtrW and LiveWindowCode look up the class of a live window by name, so the entry
    // has to outlast its windows.
    if (ClassHasWindowsLocked(key)) return FALSE;  // still in use
    // erase returns the number of entries removed, so an unknown name comes out as FALSE.
    return Get().classes.erase(key) ? TRUE : FALSE;
}

// Lists the name and procedure of each class except the dialog class. DropClasses takes the same
// pairs, and uses the procedure to tell whether a name still means the same class.
std::vector<ClassProcedure> ClassProcedures()
{
    std::lock_guard lock(Get().mutex);
    std::vector<ClassProcedure> out;
    const std::u16string dialogKey = ClassKey(kDialogClassName);
    for (const auto& [key, c] : Get().classes)
        if (key != dialogKey) out.push_back(ClassProcedure{c.name, c.proc});
    return out;
}

// Gathers the code addresses that existing windows may still call: the current procedure, the
// class procedure, and for dialogs the dialog procedure. A subclassed window contributes both of
// the first two. Duplicates are kept, and a dialog whose slot was never filled contributes null.
std::vector<const void*> LiveWindowCode()
{
    std::lock_guard lock(Get().mutex);
    std::vector<const void*> out;
    const std::u16string dialogKey = ClassKey(kDialogClassName);
    for (const auto& [handle, w] : Get().windows) {
        out.push_back(reinterpret_cast<const void*>(w->proc));
        const std::u16string key = ClassKey(w->className.c_str());
        auto it = Get().classes.find(key);
        if (it != Get().classes.end()) out.push_back(reinterpret_cast<const void*>(it->second.proc));
        // The size test keeps the read inside the window's extra bytes. The pointer is copied out
        // with memcpy because the bytes are raw storage with no promised alignment for a function
        // pointer.
        if (key == dialogKey && w->extra.size() >= DWLP_DLGPROC + sizeof(DLGPROC)) {
            DLGPROC dialogProc = nullptr;
            std::memcpy(&dialogProc, w->extra.data() + DWLP_DLGPROC, sizeof dialogProc);
            out.push_back(reinterpret_cast<const void*>(dialogProc));
        }
    }
    return out;
}

// Removes the listed classes but passes over any that can't go: the dialog class, names no longer
// registered, names now bound to a different procedure, and classes with windows still alive.
void DropClasses(const std::vector<ClassProcedure>& classes)
{
    std::lock_guard lock(Get().mutex);
    const std::u16string dialogKey = ClassKey(kDialogClassName);
    for (const ClassProcedure& c : classes) {
        const std::u16string key = ClassKey(c.name.c_str());
        auto it = Get().classes.find(key);
        if (key == dialogKey || it == Get().classes.end() || it->second.proc != c.proc || ClassHasWindowsLocked(key))
            continue;
        Get().classes.erase(it);
    }
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* wc)
{
    if (!className || IS_INTRESOURCE(className) || !wc) return FALSE;
    std::lock_guard lock(Get().mutex);
    // Lets a program query a built-in class before it has registered a class or created a window.
    EnsureSystemClassesLocked();
    auto it = Get().classes.find(ClassKey(className));
    if (it == Get().classes.end()) return FALSE;
    const user_state::WindowClass& c = it->second;
    // The name points at the table's copy, which lives as long as the class.
    *wc = WNDCLASSEXW{sizeof(WNDCLASSEXW), c.style, c.proc, c.clsExtra, c.wndExtra, c.instance, c.icon, c.cursor,
                      c.background, c.menuName.empty() ? nullptr : c.menuName.c_str(), c.name.c_str(), c.iconSmall};
    return TRUE;
}

// Fetches the wide form and drops the size and small icon. The name pointers still refer to the
// class table, so they are good only while the class stays registered.
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR className, WNDCLASSW* wc)
{
    WNDCLASSEXW ex{};
    if (!wc || !GetClassInfoExW(instance, className, &ex)) return FALSE;
    *wc = WNDCLASSW{ex.style, ex.lpfnWndProc, ex.cbClsExtra, ex.cbWndExtra, ex.hInstance,
                    ex.hIcon, ex.hCursor, ex.hbrBackground, ex.lpszMenuName, ex.lpszClassName};
    return TRUE;
}

// Copies the name as it was registered, which may differ in case from the one passed to
// CreateWindowExW. The return value is the length of what landed in the buffer, so a shortened
// name returns its shortened length; an unknown window leaves an empty string and returns 0.
int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount)
{
    if (!buffer || maxCount <= 0) return 0;
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) {
        buffer[0] = 0;
        return 0;
    }
    WideCopyBounded(buffer, static_cast<size_t>(maxCount), w->className.c_str());
    return static_cast<int>(WideLength(buffer));
}

// Arms the hook for the thread's next created window; null disarms it. GetThreadWindowCreateHook
// reads back the current pair, so a caller can save it and restore it afterwards.
void SetThreadWindowCreateHook(WindowCreateHook hook, void* context)
{
    t_createHook = hook;
    t_createHookContext = context;
}

void GetThreadWindowCreateHook(WindowCreateHook* hook, void** context)
{
    if (hook) *hook = t_createHook;
    if (context) *context = t_createHookContext;
}

// Reads the icon from the class entry at the time of the call. An unknown window, a missing class
// and an index other than the two icon ones all give 0.
ULONG_PTR GetClassLongPtrW(HWND hwnd, int index)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return 0;
    auto it = Get().classes.find(ClassKey(w->className.c_str()));
    if (it == Get().classes.end()) return 0;
    switch (index) {
    case GCLP_HICON:
        return reinterpret_cast<ULONG_PTR>(it->second.icon);
    case GCLP_HICONSM:
        return reinterpret_cast<ULONG_PTR>(it->second.iconSmall);
    default:
        return 0;
    }
}

// Builds the window and links it into the tables under one lock, then runs the create hook,
// WM_NCCREATE and WM_CREATE with the lock released, and shows the window last. It returns null if
// a lookup fails, a message refuses the window, or a handler destroys it.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, void* param)
{
    if (!className || IS_INTRESOURCE(className)) return nullptr;
    if (!(style & WS_CHILD)) user_state::StartChosenDisplay();
    // x speaks for the pair: CW_USEDEFAULT there replaces y as well, giving 0,0. Width does the
    // same for height, so such a window starts with an empty rectangle.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
    HWND hwnd = nullptr;
    {
        std::lock_guard lock(Get().mutex);
        EnsureSystemClassesLocked();
        auto it = Get().classes.find(ClassKey(className));
        if (it == Get().classes.end()) return nullptr;
        const bool child = (style & WS_CHILD) != 0;
        Window* parentWindow = nullptr;
        // The desktop handle is not in the table, so it must be set apart before the lookup.
        // Passing it means having no parent, which is fine for a top-level window and refused for
        // a child.
        if (parent && parent != kDesktop) {
            parentWindow = FindLocked(parent);
            if (!parentWindow) return nullptr;
        } else if (child) {
            return nullptr;  // a child needs a parent
        }
        auto w = std::make_unique<Window>();
        hwnd = reinterpret_cast<HWND>(user_state::NewHandleLocked());
        w->hwnd = hwnd;
        w->className = it->second.name;
        w->proc = it->second.proc;
        // The window starts hidden whatever was asked. ShowWindow at the end then sees a real
        // change from hidden to visible, sends WM_SHOWWINDOW and marks the window for painting.
        w->style = style & ~WS_VISIBLE;
        w->exStyle = exStyle;
        w->rect = RECT{x, y, x + width, y + height};
        w->text = windowName ? windowName : u"";
        w->instance = instance;
        // The creating thread owns the window: its queue is attached here, and DestroyWindow
        // refuses calls from other threads.
        w->thread = std::this_thread::get_id();
        w->queue = user_state::QueueOfThreadLocked(w->thread);
        w->extra.assign(static_cast<size_t>(it->second.wndExtra), 0);
        if (child) {
            w->parent = parent;
            // For a child the menu argument carries the control id. Passing 5 cast to HMENU is
            // what makes GetDlgItem(parent, 5) find this window.
            w->id = reinterpret_cast<LONG_PTR>(menu);
            // Children are appended, so GW_CHILD returns the oldest one first. Top-level windows
            // go in at the front instead, because the front of that list is the top of the
            // stacking order.
            parentWindow->children.push_back(hwnd);
        } else {
            // The owner of a top-level window is the top-level ancestor of the window given.
            Window* owner = parentWindow;
            while (owner && owner->parent) owner = FindLocked(owner->parent);
            w->owner = owner ? owner->hwnd : nullptr;
            Get().topLevel.insert(Get().topLevel.begin(), hwnd);
        }
        Get().windows.emplace(reinterpret_cast<ULONG_PTR>(hwnd), std::move(w));
    }
    // The hook runs before the first message, while the window is already in the table. It can
    // therefore replace the procedure and have the new one receive WM_NCCREATE.
    if (t_createHook) {
        WindowCreateHook hook = t_createHook;
        // Cleared before the call and not after it, so a window created inside the hook doesn't
        // run the same hook again.
        t_createHook = nullptr;  // one window per hook, as the class library sets it before each creation
        hook(hwnd, t_createHookContext);
    }
    // The structure lists height before width and y before x. It is a local, so a procedure may
    // use the pointer only while it handles WM_NCCREATE or WM_CREATE. The style here still has the
    // WS_VISIBLE bit the caller asked for.
    CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName, className, exStyle};
    // Zero from WM_NCCREATE cancels the creation, which is why DefWindowProcW answers it with
    // TRUE. WM_CREATE cancels with -1 instead, so its default answer of 0 lets creation go on.
    if (!Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // A handler may have destroyed the window during WM_CREATE, and its handle must not be
    // returned then.
    if (!IsWindow(hwnd)) return nullptr;
    if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

namespace {

// Takes down one window and what hangs on it: owned windows, WM_DESTROY, children, WM_NCDESTROY,
// and last the table entry. The entry stays until the end so the window can still be found while
// its messages are handled.
void DestroyTree(HWND hwnd)
{
    std::vector<HWND> owned;
    std::vector<HWND> children;
    {
        std::lock_guard lock(Get().mutex);
        Window* w = FindLocked(hwnd);
        if (!w || w->destroying) return;
        // Has to come before the window is unlinked, because the visibility test needs its style
        // and its chain of parents.
        InvalidateIfShownLocked(w);
        // Set before the first message goes out. If a handler calls DestroyWindow on the same
        // window again, the call returns TRUE at once and does not start a second teardown.
        // FindWindowW skips windows with this flag.
        w->destroying = true;
        for (auto& [handle, other] : Get().windows)
            if (other->owner == hwnd && !other->destroying) owned.push_back(other->hwnd);
    }
    // Owned windows go first, then the window hears WM_DESTROY before its children do.
    for (HWND o : owned) DestroyWindow(o);
    Send(hwnd, WM_DESTROY, 0, 0);
    {
        std::lock_guard lock(Get().mutex);
        // Read after WM_DESTROY, so children added or removed by the handler are accounted for.
        // The list is copied because each child erases itself from the parent's list as it goes.
        if (Window* w = FindLocked(hwnd)) children = w->children;
    }
    for (HWND c : children) DestroyTree(c);
    Send(hwnd, WM_NCDESTROY, 0, 0);
    HMENU systemMenu = nullptr;
    {
        std::lock_guard lock(Get().mutex);
        user_state::State& s = Get();
        Window* w = FindLocked(hwnd);
        if (!w) return;
        // Taken out now because erasing the table entry frees the Window. The menu is destroyed
        // further down, once the lock is released.
        systemMenu = w->systemMenu;
        if (w->parent)
            if (Window* p = FindLocked(w->parent)) std::erase(p->children, hwnd);
        std::erase(s.topLevel, hwnd);
        // Clears the shared handles that name this window, so later queries don't return a dead
        // handle. No focus or activation messages are sent for this.
        if (s.active == hwnd) s.active = nullptr;
        if (s.focus == hwnd) s.focus = nullptr;
        if (s.foreground == hwnd) s.foreground = nullptr;
        if (s.capture == hwnd) s.capture = nullptr;
        user_state::PurgeWindowLocked(hwnd);
        s.windows.erase(reinterpret_cast<ULONG_PTR>(hwnd));
    }
    if (systemMenu) DestroyMenu(systemMenu);
}

}  // namespace

// Checks that the call is allowed and leaves the work to DestroyTree. FALSE means an unknown
// window or a call from the wrong thread; a window already being destroyed counts as success.
BOOL DestroyWindow(HWND hwnd)
{
    {
        std::lock_guard lock(Get().mutex);
        Window* w = FindLocked(hwnd);
        // Only the window's own thread may destroy it, as on Windows.
        if (!w || w->thread != std::this_thread::get_id()) return FALSE;
        if (w->destroying) return TRUE;
    }
    DestroyTree(hwnd);
    return TRUE;
}

// Supplies the behaviour a procedure falls back on. The title and the icons live in the Window and
// are reached by message, so a control can answer those messages itself and keep its own text.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        return TRUE;
    case WM_PAINT:
        // Without this the paint would stay pending, and UpdateWindow would send WM_PAINT again on
        // each call.
        ValidateRect(hwnd, nullptr);
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are not part of the command, so they are masked off: 0xF063 becomes
        // 0xF060, which is SC_CLOSE.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Closing goes through WM_CLOSE, not straight to DestroyWindow, so the window's
            // procedure can refuse or ask first.
            Send(hwnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(hwnd, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_SETTEXT: {
        std::lock_guard lock(Get().mutex);
        Window* w = FindLocked(hwnd);
        if (!w) return FALSE;
        auto text = reinterpret_cast<LPCWSTR>(lParam);
        w->text = text ? text : u"";
        InvalidateIfShownLocked(w);
        return TRUE;
    }
    case WM_GETTEXT: {
        auto buffer = reinterpret_cast<LPWSTR>(lParam);
        // wParam is the buffer's capacity in characters. The result is measured from the buffer
        // after the copy, so a title that was cut returns the cut length.
        if (!buffer || wParam == 0) return 0;
        std::lock_guard lock(Get().mutex);
        Window* w = FindLocked(hwnd);
        if (!w) return 0;
        WideCopyBounded(buffer, wParam, w->text.c_str());
        return static_cast<LRESULT>(WideLength(buffer));
    }
    case WM_SETICON:
    case WM_GETICON: {
        std::lock_guard lock(Get().mutex);
        Window* w = FindLocked(hwnd);
        if (!w) return 0;
        const bool big = wParam == ICON_BIG;
        if (message == WM_GETICON) {
            if (big) return reinterpret_cast<LRESULT>(w->iconBig);
            if (wParam == ICON_SMALL) return reinterpret_cast<LRESULT>(w->iconSmall);
            // ICON_SMALL2 prefers the small icon and falls back to the big one when no small icon
            // is set.
            return reinterpret_cast<LRESULT>(wParam == ICON_SMALL2 && w->iconSmall ? w->iconSmall : w->iconBig);
        }
        if (!big && wParam != ICON_SMALL) return 0;
        HICON& slot = big ? w->iconBig : w->iconSmall;
        // The previous handle is handed back to the caller and not destroyed here. Setting accepts
        // ICON_BIG and ICON_SMALL; other kinds change nothing and return 0.
        HICON old = slot;
        slot = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard lock(Get().mutex);
        Window* w = FindLocked(hwnd);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    default:
        return 0;
    }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

BOOL IsWindow(HWND hwnd)
{
    std::lock_guard lock(Get().mutex);
    return FindLocked(hwnd) ? TRUE : FALSE;
}

// The window and each of its parents must have WS_VISIBLE, so a visible child inside a hidden
// parent is reported as not visible. Owners play no part.
BOOL IsWindowVisible(HWND hwnd)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return FALSE;
    for (; w; w = w->parent ? FindLocked(w->parent) : nullptr)
        if (!(w->style & WS_VISIBLE)) return FALSE;
    return TRUE;
}

// Looks at the window's own style bit only; a disabled parent doesn't change the answer. An
// unknown window is reported as not enabled.
BOOL IsWindowEnabled(HWND hwnd)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

// Follows parent links upward, so grandchildren count too. A window is not its own child, and
// being owned by a window does not count.
BOOL IsChild(HWND parent, HWND hwnd)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    while (w && w->parent) {
        if (w->parent == parent) return TRUE;
        w = FindLocked(w->parent);
    }
    return FALSE;
}

// Works out the new state under the lock, announces a visibility change, applies the style bits
// under a second lock, and then reports a change of size state. The return value says whether the
// window was visible before, not whether the call succeeded.
BOOL ShowWindow(HWND hwnd, int command)
{
    bool wasVisible = false;
    bool nowVisible = false;
    bool wasIconic = false;
    bool nowIconic = false;
    bool wasZoomed = false;
    bool nowZoomed = false;
    {
        std::lock_guard lock(Get().mutex);
        Window* w = FindLocked(hwnd);
        if (!w) return FALSE;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        wasIconic = (w->style & WS_MINIMIZE) != 0;
        wasZoomed = (w->style & WS_MAXIMIZE) != 0;
        // Each command but SW_HIDE leaves the window visible, the minimizing ones included.
        nowVisible = command != SW_HIDE;
        nowIconic = wasIconic;
        nowZoomed = wasZoomed;
        switch (command) {
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            nowIconic = true;
            nowZoomed = false;
            break;
        case SW_SHOWMAXIMIZED:
            nowIconic = false;
            nowZoomed = true;
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            // Restoring undoes one state per call: a minimized window loses WS_MINIMIZE and keeps
            // WS_MAXIMIZE as it was, and only a window that isn't minimized loses WS_MAXIMIZE.
            if (wasIconic) nowIconic = false;
            else nowZoomed = false;
            break;
        default:
            break;
        }
    }
    // Sent before the style changes, so a handler that asks IsWindowVisible still gets the old
    // answer.
    if (wasVisible != nowVisible) Send(hwnd, WM_SHOWWINDOW, nowVisible ? TRUE : FALSE, 0);
    {
        std::lock_guard lock(Get().mutex);
        Window* w = FindLocked(hwnd);
        // The lock was released for the message, so the handler may have destroyed the window.
        if (!w) return wasVisible ? TRUE : FALSE;
        if (wasVisible) InvalidateIfShownLocked(w);
        // Only these three bits are replaced. Other style bits come from the current value, so
        // changes the WM_SHOWWINDOW handler made to them survive.
        w->style = (w->style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE)) | (nowVisible ? WS_VISIBLE : 0) |
                   (nowIconic ? WS_MINIMIZE : 0) | (nowZoomed ? WS_MAXIMIZE : 0);
        InvalidateIfShownLocked(w);
    }
    // The rectangle is not altered by this function, so WM_SIZE carries the window's existing size
    // along with the new kind.
    if (nowIconic != wasIconic || nowZoomed != wasZoomed) {
        RECT r{};
        GetClientRect(hwnd, &r);
        WPARAM kind = nowIconic ? SIZE_MINIMIZED : nowZoomed ? SIZE_MAXIMIZED : SIZE_RESTORED;
        Send(hwnd, WM_SIZE, kind, MAKELPARAM(static_cast<WORD>(r.right), static_cast<WORD>(r.bottom)));
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    bool wasDisabled = false;
    {
        std::lock_guard lock(Get().mutex);
        Window* w = FindLocked(hwnd);
        if (!w) return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable) w->style &= ~WS_DISABLED;
        else w->style |= WS_DISABLED;
        // Equality here means a real change: disabled before (true) and enabling now (true), or
        // enabled before (false) and disabling now (false). Repeating the current state neither
        // repaints nor sends WM_ENABLE.
        if (wasDisabled == static_cast<bool>(enable)) InvalidateIfShownLocked(w);
    }
    if (wasDisabled == static_cast<bool>(enable)) Send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

// The style decides which link is returned: the parent for WS_CHILD, the owner for WS_POPUP. Other
// windows give null even when they have an owner.
HWND GetParent(HWND hwnd)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return nullptr;
    if (w->style & WS_CHILD) return w->parent;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

// Moves a child into another parent's list and returns the old parent. Null also covers refusals:
// an unknown window, an unknown or null new parent, or a window without WS_CHILD. The rectangle
// keeps its numbers, and the child goes to the end of its new siblings.
HWND SetParent(HWND hwnd, HWND newParent)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    Window* p = newParent ? FindLocked(newParent) : nullptr;
    if (!w || (newParent && !p) || !(w->style & WS_CHILD) || !newParent) return nullptr;
    HWND old = w->parent;
    InvalidateIfShownLocked(w);
    if (Window* o = FindLocked(old)) std::erase(o->children, hwnd);
    w->parent = newParent;
    p->children.push_back(hwnd);
    InvalidateIfShownLocked(w);
    return old;
}

HWND GetWindow(HWND hwnd, UINT relation)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return nullptr;
    if (relation == GW_OWNER) return w->owner;
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    // Siblings are the parent's children, or the top-level list for a window without a parent.
    const std::vector<HWND>* siblings = &Get().topLevel;
    if (w->parent)
        if (Window* p = FindLocked(w->parent)) siblings = &p->children;
    if (siblings->empty()) return nullptr;
    // With siblings A, B, C, next of B is C, previous of B is A, and next of C is null. The end
    // checks below also cover a window that is not in the list.
    auto it = std::find(siblings->begin(), siblings->end(), hwnd);
    switch (relation) {
    case GW_HWNDFIRST:
        return siblings->front();
    case GW_HWNDLAST:
        return siblings->back();
    case GW_HWNDNEXT:
        return (it == siblings->end() || it + 1 == siblings->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
        return (it == siblings->end() || it == siblings->begin()) ? nullptr : *(it - 1);
    default:
        return nullptr;
    }
}

HWND GetDesktopWindow() { return kDesktop; }

// Searches direct children only. If two share an id, the one earlier in the list is returned.
HWND GetDlgItem(HWND dialog, int id)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(dialog);
    if (!w) return nullptr;
    for (HWND c : w->children)
        if (Window* cw = FindLocked(c); cw && cw->id == id) return c;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    return w && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

// Walks from the top of the stacking order, so the uppermost match is returned. A null class or
// title matches anything; the class comparison ignores case, while the title must match exactly.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    std::lock_guard lock(Get().mutex);
    for (HWND h : Get().topLevel) {
        Window* w = FindLocked(h);
        if (!w || w->destroying) continue;
        if (className && !IS_INTRESOURCE(className) && !WideEqualNoCase(w->className, className)) continue;
        if (windowName && w->text != windowName) continue;
        return h;
    }
    return nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return 0;
    if (processId) *processId = static_cast<DWORD>(getpid());
    // The thread id is a hash of the C++ thread id and not the system's number. Setting the lowest
    // bit keeps it from being 0, which stands for an unknown window: a hash of 0x1234 gives
    // 0x1235.
    return static_cast<DWORD>(std::hash<std::thread::id>{}(w->thread) | 1);
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return 0;
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        // One index covers both links: a child answers with its parent, a top-level window with
        // its owner.
        return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID:
        return w->id;
    case GWL_STYLE:
        // Going through LONG keeps the sign, so a style of 0x80000000 comes back as a negative
        // number, just as GetWindowLongW returns it.
        return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA:
        return w->userData;
    default:
        // Non-negative indexes are byte offsets into the extra bytes, and the whole value must
        // fit. With 8 extra bytes and an 8-byte LONG_PTR, index 0 passes while index 1 would need
        // 9 bytes and gives 0. memcpy allows offsets that aren't aligned.
        if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
            LONG_PTR value;
            std::memcpy(&value, w->extra.data() + index, sizeof value);
            return value;
        }
        return 0;
    }
}

// Swaps in the new value and returns the old one. A result of 0 may mean an unknown window, an
// index out of range, or simply an old value of 0.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return 0;
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        // This is how a window is subclassed: the caller keeps the returned procedure and forwards
        // messages to it through CallWindowProcW. The class entry keeps its own procedure.
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWLP_HWNDPARENT:
        old = reinterpret_cast<LONG_PTR>(w->owner);
        if (!w->parent) w->owner = reinterpret_cast<HWND>(value);
        return old;
    case GWLP_ID:
        old = w->id;
        w->id = value;
        return old;
    case GWL_STYLE:
        old = static_cast<LONG>(w->style);
        // The new style may switch WS_VISIBLE either way. This call covers a window about to
        // vanish, and the one after the assignment covers a window that has just appeared.
        InvalidateIfShownLocked(w);
        w->style = static_cast<DWORD>(value);
        InvalidateIfShownLocked(w);
        return old;
    case GWL_EXSTYLE:
        old = static_cast<LONG>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        return old;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
    default:
        if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
            std::memcpy(&old, w->extra.data() + index, sizeof old);
            std::memcpy(w->extra.data() + index, &value, sizeof value);
        }
        return old;
    }
}

LONG GetWindowLongW(HWND hwnd, int index) { return static_cast<LONG>(GetWindowLongPtrW(hwnd, index)); }
LONG SetWindowLongW(HWND hwnd, int index, LONG value) { return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value)); }

// The text travels as a message, so the window's own procedure decides what to do with it. Windows
// that leave it to DefWindowProcW store it as the title, and null text becomes an empty title.
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text)
{
    if (!IsWindow(hwnd)) return FALSE;
    return Send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount)
{
    if (!buffer || maxCount <= 0) return 0;
    // Leaves the caller an empty string if the window is unknown or its procedure writes nothing.
    buffer[0] = 0;
    if (!IsWindow(hwnd)) return 0;
    return static_cast<int>(Send(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) { return IsWindow(hwnd) ? static_cast<int>(Send(hwnd, WM_GETTEXTLENGTH, 0, 0)) : 0; }

namespace {

// Screen position of the window's client origin and its size (the desktop is the screen).
bool PlaceOf(HWND hwnd, POINT* origin, SIZE* size)
{
    std::lock_guard lock(Get().mutex);
    // The desktop has no table entry, so it is answered before the lookup. This lets the rectangle
    // and coordinate functions below accept the desktop handle too.
    if (hwnd == kDesktop) {
        *origin = POINT{0, 0};
        *size = Get().screen;
        return true;
    }
    Window* w = FindLocked(hwnd);
    if (!w) return false;
    *origin = user_state::ScreenOriginLocked(w);
    *size = SIZE{w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return true;
}

}  // namespace

// Turns origin and size into edges: an origin of 100,50 with a size of 200 by 80 gives
// 100,50,300,130. The output is left alone on failure.
BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    POINT origin;
    SIZE size;
    if (!rect || !PlaceOf(hwnd, &origin, &size)) return FALSE;
    *rect = RECT{origin.x, origin.y, origin.x + size.cx, origin.y + size.cy};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    POINT origin;
    SIZE size;
    if (!rect || !PlaceOf(hwnd, &origin, &size)) return FALSE;
    // Headless windows have no frame: the client area is the whole window.
    *rect = RECT{0, 0, size.cx, size.cy};
    return TRUE;
}

// Updates the rectangle and stacking order under the lock, then shows or hides the window, then
// sends WM_MOVE and WM_SIZE, each only if its values really changed.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    bool moved = false;
    bool sized = false;
    RECT now{};
    {
        std::lock_guard lock(Get().mutex);
        Window* w = FindLocked(hwnd);
        if (!w) return FALSE;
        RECT r = w->rect;
        // Marks the old place for repainting before the rectangle changes; the same call further
        // down marks the new place.
        InvalidateIfShownLocked(w);
        if (!(flags & SWP_NOMOVE)) {
            moved = r.left != x || r.top != y;
            // Moving keeps the size, and the size step then builds on the moved corner. A
            // rectangle of 10,10,110,60 moved to 20,30 becomes 20,30,120,80, and a size of 50 by
            // 40 then makes it 20,30,70,70.
            r = RECT{x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
        }
        if (!(flags & SWP_NOSIZE)) {
            sized = (r.right - r.left) != cx || (r.bottom - r.top) != cy;
            r.right = r.left + cx;
            r.bottom = r.top + cy;
        }
        w->rect = r;
        now = r;
        InvalidateIfShownLocked(w);
        // Stacking applies to windows without a parent; the order among children is not changed
        // here.
        if (!(flags & SWP_NOZORDER) && !w->parent) {
            if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
            else if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
            if (insertAfter == HWND_TOPMOST || insertAfter == HWND_TOP) {
                std::erase(Get().topLevel, hwnd);
                Get().topLevel.insert(Get().topLevel.begin(), hwnd);
            }
        }
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    if (moved) Send(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(now.left), static_cast<WORD>(now.top)));
    // Width goes in the low word and height in the high word: 640 by 480 is packed as 0x01E00280.
    // The numbers come from the copy made under the lock, so a handler that moves the window again
    // doesn't alter them.
    if (sized)
        Send(hwnd, WM_SIZE, SIZE_RESTORED,
             MAKELPARAM(static_cast<WORD>(now.right - now.left), static_cast<WORD>(now.bottom - now.top)));
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL)
{
    // SWP_NOZORDER is needed because a null insertAfter equals HWND_TOP and would otherwise raise
    // the window.
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    POINT origin;
    SIZE size;
    if (!point || !PlaceOf(hwnd, &origin, &size)) return FALSE;
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    POINT origin;
    SIZE size;
    if (!point || !PlaceOf(hwnd, &origin, &size)) return FALSE;
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

// Shifts points by the distance between the two client origins; a null window stands for the
// screen at 0,0. From an origin of 100,50 to one of 30,20 the shift is 70,30, so 5,5 becomes 75,35
// and the result is 0x001E0046.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count)
{
    POINT a{0, 0};
    POINT b{0, 0};
    if (from) ClientToScreen(from, &a);
    if (to) ClientToScreen(to, &b);
    const LONG dx = a.x - b.x;
    const LONG dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return MAKELPARAM(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL)
{
    std::lock_guard lock(Get().mutex);
    // A null window means the whole screen: each window with neither parent nor owner is marked in
    // full.
    if (!hwnd) {
        for (auto& [handle, w] : Get().windows)
            if (!w->parent && !w->owner) user_state::InvalidateLocked(w.get(), nullptr);
        return TRUE;
    }
    Window* w = FindLocked(hwnd);
    if (!w) return FALSE;
    user_state::InvalidateLocked(w, rect);
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
    bool pending = false;
    {
        std::lock_guard lock(Get().mutex);
        Window* w = FindLocked(hwnd);
        if (!w) return FALSE;
        pending = w->paintPending;
    }
    // Sent straight to the procedure without waiting for the message loop, and only if a paint was
    // pending when the flag was read under the lock.
    if (pending) Send(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

// Drops the window's pending paint as a whole, whatever rectangle is passed.
BOOL ValidateRect(HWND hwnd, const RECT*)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return FALSE;
    w->paintPending = false;
    w->paint = RECT{};
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    Window* root = w ? user_state::PictureRootLocked(w) : nullptr;
    if (!root || !root->hasUpdate) {
        if (rect) *rect = RECT{};
        return FALSE;
    }
    // The root's pending update, in the window's client coordinates and cut to its client area.
    const POINT origin = user_state::ScreenOriginLocked(w);
    const POINT rootOrigin = user_state::ScreenOriginLocked(root);
    // With the root at 100,100, the window at 120,110 and an update of 0,0,50,50, the shift is
    // -20,-10. That gives -20,-10,30,40, which is cut to 0,0,30,40.
    RECT r = root->update;
    OffsetRect(&r, rootOrigin.x - origin.x, rootOrigin.y - origin.y);
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, w->rect.right - w->rect.left);
    r.bottom = std::min<LONG>(r.bottom, w->rect.bottom - w->rect.top);
    // An update wholly outside the window ends up with crossed edges after the cut, so it counts
    // as empty and is returned as a zero rectangle.
    const bool any = r.right > r.left && r.bottom > r.top;
    if (rect) *rect = any ? r : RECT{};
    return any ? TRUE : FALSE;
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CYFULLSCREEN: {
        std::lock_guard lock(Get().mutex);
        return index == SM_CXSCREEN || index == SM_CXFULLSCREEN ? Get().screen.cx : Get().screen.cy;
    }
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    default:
        return 0;
    }
}

// Records the new focus first, then tells the old window and after it the new one, so GetFocus
// already gives the new window inside WM_KILLFOCUS. Null clears the focus, and setting the same
// window again sends nothing.
HWND SetFocus(HWND hwnd)
{
    HWND old;
    {
        std::lock_guard lock(Get().mutex);
        if (hwnd && !FindLocked(hwnd)) return nullptr;
        old = Get().focus;
        if (old == hwnd) return old;
        Get().focus = hwnd;
    }
    if (old && IsWindow(old)) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd) Send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus()
{
    std::lock_guard lock(Get().mutex);
    return Get().focus;
}

HWND SetActiveWindow(HWND hwnd)
{
    HWND old;
    {
        std::lock_guard lock(Get().mutex);
        if (hwnd && !FindLocked(hwnd)) return nullptr;
        old = Get().active;
        if (old == hwnd) return old;
        Get().active = hwnd;
    }
    if (old && IsWindow(old)) Send(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(hwnd));
    // The high word tells the window whether it is minimized while being activated: 0x00010001 if
    // so, 0x00000001 if not.
    if (hwnd) Send(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsIconic(hwnd) ? 1 : 0), reinterpret_cast<LPARAM>(old));
    return old;
}

HWND GetActiveWindow()
{
    std::lock_guard lock(Get().mutex);
    return Get().active;
}

// Raises the window and records it as foreground before activating it, so a WM_ACTIVATE handler
// already sees the new order and foreground window.
BOOL SetForegroundWindow(HWND hwnd)
{
    if (!IsWindow(hwnd)) return FALSE;
    BringWindowToTop(hwnd);
    {
        std::lock_guard lock(Get().mutex);
        Get().foreground = hwnd;
    }
    SetActiveWindow(hwnd);
    return TRUE;
}

HWND GetForegroundWindow()
{
    std::lock_guard lock(Get().mutex);
    return Get().foreground;
}

// For a child it is the top-level ancestor that is raised; the child's place among its siblings
// stays as it is.
BOOL BringWindowToTop(HWND hwnd)
{
    std::lock_guard lock(Get().mutex);
    Window* w = FindLocked(hwnd);
    if (!w) return FALSE;
    while (w->parent) w = FindLocked(w->parent);
    HWND top = w->hwnd;
    // Taken out before it is put in front, so the handle is never listed twice.
    std::erase(Get().topLevel, top);
    Get().topLevel.insert(Get().topLevel.begin(), top);
    return TRUE;
}

BOOL GetCursorPos(POINT* point)
{
    if (!point) return FALSE;
    std::lock_guard lock(Get().mutex);
    *point = Get().cursor;
    return TRUE;
}

// Stores the position that GetCursorPos returns. The value is not limited to the screen, and no
// mouse message is sent from here.
BOOL SetCursorPos(int x, int y)
{
    std::lock_guard lock(Get().mutex);
    Get().cursor = POINT{x, y};
    return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name)
{
    // System cursors only: the handle is the cursor's id, which is all anyone compares.
    if (!IS_INTRESOURCE(name)) return nullptr;
    return reinterpret_cast<HCURSOR>(reinterpret_cast<ULONG_PTR>(name));
}

HCURSOR SetCursor(HCURSOR cursor)
{
    std::lock_guard lock(Get().mutex);
    HCURSOR old = g_cursor;
    g_cursor = cursor;
    return old;
}

HCURSOR GetCursor()
{
    std::lock_guard lock(Get().mutex);
    return g_cursor;
}

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom)
{
    if (!rect) return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(RECT* rect) { return SetRect(rect, 0, 0, 0, 0); }

// Moves both edges of each axis by the same amount, so the size is kept. Negative distances move
// left and up.
BOOL OffsetRect(RECT* rect, int dx, int dy)
{
    if (!rect) return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

// The left and top edges belong to the rectangle, the right and bottom ones do not: 0,0,10,10
// contains 9,9 but not 10,10. Rectangles that touch therefore never share a point.
BOOL PtInRect(const RECT* rect, POINT p)
{
    return rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}

// A missing rectangle and one with crossed edges count as empty, as does one with zero width or
// height.
BOOL IsRectEmpty(const RECT* rect) { return !rect || rect->right <= rect->left || rect->bottom <= rect->top; }

// Compares coordinates only, so two empty rectangles at different places are unequal. A null on
// either side gives FALSE, even if both are null.
BOOL EqualRect(const RECT* a, const RECT* b)
{
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL CopyRect(RECT* dest, const RECT* source)
{
    if (!dest || !source) return FALSE;
    *dest = *source;
    return TRUE;
}
