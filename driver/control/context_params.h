#pragma once
// The context values of API versions 4 and 5 that a listener context keeps: the primary effect slot, the
// metres per distance unit, the air's high-frequency absorption and its reference frequency, and (version 5)
// the macro effects factor; besides them the last error the version's requests recorded. Request threads
// store a value, then mark its bit; the render thread takes the mask while the context is on the version.
#include <atomic>
#include <type_traits>

#include "driver/control/parameter_record.h"
#include "platform/base/guid.h"

// The all-values property: version 4 ends after HFReference (28 bytes), version 5 has MacroFxFactor (32).
struct Orb4ContextValues {
    GUID PrimaryFxSlotId;
    float DistanceFactor;
    float AirAbsorptionHF;
    float HFReference;
};
static_assert(sizeof(Orb4ContextValues) == 28);

struct Orb5ContextValues : Orb4ContextValues {
    float MacroFxFactor;
};
static_assert(sizeof(Orb5ContextValues) == 32);

template <ULONG Version> class OrbContextParams {
public:
    static_assert(Version == 4 || Version == 5);
    using Values = std::conditional_t<Version == 5, Orb5ContextValues, Orb4ContextValues>;

    static constexpr ULONG PrimaryFxSlotBit = 1;
    static constexpr ULONG DistanceFactorBit = 2;
    static constexpr ULONG AirAbsorptionHFBit = 4;
    static constexpr ULONG HFReferenceBit = 8;
    static constexpr ULONG MacroFxFactorBit = 16;
    static constexpr ULONG AllBits = Version == 5 ? 31 : 15;
    static constexpr LONG LowestError = Version == 5 ? -6 : -4;

    // Slot 0 of the version is the primary slot.
    OrbContextParams();
    OrbContextParams(const OrbContextParams&) = delete;
    OrbContextParams& operator=(const OrbContextParams&) = delete;

    // Each refuses (false, nothing changed) a value out of range, NaN included; an equal value is accepted
    // without a bit. The slot is the null GUID or one of the version's four slot GUIDs.
    bool SetPrimaryFxSlotId(const GUID& slot);
    bool SetDistanceFactor(float value);       // positive, normal and finite
    bool SetAirAbsorptionHF(float value);      // -100 to 0 mB
    bool SetHFReference(float value);          // 1000 to 20000 Hz
    bool SetMacroFxFactor(float value);        // 0 to 1, version 5
    // Refused whole when any field is, the distance factor included; marks every changed field at once.
    bool SetAll(const Values& value);
    bool SetLastError(LONG code);              // LowestError to 0
    // The last error, which reads it away.
    LONG TakeLastError() { return m_LastError.exchange(0); }

    Values GetAll() const;
    GUID GetPrimaryFxSlotId() const;

    // Render thread: latches the change mask; a changed slot GUID gives the primary slot index again.
    ULONG TakeChanges();
    ULONG Latched() const { return ChangeMask.Latched(); }
    // 0 to 3, or -1 for the null GUID; the render thread's.
    LONG PrimarySlotIndex() const { return m_PrimarySlot; }

    ParamChangeMask ChangeMask{AllBits};

private:
    bool AcceptedSlot(const GUID& slot) const;
    void StoreSlot(const GUID& slot);

    // The GUID word by word, so each word is read whole.
    ULONG m_Slot[4] = {};
    float m_DistanceFactor = 1.0f;
    float m_AirAbsorptionHF = -5.0f;
    float m_HFReference = 5000.0f;
    float m_MacroFxFactor = 0.0f;
    std::atomic<LONG> m_LastError{0};
    LONG m_PrimarySlot = 0;
};

using Orb4ContextParams = OrbContextParams<4>;
using Orb5ContextParams = OrbContextParams<5>;

extern template class OrbContextParams<4>;
extern template class OrbContextParams<5>;
