#include "driver/control/reverb_slot_effect.h"

CReverbSlotEffect::CReverbSlotEffect(INodeOutput* busOutput, ULONG period) : CReverbEffect(busOutput, period) {}

ReverbParams* CReverbSlotEffect::Record(LONG version)
{
    switch (version) {
    case 3: return &Orb3;
    case 4: return &Orb4;
    case 5: return &Orb5;
    default: return nullptr;
    }
}

void CReverbSlotEffect::ResetToDefaults(LONG version)
{
    if (ReverbParams* record = Record(version)) {
        record->SetDefaults();
    }
}

void CReverbSlotEffect::ConvertRecords()
{
    Orb3.ToEngineParams(Block);
    Orb4.ToEngineParams(Block);
    Orb5.ToEngineParams(Block);
}

CSlotEffect* CReverbSlotEffect::Construct(INodeOutput* busOutput, ULONG, ULONG period)
{
    return new CReverbSlotEffect(busOutput, period);
}

void InstallSlotEffectClasses()
{
    SetSlotEffectClass(EffectTypeReverb, &CReverbSlotEffect::Construct);
}
