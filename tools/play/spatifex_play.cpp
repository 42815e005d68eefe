// spatifex-play: WAV files (or IEC 61937 bursts) played through the driver on the simulated card, and what
// the card plays written to a WAV file.
#include <stdlib.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "platform/win32/device_route.h"
#include "tools/play/play_command.h"
#include "tools/play/play_run.h"

int main(int argc, char** argv)
{
    PlayCommand command;
    std::string error;
    if (!ParsePlayCommand(argc, argv, command, error)) {
        std::cerr << "spatifex-play: " << error << "\n" << PlayUsage();
        return 2;
    }
    if (command.help) {
        std::cout << PlayUsage();
        return 0;
    }
    if (command.inProcess) setenv(device_route::kInProcessVariable, "1", 1);
    return RunPlay(command, std::cerr, isatty(STDERR_FILENO) != 0);
}
