// spatifex-3d: one WAV file played as a positional voice and written as the driver renders it.
#include <iostream>
#include <string>

#include "tools/spatial/spatial_command.h"

int main(int argc, char** argv)
{
    SpatialCommand command;
    std::string error;
    if (!ParseSpatialCommand(argc, argv, command, error)) {
        std::cerr << "spatifex-3d: " << error << "\n" << SpatialUsage();
        return 2;
    }
    if (command.help) {
        std::cout << SpatialUsage();
        return 0;
    }
    return RunSpatial(command, std::cerr);
}
