#pragma once
// The command line of spatifex-play: the files to play, where the card's output goes, the simulated card
// and the stored control values the driver starts with.
#include <array>
#include <string>
#include <vector>

#include "driver/control/control_state.h"

// A --set control value, its bytes as the stored field (and its registry value) holds them.
struct StoredSetting {
    ULONG Index = 0;  // in StateValueTable
    std::array<BYTE, 12> Data{};
    std::string Text;  // as given: NAME=VALUE
};

struct PlayCommand {
    std::vector<std::string> inputs;
    std::string output;
    ULONG cardRate = 48000;
    WORD cardChannels = 2;
    bool cardMaskGiven = false;
    DWORD cardMask = 0;
    WORD cardBits = 16;
    ULONG cardModel = 1;  // row of the supported-device table, from 1
    std::vector<StoredSetting> settings;
    bool help = false;
};

// The speaker mask a card of this many channels takes when none is given (0: no standard arrangement).
DWORD DefaultChannelMask(WORD channels);
// The supported-device table's rows in order (the choices of --card-model).
std::vector<const DeviceCapabilityEntry*> CardModels();

// Returns false with a message in `error` when the command line is not valid.
bool ParsePlayCommand(int argc, const char* const* argv, PlayCommand& command, std::string& error);
// Reads NAME=VALUE against the control state's table; false with a message naming what is wrong.
bool ParseSetting(const std::string& text, StoredSetting& setting, std::string& error);
std::string PlayUsage();
