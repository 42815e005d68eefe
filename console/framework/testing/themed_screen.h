#pragma once
// The wrapper tests' screen: a shown popup the skin engine has applied a probe section to, so that its
// controls can be attached by id.
#include <gtest/gtest.h>

#include <cstring>

#include "console/framework/theme_engine_wp.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/base/wide_string.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/wnd.h"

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
