#pragma once
// The card as winmm names its devices: its name and its maker's and product's ids, from the device tree as core
// audio learned it.
#include <optional>
#include <string>

#include "platform/winmm/mmsystem.h"

struct WinmmCard {
    WORD Mid, Pid;        // the "VEN_" and "DEV_" of the card's hardware ids
    std::u16string Name;  // whole: it fits a winmm name
};

// None when the tree shows no card, its name is longer than a winmm name holds or its hardware ids give no maker
// or product: winmm then has no device, rather than one with a shortened name or made-up ids.
std::optional<WinmmCard> CardForWinmm();
