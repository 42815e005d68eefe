#pragma once
// The parameter records of the effect types other than the reverb: what the effect-slot sets of versions 4
// and 5 publish for a slot's effect, one record per type and version. Each is its published properties
// (driver/interface/effect_fields.h), all single 32-bit words, with a change bit each; the record does its
// checking, storing and marking from its type's table. Setters refuse (never clamp) a value outside its range.
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>

#include "driver/control/parameter_record.h"
#include "driver/interface/effect_fields.h"

// Whether a property's 32-bit word is within its range.
bool EffectFieldAccepts(const EffectField& field, ULONG word);
// The property's default as its 32-bit word.
ULONG EffectFieldDefault(const EffectField& field);
// Whether a new word differs from the stored one (floats by value, so -0 over 0 is no change).
bool EffectFieldDiffers(const EffectField& field, ULONG stored, ULONG word);

// A record over a type's table. Property n has change bit n and set id n + 2; the all-parameters value is
// the properties in order.
template <class Traits>
class EffectParamRecord {
public:
    using Values = typename Traits::Values;
    static constexpr ULONG PropertyCount = static_cast<ULONG>(std::size(Traits::Fields));
    static constexpr ULONG AllProperties = (1u << PropertyCount) - 1;
    static constexpr ULONG DefaultMask = DefaultsLoadedBit | AllProperties;
    static_assert(sizeof(Values) == PropertyCount * sizeof(ULONG), "one word per property");

    static const EffectField& Field(ULONG n) { return Traits::Fields[n]; }
    // The property of that name, or PropertyCount.
    static ULONG FindField(std::string_view name)
    {
        ULONG n = 0;
        while (n < PropertyCount && name != Traits::Fields[n].Name) ++n;
        return n;
    }

    // Cleared: all words 0, no bits.
    EffectParamRecord() = default;
    EffectParamRecord(const EffectParamRecord&) = delete;
    EffectParamRecord& operator=(const EffectParamRecord&) = delete;

    void ClearChanges() { Masks.ClearChanges(); }
    void SetDefaults()
    {
        for (ULONG n = 0; n < PropertyCount; ++n) WriteParam(m_Words[n], EffectFieldDefault(Traits::Fields[n]));
        Masks.StoreDefaults(DefaultMask);
    }
    ULONG TakeChanges() { return Masks.TakeChanges(); }
    ULONG Pending() const { return Masks.Pending(); }

    // Property n from its 32-bit word: false (nothing changed) for an unknown property or a value outside
    // its range; an equal value succeeds without a bit.
    bool SetProperty(ULONG n, ULONG word)
    {
        if (n >= PropertyCount || !EffectFieldAccepts(Traits::Fields[n], word)) return false;
        if (EffectFieldDiffers(Traits::Fields[n], ReadParam(m_Words[n]), word)) {
            WriteParam(m_Words[n], word);
            Masks.Mark(1u << n);
        }
        return true;
    }
    ULONG GetProperty(ULONG n) const { return n < PropertyCount ? ReadParam(m_Words[n]) : 0; }

    // Every property checked first; then each differing one stored, the bits ORed at once.
    bool SetAll(const Values& value)
    {
        ULONG words[PropertyCount];
        std::memcpy(words, &value, sizeof(words));
        for (ULONG n = 0; n < PropertyCount; ++n)
            if (!EffectFieldAccepts(Traits::Fields[n], words[n])) return false;
        ULONG bits = 0;
        for (ULONG n = 0; n < PropertyCount; ++n) {
            if (EffectFieldDiffers(Traits::Fields[n], ReadParam(m_Words[n]), words[n])) {
                WriteParam(m_Words[n], words[n]);
                bits |= 1u << n;
            }
        }
        Masks.Mark(bits);
        return true;
    }
    Values GetAll() const
    {
        ULONG words[PropertyCount];
        for (ULONG n = 0; n < PropertyCount; ++n) words[n] = ReadParam(m_Words[n]);
        Values value;
        std::memcpy(&value, words, sizeof(value));
        return value;
    }

    ParamChangeMask Masks;

protected:
    template <class T>
    bool Set(ULONG n, T value)
    {
        static_assert(sizeof(T) == sizeof(ULONG));
        ULONG word;
        std::memcpy(&word, &value, sizeof(word));
        return SetProperty(n, word);
    }

private:
    ULONG m_Words[PropertyCount] = {};
};

// A record of any of these types, seen through its table: what needs a type's record without knowing the
// type (the slot sets, the tools). Empty when it names no record.
class EffectRecordView {
public:
    EffectRecordView() = default;
    template <class Traits>
    explicit EffectRecordView(EffectParamRecord<Traits>& record)
        : m_Record(&record), m_Fields(Traits::Fields), m_Count(EffectParamRecord<Traits>::PropertyCount),
          m_Ops(&OpsOf<Traits>)
    {
    }
    explicit operator bool() const { return m_Record != nullptr; }

    ULONG PropertyCount() const { return m_Count; }
    const EffectField& Field(ULONG n) const { return m_Fields[n]; }
    // The property of that name, or PropertyCount().
    ULONG FindField(std::string_view name) const
    {
        ULONG n = 0;
        while (n < m_Count && name != m_Fields[n].Name) ++n;
        return n;
    }
    void SetDefaults() const { m_Ops->SetDefaults(m_Record); }
    bool SetProperty(ULONG n, ULONG word) const { return m_Ops->SetProperty(m_Record, n, word); }
    ULONG GetProperty(ULONG n) const { return m_Ops->GetProperty(m_Record, n); }
    ULONG Pending() const { return m_Ops->Pending(m_Record); }
    // The all-parameters value: PropertyCount() words, in property order.
    ULONG AllBytes() const { return m_Count * static_cast<ULONG>(sizeof(ULONG)); }
    bool SetAll(const void* value) const { return m_Ops->SetAll(m_Record, value); }
    void GetAll(void* value) const { m_Ops->GetAll(m_Record, value); }

private:
    struct Ops {
        void (*SetDefaults)(void*);
        bool (*SetProperty)(void*, ULONG, ULONG);
        ULONG (*GetProperty)(const void*, ULONG);
        ULONG (*Pending)(const void*);
        bool (*SetAll)(void*, const void*);
        void (*GetAll)(const void*, void*);
    };
    template <class Traits>
    static constexpr Ops OpsOf{
        [](void* r) { static_cast<EffectParamRecord<Traits>*>(r)->SetDefaults(); },
        [](void* r, ULONG n, ULONG word) { return static_cast<EffectParamRecord<Traits>*>(r)->SetProperty(n, word); },
        [](const void* r, ULONG n) { return static_cast<const EffectParamRecord<Traits>*>(r)->GetProperty(n); },
        [](const void* r) { return static_cast<const EffectParamRecord<Traits>*>(r)->Pending(); },
        [](void* r, const void* value) {
            typename Traits::Values v;
            std::memcpy(&v, value, sizeof(v));
            return static_cast<EffectParamRecord<Traits>*>(r)->SetAll(v);
        },
        [](const void* r, void* value) {
            const auto v = static_cast<const EffectParamRecord<Traits>*>(r)->GetAll();
            std::memcpy(value, &v, sizeof(v));
        },
    };

    void* m_Record = nullptr;
    const EffectField* m_Fields = nullptr;
    ULONG m_Count = 0;
    const Ops* m_Ops = nullptr;
};

// ---- type 1: AGC compressor ----

class AgcCompressorParams : public EffectParamRecord<AgcCompressorTraits> {
public:
    bool SetOnOff(ULONG v) { return Set(0, v); }
};

// ---- type 2: auto-wah ----

class AutoWahParams : public EffectParamRecord<AutoWahTraits> {
public:
    bool SetAttackTime(float v) { return Set(0, v); }
    bool SetReleaseTime(float v) { return Set(1, v); }
    bool SetResonance(LONG v) { return Set(2, v); }
    bool SetPeakLevel(LONG v) { return Set(3, v); }
};

// ---- types 3 and 7: chorus and flanger, one layout ----

template <class Traits>
class ModulatedDelayParams : public EffectParamRecord<Traits> {
public:
    bool SetWaveform(ULONG v) { return this->Set(0, v); }
    bool SetPhase(LONG v) { return this->Set(1, v); }
    bool SetRate(float v) { return this->Set(2, v); }
    bool SetDepth(float v) { return this->Set(3, v); }
    bool SetFeedback(float v) { return this->Set(4, v); }
    bool SetDelay(float v) { return this->Set(5, v); }
};
class ChorusParams : public ModulatedDelayParams<ChorusTraits> {};
class FlangerParams : public ModulatedDelayParams<FlangerTraits> {};

// ---- type 4: distortion ----

class DistortionParams : public EffectParamRecord<DistortionTraits> {
public:
    bool SetEdge(float v) { return Set(0, v); }
    bool SetGain(LONG v) { return Set(1, v); }
    bool SetLowPassCutOff(float v) { return Set(2, v); }
    bool SetEqCenter(float v) { return Set(3, v); }
    bool SetEqBandwidth(float v) { return Set(4, v); }
};

// ---- type 5: echo ----

class EchoParams : public EffectParamRecord<EchoTraits> {
public:
    bool SetDelay(float v) { return Set(0, v); }
    bool SetLRDelay(float v) { return Set(1, v); }
    bool SetDamping(float v) { return Set(2, v); }
    bool SetFeedback(float v) { return Set(3, v); }
    bool SetSpread(float v) { return Set(4, v); }
};

// ---- type 6: equaliser ----

class EqualizerParams : public EffectParamRecord<EqualizerTraits> {
public:
    bool SetLowGain(LONG v) { return Set(0, v); }
    bool SetLowCutOff(float v) { return Set(1, v); }
    bool SetMid1Gain(LONG v) { return Set(2, v); }
    bool SetMid1Center(float v) { return Set(3, v); }
    bool SetMid1Width(float v) { return Set(4, v); }
    bool SetMid2Gain(LONG v) { return Set(5, v); }
    bool SetMid2Center(float v) { return Set(6, v); }
    bool SetMid2Width(float v) { return Set(7, v); }
    bool SetHighGain(LONG v) { return Set(8, v); }
    bool SetHighCutOff(float v) { return Set(9, v); }
};

// ---- type 8: frequency shifter ----

class FrequencyShifterParams : public EffectParamRecord<FrequencyShifterTraits> {
public:
    bool SetFrequency(float v) { return Set(0, v); }
    bool SetLeftDirection(ULONG v) { return Set(1, v); }
    bool SetRightDirection(ULONG v) { return Set(2, v); }
};

// ---- type 9: pitch shifter ----

class PitchShifterParams : public EffectParamRecord<PitchShifterTraits> {
public:
    bool SetCoarseTune(LONG v) { return Set(0, v); }
    bool SetFineTune(LONG v) { return Set(1, v); }
};

// ---- type 11: ring modulator ----

class RingModulatorParams : public EffectParamRecord<RingModulatorTraits> {
public:
    bool SetFrequency(float v) { return Set(0, v); }
    bool SetHighPassCutOff(float v) { return Set(1, v); }
    bool SetWaveform(ULONG v) { return Set(2, v); }
};

// ---- type 12: vocal morpher ----

class VocalMorpherParams : public EffectParamRecord<VocalMorpherTraits> {
public:
    bool SetPhonemeA(ULONG v) { return Set(0, v); }
    bool SetPhonemeACoarseTuning(LONG v) { return Set(1, v); }
    bool SetPhonemeB(ULONG v) { return Set(2, v); }
    bool SetPhonemeBCoarseTuning(LONG v) { return Set(3, v); }
    bool SetWaveform(ULONG v) { return Set(4, v); }
    bool SetRate(float v) { return Set(5, v); }
};

// The published properties of an effect type (1 to 12, from the effect-slot host's numbering) with a table
// record; empty for the reverb, whose record has its own table, and for any other number.
std::span<const EffectField> EffectTypeFields(ULONG type);
