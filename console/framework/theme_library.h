#pragma once
// Where the skin engine and its sister libraries come from: beside this library, else the folder
// registered under HKLM "Software\Tavrin Tech\Theme\Version_1" value "Path". Always by full path and
// without touching the process's current directory.
#include "platform/win32/win32_types.h"

HMODULE LoadThemeLibrary(LPCWSTR fileName);
