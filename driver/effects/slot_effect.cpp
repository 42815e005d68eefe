#include "driver/effects/slot_effect.h"

namespace {

// Indexed by type; entry 0 stays empty (no effect). Every entry starts empty and a load of a type is
// refused until its class installs itself (the reverb does at driver entry).
std::atomic<SlotEffectConstructor> g_SlotEffectClasses[EffectTypeCount] = {};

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
