#pragma once
// What the loader's test libraries with window code answer to WM_APP, from each of their procedures.
#include "platform/win32/user32/user_types.h"

constexpr LRESULT kLibraryAnswer = 0x5EED;
