#pragma once
// For tests: effect objects that the slots can load before the real effect classes exist. Each records
// what the slot does to it; installing them for a few types is scoped to a test.
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "driver/effects/slot_effect.h"

// Links on the slot bus's output like an effect processor and passes the bus's audio through.
class TestEffectProcessor : public CStreamNode, public INodeOutput {
public:
    explicit TestEffectProcessor(INodeOutput* busOutput) : CStreamNode(busOutput) {}
    NTSTATUS SetState(KSSTATE state) override
    {
        if (RefuseStates.load()) {
            return STATUS_DEVICE_NOT_READY;
        }
        State = state;
        return STATUS_SUCCESS;
    }
    NTSTATUS OnInputFormat(const SampleFormat& format) override
    {
        InputFormat = format;
        return STATUS_SUCCESS;
    }
    NTSTATUS RequestFormat(SampleFormat& format) override
    {
        OutputFormat = format;
        return STATUS_SUCCESS;
    }
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override { return Upstream->Render(buffer, period); }

    static inline std::atomic<bool> RefuseStates{false};
};

class TestSlotEffect : public CSlotEffect {
public:
    TestSlotEffect(ULONG type, INodeOutput* busOutput, ULONG slotIndex)
        : CSlotEffect(type), Processor(busOutput), SlotIndex(slotIndex)
    {
        ++Live;
    }
    ~TestSlotEffect() override { --Live; }

    void ResetToDefaults(LONG version) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        Resets.push_back(version);
    }
    void ApplyChanges() override { ++Applied; }
    CStreamNode& GetProcessor() override { return Processor; }
    INodeOutput* GetProcessorOutput() override { return &Processor; }

    std::vector<LONG> TakeResets()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return std::exchange(Resets, {});
    }
    LONG References() const { return m_RefCount; }

    TestEffectProcessor Processor;
    const ULONG SlotIndex;
    std::atomic<int> Applied{0};
    static inline std::atomic<int> Live{0};

private:
    std::mutex m_Lock;
    std::vector<LONG> Resets;
};

template <ULONG Type>
CSlotEffect* MakeTestSlotEffect(INodeOutput* busOutput, ULONG slotIndex, ULONG)
{
    return new TestSlotEffect(Type, busOutput, slotIndex);
}

// Installs the test effect for the chorus, echo and reverb types for the scope, and leaves the flanger
// without a class, the type whose load fails; the other types keep whatever class they have (the real ones
// once a test of the same process installed them).
class TestEffectClasses {
public:
    TestEffectClasses()
    {
        m_Chorus = SetSlotEffectClass(EffectTypeChorus, &MakeTestSlotEffect<EffectTypeChorus>);
        m_Echo = SetSlotEffectClass(EffectTypeEcho, &MakeTestSlotEffect<EffectTypeEcho>);
        m_Reverb = SetSlotEffectClass(EffectTypeReverb, &MakeTestSlotEffect<EffectTypeReverb>);
        m_Flanger = SetSlotEffectClass(EffectTypeFlanger, nullptr);
        TestEffectProcessor::RefuseStates = false;
    }
    ~TestEffectClasses()
    {
        SetSlotEffectClass(EffectTypeChorus, m_Chorus);
        SetSlotEffectClass(EffectTypeEcho, m_Echo);
        SetSlotEffectClass(EffectTypeReverb, m_Reverb);
        SetSlotEffectClass(EffectTypeFlanger, m_Flanger);
        TestEffectProcessor::RefuseStates = false;
    }
    TestEffectClasses(const TestEffectClasses&) = delete;
    TestEffectClasses& operator=(const TestEffectClasses&) = delete;

private:
    SlotEffectConstructor m_Chorus;
    SlotEffectConstructor m_Echo;
    SlotEffectConstructor m_Reverb;
    SlotEffectConstructor m_Flanger;
};
