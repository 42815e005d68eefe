/*
 * Carries out the preset operations that the equaliser and the reverb share, over either of two
 * interfaces. AttachPresets must come first: it stores both references and makes the wide one, if
 * present, the target of the calls. Each later operation tests Wide() to decide how a key is
 * passed, so a key must be in the form of the interface held. FindActivePresetIndex asks for that
 * form before it compares keys.
 */
#include "console/framework/kiva_presets.h"

#include <algorithm>

#include "platform/win32/text.h"

namespace {

constexpr UINT kNameChars = 128;
constexpr UINT kConvertedChars = 260;

}  // namespace

HRESULT SafeWideLength(const WCHAR* text, size_t max, size_t* length)
{
    if (length) *length = 0;
    if (!text || max > 0x7FFFFFFF) return E_INVALIDARG;
    // The terminator must lie within max: "abc" with max 4 gives 3, with max 3 it gives
    // E_INVALIDARG.
    for (size_t n = 0; n < max; ++n)
        if (text[n] == 0) {
            if (length) *length = n;
            return S_OK;
        }
    return E_INVALIDARG;
}

BOOL CKIVAPresetBase::AttachPresets(ComRef<IUnknown> narrow, ComRef<IUnknown> wide)
{
    m_pOwn = std::move(narrow);
    m_pOwn2 = std::move(wide);
    m_pFeature = m_pOwn2 ? m_pOwn2.Get() : m_pOwn.Get();
    if (!m_pFeature) return FALSE;
    return CKIVABase::Init(nullptr, nullptr);
}

HRESULT CKIVAPresetBase::IsUnicode(BOOL* wide) const
{
    if (!IsAttached()) return E_FAIL;
    if (wide) *wide = Wide() ? TRUE : FALSE;
    return S_OK;
}

HRESULT CKIVAPresetBase::SetPresetConfig(UINT allModes, UINT count, const GUID* modes, UINT version, UINT reserved1,
                                         UINT reserved2) const
{
    return CallFeature(13, allModes, count, modes, version, reserved1, reserved2);
}

HRESULT CKIVAPresetBase::Enumerate(UINT index, void* key, UINT keySize, UINT* kind) const
{
    // The wide method is told no size, so the buffer must hold a full wide key whatever keySize
    // says; the 8-bit one gets keySize in its record.
    if (Wide()) return CallFeature(7, index, kind, static_cast<WCHAR*>(key));
    KVKeyA record{static_cast<char*>(key), keySize};
    return CallFeature(7, index, kind, &record);
}

HRESULT CKIVAPresetBase::GetActivePreset(void* key, UINT keySize) const
{
    if (Wide()) return CallFeature(8, static_cast<WCHAR*>(key));
    KVKeyA record{static_cast<char*>(key), keySize};
    return CallFeature(8, &record);
}

HRESULT CKIVAPresetBase::SetActivePreset(const void* key, UINT) const
{
    if (Wide()) return CallFeature(9, static_cast<LPCWSTR>(key));
    return CallFeature(9, static_cast<const char*>(key));
}

HRESULT CKIVAPresetBase::GetName(UINT narrowSlot, UINT wideSlot, const void* key, WCHAR* name, UINT chars) const
{
    if (!IsAttached()) return E_FAIL;
    if (!name || chars == 0) return E_FAIL;
    if (Wide()) {
        // The wide method receives no length either, so no size but 128 is accepted.
        if (chars != kNameChars) return E_INVALIDARG;
        return CallFeature(wideSlot, static_cast<LPCWSTR>(key), name);
    }
    if (chars > kNameChars) return E_INVALIDARG;
    char text[kNameChars] = {};
    KVNameA record{kNameChars, text};
    const HRESULT hr = CallFeature(narrowSlot, static_cast<const char*>(key), &record);
    if (FAILED(hr)) return hr;
    text[kNameChars - 1] = 0;  // the server's text is not trusted to end
    WCHAR converted[kConvertedChars] = {};
    // A failed conversion yields an empty name, while the method still reports the server's
    // success.
    if (!MultiByteToWideChar(CP_ACP, 0, text, -1, converted, kConvertedChars)) converted[0] = 0;
    converted[kConvertedChars - 1] = 0;
    // Cut to the caller's buffer, the terminator included.
    lstrcpynW(name, converted, static_cast<int>(chars));
    return hr;
}

BOOL FindActivePresetIndex(const CKIVAPresetBase* presets, const std::vector<std::unique_ptr<CPreset>>& list, UINT* index)
{
    if (!presets) return FALSE;
    // Stays TRUE when nothing is attached, since IsUnicode then fails without writing.
    BOOL wide = TRUE;
    presets->IsUnicode(&wide);
    const UINT keySize = PresetKeyBufferSize(wide);
    // Large enough for the longer of the two key forms, the wide one's 320 bytes.
    BYTE key[320] = {};
    if (FAILED(presets->GetActivePreset(key, keySize))) return FALSE;
    for (size_t i = 0; i < list.size(); ++i) {
        // The first match wins; index is written only here, so a FALSE result leaves the caller's
        // value as it was.
        if (list[i]->Matches(key, keySize, wide)) {
            *index = static_cast<UINT>(i);
            return TRUE;
        }
    }
    return FALSE;
}
