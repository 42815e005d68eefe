/*
 * Drives the theme engine through its one exported entry point and checks what it answers and what
 * it sends to the window it skins. SkinworkTest loads Skinwork.dll, creates an owner window and
 * applies a section; the engine then fills a context from which controls are fetched by id.
 * UiDriver plays the user, the messages land in Owner::WindowProc, and file-level globals keep
 * them for the test to compare. The remaining tests use UiDriver without the engine entry point:
 * its clock, its registration of the engine folder, and the scripts that answer menus and message
 * boxes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "outside/skinwork/ui_driver.h"
#include "platform/mfc/wnd.h"
#include "platform/registry/temp_registry.h"
#include "platform/registry/registry_types.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/module.h"
#include "platform/win32/registry_api.h"

namespace {

// Message and wParam of what the owner was sent, in order of arrival. SetUp empties it, so a test
// can compare the whole list and catch extra or missing messages too.
std::vector<std::pair<UINT, WPARAM>> g_owner;
// Holds the request of the latest dial message. SetUp does not reset it, so read it only after a
// dial has moved in the same test.
ThmDialRequest g_lastDial{};
// The check the owner reads from this control whenever a command of it arrives.
IThemeControl* g_checkBox = nullptr;
// One entry for each command from g_checkBox, read while the owner was still handling that
// command.
std::vector<LONG_PTR> g_checks;

// Records the control messages a skinned window is sent and answers them with 0; other messages
// take the normal CWnd path. It writes to globals, so the fixture has to clear them between tests.
class Owner : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // A registered message gets its number at run time, the same one for the same string, so
        // it can't be a compile-time constant. The static keeps the lookup to one call.
        static const UINT knob = RegisterWindowMessageW(u"WM_KNOBCTRL_SCROLL");
        if (message == WM_COMMAND || message == WM_ZONSCROLL_B201 || message == WM_ZONSCROLL_B202 || message == knob) {
            g_owner.emplace_back(message, wParam);
            // The lParam points at the sender's request, so its contents are copied here for the
            // test to read after the send has returned.
            if (message == knob) g_lastDial = *reinterpret_cast<ThmDialRequest*>(lParam);
            // The low word of a command's wParam is the control id and the high word a
            // notification code, so the id alone has to be compared.
            if (message == WM_COMMAND && g_checkBox && LOWORD(wParam) == g_checkBox->Command(ZON_GET_ID, 0, 0))
                g_checks.push_back(g_checkBox->Command(ZON_BUTTON_GET_CHECK, 0, 0));
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Gives each test a freshly loaded engine, a visible owner window and a zero context. No section
// is applied here: a test calls Apply first, and Object only after that has succeeded.
class SkinworkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_owner.clear();
        g_checks.clear();
        ASSERT_NE(driver_.Engine(), nullptr);
        module_ = LoadLibraryW((UiDriver::EngineFolder() + u"Skinwork.dll").c_str());
        call_ = reinterpret_cast<CallThemeEngineProc>(GetProcAddress(module_, "CallThemeEngine"));
        ASSERT_NE(call_, nullptr);
        ASSERT_TRUE(owner_.CreateEx(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 640, 500, nullptr, nullptr));
    }
    void TearDown() override
    {
        // The session is closed while its owner window still exists, and the library goes last
        // because call_ points into it. A zero context means nothing was opened, or that the test
        // has closed it already.
        if (context_) call_(&context_, THEME_CLOSE, 0, 0);
        owner_.DestroyWindow();
        FreeLibrary(module_);
    }
    // Asks the engine to skin owner_ with the named section and returns its result code: 0 on
    // success, a THEME_E_ value when refused. On success the engine stores the session in
    // context_.
    LONG_PTR Apply(const std::u16string& section)
    {
        ThemeApplyRequest request{};
        request.size = sizeof request;
        request.window = &owner_;
        request.instance = GetModuleHandleW(nullptr);  // the test program: its folder holds Theme\...
        request.flags = 2;
        // The terminator is copied as well: Probe\Main has 10 characters, so 11 WCHARs go into the
        // request.
        std::memcpy(request.section, section.c_str(), (section.size() + 1) * sizeof(WCHAR));
        request.language = 1033;
        return call_(&context_, THEME_APPLY, reinterpret_cast<LONG_PTR>(&request), 0);
    }
    // Use this only for ids whose control answers Command. For window controls such as 20111 the
    // same engine call returns a CWnd pointer, and this cast would be wrong.
    IThemeControl* Object(UINT id) { return reinterpret_cast<IThemeControl*>(call_(&context_, THEME_GET_CONTROL, id, 0)); }

    UiDriver driver_;
    HMODULE module_ = nullptr;
    CallThemeEngineProc call_ = nullptr;
    Owner owner_;
    LONG_PTR context_ = 0;
};

TEST_F(SkinworkTest, UnknownOrBrokenOrUnsafeSectionsAreRefused)
{
    EXPECT_EQ(Apply(u"Probe\\Missing"), THEME_E_NO_SECTION);
    EXPECT_EQ(Apply(u"Probe\\Broken"), THEME_E_BAD_SECTION);  // a duplicate id
    EXPECT_EQ(Apply(u"..\\Probe\\Main"), THEME_E_BAD_REQUEST);
    EXPECT_EQ(Apply(u"Z:\\etc\\passwd"), THEME_E_BAD_REQUEST);
    // A refused section leaves no session behind, and the calls below have to return 0 on a zero
    // context.
    EXPECT_EQ(context_, 0);
    EXPECT_EQ(call_(&context_, THEME_GET_CONTROL, 100, 0), 0);
    EXPECT_EQ(call_(&context_, THEME_CLOSE, 0, 0), 0);
}

TEST_F(SkinworkTest, AppliedSectionAnswersEveryControlCode)
{
    ASSERT_EQ(Apply(u"Probe\\Main"), 0);
    ASSERT_NE(context_, 0);
    IThemeControl* button = Object(20001);
    IThemeControl* label = Object(3713);
    IThemeControl* slider = Object(8854);
    ASSERT_TRUE(button && label && slider);
    // An id the section does not hold gives null.
    EXPECT_EQ(Object(4242), nullptr);

    EXPECT_EQ(button->Command(ZON_GET_ID, 0, 0), 20001);
    EXPECT_EQ(button->Command(ZON_BUTTON_SET_CHECKED, 0, 0), 1);
    EXPECT_EQ(button->Command(ZON_BUTTON_GET_CHECK, 0, 0), 1);
    button->Command(ZON_BUTTON_SET_UNCHECKED, 0, 0);
    EXPECT_EQ(button->Command(ZON_BUTTON_GET_CHECK, 0, 0), 0);
    button->Command(ZON_SET_CAPTION, reinterpret_cast<LONG_PTR>(u"Headphones"), 0);
    button->Command(ZON_SET_TEXT30, reinterpret_cast<LONG_PTR>(u"secondary"), 0);
    // The caption and the second text are read back through the driver, which sees the control's
    // state without sending it a command.
    EXPECT_EQ(driver_.Control(owner_.m_hWnd, 20001)->text, u"Headphones");
    EXPECT_EQ(driver_.Control(owner_.m_hWnd, 20001)->secondaryText, u"secondary");

    RECT r{};
    EXPECT_EQ(label->Command(ZON_GET_RECT, reinterpret_cast<LONG_PTR>(&r), 0), 1);
    EXPECT_EQ(r.left, 120);
    EXPECT_EQ(r.bottom, 34);
    EXPECT_EQ(label->Command(ZON_LABEL_SET_TEXT, reinterpret_cast<LONG_PTR>(u"50%"), 1), 1);
    EXPECT_EQ(label->Command(ZON_LABEL_BITMAP, reinterpret_cast<LONG_PTR>(u"Z:\\x\\Theme\\Leisure\\Sprite_NoLogo.bmp"), 0), 1);
    EXPECT_NE(label->Command(ZON_GET_FONT, 0, 0), 0);
    EXPECT_EQ(label->Command(ZON_GET_STATE, 0, 0), ZON_STATE_VISIBLE | ZON_STATE_ENABLED);
    // The new state replaces the old one whole: passing only the enabled bit also clears the
    // visible bit, as the next read shows.
    label->Command(ZON_SET_STATE, ZON_STATE_ENABLED, 0);
    EXPECT_EQ(label->Command(ZON_GET_STATE, 0, 0), ZON_STATE_ENABLED);
    // A control's window is a child of the skinned window over the control, the same one each time.
    auto* area = reinterpret_cast<CWnd*>(Object(100)->Command(ZON_GET_PARENT_WINDOW, 0, 0));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(GetParent(area->m_hWnd), owner_.m_hWnd);
    RECT areaRect{};
    GetWindowRect(area->m_hWnd, &areaRect);
    // GetWindowRect gives screen coordinates. Passing a count of 2 converts the rectangle's two
    // corners to the owner's client coordinates.
    MapWindowPoints(nullptr, owner_.m_hWnd, reinterpret_cast<POINT*>(&areaRect), 2);
    EXPECT_EQ(areaRect.left, 0);
    EXPECT_EQ(areaRect.top, 40);
    EXPECT_EQ(areaRect.right, 640);
    EXPECT_EQ(areaRect.bottom, 440);
    EXPECT_EQ(reinterpret_cast<CWnd*>(Object(100)->Command(ZON_GET_PARENT_WINDOW, 0, 0)), area);
    EXPECT_EQ(label->Command(ZON_BUTTON_SET_CHECKED, 0, 0), 0);  // not a button

    slider->Command(ZON_SCROLL_SET_RANGE, -10, 10);
    slider->Command(ZON_SCROLL_SET_POS, 25, 0);  // kept inside the range
    EXPECT_EQ(slider->Command(ZON_SCROLL_GET_POS, 0, 0), 10);
    int lo = 0, hi = 0;
    EXPECT_EQ(slider->Command(ZON_SCROLL_GET_RANGE, reinterpret_cast<LONG_PTR>(&lo), reinterpret_cast<LONG_PTR>(&hi)), 1);
    EXPECT_EQ(lo, -10);
    EXPECT_EQ(hi, 10);
    EXPECT_EQ(slider->Command(ZON_SCROLL_STEP, 5, 0), 1);
    slider->Command(ZON_SCROLL_VALUE_TEXT, reinterpret_cast<LONG_PTR>(u"-3 dB"), 0);
    EXPECT_EQ(driver_.Control(owner_.m_hWnd, 8854)->valueText, u"-3 dB");
    // Six commands went to the slider: set range, set position, get position, get range, step and
    // value text. Reads count as well as writes, so adding a command above changes this number.
    EXPECT_EQ(driver_.Control(owner_.m_hWnd, 8854)->requests.size(), 6u);  // everything asked is recorded

    // The third argument is the new state, 0 for disabled, and the last is the control's id.
    EXPECT_EQ(call_(&context_, THEME_ENABLE, 0, 20001), 1);
    EXPECT_EQ(button->Command(ZON_GET_STATE, 0, 0) & ZON_STATE_ENABLED, 0);
    EXPECT_EQ(call_(&context_, THEME_REDRAW, 0, 0), 1);
    EXPECT_EQ(driver_.Engine()->Redraws(owner_.m_hWnd), 1);
}

TEST_F(SkinworkTest, WindowControlsAreChildWindowsOfTheirClasses)
{
    ASSERT_EQ(Apply(u"Probe\\Main"), 0);
    struct Case {
        UINT id;
        const char16_t* cls;
    } cases[] = {{20111, kDialClass}, {38021, kPictureClass}, {24016, kToolBarClass}, {55555, kTransitionClass}};
    for (const auto& c : cases) {
        // These ids return a CWnd pointer, so the engine is called directly and not through
        // Object.
        auto* wnd = reinterpret_cast<CWnd*>(call_(&context_, THEME_GET_CONTROL, c.id, 0));
        ASSERT_NE(wnd, nullptr) << c.id;
        WCHAR name[128];
        GetClassNameW(wnd->m_hWnd, name, 128);
        EXPECT_EQ(std::u16string(name), c.cls);
        EXPECT_EQ(GetParent(wnd->m_hWnd), owner_.m_hWnd);
        EXPECT_EQ(GetDlgCtrlID(wnd->m_hWnd), static_cast<int>(c.id));
    }
    HWND dial = reinterpret_cast<CWnd*>(call_(&context_, THEME_GET_CONTROL, 20111, 0))->m_hWnd;
    const UINT knob = RegisterWindowMessageW(u"WM_KNOBCTRL_SCROLL");
    // Sets position 7 in a range of 0 to 10. The mask names which fields of the request count.
    ThmDialRequest set{20, DIAL_MASK_RANGE | DIAL_MASK_POS, 7, 0, 10};
    EXPECT_EQ(SendMessageW(dial, knob, DIAL_SET, reinterpret_cast<LPARAM>(&set)), 1);
    // The fields start at zero, so the 7 and the 10 read below can only have come from the dial.
    ThmDialRequest get{20, DIAL_MASK_POS | DIAL_MASK_RANGE, 0, 0, 0};
    SendMessageW(dial, knob, DIAL_GET, reinterpret_cast<LPARAM>(&get));
    EXPECT_EQ(get.position, 7);
    EXPECT_EQ(get.maximum, 10);
    EXPECT_TRUE(g_owner.empty());  // no notify bit: the owner hears nothing
    // With the notify bit in the mask, setting the position does reach the owner, with the dial's
    // id as wParam.
    set = ThmDialRequest{20, DIAL_MASK_POS | DIAL_NOTIFY, 3, 0, 0};
    SendMessageW(dial, knob, DIAL_SET, reinterpret_cast<LPARAM>(&set));
    ASSERT_EQ(g_owner.size(), 1u);
    EXPECT_EQ(g_owner[0].second, 20111u);

    HWND picture = reinterpret_cast<CWnd*>(call_(&context_, THEME_GET_CONTROL, 38021, 0))->m_hWnd;
    SendMessageW(picture, WM_THEMECTL_PRIVATE, 8, 4);
    EXPECT_EQ(driver_.WindowControl(owner_.m_hWnd, 38021)->frame, 4);
    EXPECT_EQ(call_(&context_, THEME_CLOSE, 0, 0), 1);
    EXPECT_FALSE(IsWindow(dial));  // closing the session takes its windows
    // TearDown closes any context that is not zero, so clearing it keeps this session from being
    // closed twice.
    context_ = 0;
}

TEST_F(SkinworkTest, UserActionsReachTheOwnerAsTheExpectedMessages)
{
    ASSERT_EQ(Apply(u"Probe\\Main"), 0);
    const UINT knob = RegisterWindowMessageW(u"WM_KNOBCTRL_SCROLL");
    IThemeControl* slider = Object(8854);
    EXPECT_TRUE(driver_.Click(owner_.m_hWnd, 20001));
    EXPECT_TRUE(driver_.DoubleClick(owner_.m_hWnd, 20001));
    EXPECT_TRUE(driver_.DragSlider(owner_.m_hWnd, 8854, 40));
    EXPECT_TRUE(driver_.TurnDial(owner_.m_hWnd, 20111, 60, DIAL_TRACK_START));
    EXPECT_TRUE(driver_.Click(owner_.m_hWnd, 3713));  // a label's click is a command too
    EXPECT_FALSE(driver_.Click(owner_.m_hWnd, 8854));  // a slider is dragged, not clicked
    // Commands and dial messages carry the control id, while the two slider messages carry the
    // control's pointer. The double click differs from the click by a 1 in the high word.
    // Comparing whole vectors checks order and count too, so the refused click on the slider must
    // add nothing.
    std::vector<std::pair<UINT, WPARAM>> expected{{WM_COMMAND, 20001},
                                                  {WM_COMMAND, MAKEWPARAM(20001, 1)},
                                                  {WM_ZONSCROLL_B202, reinterpret_cast<WPARAM>(slider)},
                                                  {WM_ZONSCROLL_B201, reinterpret_cast<WPARAM>(slider)},
                                                  {knob, 20111},
                                                  {WM_COMMAND, 3713}};
    EXPECT_EQ(g_owner, expected);
    EXPECT_EQ(g_lastDial.position, 60);
    EXPECT_EQ(g_lastDial.mask, DIAL_MASK_POS | DIAL_TRACK_START);
    EXPECT_EQ(slider->Command(ZON_SCROLL_GET_POS, 0, 0), 40);
    // A disabled button takes no clicks.
    call_(&context_, THEME_ENABLE, 0, 20001);
    EXPECT_FALSE(driver_.Click(owner_.m_hWnd, 20001));
}

// A picture is clicked as a whole while it is shown and enabled, by the driver or by the mouse.
TEST_F(SkinworkTest, APictureClickReachesTheOwnerAsItsCommand)
{
    ASSERT_EQ(Apply(u"Probe\\Main"), 0);
    HWND picture = reinterpret_cast<CWnd*>(call_(&context_, THEME_GET_CONTROL, 38021, 0))->m_hWnd;
    EXPECT_TRUE(driver_.Click(owner_.m_hWnd, 38021));
    EXPECT_TRUE(driver_.ClickAt(picture, POINT{5, 5}));
    ShowWindow(picture, SW_HIDE);
    EXPECT_FALSE(driver_.Click(owner_.m_hWnd, 38021));
    ShowWindow(picture, SW_SHOW);
    call_(&context_, THEME_ENABLE, 0, 38021);
    EXPECT_FALSE(driver_.Click(owner_.m_hWnd, 38021));
    // Four clicks were tried, and only the first two count: the hidden and the disabled picture
    // send nothing.
    const std::vector<std::pair<UINT, WPARAM>> expected{{WM_COMMAND, 38021}, {WM_COMMAND, 38021}};
    EXPECT_EQ(g_owner, expected);
}

// A check box flips its check before its owner hears the click, so the owner reads the new state.
TEST_F(SkinworkTest, ACheckBoxShowsItsNewStateWhenItsOwnerHearsTheClick)
{
    ASSERT_EQ(Apply(u"Probe\\Main"), 0);
    IThemeControl* box = Object(24006);
    ASSERT_NE(box, nullptr);
    // From here Owner::WindowProc reads this control on each of its commands. The pointer is
    // cleared after the clicks, since the control belongs to this test's session and the global
    // outlives it.
    g_checkBox = box;
    EXPECT_TRUE(driver_.Click(owner_.m_hWnd, 24006));
    EXPECT_TRUE(driver_.Click(owner_.m_hWnd, 24006));
    g_checkBox = nullptr;
    // The box starts unchecked, so the owner reads 1 during the first click and 0 during the
    // second.
    EXPECT_EQ(g_checks, (std::vector<LONG_PTR>{1, 0}));
    // The program sets it as it sets a button.
    EXPECT_EQ(box->Command(ZON_BUTTON_SET_CHECKED, 0, 0), 1);
    EXPECT_EQ(box->Command(ZON_BUTTON_GET_CHECK, 0, 0), 1);
    call_(&context_, THEME_ENABLE, 0, 24006);
    EXPECT_FALSE(driver_.Click(owner_.m_hWnd, 24006));
    EXPECT_EQ(box->Command(ZON_BUTTON_GET_CHECK, 0, 0), 1);  // a disabled box keeps its state
}

TEST(UiDriverClock, WindowTimersFollowTheKernelHostClock)
{
    UiDriver driver;
    CWnd window;
    ASSERT_TRUE(window.CreateEx(0, u"#32770", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    // The timer is due after 120000 ms. The driver advances 119 seconds, which is too early, and
    // the kernel host clock adds the last one, so the timer fires only if both move the same time.
    window.SetTimer(555, 120000, nullptr);
    MSG msg;
    driver.AdvanceClock(std::chrono::seconds(119));
    EXPECT_FALSE(PeekMessageW(&msg, window.m_hWnd, WM_TIMER, WM_TIMER, PM_NOREMOVE));
    kernel_host::VirtualClock::Advance(std::chrono::seconds(1));
    EXPECT_TRUE(PeekMessageW(&msg, window.m_hWnd, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 555u);
    window.DestroyWindow();
}

TEST(UiDriverRegistry, EngineFolderIsRegisteredAsTheInstallerWould)
{
    TempRegistry registry;
    ASSERT_TRUE(UiDriver::RegisterEngineFolder());
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Tavrin Tech\\Theme\\Version_1", 0, KEY_READ, &key), ERROR_SUCCESS);
    WCHAR path[260];
    // RegQueryValueExW takes the buffer size in bytes, not in characters.
    DWORD size = sizeof path;
    ASSERT_EQ(RegQueryValueExW(key, u"Path", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(std::u16string(path), UiDriver::EngineFolder());
}

}  // namespace

namespace {

TEST(UiDriverClock, NestedDriversKeepTheClockManualUntilTheLastGoes)
{
    UiDriver outer;
    {
        UiDriver inner;
    }
    // The inner driver has gone but the outer one still lives, so its end must not hand the clock
    // back to real time.
    EXPECT_TRUE(kernel_host::VirtualClock::IsManual());
    EXPECT_FALSE(UserClockFollowsRealTime());
}

}  // namespace

namespace {

// A window for the scripted popups below: the popups it owned stay out of later tests' pictures.
class PopupOwner {
public:
    PopupOwner() { window_.CreateEx(0, u"#32770", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr); }
    ~PopupOwner() { window_.DestroyWindow(); }
    // A popup menu with one item, tracked with nothing on a screen: the scripted choice or nothing.
    UINT TrackOneItemMenu(UINT command)
    {
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, command, u"Item");
        // TPM_RETURNCMD makes the call return the chosen item's id, or 0 when the menu is
        // dismissed, instead of sending the owner a command.
        const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, window_.m_hWnd, nullptr));
        DestroyMenu(menu);
        return chosen;
    }
    int AskYesNo() { return MessageBoxW(window_.m_hWnd, u"Sure?", u"Question", MB_YESNO); }

private:
    CWnd window_;
};

TEST(UiDriverScript, WhatADriverLeftUnusedGoesWithIt)
{
    constexpr UINT kItem = 7001;
    bool ran = false;
    {
        // Three things are scripted and none is used before the block ends: an idle action, a menu
        // choice and a message box answer.
        UiDriver first;
        first.WhenIdle([&ran] { ran = true; });
        first.PickMenuItem(kItem);
        first.AnswerNextMessageBox(IDNO);
    }
    UiDriver next;
    // The checks below use up nothing from the new driver. An item left over would show up as a
    // pick of 7001, and a left-over answer as IDNO.
    PopupOwner owner;
    EXPECT_EQ(PendingIdleActions(), 0u);
    EXPECT_FALSE(RunIdleAction());
    EXPECT_FALSE(ran);
    EXPECT_EQ(owner.TrackOneItemMenu(kItem), 0u);  // dismissed: nothing scripted
    EXPECT_EQ(owner.AskYesNo(), IDYES);              // the first button
    next.MessageBoxes();

    // The same script, used while its driver is there, acts.
    next.PickMenuItem(kItem);
    EXPECT_EQ(owner.TrackOneItemMenu(kItem), kItem);
    next.AnswerNextMessageBox(IDNO);
    EXPECT_EQ(owner.AskYesNo(), IDNO);
    next.MessageBoxes();
}

TEST(UiDriverScript, AnInnerDriverTakesOnlyItsOwnScriptWithIt)
{
    constexpr UINT kItem = 7002;
    UiDriver outer;
    PopupOwner owner;
    int ran = 0;
    // The outer action adds 1 and the inner one 10, so the total tells which ran: 1 is the outer
    // alone, 11 would be both.
    outer.WhenIdle([&ran] { ran += 1; });
    outer.PickMenuItem(kItem);
    {
        UiDriver inner;
        inner.WhenIdle([&ran] { ran += 10; });
        // This dismissal is never used. If it outlived the inner driver, the menu below could
        // return 0 in place of the outer driver's pick.
        inner.DismissMenu();
    }
    EXPECT_EQ(PendingIdleActions(), 1u);
    EXPECT_TRUE(RunIdleAction());
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(owner.TrackOneItemMenu(kItem), kItem);
}

}  // namespace
