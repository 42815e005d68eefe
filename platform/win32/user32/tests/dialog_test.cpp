#include "platform/win32/user32/dialog.h"

#include <gtest/gtest.h>

#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/window.h"

namespace {

HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(0x5000);
std::vector<UINT> g_dialogMessages;
LPARAM g_initParam = 0;

INT_PTR TestDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_dialogMessages.push_back(message);
    if (message == WM_INITDIALOG) {
        g_initParam = lParam;
        return TRUE;
    }
    if (message == WM_COMMAND) {
        EndDialog(hwnd, static_cast<INT_PTR>(LOWORD(wParam)));
        return TRUE;
    }
    return FALSE;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_dialogMessages.clear();
        DialogTemplateInfo info;
        info.style = WS_POPUP | WS_SYSMENU;
        info.cx = 300;
        info.cy = 200;
        info.caption = u"Settings";
        RegisterDialogTemplate(kModule, 104, info);
    }
};

TEST_F(DialogTest, ModalDialogReturnsTheIdGivenToEndDialog)
{
    HWND owner = CreateDialogParamW(kModule, MAKEINTRESOURCEW(104), nullptr, TestDialogProc, 0);
    ASSERT_NE(owner, nullptr);
    HWND seenDialog = nullptr;
    bool ownerDisabledMeanwhile = false;
    QueueIdleAction([&] {
        seenDialog = GetActiveWindow() ? GetActiveWindow() : nullptr;
        ownerDisabledMeanwhile = !IsWindowEnabled(owner);
        // The user presses the button with id 1234 in the modal dialog.
        HWND dialog = FindWindowW(u"#32770", u"Settings");
        PostMessageW(dialog, WM_COMMAND, 1234, 0);
    });
    INT_PTR result = DialogBoxParamW(kModule, MAKEINTRESOURCEW(104), owner, TestDialogProc, 77);
    EXPECT_EQ(result, 1234);
    EXPECT_EQ(g_initParam, 77);
    EXPECT_TRUE(ownerDisabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
}

TEST_F(DialogTest, CloseBecomesCancel)
{
    QueueIdleAction([] { PostMessageW(FindWindowW(u"#32770", u"Settings"), WM_CLOSE, 0, 0); });
    EXPECT_EQ(DialogBoxParamW(kModule, MAKEINTRESOURCEW(104), nullptr, TestDialogProc, 0), IDCANCEL);
}

TEST_F(DialogTest, MissingTemplateFails)
{
    EXPECT_EQ(DialogBoxParamW(kModule, MAKEINTRESOURCEW(999), nullptr, TestDialogProc, 0), -1);
    EXPECT_EQ(CreateDialogParamW(kModule, MAKEINTRESOURCEW(999), nullptr, TestDialogProc, 0), nullptr);
}

TEST_F(DialogTest, ModelessDialogStaysUntilDestroyedAndHearsInitDialogFirstAfterCreate)
{
    HWND dialog = CreateDialogParamW(kModule, MAKEINTRESOURCEW(104), nullptr, TestDialogProc, 5);
    ASSERT_NE(dialog, nullptr);
    ASSERT_GE(g_dialogMessages.size(), 3u);
    EXPECT_EQ(g_dialogMessages[0], static_cast<UINT>(WM_NCCREATE));
    EXPECT_EQ(g_dialogMessages[1], static_cast<UINT>(WM_CREATE));
    EXPECT_EQ(g_dialogMessages[2], static_cast<UINT>(WM_INITDIALOG));
    EXPECT_FALSE(IsWindowVisible(dialog));  // the template has no WS_VISIBLE
    RECT r;
    GetClientRect(dialog, &r);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 200);
    DestroyWindow(dialog);
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(DialogTest, TemplateWithACopiedDialogClassMakesThatClassOfWindow)
{
    WNDCLASSW dialogClass{};
    ASSERT_TRUE(GetClassInfoW(nullptr, u"#32770", &dialogClass));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = dialogClass.lpfnWndProc;
    wc.cbWndExtra = dialogClass.cbWndExtra;
    wc.lpszClassName = u"KVConsoleClassTest";
    RegisterClassExW(&wc);
    DialogTemplateInfo info;
    info.className = u"KVConsoleClassTest";
    RegisterDialogTemplate(kModule, 105, info);
    HWND dialog = CreateDialogParamW(kModule, MAKEINTRESOURCEW(105), nullptr, TestDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(FindWindowW(u"KVConsoleClassTest", nullptr), dialog);
    DestroyWindow(dialog);
}

}  // namespace
