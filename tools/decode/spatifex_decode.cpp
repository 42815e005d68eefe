// spatifex-decode: the driver's AC-3 or DTS decoder on a file, written as a WAV file.
#include <iostream>
#include <string>

#include "tools/decode/decode_command.h"

int main(int argc, char** argv)
{
    DecodeCommand command;
    std::string error;
    if (!ParseDecodeCommand(argc, argv, command, error)) {
        std::cerr << "spatifex-decode: " << error << "\n" << DecodeUsage();
        return 2;
    }
    if (command.help) {
        std::cout << DecodeUsage();
        return 0;
    }
    return RunDecode(command, std::cerr);
}
