#pragma once
// The Studio panes the snapshot tool opens before the Studio console hosts them: each alone over the card,
// hosted as the console will host it (initialised by the manager's rules, given a pane in a host window,
// its rectangle and the device, and shown).
#include <string>

#include "tools/uishot/uishot_target.h"

int OpenStudioside(const UiShotContinuation& rest, std::string* error);
int OpenStudiooutputs(const UiShotContinuation& rest, std::string* error);
int OpenStudioinputs(const UiShotContinuation& rest, std::string* error);
// The effects editor on the card's first effect slot, as the Studio console opens it.
int OpenStudiotone(const UiShotContinuation& rest, std::string* error);
