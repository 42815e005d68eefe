#pragma once
// spatifex-play's run: the files played through the driver on the simulated card, what the card plays
// written to the output file.
#include <ostream>
#include <string>

#include "tools/play/play_command.h"

// Plays as the command asks; returns the process exit code (0 done, 1 an input, output or driver failure,
// 2 a command the files turn out not to fit) with messages in `log`. `progress`: a progress line on it.
int RunPlay(const PlayCommand& command, std::ostream& log, bool progress);

class CDriverMachine;

// Before the driver starts: the card's speaker mask as the driver's speaker configuration, so that it
// renders for every speaker the card has (nothing stored for a card that names no speakers).
NTSTATUS StoreCardSpeakers(CDriverMachine& machine, const CardOptions& card);

// A time as the tools say it: seconds with one decimal ("1.5 s").
std::string SecondsText(double seconds);
