/*
 * Keeps a separate parameter record per reverb version and converts them all into one shared
 * engine block.
 */
#include "driver/control/reverb_slot_effect.h"

CReverbSlotEffect::CReverbSlotEffect(INodeOutput* busOutput, ULONG period) : CReverbEffect(busOutput, period) {}

// Null for versions 1, 2 and 6, which ResetToDefaults handles itself, and for unknown ones, where
// a reset then does nothing.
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
    switch (version) {
    case 1: Orb1.SetDefaults(); break;
    case 2: Orb2.SetDefaults(); break;
    case 6: I3dl2.SetDefaults(); break;
    default:
        if (ReverbParams* record = Record(version)) {
            record->SetDefaults();
        }
        break;
    }
}

void CReverbSlotEffect::ConvertRecords()
{
    // Order decides conflicts: if Orb4 and Orb5 both have the same field pending, Orb5 writes last
    // and its value stays.
    Orb1.ToEngineParams(Block);
    I3dl2.ToEngineParams(Block);
    Orb2.ToEngineParams(Block);
    Orb3.ToEngineParams(Block);
    Orb4.ToEngineParams(Block);
    Orb5.ToEngineParams(Block);
}

CSlotEffect* CReverbSlotEffect::Construct(INodeOutput* busOutput, ULONG, ULONG period)
{
    return new CReverbSlotEffect(busOutput, period);
}
