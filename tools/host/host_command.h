#pragma once
// The command line of spatifex-host: the simulated card (as spatifex-play takes it) and where it plays.
#include <string>

#include "tools/play/play_command.h"

struct HostCommand : CardOptions {
    std::string wavPath;      // --sink FILE.wav or wav:FILE
    std::string alsaDevice;   // --sink alsa:NAME (the card then keeps the device's time)
    bool verbose = false;     // the host's own figures: handles, pool blocks, events, the sink's underruns
    bool help = false;
};

// False with a message in `error` when the command line is not valid.
bool ParseHostCommand(int argc, const char* const* argv, HostCommand& command, std::string& error);
std::string HostUsage();
