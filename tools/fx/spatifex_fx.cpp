// spatifex-fx: a WAV file through one effect of the effect slots, the effect's output written alone.
#include <iostream>
#include <string>

#include "tools/fx/fx_command.h"

int main(int argc, char** argv)
{
    FxCommand command;
    std::string error;
    if (!ParseFxCommand(argc, argv, command, error)) {
        std::cerr << "spatifex-fx: " << error << "\n" << FxUsage();
        return 2;
    }
    if (command.Help) {
        std::cout << FxUsage();
        return 0;
    }
    return RunFx(command, std::cerr);
}
