/*
 * Pairs twelve effect types with the Construct function of the class that joins each effect to its
 * parameter records. The calls hand over function addresses only and build no effect, so a wrong
 * pairing still compiles and shows up first when a slot loads that type.
 */
#include "driver/control/slot_effect_classes.h"

void InstallSlotEffectClasses()
{
    SetSlotEffectClass(EffectTypeAgcCompressor, &CAgcCompressorSlotEffect::Construct);
    SetSlotEffectClass(EffectTypeAutoWah, &CAutoWahSlotEffect::Construct);
    SetSlotEffectClass(EffectTypeChorus, &CChorusSlotEffect::Construct);
    SetSlotEffectClass(EffectTypeDistortion, &CDistortionSlotEffect::Construct);
    SetSlotEffectClass(EffectTypeEcho, &CEchoSlotEffect::Construct);
    SetSlotEffectClass(EffectTypeEqualizer, &CEqualizerSlotEffect::Construct);
    SetSlotEffectClass(EffectTypeFlanger, &CFlangerSlotEffect::Construct);
    SetSlotEffectClass(EffectTypeFrequencyShifter, &CFrequencyShifterSlotEffect::Construct);
    SetSlotEffectClass(EffectTypePitchShifter, &CPitchShifterSlotEffect::Construct);
    SetSlotEffectClass(EffectTypeReverb, &CReverbSlotEffect::Construct);
    SetSlotEffectClass(EffectTypeRingModulator, &CRingModulatorSlotEffect::Construct);
    SetSlotEffectClass(EffectTypeVocalMorpher, &CVocalMorpherSlotEffect::Construct);
}
