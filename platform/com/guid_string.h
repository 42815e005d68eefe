#pragma once
// GUIDs as the registry's "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" text.
#include "platform/base/guid.h"
#include "platform/com/variant.h"

// Writes 38 characters and the terminator; returns 39, or 0 when the buffer is shorter.
int StringFromGUID2(REFGUID guid, LPWSTR buffer, int size);
// The text comes in a CoTaskMemAlloc block that the caller frees.
HRESULT StringFromCLSID(REFCLSID clsid, LPWSTR* text);
// CO_E_CLASSSTRING for anything but the braced form.
HRESULT CLSIDFromString(LPCWSTR text, CLSID* clsid);
HRESULT IIDFromString(LPCWSTR text, IID* iid);

constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
