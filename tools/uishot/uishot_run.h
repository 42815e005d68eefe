#pragma once
// Runs a snapshot script: a machine with the simulated card and the driver above it, a registry of
// its own (fresh each run, with the skin engine's folder registered as the installer does), the
// target opened headless and every action delivered as a user's, on the virtual clock.
#include <ostream>
#include <string>
#include <vector>

#include "tools/uishot/uishot_script.h"

// 0 when every action was done; 1 when the machine did not start, a target could not open or a
// picture could not be written; 2 at a line that cannot be carried out. Messages name the line.
int RunUiShot(const std::vector<UiShotAction>& actions, const std::string& scriptName, std::ostream& err);
