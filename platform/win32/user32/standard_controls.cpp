/*
 * Keeps the state and answers the messages of four control classes: texts, buttons, list boxes and
 * combo boxes. The window procedures store items and checks in two maps keyed by window handle,
 * and the painting side reads them through ListItems and ButtonCheck. A click or typed character
 * changes the state first and then tells the parent by WM_COMMAND, so the parent's handler can
 * already ask for the new value. One non-recursive mutex guards both maps; repaint requests, text
 * changes and notifications are made after it is released, because they may lead back into these
 * procedures.
 */
#include "platform/win32/user32/standard_controls.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/wide_string.h"
#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/window.h"

const WCHAR kStaticClassName[] = u"Static";
const WCHAR kButtonClassName[] = u"Button";
const WCHAR kComboBoxClassName[] = u"ComboBox";
const WCHAR kListBoxClassName[] = u"ListBox";

namespace {

// Serves list boxes and combo boxes alike. A list box keeps one flag per item in selected, which
// must stay as long as items; a combo box leaves selected empty and uses selection.
struct ComboList {
    std::vector<std::u16string> items;
    // CB_ERR stands for no selection.
    LRESULT selection = CB_ERR;
    std::vector<bool> selected;  // a list box's
};

std::mutex g_mutex;
// An entry comes into being with the first list message that looks it up by operator[], even a
// mere count, and goes at WM_NCDESTROY.
std::map<HWND, ComboList> g_lists;
// A button without an entry counts as unchecked.
std::map<HWND, LRESULT> g_checks;

// An item's length, its text copied to the buffer when asked; CB_ERR (= LB_ERR) past the items or without buffer.
LRESULT ItemText(HWND hwnd, WPARAM index, LPWSTR buffer, bool copy)
{
    // Copied under the lock, so that the caller's buffer is written after it is released.
    std::u16string item;
    {
        std::lock_guard lock(g_mutex);
        const auto& items = g_lists[hwnd].items;
        // The index is unsigned, so a -1 passed by a caller becomes a huge number and is refused
        // here too.
        if (index >= items.size()) return CB_ERR;
        item = items[index];
    }
    if (copy) {
        if (!buffer) return CB_ERR;
        std::copy(item.begin(), item.end(), buffer);
        // The buffer needs room for one unit more than the returned length: "Yes" writes four and
        // returns 3. The message carries no buffer size, so the caller must ask for the length
        // first.
        buffer[item.size()] = 0;
    }
    return static_cast<LRESULT>(item.size());
}

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

// Sent, not posted: the parent's handler has finished when this returns. The control's id is the
// low word and the code the high one, so id 7 with CBN_EDITCHANGE (5) gives 0x00050007.
void Notify(HWND hwnd, WORD code)
{
    const HWND parent = GetParent(hwnd);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), code),
                     reinterpret_cast<LPARAM>(hwnd));
}

} // namespace

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONUP:
        if (!IsWindowEnabled(hwnd)) return 0;
        // The check changes before the parent is notified, so a BN_CLICKED handler that asks for
        // BM_GETCHECK gets the new state.
        switch (StyleOf(hwnd) & BS_TYPEMASK) {
        case BS_AUTOCHECKBOX:
            // Goes through the message, not straight to the map, so that the button is also
            // repainted. Any state other than BST_CHECKED turns into BST_CHECKED.
            SendMessageW(hwnd, BM_SETCHECK, ButtonCheck(hwnd) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
            break;
        case BS_AUTORADIOBUTTON:
            SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
            break;
        // Push buttons and the check boxes and radio buttons that are not automatic keep their
        // check; the parent only hears of the click.
        default:
            break;
        }
        Notify(hwnd, BN_CLICKED);
        return 0;
    case BM_GETCHECK:
        return ButtonCheck(hwnd);
    case BM_SETCHECK: {
        {
            std::lock_guard lock(g_mutex);
            g_checks[hwnd] = static_cast<LRESULT>(wParam);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_NCDESTROY: {
        std::lock_guard lock(g_mutex);
        // Handles can be used again, and a new button must not start with an old one's check.
        g_checks.erase(hwnd);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT ButtonCheck(HWND hwnd)
{
    std::lock_guard lock(g_mutex);
    // find, not operator[], so that asking does not add an entry.
    const auto it = g_checks.find(hwnd);
    return it == g_checks.end() ? BST_UNCHECKED : it->second;
}

std::vector<ListItemView> ListItems(HWND hwnd)
{
    std::lock_guard lock(g_mutex);
    std::vector<ListItemView> items;
    const auto it = g_lists.find(hwnd);
    if (it == g_lists.end()) return items;
    for (size_t i = 0; i < it->second.items.size(); ++i) {
        // List boxes have a flag for every item. A combo box has none, so the comparison with its
        // selection decides, and CB_ERR (-1) equals no index.
        const bool selected = i < it->second.selected.size() ? it->second.selected[i]
                                                             : it->second.selection == static_cast<LRESULT>(i);
        items.push_back({it->second.items[i], selected});
    }
    return items;
}

LRESULT ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case LB_ADDSTRING: {
        auto text = reinterpret_cast<LPCWSTR>(lParam);
        {
            std::lock_guard lock(g_mutex);
            auto& list = g_lists[hwnd];
            list.items.emplace_back(text ? text : u"");
            // Added together with the item, to keep both vectors the same length.
            list.selected.push_back(false);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        std::lock_guard lock(g_mutex);
        // The new item's index: the third item added returns 2. The lock is taken a second time
        // because InvalidateRect ran without it.
        return static_cast<LRESULT>(g_lists[hwnd].items.size() - 1);
    }
    case LB_RESETCONTENT: {
        std::lock_guard lock(g_mutex);
        g_lists[hwnd] = ComboList{};
        return 0;
    }
    case LB_GETCOUNT: {
        std::lock_guard lock(g_mutex);
        return static_cast<LRESULT>(g_lists[hwnd].items.size());
    }
    case LB_GETSEL: {
        std::lock_guard lock(g_mutex);
        const auto& list = g_lists[hwnd];
        return wParam < list.selected.size() ? (list.selected[wParam] ? 1 : 0) : LB_ERR;
    }
    case LB_GETSELCOUNT: {
        std::lock_guard lock(g_mutex);
        const auto& list = g_lists[hwnd];
        return static_cast<LRESULT>(std::count(list.selected.begin(), list.selected.end(), true));
    }
    case LB_SETSEL: {
        // lParam -1: every item.
        {
            std::lock_guard lock(g_mutex);
            auto& list = g_lists[hwnd];
            // Narrowed to int so that -1 is recognised. Any other index outside the list returns
            // LB_ERR without a repaint.
            const auto index = static_cast<int>(lParam);
            if (index == -1)
                std::fill(list.selected.begin(), list.selected.end(), wParam != 0);
            else if (index >= 0 && static_cast<size_t>(index) < list.selected.size())
                list.selected[static_cast<size_t>(index)] = wParam != 0;
            else
                return LB_ERR;
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case LB_GETTEXTLEN:
    case LB_GETTEXT:
        return ItemText(hwnd, wParam, message == LB_GETTEXT ? reinterpret_cast<LPWSTR>(lParam) : nullptr,
                        message == LB_GETTEXT);
    case WM_LBUTTONUP: {
        if (!IsWindowEnabled(hwnd)) return 0;
        // The high word is unsigned; the cast brings back the sign of a point above the box,
        // 0xFFFC being -4, which max then turns into 0.
        const int y = static_cast<int16_t>(HIWORD(static_cast<DWORD>(lParam)));
        // Rows are counted from the top of the box: y = 40 gives 40 / 16 = 2, the third item.
        const size_t index = static_cast<size_t>(std::max(y, 0) / kListBoxItemHeight);
        {
            std::lock_guard lock(g_mutex);
            auto& list = g_lists[hwnd];
            // A click below the last item changes nothing and reports nothing.
            if (index >= list.selected.size()) return 0;
            if (StyleOf(hwnd) & LBS_MULTIPLESEL) {
                list.selected[index] = !list.selected[index];
            } else {
                // Single selection: the other flags are cleared first, so exactly one is left set.
                std::fill(list.selected.begin(), list.selected.end(), false);
                list.selected[index] = true;
            }
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        // Reported for every click that hits an item, even one already selected.
        if (StyleOf(hwnd) & LBS_NOTIFY) Notify(hwnd, LBN_SELCHANGE);
        return 0;
    }
    case WM_NCDESTROY: {
        std::lock_guard lock(g_mutex);
        g_lists.erase(hwnd);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT ComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case CB_ADDSTRING: {
        auto text = reinterpret_cast<LPCWSTR>(lParam);
        std::lock_guard lock(g_mutex);
        auto& list = g_lists[hwnd];
        // Only items grows here; ListItems relies on the empty flags to recognise a combo box.
        list.items.emplace_back(text ? text : u"");
        return static_cast<LRESULT>(list.items.size() - 1);
    }
    case CB_RESETCONTENT: {
        std::lock_guard lock(g_mutex);
        g_lists[hwnd] = ComboList{};
        return 0;
    }
    case CB_GETCOUNT: {
        std::lock_guard lock(g_mutex);
        return static_cast<LRESULT>(g_lists[hwnd].items.size());
    }
    case CB_GETCURSEL: {
        std::lock_guard lock(g_mutex);
        return g_lists[hwnd].selection;
    }
    case CB_GETLBTEXTLEN:
    case CB_GETLBTEXT:
        return ItemText(hwnd, wParam, message == CB_GETLBTEXT ? reinterpret_cast<LPWSTR>(lParam) : nullptr,
                        message == CB_GETLBTEXT);
    case CB_SETCURSEL: {
        std::u16string item;
        {
            std::lock_guard lock(g_mutex);
            auto& list = g_lists[hwnd];
            // An index past the end, -1 included, clears the selection and leaves the window's
            // text alone.
            if (wParam >= list.items.size()) {
                list.selection = CB_ERR;
                return CB_ERR;
            }
            list.selection = static_cast<LRESULT>(wParam);
            // Copied because SetWindowTextW runs after the lock is released, when the list may
            // already have changed.
            item = list.items[wParam];
        }
        SetWindowTextW(hwnd, item.c_str());
        return static_cast<LRESULT>(wParam);
    }
    case WM_CHAR: {
        const auto c = static_cast<WCHAR>(wParam);
        // One unit more than the length, for the terminator GetWindowTextW writes; the resize then
        // cuts it off. For "ab" the buffer holds 3 units and ends with 2.
        std::u16string text(static_cast<size_t>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)) + 1, u'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
        if (c == 0x08) {
            // Backspace on an empty field changes nothing, so the parent is not told.
            if (text.empty()) return 0;
            text.pop_back();
        } else if (c >= 0x20) {
            text.push_back(c);
        } else {
            // Other control characters, such as Enter (0x0D), are neither added nor reported.
            return 0;
        }
        // Set before both notifications, so that their handlers read the new text.
        SetWindowTextW(hwnd, text.c_str());
        Notify(hwnd, CBN_EDITUPDATE);
        Notify(hwnd, CBN_EDITCHANGE);
        return 0;
    }
    case WM_NCDESTROY: {
        std::lock_guard lock(g_mutex);
        g_lists.erase(hwnd);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
