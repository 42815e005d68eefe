#pragma once
// The DirectSound device list: the primary driver first (no GUID), then each active render endpoint of the
// card under its endpoint GUID and friendly name, the endpoint's id as its module.
#include "platform/base/guid.h"
#include "platform/base/hresult.h"
#include "platform/win32/win32_types.h"

using LPDSENUMCALLBACKW = BOOL (*)(GUID* guid, LPCWSTR description, LPCWSTR module, LPVOID context);

// The callback returns FALSE to stop the enumeration. E_INVALIDARG without a callback.
HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context);
