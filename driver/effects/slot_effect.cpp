#include "driver/effects/slot_effect.h"

#include "driver/effects/reverb_effect.h"

namespace {

// Indexed by type; entry 0 stays empty (no effect). A type whose class is not built yet stays empty,
// so its load is refused.
std::atomic<SlotEffectConstructor> g_SlotEffectClasses[EffectTypeCount] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, &CreateReverbEffect, nullptr, nullptr,
};
static_assert(EffectTypeReverb == 10);

}  // namespace

CSlotEffect* CreateSlotEffect(ULONG type, INodeOutput* busOutput, ULONG slotIndex, ULONG period)
{
    if (type == EffectTypeNone || type >= EffectTypeCount) {
        return nullptr;
    }
    const SlotEffectConstructor constructor = g_SlotEffectClasses[type].load();
    return constructor != nullptr ? constructor(busOutput, slotIndex, period) : nullptr;
}

SlotEffectConstructor SetSlotEffectClass(ULONG type, SlotEffectConstructor constructor)
{
    if (type == EffectTypeNone || type >= EffectTypeCount) {
        return nullptr;
    }
    return g_SlotEffectClasses[type].exchange(constructor);
}
