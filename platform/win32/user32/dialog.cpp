/*
 * Creates dialogs from templates, runs them modally and gives their windows default behaviour. A
 * template is found among the registered ones or through the loader, then becomes a hidden window,
 * its controls and a WM_INITDIALOG message. EndDialog destroys nothing: it records a result in
 * g_endings, which the modal loop polls between messages before the window is destroyed.
 * DefDlgProcW offers messages to the dialog's procedure first and removes the record at
 * WM_NCDESTROY. One mutex guards the loader, the templates and the records, and it is released
 * before calls that may run window procedures.
 */
#include "platform/win32/user32/dialog.h"

#include <map>
#include <mutex>
#include <utility>

#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/window.h"

namespace {

struct Ending {
    bool ended = false;
    INT_PTR result = 0;
};

std::mutex g_mutex;
DialogTemplateLoader g_loader = nullptr;
std::map<std::pair<HINSTANCE, WORD>, DialogTemplateInfo> g_templates;
// An entry exists from just after the window is created until DefDlgProcW sees WM_NCDESTROY;
// without one, EndDialog refuses the handle.
std::map<HWND, Ending> g_endings;

}  // namespace

void SetDialogTemplateLoader(DialogTemplateLoader loader)
{
    std::lock_guard lock(g_mutex);
    g_loader = loader;
}

void RegisterDialogTemplate(HINSTANCE module, WORD id, const DialogTemplateInfo& info)
{
    std::lock_guard lock(g_mutex);
    g_templates[{module, id}] = info;
}

void UnregisterDialogTemplate(HINSTANCE module, WORD id)
{
    std::lock_guard lock(g_mutex);
    g_templates.erase({module, id});
}

bool FindDialogTemplate(HINSTANCE module, LPCWSTR name, DialogTemplateInfo* out)
{
    if (!out) return false;
    DialogTemplateLoader loader;
    {
        std::lock_guard lock(g_mutex);
        // Only numeric names are looked up here; a string name goes straight to the loader.
        if (IS_INTRESOURCE(name)) {
            auto it = g_templates.find({module, static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name))});
            if (it != g_templates.end()) {
                *out = it->second;
                return true;
            }
        }
        // Copied under the lock and called after it, so a loader may itself register templates
        // without blocking on the mutex.
        loader = g_loader;
    }
    return loader && loader(module, name, out);
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, const DialogTemplateInfo* info, HWND parent, DLGPROC proc,
                                LPARAM initParam)
{
    if (!info) return nullptr;
    const std::u16string className = info->className.empty() ? std::u16string(kDialogClassName) : info->className;
    WNDCLASSEXW wc{};
    // The template's class must be a dialog class: one with room for the dialog's own values.
    if (!GetClassInfoExW(instance, className.c_str(), &wc) || wc.cbWndExtra < DLGWINDOWEXTRA) return nullptr;
    // The procedure is in place before the window hears its first message; a class library's own
    // creation hook (set for this window) still runs after it.
    struct Context {
        DLGPROC proc;
        WindowCreateHook outerHook;
        void* outerContext;
    } context{proc, nullptr, nullptr};
    GetThreadWindowCreateHook(&context.outerHook, &context.outerContext);
    SetThreadWindowCreateHook(
        [](HWND hwnd, void* c) {
            auto* ctx = static_cast<Context*>(c);
            SetWindowLongPtrW(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(ctx->proc));
            if (ctx->outerHook) ctx->outerHook(hwnd, ctx->outerContext);
        },
        &context);
    // Created hidden, so that it is not seen before its controls exist and WM_INITDIALOG has run;
    // the template's WS_VISIBLE is honoured at the end.
    HWND dialog = CreateWindowExW(info->exStyle, className.c_str(), info->caption.c_str(), info->style & ~WS_VISIBLE,
                                  info->x, info->y, info->cx, info->cy, parent, nullptr, instance, nullptr);
    // Cleared before the controls are created, so they are not given the dialog procedure, and
    // before context goes out of scope.
    SetThreadWindowCreateHook(nullptr, nullptr);
    if (!dialog) return nullptr;
    {
        std::lock_guard lock(g_mutex);
        // Must come before WM_INITDIALOG, whose handler may already call EndDialog; without an
        // entry that call would return FALSE.
        g_endings[dialog] = Ending{};
    }
    for (const DialogItemInfo& item : info->items) {
        if (!CreateWindowExW(0, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD, item.x, item.y, item.cx,
                             item.cy, dialog, reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(item.id)), instance, nullptr)) {
            DestroyWindow(dialog);
            return nullptr;
        }
    }
    // The first control a tab reaches takes the keyboard unless the dialog's procedure chose itself.
    HWND firstTab = nullptr;
    for (HWND child = GetWindow(dialog, GW_CHILD); child && !firstTab; child = GetWindow(child, GW_HWNDNEXT)) {
        const DWORD style = static_cast<DWORD>(GetWindowLongW(child, GWL_STYLE));
        if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && !(style & WS_DISABLED)) firstTab = child;
    }
    const LRESULT chooseFocus = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTab), initParam);
    // The handler may have destroyed either window, so both are checked again.
    if (chooseFocus && firstTab && IsWindow(dialog) && IsWindow(firstTab)) SetFocus(firstTab);
    if (IsWindow(dialog) && (info->style & WS_VISIBLE)) ShowWindow(dialog, SW_SHOWNORMAL);
    return IsWindow(dialog) ? dialog : nullptr;
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM initParam)
{
    DialogTemplateInfo info;
    if (!FindDialogTemplate(instance, name, &info)) return nullptr;
    return CreateDialogIndirectParamW(instance, &info, parent, proc, initParam);
}

BOOL IsDialogEnded(HWND dialog, INT_PTR* result)
{
    std::lock_guard lock(g_mutex);
    auto it = g_endings.find(dialog);
    if (it == g_endings.end() || !it->second.ended) return FALSE;
    if (result) *result = it->second.result;
    return TRUE;
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const DialogTemplateInfo* info, HWND parent, DLGPROC proc,
                                LPARAM initParam)
{
    if (!info) return -1;
    // Only an owner that was enabled is disabled, so a dialog opened over an already disabled
    // window does not enable it on leaving.
    const bool disableOwner = parent && IsWindowEnabled(parent);
    if (disableOwner) EnableWindow(parent, FALSE);
    HWND dialog = CreateDialogIndirectParamW(instance, info, parent, proc, initParam);
    INT_PTR result = -1;
    if (dialog) {
        if (!IsDialogEnded(dialog, nullptr)) ShowWindow(dialog, SW_SHOWNORMAL);
        MSG msg;
        while (IsWindow(dialog) && !IsDialogEnded(dialog, nullptr)) {
            BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got == 0) {
                PostQuitMessage(static_cast<int>(msg.wParam));  // the outer loop must see it too
                break;
            }
            if (got < 0) break;
            if (!IsDialogMessageW(dialog, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        // Leaves -1 in place when no ending is on record, as after WM_QUIT or when the window was
        // destroyed directly.
        IsDialogEnded(dialog, &result);
    }
    // The owner is enabled while the dialog still exists, since a disabled window cannot take the
    // activation when the dialog goes.
    if (disableOwner) EnableWindow(parent, TRUE);
    if (dialog && IsWindow(dialog)) DestroyWindow(dialog);
    return result;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM initParam)
{
    DialogTemplateInfo info;
    if (!FindDialogTemplate(instance, name, &info)) return -1;
    return DialogBoxIndirectParamW(instance, &info, parent, proc, initParam);
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    {
        std::lock_guard lock(g_mutex);
        auto it = g_endings.find(dialog);
        if (it == g_endings.end()) return FALSE;
        it->second = Ending{true, result};
    }
    // Outside the lock, because hiding can send messages to the dialog's procedure, which may call
    // IsDialogEnded or EndDialog.
    ShowWindow(dialog, SW_HIDE);
    PostMessageW(dialog, WM_NULL, 0, 0);  // wakes the modal loop
    return TRUE;
}

LRESULT DefDlgProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC));
    if (message == WM_NCDESTROY) {
        // The procedure runs before the record is erased and without the lock, so it can still ask
        // IsDialogEnded.
        if (proc) proc(hwnd, message, wParam, lParam);
        std::lock_guard lock(g_mutex);
        g_endings.erase(hwnd);
        return 0;
    }
    if (proc) {
        INT_PTR handled = proc(hwnd, message, wParam, lParam);
        // The answer to WM_INITDIALOG is itself the result, the choice of focus. For other
        // messages a nonzero answer only means handled: a procedure that stores 0x5EED in
        // DWLP_MSGRESULT and returns TRUE makes this return 0x5EED.
        if (handled) return message == WM_INITDIALOG ? handled : GetWindowLongPtrW(hwnd, DWLP_MSGRESULT);
    }
    switch (message) {
    case WM_INITDIALOG:
        return 0;
    case WM_CLOSE:
        // Closing is only a request: the dialog stays until its procedure acts on the command.
        PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
        return 0;
    case WM_KEYDOWN:
        // Esc cancels a dialog whose keys come without the dialog manager (a message loop that does not
        // call IsDialogMessageW, such as a host's around a library's dialog).
        if (wParam == VK_ESCAPE) {
            SendMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

// The dialog manager's keys: Esc is the cancel command. There are no controls to move between.
BOOL IsDialogMessageW(HWND dialog, MSG* msg)
{
    // Messages for other windows give FALSE, so the caller still translates and dispatches them.
    if (!msg || !IsWindow(dialog) || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    }
    return msg->message == WM_CHAR && msg->wParam == 0x1B;  // the key's character is the dialog manager's too
}
