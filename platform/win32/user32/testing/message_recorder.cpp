/*
 * Keeps the messages in a chosen range that reach an invisible window of its own, found again from
 * the static Proc through a locked map by handle, until Take hands them over.
 */
#include "platform/win32/user32/testing/message_recorder.h"

#include <map>
#include <mutex>

namespace {
std::mutex g_lock;
std::map<HWND, MessageRecorder*> g_recorders;
}  // namespace

MessageRecorder::MessageRecorder(UINT first, UINT last) : first_(first), last_(last)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &MessageRecorder::Proc;
    wc.lpszClassName = u"SpxMessageRecorder";
    // The result is ignored: for a second recorder the class already exists.
    RegisterClassExW(&wc);
    window_ = CreateWindowExW(0, u"SpxMessageRecorder", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    std::lock_guard guard(g_lock);
    // Entered after creation, so the window's creation messages are not kept.
    g_recorders[window_] = this;
}

MessageRecorder::~MessageRecorder()
{
    {
        std::lock_guard guard(g_lock);
        // Removed before the window is destroyed, so Proc no longer finds this recorder.
        g_recorders.erase(window_);
    }
    if (IsWindow(window_)) DestroyWindow(window_);
    PumpPendingMessages();
}

std::vector<MSG> MessageRecorder::Take()
{
    // Delivers posted messages first, so they are included.
    PumpPendingMessages();
    std::vector<MSG> taken;
    taken.swap(kept_);
    return taken;
}

LRESULT MessageRecorder::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MessageRecorder* recorder = nullptr;
    {
        std::lock_guard guard(g_lock);
        auto found = g_recorders.find(hwnd);
        if (found != g_recorders.end()) recorder = found->second;
    }
    if (recorder && message >= recorder->first_ && message <= recorder->last_)
        recorder->kept_.push_back(MSG{hwnd, message, wParam, lParam, 0, {}});
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
