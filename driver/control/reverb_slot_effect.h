#pragma once
// The reverb as the effect slots load it: the reverb effect with the parameter records of the API versions
// that drive it, converted into its one parameter block once per changed period. The records of versions
// 3, 4 and 5 are the full reverb records; the version-1, version-2 and I3DL2 listener records join them.
#include "driver/control/reverb_params.h"
#include "driver/effects/reverb_effect.h"

class CReverbSlotEffect : public CReverbEffect {
public:
    CReverbSlotEffect(INodeOutput* busOutput, ULONG period);

    // 3, 4, 5: that version's record to its defaults, every property marked; other versions do nothing.
    void ResetToDefaults(LONG version) override;
    // The record an API version drives (3, 4 or 5), or null.
    ReverbParams* Record(LONG version);

    static CSlotEffect* Construct(INodeOutput* busOutput, ULONG slotIndex, ULONG period);

    ReverbParams Orb3;
    ReverbParams Orb4;
    ReverbParams Orb5;

protected:
    // Versions 3, 4, 5 in that order: for a property changed in several, the last one wins.
    void ConvertRecords() override;
};

// The effect classes the control surface builds, into the slot factory (at driver entry).
void InstallSlotEffectClasses();
