// spatifex-host: the kernel host as a service, with the driver on the simulated card, for every program of
// the user until stopped.
#include <iostream>
#include <string>

#include "tools/host/host_run.h"

int main(int argc, char** argv)
{
    BlockStopSignals();
    HostCommand command;
    std::string error;
    if (!ParseHostCommand(argc, argv, command, error)) {
        std::cerr << "spatifex-host: " << error << "\n" << HostUsage();
        return 2;
    }
    if (command.help) {
        std::cout << HostUsage();
        return 0;
    }
    return RunHost(command, std::cerr);
}
