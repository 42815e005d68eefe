#pragma once
// The slot-level values of the effect-slot sets of API versions 4 and 5: which effect is loaded, the return
// volume, the lock and the flags (version 5 also two occlusion values). Two blocks ride on every slot and
// both follow it: the effect and the lock change only through the slot, which then writes the result into
// both, so the two versions always show the same effect and the same lock. The render thread takes their
// changes in the slot's per-period update and turns Volume into the bus's return gain.
#include "driver/control/parameter_record.h"
#include "platform/base/guid.h"

class CEffectSlot;

// The published part of each block: the sets' all-parameters value, byte for byte.
struct Orb4FxSlotValues {
    GUID EffectGuid;
    LONG Volume;  // mB, -10000 to 0
    LONG Lock;    // 0 unlocked; any other value locks the slot for the caller that set it
    ULONG Flags;  // bit 0
};
static_assert(sizeof(Orb4FxSlotValues) == 28);

struct Orb5FxSlotValues {
    GUID EffectGuid;
    LONG Volume;
    LONG Lock;
    ULONG Flags;             // bits 0 and 1
    LONG Occlusion;          // mB, -10000 to 0
    float OcclusionLFRatio;  // 0.0 to 1.0
};
static_assert(sizeof(Orb5FxSlotValues) == 36);

// Change bits, one per published property, plus DefaultsLoadedBit.
constexpr ULONG FxSlotEffectGuidBit = 0x01;
constexpr ULONG FxSlotVolumeBit = 0x02;
constexpr ULONG FxSlotLockBit = 0x04;
constexpr ULONG FxSlotFlagsBit = 0x08;
constexpr ULONG FxSlotOcclusionBit = 0x10;
constexpr ULONG FxSlotOcclusionLFRatioBit = 0x20;

struct Orb4FxSlotTraits {
    using Values = Orb4FxSlotValues;
    static constexpr LONG Version = 4;
    static constexpr ULONG FlagsMask = 0x1;
    static constexpr bool HasOcclusion = false;
};
struct Orb5FxSlotTraits {
    using Values = Orb5FxSlotValues;
    static constexpr LONG Version = 5;
    static constexpr ULONG FlagsMask = 0x3;
    static constexpr bool HasOcclusion = true;
};

// `caller` is the owner id of the requesting client. Setters return true when the value was accepted,
// changed or not, and false with nothing changed when it was refused.
template <class Traits>
class FxSlotParams {
public:
    using Values = typename Traits::Values;

    // EffectGuid and Lock from the driver's defaults record; the other values 0, nothing pending.
    explicit FxSlotParams(CEffectSlot* owner);
    FxSlotParams(const FxSlotParams&) = delete;
    FxSlotParams& operator=(const FxSlotParams&) = delete;

    // Volume and Flags from the defaults record; Volume, Flags and defaults-loaded pending, replacing
    // whatever was. EffectGuid and Lock follow the slot and stay.
    void SetDefaults();
    // Render thread: latches the change mask; a latched Volume refreshes Gain. Returns the latched mask.
    ULONG TakeChanges();
    // By the slot, after it replaced its effect (0 when the load failed).
    void SetLoadedEffect(ULONG type);
    // By the slot, after its owner changed.
    void NoteLock(LONG value);

    bool SetVolume(LONG value);
    bool SetFlags(ULONG value);
    bool SetOcclusion(LONG value)
        requires Traits::HasOcclusion;
    bool SetOcclusionLFRatio(float value)
        requires Traits::HasOcclusion;
    // Claims (non-zero) or releases (0) the slot for the caller.
    bool SetLock(LONGLONG caller, LONG value);
    // Loads the effect of the GUID (the null GUID empties the slot) and starts this version's record of the
    // effect over from its defaults, also when that effect was already loaded.
    bool LoadEffect(LONGLONG caller, const GUID& guid);
    // Validates every field first; then lock, load and values, or nothing. Does not reset the effect's
    // records.
    bool SetAll(LONGLONG caller, const Values& value);
    // The published values, each word read whole.
    Values GetAll() const;

    ULONG Pending() const { return Masks.Pending(); }
    ULONG Latched() const { return Masks.Latched(); }

    CEffectSlot* const OwnerSlot;
    Values Published{};
    ParamChangeMask Masks;
    float Gain = 0.0f;  // linear gain of Volume, refreshed when its change is taken
};

using Orb4FxSlotParams = FxSlotParams<Orb4FxSlotTraits>;
using Orb5FxSlotParams = FxSlotParams<Orb5FxSlotTraits>;

extern template class FxSlotParams<Orb4FxSlotTraits>;
extern template class FxSlotParams<Orb5FxSlotTraits>;
