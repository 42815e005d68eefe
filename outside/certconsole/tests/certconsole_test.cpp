// The certified-audio console stand-in: its titled window, and a close request that ends its loop.
#include <gtest/gtest.h>

#include <string>

#include "outside/certconsole/certconsole.h"
#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/window.h"

namespace {

TEST(Certconsole, ItsWindowIsTitledAndAClosedWindowEndsTheLoop)
{
    HWND window = CreateCertconsoleWindow(nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    char16_t title[64] = {};
    ASSERT_GT(GetWindowTextW(window, title, 64), 0);
    EXPECT_EQ(std::u16string(title), kCertconsoleTitle);
    // Posting only queues WM_CLOSE, so the window stays until the loop below dispatches it.
    ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
    MSG msg{};
    int dispatched = 0;
    // GetMessageW comes first in the condition, so msg holds WM_QUIT when that ends the loop. The
    // cap of 100 stops a run of other messages, and the WM_QUIT check then fails.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0 && dispatched < 100) {
        DispatchMessageW(&msg);
        ++dispatched;
    }
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_FALSE(IsWindow(window));
}

}  // namespace
