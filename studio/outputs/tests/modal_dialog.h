#pragma once
// Runs a dialog of the mixer pane modally with a scripted person inside it.
#include <gtest/gtest.h>

#include <functional>

#include "outside/skinwork/ui_driver.h"
#include "platform/mfc/dialog.h"

// What a case leaves open is ended with this result, so a failing case cannot hang.
inline constexpr int kDialogLeftOpen = 99;

// Once the dialog shows, inside acts on its window; the dialog's result is returned.
inline INT_PTR RunModal(CDialog& dialog, UiDriver& driver, const std::function<void(HWND)>& inside)
{
    bool seen = false;
    driver.WhenIdle([&] {
        const HWND window = dialog.m_hWnd;
        seen = window != nullptr;
        if (window) inside(window);
        driver.Pump();  // a close the case posted
        if (dialog.ContinueModal()) dialog.EndDialog(kDialogLeftOpen);
    });
    const INT_PTR result = dialog.DoModal();
    EXPECT_TRUE(seen) << "the dialog never showed";
    return result;
}
