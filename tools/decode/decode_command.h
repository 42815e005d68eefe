#pragma once
// The command line of spatifex-decode: what to read, what to write and the decoder settings.
#include <cstdint>
#include <ostream>
#include <string>

#include "platform/base/windows_types.h"

struct DecodeCommand {
    std::string input;
    std::string output;
    int channels = 0;  // 0: as the stream's own layout asks
    int mode = -1;     // -1: picked from the channels, or the stream's own layout
    int bits = 16;  // 16, 20, 24, 32, or 64 for 64-bit floating point
    bool help = false;
};

// Channel placement of the WAV file: which slot each decoder position takes, and the speaker mask.
struct OutputLayout {
    LONG map[8];
    uint32_t mask;  // 0 when the channels are no standard arrangement
    bool lfe;
    int written;    // channels the mode fills
};

// Returns false with a message in `error` when the command line is not valid.
bool ParseDecodeCommand(int argc, const char* const* argv, DecodeCommand& command, std::string& error);
OutputLayout LayoutFor(int channels, int mode);
const char* DecodeUsage();
// Decodes as the command asks; returns the process exit code (0 done, 1 failed) with messages in `log`.
int RunDecode(const DecodeCommand& command, std::ostream& log);
