/*
 * Runs the theme utility and the control wrappers against a themed window, with a driver playing
 * the user. The fixture applies a section to SkinnedScreen through CThemeUtil; the driver's
 * clicks, drags and turns come back through the screen's message map, and its handlers append them
 * to g_heard. Changes made through the wrappers are checked the other way round, in the driver's
 * records of the controls. Popup menus are checked through a test interface taken from the flyout
 * library. The toolbar class test and the folder test need no themed window and stand outside the
 * fixture.
 */
#include "console/framework/theme_util.h"

#include <gtest/gtest.h>

#include "console/framework/thm_button_combo.h"
#include "outside/flyout/flyout_api.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/base/wide_string.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/module.h"

namespace {

// Message and control id in the order the handlers ran. It is shared by the whole file, so SetUp
// clears it for each fixture test.
std::vector<std::pair<UINT, WPARAM>> g_heard;

class SkinnedScreen : public CWnd {
public:
    UINT lastSliderId = 0;
    // Starts at -1 so that a handler that never ran differs from position 0. The scroll bar and
    // the dial both write here, so it holds whichever reported last.
    LONG_PTR lastSliderPos = -1;

protected:
    void OnSpeakers() { g_heard.emplace_back(WM_COMMAND, 20001); }
    // The message carries the control object rather than an id, so a temporary wrapper is attached
    // to ask it for its id and position.
    LRESULT OnScrollChanged(WPARAM object, LPARAM)
    {
        ZonScrollBarWP bar;
        bar.Attach(reinterpret_cast<IThemeControl*>(object));
        lastSliderId = bar.GetId();
        lastSliderPos = bar.GetPos();
        g_heard.emplace_back(WM_ZONSCROLL_B201, lastSliderId);
        return 0;
    }
    // Logs the movement but leaves lastSliderPos alone; only the final change stores a position.
    LRESULT OnScrollTracking(WPARAM object, LPARAM)
    {
        ZonScrollBarWP bar;
        bar.Attach(reinterpret_cast<IThemeControl*>(object));
        g_heard.emplace_back(WM_ZONSCROLL_B202, bar.GetId());
        return 0;
    }
    BOOL OnToolTip(UINT, NMHDR* header, LRESULT* result)
    {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
        // The tool is the dial's window; its id is the dial's control id.
        const int id = (info->uFlags & TTF_IDISHWND) ? ::GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom))
                                                     : static_cast<int>(header->idFrom);
        CString text;
        // Gives "50%" for dial 20111 and "0%" for any other tool, so the expected tooltip also
        // proves that the id was worked out correctly.
        text.Format(u"%d%%", id == 20111 ? 50 : 0);
        // The tooltip record's own text buffer holds 80 characters, which is the bound for the
        // copy.
        WideCopyBounded(info->szText, 80, text);
        *result = 0;
        // TRUE marks the notification as handled and ends its routing.
        return TRUE;
    }
    // Unlike the scroll bar messages, this one carries the control id directly, and its second
    // parameter points to the record with the position.
    LRESULT OnKnob(WPARAM id, LPARAM request)
    {
        g_heard.emplace_back(g_msgKnobCtrlScroll, id);
        lastSliderPos = reinterpret_cast<ThmDialRequest*>(request)->position;
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

// The knob message gets its number at run time, so it needs the entry for registered messages,
// which reads a variable. The tooltip entry uses id 0, the id that the framework's own tooltip
// control reports.
BEGIN_MESSAGE_MAP(SkinnedScreen, CWnd)
    ON_COMMAND(20001, OnSpeakers)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnScrollChanged)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnScrollTracking)
    ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnKnob)
    ON_NOTIFY_EX(TTN_GETDISPINFOW, 0, OnToolTip)
END_MESSAGE_MAP()

class ThemeUtilTest : public ::testing::Test {
protected:
    // The engine folder must be registered before ApplyTheme, because the engine is found through
    // the registry. The logs are emptied last, so that a test does not count the calls made by the
    // setup.
    void SetUp() override
    {
        g_heard.clear();
        ASSERT_TRUE(UiDriver::RegisterEngineFolder());
        // The origin 100, 200 matters: the menu and combo tests add the button's place to it to
        // get screen coordinates.
        ASSERT_TRUE(screen_.CreateEx(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 100, 200, 640, 500, nullptr, nullptr));
        ASSERT_TRUE(util_.ApplyTheme(&screen_, u"Probe\\Screen", 1033, FALSE));
        driver_.Engine()->TakeCalls();
        // A library is loaded once per process, so this handle shares its state with the flyout
        // code that the utility uses, and the test interface sees the popups shown there.
        flyout_ = LoadLibraryW((UiDriver::EngineFolder() + u"Flyout.dll").c_str());
        flyoutTest_ = reinterpret_cast<FlyoutTestInterfaceProc>(GetProcAddress(flyout_, "FlyoutTestInterface"))();
        flyoutTest_->TakePopups();
    }
    // The utility lets go of the theme while the window still exists. The flyout library goes
    // last, since flyoutTest_ comes from it and must not be used afterwards.
    void TearDown() override
    {
        util_.Detach();
        screen_.DestroyWindow();
        FreeLibrary(flyout_);
    }
    // Gives the driver's own record of a control, so that a test can compare what a wrapper sent
    // with what the control holds.
    SkinControlData* Control(UINT id) { return driver_.Control(screen_.m_hWnd, id); }

    TempRegistry registry_;
    UiDriver driver_;
    SkinnedScreen screen_;
    ThemeEngineWP engine_;
    // Holds a pointer to engine_, so engine_ has to be declared first: members are built in this
    // order and destroyed in reverse.
    CThemeUtil util_{&engine_};
    HMODULE flyout_ = nullptr;
    IFlyoutTest* flyoutTest_ = nullptr;
};

TEST_F(ThemeUtilTest, UserActionsArriveThroughTheMessageMap)
{
    EXPECT_TRUE(driver_.Click(screen_.m_hWnd, 20001));
    ZonScrollBarWP bar;
    ASSERT_TRUE(util_.AttachControl(bar, 8854));
    bar.SetRange(0, 100);
    EXPECT_TRUE(driver_.DragSlider(screen_.m_hWnd, 8854, 42));
    EXPECT_TRUE(driver_.TurnDial(screen_.m_hWnd, 20111, 9, DIAL_TRACK_END));
    std::vector<std::pair<UINT, WPARAM>> expected{
        {WM_COMMAND, 20001}, {WM_ZONSCROLL_B202, 8854}, {WM_ZONSCROLL_B201, 8854}, {g_msgKnobCtrlScroll, 20111}};
    // The order counts as well: a drag reports tracking before the final change.
    EXPECT_EQ(g_heard, expected);
    EXPECT_EQ(screen_.lastSliderId, 8854u);
    // The value is 9 and not the slider's 42, because the dial was turned afterwards and its
    // handler writes the same field.
    EXPECT_EQ(screen_.lastSliderPos, 9);
    EXPECT_EQ(driver_.DialTooltip(screen_.m_hWnd, 20111), u"50%");
    EXPECT_EQ(driver_.DialTooltip(screen_.m_hWnd, 3713), std::nullopt);  // a label has no dial tooltip
    EXPECT_TRUE(driver_.KeepSnapshot(screen_.m_hWnd, "framework-probe-after-actions"));
}

TEST_F(ThemeUtilTest, SectionNamesAreCutTo255AndRequestCarriesFlagsAndLanguage)
{
    // A second engine and utility keep this refused section away from the session that the fixture
    // has open.
    ThemeEngineWP other;
    CThemeUtil util(&other);
    // 300 characters are cut to 255 and still sent; the call fails because the engine knows no
    // such section.
    EXPECT_FALSE(util.ApplyTheme(&screen_, std::u16string(300, u'x').c_str(), 1031, TRUE));
    auto calls = driver_.Engine()->TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].section.size(), 255u);
    // A missing window, a missing section name and a utility without an engine each give FALSE.
    EXPECT_FALSE(util.ApplyTheme(nullptr, u"Probe\\Screen", 1033, TRUE));
    EXPECT_FALSE(util.ApplyTheme(&screen_, nullptr, 1033, TRUE));
    CThemeUtil none;
    EXPECT_FALSE(none.ApplyTheme(&screen_, u"Probe\\Screen", 1033, TRUE));
    EXPECT_FALSE(none.HasEngine());
}

TEST_F(ThemeUtilTest, StateBitsAreWrittenOnlyWhenTheyChange)
{
    SkinControlData* button = Control(20001);
    button->requests.clear();
    EXPECT_TRUE(util_.SetButtonFlag1(20001, TRUE, TRUE));  // already visible: no write
    // The single request is the read of the state. Since the visible bit was already set, no write
    // follows.
    ASSERT_EQ(button->requests.size(), 1u);
    EXPECT_EQ(button->requests[0].code, ZON_GET_STATE);
    EXPECT_TRUE(util_.SetButtonFlag1(20001, FALSE, TRUE));
    // Only the visible bit is cleared; the enabled bit read beforehand is written back unchanged.
    EXPECT_EQ(button->state, ZON_STATE_ENABLED);
    EXPECT_EQ(button->requests.back().p2, TRUE);  // the redraw flag goes with the write

    SkinControlData* slider = Control(8854);
    slider->requests.clear();
    ZonScrollBarWP bar;
    util_.AttachControl(bar, 8854);
    EXPECT_TRUE(bar.SetStateFlag4(TRUE, FALSE));  // the scroll bar writes even without a change
    // One read and one write, although the value stays the same.
    EXPECT_EQ(slider->requests.size(), 2u);
    int lo = 0;
    slider->requests.clear();
    // With one of the two outputs null the wrapper returns 0 without asking the control.
    EXPECT_EQ(bar.GetRange(&lo, nullptr), 0);
    EXPECT_TRUE(slider->requests.empty());

    EXPECT_EQ(util_.SetButtonCheck(4242, TRUE), 0);  // unknown id: nothing happens
    ZonButtonWP detached;
    // A wrapper that was never attached returns 0 as well.
    EXPECT_EQ(detached.SetCaption(u"x"), 0);
}

TEST_F(ThemeUtilTest, LabelsButtonsAndDialsThroughTheUtility)
{
    EXPECT_TRUE(util_.SetLabelText(3713, u"Volume 50%", TRUE));
    EXPECT_EQ(Control(3713)->text, u"Volume 50%");
    EXPECT_EQ(util_.LabelCommand5(3713, u"Z:\\t\\Theme\\Leisure\\Sprite_NoLogo.bmp", FALSE), 1);
    EXPECT_TRUE(util_.SetButtonCaption(20001, u"Headphones"));
    // A null caption is refused and the text set just before stays, whereas an empty text is a
    // valid caption.
    EXPECT_EQ(util_.SetButtonCaption(20001, nullptr), 0);
    EXPECT_EQ(Control(20001)->text, u"Headphones");
    EXPECT_TRUE(util_.SetButtonCheck(20001, TRUE));
    EXPECT_EQ(util_.GetButtonCheck(20001), 1);

    ThmDialCtrlWP dial;
    ASSERT_TRUE(util_.AttachDial(dial, 20111));
    // The range goes below zero so that the check further down also proves the sign survives the
    // way to the dial and back.
    EXPECT_TRUE(dial.SetRange(-6, 6, FALSE));
    EXPECT_TRUE(util_.SetDialPos(20111, 4));
    EXPECT_EQ(dial.GetPos(), 4);
    int lo = 0, hi = 0;
    EXPECT_TRUE(dial.GetRange(&lo, &hi));
    EXPECT_EQ(lo, -6);
    EXPECT_EQ(hi, 6);
    EXPECT_TRUE(dial.Enable(FALSE, FALSE));
    EXPECT_FALSE(driver_.WindowControl(screen_.m_hWnd, 20111)->enabled);
    EXPECT_TRUE(dial.SetMode80(1));
    EXPECT_EQ(driver_.WindowControl(screen_.m_hWnd, 20111)->mode, 1);
    EXPECT_TRUE(util_.ShowDial(20111, FALSE));
    // The dial has a window of its own, so hiding it shows in the window's visibility and not just
    // in the driver's record.
    EXPECT_FALSE(IsWindowVisible(dial.Window()->m_hWnd));
    // Drops what the earlier dial calls may have logged, so that the count below belongs to this
    // SetPos.
    g_heard.clear();
    dial.SetPos(2, TRUE);  // notify: the owner hears the change
    EXPECT_EQ(g_heard.size(), 1u);

    ThmPictureCtrlWP picture;
    EXPECT_FALSE(util_.AttachPicture(picture, 20111));  // a dial is no picture
    ASSERT_TRUE(util_.AttachPicture(picture, 38021));
    EXPECT_EQ(picture.SetFrame(3), 1);
    ThmToolBarWP toolbar;
    ASSERT_TRUE(util_.AttachToolBar(toolbar, 24016));
    toolbar.SetValue(17);
    EXPECT_EQ(driver_.WindowControl(screen_.m_hWnd, 24016)->toolbarValue, 17);
    {
        // The toolbar keeps every item in order with its whole text, after the caller's text is gone.
        std::u16string first = u"First item";
        toolbar.SetItemRecord(-1, nullptr, first.c_str(), 30002, 0, 2, -1);
        toolbar.SetItemRecord(-1, nullptr, u"Second", 30003, 0, 0x2002, -1);
        // Overwrites the caller's buffer in place. Had the toolbar kept the pointer, its first
        // item would now read as ten x characters.
        first.assign(first.size(), u'x');
    }
    const auto& items = driver_.WindowControl(screen_.m_hWnd, 24016)->items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].command, 30002u);
    EXPECT_EQ(items[0].text, u"First item");
    EXPECT_EQ(items[1].command, 30003u);
    EXPECT_EQ(items[1].style, 0x2002u);
    // Despite its name this call changes the toolbar: afterwards the item list is empty.
    EXPECT_EQ(toolbar.Query6(), 1);
    EXPECT_TRUE(driver_.WindowControl(screen_.m_hWnd, 24016)->items.empty());
    TransitionWC transition;
    ASSERT_TRUE(transition.Attach(engine_.GetControl(55555)));
    // The control keeps its own copy of the request: the caller's record may go right after.
    {
        TransitionRequest request{sizeof(TransitionRequest), &screen_, "From", &screen_, "To", 1, &screen_};
        EXPECT_EQ(transition.Start(reinterpret_cast<LPARAM>(&request)), 1);
        // Changes the caller's record after Start. The kept copy must still say 1, which a stored
        // pointer would not.
        request.fromHome = 7;
    }
    ASSERT_EQ(driver_.WindowControl(screen_.m_hWnd, 55555)->transitions.size(), 1u);
    EXPECT_EQ(driver_.WindowControl(screen_.m_hWnd, 55555)->transitions.back().fromHome, 1u);
    EXPECT_EQ(driver_.WindowControl(screen_.m_hWnd, 55555)->transitions.back().to, &screen_);
    EXPECT_EQ(transition.Start(0), 0);  // no request, nothing kept
    EXPECT_EQ(driver_.WindowControl(screen_.m_hWnd, 55555)->transitions.size(), 1u);
}

// ShowButtonMenu returns the chosen command and puts that item's text on the button. The driver is
// told the choice before each call, because the call returns only with the result.
TEST_F(ThemeUtilTest, ButtonMenuFitsTheButtonAndTakesTheItemAsCaption)
{
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 401, u"Stereo");
    menu.AppendMenu(MF_STRING, 402, u"");
    driver_.PickMenuItem(401);
    EXPECT_EQ(util_.ShowButtonMenu(&screen_, &menu, 20001, TRUE, TRUE), 401);
    EXPECT_EQ(Control(20001)->text, u"Stereo");
    driver_.PickMenuItem(402);
    EXPECT_EQ(util_.ShowButtonMenu(&screen_, &menu, 20001, TRUE, FALSE), 402);
    EXPECT_EQ(Control(20001)->text, u"");  // an item without text gives an empty caption
    driver_.DismissMenu();
    // A dismissed menu returns 0, so 0 cannot serve as the id of a real item.
    EXPECT_EQ(util_.ShowButtonMenu(&screen_, &menu, 20001, TRUE, FALSE), 0);
    auto popups = flyoutTest_->TakePopups();
    // The dismissed menu counts too: it was shown, only nothing was picked.
    ASSERT_EQ(popups.size(), 3u);
    // The last argument of ShowButtonMenu decides this: TRUE passes the button's width as the
    // minimum, FALSE passes 0.
    EXPECT_EQ(popups[0].minWidth, 100);  // the button is 100 wide
    EXPECT_EQ(popups[1].minWidth, 0);
    // The window's origin plus the button's place in it: left edge 10 gives x = 110, bottom edge
    // 34 gives y = 234.
    EXPECT_EQ(popups[0].request.x, 100 + 10);  // below the button's left edge, on the screen
    EXPECT_EQ(popups[0].request.y, 200 + 34);
    // With this flag the chosen command is the return value and is not posted as a message, which
    // is how ShowButtonMenu learns the item.
    EXPECT_EQ(popups[0].request.flags, TPM_RETURNCMD);
    EXPECT_EQ(popups[0].request.owner, nullptr);
}

TEST_F(ThemeUtilTest, ComboKeepsItsDroppedFlagOnlyWhenClosedOnItsButton)
{
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 7, u"5.1");
    CThmButtonCombo combo;
    combo.Init(&engine_, 20001, TRUE);
    // Sets the flag before the menu opens. ShowMenu then keeps or clears it by where the cursor is
    // when the menu closes.
    combo.ToggleDropped();
    SetCursorPos(150, 220);  // on the button (screen 110..210, 210..234)
    driver_.PickMenuItem(7);
    EXPECT_EQ(combo.ShowMenu(&screen_, &menu, FALSE, 0), 7);
    EXPECT_TRUE(combo.IsDropped());
    EXPECT_EQ(combo.GetSelection(), 7);
    EXPECT_EQ(Control(20001)->text, u"5.1");
    SetCursorPos(5, 5);  // somewhere else
    driver_.DismissMenu();
    EXPECT_EQ(combo.ShowMenu(&screen_, &menu, FALSE, 0), 0);
    EXPECT_FALSE(combo.IsDropped());
    // Closing without a choice clears the dropped flag but leaves the last selection in place.
    EXPECT_EQ(combo.GetSelection(), 7);
}

TEST(ThmToolBarWP, ClassNamesCompareWithoutCase)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    // Registered in capitals on purpose: the wrapper has to accept the class whatever its letter
    // case.
    wc.lpszClassName = u"THEME_TOOLBAR_CLASS";
    RegisterClassExW(&wc);
    wc.lpszClassName = u"Theme_Other_Class";
    RegisterClassExW(&wc);
    CWnd upper(CreateWindowExW(0, u"THEME_TOOLBAR_CLASS", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    CWnd other(CreateWindowExW(0, u"Theme_Other_Class", nullptr, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    ThemeControlRef ref{};
    ref.vt = VT_BYREF;
    ref.byref = &upper;
    ThmToolBarWP toolbar;
    EXPECT_TRUE(toolbar.Attach(ref));
    ref.byref = &other;
    EXPECT_FALSE(toolbar.Attach(ref));
    // A refused Attach also drops the window taken by the successful one before it, so the wrapper
    // does not go on driving the old toolbar.
    EXPECT_EQ(toolbar.Window(), nullptr);
    EXPECT_EQ(toolbar.Query6(), 0);
    DestroyWindow(upper.m_hWnd);
    DestroyWindow(other.m_hWnd);
    // The windows are already destroyed, so the handles are cleared and the destructors find
    // nothing left to destroy.
    upper.m_hWnd = other.m_hWnd = nullptr;
}

TEST(ThemeFolders, ModuleFolderWithThemeOrCut)
{
    WCHAR buffer[MAX_PATH];
    ASSERT_TRUE(CThemeUtil::GetThemeRootDirectory(nullptr, buffer, MAX_PATH));
    std::u16string root(buffer);
    // "\Theme" has six characters, so the last six of the path are compared.
    EXPECT_EQ(root.substr(root.size() - 6), u"\\Theme");
    ASSERT_TRUE(CThemeUtil::GetDefaultThemeDirectory(nullptr, buffer, MAX_PATH));
    EXPECT_EQ(std::u16string(buffer), root + u"\\Default");
    WCHAR small[8];
    // A buffer of 8 takes 7 characters and the terminator. The result is FALSE, yet the buffer
    // holds the cut path, so callers must check the result before using it.
    EXPECT_FALSE(CThemeUtil::GetThemeRootDirectory(nullptr, small, 8));
    EXPECT_EQ(std::u16string(small), root.substr(0, 7));
}

}  // namespace

TEST_F(ThemeUtilTest, DialAssignTakesOnlyTheExactClassAndReadsItsEnabledState)
{
    // Throws away earlier debug output, so that the exact comparisons below see only this test's
    // messages.
    TakeDebugOutput();
    ThmDialCtrlWP dial;
    CWnd* pictureWindow = reinterpret_cast<CWnd*>(engine_.GetControlObject(38021));
    ASSERT_NE(pictureWindow, nullptr);
    EXPECT_FALSE(dial.Assign(pictureWindow));
    EXPECT_EQ(dial.Window(), nullptr);
    EXPECT_EQ(TakeDebugOutput(), u"ThmDialCtrlWP::Assign  Invalid ClassName\n");
    // Null is refused silently: the next check finds one message, and that one belongs to the
    // screen's window.
    EXPECT_FALSE(dial.Assign(nullptr));

    EXPECT_FALSE(dial.Assign(&screen_));
    EXPECT_EQ(TakeDebugOutput(), u"ThmDialCtrlWP::Assign  Invalid ClassName\n");

    CWnd* dialWindow = reinterpret_cast<CWnd*>(engine_.GetControlObject(20111));
    ASSERT_TRUE(dial.Assign(dialWindow));
    EXPECT_EQ(TakeDebugOutput(), u"");
    // The state comes from the window being taken over, as Enable has not been called on this
    // wrapper yet.
    EXPECT_TRUE(dial.IsEnabled());
    dial.Enable(FALSE, FALSE);
    EXPECT_FALSE(dial.IsEnabled());
    dial.Enable(TRUE, FALSE);
    EXPECT_TRUE(dial.IsEnabled());
    dial.Detach();
    EXPECT_EQ(dial.Window(), nullptr);
    // Without a window the answer is FALSE, though the dial itself was last enabled.
    EXPECT_FALSE(dial.IsEnabled());
}
