#pragma once
// For tests: the card's device mode as another program sets and reads it, through the server of this
// process (the mode's events go to whoever registered for them).
#include "platform/win32/win32_types.h"

void SetCardMode(UINT mode);
// 0 when the mode cannot be read.
UINT CardMode();
