#pragma once
// The recording framework's loader (Weftload): starts and stops the framework system, loads and unloads its
// components. Each entry answers 8 bits, nonzero for success. A component is named by its file name
// ("Weftenc.dll"), found beside the loader, or by an absolute path.
#include "platform/win32/win32_types.h"

using LoadWeftSystemProc = unsigned char (*)();
using UnloadWeftSystemProc = unsigned char (*)();
using LoadWeftComponentProc = unsigned char (*)(const WCHAR* file);
using UnloadWeftComponentProc = unsigned char (*)(const WCHAR* file);

extern "C" {
unsigned char LoadWeftSystem();
unsigned char UnloadWeftSystem();
unsigned char LoadWeftComponent(const WCHAR* file);
unsigned char UnloadWeftComponent(const WCHAR* file);
}
