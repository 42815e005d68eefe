#pragma once
// spatifex-host's run: the service up over the driver on the simulated card until a stop signal.
#include <ostream>

#include "tools/host/host_command.h"

// Blocks SIGTERM and SIGINT for every thread it starts; call before any other thread exists.
void BlockStopSignals();
// Runs until SIGTERM or SIGINT, then stops cleanly (clients' pins closed, the driver's devices removed, its
// persisted state written). Returns the exit code: 0 after a stop, 1 when it could not start (another
// service of the user runs, the runtime folder is refused, the driver did not start) or its sound device
// failed.
int RunHost(const HostCommand& command, std::ostream& log);
