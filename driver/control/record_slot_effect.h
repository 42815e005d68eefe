#pragma once
// The effects of the types that one record per API version drives (all but the reverb), as the slots load
// them: the effect of driver/effects with its version-4 and version-5 records. Once per changed period the
// records' changes go to the processor, version 4 first, so a property both changed ends with version 5's.
#include "driver/control/effect_type_params.h"
#include "driver/effects/echo_effect.h"

// The records of a loaded effect, whatever its type, for whoever reaches them by API version.
class IEffectTypeRecords {
public:
    // The record API `version` drives, or an empty view.
    virtual EffectRecordView RecordView(LONG version) = 0;

protected:
    ~IEffectTypeRecords() = default;
};

template <class TEffect, class TParams>
class CRecordSlotEffect : public TEffect, public IEffectTypeRecords {
public:
    // The records start cleared: nothing is applied until one is reset or written.
    CRecordSlotEffect(INodeOutput* busOutput, ULONG period) : TEffect(busOutput, period) {}

    // Version 4 or 5: that record to its defaults, every property marked; other versions do nothing.
    void ResetToDefaults(LONG version) override
    {
        if (TParams* record = Record(version)) record->SetDefaults();
    }
    void ApplyChanges() override
    {
        HandOver(Orb4);
        HandOver(Orb5);
    }
    // The record API `version` drives (4 or 5), or null.
    TParams* Record(LONG version) { return version == 4 ? &Orb4 : version == 5 ? &Orb5 : nullptr; }
    EffectRecordView RecordView(LONG version) override
    {
        TParams* record = Record(version);
        return record != nullptr ? EffectRecordView(*record) : EffectRecordView();
    }

    static CSlotEffect* Construct(INodeOutput* busOutput, ULONG, ULONG period)
    {
        return new CRecordSlotEffect(busOutput, period);
    }

    TParams Orb4;
    TParams Orb5;

private:
    // Bits at or above the property count (the defaults bit) call nothing.
    void HandOver(TParams& record)
    {
        const ULONG changed = record.TakeChanges();
        for (ULONG n = 0; n < TParams::PropertyCount; ++n) {
            if ((changed & (1u << n)) != 0) this->ApplyProperty(n, record.GetProperty(n));
        }
    }
};

using CEchoSlotEffect = CRecordSlotEffect<CEchoEffect, EchoParams>;
