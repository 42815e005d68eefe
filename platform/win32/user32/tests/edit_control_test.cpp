/*
 * Drives an edit control through window messages alone and checks its text, selection, caret and
 * the notifications it sends. Each test gets a new parent window with one edit inside; the
 * parent's window procedure logs every WM_COMMAND in a global list, which Codes reads and empties.
 * A global flag lets the parent destroy the edit in the middle of a focus notification, so the
 * tests also cover an edit that vanishes while it handles a click. Caret positions are worked out
 * from the control's margin and character width.
 */
#include "platform/win32/user32/edit_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/user32/window.h"

namespace {

struct EditNote {
    WORD code;
    HWND from;
};
std::vector<EditNote> g_editNotes;
// The parent destroys the edit when it hears of the edit's focus.
bool g_destroyEditOnFocus = false;

// Runs inside the edit's own SendMessageW calls, so with the flag set the edit is destroyed before
// the call that gave it the focus has returned. The note is logged first and therefore survives.
LRESULT EditParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND) {
        g_editNotes.push_back({HIWORD(wParam), reinterpret_cast<HWND>(lParam)});
        if (g_destroyEditOnFocus && HIWORD(wParam) == EN_SETFOCUS) DestroyWindow(reinterpret_cast<HWND>(lParam));
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class EditControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Emptied before the edit exists, so anything it sends during creation would still be in
        // the log.
        g_editNotes.clear();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = EditParentProc;
        wc.lpszClassName = u"EditTestParent";
        RegisterClassExW(&wc);  // stays registered for the whole program
        parent_ = CreateWindowExW(0, u"EditTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        // A child window takes its control id, here 1001, through the menu argument.
        edit_ = CreateWindowExW(0, u"edit", u"12", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 80, 20, parent_,
                                reinterpret_cast<HMENU>(static_cast<LONG_PTR>(1001)), nullptr, nullptr);
        ASSERT_NE(edit_, nullptr);
    }
    void TearDown() override
    {
        // The flag is global and would otherwise reach the next test. Destroying the parent takes
        // the edit along if it still exists.
        g_destroyEditOnFocus = false;
        DestroyWindow(parent_);
    }
    std::u16string Text()
    {
        WCHAR buffer[64] = {};
        GetWindowTextW(edit_, buffer, 64);
        return buffer;
    }
    void Type(std::u16string_view text)
    {
        for (char16_t c : text) SendMessageW(edit_, WM_CHAR, c, 1);
    }
    // Checks that each note came from edit_ and empties the log, so each call answers only for
    // what happened since the last one.
    std::vector<WORD> Codes()
    {
        std::vector<WORD> codes;
        for (const EditNote& h : g_editNotes) {
            EXPECT_EQ(h.from, edit_);
            codes.push_back(h.code);
        }
        g_editNotes.clear();
        return codes;
    }

    HWND parent_ = nullptr;
    HWND edit_ = nullptr;
};

TEST_F(EditControlTest, TypingReplacesTheSelectionWithinTheLimitAndMarksTheTextModified)
{
    WCHAR name[16] = {};
    GetClassNameW(edit_, name, 16);
    EXPECT_EQ(std::u16string(name), u"Edit");
    EXPECT_EQ(Text(), u"12");
    EXPECT_FALSE(SendMessageW(edit_, EM_GETMODIFY, 0, 0));

    // From 0 to -1 selects the whole text. The nines below show that both ends are really written.
    SendMessageW(edit_, EM_SETSEL, 0, -1);
    DWORD start = 9, end = 9;
    SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 2u);
    // The first character replaces the selected "12" and the other three are inserted after it, so
    // four changes are reported.
    Type(u"-3.5");
    EXPECT_EQ(Text(), u"-3.5");
    EXPECT_TRUE(SendMessageW(edit_, EM_GETMODIFY, 0, 0));
    EXPECT_EQ(Codes(), (std::vector<WORD>{EN_CHANGE, EN_CHANGE, EN_CHANGE, EN_CHANGE}));

    Type(u"\b\b");
    EXPECT_EQ(Text(), u"-3");
    SendMessageW(edit_, EM_LIMITTEXT, 4, 0);
    // "-3" has room for two more characters under the limit of 4, so the 6 is dropped.
    Type(u"456");
    EXPECT_EQ(Text(), u"-345");  // the limit keeps the rest out
    // Home puts the caret before the minus sign, which Delete then removes.
    SendMessageW(edit_, WM_KEYDOWN, VK_HOME, 0);
    SendMessageW(edit_, WM_KEYDOWN, VK_DELETE, 0);
    Type(u"\b");  // nothing before the caret
    EXPECT_EQ(Text(), u"345");

    // A new text is not a modification, and the caret goes to its start.
    SetWindowTextW(edit_, u"7");
    EXPECT_FALSE(SendMessageW(edit_, EM_GETMODIFY, 0, 0));
    // Typed before the 7, not after it, because the caret is at the start.
    Type(u"1");
    EXPECT_EQ(Text(), u"17");
    EXPECT_TRUE(UnregisterClassW(u"Edit", nullptr) == FALSE);
}

TEST_F(EditControlTest, FocusNotifiesTheParentAndTheCaretMapsToCharacters)
{
    g_editNotes.clear();
    SetFocus(edit_);
    EXPECT_EQ(Codes(), std::vector<WORD>{EN_SETFOCUS});
    SendMessageW(edit_, EM_SETSEL, 2, 2);
    POINT caret{};
    ASSERT_TRUE(GetCaretPos(&caret));
    EXPECT_EQ(caret.x, kEditMargin + 2 * kEditCharWidth);
    // The caret's own position must map back to the index it was set from.
    EXPECT_EQ(SendMessageW(edit_, EM_CHARFROMPOS, 0, MAKELPARAM(static_cast<WORD>(caret.x), static_cast<WORD>(caret.y))), 2);
    EXPECT_EQ(SendMessageW(edit_, EM_CHARFROMPOS, 0, MAKELPARAM(500, 0)), 2);  // beyond the text: its end
    EXPECT_EQ(LOWORD(SendMessageW(edit_, EM_POSFROMCHAR, 1, 0)), kEditMargin + kEditCharWidth);

    // A click places the caret at the character under it.
    SendMessageW(edit_, WM_LBUTTONDOWN, 0, MAKELPARAM(kEditMargin + 1, 5));
    GetCaretPos(&caret);
    EXPECT_EQ(caret.x, kEditMargin);

    // The value is only stored and handed back; no font with this handle is created here.
    SendMessageW(edit_, WM_SETFONT, 0x1234, TRUE);
    EXPECT_EQ(SendMessageW(edit_, WM_GETFONT, 0, 0), 0x1234);

    SetFocus(parent_);
    // EN_KILLFOCUS alone: the click above came while the edit already had the focus and told the
    // parent nothing.
    EXPECT_EQ(Codes(), std::vector<WORD>{EN_KILLFOCUS});
}

// A click gives the focus first; a parent that destroys the edit on hearing of it leaves the click nothing
// to place.
TEST_F(EditControlTest, AClickOnAnEditItsParentDestroysOnFocusEndsThere)
{
    g_destroyEditOnFocus = true;
    EXPECT_EQ(SendMessageW(edit_, WM_LBUTTONDOWN, 0, MAKELPARAM(kEditMargin + 1, 5)), 0);
    EXPECT_FALSE(IsWindow(edit_));
    EXPECT_EQ(Codes(), std::vector<WORD>{EN_SETFOCUS});
    // Starts away from zero, so the zeros below must come from the call.
    POINT caret{1, 1};
    ASSERT_TRUE(GetCaretPos(&caret));
    EXPECT_EQ(caret.x, 0);  // its caret went with it
    EXPECT_EQ(caret.y, 0);
}

// The focused edit's caret goes when the edit does; another window's caret stays.
TEST_F(EditControlTest, AnEditTakesOnlyItsOwnCaretWithIt)
{
    SetFocus(edit_);
    SendMessageW(edit_, EM_SETSEL, 1, 1);
    DestroyWindow(edit_);
    // Fails because no caret is left to destroy.
    EXPECT_FALSE(DestroyCaret());

    HWND other = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE, 10, 40, 80, 20, parent_, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    // The caret belongs to the parent while an edit that never had the focus is destroyed.
    ASSERT_TRUE(CreateCaret(parent_, nullptr, 1, 16));
    DestroyWindow(other);
    EXPECT_TRUE(DestroyCaret());
}

}  // namespace
