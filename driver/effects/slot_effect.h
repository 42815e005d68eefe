#pragma once
// The effect objects that the four effect slots hold, and the factory that makes one by type. The slot
// owns one reference; whoever uses the effect's records from another thread takes one of its own.
#include <atomic>

#include "driver/core/base/ref_object.h"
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

// An effect that is its processor and nothing more: the records of the API versions that drive it belong
// to the control surface, whose subclass carries them and hands their changes to the processor's setters.
template <class Node, ULONG Type>
class CProcessorEffect : public CSlotEffect {
public:
    explicit CProcessorEffect(INodeOutput* busOutput) : CSlotEffect(Type), Processor(busOutput) {}

    void ResetToDefaults(LONG) override {}
    void ApplyChanges() override {}
    CStreamNode& GetProcessor() override { return Processor; }
    INodeOutput* GetProcessorOutput() override { return &Processor; }

    Node Processor;
};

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
