#pragma once
// The wrapper tests' screen: a shown popup the skin engine has applied a probe section to, so that its
// controls can be attached by id; and their fixture, which holds it.
#include <gtest/gtest.h>

#include <cstring>

#include "console/framework/theme_engine_wp.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/base/wide_string.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/wnd.h"
#include "platform/registry/temp_registry.h"

// Call under ASSERT_NO_FATAL_FAILURE: a screen that cannot be made ends the test.
inline void OpenThemedScreen(CWnd& screen, ThemeEngineWP& engine, LPCWSTR section, int x, int y, int width, int height)
{
    ASSERT_TRUE(UiDriver::RegisterEngineFolder());
    ASSERT_TRUE(screen.CreateEx(0, u"#32770", nullptr, WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr));
    ThemeApplyRequest request;
    std::memset(&request, 0, sizeof request);
    request.size = sizeof request;
    request.window = &screen;
    request.instance = AfxGetInstanceHandle();
    ASSERT_TRUE(WideCopyBounded(request.section, sizeof request.section / sizeof request.section[0], section));
    ASSERT_EQ(engine.ApplyTheme(&request), 0);
}

// The fixture: a registry of the test's own, the engine's driver and a themed screen of class Screen, which
// OpenScreen skins; the session and the screen are closed after each test.
template <class Screen = CWnd>
class ThemedScreenTest : public ::testing::Test {
protected:
    // Call under ASSERT_NO_FATAL_FAILURE.
    void OpenScreen(LPCWSTR section, int x, int y, int width, int height)
    {
        ASSERT_NO_FATAL_FAILURE(OpenThemedScreen(screen_, engine_, section, x, y, width, height));
    }
    void TearDown() override
    {
        engine_.CloseSession();
        screen_.DestroyWindow();
    }
    SkinControlData* Control(UINT id) { return driver_.Control(screen_.m_hWnd, id); }
    SkinWindowData* WindowControl(UINT id) { return driver_.WindowControl(screen_.m_hWnd, id); }

public:  // tables of calls reach them
    TempRegistry registry_;
    UiDriver driver_;
    Screen screen_;
    ThemeEngineWP engine_;
};
