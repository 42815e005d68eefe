#include "driver/control/slot_effect_classes.h"

void InstallSlotEffectClasses()
{
    SetSlotEffectClass(EffectTypeReverb, &CReverbSlotEffect::Construct);
    SetSlotEffectClass(EffectTypeRingModulator, &CRingModulatorSlotEffect::Construct);
}
