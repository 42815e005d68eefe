#pragma once
// For a test process that puts a screen up and takes it down again (a test program run whole, its
// windowless tests before and after the screen's): the display goes back to not started, so that the next
// choice, or the next window, starts one again (SPX_DISPLAY deciding, as at the start).
#include <string>

// False (and why) while a display runs: it is shut down first (ShutDownDisplay, on its thread).
bool ResetDisplay(std::string* error);
