// The Arcade console's control and screen lists, and the factory that makes them for a manager.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "console/arcade/arcade_console_config.h"
#include "console/arcade/arcade_screens.h"
#include "console/framework/console_control_screen.h"
#include "console/framework/console_device_mgr.h"

namespace {

const std::vector<UINT> kScreenOrder = {3, 7, 8, 20, 21, 22, 23, 55, 30, 35, 36, 201, 250, 255, 256, 257, 296};

}  // namespace

TEST(ArcadeScreenListTest, ListsInTheManagersOrder)
{
    CArcadeConsoleConfig config;
    ASSERT_EQ(config.GetControlCount(), 1u);
    EXPECT_EQ(config.GetControlId(0), 35u);
    EXPECT_EQ(config.GetControlId(1), 0u);
    ASSERT_EQ(config.GetScreenCount(), kScreenOrder.size());
    for (UINT i = 0; i < kScreenOrder.size(); ++i) EXPECT_EQ(config.GetScreenId(i), kScreenOrder[i]) << i;
    EXPECT_EQ(config.GetScreenId(16), 296u);
    EXPECT_EQ(config.GetScreenId(17), 0u);
    EXPECT_EQ(config.GetScreenId(1000), 0u);
}

// Every listed id makes a screen that answers its own id; a screen refuses to start without a manager, and
// ids the console does not have (the Leisure home screen 1 among them) make nothing.
TEST(ArcadeScreenListTest, FactoryMakesTheListedScreensOnly)
{
    CArcadeConsoleConfig config;
    for (UINT id : kScreenOrder) EXPECT_EQ(config.CreateScreen(id), nullptr) << id;  // no manager yet
    for (UINT id : {0u, 1u, 24u, 200u, 258u, 1000u}) EXPECT_EQ(config.CreateScreen(id), nullptr) << id;
    EXPECT_EQ(config.CreateControl(36), nullptr);

    CConsoleDeviceMgr manager(&config);  // not opened: the screens only take it
    config.SetManager(&manager);
    for (UINT id : kScreenOrder) {
        std::unique_ptr<CConsoleControlScreen> screen(config.CreateScreen(id));
        ASSERT_NE(screen, nullptr) << id;
        EXPECT_EQ(screen->GetScreenId(), id);
    }
    for (UINT id : {1u, 24u}) EXPECT_EQ(config.CreateScreen(id), nullptr) << id;
}
