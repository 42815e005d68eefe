#pragma once
// Devchooser: the device a program plays on, by name, and the device selection utility. 0 is success.
#include "platform/win32/win32_types.h"

// The card's name into out (chars with the terminator); 1 without a card, 3 for a bad buffer.
int KVGetAudioDevice(LPWSTR out, UINT chars, void* reserved);
// The selection utility: the user keeps the card there is; 1 without a card.
int KVLaunchTavrinAudioDeviceSelectionUtility(HWND owner, UINT flags, void* reserved);
