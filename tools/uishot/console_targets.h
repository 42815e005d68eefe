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
std::vector<UINT> ArcadeScreens();

int OpenStartdesk(const UiShotContinuation& rest, std::string* error);
int OpenLeisuredesk(const UiShotContinuation& rest, std::string* error);
// The launcher with the card in the Studio mode: the Studio console's own window.
int OpenStudiodesk(const UiShotContinuation& rest, std::string* error);
// The launcher with the card in the Arcade mode: the Arcade console's own window.
int OpenArcadedesk(const UiShotContinuation& rest, std::string* error);
int OpenPivotrun(const UiShotContinuation& rest, std::string* error);
