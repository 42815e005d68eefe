/*
 * Reads equalizer band and pre-amp values through numbered feature methods, and saves, names and
 * selects equalizer presets through either a wide or an 8-bit preset interface. For the equalizer,
 * the range calls work on step sizes kept in the object, and the level calls use those steps. For
 * presets, Init settles which interface is attached, and the later methods test Wide() to choose
 * the key's character type and the argument layout, so a caller's key buffer must match that
 * choice.
 */
#include "console/framework/kiva_eq.h"

#include <algorithm>
#include <memory>

#include "platform/win32/text.h"

namespace {

constexpr char kCustomNarrow[] = "<Custom>";
constexpr WCHAR kCustomWide[] = u"<Custom>";
constexpr UINT kBandNameBytes = 128;
constexpr UINT kBandUnitBytes = 64;
constexpr UINT kWideKeyChars = 160;
constexpr UINT kNarrowKeyBytes = 128;
constexpr size_t kMaxConvertedName = 260;

}  // namespace

// ---- CKIVAEQ ----

CKIVAEQ::CKIVAEQ() { std::fill(std::begin(m_bandSteps), std::end(m_bandSteps), 1.0f); }

BOOL CKIVAEQ::Init(IKVApi* device, IKVEndpoint* endpoint)
{
    return InitFeature(device, endpoint, FeatureRule::EndpointElseDevice, IID_IKVEQ, TRUE);
}

HRESULT CKIVAEQ::SetEnabled(BOOL on) const { return on ? CallFeature(10) : CallFeature(11); }

HRESULT CKIVAEQ::GetBandName(UINT band, char* name, UINT nameSize, char* out, UINT outSize) const
{
    if (!m_pFeature || band >= kBands) return E_FAIL;
    // The feature writes up to 128 and 64 bytes; smaller buffers would be overrun.
    if (!name || !out || nameSize < kBandNameBytes || outSize < kBandUnitBytes) return E_INVALIDARG;
    return CallFeature(3, band, name, out);
}

HRESULT CKIVAEQ::GetBandRangeRaw(UINT band, float* min, float* max, float* step, float* def) const
{
    if (band >= kBands) return E_FAIL;
    return CallFeature(4, band, min, max, step, def);
}

HRESULT CKIVAEQ::GetBandRange(UINT band, int* min, int* max)
{
    if (!m_pFeature || band >= kBands) return E_FAIL;
    // RangeAt receives the address of this band's step, the same value GetBandLevel passes on. Ask
    // for the range before the level; until a step is stored, the constructor's 1.0 applies.
    return RangeAt(4, &m_bandSteps[band], min, max, band);
}

HRESULT CKIVAEQ::GetBandLevel(UINT band, int* position) const
{
    if (band >= kBands) return E_FAIL;
    return LevelAt(5, m_bandSteps[band], position, band);
}

HRESULT CKIVAEQ::GetBandStep(UINT band, float* step) const
{
    if (!m_pFeature || band >= kBands) return E_FAIL;
    // This is the step kept in the object; the feature is not asked. A null pointer is accepted,
    // which makes the call a plain test for a valid band on an attached feature.
    if (step) *step = m_bandSteps[band];
    return S_OK;
}

HRESULT CKIVAEQ::GetPreAmpRangeRaw(float* min, float* max, float* step, float* def) const
{
    return CallFeature(7, min, max, step, def);
}

HRESULT CKIVAEQ::GetPreAmpRange(int* min, int* max) { return RangeAt(7, &m_preAmpStep, min, max); }

HRESULT CKIVAEQ::GetPreAmpLevel(int* position) const { return LevelAt(8, m_preAmpStep, position); }

HRESULT CKIVAEQ::GetPreAmpStep(float* step) const
{
    if (!m_pFeature) return E_FAIL;
    if (step) *step = m_preAmpStep;
    return S_OK;
}

// ---- CKIVAEQPresetU ----

BOOL CKIVAEQPresetU::Init(IKVApi* device, BOOL narrowOnly, IKVEndpoint* endpoint)
{
    if (!device && !endpoint) return FALSE;
    // An attached wrapper reports success without looking at the arguments, so moving to another
    // device needs a Detach first.
    if (IsAttached()) return TRUE;
    ComRef<IUnknown> narrow;
    ComRef<IUnknown> wide;
    auto ask = [](auto* object, const IID& iid, ComRef<IUnknown>& feature) {
        // The HRESULT is not examined; success means that a reference arrived. A null object
        // simply counts as no feature.
        if (object) feature.Received(object->GetFeature(iid, feature.OutVoid()));
        return static_cast<bool>(feature);
    };
    if (narrowOnly) {
        // In this mode the endpoint is ignored, so a null device fails even when an endpoint was
        // given.
        if (!ask(device, IID_IKVEQPresetsA, narrow)) return FALSE;
    } else if (!endpoint) {
        // The 8-bit interface is asked for only if the wide one is missing, so at most one of the
        // two references is filled.
        if (!ask(device, IID_IKVEQPresetsW, wide) && !ask(device, IID_IKVEQPresetsA, narrow)) return FALSE;
    } else if (!ask(endpoint, IID_IKVEQPresetsW, wide)) {
        return FALSE;  // no 8-bit fallback through an endpoint
    }
    return AttachPresets(std::move(narrow), std::move(wide));
}

HRESULT CKIVAEQPresetU::CallMethod10(const void* key, UINT) const
{
    // The key is untyped: it must point to WCHAR text when the wide interface is attached and to
    // char text otherwise.
    if (Wide()) return CallFeature(10, static_cast<LPCWSTR>(key));
    return CallFeature(10, static_cast<const char*>(key));
}

HRESULT CKIVAEQPresetU::SavePreset(const WCHAR* name, UINT, UINT kind, const void* data, UINT dataSize, void* key,
                                   UINT keySize) const
{
    if (!IsAttached()) return E_FAIL;
    // The wide call takes the key buffer without its size, so keySize has no effect on this path.
    if (Wide()) return CallFeature(11, data, dataSize, kind, name, static_cast<WCHAR*>(key));
    std::unique_ptr<char[]> text;
    UINT bytes = 0;
    size_t length = 0;
    // A name that is refused here or can't be converted does not stop the save; the call goes out
    // with null text and a count of 0.
    if (SUCCEEDED(SafeWideLength(name, kMaxConvertedName, &length))) {
        const int needed = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
        if (needed > 0) {
            text.reset(new char[needed]);
            // The length of -1 makes the count include the terminator: "Rock" gives 5 bytes.
            bytes = static_cast<UINT>(WideCharToMultiByte(CP_ACP, 0, name, -1, text.get(), needed, nullptr, nullptr));
            if (bytes == 0) text.reset();
        }
    }
    KVKeyA record{static_cast<char*>(key), keySize};
    return CallFeature(11, data, dataSize, kind, bytes, static_cast<const char*>(text.get()), &record);
}

HRESULT CKIVAEQPresetU::GetPresetName(const void* key, UINT, WCHAR* name, UINT chars) const
{
    return GetName(14, 14, key, name, chars);
}

HRESULT CKIVAEQPresetU::SelectCustom(BOOL keep) const
{
    if (!IsAttached()) return E_FAIL;
    // The value 1 is S_FALSE: it passes SUCCEEDED although nothing was selected, and only a
    // comparison with S_OK tells the two apart.
    if (keep) return 1;
    if (Wide()) return CallFeature(9, static_cast<LPCWSTR>(kCustomWide));
    return CallFeature(9, static_cast<const char*>(kCustomNarrow));
}

HRESULT CKIVAEQPresetU::IsCustomActive(BOOL* notCustom) const
{
    if (!IsAttached()) return E_FAIL;
    HRESULT hr;
    bool custom = false;
    if (Wide()) {
        auto key = std::make_unique<WCHAR[]>(kWideKeyChars);
        hr = CallFeature(8, key.get());
        // The last element is forced to zero so that the comparison can't run past the buffer if
        // the feature fills it completely. The buffer starts zeroed, so a call that writes nothing
        // compares as an empty key.
        key[kWideKeyChars - 1] = 0;
        custom = lstrcmpW(key.get(), kCustomWide) == 0;
    } else {
        auto key = std::make_unique<char[]>(kNarrowKeyBytes);
        KVKeyA record{key.get(), kNarrowKeyBytes};
        hr = CallFeature(8, &record);
        key[kNarrowKeyBytes - 1] = 0;
        custom = lstrcmpA(key.get(), kCustomNarrow) == 0;
    }
    // The answer is inverted: a key of "<Custom>" compares as 0, custom becomes true, and the
    // caller gets FALSE. On failure the caller's value is left untouched.
    if (SUCCEEDED(hr) && notCustom) *notCustom = custom ? FALSE : TRUE;
    return hr;
}
