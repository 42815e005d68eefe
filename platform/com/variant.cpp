/*
 * Allocates and frees BSTRs and manages what a VARIANT or PROPVARIANT owns. The string functions
 * share one block layout, a 32-bit byte count before the text, so a BSTR must be freed by
 * SysFreeString and not by free. The clear functions release the value by its vt and then zero the
 * whole struct, which makes a second clear harmless; VariantCopy builds on them to give the
 * destination its own string or reference.
 */
#include "platform/com/variant.h"

#include <cstdlib>
#include <cstring>

#include "platform/com/com_runtime.h"

namespace {

// Keeps length * sizeof(WCHAR) at or below 0x7FFFFFF0, so the byte count fits the 32-bit prefix
// without wrapping.
constexpr UINT kMaxBstrChars = 0x7FFFFFF0u / 2;

// Types whose value sits in the variant itself: nothing to free.
bool HoldsPlainValue(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_ERROR: case VT_BOOL:
    case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
        return true;
    default: return false;
    }
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length)
{
    if (length > kMaxBstrChars) return nullptr;
    // Three characters take 4 + (3 + 1) * 2 = 12 bytes: the prefix, which will hold 6, the text
    // and its terminator. The caller gets the address 4 bytes in.
    auto* block = static_cast<BYTE*>(std::malloc(sizeof(DWORD) + (static_cast<size_t>(length) + 1) * sizeof(WCHAR)));
    if (!block) return nullptr;
    const DWORD bytes = length * sizeof(WCHAR);
    std::memcpy(block, &bytes, sizeof bytes);
    auto* chars = reinterpret_cast<WCHAR*>(block + sizeof(DWORD));
    if (text) std::memcpy(chars, text, bytes);
    else std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(LPCOLESTR text)
{
    if (!text) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text)
{
    if (text) std::free(reinterpret_cast<BYTE*>(text) - sizeof(DWORD));
}

UINT SysStringByteLen(BSTR text)
{
    if (!text) return 0;
    DWORD bytes;
    std::memcpy(&bytes, reinterpret_cast<BYTE*>(text) - sizeof(DWORD), sizeof bytes);
    return bytes;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(WCHAR); }

void VariantInit(VARIANT* value)
{
    if (!value) return;
    std::memset(value, 0, sizeof *value);
    value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value)
{
    if (!value) return E_INVALIDARG;
    // Tested before the switch, because the pointed-to value belongs to someone else and must not
    // be freed.
    if (value->vt & VT_BYREF) {
        VariantInit(value);
        return S_OK;
    }
    switch (value->vt) {
    case VT_BSTR: SysFreeString(value->bstrVal); break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
        if (value->punkVal) value->punkVal->Release();
        break;
    default:
        if (!HoldsPlainValue(value->vt)) return DISP_E_BADVARTYPE;
    }
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source)
{
    if (!dest || !source) return E_INVALIDARG;
    if (dest == source) return S_OK;
    // The destination gives up its old value first, so when the string allocation below fails it
    // is left VT_EMPTY.
    if (HRESULT hr = VariantClear(dest); FAILED(hr)) return hr;
    VARIANT copy = *source;
    if (!(source->vt & VT_BYREF)) {
        if (source->vt == VT_BSTR && source->bstrVal) {
            copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
        } else if ((source->vt == VT_UNKNOWN || source->vt == VT_DISPATCH) && source->punkVal) {
            source->punkVal->AddRef();
        }
    }
    *dest = copy;
    return S_OK;
}

void PropVariantInit(PROPVARIANT* value)
{
    if (value) std::memset(value, 0, sizeof *value);
}

HRESULT PropVariantClear(PROPVARIANT* value)
{
    if (!value) return S_OK;
    if (!(value->vt & VT_BYREF)) {
        switch (value->vt) {
        case VT_BSTR: SysFreeString(value->bstrVal); break;
        case VT_LPSTR: CoTaskMemFree(value->pszVal); break;
        case VT_LPWSTR: CoTaskMemFree(value->pwszVal); break;
        case VT_CLSID: CoTaskMemFree(value->puuid); break;
        case VT_BLOB: CoTaskMemFree(value->blob.pBlobData); break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (value->punkVal) value->punkVal->Release();
            break;
        default:
            // An unknown type returns before the reset, so the value stays as it was.
            if (!HoldsPlainValue(value->vt)) return DISP_E_BADVARTYPE;
        }
    }
    PropVariantInit(value);
    return S_OK;
}
