/*
 * Tests dialogs made from templates: how modal ones end, the messages a modeless one hears, and
 * how the controls a template lists behave and report. The dialog procedures are plain functions,
 * so they record what they hear in globals that the tests clear and then compare. DialogTest
 * registers its template by module and id, while the DialogControls tests hand a template straight
 * to CreateDialogIndirectParamW. A modal call returns only when the dialog ends, so the input that
 * ends it is queued beforehand as an idle action.
 */
#include "platform/win32/user32/dialog.h"

#include <gtest/gtest.h>

#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/standard_controls.h"
#include "platform/win32/user32/window.h"

namespace {

// A made-up handle. The tests use it just as the key under which templates are registered and
// looked up.
HINSTANCE const kModule = reinterpret_cast<HINSTANCE>(0x5000);
std::vector<UINT> g_dialogMessages;
LPARAM g_initParam = 0;

// Records each message before acting on it. Any WM_COMMAND ends the dialog with the low word of
// wParam as its result, so a test picks the result by the id it sends. FALSE for the rest leaves
// the message to the dialog's default handling.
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
        // The list is shared by the tests, and one of them checks its first entries by position.
        g_dialogMessages.clear();
        DialogTemplateInfo info;
        info.style = WS_POPUP | WS_SYSMENU;
        info.cx = 300;
        info.cy = 200;
        info.caption = u"Settings";
        RegisterDialogTemplate(kModule, 104, info);
    }
};

// The idle action runs inside the modal loop. It may capture locals by reference because
// DialogBoxParamW has not returned by then.
TEST_F(DialogTest, ModalDialogReturnsTheIdGivenToEndDialog)
{
    // The owner comes from the same template, so while the modal dialog is up two windows have
    // this class and caption. The test relies on FindWindowW giving the modal one.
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
    // The posted id 1234 goes through TestDialogProc to EndDialog and comes back as the result.
    // The owner was created with 0, so a g_initParam of 77 must come from the modal dialog.
    INT_PTR result = DialogBoxParamW(kModule, MAKEINTRESOURCEW(104), owner, TestDialogProc, 77);
    EXPECT_EQ(result, 1234);
    EXPECT_EQ(g_initParam, 77);
    EXPECT_TRUE(ownerDisabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(owner));
    DestroyWindow(owner);
}

// TestDialogProc answers WM_CLOSE with FALSE, so it is the default handling that turns it into the
// cancel result.
TEST_F(DialogTest, CloseBecomesCancel)
{
    QueueIdleAction([] { PostMessageW(FindWindowW(u"#32770", u"Settings"), WM_CLOSE, 0, 0); });
    EXPECT_EQ(DialogBoxParamW(kModule, MAKEINTRESOURCEW(104), nullptr, TestDialogProc, 0), IDCANCEL);
}

// No template has the id 999. The two calls report this differently: -1 from the modal one, a null
// handle from the other.
TEST_F(DialogTest, MissingTemplateFails)
{
    EXPECT_EQ(DialogBoxParamW(kModule, MAKEINTRESOURCEW(999), nullptr, TestDialogProc, 0), -1);
    EXPECT_EQ(CreateDialogParamW(kModule, MAKEINTRESOURCEW(999), nullptr, TestDialogProc, 0), nullptr);
}

TEST_F(DialogTest, ModelessDialogStaysUntilDestroyedAndHearsInitDialogFirstAfterCreate)
{
    HWND dialog = CreateDialogParamW(kModule, MAKEINTRESOURCEW(104), nullptr, TestDialogProc, 5);
    ASSERT_NE(dialog, nullptr);
    // Must stop the test when it fails, since the next lines index the first three entries.
    ASSERT_GE(g_dialogMessages.size(), 3u);
    EXPECT_EQ(g_dialogMessages[0], static_cast<UINT>(WM_NCCREATE));
    EXPECT_EQ(g_dialogMessages[1], static_cast<UINT>(WM_CREATE));
    EXPECT_EQ(g_dialogMessages[2], static_cast<UINT>(WM_INITDIALOG));
    EXPECT_FALSE(IsWindowVisible(dialog));  // the template has no WS_VISIBLE
    // The template's cx and cy are expected as the client size unchanged, with no scaling and no
    // frame taken off.
    RECT r;
    GetClientRect(dialog, &r);
    EXPECT_EQ(r.right, 300);
    EXPECT_EQ(r.bottom, 200);
    DestroyWindow(dialog);
    EXPECT_FALSE(IsWindow(dialog));
}

// Builds a class of its own on the system dialog's window procedure, as programs do to give their
// dialogs a class name. The extra bytes are copied along with the procedure, which may keep its
// state in them.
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
    // The class name is not used elsewhere in these tests, so a search by class alone must give
    // this dialog.
    EXPECT_EQ(FindWindowW(u"KVConsoleClassTest", nullptr), dialog);
    DestroyWindow(dialog);
}

}  // namespace

namespace {

std::vector<std::pair<WORD, WORD>> g_commands;  // (control id, notification) heard by the dialog
std::vector<WORD> g_childrenAtInit;

// Looks for the children by id during WM_INITDIALOG, which shows that they exist by then. The ids
// are recorded in the order asked, 1000, 1001, 1, and not in the template's order. WM_COMMAND is
// noted without ending the dialog, so the tests destroy it themselves.
INT_PTR ControlsDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        for (WORD id : {1000, 1001, 1}) if (GetDlgItem(hwnd, id)) g_childrenAtInit.push_back(id);
        return TRUE;
    }
    if (message == WM_COMMAND) {
        g_commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

std::u16string TextOf(HWND window)
{
    // Holds 63 characters and the closing zero. Being zeroed, it reads as an empty string if
    // nothing is written.
    WCHAR text[64] = {};
    GetWindowTextW(window, text, 64);
    return text;
}

}  // namespace

// A template's system controls are the dialog's children before WM_INITDIALOG: the combo box lists texts,
// takes typed characters into its edit field and tells the dialog; the button tells its click.
TEST(DialogControls, TheTemplatesControlsExistAtInitAndReportToTheDialog)
{
    // These tests have no fixture, so each clears the globals it compares.
    g_commands.clear();
    g_childrenAtInit.clear();
    DialogTemplateInfo info;
    info.style = WS_POPUP;
    info.cx = 300;
    info.cy = 120;
    info.caption = u"Name";
    info.items = {{1001, u"Static", u"Prompt", 0, 10, 10, 200, 20},
                  {1000, u"ComboBox", u"", 0, 10, 40, 200, 24},
                  {1, u"Button", u"OK", 0, 10, 80, 80, 24}};
    HWND dialog = CreateDialogIndirectParamW(kModule, &info, nullptr, ControlsDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(g_childrenAtInit, (std::vector<WORD>{1000, 1001, 1}));
    EXPECT_EQ(TextOf(GetDlgItem(dialog, 1001)), u"Prompt");

    HWND box = GetDlgItem(dialog, 1000);
    // Adding gives the new item's index: 0, then 1. Lengths leave out the closing zero, so "Jazz"
    // gives 4, and index 2 is one past the end.
    EXPECT_EQ(SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Rock")), 0);
    EXPECT_EQ(SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Jazz")), 1);
    EXPECT_EQ(SendMessageW(box, CB_GETCOUNT, 0, 0), 2);
    WCHAR item[16] = {};
    EXPECT_EQ(SendMessageW(box, CB_GETLBTEXTLEN, 1, 0), 4);
    EXPECT_EQ(SendMessageW(box, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(item)), 4);
    EXPECT_EQ(std::u16string(item), u"Jazz");
    EXPECT_EQ(SendMessageW(box, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(item)), CB_ERR);
    EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(box, CB_SETCURSEL, 0, 0), 0);
    EXPECT_EQ(TextOf(box), u"Rock");
    EXPECT_TRUE(g_commands.empty()) << "a selection by the program is not told";

    // The text goes from "Rock" to "Rock!", back to "Rock" and then to "Roc" (0x08 is backspace).
    // That makes three edits with an update and a change each, hence six notifications.
    SendMessageW(box, WM_CHAR, u'!', 0);
    SendMessageW(box, WM_CHAR, 0x08, 0);
    SendMessageW(box, WM_CHAR, 0x08, 0);
    EXPECT_EQ(TextOf(box), u"Roc");
    EXPECT_EQ(g_commands, (std::vector<std::pair<WORD, WORD>>{{1000, CBN_EDITUPDATE}, {1000, CBN_EDITCHANGE},
                                                              {1000, CBN_EDITUPDATE}, {1000, CBN_EDITCHANGE},
                                                              {1000, CBN_EDITUPDATE}, {1000, CBN_EDITCHANGE}}));

    g_commands.clear();
    HWND ok = GetDlgItem(dialog, IDOK);
    // The button's release alone counts as a click here. The second one comes while the button is
    // disabled and must not be told, so one notification is left.
    SendMessageW(ok, WM_LBUTTONUP, 0, 0);
    EnableWindow(ok, FALSE);
    SendMessageW(ok, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(g_commands, (std::vector<std::pair<WORD, WORD>>{{IDOK, BN_CLICKED}}));
    DestroyWindow(dialog);
    // Destroying the dialog takes its controls with it.
    EXPECT_FALSE(IsWindow(box));
}

// A list box with several selected: a click toggles the item under it and tells the dialog, the program's
// selection is not told; the box and the check boxes keep their state for the pictures.
TEST(DialogControls, AListBoxTogglesItemsAndCheckBoxesKeepTheirCheck)
{
    g_commands.clear();
    DialogTemplateInfo info;
    info.style = WS_POPUP;
    info.cx = 300;
    info.cy = 200;
    info.items = {{1036, u"ListBox", u"", WS_CHILD | LBS_NOTIFY | LBS_MULTIPLESEL, 10, 10, 200, 100},
                  {1045, u"Button", u"Auto", WS_CHILD | BS_AUTOCHECKBOX, 10, 120, 80, 20},
                  {2109, u"Button", u"Radio", WS_CHILD | BS_RADIOBUTTON, 10, 150, 80, 20}};
    HWND dialog = CreateDialogIndirectParamW(kModule, &info, nullptr, ControlsDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    HWND list = GetDlgItem(dialog, 1036);
    for (const char16_t* text : {u"Alpha", u"Beta", u"Gamma"})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
    WCHAR item[16] = {};
    EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(item)), 5);
    EXPECT_EQ(std::u16string(item), u"Gamma");
    EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 3, reinterpret_cast<LPARAM>(item)), LB_ERR);

    // The row is y divided by the item height: 2 * height + 3 hits Gamma and 3 hits Alpha, while 4
    // * height lies past the three items and changes nothing. The program then selects Beta and
    // clears Gamma, so Alpha and Beta stay selected and just the two clicks are told.
    SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(5, 2 * kListBoxItemHeight + 3));
    SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(5, 3));
    SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(5, 4 * kListBoxItemHeight));  // below the items
    SendMessageW(list, LB_SETSEL, TRUE, 1);
    SendMessageW(list, LB_SETSEL, FALSE, 2);
    EXPECT_EQ(g_commands, (std::vector<std::pair<WORD, WORD>>{{1036, LBN_SELCHANGE}, {1036, LBN_SELCHANGE}}));
    std::vector<LRESULT> selected;
    // Asks one index too many on purpose: 3 is past the end and must give LB_ERR.
    for (WPARAM i = 0; i < 4; ++i) selected.push_back(SendMessageW(list, LB_GETSEL, i, 0));
    EXPECT_EQ(selected, (std::vector<LRESULT>{1, 1, 0, LB_ERR}));
    EXPECT_EQ(SendMessageW(list, LB_GETSELCOUNT, 0, 0), 2);
    std::vector<std::u16string> shown;
    // A star marks a selected item, so text and state are compared in one list.
    for (const ListItemView& view : ListItems(list)) shown.push_back(view.text + (view.selected ? u"*" : u""));
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Alpha*", u"Beta*", u"Gamma"}));

    g_commands.clear();
    HWND check = GetDlgItem(dialog, 1045);
    HWND radio = GetDlgItem(dialog, 2109);
    // The automatic check box flips its own state, on and then off, and tells the dialog both
    // times.
    SendMessageW(check, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
    SendMessageW(check, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(ButtonCheck(check), static_cast<LRESULT>(BST_UNCHECKED));
    // A radio button its owner sets: a click only tells.
    SendMessageW(radio, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(ButtonCheck(radio), static_cast<LRESULT>(BST_UNCHECKED));
    // Setting the check from the program sends no notification, so 2109 appears once below, for
    // its click.
    SendMessageW(radio, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(ButtonCheck(radio), static_cast<LRESULT>(BST_CHECKED));
    EXPECT_EQ(g_commands, (std::vector<std::pair<WORD, WORD>>{{1045, BN_CLICKED}, {1045, BN_CLICKED}, {2109, BN_CLICKED}}));
    DestroyWindow(dialog);
    // The handle is stale by now; the list's items must have gone with its window.
    EXPECT_TRUE(ListItems(list).empty());
}

// A template naming a class that does not exist makes no dialog.
TEST(DialogControls, AnUnknownControlClassMakesNoDialog)
{
    DialogTemplateInfo info;
    info.style = WS_POPUP;
    // One control that cannot be made is enough for the whole creation to give null.
    info.items = {{7, u"NoSuchClass", u"", 0, 0, 0, 10, 10}};
    EXPECT_EQ(CreateDialogIndirectParamW(kModule, &info, nullptr, ControlsDialogProc, 0), nullptr);
}
