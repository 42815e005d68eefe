/*
 * Checks that CAboutBoxLoader's Show fails while no folder is registered, and otherwise hands one
 * request to the Creditbox library. The second test loads that library itself and reads the
 * recorded request back through its test interface, so the loader and the test must work on the
 * same loaded module.
 */
#include "console/framework/about_box_loader.h"

#include <gtest/gtest.h>

#include "outside/skinwork/ui_driver.h"
#include "platform/mfc/win_app.h"
#include "platform/mfc/wnd.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

namespace {

// The caller gets a library reference in *module and has to free it. A null result with *module
// set means that the library loaded but has no such export.
ICreditboxTest* Creditbox(HMODULE* module)
{
    *module = LoadLibraryW((UiDriver::EngineFolder() + u"Creditbox.dll").c_str());
    if (!*module) return nullptr;
    auto proc = reinterpret_cast<CreditboxTestInterfaceProc>(GetProcAddress(*module, "CreditboxTestInterface"));
    return proc ? proc() : nullptr;
}

} // namespace

TEST(AboutBoxLoader, WithoutCreditboxNothingIsShown)
{
    TempRegistry registry;  // no registered folder
    CAboutBoxLoader loader(u"Desk Starter");
    EXPECT_FALSE(loader.Show(1, 2, 3, 4, 5, u"text"));
}

TEST(AboutBoxLoader, ShowsTheRequestAndLetsEverythingGo)
{
    TempRegistry registry;
    UiDriver driver;
    ASSERT_TRUE(UiDriver::RegisterEngineFolder());
    HMODULE module = nullptr;
    ICreditboxTest* creditbox = Creditbox(&module);
    ASSERT_NE(creditbox, nullptr);
    // Drops whatever was recorded earlier, so that the count of one below can only come from this
    // Show.
    creditbox->TakeShown();

    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, u"#32770", nullptr, WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
    CWinApp app;
    app.m_pMainWnd = &main;
    // 300 characters are more than the request takes: the first 259 are expected to arrive.
    const std::u16string title(300, u'T');
    CAboutBoxLoader loader(title.c_str());
    // A library of the folder stands in for the box's resources; it is freed by Show.
    loader.LoadResourceLibrary((UiDriver::EngineFolder() + u"Flyout.dll").c_str());
    ASSERT_TRUE(loader.Show(1, 2, 3, 4, 5, u"Version 1.0"));
    const std::vector<AboutBoxRequest> shown = creditbox->TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(std::u16string(shown[0].title), std::u16string(259, u'T'));
    EXPECT_EQ(shown[0].owner, main.GetSafeHwnd());  // no owner set: the main window
    EXPECT_EQ(shown[0].first, 1);
    EXPECT_EQ(shown[0].second, 2);
    EXPECT_EQ(shown[0].third, 3);
    EXPECT_EQ(shown[0].fourth, 4);
    EXPECT_EQ(shown[0].fifth, 5);
    EXPECT_EQ(shown[0].flags, 0u);
    EXPECT_EQ(std::u16string(shown[0].text), u"Version 1.0");
    EXPECT_NE(shown[0].resources, nullptr);
    // The application must stop pointing at the window before the window is destroyed.
    app.m_pMainWnd = nullptr;
    main.DestroyWindow();
    // creditbox points into this module, so the reference goes only after its last use.
    FreeLibrary(module);
}
