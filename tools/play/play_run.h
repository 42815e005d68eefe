#pragma once
// spatifex-play's run: the files played through the driver on the simulated card, what the card plays
// written to the output file.
#include <ostream>

#include "tools/play/play_command.h"

// Plays as the command asks; returns the process exit code (0 done, 1 an input, output or driver failure,
// 2 a command the files turn out not to fit) with messages in `log`. `progress`: a progress line on it.
int RunPlay(const PlayCommand& command, std::ostream& log, bool progress);
