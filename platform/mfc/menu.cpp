/*
 * Passes menu operations on to the window manager and settles who destroys a handle. A menu that
 * is created or attached belongs to its object, while FromHandle hands out shared objects from a
 * table guarded by a mutex, one for each handle asked for.
 */
#include "platform/mfc/menu.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/mfc/wnd.h"

namespace {
std::mutex g_mutex;
// Entries are not erased while the program runs, so a pointer from FromHandle stays valid and the
// same handle gives the same object.
std::unordered_map<HMENU, std::unique_ptr<CMenu>> g_temporary;
}  // namespace

CMenu::~CMenu()
{
    // A temporary object only borrows its handle, so the menu must outlive it.
    if (m_hMenu && !temporary_) ::DestroyMenu(m_hMenu);
}

CMenu* CMenu::FromHandle(HMENU menu)
{
    if (!menu) return nullptr;
    std::lock_guard lock(g_mutex);
    auto& slot = g_temporary[menu];
    if (!slot) {
        slot = std::make_unique<CMenu>();
        slot->m_hMenu = menu;
        slot->temporary_ = true;
    }
    return slot.get();
}

BOOL CMenu::Attach(HMENU menu)
{
    // Refusing a second handle keeps the one already owned from being lost.
    if (m_hMenu || !menu) return FALSE;
    m_hMenu = menu;
    return TRUE;
}

// Ownership passes to the caller; with the handle cleared, the destructor has nothing to destroy.
HMENU CMenu::Detach() { return std::exchange(m_hMenu, nullptr); }

BOOL CMenu::CreateMenu() { return Attach(::CreateMenu()); }
BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }

BOOL CMenu::DestroyMenu()
{
    if (!m_hMenu) return FALSE;
    BOOL ok = ::DestroyMenu(m_hMenu);
    m_hMenu = nullptr;
    return ok;
}

// With MF_POPUP, idOrPopup is a submenu's handle, and that submenu is then destroyed with this
// menu. A CMenu that owned it should Detach it first.
BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idOrPopup, LPCWSTR text) { return ::AppendMenuW(m_hMenu, flags, idOrPopup, text); }
BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text)
{
    return ::InsertMenuW(m_hMenu, position, flags, idOrPopup, text);
}
BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text)
{
    return ::ModifyMenuW(m_hMenu, position, flags, idOrPopup, text);
}
// A removed submenu stays alive and can be used again; DeleteMenu destroys it.
BOOL CMenu::RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }
BOOL CMenu::DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
// Returns the earlier state; a missing item gives -1, seen here as 0xFFFFFFFF.
UINT CMenu::EnableMenuItem(UINT item, UINT flags) { return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, flags)); }
UINT CMenu::CheckMenuItem(UINT item, UINT flags) { return static_cast<UINT>(::CheckMenuItem(m_hMenu, item, flags)); }
UINT CMenu::GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const
{
    // The first call, without a buffer, asks for the length; one more place is needed for the
    // terminator, so "Open" takes 5.
    const int length = ::GetMenuStringW(m_hMenu, item, nullptr, 0, flags);
    ::GetMenuStringW(m_hMenu, item, text.GetBuffer(length + 1), length + 1, flags);
    text.ReleaseBuffer();
    return text.GetLength();
}

int CMenu::GetMenuString(UINT item, LPWSTR text, int maxCount, UINT flags) const
{
    return ::GetMenuStringW(m_hMenu, item, text, maxCount, flags);
}

UINT CMenu::GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }
// An item that opens a submenu has no id and gives 0xFFFFFFFF.
UINT CMenu::GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
// An item without a submenu gives a null handle, which FromHandle turns into a null pointer.
CMenu* CMenu::GetSubMenu(int position) const { return FromHandle(::GetSubMenu(m_hMenu, position)); }

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect)
{
    // With TPM_RETURNCMD in flags the answer is the chosen item's id, not just TRUE or FALSE.
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
}
