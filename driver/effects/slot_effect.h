#pragma once
// The effect objects that the four effect slots hold, and the factory that makes one by type. The slot
// owns one reference; whoever uses the effect's records from another thread takes one of its own.
#include <atomic>
#include <bit>

#include "driver/core/ref_object.h"
#include "driver/engine/stream_node.h"

enum EffectType : ULONG {
    EffectTypeNone = 0,
    EffectTypeAgcCompressor = 1,
    EffectTypeAutoWah = 2,
    EffectTypeChorus = 3,
    EffectTypeDistortion = 4,
    EffectTypeEcho = 5,
    EffectTypeEqualizer = 6,
    EffectTypeFlanger = 7,
    EffectTypeFrequencyShifter = 8,
    EffectTypePitchShifter = 9,
    EffectTypeReverb = 10,
    EffectTypeRingModulator = 11,
    EffectTypeVocalMorpher = 12,
};
// Types 0 to 12.
constexpr ULONG EffectTypeCount = 13;

class CSlotEffect : public CRefObject {
public:
    explicit CSlotEffect(ULONG type) : m_Type(type) {}

    // Loads the defaults of the record that API `version` drives; a version without a record does nothing.
    virtual void ResetToDefaults(LONG version) = 0;
    // Render thread, in a period in which the slot changed: hands the records' changes to the processor.
    virtual void ApplyChanges() = 0;
    // The processor: linked on the slot bus's output; the bus mixes its output back.
    virtual CStreamNode& GetProcessor() = 0;
    virtual INodeOutput* GetProcessorOutput() = 0;

    ULONG GetType() const { return m_Type; }

private:
    const ULONG m_Type;
};

// The effect of a type that one parameter record per API version drives: its processor, and each record
// property's setter on it. The control surface derives the effect that carries the records and hands each
// changed property over with ApplyProperty.
template <class TProcessor>
class CProcessorSlotEffect : public CSlotEffect {
public:
    CProcessorSlotEffect(ULONG type, INodeOutput* busOutput) : CSlotEffect(type), Processor(busOutput) {}

    void ResetToDefaults(LONG) override {}
    void ApplyChanges() override {}
    CStreamNode& GetProcessor() override { return Processor; }
    INodeOutput* GetProcessorOutput() override { return &Processor; }
    // Render thread: property n of the type's record, given as its 32-bit word, to the processor's setter
    // of that property (integer properties as integers, float ones as floats).
    virtual void ApplyProperty(ULONG n, ULONG word) = 0;

    TProcessor Processor;
};

// A record property's 32-bit word as the setter's type.
inline float PropertyFloat(ULONG word) { return std::bit_cast<float>(word); }
inline LONG PropertyInt(ULONG word) { return static_cast<LONG>(word); }

// Builds the effect object of one type on a slot bus's output, with reference count 0; null when it
// cannot be built. The slot index and the engine period are the bus's.
using SlotEffectConstructor = CSlotEffect* (*)(INodeOutput* busOutput, ULONG slotIndex, ULONG period);

// The effect of `type`, or null for a type outside 1 to 12, a type whose class is not installed, or a
// failed construction.
CSlotEffect* CreateSlotEffect(ULONG type, INodeOutput* busOutput, ULONG slotIndex, ULONG period);

// Installs the class of a type (null removes it) and returns the one it replaces; calls with a type
// (outside 1 to 12) change nothing and return null. Effect classes install themselves at driver entry;
// tests install effects of their own.
SlotEffectConstructor SetSlotEffectClass(ULONG type, SlotEffectConstructor constructor);
