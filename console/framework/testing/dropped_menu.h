#pragma once
// A screen's drop-down button clicked in a console's test: the item texts of the menu it dropped, the item
// named picked (an empty name dismisses the menu). Shared by the consoles' screen tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/skinwork/ui_driver.h"
#include "platform/win32/user32/menu.h"

template <class PumpFunction>
std::vector<std::u16string> ClickDropDown(UiDriver& driver, HWND screen, UINT button, const std::u16string& pick, PumpFunction pump)
{
    TakeTrackedMenus();
    if (pick.empty())
        driver.DismissMenu();
    else
        driver.PickMenuItem(pick);
    EXPECT_TRUE(driver.Click(screen, button));
    pump();
    std::vector<std::u16string> texts;
    const std::vector<TrackedMenuRecord> menus = TakeTrackedMenus();
    if (menus.size() != 1) {
        ADD_FAILURE() << menus.size() << " menus";
        return texts;
    }
    for (const TrackedMenuItem& item : menus[0].items) texts.push_back(item.text);
    return texts;
}
