#pragma once
// The command line of spatifex-3d: one positional voice rendered in-process, the listener at the
// origin facing +z (x to its right, y up).
#include <ostream>
#include <string>

#include "driver/control/voice_params.h"

struct SpatialCommand {
    std::string input;
    std::string output;
    ULONG rate = 48000;       // the output rate
    ULONG mask = 0x3;         // the output layout's speaker mask
    Ds3dVector from{0.0f, 0.0f, 1.0f};
    Ds3dVector to{0.0f, 0.0f, 1.0f};  // reached at the end of the input; `from` when not given
    Ds3dVector velocity{0.0f, 0.0f, 0.0f};
    bool help = false;
};

// Returns false with a message in `error` when the command line is not valid.
bool ParseSpatialCommand(int argc, const char* const* argv, SpatialCommand& command, std::string& error);
const char* SpatialUsage();
// Renders as the command asks; returns the process exit code (0 done, 1 failed) with messages in `log`.
int RunSpatial(const SpatialCommand& command, std::ostream& log);
