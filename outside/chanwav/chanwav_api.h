#pragma once
// Chanwav, the multichannel test-tone player: a player per window; each extended play plays one wave
// file on a render device, and the end of a wave is posted to the player's window as WM_TESTTONE_DONE.
#include "platform/base/guid.h"
#include "platform/win32/user32/user_types.h"
#include "platform/win32/user32/window_constants.h"

constexpr UINT WM_TESTTONE_DONE = WM_APP + 30;

// Opens a player for the window: *player is its handle (nonzero).
using KVMChWavInitProc = BOOL (*)(HWND window, UINT* player);
// Plays one file on the device (the GUID, or else the description): 1 when playing started.
using KVMChWavPlayEXProc = BOOL (*)(const WCHAR* file, const WCHAR* description, GUID* device, UINT player);
using KVMChWavStopProc = BOOL (*)(UINT player);
using KVMChWavEndProc = BOOL (*)(UINT player);
