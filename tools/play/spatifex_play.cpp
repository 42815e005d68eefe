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
    // Without --out the files can only play into the sink of a running service.
    if (command.output.empty() && (command.inProcess || !device_route::UseService())) {
        std::cerr << "spatifex-play: "
                  << (command.inProcess ? "--out OUT.wav is needed with --in-process"
                                        : "--out OUT.wav or a running spatifex-host is needed")
                  << "\n" << PlayUsage();
        return 2;
    }
    return RunPlay(command, std::cerr, isatty(STDERR_FILENO) != 0);
}
