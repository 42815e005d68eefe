/*
 * Gives each thread a queue of posted messages, messages sent by other threads, timers, a quit
 * flag and idle actions. A peek first runs the sent messages, then looks for a posted message,
 * then the quit flag, then a timer that is due; GetMessageW runs an idle action or sleeps when all
 * of these give nothing. The queues share the one mutex in the user state, and functions ending in
 * Locked expect it to be held. Window procedures, timer procedures and idle actions run without
 * it, since they may call back into these functions.
 */
#include "platform/win32/user32/message_queue.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/base/wide_string.h"
#include "platform/win32/user32/display.h"
#include "platform/win32/user32/gdi.h"
#include "platform/win32/user32/user_clock.h"
#include "platform/win32/user32/user_state.h"
#include "platform/win32/user32/window.h"

using user_state::FindLocked;
using user_state::Get;
using user_state::SentMessage;
using user_state::ThreadQueue;
using user_state::Window;

namespace {

const HWND kBroadcast = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0xFFFF));
constexpr UINT kTimerMinimum = 10;
// A depth and not a flag, because a procedure handling a sent message can itself send and handle
// another before it returns.
thread_local int t_inSend = 0;
// Ids for timers without a window; read and advanced under the user state's mutex.
UINT_PTR g_nextThreadTimer = 0x7FFF0000;

// True for a descendant at any depth, but not for the window itself. An unknown handle ends the
// walk with false.
bool IsChildLocked(HWND parent, HWND hwnd)
{
    Window* w = FindLocked(hwnd);
    while (w && w->parent) {
        if (w->parent == parent) return true;
        w = FindLocked(w->parent);
    }
    return false;
}

// A null window accepts everything, -1 accepts just messages without a window, and a real one also
// accepts those of its descendants. Two zero filters mean no range check.
bool MatchesLocked(const MSG& m, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (hwnd == reinterpret_cast<HWND>(-1)) {
        if (m.hwnd) return false;
    } else if (hwnd && m.hwnd != hwnd && !IsChildLocked(hwnd, m.hwnd)) {
        return false;
    }
    return (filterMin == 0 && filterMax == 0) || (m.message >= filterMin && m.message <= filterMax);
}

LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The procedure is copied out under the lock and called after it is released. A window that is
    // gone answers 0.
    WNDPROC proc;
    {
        std::lock_guard lock(Get().mutex);
        Window* w = FindLocked(hwnd);
        if (!w) return 0;
        proc = w->proc;
    }
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// Handles every message other threads have sent to this thread's windows.
void HandleSentMessages(const std::shared_ptr<ThreadQueue>& queue)
{
    for (;;) {
        std::shared_ptr<SentMessage> m;
        {
            std::lock_guard lock(Get().mutex);
            if (queue->sent.empty()) return;
            // Taken off the queue before it runs, so a nested call of this function from the
            // procedure can't run it a second time.
            m = queue->sent.front();
            queue->sent.pop_front();
        }
        ++t_inSend;
        LRESULT result = CallProc(m->hwnd, m->message, m->wParam, m->lParam);
        --t_inSend;
        std::lock_guard lock(Get().mutex);
        m->result = result;
        m->done = true;
        // The message doesn't say who sent it, so every queue is woken and each sender checks its
        // own done flag. Setting the flag under the mutex keeps a sender from missing it between
        // its check and its wait.
        for (auto& [thread, q] : Get().queues) q->wake.notify_all();
    }
}

ULONGLONG NextTimerDueLocked(const ThreadQueue& queue)
{
    // With no timers this stays at the largest value, which callers read as not due.
    ULONGLONG due = ~0ull;
    for (const auto& t : queue.timers) due = std::min(due, t.due);
    return due;
}

bool PeekInternal(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove, bool allowQuit)
{
    // Input and sent messages are handled before the lock is taken, as both can add posted
    // messages that the search below should find.
    DisplayPumpInput();
    auto queue = user_state::CurrentQueue();
    HandleSentMessages(queue);
    std::lock_guard lock(Get().mutex);
    for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
        if (!MatchesLocked(*it, hwnd, filterMin, filterMax)) continue;
        *msg = *it;
        if (remove & PM_REMOVE) queue->posted.erase(it);
        return true;
    }
    // Reached when no posted message matched, so quit waits behind matching posts. It ignores the
    // window and message filters, and a caller that doesn't allow quit gets no timers either while
    // it is pending.
    if (queue->quit) {
        if (!allowQuit) return false;
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0, 0, {0, 0}};
        if (remove & PM_REMOVE) queue->quit = false;
        return true;
    }
    const ULONGLONG now = UserClockNow();
    user_state::Timer* chosen = nullptr;
    for (auto& t : queue->timers) {
        if (t.due > now) continue;
        MSG candidate{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), 0, {0, 0}};
        if (!MatchesLocked(candidate, hwnd, filterMin, filterMax)) continue;
        // The timer overdue longest wins; on a tie the one set earlier in the list stays chosen.
        if (!chosen || t.due < chosen->due) chosen = &t;
    }
    // The next due time counts from now: a 100 ms timer due at 1000 and removed at 1350 is next
    // due at 1450. Without PM_REMOVE it stays due and is found again.
    if (chosen) {
        *msg = MSG{chosen->hwnd, WM_TIMER, chosen->id, reinterpret_cast<LPARAM>(chosen->proc),
                   static_cast<DWORD>(now), Get().cursor};
        // A timer that was due several times over still gives one WM_TIMER.
        if (remove & PM_REMOVE) chosen->due = now + chosen->elapse;
        return true;
    }
    return false;
}

// Waits until something may have arrived for this thread: a post, a send, a quit, a timer, a
// clock step, an idle action or the display's input; no longer than limit milliseconds.
void WaitForWork(const std::shared_ptr<ThreadQueue>& queue, ULONGLONG limit = DisplayBackend::kWaitForever)
{
    // Nothing is left to handle: windows paint and the screen is brought up to date before the thread
    // sleeps, as WM_PAINT comes when the queue is empty.
    PaintPendingWindows(nullptr);
    DisplayPresent();
    std::unique_lock lock(Get().mutex);
    // Painting may have posted something, so the queue is checked under the same lock the wait
    // releases; a post made after this check then wakes the wait.
    if (!queue->posted.empty() || !queue->sent.empty() || queue->quit || !queue->idleActions.empty()) return;
    const ULONGLONG due = NextTimerDueLocked(*queue);
    const ULONGLONG now = UserClockNow();
    if (due <= now) return;
    // With a real clock, no limit and a timer due in 250 ms, the wait is 100 ms. With any other
    // clock the timers don't shorten it. Returning doesn't prove that work arrived, so GetMessageW
    // looks again.
    ULONGLONG wait = limit;
    // Bounded, so that a clock swapped in by a test is noticed.
    if (UserClockFollowsRealTime()) wait = std::min<ULONGLONG>(wait, std::min<ULONGLONG>(due - now, 100));
    if (queue->display) {
        // DisplayWait does not release this lock itself, and other threads need it to post while
        // this one sleeps.
        lock.unlock();
        DisplayWait(wait);
    } else if (wait == DisplayBackend::kWaitForever) {
        queue->wake.wait(lock);
    } else {
        queue->wake.wait_for(lock, std::chrono::milliseconds(wait));
    }
}

}  // namespace

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadQueue> target;
    std::shared_ptr<ThreadQueue> own;
    {
        std::lock_guard lock(Get().mutex);
        Window* w = FindLocked(hwnd);
        if (!w) return 0;
        // A window of the calling thread is called directly, without the queue; target stays null
        // for it.
        if (w->thread != std::this_thread::get_id()) {
            target = w->queue;
            own = user_state::QueueOfThreadLocked(std::this_thread::get_id());
        }
    }
    if (!target) return CallProc(hwnd, message, wParam, lParam);
    // Shared by the sender and the receiving queue, so it lives until both have let go of it.
    auto m = std::make_shared<SentMessage>();
    m->hwnd = hwnd;
    m->message = message;
    m->wParam = wParam;
    m->lParam = lParam;
    {
        std::lock_guard lock(Get().mutex);
        target->sent.push_back(m);
        user_state::WakeQueueLocked(*target);
    }
    // While waiting, this thread still answers messages sent to it, so two threads that send to
    // each other do not lock up.
    for (;;) {
        HandleSentMessages(own);
        std::unique_lock lock(Get().mutex);
        if (m->done) return m->result;
        // A message that arrived after HandleSentMessages returned has already given its wake;
        // waiting now could sleep through it while its sender waits for us.
        if (!own->sent.empty()) continue;
        own->wake.wait(lock);
    }
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard lock(Get().mutex);
    const DWORD time = static_cast<DWORD>(UserClockNow());
    // Each top-level window gets its own copy in its own thread's queue, and the result is TRUE
    // even when there are none.
    if (hwnd == kBroadcast) {
        for (HWND h : Get().topLevel) {
            Window* w = FindLocked(h);
            if (!w) continue;
            w->queue->posted.push_back(MSG{h, message, wParam, lParam, time, Get().cursor});
            user_state::WakeQueueLocked(*w->queue);
        }
        return TRUE;
    }
    std::shared_ptr<ThreadQueue> queue;
    // Without a window the message goes to the calling thread's own queue, with a null hwnd.
    if (!hwnd) {
        queue = user_state::QueueOfThreadLocked(std::this_thread::get_id());
    } else {
        Window* w = FindLocked(hwnd);
        if (!w) return FALSE;
        queue = w->queue;
    }
    queue->posted.push_back(MSG{hwnd, message, wParam, lParam, time, Get().cursor});
    user_state::WakeQueueLocked(*queue);
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    auto queue = user_state::CurrentQueue();
    std::lock_guard lock(Get().mutex);
    // Quit is a flag and not a posted message, so a second call before it is fetched just replaces
    // the exit code.
    queue->quit = true;
    queue->quitCode = exitCode;
    user_state::WakeQueueLocked(*queue);
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove)
{
    if (!msg) return FALSE;
    return PeekInternal(msg, hwnd, filterMin, filterMax, remove, true) ? TRUE : FALSE;
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (!msg) return -1;
    if (hwnd && hwnd != reinterpret_cast<HWND>(-1) && !IsWindow(hwnd)) return -1;
    auto queue = user_state::CurrentQueue();
    for (;;) {
        if (PeekInternal(msg, hwnd, filterMin, filterMax, PM_REMOVE, true)) return msg->message != WM_QUIT;
        // One action runs at a time and the queue is looked at again after it, so messages it
        // posted come before the next action.
        if (RunIdleAction()) continue;
        WaitForWork(queue);
    }
}

BOOL WaitMessage()
{
    WaitForWork(user_state::CurrentQueue());
    return TRUE;
}

// Waits at most once, so FALSE can come before the time is up. A pending idle action ends the wait
// early but isn't counted as input.
BOOL MsgWaitForInput(DWORD milliseconds)
{
    DisplayPumpInput();
    auto queue = user_state::CurrentQueue();
    WaitForWork(queue, milliseconds);
    DisplayPumpInput();
    std::lock_guard lock(Get().mutex);
    return !queue->posted.empty() || !queue->sent.empty() || queue->quit || NextTimerDueLocked(*queue) <= UserClockNow();
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (!msg) return 0;
    // For a timer with a procedure, lParam carries its address. It is called in place of the
    // window procedure, so it works without a window too.
    if (msg->message == WM_TIMER && msg->lParam) {
        reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    if (!msg->hwnd) return 0;
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

BOOL InSendMessage() { return t_inSend > 0 ? TRUE : FALSE; }

UINT RegisterWindowMessageW(LPCWSTR name)
{
    if (!name || !name[0]) return 0;
    std::lock_guard lock(Get().mutex);
    auto& table = Get().registeredMessages;
    // The key is upper-cased for ASCII letters, so names that differ just in such case share an
    // id. Known names are looked up before the limit check and still resolve once the ids up to
    // 0xFFFF have run out.
    std::u16string key = WideUpperAscii(name);
    if (auto it = table.find(key); it != table.end()) return it->second;
    if (Get().nextRegisteredMessage > 0xFFFF) return 0;
    UINT id = Get().nextRegisteredMessage++;
    table.emplace(key, id);
    return id;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc)
{
    std::lock_guard lock(Get().mutex);
    std::shared_ptr<ThreadQueue> queue;
    if (hwnd) {
        Window* w = FindLocked(hwnd);
        if (!w) return 0;
        queue = w->queue;
    } else {
        queue = user_state::QueueOfThreadLocked(std::this_thread::get_id());
        // The caller's id is ignored without a window; the returned one is what KillTimer needs.
        id = g_nextThreadTimer++;
    }
    elapse = std::clamp<UINT>(elapse, kTimerMinimum, 0x7FFFFFFF);
    const ULONGLONG due = UserClockNow() + elapse;
    for (auto& t : queue->timers) {
        // The same window and id restart the existing timer with the new period and procedure
        // instead of adding a second.
        if (t.hwnd == hwnd && t.id == id) {
            t = user_state::Timer{hwnd, id, elapse, due, proc};
            // Zero would read as failure, so a window's timer with id 0 returns 1, though it is
            // stored and killed under 0.
            return id ? id : 1;
        }
    }
    queue->timers.push_back(user_state::Timer{hwnd, id, elapse, due, proc});
    user_state::WakeQueueLocked(*queue);
    return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    std::lock_guard lock(Get().mutex);
    std::shared_ptr<ThreadQueue> queue;
    if (hwnd) {
        Window* w = FindLocked(hwnd);
        if (!w) return FALSE;
        queue = w->queue;
    } else {
        queue = user_state::QueueOfThreadLocked(std::this_thread::get_id());
    }
    // WM_TIMER is made when the queue is peeked and not stored among the posted messages, so
    // removing the timer leaves none behind.
    return std::erase_if(queue->timers, [&](const user_state::Timer& t) { return t.hwnd == hwnd && t.id == id; })
               ? TRUE
               : FALSE;
}

void QueueIdleAction(std::function<void()> action, const void* owner)
{
    auto queue = user_state::CurrentQueue();
    std::lock_guard lock(Get().mutex);
    // The action lands in the caller's own queue, so there is no sleeping thread to wake.
    queue->idleActions.push_back({std::move(action), owner});
}

size_t DropIdleActions(const void* owner)
{
    // Actions queued with a null owner can't be dropped this way. For a real owner the queues of
    // all threads are searched.
    if (!owner) return 0;
    std::vector<std::function<void()>> dropped;  // destroyed after the lock: their captures may do anything
    {
        std::lock_guard lock(Get().mutex);
        for (auto& [thread, queue] : Get().queues) {
            auto& actions = queue->idleActions;
            for (auto it = actions.begin(); it != actions.end();) {
                if (it->owner != owner) {
                    ++it;
                    continue;
                }
                dropped.push_back(std::move(it->run));
                it = actions.erase(it);
            }
        }
    }
    return dropped.size();
}

BOOL RunIdleAction()
{
    auto queue = user_state::CurrentQueue();
    std::function<void()> action;
    {
        std::lock_guard lock(Get().mutex);
        if (queue->idleActions.empty()) return FALSE;
        // Moved out and popped before it runs, so the action can queue others or run the next one
        // itself.
        action = std::move(queue->idleActions.front().run);
        queue->idleActions.pop_front();
    }
    action();
    return TRUE;
}

size_t PendingIdleActions()
{
    auto queue = user_state::CurrentQueue();
    std::lock_guard lock(Get().mutex);
    return queue->idleActions.size();
}

int PumpPendingMessages()
{
    int count = 0;
    MSG msg;
    // Quit is not allowed here, so it stays pending for the thread's GetMessageW loop. Messages
    // posted while dispatching are handled too; sent messages run inside the peek and aren't
    // counted.
    while (PeekInternal(&msg, nullptr, 0, 0, PM_REMOVE, false)) {
        DispatchMessageW(&msg);
        ++count;
    }
    PaintPendingWindows(nullptr);
    DisplayPresent();
    return count;
}
