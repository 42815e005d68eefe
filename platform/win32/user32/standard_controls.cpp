#include "platform/win32/user32/standard_controls.h"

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

namespace {

struct ComboList {
    std::vector<std::u16string> items;
    LRESULT selection = CB_ERR;
};

std::mutex g_mutex;
std::map<HWND, ComboList> g_lists;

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
    if (message == WM_LBUTTONUP) {
        if (IsWindowEnabled(hwnd)) Notify(hwnd, BN_CLICKED);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT ComboBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case CB_ADDSTRING: {
        auto text = reinterpret_cast<LPCWSTR>(lParam);
        std::lock_guard lock(g_mutex);
        auto& list = g_lists[hwnd];
        list.items.emplace_back(text ? text : u"");
        return static_cast<LRESULT>(list.items.size() - 1);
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
    case CB_GETLBTEXT: {
        std::u16string item;
        {
            std::lock_guard lock(g_mutex);
            const auto& items = g_lists[hwnd].items;
            if (wParam >= items.size()) return CB_ERR;
            item = items[wParam];
        }
        if (message == CB_GETLBTEXT) {
            auto buffer = reinterpret_cast<LPWSTR>(lParam);
            if (!buffer) return CB_ERR;
            std::copy(item.begin(), item.end(), buffer);
            buffer[item.size()] = 0;
        }
        return static_cast<LRESULT>(item.size());
    }
    case CB_SETCURSEL: {
        std::u16string item;
        {
            std::lock_guard lock(g_mutex);
            auto& list = g_lists[hwnd];
            if (wParam >= list.items.size()) {
                list.selection = CB_ERR;
                return CB_ERR;
            }
            list.selection = static_cast<LRESULT>(wParam);
            item = list.items[wParam];
        }
        SetWindowTextW(hwnd, item.c_str());
        return static_cast<LRESULT>(wParam);
    }
    case WM_CHAR: {
        const auto c = static_cast<WCHAR>(wParam);
        std::u16string text(static_cast<size_t>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)) + 1, u'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
        if (c == 0x08) {
            if (text.empty()) return 0;
            text.pop_back();
        } else if (c >= 0x20) {
            text.push_back(c);
        } else {
            return 0;
        }
        SetWindowTextW(hwnd, text.c_str());
        Notify(hwnd, CBN_EDITUPDATE);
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
