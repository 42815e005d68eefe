#pragma once
// Wenbridge, the playback-redirection program ("KVWEN2.exe"): a stand-in that takes the switches the
// consoles start it with and answers its target test. Where the playback then goes is Routekit's and the
// consoles' business; the program keeps nothing of its own beyond its registry key.
#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

// Its switches: none starts the redirection as set, "/RegKey" makes its key, "/Config" takes the device's
// settings again, "/UnRegKey" and "/u" end it, "/Test" runs its target test.
enum class WenbridgeSwitch { Run, RegKey, Config, UnRegKey, Unload, Test, Unknown };
WenbridgeSwitch ParseWenbridgeSwitch(const std::vector<std::u16string>& arguments);

// The program's work for its arguments, its resource library ("KVWEN.crl") taken from the folder given (a
// Windows path): 0, or 2 for a switch it does not know (nothing done), 1 when the work failed.
int RunWenbridge(const std::vector<std::u16string>& arguments, const std::u16string& folder);
