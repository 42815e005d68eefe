#pragma once
// spatifex-rec's run: the recorder component created through Linkbase, fed as the Studio mixer pane feeds it,
// recording a device of the simulated card (in this process, or the service's) into a file while the inputs
// play through the driver.
#include <ostream>

#include "tools/rec/rec_command.h"

// Records as the command asks; the process exit code (0 written, 1 a failure of the framework, the driver or
// the card, with its code or reason in `log`).
int RunRec(const RecCommand& command, std::ostream& log);
