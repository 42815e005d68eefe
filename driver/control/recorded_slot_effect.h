#pragma once
// An effect type driven by one parameter record per slot API version, 4 and 5: the effect slot sets write
// the records from request threads, and once per changed period the render thread takes each record's
// changes and calls the processor's setter of every changed property, in property order, version 4 first,
// so a property both versions changed ends with the version-5 value.
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#include "driver/control/effect_type_params.h"
#include "driver/effects/slot_effect.h"

namespace recorded_effect {

template <class>
struct SetterArgument;
template <class Node, class T>
struct SetterArgument<void (Node::*)(T)> {
    using Type = T;
};

// A property's word as the setter's argument: an integer property handed to a float setter becomes that
// number as a float.
template <class T>
T FieldValue(const EffectField& field, ULONG word)
{
    switch (field.Kind) {
    case EffectFieldKind::Float: return static_cast<T>(std::bit_cast<float>(word));
    case EffectFieldKind::Int: return static_cast<T>(static_cast<LONG>(word));
    case EffectFieldKind::Uint: break;
    }
    return static_cast<T>(word);
}

}  // namespace recorded_effect

// The records of a loaded effect, whatever its type, for whoever reaches them by API version (the slot sets,
// the tools).
class IEffectTypeRecords {
public:
    // The record API `version` drives, or an empty view.
    virtual EffectRecordView RecordView(LONG version) = 0;

protected:
    ~IEffectTypeRecords() = default;
};

// Effect: a CSlotEffect with a `Processor`; Setters: the processor's setter of each property, in order.
template <class Effect, class Params, auto... Setters>
class CRecordedSlotEffect : public Effect, public IEffectTypeRecords {
public:
    static_assert(sizeof...(Setters) == Params::PropertyCount, "one setter per property");

    // The records start cleared: nothing is applied until one is reset or written.
    explicit CRecordedSlotEffect(INodeOutput* busOutput) : Effect(busOutput) {}

    // 4 or 5: that version's record to its defaults, every property marked; other versions do nothing.
    void ResetToDefaults(LONG version) override
    {
        if (Params* record = Record(version)) record->SetDefaults();
    }

    void ApplyChanges() override
    {
        Apply(Orb4, std::make_index_sequence<sizeof...(Setters)>{});
        Apply(Orb5, std::make_index_sequence<sizeof...(Setters)>{});
    }

    // The record an API version drives (4 or 5), or null.
    Params* Record(LONG version)
    {
        switch (version) {
        case 4: return &Orb4;
        case 5: return &Orb5;
        default: return nullptr;
        }
    }

    EffectRecordView RecordView(LONG version) override
    {
        Params* record = Record(version);
        return record != nullptr ? EffectRecordView(*record) : EffectRecordView();
    }

    static CSlotEffect* Construct(INodeOutput* busOutput, ULONG, ULONG) { return new CRecordedSlotEffect(busOutput); }

    Params Orb4;
    Params Orb5;

private:
    template <size_t... N>
    void Apply(Params& record, std::index_sequence<N...>)
    {
        const ULONG latched = record.TakeChanges();
        if (latched != 0) (ApplyProperty<N, Setters>(record, latched), ...);
    }

    template <size_t N, auto Setter>
    void ApplyProperty(const Params& record, ULONG latched)
    {
        if ((latched & (1u << N)) == 0) return;
        using T = typename recorded_effect::SetterArgument<decltype(Setter)>::Type;
        (this->Processor.*Setter)(recorded_effect::FieldValue<T>(Params::Field(N), record.GetProperty(N)));
    }
};
