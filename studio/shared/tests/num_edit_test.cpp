#include "studio/shared/num_edit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/framework/testing/themed_screen.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/base/wide_string.h"
#include "platform/mfc/module_state.h"
#include "studio/shared/thm_value_link.h"

namespace {

constexpr UINT kEditedLabel = 1001;
constexpr UINT kEditedDial = 1002;
constexpr UINT kEditId = 1001;

// A skinned window that closes the number edit as the panes do when it hears the editing end.
class EditScreen : public CWnd {
public:
    CThmValueLink* link = nullptr;
    std::vector<WPARAM> done;
    std::vector<int> committed;

protected:
    LRESULT OnDone(WPARAM id, LPARAM)
    {
        done.push_back(id);
        if (link) {
            committed.push_back(link->CommitEdit(TRUE));
            link->ShowEdit(FALSE, RECT{}, nullptr, 0);
        }
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(EditScreen, CWnd)
    ON_MESSAGE(WM_NUMEDIT_DONE, OnDone)
END_MESSAGE_MAP()

class NumEditTest : public ThemedScreenTest<EditScreen> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(u"StudioProbe\\Links", 0, 0, 400, 200));
        ASSERT_TRUE(dial_.Attach(engine_.GetControl(kEditedDial)));
        ASSERT_TRUE(label_.Attach(engine_.GetControl(kEditedLabel)));
        link_.SetDialAndLabel(&dial_, &label_);
        screen_.link = &link_;
    }
    void TearDown() override
    {
        link_.ShowEdit(FALSE, RECT{}, nullptr, 0);
        ThemedScreenTest::TearDown();
    }
    // Opens the edit over the label, as a click on it does.
    HWND Open()
    {
        RECT r{};
        label_.GetRect(&r);
        EXPECT_TRUE(link_.ShowEdit(TRUE, r, &screen_, kEditId));
        return link_.Edit() ? link_.Edit()->m_hWnd : nullptr;
    }
    std::u16string EditText()
    {
        CString text;
        link_.Edit()->GetWindowText(text);
        return std::u16string(static_cast<LPCWSTR>(text));
    }

    ThmDialCtrlWP dial_;
    ZonLabelWP label_;
    CThmValueLink link_;
};

TEST_F(NumEditTest, OpensOverTheLabelWithTheValueSelectedAndFocused)
{
    link_.SetRange(-100, 100, 0.5f);
    link_.SetPos(7);
    const HWND edit = Open();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetDlgCtrlID(edit), static_cast<int>(kEditId));
    EXPECT_EQ(GetParent(edit), screen_.m_hWnd);
    EXPECT_TRUE(IsWindowVisible(edit));
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(edit, GWL_STYLE)) & (WS_CHILD | WS_BORDER | WS_TABSTOP),
              static_cast<DWORD>(WS_CHILD | WS_BORDER | WS_TABSTOP));
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(EditText(), u"3.5");
    EXPECT_EQ(driver_.Control(screen_.m_hWnd, kEditedLabel)->text, u"3.5");
    EXPECT_EQ(SendMessageW(edit, WM_GETFONT, 0, 0), label_.GetValueC());
    DWORD start = 9, end = 9;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 3u);
    // At most six characters.
    driver_.TypeText(edit, u"12345678");
    EXPECT_EQ(EditText(), u"123456");
}

TEST_F(NumEditTest, TakesOnlyTheCharactersOfANumber)
{
    const HWND edit = Open();
    ASSERT_NE(edit, nullptr);
    struct Case {
        const char16_t* before;  // the text, with the caret at its end and nothing selected
        size_t caret;
        char16_t typed;
        const char16_t* after;
    };
    const Case cases[] = {
        {u"12", 2, u'a', u"12"},     // letters are dropped
        {u"12", 2, u'3', u"123"},    // digits pass
        {u"1.5", 3, u'.', u"1.5"},   // a second '.' is dropped
        {u"15", 1, u'.', u"1.5"},
        {u"1e5", 3, u'.', u"1e5"},   // no '.' behind an exponent
        {u"-5", 0, u'-', u"-5"},     // a second leading '-' is dropped
        {u"5", 0, u'-', u"-5"},      // a leading '-' before digits passes
        {u"", 0, u'-', u"-"},
        {u"1e", 2, u'-', u"1e-"},    // after the exponent's 'e'
        {u"12", 2, u'-', u"12-"},    // anywhere but the start, as the edit reports a caret there
        {u"12", 2, u'\b', u"1"},
        {u"12", 2, u'+', u"12"},
        {u"12", 2, u' ', u"12"},
    };
    for (const Case& c : cases) {
        SetWindowTextW(edit, c.before);
        SendMessageW(edit, EM_SETSEL, c.caret, c.caret);
        SendMessageW(edit, WM_CHAR, c.typed, 1);
        EXPECT_EQ(EditText(), c.after) << "typed '" << static_cast<char>(c.typed) << "' into the text of "
                                       << Utf16ToUtf8Lossy(c.before) << " at " << c.caret;
    }
    // With the whole text selected (as the edit opens) a '-' replaces it.
    SetWindowTextW(edit, u"-10.0");
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CHAR, u'-', 1);
    EXPECT_EQ(EditText(), u"-");
}

TEST_F(NumEditTest, EnterAndFocusLossEndTheEditingWithTheLabelId)
{
    link_.SetRange(0, 100, 1.0f);
    link_.SetPos(40);
    HWND edit = Open();
    ASSERT_NE(edit, nullptr);
    driver_.TypeText(edit, u"120");
    driver_.PressKey(edit, VK_RETURN);
    EXPECT_EQ(screen_.done, std::vector<WPARAM>{kEditId});
    // Beyond the range: its end.
    EXPECT_EQ(screen_.committed, std::vector<int>{100});
    EXPECT_EQ(link_.GetPos(), 100);
    EXPECT_EQ(driver_.WindowControl(screen_.m_hWnd, kEditedDial)->position, 100);
    EXPECT_EQ(link_.Edit(), nullptr);
    EXPECT_FALSE(IsWindow(edit));

    edit = Open();
    driver_.TypeText(edit, u"33.5");
    SetFocus(screen_.m_hWnd);
    driver_.Pump();
    EXPECT_EQ(screen_.done, (std::vector<WPARAM>{kEditId, kEditId}));
    EXPECT_EQ(screen_.committed, (std::vector<int>{100, 34}));  // rounded half away from zero
    EXPECT_FALSE(IsWindow(edit));
}

TEST_F(NumEditTest, CommitConvertsAlongTheCurveAndKeepsThePositionWithoutANumber)
{
    link_.SetCurveMode(1);
    link_.SetRange(0, 100, 1.0f);
    link_.SetPos(60);
    EXPECT_EQ(link_.CommitEdit(TRUE), 60);  // no edit: the remembered position

    HWND edit = Open();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(EditText(), u"-6.0");  // 60 of 0..100 lies between -10 and 0 dB
    EXPECT_EQ(link_.CommitEdit(FALSE), 60);  // nothing typed yet
    SetWindowTextW(edit, u"-10");
    SendMessageW(edit, EM_SETMODIFY, TRUE, 0);
    EXPECT_EQ(link_.CommitEdit(FALSE), 50);
    EXPECT_EQ(link_.GetPos(), 60);  // without apply nothing is set
    SetWindowTextW(edit, u"-200");
    SendMessageW(edit, EM_SETMODIFY, TRUE, 0);
    EXPECT_EQ(link_.CommitEdit(TRUE), 0);  // below the curve: the minimum
    EXPECT_EQ(driver_.WindowControl(screen_.m_hWnd, kEditedDial)->position, 0);

    // A number beyond a double's range is no value: the position stays.
    link_.SetPos(60);
    SetWindowTextW(edit, u"1e999");
    SendMessageW(edit, EM_SETMODIFY, TRUE, 0);
    EXPECT_EQ(link_.CommitEdit(TRUE), 60);

    CThmValueLink unlinked;
    EXPECT_EQ(unlinked.CommitEdit(TRUE), 0);
    EXPECT_FALSE(unlinked.ShowEdit(TRUE, RECT{}, &screen_, 5));  // no label
}

TEST(NumEditValue, ReadsAndWritesTheTextAsANumber)
{
    EXPECT_DOUBLE_EQ(WideToDouble(u"-12.5dB"), -12.5);
    size_t end = 0;
    EXPECT_DOUBLE_EQ(WideToDouble(u"3e2x", &end), 300.0);
    EXPECT_EQ(end, 3u);
    EXPECT_DOUBLE_EQ(WideToDouble(u""), 0.0);
    EXPECT_DOUBLE_EQ(WideToDouble(u"\u00e97"), 0.0);

    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, u"#32770", nullptr, WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
    CNumEdit edit;
    ASSERT_TRUE(edit.CreateEx(0, kEditClassName, u"", WS_CHILD, RECT{0, 0, 50, 20}, &parent, 7));
    edit.SetValue(0.25);
    CString text;
    edit.GetWindowText(text);
    EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(text)), u"0.25");
    edit.SetValue(1e7);
    edit.GetWindowText(text);
    EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(text)), u"1E+07");
    EXPECT_DOUBLE_EQ(edit.GetValue(), 1e7);
    parent.DestroyWindow();
}

}  // namespace
