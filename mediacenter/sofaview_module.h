#pragma once
// The control library's module: its instance handle, set when the library is loaded.
#include "platform/win32/win32_types.h"

HINSTANCE SofaviewInstance();
