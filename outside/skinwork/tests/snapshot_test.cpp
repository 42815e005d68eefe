/*
 * Checks the pictures and text dumps that UiDriver makes of a skinned window. The fixture applies
 * the Probe\Render section to a 640 x 480 owner, SetStates puts its controls into known states,
 * and Paint reads the window into a SnapshotTree and draws that into a SnapshotImage whose pixels
 * are probed. Dump gives the same content as text, and Snapshot and KeepSnapshot write both to
 * disk. Message boxes and menus open inside the owner's command handler, so a test chooses
 * g_onClick and scripts any answer before it clicks. Pixel positions are relative to the owner's
 * corner, not to the screen.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "outside/skinwork/snapshot_painter.h"
#include "outside/skinwork/snapshot_tree.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/mfc/wnd.h"
#include "platform/win32/user32/bitmap.h"
#include "platform/win32/user32/edit_control.h"
#include "platform/win32/user32/gdi.h"
#include "platform/win32/user32/message_queue.h"
#include "platform/win32/module.h"

namespace {

namespace fs = std::filesystem;
constexpr const SnapshotColours& C = kSnapshotColours;

enum class OnClick { Nothing, Box, Menu };
// Chooses what a click on button 20001 opens. SetUp sets it back to Nothing, so a test picks it
// after the fixture is ready.
OnClick g_onClick = OnClick::Nothing;
// Number of each message that reached the owner, whether handled or not. Taking a snapshot has to
// leave it empty.
std::vector<UINT> g_heard;

// Owner window that records its messages and, on the command of button 20001, opens a box or a
// menu. Both calls return only once they are answered, so the click that caused them is still in
// progress meanwhile.
class SnapshotOwner : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        g_heard.push_back(message);
        if (message == WM_COMMAND && LOWORD(wParam) == 20001) {
            if (g_onClick == OnClick::Box) {
                MessageBoxW(m_hWnd, u"Restart the console now?", u"Speakers", MB_YESNO | MB_ICONQUESTION);
            } else if (g_onClick == OnClick::Menu) {
                HMENU menu = CreatePopupMenu();
                AppendMenuW(menu, MF_STRING, 11, u"&Open");
                AppendMenuW(menu, MF_STRING | MF_CHECKED, 12, u"Stereo\tCtrl+S");
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                AppendMenuW(menu, MF_STRING | MF_GRAYED, 13, u"Surround");
                // TrackPopupMenu expects screen coordinates. With the owner at (100, 50), client
                // point (200, 100) becomes (300, 150), and the dump gives it back as 200,100.
                POINT at{200, 100};
                ::ClientToScreen(m_hWnd, &at);
                TrackPopupMenu(menu, TPM_RETURNCMD, at.x, at.y, 0, m_hWnd, nullptr);
                DestroyMenu(menu);
            }
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Returns the file's bytes unchanged, as binary mode does no newline conversion. A file that can't
// be opened gives an empty string, so a comparison with a real dump fails.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Pixels the painter smooths (circles, lines) are compared channel by channel within a tolerance.
bool Near(std::uint32_t pixel, SnapshotColour c, int tolerance = 24)
{
    // The pixel is laid out as 0xRRGGBB: 0xFF8000 splits into 255, 128 and 0. Bits above the
    // lowest 24 are ignored.
    const int r = static_cast<int>((pixel >> 16) & 0xFF), g = static_cast<int>((pixel >> 8) & 0xFF), b = static_cast<int>(pixel & 0xFF);
    return std::abs(r - c.r) <= tolerance && std::abs(g - c.g) <= tolerance && std::abs(b - c.b) <= tolerance;
}

// Skins a visible owner before each test and cleans up the session, the library, the temporary
// folder and the recorded popups after it. Controls keep the states the section gives them until a
// test calls SetStates.
class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_onClick = OnClick::Nothing;
        g_heard.clear();
        ASSERT_NE(driver_.Engine(), nullptr);
        module_ = LoadLibraryW((UiDriver::EngineFolder() + u"Skinwork.dll").c_str());
        call_ = reinterpret_cast<CallThemeEngineProc>(GetProcAddress(module_, "CallThemeEngine"));
        ASSERT_NE(call_, nullptr);
        // The owner is placed away from the screen's origin, so a mix-up of screen and window
        // coordinates would shift the probes by 100 and 50.
        ASSERT_TRUE(owner_.CreateEx(0, u"#32770", u"Render probe", WS_POPUP | WS_VISIBLE, 100, 50, 640, 480, nullptr, nullptr));
        ThemeApplyRequest request{};
        request.size = sizeof request;
        request.window = &owner_;
        request.instance = GetModuleHandleW(nullptr);
        request.flags = 2;
        // The sizeof of the literal counts its terminator, so the copied section name is complete.
        std::memcpy(request.section, u"Probe\\Render", sizeof(u"Probe\\Render"));
        ASSERT_EQ(call_(&context_, THEME_APPLY, reinterpret_cast<LONG_PTR>(&request), 0), 0);
        // The process id in the name keeps test programs that run at the same time out of each
        // other's folder.
        folder_ = fs::temp_directory_path() / ("spx-snapshot-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        // The session ends while its owner exists, and the library is freed only after that, since
        // call_ points into it.
        if (context_) call_(&context_, THEME_CLOSE, 0, 0);
        owner_.DestroyWindow();
        FreeLibrary(module_);
        fs::remove_all(folder_);
        // Boxes and menus are recorded outside the fixture. Taking them here lets the next test
        // count from none.
        TakeMessageBoxRecords();
        TakeTrackedMenus();
    }
    IThemeControl* Object(UINT id) { return reinterpret_cast<IThemeControl*>(call_(&context_, THEME_GET_CONTROL, id, 0)); }
    // The result of the lookup is used unchecked, so the id must be that of a window control in
    // the applied section.
    HWND WindowOf(UINT id) { return driver_.WindowControl(owner_.m_hWnd, id)->window; }

    // The states a console would set: one checked, one disabled, one hidden button, positions and a frame.
    void SetStates()
    {
        Object(20002)->Command(ZON_BUTTON_SET_CHECKED, 0, 0);
        // The state is replaced whole: visible alone means shown but disabled, and enabled alone
        // on the next line means hidden.
        Object(20003)->Command(ZON_SET_STATE, ZON_STATE_VISIBLE, 1);
        Object(20004)->Command(ZON_SET_STATE, ZON_STATE_ENABLED, 1);
        Object(3713)->Command(ZON_LABEL_SET_TEXT, reinterpret_cast<LONG_PTR>(u"Volume 25 %"), 1);
        Object(8854)->Command(ZON_SCROLL_SET_POS, 25, 0);
        Object(8854)->Command(ZON_SCROLL_VALUE_TEXT, reinterpret_cast<LONG_PTR>(u"25 %"), 0);
        Object(8855)->Command(ZON_SCROLL_SET_RANGE, -10, 10);
        Object(8855)->Command(ZON_SCROLL_SET_POS, 6, 0);
        // Only the position bit is set in the mask, so the zeros in the range fields are not
        // applied and the dial keeps its range of 0 to 100.
        ThmDialRequest dial{sizeof(ThmDialRequest), DIAL_MASK_POS, 75, 0, 0};
        SendMessageW(WindowOf(20111), RegisterWindowMessageW(u"WM_KNOBCTRL_SCROLL"), DIAL_SET, reinterpret_cast<LPARAM>(&dial));
        SendMessageW(WindowOf(38021), WM_THEMECTL_PRIVATE, 8, 3);
        ThmToolBarItemRecord item{-1, nullptr, u"One", 4001, 0, 2, -1};
        SendMessageW(WindowOf(24016), WM_THEMECTL_PRIVATE, TOOLBAR_ADD_ITEM, reinterpret_cast<LPARAM>(&item));
        // Differs from the first item in its 0x2002 where that has 2, and this is the one drawn in
        // the disabled colour.
        ThmToolBarItemRecord refused{-1, nullptr, u"Two", 4002, 0, 0x2002, -1};
        SendMessageW(WindowOf(24016), WM_THEMECTL_PRIVATE, TOOLBAR_ADD_ITEM, reinterpret_cast<LPARAM>(&refused));
        // Throws away the engine calls recorded so far, so a test that expects none sees only what
        // happened after the setup.
        driver_.Engine()->TakeCalls();
    }
    // Reads the window anew on each call, so the image shows the state at that moment and does not
    // follow later changes.
    SnapshotImage Paint() { return PaintSnapshot(ReadSnapshotTree(owner_.m_hWnd, driver_.Engine(), 0)); }

    UiDriver driver_;
    HMODULE module_ = nullptr;
    CallThemeEngineProc call_ = nullptr;
    SnapshotOwner owner_;
    LONG_PTR context_ = 0;
    fs::path folder_;
};

TEST_F(SnapshotTest, DumpOfTheProbeWindowMatchesTheStoredOne)
{
    SetStates();
    // The texts are compared byte for byte, so any change to the dump's format or to SetStates
    // needs a matching change in the stored file.
    EXPECT_EQ(driver_.Dump(owner_.m_hWnd), ReadFile(fs::path(SKINWORK_TESTS_DIR) / "snapshots" / "render_probe.txt"));
}

TEST_F(SnapshotTest, PixelsShowEachControlsState)
{
    SetStates();
    EXPECT_TRUE(driver_.KeepSnapshot(owner_.m_hWnd, "render-probe"));
    const SnapshotImage image = Paint();
    ASSERT_EQ(image.width, 640);
    ASSERT_EQ(image.height, 480);
    // Button fills, probed at their left edge away from the text.
    EXPECT_EQ(image.At(14, 22), C.button.Rgb());
    EXPECT_EQ(image.At(124, 22), C.checked.Rgb());
    EXPECT_EQ(image.At(234, 22), C.disabled.Rgb());
    EXPECT_EQ(image.At(344, 22), C.face.Rgb()) << "a hidden button is left out";
    EXPECT_EQ(image.At(300, 200), C.area.Rgb()) << "the transition in its final state covers nothing";
    // Horizontal slider 10..310, thumb 10 wide: 25 % puts its left edge at 10 + round(0.25 * 290) = 83.
    EXPECT_EQ(image.At(83, 412), C.thumb.Rgb());
    EXPECT_EQ(image.At(92, 412), C.thumb.Rgb());
    EXPECT_EQ(image.At(82, 412), C.face.Rgb());
    EXPECT_EQ(image.At(93, 412), C.face.Rgb());
    EXPECT_EQ(image.At(60, 420), C.track.Rgb());
    // Vertical slider 60..380 from -10 to 10 at 6: maximum at the top, top edge 60 + round(0.2 * 310) = 122.
    EXPECT_EQ(image.At(612, 121), C.area.Rgb());
    // The maximum is at the top, so the distance from there is (10 - 6) / 20 = 0.2 of the way, or
    // 62 pixels. The thumb covers rows 122 to 131.
    EXPECT_EQ(image.At(612, 122), C.thumb.Rgb());
    EXPECT_EQ(image.At(612, 131), C.thumb.Rgb());
    EXPECT_EQ(image.At(612, 132), C.area.Rgb());
    // Dial at 75 %: the pointer leans 67.5 degrees clockwise from the top; the opposite side is face.
    EXPECT_TRUE(Near(image.At(358, 421), C.pointer)) << std::hex << image.At(358, 421);
    EXPECT_TRUE(Near(image.At(341, 421), C.dial)) << std::hex << image.At(341, 421);
    EXPECT_EQ(image.At(392, 407), C.picture.Rgb());
    EXPECT_EQ(image.At(452, 438), C.toolbar.Rgb());
    EXPECT_EQ(image.At(454, 414), C.button.Rgb()) << "the toolbar's item";
    // This probe is in the same row as the first item's, 62 pixels further right.
    EXPECT_EQ(image.At(516, 414), C.disabled.Rgb()) << "the toolbar's second item, which refuses access, beside the first";
}

TEST_F(SnapshotTest, DisabledAndHiddenWindowControlsAreGreyOrLeftOut)
{
    SetStates();
    call_(&context_, THEME_ENABLE, FALSE, 20111);
    ShowWindow(WindowOf(38021), SW_HIDE);
    const SnapshotImage image = Paint();
    // These are the same two dial pixels as in the test above, now in the disabled colours.
    EXPECT_TRUE(Near(image.At(341, 421), C.disabled));
    EXPECT_TRUE(Near(image.At(358, 421), C.disabledText));
    EXPECT_EQ(image.At(392, 407), C.face.Rgb());
    const std::string dump = driver_.Dump(owner_.m_hWnd);
    // The dump still lists what the picture leaves out: the hidden control stays in the text,
    // marked as hidden.
    EXPECT_NE(dump.find("is dial position 75 of 0..100 disabled"), std::string::npos) << dump;
    EXPECT_NE(dump.find("is picture frame 3 hidden"), std::string::npos) << dump;
}

TEST_F(SnapshotTest, SnapshotChangesNothingInTheWindowsOrTheEngine)
{
    SetStates();
    g_onClick = OnClick::Box;
    ASSERT_TRUE(driver_.Click(owner_.m_hWnd, 20001));
    // The click itself sent the owner its command, so the list is emptied after it and before the
    // snapshot under test.
    g_heard.clear();
    const int redraws = driver_.Engine()->Redraws(owner_.m_hWnd);
    const auto before = driver_.Dump(owner_.m_hWnd);
    ASSERT_TRUE(driver_.Snapshot(owner_.m_hWnd, (folder_ / "a.png").string()));
    EXPECT_TRUE(g_heard.empty()) << "the window heard a message";
    EXPECT_TRUE(driver_.Engine()->TakeCalls().empty());
    EXPECT_EQ(driver_.Engine()->Redraws(owner_.m_hWnd), redraws);
    // Commands sent to a control are recorded as its requests, so an empty list shows that the
    // snapshot read the button's state without asking it.
    EXPECT_EQ(driver_.Control(owner_.m_hWnd, 20001)->requests.size(), 0u);
    EXPECT_EQ(TakeMessageBoxRecords().size(), 1u) << "the box is still there for the test to take";
    // The box records were taken on the line above, so the dump has to match without them.
    EXPECT_EQ(driver_.Dump(owner_.m_hWnd), before);
}

TEST_F(SnapshotTest, SnapshotWritesAnRgbPngAndItsDumpBesideIt)
{
    SetStates();
    const fs::path png = folder_ / "probe.png";
    ASSERT_TRUE(driver_.Snapshot(owner_.m_hWnd, png.string()));
    cairo_surface_t* read = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS);
    // Cairo loads a PNG as RGB24 when it has no alpha channel, so the format shows that none was
    // written.
    EXPECT_EQ(cairo_image_surface_get_format(read), CAIRO_FORMAT_RGB24);
    EXPECT_EQ(cairo_image_surface_get_width(read), 640);
    EXPECT_EQ(cairo_image_surface_get_height(read), 480);
    // The stride is in bytes, so row 22 is found on the byte pointer before the cast to 32-bit
    // pixels. The top byte of an RGB24 pixel is unused and is masked off below.
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(read) + 22 * cairo_image_surface_get_stride(read));
    EXPECT_EQ(row[124] & 0xFFFFFF, C.checked.Rgb());
    cairo_surface_destroy(read);
    EXPECT_EQ(ReadFile(folder_ / "probe.txt"), driver_.Dump(owner_.m_hWnd));
    // A missing folder is not created for the caller, and a null window is refused: both return
    // false.
    EXPECT_FALSE(driver_.Snapshot(owner_.m_hWnd, (folder_ / "no-such-folder" / "x.png").string()));
    EXPECT_FALSE(driver_.Snapshot(nullptr, (folder_ / "none.png").string()));
}

TEST_F(SnapshotTest, MessageBoxOfTheLastActionIsDrawnOverItsOwner)
{
    g_onClick = OnClick::Box;
    // The answer must be waiting before the click, because the box opens and closes inside it.
    driver_.AnswerNextMessageBox(IDNO);
    ASSERT_TRUE(driver_.Click(owner_.m_hWnd, 20001));
    EXPECT_TRUE(driver_.KeepSnapshot(owner_.m_hWnd, "render-probe-box"));
    const std::string dump = driver_.Dump(owner_.m_hWnd);
    // 24 characters of text beside an icon, two buttons: 248 x 128, centred on the 640 x 480 owner.
    EXPECT_NE(dump.find("messagebox at 196,176 248x128 \"Speakers\" \"Restart the console now?\" buttons Yes No answer No"),
              std::string::npos)
        << dump;
    const SnapshotImage image = Paint();
    // The box starts at (640 - 248) / 2 = 196 and (480 - 128) / 2 = 176, so this probe is two
    // pixels in from its corner.
    EXPECT_EQ(image.At(198, 178), C.caption.Rgb());
    // The answer given (No, the second of two buttons at the right) is marked.
    EXPECT_EQ(image.At(444 - 88 + 2, 304 - 30), C.checked.Rgb());
    EXPECT_EQ(image.At(444 - 176 + 2, 304 - 30), C.button.Rgb());
    // The next action takes the box away.
    driver_.AdvanceClock(std::chrono::milliseconds(10));
    EXPECT_EQ(driver_.Dump(owner_.m_hWnd).find("messagebox"), std::string::npos);
}

TEST_F(SnapshotTest, TrackedMenuIsDrawnAtItsPointWithItsItems)
{
    g_onClick = OnClick::Menu;
    driver_.PickMenuItem(12);
    ASSERT_TRUE(driver_.Click(owner_.m_hWnd, 20001));
    EXPECT_TRUE(driver_.KeepSnapshot(owner_.m_hWnd, "render-probe-menu"));
    const std::string dump = driver_.Dump(owner_.m_hWnd);
    EXPECT_NE(dump.find("menu at 200,100 167x79 chose 12\n"
                        "    item 11 \"&Open\"\n"
                        "    item 12 \"Stereo\\tCtrl+S\" checked\n"
                        "    separator\n"
                        "    item 13 \"Surround\" grayed\n"),
              std::string::npos)
        << dump;
    const SnapshotImage image = Paint();
    // Counts down from the menu's top at 100: 2 to the first item, 22 for that item, and 2 into
    // the second one, which gives row 126. Row 104 below is in the first item, which was not
    // chosen.
    EXPECT_EQ(image.At(204, 100 + 2 + 22 + 2), C.checked.Rgb()) << "the chosen item";
    EXPECT_EQ(image.At(204, 100 + 4), C.menu.Rgb());
}

// A child window that paints a red square and a yellow quarter circle of itself.
class PaintingChild : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message != WM_PAINT) return CWnd::WindowProc(message, wParam, lParam);
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(m_hWnd, &paint);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        // FillRect leaves out the right and bottom edges, so columns and rows 10 to 29 are filled
        // and 30 is not.
        const RECT square{10, 10, 30, 30};
        FillRect(dc, &square, red);
        HPEN yellow = CreatePen(PS_SOLID, 1, RGB(255, 255, 0));
        const HGDIOBJ old = SelectObject(dc, yellow);
        // Arc runs counter-clockwise by default, so going from (80, 20) to (60, 0) draws only the
        // upper right quarter.
        Arc(dc, 40, 0, 80, 40, 80, 20, 60, 0);  // from the right to the top of a circle about (60, 20)
        // The old pen goes back first, because a GDI object must not be deleted while it is
        // selected into a device context.
        SelectObject(dc, old);
        DeleteObject(yellow);
        DeleteObject(red);
        EndPaint(m_hWnd, &paint);
        return 0;
    }
};

TEST_F(SnapshotTest, WhatAWindowPaintsOfItselfShowsOverItsFace)
{
    PaintingChild child;
    ASSERT_TRUE(child.CreateEx(0, u"#32770", nullptr, WS_CHILD | WS_VISIBLE, 100, 200, 100, 50, owner_.m_hWnd, nullptr));
    PumpPendingMessages();  // windows paint when the queue is empty
    const SnapshotImage image = Paint();
    // The child is at (100, 200) in the owner, so its own (10, 10) appears at (110, 210).
    EXPECT_EQ(image.At(110, 210), 0xFF0000u);
    EXPECT_EQ(image.At(129, 229), 0xFF0000u);
    EXPECT_EQ(image.At(130, 230), C.face.Rgb()) << "the square's right and bottom edges are outside it";
    bool arc = false;
    // The circle's radius is 20, so at 45 degrees the arc is about 14 pixels right of and above
    // its centre. One column either side is accepted for rounding.
    for (int d = -1; d <= 1 && !arc; ++d) arc = image.At(100 + 60 + 14 + d, 200 + 20 - 14) == 0xFFFF00u;
    EXPECT_TRUE(arc) << "the arc passes the upper right";
    EXPECT_EQ(image.At(174, 234), C.face.Rgb()) << "but not the lower right";
    child.DestroyWindow();
}

TEST_F(SnapshotTest, ALabelGivenABitmapKeepsACopyShowsItAndHandsItOut)
{
    HBITMAP given = CreatePixelBitmap(4, 4);
    const std::vector<std::uint32_t> blue(16, 0x0000FF);
    ASSERT_TRUE(WriteBitmapPixels(given, blue.data(), 4, 4));
    EXPECT_EQ(Object(3713)->Command(ZON_GET_IMAGE, 0, 0), 0) << "no image before one is given";
    // The last argument is 1 because a bitmap handle is passed. The command also takes a file
    // path, and then it is 0.
    EXPECT_EQ(Object(3713)->Command(ZON_LABEL_BITMAP, reinterpret_cast<LONG_PTR>(given), 1), 1);
    // The caller's bitmap is deleted before the image is asked for, so the checks below pass only
    // if the label made its own copy.
    DeleteObject(given);
    const auto image = reinterpret_cast<HGDIOBJ>(Object(3713)->Command(ZON_GET_IMAGE, 0, 0));
    ASSERT_TRUE(IsBitmapHandle(image)) << "the label's copy outlives the caller's bitmap";
    // The label is 180 x 24 at (450, 10): the 4 x 4 picture sits in its middle.
    EXPECT_EQ(Paint().At(540, 22), 0x0000FFu);
    EXPECT_EQ(Object(20003)->Command(ZON_LABEL_BITMAP, reinterpret_cast<LONG_PTR>(image), 1), 0) << "a button takes no label image";
}

TEST_F(SnapshotTest, OwnedWindowsAreDrawnOverTheirOwnerAndHiddenChildrenAreLeftOut)
{
    CWnd dialog;
    ASSERT_TRUE(dialog.CreateEx(0, u"#32770", u"Settings", WS_POPUP | WS_CAPTION | WS_VISIBLE, 300, 250, 200, 100, owner_.m_hWnd, nullptr));
    CWnd hidden;
    // This child is as large as the owner and lacks WS_VISIBLE. If it were drawn, it would cover
    // the controls and the probe at (5, 300) would not show the area's colour.
    ASSERT_TRUE(hidden.CreateEx(0, u"#32770", nullptr, WS_CHILD, 0, 0, 640, 480, owner_.m_hWnd, nullptr));
    const SnapshotImage image = Paint();
    // The dialog's screen rectangle less the owner's screen origin (100, 50).
    EXPECT_EQ(image.At(200, 200), C.frame.Rgb());
    EXPECT_EQ(image.At(201, 201), C.face.Rgb());
    EXPECT_EQ(image.At(5, 300), C.area.Rgb()) << "the hidden child covers nothing";
    const std::string dump = driver_.Dump(owner_.m_hWnd);
    EXPECT_NE(dump.find("window \"#32770\" at 0,0 640x480 child hidden"), std::string::npos) << dump;
    EXPECT_NE(dump.find("over\n  window \"#32770\" at 200,200 200x100 popup framed \"Settings\""), std::string::npos) << dump;
    hidden.DestroyWindow();
    dialog.DestroyWindow();
}

TEST_F(SnapshotTest, EditIsAWhiteFramedFieldWithItsTextFromTheLeft)
{
    CWnd edit;
    // For a child window the menu argument carries the control id, which is why 1001 is cast to a
    // menu handle.
    ASSERT_TRUE(edit.CreateEx(0, kEditClassName, u"-12.5", WS_CHILD | WS_VISIBLE | WS_BORDER, 400, 300, 80, 22,
                              owner_.m_hWnd, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(1001))));
    const SnapshotImage image = Paint();
    EXPECT_EQ(image.At(400, 300), C.frame.Rgb());
    EXPECT_EQ(image.At(478, 318), C.field.Rgb()) << "the field's right end holds no text";
    bool dark = false;  // text drawn near the left edge
    // Glyph pixels are smoothed and their exact places depend on the font, so one dark enough
    // pixel in this small area is taken as text, with a wider tolerance of 80.
    for (int x = 402; x < 420 && !dark; ++x)
        for (int y = 303; y < 319 && !dark; ++y) dark = Near(image.At(x, y), C.text, 80);
    EXPECT_TRUE(dark);
    const std::string dump = driver_.Dump(owner_.m_hWnd);
    EXPECT_NE(dump.find("window \"Edit\" id 1001 at 400,300 80x22 child framed \"-12.5\""), std::string::npos) << dump;
    edit.DestroyWindow();
    EXPECT_EQ(Paint().At(478, 318), C.area.Rgb());
}

TEST_F(SnapshotTest, ModalDialogFromATemplateIsDrawnOverItsOwnerWhileItRuns)
{
    DialogTemplateInfo info;
    info.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    info.x = 260;
    info.y = 190;
    info.cx = 160;
    info.cy = 90;
    info.caption = u"Preset";
    std::string during;
    SnapshotImage image;
    // DialogBoxIndirectParamW returns only after EndDialog, so the checks have to run from inside
    // its message loop. The action is queued beforehand and ends the dialog itself; without that
    // the test would hang. Its results go into the two variables outside, to be examined
    // afterwards.
    driver_.WhenIdle([&] {
        during = driver_.Dump(owner_.m_hWnd);
        image = Paint();
        EndDialog(FindWindowW(nullptr, u"Preset"), IDOK);
    });
    // The dialog procedure returns TRUE for WM_INITDIALOG alone and leaves other messages to the
    // default handling.
    const INT_PTR result = DialogBoxIndirectParamW(nullptr, &info, owner_.m_hWnd,
                                                   [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_INITDIALOG; }, 0);
    EXPECT_EQ(result, IDOK);
    // The template's position (260, 190) less the owner's (100, 50) gives 160,140. Its size
    // arrives unchanged as 160x90 pixels.
    EXPECT_NE(during.find("over\n  window \"#32770\" at 160,140 160x90 popup framed \"Preset\"\n"), std::string::npos) << during;
    EXPECT_NE(during.find("window \"#32770\" at 0,0 640x480 popup \"Render probe\" disabled"), std::string::npos)
        << "the owner is disabled while the dialog runs: " << during;
    // The image is assigned only in the idle action, so a width of 640 also shows that the action
    // ran.
    ASSERT_EQ(image.width, 640);
    EXPECT_EQ(image.At(161, 141), C.face.Rgb());
    EXPECT_EQ(image.At(160, 141), C.frame.Rgb());
    EXPECT_EQ(driver_.Dump(owner_.m_hWnd).find("Preset"), std::string::npos) << "gone once it ended";
}

TEST(SnapshotEdges, EmptyAndOffScreenWindowsDrawWithoutError)
{
    UiDriver driver;
    CWnd empty;
    ASSERT_TRUE(empty.CreateEx(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 10, 10, 0, 0, nullptr, nullptr));
    SnapshotTree tree = ReadSnapshotTree(empty.m_hWnd, driver.Engine(), 0);
    EXPECT_EQ(tree.width, 0);
    // A tree without size still gives an image of one pixel, so the painter's result is never
    // empty here.
    SnapshotImage one = PaintSnapshot(tree);
    EXPECT_EQ(one.width, 1);
    EXPECT_EQ(one.height, 1);
    EXPECT_EQ(DumpSnapshotTree(tree), "picture 0x0\nwindow \"#32770\" at 0,0 0x0 popup\n");

    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, -300, -200, 64, 48, nullptr, nullptr));
    // The rectangles cover the clipping cases for a 64 x 48 window: wholly above and left, wholly
    // below and right, across the lower right corner, across the left edge, zero size, and a
    // negative size of 25 - 30 = -5.
    struct Child {
        RECT r;
        CWnd wnd;
    } children[] = {{{-50, -50, -10, -10}, {}}, {{70, 60, 900, 900}, {}}, {{40, 30, 100, 90}, {}}, {{-20, 10, 10, 20}, {}},
                    {{20, 20, 20, 20}, {}}, {{30, 30, 25, 25}, {}}};
    for (auto& c : children)
        ASSERT_TRUE(c.wnd.CreateEx(0, u"#32770", u"x", WS_CHILD | WS_VISIBLE | WS_BORDER, c.r.left, c.r.top,
                                   c.r.right - c.r.left, c.r.bottom - c.r.top, parent.m_hWnd, nullptr));
    // A grandchild far outside its parent, which is partly outside the window.
    CWnd grandchild;
    ASSERT_TRUE(grandchild.CreateEx(0, u"#32770", nullptr, WS_CHILD | WS_VISIBLE, 5000, -5000, 10, 10, children[2].wnd.m_hWnd, nullptr));
    tree = ReadSnapshotTree(parent.m_hWnd, driver.Engine(), 0);
    const SnapshotImage image = PaintSnapshot(tree);
    ASSERT_EQ(image.width, 64);
    ASSERT_EQ(image.height, 48);
    EXPECT_EQ(image.At(40, 30), C.frame.Rgb()) << "the partly visible child's corner";
    // The third child reaches to (100, 90), so its right and bottom frame lie outside the picture
    // and the last pixel is face.
    EXPECT_EQ(image.At(63, 47), C.face.Rgb());
    EXPECT_EQ(image.At(0, 15), C.face.Rgb()) << "a child reaching past the left edge";
    for (auto& c : children) c.wnd.DestroyWindow();
    parent.DestroyWindow();
    empty.DestroyWindow();
}

TEST(SnapshotEdges, KeptSnapshotsOnlyWhenTheVariableNamesAFolder)
{
    UiDriver driver;
    CWnd window;
    ASSERT_TRUE(window.CreateEx(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 32, 16, nullptr, nullptr));
    const fs::path folder = fs::temp_directory_path() / ("spx-kept-" + std::to_string(::getpid()));
    ::unsetenv(UiDriver::kSnapshotFolderVariable);
    // With the variable unset, keeping a snapshot succeeds and writes nothing, so tests can call
    // it without checking for a folder.
    EXPECT_TRUE(driver.KeepSnapshot(window.m_hWnd, "home"));
    EXPECT_FALSE(fs::exists(folder));
    ::setenv(UiDriver::kSnapshotFolderVariable, folder.c_str(), 1);
    // The test never creates the folder; the first kept snapshot has to do it.
    EXPECT_TRUE(driver.KeepSnapshot(window.m_hWnd, "home-1.state_a"));
    EXPECT_TRUE(fs::exists(folder / "home-1.state_a.png"));
    EXPECT_TRUE(fs::exists(folder / "home-1.state_a.txt"));
    // Names are refused when empty, when they hold a slash, a space or two dots in a row, or when
    // they begin with a dot. The accepted name above shows that single dots, dashes and
    // underscores inside a name are fine.
    for (const char* bad : {"", "../up", "a/b", ".hidden", "a..b", "sp ace"}) {
        EXPECT_FALSE(driver.KeepSnapshot(window.m_hWnd, bad)) << bad;
    }
    // Only the picture and the dump of the accepted name are there, so the refused names left no
    // files.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    ::unsetenv(UiDriver::kSnapshotFolderVariable);
    fs::remove_all(folder);
    window.DestroyWindow();
}

}  // namespace
