// spatifex-rec: records a device of the simulated card into a WAV, MP3 or WMA file through the recorder
// component and its recording framework, as the Studio mixer pane records.
#include <stdlib.h>

#include <iostream>
#include <string>

#include "platform/win32/device_route.h"
#include "tools/rec/rec_command.h"
#include "tools/rec/rec_run.h"

int main(int argc, char** argv)
{
    RecCommand command;
    std::string error;
    if (!ParseRecCommand(argc, argv, command, error)) {
        std::cerr << "spatifex-rec: " << error << "\n" << RecUsage();
        return 2;
    }
    if (command.help) {
        std::cout << RecUsage();
        return 0;
    }
    if (command.inProcess) setenv(device_route::kInProcessVariable, "1", 1);
    return RunRec(command, command.list ? std::cout : std::cerr);
}
