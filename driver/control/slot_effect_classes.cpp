#include "driver/control/slot_effect_classes.h"

#include "driver/control/record_slot_effect.h"
#include "driver/control/reverb_slot_effect.h"

namespace {

struct SlotEffectClass {
    EffectType Type;
    SlotEffectConstructor Construct;
};

constexpr SlotEffectClass SlotEffectClasses[] = {
    {EffectTypeEcho, &CEchoSlotEffect::Construct},
    {EffectTypeReverb, &CReverbSlotEffect::Construct},
};

}  // namespace

void InstallSlotEffectClasses()
{
    for (const SlotEffectClass& c : SlotEffectClasses) SetSlotEffectClass(c.Type, c.Construct);
}
