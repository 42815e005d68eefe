/*
 * Keeps menus in a table keyed by handle and runs popup menus to a chosen command. The editing and
 * query functions lock g_menuMutex, find the item by position or command, and act on it.
 * TrackPopupMenu lets the owner prepare the menu, then takes its answer from the queue of scripted
 * choices or, when that is empty and the owner is on screen, from a MenuOnScreen driven by mouse
 * and keys. Each tracked menu is recorded for later reading. The mutex is not recursive, so code
 * holding it must use the Locked helpers, not the public functions.
 */
#include "platform/win32/user32/menu.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/base/wide_string.h"
#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/popup_layout.h"
#include "platform/win32/user32/popup_screen.h"
#include "platform/win32/user32/window.h"
#include "platform/win32/user32/user_state.h"

namespace {

// An item carries either a popup or a command id; with a popup, id stays 0.
struct Item {
    UINT flags = 0;
    UINT_PTR id = 0;
    HMENU popup = nullptr;
    std::u16string text;
};

struct Menu {
    std::vector<Item> items;
};

// One scripted answer to a tracked menu: dismiss it, choose by command, or choose by text when
// command is empty. owner is a tag that DropMenuChoices compares and nothing here dereferences.
struct Choice {
    bool dismiss = false;
    std::optional<UINT> command;
    std::u16string text;
    const void* owner = nullptr;
};

// Guards the menu table, the handle counter, the queued choices and both record lists below.
std::mutex g_menuMutex;
std::map<ULONG_PTR, Menu> g_menus;
// Handles only count up and are not given out again on destruction, so a stale handle finds
// nothing rather than somebody else's newer menu.
ULONG_PTR g_nextMenu = 0x20010;
// Answers are used in the order queued, one for each tracked menu.
std::deque<Choice> g_choices;
std::vector<TrackedMenuRecord> g_tracked;
user_state::PopupHistory<TrackedMenuRecord> g_recentMenus;  // the latest, for pictures

// The pointer stays good while other menus are added or removed, as map nodes do not move, but not
// past this menu's own removal or the release of the mutex.
Menu* FindLocked(HMENU menu)
{
    auto it = g_menus.find(reinterpret_cast<ULONG_PTR>(menu));
    return it == g_menus.end() ? nullptr : &it->second;
}

HMENU NewMenu()
{
    std::lock_guard lock(g_menuMutex);
    HMENU h = reinterpret_cast<HMENU>(g_nextMenu);
    g_nextMenu += 4;
    g_menus.emplace(reinterpret_cast<ULONG_PTR>(h), Menu{});
    return h;
}

// By position, or by command anywhere in the menu and its popups.
Item* FindItemLocked(HMENU menu, UINT item, UINT flags, Menu** owner = nullptr, size_t* index = nullptr)
{
    Menu* m = FindLocked(menu);
    if (!m) return nullptr;
    // A position counts in this menu alone; popups are searched only by command.
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return nullptr;
        if (owner) *owner = m;
        if (index) *index = item;
        return &m->items[item];
    }
    for (size_t i = 0; i < m->items.size(); ++i) {
        Item& it = m->items[i];
        // An item that opens a popup is not matched by command; only the items inside it are.
        if (!it.popup && !(it.flags & MF_SEPARATOR) && it.id == item) {
            if (owner) *owner = m;
            if (index) *index = i;
            return &it;
        }
        if (it.popup)
            if (Item* inner = FindItemLocked(it.popup, item, flags, owner, index)) return inner;
    }
    return nullptr;
}

Item MakeItem(UINT flags, UINT_PTR idOrPopup, LPCWSTR text)
{
    Item item;
    // MF_BYPOSITION says how the caller names a place and is no property of the item, so it is not
    // kept.
    item.flags = flags & ~MF_BYPOSITION;
    if (flags & MF_POPUP) item.popup = reinterpret_cast<HMENU>(idOrPopup);
    else item.id = idOrPopup;
    if (!(flags & MF_SEPARATOR) && text) item.text = text;
    return item;
}

// Lets a script name an item as the user reads it: "Mi&nimize" becomes "Minimize".
std::u16string WithoutMnemonics(const std::u16string& text)
{
    std::u16string out;
    for (char16_t c : text)
        if (c != u'&') out.push_back(c);
    return out;
}

void DestroyLocked(HMENU menu)
{
    Menu* m = FindLocked(menu);
    if (!m) return;
    // The popup handles are copied out first, because erasing the menu frees its items. Erasing
    // before the recursion also means that a menu reached a second time is already gone and ends
    // the walk.
    std::vector<HMENU> popups;
    for (auto& it : m->items)
        if (it.popup) popups.push_back(it.popup);
    g_menus.erase(reinterpret_cast<ULONG_PTR>(menu));
    for (HMENU p : popups) DestroyLocked(p);
}

}  // namespace

HMENU CreateMenu() { return NewMenu(); }
HMENU CreatePopupMenu() { return NewMenu(); }

BOOL DestroyMenu(HMENU menu)
{
    std::lock_guard lock(g_menuMutex);
    if (!FindLocked(menu)) return FALSE;
    DestroyLocked(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu)
{
    std::lock_guard lock(g_menuMutex);
    return FindLocked(menu) ? TRUE : FALSE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text)
{
    std::lock_guard lock(g_menuMutex);
    Menu* m = FindLocked(menu);
    if (!m) return FALSE;
    m->items.push_back(MakeItem(flags, idOrPopup, text));
    return TRUE;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text)
{
    std::lock_guard lock(g_menuMutex);
    Menu* m = FindLocked(menu);
    if (!m) return FALSE;
    // The default is the end of the menu. A position past the end appends, and so does -1 by
    // command; any other command must exist, and the new item goes in front of it, in a popup if
    // that is where it was found.
    size_t index = m->items.size();
    Menu* owner = m;
    if (flags & MF_BYPOSITION) {
        if (position < m->items.size()) index = position;
    } else if (position != static_cast<UINT>(-1)) {
        if (!FindItemLocked(menu, position, MF_BYCOMMAND, &owner, &index)) return FALSE;
    }
    owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(index), MakeItem(flags, idOrPopup, text));
    return TRUE;
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text)
{
    std::lock_guard lock(g_menuMutex);
    // The item is rebuilt from the arguments, so an old check mark or grayed state goes unless it
    // is passed again.
    Item* item = FindItemLocked(menu, position, flags);
    if (!item) return FALSE;
    *item = MakeItem(flags, idOrPopup, text);
    return TRUE;
}

namespace {

// Takes the item out of its menu; its popup, if any, is handed back.
bool TakeItemLocked(HMENU menu, UINT position, UINT flags, HMENU* popup)
{
    Menu* owner = nullptr;
    size_t index = 0;
    if (!FindItemLocked(menu, position, flags, &owner, &index)) return false;
    *popup = owner->items[index].popup;
    // The popup handle has to be read before this line, which destroys the item holding it.
    owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

}  // namespace

// The item's popup stays alive but its handle is not returned; a caller that wants it should get
// it from GetSubMenu beforehand.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags)
{
    std::lock_guard lock(g_menuMutex);
    HMENU popup = nullptr;
    return TakeItemLocked(menu, position, flags, &popup) ? TRUE : FALSE;
}

// Unlike RemoveMenu, this destroys the item's popup with everything below it.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags)
{
    std::lock_guard lock(g_menuMutex);
    HMENU popup = nullptr;
    if (!TakeItemLocked(menu, position, flags, &popup)) return FALSE;
    if (popup) DestroyLocked(popup);
    return TRUE;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard lock(g_menuMutex);
    Item* it = FindItemLocked(menu, item, flags);
    // -1 keeps a missing item apart from 0, the old state of an enabled one.
    if (!it) return -1;
    const UINT old = it->flags & (MF_GRAYED | MF_DISABLED);
    // Both bits are replaced together, so flags holding neither of them enable the item.
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(old);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard lock(g_menuMutex);
    Item* it = FindItemLocked(menu, item, flags);
    if (!it) return static_cast<DWORD>(-1);
    const DWORD old = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return old;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard lock(g_menuMutex);
    Item* it = FindItemLocked(menu, item, flags);
    if (!it) return static_cast<UINT>(-1);
    if (it->popup) {
        Menu* sub = FindLocked(it->popup);
        const UINT count = sub ? static_cast<UINT>(sub->items.size()) : 0;
        // The number of items in the popup sits above the low byte: three items and no flags but
        // MF_POPUP give 0x310. A popup already destroyed counts as 0 items.
        return (count << 8) | (it->flags & 0xFF) | MF_POPUP;
    }
    return it->flags;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags)
{
    std::lock_guard lock(g_menuMutex);
    Item* it = FindItemLocked(menu, item, flags);
    if (!it) return 0;
    // Without a buffer the full length is returned, so a caller can size one; it must add a place
    // for the end mark.
    if (!buffer || maxCount <= 0) return static_cast<int>(it->text.size());
    WideCopyBounded(buffer, static_cast<size_t>(maxCount), it->text.c_str());
    return static_cast<int>(WideLength(buffer));
}

int GetMenuItemCount(HMENU menu)
{
    std::lock_guard lock(g_menuMutex);
    Menu* m = FindLocked(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position)
{
    std::lock_guard lock(g_menuMutex);
    Menu* m = FindLocked(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
    const Item& it = m->items[static_cast<size_t>(position)];
    // An item with a popup has no command, and gives the same -1 as a bad position.
    return it.popup ? static_cast<UINT>(-1) : static_cast<UINT>(it.id);
}

HMENU GetSubMenu(HMENU menu, int position)
{
    std::lock_guard lock(g_menuMutex);
    Menu* m = FindLocked(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
    return m->items[static_cast<size_t>(position)].popup;
}

// The menu is made on first request and kept with the window, so changes a program makes to it
// last until revert throws it away. The next plain call then builds a new one.
HMENU GetSystemMenu(HWND hwnd, BOOL revert)
{
    HMENU existing = nullptr;
    {
        std::lock_guard lock(user_state::Get().mutex);
        user_state::Window* w = user_state::FindLocked(hwnd);
        if (!w) return nullptr;
        existing = w->systemMenu;
        if (revert) w->systemMenu = nullptr;
    }
    if (revert) {
        if (existing) DestroyMenu(existing);
        return nullptr;
    }
    if (existing) return existing;
    // Built with the window mutex released, so that mutex and g_menuMutex are taken in turn and
    // not one inside the other.
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, SC_RESTORE, u"&Restore");
    AppendMenuW(menu, MF_STRING, SC_MOVE, u"&Move");
    AppendMenuW(menu, MF_STRING, SC_SIZE, u"&Size");
    AppendMenuW(menu, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
    AppendMenuW(menu, MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, SC_CLOSE, u"&Close\tAlt+F4");
    {
        std::lock_guard lock(user_state::Get().mutex);
        user_state::Window* w = user_state::FindLocked(hwnd);
        // Looked up again, since another thread may have stored a menu or destroyed the window in
        // the meantime. The first menu stored wins; the one built here is then destroyed.
        if (w && !w->systemMenu) {
            w->systemMenu = menu;
            return menu;
        }
        existing = w ? w->systemMenu : nullptr;
    }
    DestroyMenu(menu);
    return existing;
}

namespace {

// The command of the scripted choice in the menu, 0 when it names nothing that can be chosen.
UINT ScriptedCommandLocked(HMENU menu, const Choice& choice)
{
    Item* chosen = nullptr;
    if (choice.command) {
        // A command takes precedence over text and finds items in popups too.
        chosen = FindItemLocked(menu, *choice.command, MF_BYCOMMAND);
    } else if (!choice.dismiss) {
        std::vector<HMENU> pending{menu};
        while (!pending.empty() && !chosen) {
            // Works through a stack instead of recursion: a menu's own items are tried before its
            // popups, and the last popup added comes first. The whole text must match, including
            // what follows a tab, as in "Close\tAlt+F4".
            Menu* m = FindLocked(pending.back());
            pending.pop_back();
            for (size_t i = 0; m && i < m->items.size() && !chosen; ++i) {
                Item& it = m->items[i];
                if (it.popup) pending.push_back(it.popup);
                else if (it.text == choice.text || WithoutMnemonics(it.text) == choice.text) chosen = &it;
            }
        }
    }
    // An item that is grayed, disabled or a separator counts as no choice, just as a user could
    // not pick it.
    return chosen && !(chosen->flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)) ? static_cast<UINT>(chosen->id) : 0;
}

// A menu drawn over its owner: the pointer lights the item under it and a click there chooses it; the
// arrows move the light, Enter chooses, Esc or a press outside dismisses. A submenu's item is not opened.
class MenuOnScreen final : public popup_screen::Popup {
public:
    explicit MenuOnScreen(const TrackedMenuRecord& record)
        : items_(record.items), rect_(MenuLayoutRect(record.items, record.flags, POINT{record.x, record.y})),
          rightButton_((record.flags & TPM_RIGHTBUTTON) != 0)
    {
    }

    // True ends the menu, with chosen_ holding the command or 0; false keeps it open.
    bool Mouse(UINT message, POINT screen) override
    {
        const int at = MenuLayoutItemAt(rect_, items_, screen);
        switch (message) {
        case WM_MOUSEMOVE:
            // Set over any item, even a grayed one; whether the item can be chosen is decided by
            // Light.
            if (at >= 0) moved_ = true;
            Light(at);
            return false;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
            // A press outside ends the menu with nothing chosen.
            if (!Inside(screen)) return true;
            pressed_ = true;
            Light(at);
            return false;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            // The right button chooses only in menus opened with TPM_RIGHTBUTTON.
            if (message == WM_RBUTTONUP && !rightButton_) return false;
            Light(at);
            // A release chooses only what a press in the menu, or the pointer's move onto it, aimed at.
            if (lit_ < 0 || !(pressed_ || moved_)) return false;
            // The click that opened the menu may be released over it. With neither a press inside
            // nor a move onto an item, that release has been turned away above, so it does not
            // choose by accident.
            chosen_ = static_cast<UINT>(items_[static_cast<size_t>(lit_)].id);
            return true;
        default:
            return false;
        }
    }

    bool Key(UINT virtualKey) override
    {
        switch (virtualKey) {
        case VK_ESCAPE:
            return true;
        case VK_RETURN:
            // Enter with no item lit ends the menu as dismissed.
            if (lit_ >= 0) chosen_ = static_cast<UINT>(items_[static_cast<size_t>(lit_)].id);
            return true;
        case VK_DOWN:
        case VK_UP:
            Step(virtualKey == VK_DOWN ? 1 : -1);
            return false;
        default:
            return false;
        }
    }

    bool Close(bool* passOn) override
    {
        *passOn = true;
        return true;
    }
    void Abandon() override {}

    // The chosen command (0: dismissed); while open, the lit item's.
    UINT Shown() const { return chosen_ ? chosen_ : lit_ >= 0 ? static_cast<UINT>(items_[static_cast<size_t>(lit_)].id) : 0; }
    // Differs from Shown in leaving out an item that is merely lit, so dismissing over a lit item
    // still gives 0.
    UINT Chosen() const { return chosen_; }

private:
    // Items that open a popup are refused as well, so the light skips them and their id of 0 is
    // not taken for a command.
    bool Choosable(int index) const
    {
        return index >= 0 && !(items_[static_cast<size_t>(index)].flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP));
    }
    bool Inside(POINT p) const { return p.x >= rect_.left && p.x < rect_.right && p.y >= rect_.top && p.y < rect_.bottom; }
    void Light(int index) { lit_ = Choosable(index) ? index : -1; }
    void Step(int direction)
    {
        const int count = static_cast<int>(items_.size());
        int at = lit_;
        for (int tried = 0; tried < count; ++tried) {
            // With nothing lit, down starts at the first item and up at the last. Adding count
            // keeps the sum from going negative: up from item 0 of 3 gives (0 - 1 + 3) % 3 = 2,
            // the last.
            at = at < 0 ? (direction > 0 ? 0 : count - 1) : (at + direction + count) % count;
            // At most count items are tried, so a menu with nothing to choose ends the loop and
            // leaves the light as it was.
            if (Choosable(at)) {
                lit_ = at;
                return;
            }
        }
    }

    // A copy of the record's items, so the popup can be used without g_menuMutex and later edits
    // to the menu do not shift its indexes.
    std::vector<TrackedMenuItem> items_;
    RECT rect_;
    bool rightButton_;
    bool pressed_ = false;
    bool moved_ = false;
    int lit_ = -1;
    UINT chosen_ = 0;
};

UINT TrackOnScreen(TrackedMenuRecord* record)
{
    record->open = true;
    {
        std::lock_guard lock(g_menuMutex);
        // Recorded before the popup runs, so a picture taken meanwhile finds the menu, marked
        // open.
        g_recentMenus.Add(*record);
    }
    MenuOnScreen popup(*record);
    popup_screen::Run(record->owner, record->serial, popup, [&] {
        // While the menu is open, result holds the lit item; the stored record is replaced only
        // when that changes.
        if (popup.Shown() == record->result) return false;
        record->result = popup.Shown();
        std::lock_guard lock(g_menuMutex);
        g_recentMenus.Replace(*record);
        return true;
    });
    record->open = false;
    // Only a real choice is returned. The caller writes it over result, which may still name an
    // item that was just lit.
    return popup.Chosen();
}

}  // namespace

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    if (!IsMenu(menu)) return FALSE;
    // Sent before the items are read, so the owner can fill or gray them now. The mutex must be
    // free here, because the handler will call menu functions that lock it.
    if (owner && IsWindow(owner)) SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    TrackedMenuRecord record{menu, flags, x, y, owner, 0, 0, {}};
    bool scripted = false;
    {
        std::lock_guard lock(g_menuMutex);
        if (!g_choices.empty()) {
            scripted = true;
            // One queued answer is used up for each call, even if it names nothing in this menu;
            // the result is then 0.
            record.result = ScriptedCommandLocked(menu, g_choices.front());
            g_choices.pop_front();
        }
        // Looked up once more, since the owner's handler may have destroyed the menu. Only its own
        // items are recorded, although a scripted command may come from a popup.
        if (Menu* m = FindLocked(menu))
            for (const Item& it : m->items)
                record.items.push_back(TrackedMenuItem{it.popup ? (it.flags | MF_POPUP) : it.flags, it.id, it.text});
        record.serial = user_state::NextPopupSerial();
    }
    RECT place{};
    // A scripted answer keeps the menu off the screen. With neither a script nor an owner on
    // screen, the result stays 0 and the call returns at once as dismissed.
    const bool onScreen = !scripted && popup_screen::OwnerOnScreen(owner, &place);
    if (onScreen) record.result = TrackOnScreen(&record);
    {
        std::lock_guard lock(g_menuMutex);
        g_tracked.push_back(record);
        // TrackOnScreen has already added this menu to the history, so the entry is updated;
        // adding again would list it twice.
        if (onScreen) g_recentMenus.Replace(record);
        else g_recentMenus.Add(record);
    }
    const UINT command = record.result;
    // With TPM_RETURNCMD the command is only returned and no WM_COMMAND is posted. Because 0 means
    // dismissed, a command with id 0 cannot be told from no choice.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(command);
    if (command && owner) PostMessageW(owner, WM_COMMAND, command, 0);
    return command ? TRUE : FALSE;
}

// Must be queued before the menu opens: TrackPopupMenu looks at the queue once, before it waits
// for input. The owner tag does not limit which menu uses the answer.
void QueueMenuChoice(UINT command, const void* owner)
{
    std::lock_guard lock(g_menuMutex);
    g_choices.push_back(Choice{false, command, {}, owner});
}

void QueueMenuChoiceByText(const std::u16string& text, const void* owner)
{
    std::lock_guard lock(g_menuMutex);
    g_choices.push_back(Choice{false, std::nullopt, text, owner});
}

void QueueMenuDismiss(const void* owner)
{
    std::lock_guard lock(g_menuMutex);
    g_choices.push_back(Choice{true, std::nullopt, {}, owner});
}

size_t DropMenuChoices(const void* owner)
{
    // Null is the tag of choices queued without an owner, and those are not to be dropped as a
    // group.
    if (!owner) return 0;
    std::lock_guard lock(g_menuMutex);
    return std::erase_if(g_choices, [owner](const Choice& choice) { return choice.owner == owner; });
}

// Hands over the finished menus, oldest first, and empties the list, so each is reported once.
std::vector<TrackedMenuRecord> TakeTrackedMenus()
{
    std::lock_guard lock(g_menuMutex);
    return std::exchange(g_tracked, {});
}

// Unlike TakeTrackedMenus, this can include a menu that is still open, whose result is the item
// lit at that moment.
std::vector<TrackedMenuRecord> RecentTrackedMenus(ULONGLONG since)
{
    std::lock_guard lock(g_menuMutex);
    return g_recentMenus.Since(since);
}
