/*
 * Converts GUIDs to and from braced text on top of GuidToWideString and GuidFromString, adding
 * buffer, allocation and HRESULT rules.
 */
#include "platform/com/guid_string.h"

#include "platform/com/com_runtime.h"

int StringFromGUID2(REFGUID guid, LPWSTR buffer, int size)
{
    // 32 hex digits, 4 dashes and 2 braces make 38 characters, 39 with the terminator.
    if (!buffer || size < 39) return 0;
    const std::u16string text = GuidToWideString(guid);
    text.copy(buffer, 38);
    buffer[38] = 0;
    return 39;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPWSTR* text)
{
    if (!text) return E_INVALIDARG;
    *text = static_cast<LPWSTR>(CoTaskMemAlloc(39 * sizeof(WCHAR)));
    if (!*text) return E_OUTOFMEMORY;
    StringFromGUID2(clsid, *text, 39);
    return S_OK;
}

HRESULT CLSIDFromString(LPCWSTR text, CLSID* clsid)
{
    if (!clsid) return E_INVALIDARG;
    // Null text means GUID_NULL here, whereas IIDFromString refuses it and turns every parse
    // failure into E_INVALIDARG.
    if (!text) {
        *clsid = GUID_NULL;
        return S_OK;
    }
    auto parsed = GuidFromString(std::u16string_view(text));
    if (!parsed) return CO_E_CLASSSTRING;
    *clsid = *parsed;
    return S_OK;
}

HRESULT IIDFromString(LPCWSTR text, IID* iid)
{
    if (!iid) return E_INVALIDARG;
    if (!text) return E_INVALIDARG;
    return CLSIDFromString(text, iid) == S_OK ? S_OK : E_INVALIDARG;
}
