#pragma once
// Device utility functions shared by the console managers and screens.
#include "platform/win32/win32_types.h"

// TRUE when the core-audio device enumerator can be created (it is released at once).
BOOL IsCoreAudioPresent();
