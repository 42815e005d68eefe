#pragma once
// The reverb as the effect slots load it: the reverb effect with the parameter records of the API versions
// that drive it, converted into its one parameter block once per changed period. The records of versions
// 3, 4 and 5 are the full reverb records; versions 1, 2 and I3DL2 have their listener's environment records.
#include "driver/control/environment_listener_params.h"
#include "driver/control/reverb_params.h"
#include "driver/effects/reverb_effect.h"

class CReverbSlotEffect : public CReverbEffect {
public:
    CReverbSlotEffect(INodeOutput* busOutput, ULONG period);

    // 1 to 6: that version's record to its defaults, every property marked; other versions do nothing.
    void ResetToDefaults(LONG version) override;
    // The record an API version drives (3, 4 or 5), or null.
    ReverbParams* Record(LONG version);

    static CSlotEffect* Construct(INodeOutput* busOutput, ULONG slotIndex, ULONG period);

    Orb1ReverbParams Orb1;
    Orb2ListenerParams Orb2;
    ReverbParams Orb3;
    ReverbParams Orb4;
    ReverbParams Orb5;
    I3dl2ListenerParams I3dl2;

protected:
    // Version 1, I3DL2, version 2, then 3, 4 and 5: for a property changed in several, the last one wins.
    void ConvertRecords() override;
};
