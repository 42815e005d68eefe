/*
 * Stands in for an effect and the feature object that holds it, keeping everything in plain public
 * members that a test sets and reads back. A caller gets the effect from the outer object's
 * GetEffect, then reads ranges, texts and values by parameter index. Values are stored as floats
 * and cross the interface as 32-bit words, so each parameter getter encodes on the way out and
 * SetValue decodes on the way in. Writes land in the same members, where a test can check them.
 */
#pragma once
// An effect object and its effect whose parameters a test sets: ranges and values the card's own effects
// do not have (integer steps, negative mix ranges, empty effects).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "outside/devicecontrol/kiva_interfaces.h"

// An aggregate that tests fill by position, such as {type, -10, 10, 0.5f, 2, "Gain"}, so the order
// of the fields is part of its use.
struct FakeParam {
    DWORD type = KIVA_PARAM_REAL;
    float min = 0, max = 1, step = 0.1f, value = 0;
    std::string name = "Param";
    // The engine's text of each integer value from 0 (empty: the value as a number).
    std::vector<std::string> texts = {};
    bool hidden = false;
};

template <class I>
class FakeUnknown : public I {
public:
    HRESULT QueryInterface(REFIID, void** object) override
    {
        // Every query fails, with the result nulled, so a caller has to work through the pointer
        // it already holds.
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    // Only counts: reaching zero deletes nothing, because the fakes live as members of their
    // owner.
    ULONG Release() override { return --refs_; }
    ULONG refs_ = 1;
};

// Packs a value the way its type travels: a real keeps its float bits (1.0f becomes 0x3F800000),
// while any other type is truncated to a signed integer, so -24 becomes 0xFFFFFFE8.
inline DWORD FakeWord(float value, DWORD type)
{
    if (type != KIVA_PARAM_REAL) return static_cast<DWORD>(static_cast<LONG>(value));
    DWORD word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

inline float FakeReal(DWORD word, DWORD type)
{
    // The cast through LONG restores the sign; without it 0xFFFFFFE8 would read as about 4.29
    // billion instead of -24.
    if (type != KIVA_PARAM_REAL) return static_cast<float>(static_cast<LONG>(word));
    float value = 0;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

class FakeEffect final : public FakeUnknown<IKVEffect> {
public:
    // The position here is the parameter's index. The size is read on each call, so a test may
    // replace the whole list between pages.
    std::vector<FakeParam> params;
    float mixMin = 0, mixMax = 100, mixStep = 1, mix = 0;
    DWORD firstIndex = 0;
    // Each value passed to SetMix, oldest first and unclamped, so a test can tell that a write
    // happened even if it left the mix the same.
    std::vector<float> mixWrites;
    // The parameter map block any block read gets (empty: none).
    std::vector<DWORD> block;
    // The builders choose pages by this name.
    std::u16string typeName = u"Echo";

    HRESULT GetTypeInfo(EffectTypeInfo* info) override
    {
        *info = EffectTypeInfo{};
        info->Id = KIVA_EFFECT_ECHO;
        // Copies at most one character less than the array holds; the structure was cleared just
        // before, so a terminator always remains.
        std::copy(typeName.begin(), typeName.begin() + std::min(typeName.size(), std::size(info->TypeName) - 1), info->TypeName);
        return S_OK;
    }
    HRESULT GetProperty(GUID, UINT, void*) override { return E_NOTIMPL; }
    HRESULT On() override { return S_OK; }
    HRESULT Off() override { return S_OK; }
    HRESULT FirstIndex(DWORD* index) override
    {
        *index = firstIndex;
        return S_OK;
    }
    HRESULT MixRange(float* min, float* max, float* step, float* def) override
    {
        *min = mixMin;
        *max = mixMax;
        *step = mixStep;
        *def = 0;
        return S_OK;
    }
    HRESULT GetMix(float* value) override
    {
        *value = mix;
        return S_OK;
    }
    HRESULT SetMix(float value) override
    {
        mixWrites.push_back(value);
        mix = value;
        return S_OK;
    }
    HRESULT GetBlock(GUID, UINT size, void* buffer) override
    {
        // The size is in bytes: a block of 8 words serves reads of up to 32. An empty block
        // refuses even a zero-byte read, which is how a test simulates an unreadable map.
        if (block.empty() || size > block.size() * sizeof(DWORD)) return E_INVALIDARG;
        std::memcpy(buffer, block.data(), size);
        return S_OK;
    }
    HRESULT GetCount(DWORD* count) override
    {
        *count = static_cast<DWORD>(params.size());
        return S_OK;
    }
    HRESULT IsHidden(UINT index, DWORD* hidden) override
    {
        if (index >= params.size()) return E_INVALIDARG;
        *hidden = params[index].hidden ? 1 : 0;
        return S_OK;
    }
    // Minimum, maximum and step are all encoded in the parameter's own type, so an integer
    // parameter needs a whole step: 0.5 would arrive as 0.
    HRESULT GetRange(UINT index, KVParamRange* range) override
    {
        if (index >= params.size()) return E_INVALIDARG;
        const FakeParam& p = params[index];
        *range = {p.type, FakeWord(p.min, p.type), FakeWord(p.max, p.type), FakeWord(p.step, p.type), 0};
        return S_OK;
    }
    // The minimum doubles as the default, since FakeParam has no separate field for one.
    HRESULT GetDefault(UINT index, DWORD* value, DWORD* type, UINT) override
    {
        if (index >= params.size()) return E_INVALIDARG;
        *value = FakeWord(params[index].min, params[index].type);
        *type = params[index].type;
        return S_OK;
    }
    HRESULT GetName(UINT index, char name[128]) override
    {
        if (index >= params.size()) return E_INVALIDARG;
        std::strncpy(name, params[index].name.c_str(), 127);
        return S_OK;
    }
    HRESULT GetAltName(UINT index, char name[128]) override { return GetName(index, name); }
    HRESULT ValueText(UINT index, DWORD value, DWORD type, WCHAR text[256]) override
    {
        if (index >= params.size()) return E_INVALIDARG;
        const std::vector<std::string>& texts = params[index].texts;
        const LONG whole = static_cast<LONG>(value);
        // The list is used only for a non-real value inside it: with {"E", "I"}, 1 gives "I", but
        // 2 or -1 falls back to the number, as in "2.000000". The sign test comes first because a
        // negative value cast to size_t would be huge.
        const std::string s = type != KIVA_PARAM_REAL && whole >= 0 && static_cast<size_t>(whole) < texts.size()
                                  ? texts[static_cast<size_t>(whole)]
                                  : std::to_string(FakeReal(value, type));
        // Runs one step past the last character to write the terminator, so a text may have at
        // most 255 characters.
        for (size_t i = 0; i <= s.size(); ++i) text[i] = static_cast<WCHAR>(i < s.size() ? s[i] : 0);
        return S_OK;
    }
    HRESULT GetValue(UINT index, DWORD* value, DWORD* type, UINT) override
    {
        if (index >= params.size()) return E_INVALIDARG;
        *value = FakeWord(params[index].value, params[index].type);
        *type = params[index].type;
        return S_OK;
    }
    HRESULT SetValue(UINT index, DWORD value, DWORD type) override
    {
        // The type must match the parameter's own, because the word's bits mean nothing without
        // it.
        if (index >= params.size() || type != params[index].type) return E_INVALIDARG;
        // Stored without clamping, so a test sees exactly what the caller wrote, even outside the
        // range.
        params[index].value = FakeReal(value, type);
        return S_OK;
    }
    HRESULT ReadAll(UINT, UINT, void*, UINT*) override { return S_OK; }
    HRESULT WriteAll(UINT, UINT, const void*) override { return S_OK; }
};

class FakeEffectObject final : public FakeUnknown<IKVFeatureObject> {
public:
    // Held by value, so the outer object must outlive every pointer GetEffect hands out.
    FakeEffect effect;

    HRESULT GetInfo(FeatureInfo* info) override
    {
        *info = FeatureInfo{};
        std::strcpy(info->DisplayName, "Fake Source");
        return S_OK;
    }
    HRESULT GetType(DWORD* type) override
    {
        *type = KIVA_FEATURE_INPUT;
        return S_OK;
    }
    HRESULT GetFlags(DWORD* flags) override
    {
        *flags = 0;
        return S_OK;
    }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }
    HRESULT GetCount(DWORD* count) override
    {
        *count = 2;
        return S_OK;
    }
    HRESULT GetSubObject(UINT, IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetEffectPlaces(DWORD* places) override
    {
        *places = 1;
        return S_OK;
    }
    HRESULT GetFixed(UINT, DWORD* fixed) override
    {
        *fixed = 0;
        return S_OK;
    }
    HRESULT GetEffect(UINT, IUnknown** out) override
    {
        // The caller receives its own reference to release, as COM expects. The index is ignored:
        // every place yields this same effect.
        effect.AddRef();
        *out = &effect;
        return S_OK;
    }
    HRESULT UnusedSlot12() override { return E_NOTIMPL; }
    HRESULT Accepts(UINT, GUID, DWORD* accepted) override
    {
        *accepted = 1;
        return S_OK;
    }
    HRESULT LoadEffect(UINT, GUID, IUnknown**) override { return E_NOTIMPL; }
    HRESULT UnloadEffect(UINT) override { return E_NOTIMPL; }
    HRESULT ReadProperty(GUID, UINT, void*) override { return E_NOTIMPL; }
};
