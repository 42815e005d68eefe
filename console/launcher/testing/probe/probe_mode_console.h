#pragma once
// For tests: a mode console that records what its host asks of it, registered as the Studio console
// ("Studio Mode", "CATEGORY_Mode"), or built with PROBE_MODE_ARCADE as the Arcade console ("Arcade Mode
// Console", "CATEGORY_Mode2"). Its library exports the functions below for the test to drive it.
#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

using ProbeModeCallsProc = void (*)(std::vector<std::string>* calls);  // hands over and forgets
using ProbeModeNotifyHostProc = HRESULT (*)(UINT code);
using ProbeModeSetRefusalProc = void (*)(BOOL refuse);       // commands 12 and 13 answer E_FAIL
using ProbeModeSetOlderOnlyProc = void (*)(BOOL olderOnly);  // IKVMode2 is not offered
