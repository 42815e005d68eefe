/*
 * Ties window handles to CWnd objects and routes window messages through them. A window made by
 * CreateEx is attached and subclassed by CreateHook while it is being created; from then on
 * AfxWndProc looks its object up and calls WindowProc, which tries OnWndMsg and the message map
 * before falling back to the window's earlier procedure. Two maps under one mutex hold the
 * permanent objects and the temporary wrappers that FromHandle makes. A per-thread slot records
 * the message in progress so that Default can repeat it. WM_NCDESTROY ends the tie, after which
 * the object may no longer exist. The remaining methods are mostly thin calls on m_hWnd.
 */
#include "platform/mfc/wnd.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/thread_slot.h"

namespace {

// The class library is linked into each module: these maps are the module's own, as the window
// procedure that reads them is.
std::mutex g_mapMutex;
// Holds borrowed pointers: Attach adds an entry and Detach removes it, while the objects belong to
// their creators.
std::unordered_map<HWND, CWnd*> g_permanent;
// Owns its wrappers. It is declared after g_permanent so that it is destroyed first at exit: ~CWnd
// of a leftover wrapper still searches g_permanent.
std::unordered_map<HWND, std::unique_ptr<CWnd>> g_temporary;

struct CurrentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// The message each thread's class-library procedure is handling now.
ThreadSlot<const CurrentMessage>& CurrentSlot()
{
    static ThreadSlot<const CurrentMessage> slot;
    return slot;
}

}  // namespace

// These markers carry special insert-after values instead of real windows and are never attached.
// They must stay below the maps, because their destructors look the value up in g_permanent when
// the module ends.
const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

// By the time this runs, the derived part is gone, so messages sent during the destruction reach
// CWnd's own virtuals and not a derived class's overrides. A class that needs its handlers for
// WM_DESTROY must destroy the window earlier.
CWnd::~CWnd()
{
    // Marker objects and temporaries only name a handle; a permanent window goes with its object.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        ::DestroyWindow(m_hWnd);
        // Normally AfxWndProc has already detached the object during WM_NCDESTROY, and this call
        // then finds a null handle and does nothing.
        Detach();
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd)
{
    std::lock_guard lock(g_mapMutex);
    auto it = g_permanent.find(hwnd);
    return it == g_permanent.end() ? nullptr : it->second;
}

// The permanent lookup takes and releases the mutex itself, so it has to finish before the lock
// below; std::mutex can't be locked twice by one thread. Repeated calls for one handle return the
// same wrapper until AfxDeleteTempMap, so callers must not keep the pointer beyond that or delete
// it.
CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (!hwnd) return nullptr;
    if (CWnd* p = FromHandlePermanent(hwnd)) return p;
    std::lock_guard lock(g_mapMutex);
    auto& slot = g_temporary[hwnd];
    if (!slot) slot = std::make_unique<CWnd>(hwnd);
    return slot.get();
}

void AfxDeleteTempMap()
{
    // Declared outside the locked block so that the wrappers die after the mutex is released;
    // ~CWnd may take the same mutex through FromHandlePermanent.
    std::unordered_map<HWND, std::unique_ptr<CWnd>> doomed;
    {
        std::lock_guard lock(g_mapMutex);
        doomed.swap(g_temporary);
    }
    // With a null handle, ~CWnd skips its lookup and leaves the window alone.
    for (auto& [h, w] : doomed) w->m_hWnd = nullptr;
}

// Fails for a null handle or an object that already has one. A second object attached to the same
// handle replaces the first in the map. Attaching alone doesn't subclass: messages arrive here
// only if the window's procedure is AfxWndProc.
BOOL CWnd::Attach(HWND hwnd)
{
    if (!hwnd || m_hWnd) return FALSE;
    std::lock_guard lock(g_mapMutex);
    m_hWnd = hwnd;
    g_permanent[hwnd] = this;
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND hwnd = m_hWnd;
    if (hwnd) {
        std::lock_guard lock(g_mapMutex);
        auto it = g_permanent.find(hwnd);
        // The entry is erased only if it is this object's own, so detaching a wrapper leaves
        // another object's permanent entry in place.
        if (it != g_permanent.end() && it->second == this) g_permanent.erase(it);
    }
    m_hWnd = nullptr;
    return hwnd;
}

void CWnd::CreateHook(HWND hwnd, void* context)
{
    auto* wnd = static_cast<CWnd*>(context);
    // The object must be in the map before the procedure is swapped, as AfxWndProc sends messages
    // for unknown handles straight to DefWindowProcW.
    wnd->Attach(hwnd);
    auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    // If the window already used AfxWndProc, storing it as m_pfnSuper would make DefWindowProc
    // call back into AfxWndProc without end.
    if (old != &AfxWndProc) wnd->m_pfnSuper = old;
}

void AfxHookWindowCreate(CWnd* wnd) { SetThreadWindowCreateHook(&CWnd::CreateHook, wnd); }

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, void* param)
{
    if (m_hWnd) return FALSE;
    AfxHookWindowCreate(this);
    HWND hwnd = ::CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, idOrMenu,
                                  AfxGetInstanceHandle(), param);
    // Clears the hook even if creation failed before using it; otherwise the thread's next window
    // would be attached to this object.
    SetThreadWindowCreateHook(nullptr, nullptr);
    if (!hwnd) {
        // The hook may have attached the object before creation failed, so the dead handle is
        // dropped here.
        Detach();
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, void* param)
{
    // Turns edges into a size: left 10, top 20, right 110, bottom 70 gives position 10,20 and size
    // 100 by 50. The id travels in the menu argument, which Windows reads as the control id for
    // child windows.
    return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id)
{
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd) return FALSE;
    // Read before the call, since PostNcDestroy may delete a permanent object during it. For that
    // reason no member is touched afterwards unless the object is not permanent, in which case
    // AfxWndProc doesn't detach it and the handle is cleared here.
    const bool permanent = FromHandlePermanent(m_hWnd) == this;
    BOOL ok = ::DestroyWindow(m_hWnd);
    if (!permanent) m_hWnd = nullptr;
    return ok;
}

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (!wnd) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    // Lives on this stack frame, with only its address in the slot. A handler that sends another
    // message re-enters this function, so the outer message is saved and put back, letting Default
    // in the outer handler still repeat the right one.
    const CurrentMessage current{hwnd, message, wParam, lParam};
    const CurrentMessage* saved = CurrentSlot().Get();
    CurrentSlot().Set(&current);
    LRESULT result = wnd->WindowProc(message, wParam, lParam);
    CurrentSlot().Set(saved);
    if (message == WM_NCDESTROY) {
        // The window is gone: the object lets go of it and may delete itself.
        if (wnd->m_pfnSuper) SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(wnd->m_pfnSuper));
        // Detaching follows WindowProc so that WM_NCDESTROY handlers still have their handle.
        // PostNcDestroy comes last because an override may delete the object; only the local
        // result is used after it.
        wnd->Detach();
        wnd->PostNcDestroy();
    }
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // WM_COMMAND and WM_NOTIFY are split into code and id before the map is searched; other
    // messages go to it directly. FALSE means unhandled and makes WindowProc call the default
    // procedure.
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) return FALSE;
        *result = 1;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        LRESULT r = 0;
        if (!lParam || !OnNotify(wParam, lParam, &r)) return FALSE;
        *result = r;
        return TRUE;
    }
    return DispatchMessageMap(message, 0, 0, wParam, lParam, result);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    LRESULT ignored = 0;
    // lParam is the control's handle, or zero for menus and accelerators. Only a control with a
    // permanent object is offered the command first; if it declines, this window's map is tried.
    if (lParam) {
        CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lParam));
        if (child && child != this && child->OnChildNotify(WM_COMMAND, wParam, lParam, &ignored)) return TRUE;
    }
    // The high word is the notification code and the low word the id: 0x000103E9 gives code 1 and
    // id 1001.
    return DispatchMessageMap(WM_COMMAND, HIWORD(wParam), LOWORD(wParam), wParam, lParam, &ignored);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The added base keeps a reflected message apart from the same message sent to the control by
    // its own children.
    return DispatchMessageMap(WM_REFLECT_BASE + message, 0, 0, wParam, lParam, result);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // As the class library does: the id is the sending window's control id.
    const UINT id = header->hwndFrom ? static_cast<UINT>(::GetDlgCtrlID(header->hwndFrom)) : static_cast<UINT>(header->idFrom);
    return DispatchMessageMap(WM_NOTIFY, header->code, id, id, lParam, result);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A subclassed window continues in the procedure it had before, which gives a system control
    // its normal behaviour.
    if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    // Repeats the recorded message, so changes a handler makes to its own unpacked parameters are
    // not passed on. Outside any message it sends message 0.
    const CurrentMessage* current = CurrentSlot().Get();
    return current ? DefWindowProc(current->message, current->wParam, current->lParam) : DefWindowProc(0, 0, 0);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }
void CWnd::WinHelp(DWORD_PTR, UINT) {}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const { return ::SendMessageW(m_hWnd, message, wParam, lParam); }
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const { return ::PostMessageW(m_hWnd, message, wParam, lParam); }
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse, proc); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }

static BOOL ModifyStyleIndex(HWND hwnd, int index, DWORD remove, DWORD add, UINT flags)
{
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(hwnd, index));
    // Removal comes before adding, so a bit named in both ends up set: style 5, remove 4, add 2
    // gives 3.
    const DWORD changed = (style & ~remove) | add;
    if (changed == style) return FALSE;
    ::SetWindowLongW(hwnd, index, static_cast<LONG>(changed));
    // Nonzero flags, such as SWP_FRAMECHANGED, are applied without moving, resizing, reordering or
    // activating the window.
    if (flags) ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) { return ModifyStyleIndex(m_hWnd, GWL_STYLE, remove, add, flags); }
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) { return ModifyStyleIndex(m_hWnd, GWL_EXSTYLE, remove, add, flags); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
void CWnd::SetWindowText(LPCWSTR text) { ::SetWindowTextW(m_hWnd, text); }

int CWnd::GetWindowText(CString& text) const
{
    // Windows may report a length larger than the real text, so the result is measured again after
    // the copy. The extra character is for the terminator.
    const int length = ::GetWindowTextLengthW(m_hWnd);
    ::GetWindowTextW(m_hWnd, text.GetBuffer(length + 1), length + 1);
    text.ReleaseBuffer();
    return text.GetLength();
}

void CWnd::GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
void CWnd::ClientToScreen(POINT* point) const { ::ClientToScreen(m_hWnd, point); }
void CWnd::ScreenToClient(POINT* point) const { ::ScreenToClient(m_hWnd, point); }

// Treats left/top and right/bottom as two points, relying on RECT laying them out like two
// adjacent POINTs.
void CWnd::ClientToScreen(RECT* rect) const
{
    ::ClientToScreen(m_hWnd, reinterpret_cast<POINT*>(&rect->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<POINT*>(&rect->right));
}

void CWnd::ScreenToClient(RECT* rect) const
{
    ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&rect->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&rect->right));
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) { ::MoveWindow(m_hWnd, x, y, width, height, repaint); }

void CWnd::MoveWindow(const RECT* rect, BOOL repaint)
{
    if (rect) ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    // A null insertAfter equals HWND_TOP, so the window moves to the top unless flags has
    // SWP_NOZORDER.
    return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : nullptr, x, y, cx, cy, flags);
}

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    CRect area;
    // A child is positioned in its parent's client coordinates, hence the client rectangle; other
    // windows use screen coordinates.
    const bool child = (GetStyle() & WS_CHILD) != 0;
    HWND around = alternateOwner ? alternateOwner->m_hWnd : ::GetParent(m_hWnd);
    if (child && around) {
        ::GetClientRect(around, &area);
    } else if (around) {
        ::GetWindowRect(around, &area);
    } else {
        ::GetWindowRect(::GetDesktopWindow(), &area);
    }
    CRect own;
    ::GetWindowRect(m_hWnd, &own);
    // Half the spare width goes on each side: an area from 100 to 900 and a window 300 wide give x
    // = 350. A window wider than the area starts left of it.
    const int x = area.left + (area.Width() - own.Width()) / 2;
    const int y = area.top + (area.Height() - own.Height()) / 2;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
// Returns the window that had the focus before, possibly as a temporary wrapper, or null if there
// was none.
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
BOOL CWnd::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
CWnd* CWnd::SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
void CWnd::BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
CMenu* CWnd::GetSystemMenu(BOOL revert) const { return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert)); }

HICON CWnd::SetIcon(HICON icon, BOOL big)
{
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL big) const
{
    return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
}
// Not counted: one EndModalState enables the window again however many times this was called.
void CWnd::BeginModalState() { ::EnableWindow(m_hWnd, FALSE); }
void CWnd::EndModalState() { ::EnableWindow(m_hWnd, TRUE); }
