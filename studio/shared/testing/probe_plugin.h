#pragma once
// For tests: a Studio plug-in that logs every call, keeps the state document it is given and can refuse a
// may-close question. Built as the inputs plug-in, or with PROBE_PLUGIN_OUTPUTS as the outputs plug-in;
// its library exports the functions below for the test to drive it.
#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

using ProbePluginCallsProc = void (*)(std::vector<std::string>* calls); // hands over and forgets
using ProbePluginSetRefusalProc = void (*)(BOOL refuse);                // commands 12 and 13 leave 0
using ProbePluginSetStateProc = void (*)(const char* state);            // null: GetState has no state
using ProbePluginFailCreationProc = void (*)(int nth);                  // the nth creation from now fails
using ProbePluginLiveCountProc = int (*)();                             // instances not yet deleted
