#pragma once
// The consoles the snapshot tool opens, as their programs run them: Startdesk (the launcher, with the
// console of the card's mode on screen), Leisuredesk alone (hosted as the launcher hosts it) and Pivotrun
// (the mode picker, whose dialog has a loop of its own: the script runs inside it, and the dialog is
// cancelled after the script's last line).
#include <string>
#include <vector>

#include "tools/uishot/uishot_target.h"

// The Leisure console's screens, as its configuration lists them.
std::vector<UINT> LeisureScreens();

int OpenStartdesk(const UiShotContinuation& rest, std::string* error);
int OpenLeisuredesk(const UiShotContinuation& rest, std::string* error);
int OpenPivotrun(const UiShotContinuation& rest, std::string* error);
