#pragma once
// Text for a debugger. Nothing listens here, so the process keeps the latest text for whoever asks.
#include <string>

#include "platform/win32/win32_types.h"

void OutputDebugStringW(LPCWSTR text);
// What was written since the last call (the latest 64 Ki characters at most), and forgets it.
std::u16string TakeDebugOutput();
