// The engine's controls on a real screen (the tests' own X server): what xdotool does with the mouse reaches
// them as a person's hand would, and the window on the screen is the picture the snapshot painter draws.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "outside/skinwork/skin_geometry.h"
#include "outside/skinwork/snapshot_painter.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/mfc/wnd.h"
#include "platform/win32/module.h"
#include "platform/win32/user32/testing/test_screen.h"

namespace {

std::vector<WPARAM> g_screenCommands;

class ScreenOwner : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_COMMAND) g_screenCommands.push_back(wParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class SkinScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_NE(TestScreen::Open(&why), nullptr) << why;
        g_screenCommands.clear();
        ASSERT_NE(driver_.Engine(), nullptr);
        module_ = LoadLibraryW((UiDriver::EngineFolder() + u"Skinwork.dll").c_str());
        call_ = reinterpret_cast<CallThemeEngineProc>(GetProcAddress(module_, "CallThemeEngine"));
        ASSERT_NE(call_, nullptr);
        ASSERT_TRUE(owner_.CreateEx(0, u"#32770", u"Skin screen probe", WS_POPUP | WS_CAPTION | WS_VISIBLE, 200, 100, 640, 500,
                                    nullptr, nullptr));
        ThemeApplyRequest request{};
        request.size = sizeof request;
        request.window = &owner_;
        request.instance = GetModuleHandleW(nullptr);
        request.flags = 2;
        std::memcpy(request.section, u"Probe\\Main", sizeof(u"Probe\\Main"));
        request.language = 1033;
        ASSERT_EQ(call_(&context_, THEME_APPLY, reinterpret_cast<LONG_PTR>(&request), 0), 0);
        Object(8854)->Command(ZON_SCROLL_SET_RANGE, 0, 100);
        ThmDialRequest range{sizeof(ThmDialRequest), DIAL_MASK_RANGE | DIAL_MASK_POS, 50, 0, 100};
        SendMessageW(driver_.WindowControl(owner_.m_hWnd, 20111)->window, RegisterWindowMessageW(u"WM_KNOBCTRL_SCROLL"),
                     DIAL_SET, reinterpret_cast<LPARAM>(&range));
        const auto found = FindXWindow("Skin screen probe");
        ASSERT_TRUE(found) << "the window never appeared";
        x_ = *found;
    }
    void TearDown() override
    {
        if (context_) call_(&context_, THEME_CLOSE, 0, 0);
        owner_.DestroyWindow();
        PumpPendingMessages();
        FreeLibrary(module_);
        TestScreen::Close();
    }
    IThemeControl* Object(UINT id) { return reinterpret_cast<IThemeControl*>(call_(&context_, THEME_GET_CONTROL, id, 0)); }
    // The screen's picture of the window and the snapshot painter's of the same state, once the screen has it.
    bool ScreenShowsThePicture(std::string* why)
    {
        const SnapshotImage picture = PaintSnapshot(ReadSnapshotTree(owner_.m_hWnd, driver_.Engine(), LatestPopupSerial()));
        std::optional<XPicture> screen;
        size_t differ = 0;
        PumpUntil([&] {
            screen = XScreenshot(x_, why);
            if (!screen || screen->width != picture.width || screen->height != picture.height) return false;
            differ = 0;
            for (size_t i = 0; i < picture.pixels.size(); ++i) differ += (screen->pixels[i] & 0xFFFFFF) != picture.At(
                static_cast<int>(i % static_cast<size_t>(picture.width)), static_cast<int>(i / static_cast<size_t>(picture.width)));
            return differ == 0;
        });
        if (!screen) return false;
        if (screen->width != picture.width || screen->height != picture.height) {
            *why = "the screen's window is " + std::to_string(screen->width) + "x" + std::to_string(screen->height);
            return false;
        }
        *why = std::to_string(differ) + " pixels differ";
        return differ == 0;
    }

    UiDriver driver_;
    HMODULE module_ = nullptr;
    CallThemeEngineProc call_ = nullptr;
    ScreenOwner owner_;
    LONG_PTR context_ = 0;
    XWindowId x_ = 0;
};

TEST_F(SkinScreenTest, TheMouseOnTheScreenClicksDragsAndTurnsTheControls)
{
    const HWND w = owner_.m_hWnd;
    ASSERT_TRUE(XClick(x_, 60, 22));
    EXPECT_TRUE(PumpUntil([] { return !g_screenCommands.empty(); }));
    EXPECT_EQ(g_screenCommands, std::vector<WPARAM>{20001});

    // The slider's thumb (at 10,450 while at 0) taken at its centre and let go at 155: half way.
    ASSERT_TRUE(XDrag(x_, POINT{15, 460}, POINT{155, 460}));
    EXPECT_TRUE(PumpUntil([&] { return driver_.Control(w, 8854)->position == 50; })) << driver_.Control(w, 8854)->position;

    // The dial (centre 340,470) turned by dragging a quarter to the right, then by two notches of the wheel.
    ASSERT_TRUE(XDrag(x_, POINT{340, 455}, POINT{355, 470}));
    EXPECT_TRUE(PumpUntil([&] { return driver_.WindowControl(w, 20111)->position == 83; }))
        << driver_.WindowControl(w, 20111)->position;
    ASSERT_TRUE(XWheel(x_, 340, 470, 2));
    EXPECT_TRUE(PumpUntil([&] { return driver_.WindowControl(w, 20111)->position == 93; }))
        << driver_.WindowControl(w, 20111)->position;
    ASSERT_TRUE(XWheel(x_, 340, 470, -4));
    EXPECT_TRUE(PumpUntil([&] { return driver_.WindowControl(w, 20111)->position == 73; }))
        << driver_.WindowControl(w, 20111)->position;

    // What the screen shows is the picture of that state, pixel for pixel.
    std::string why;
    EXPECT_TRUE(ScreenShowsThePicture(&why)) << why;
}

TEST_F(SkinScreenTest, TheScreenFollowsChangesTheProgramMakes)
{
    std::string why;
    ASSERT_TRUE(ScreenShowsThePicture(&why)) << why;
    Object(20001)->Command(ZON_BUTTON_SET_CHECKED, 0, 0);
    Object(3713)->Command(ZON_LABEL_SET_TEXT, reinterpret_cast<LONG_PTR>(u"Louder"), 1);
    Object(24006)->Command(ZON_SET_STATE, ZON_STATE_VISIBLE, 1);
    Object(8854)->Command(ZON_SCROLL_SET_POS, 80, 0);
    EXPECT_TRUE(ScreenShowsThePicture(&why)) << why;
}

// A message box and a menu open over the window are, on the screen, the snapshot painter's picture of the
// window with them, pixel for pixel. The screen is taken while each is open; once answered (Enter on the
// box's default button, Esc on the menu with nothing lit) the picture of the same state is drawn to compare.
TEST_F(SkinScreenTest, ABoxAndAMenuOpenOnTheScreenAreThePicturesOfThem)
{
    const HWND w = owner_.m_hWnd;
    RECT place{};
    GetWindowRect(w, &place);
    const std::uint32_t caption = kSnapshotColours.caption.Rgb();
    // The screen, once the pixel at a point of the screen shows the colour (the popup is painted there).
    const auto screenWith = [&](POINT at, std::uint32_t colour, std::optional<XPicture>* shot) {
        *shot = XScreenshotShowing(x_, POINT{at.x - place.left, at.y - place.top}, colour);
        return shot->has_value();
    };
    const auto samePicture = [&](const std::optional<XPicture>& shot, ULONGLONG since) {
        const SnapshotImage picture = PaintSnapshot(ReadSnapshotTree(w, driver_.Engine(), since));
        if (!shot || shot->width != picture.width || shot->height != picture.height) return size_t{1};
        size_t differ = 0;
        for (size_t i = 0; i < picture.pixels.size(); ++i) differ += (shot->pixels[i] & 0xFFFFFF) != (picture.pixels[i] & 0xFFFFFF);
        return differ;
    };

    ULONGLONG before = LatestPopupSerial();
    std::optional<XPicture> shot;
    const std::u16string text = u"Apply the new levels?";
    const UINT type = MB_OKCANCEL | MB_ICONQUESTION;
    {
        PopupHand hand(w, [&] {
            if (!OpenMessageBox(before)) return false;
            const RECT box = MessageBoxLayoutRect(text, type, place);
            return screenWith(POINT{box.left + 4, box.top + 4}, caption, &shot) && XKey(x_, "Return");
        });
        EXPECT_EQ(MessageBoxW(w, text.c_str(), u"Levels", type), IDOK);
        ASSERT_TRUE(hand.Done()) << "the box was not seen on the screen";
    }
    EXPECT_EQ(samePicture(shot, before), 0u) << "pixels differ with the box open";
    TakeMessageBoxRecords();

    before = LatestPopupSerial();
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING | MF_CHECKED, 1, u"&Louder");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 2, u"Softer\tCtrl+S");
    const POINT at{place.left + 400, place.top + 80};
    {
        PopupHand hand(w, [&] {
            const auto open = OpenMenu(before);
            if (!open) return false;
            const RECT rect = MenuLayoutRect(open->items, open->flags, at);
            return screenWith(POINT{rect.left + 4, rect.bottom - 4}, kSnapshotColours.menu.Rgb(), &shot) && XKey(x_, "Escape");
        });
        EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, at.x, at.y, 0, w, nullptr), 0);
        ASSERT_TRUE(hand.Done()) << "the menu was not seen on the screen";
    }
    EXPECT_EQ(samePicture(shot, before), 0u) << "pixels differ with the menu open";
    TakeTrackedMenus();
    DestroyMenu(menu);
}

}  // namespace
