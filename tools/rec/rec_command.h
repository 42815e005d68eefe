#pragma once
// The command line of spatifex-rec: the recording device, the file and its format, how long, the files
// played through the driver meanwhile, and the simulated card.
#include <string>
#include <vector>

#include "tools/play/play_command.h"

enum class RecFileKind { Wav, Mp3, Wma };

struct RecCommand : CardOptions {
    bool list = false;
    bool help = false;
    bool inProcess = false;
    std::string device;
    std::string input;  // the recording selector's input (what the wave-in device records)
    std::string output;
    RecFileKind kind = RecFileKind::Wav;
    unsigned seconds = 10;
    // WAV: the record format. MP3 and WMA: channels is the file's (1 or 2).
    ULONG rate = 48000;
    WORD channels = 2;
    WORD bits = 16;
    bool maskGiven = false;
    DWORD mask = 0;
    // MP3 and WMA: a bit rate in bits per second, or (MP3) a quality in percent.
    unsigned long bitrate = 128000;
    bool qualityMode = false;
    unsigned long quality = 0;
    std::vector<std::string> plays;
};

// False with a message in `error` when the command line is not valid.
bool ParseRecCommand(int argc, const char* const* argv, RecCommand& command, std::string& error);
std::string RecUsage();
