/*
 * Pins down the order in which a thread's message queue hands out work: sent messages before
 * posted ones, posted ones before due timers and before quit. The fixture gives each test a window
 * and a manual clock, so timers come due when the test advances it. QueueProc logs what it handles
 * in g_handled, and tests compare that log with the expected order. TearDown drains what is left,
 * since the queue belongs to the thread and outlives the test.
 */
#include "platform/win32/user32/message_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/wdm/virtual_clock.h"
#include "platform/win32/user32/window.h"

namespace {

std::vector<UINT> g_handled;

// Window timers run on the kernel host's clock: manual for the test, moved in milliseconds.
struct ManualMilliseconds {
    kernel_host::ManualClockScope manual;
    void Advance(LONGLONG milliseconds) { kernel_host::VirtualClock::Advance(std::chrono::milliseconds(milliseconds)); }
};

LRESULT QueueProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Timers are logged as 0x10000 plus their id, above the 16-bit message numbers, so the two
    // cannot be confused.
    if (message >= WM_USER || message == WM_TIMER) g_handled.push_back(message == WM_TIMER ? 0x10000 + static_cast<UINT>(wParam) : message);
    // The doubled wParam lets a sender see that the procedure's own result came back: 21 gives 42.
    if (message == WM_USER + 50) return static_cast<LRESULT>(wParam * 2);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class MessageQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_handled.clear();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = QueueProc;
        wc.lpszClassName = u"QueueTestClass";
        RegisterClassExW(&wc);
        window_ = CreateWindowExW(0, u"QueueTestClass", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(window_);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    ManualMilliseconds clock_;
    HWND window_ = nullptr;
};

TEST_F(MessageQueueTest, PeekWithFilterTakesOnlyMatchingMessages)
{
    PostMessageW(window_, WM_USER + 1, 0, 0);
    PostMessageW(window_, MM_MIXM_CONTROL_CHANGE, 1, 0);
    PostMessageW(window_, WM_USER + 2, 0, 0);
    PostMessageW(window_, MM_MIXM_CONTROL_CHANGE, 2, 0);
    MSG m;
    std::vector<WPARAM> drained;
    while (PeekMessageW(&m, window_, MM_MIXM_CONTROL_CHANGE, MM_MIXM_CONTROL_CHANGE, PM_REMOVE)) drained.push_back(m.wParam);
    EXPECT_EQ(drained, (std::vector<WPARAM>{1, 2}));
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1);  // still there, NOREMOVE kept it
    // The return value counts the messages dispatched; the two taken by the filter are gone from
    // the queue.
    EXPECT_EQ(PumpPendingMessages(), 2);
    EXPECT_EQ(g_handled, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
}

TEST_F(MessageQueueTest, SentFromAnotherThreadIsHandledBeforeEarlierPostedOnes)
{
    PostMessageW(window_, WM_USER + 1, 0, 0);
    std::atomic<LRESULT> result{0};
    std::thread other([&] {
        result = SendMessageW(window_, WM_USER + 50, 21, 0);  // blocks until this thread handles it
        PostMessageW(window_, WM_USER + 2, 0, 0);
    });
    // Waiting for the later post, this thread answers the send although WM_USER + 1 was queued first.
    MSG m;
    // The filter admits WM_USER + 2 alone, yet the wait still runs the send. That lets the other
    // thread go on and post the message that ends the wait; joining before this call would leave
    // both threads blocked.
    ASSERT_GT(GetMessageW(&m, nullptr, WM_USER + 2, WM_USER + 2), 0);
    other.join();
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(g_handled, (std::vector<UINT>{WM_USER + 50}));
    // GetMessageW took the message without handling it, so it has to be dispatched by hand.
    DispatchMessageW(&m);
    PumpPendingMessages();
    EXPECT_EQ(g_handled, (std::vector<UINT>{WM_USER + 50, WM_USER + 2, WM_USER + 1}));
}

TEST_F(MessageQueueTest, SendOnTheSameThreadCallsTheProcedureAtOnce)
{
    PostMessageW(window_, WM_USER + 1, 0, 0);
    EXPECT_EQ(SendMessageW(window_, WM_USER + 50, 5, 0), 10);
    EXPECT_EQ(g_handled, (std::vector<UINT>{WM_USER + 50}));
}

TEST_F(MessageQueueTest, TimerFiresOnlyAfterTheVirtualClockMoved)
{
    ASSERT_EQ(SetTimer(window_, 555, 120000, nullptr), 555u);
    clock_.Advance(119999);
    EXPECT_EQ(PumpPendingMessages(), 0);
    clock_.Advance(1);
    EXPECT_EQ(PumpPendingMessages(), 1);
    EXPECT_EQ(g_handled, (std::vector<UINT>{0x10000 + 555}));
    // Periodic, and several elapsed periods still give one message.
    clock_.Advance(360000);
    // Three periods of 120000 have passed since the last message.
    EXPECT_EQ(PumpPendingMessages(), 1);
    EXPECT_TRUE(KillTimer(window_, 555));
    EXPECT_FALSE(KillTimer(window_, 555));
    clock_.Advance(120000);
    EXPECT_EQ(PumpPendingMessages(), 0);
}

TEST_F(MessageQueueTest, SettingATimerAgainRestartsIt)
{
    SetTimer(window_, 1, 1000, nullptr);
    clock_.Advance(900);
    // Counted from here the timer is due at 1900 and not at 1000: nothing at 1800, one message at
    // 1900.
    SetTimer(window_, 1, 1000, nullptr);
    clock_.Advance(900);
    EXPECT_EQ(PumpPendingMessages(), 0);
    clock_.Advance(100);
    EXPECT_EQ(PumpPendingMessages(), 1);
}

TEST_F(MessageQueueTest, PostedMessagesComeBeforeDueTimers)
{
    SetTimer(window_, 7, 10, nullptr);
    clock_.Advance(10);
    // The timer is already due when this is posted, and still comes second.
    PostMessageW(window_, WM_USER + 3, 0, 0);
    PumpPendingMessages();
    EXPECT_EQ(g_handled, (std::vector<UINT>{WM_USER + 3, 0x10000 + 7}));
}

TEST_F(MessageQueueTest, GetMessageWaitsForTheClockAndRunsIdleActions)
{
    SetTimer(window_, 9, 500, nullptr);
    // The manual clock would stand still while GetMessageW waits, so the idle action, run during
    // that wait, moves it to the due time.
    QueueIdleAction([this] { clock_.Advance(500); });
    MSG m;
    ASSERT_GT(GetMessageW(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(m.wParam, 9u);
}

TEST_F(MessageQueueTest, QuitEndsGetMessageAfterQueuedWork)
{
    PostMessageW(window_, WM_USER + 1, 0, 0);
    PostQuitMessage(3);
    MSG m;
    ASSERT_GT(GetMessageW(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, WM_USER + 1);
    // Quit is held back until the posted message is out; then GetMessageW returns 0 and wParam
    // carries the exit code.
    EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.wParam, 3u);
}

TEST_F(MessageQueueTest, MessagesOfADestroyedWindowAreDropped)
{
    HWND other = CreateWindowExW(0, u"QueueTestClass", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    PostMessageW(other, WM_USER + 9, 0, 0);
    SetTimer(other, 1, 10, nullptr);
    DestroyWindow(other);
    clock_.Advance(10);
    // Neither the queued message nor the timer, due by now, outlives its window.
    EXPECT_EQ(PumpPendingMessages(), 0);
    EXPECT_FALSE(PostMessageW(other, WM_USER, 0, 0));
}

TEST_F(MessageQueueTest, RegisteredMessagesAreSharedByNameWithoutCase)
{
    UINT a = RegisterWindowMessageW(u"WM_KNOBCTRL_SCROLL");
    EXPECT_GE(a, REGISTERED_MESSAGE_FIRST);
    EXPECT_EQ(RegisterWindowMessageW(u"wm_knobctrl_scroll"), a);
    EXPECT_NE(RegisterWindowMessageW(u"WM_TRANSITION_NOTIFY"), a);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}

void CALLBACK_Timer(HWND, UINT, UINT_PTR, DWORD) { g_handled.push_back(0xABC); }

TEST_F(MessageQueueTest, ThreadTimerWithProcedureIsCalledByDispatch)
{
    // Without a window SetTimer picks the id itself, so the returned one is kept. The timer needs
    // its own KillTimer, because it does not belong to the window that TearDown destroys.
    UINT_PTR id = SetTimer(nullptr, 0, 20, CALLBACK_Timer);
    ASSERT_NE(id, 0u);
    clock_.Advance(20);
    PumpPendingMessages();
    EXPECT_EQ(g_handled, (std::vector<UINT>{0xABC}));
    KillTimer(nullptr, id);
}

}  // namespace
