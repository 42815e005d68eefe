/*
 * Loads Flyout.dll and follows menus from the request to the library's own records. The driver's
 * scripted choice stands in for the user, and the test interface then hands over the logged calls
 * and tracked menus for comparison.
 */
#include <gtest/gtest.h>

#include "outside/flyout/flyout_api.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/win32/module.h"

namespace {

TEST(Flyout, TracksThroughTheScriptedChoiceWithTheWidthAskedBefore)
{
    UiDriver driver;
    HMODULE module = LoadLibraryW((UiDriver::EngineFolder() + u"Flyout.dll").c_str());
    ASSERT_NE(module, nullptr);
    auto call = reinterpret_cast<CallPopupMenuProc>(GetProcAddress(module, "CallPopupMenu"));
    auto test = reinterpret_cast<FlyoutTestInterfaceProc>(GetProcAddress(module, "FlyoutTestInterface"))();
    ASSERT_TRUE(call && test);
    HWND owner = CreateWindowExW(0, u"#32770", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 401, u"Stereo");
    AppendMenuW(menu, MF_STRING, 402, u"5.1 Surround");

    EXPECT_EQ(call(FLYOUT_MIN_WIDTH, 0, 120), 1);
    PopupMenuRequest request{};
    request.size = sizeof request;
    request.menu = menu;
    request.flags = TPM_RETURNCMD;
    request.x = 30;
    request.y = 64;
    request.owner = owner;
    // The choice has to be set before the call, which returns only once the menu has closed. It
    // serves one menu, so the second tracking ends without a command.
    driver.PickMenuItem(u"5.1 Surround");
    EXPECT_EQ(call(FLYOUT_TRACK, 0, reinterpret_cast<LONG_PTR>(&request)), 402);
    EXPECT_EQ(call(FLYOUT_TRACK, 0, reinterpret_cast<LONG_PTR>(&request)), 0);  // nothing picked: dismissed
    request.size = 12;
    EXPECT_EQ(call(FLYOUT_TRACK, 0, reinterpret_cast<LONG_PTR>(&request)), 0);  // not a request of ours

    EXPECT_EQ(call(FLYOUT_REQUEST3, 0, reinterpret_cast<LONG_PTR>(&request)), 0);  // nor here
    // Values of the other codes are kept, never read as records.
    EXPECT_EQ(call(FLYOUT_COMMAND8, 0, 0x20001), 1);
    EXPECT_EQ(call(FLYOUT_COMMAND5, 3, 0x40), 1);
    const auto calls = test->TakeCalls();
    // The log holds refused calls too: the width, three trackings, FLYOUT_REQUEST3 and the two
    // plain codes. Index 4 is therefore the refused request.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[1].request.menu, menu);  // a copy of the request tracked
    EXPECT_EQ(calls[4].result, 0);
    EXPECT_EQ(calls[6].first, 3u);
    EXPECT_EQ(calls[6].second, 0x40);

    auto popups = test->TakePopups();
    // The request with the wrong size never reached tracking, so three calls leave two menus.
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0].minWidth, 120);
    EXPECT_EQ(popups[1].minWidth, 0);  // the width held for one menu
    EXPECT_EQ(popups[0].request.x, 30);
    EXPECT_EQ(popups[0].result, 402);
    DestroyMenu(menu);
    DestroyWindow(owner);
    FreeLibrary(module);
}

}  // namespace
