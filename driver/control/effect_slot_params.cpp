/*
 * Implements the version-4 and version-5 slot blocks as one template over their traits. Volume,
 * flags and occlusion are checked, stored and marked here, and the render thread collects them
 * through TakeChanges. Lock and effect belong to the owning slot: requests for them go to
 * CEffectSlot, which writes the outcome back into both blocks through NoteLock and
 * SetLoadedEffect, so each version sees what the other did.
 */
#include "driver/control/effect_slot_params.h"

#include "driver/control/effect_slot_host.h"
#include "driver/core/device/startup.h"

namespace {

// The driver-wide defaults of each version, filled at driver entry.
template <class Traits>
const auto& SlotDefaults()
{
    // A compile-time choice leaves one return per instantiation, so `auto` may deduce a different
    // record type for each version.
    if constexpr (Traits::Version == 4) {
        return Orb4SlotDefaults;
    } else {
        return Orb5SlotDefaults;
    }
}

}  // namespace

template <class Traits>
FxSlotParams<Traits>::FxSlotParams(CEffectSlot* owner) : OwnerSlot(owner)
{
    Published.EffectGuid = SlotDefaults<Traits>().EffectGuid;
    Published.Lock = SlotDefaults<Traits>().Lock;
}

// Leaves the effect GUID and the lock alone, since those follow the slot's real state. The values
// are written before their bits are marked.
template <class Traits>
void FxSlotParams<Traits>::SetDefaults()
{
    WriteParam(Published.Volume, SlotDefaults<Traits>().Volume);
    WriteParam(Published.Flags, SlotDefaults<Traits>().Flags);
    Masks.StoreDefaults(FxSlotVolumeBit | FxSlotFlagsBit | DefaultsLoadedBit);
}

template <class Traits>
ULONG FxSlotParams<Traits>::TakeChanges()
{
    const ULONG latched = Masks.TakeChanges();
    // Gain is recomputed only when the volume changed and otherwise keeps its last value. Volume
    // is in hundredths of a decibel, so -600 means -6 dB.
    if (latched & FxSlotVolumeBit) {
        Gain = MillibelsToGain(ReadParam(Published.Volume));
    }
    return latched;
}

template <class Traits>
void FxSlotParams<Traits>::SetLoadedEffect(ULONG type)
{
    // Starts as the null GUID because EffectGuidFromType leaves it untouched for an unknown type.
    GUID guid = GUID_NULL;
    EffectGuidFromType(guid, type);
    // Written under the slot mutex; readers of the GUID take it too.
    Published.EffectGuid = guid;
    Masks.Mark(FxSlotEffectGuidBit);
}

// Called by the slot's SetOwner under its mutex. The value is kept as given, so a claim of 5 reads
// back as 5.
template <class Traits>
void FxSlotParams<Traits>::NoteLock(LONG value)
{
    WriteParam(Published.Lock, value);
    Masks.Mark(FxSlotLockBit);
}

template <class Traits>
bool FxSlotParams<Traits>::SetVolume(LONG value)
{
    return SetParamInRange(Published.Volume, value, -10000, 0, Masks, FxSlotVolumeBit);
}

template <class Traits>
bool FxSlotParams<Traits>::SetFlags(ULONG value)
{
    // One bit outside the mask refuses the whole value: with a mask of 3, a value of 5 leaves 4
    // and is rejected.
    if ((value & ~Traits::FlagsMask) != 0) {
        return false;
    }
    StoreParam(Published.Flags, value, Masks, FxSlotFlagsBit);
    return true;
}

template <class Traits>
bool FxSlotParams<Traits>::SetOcclusion(LONG value)
    requires Traits::HasOcclusion
{
    // clang 14 instantiates a member whose constraint fails when the class is instantiated explicitly.
    if constexpr (Traits::HasOcclusion) {
        return SetParamInRange(Published.Occlusion, value, -10000, 0, Masks, FxSlotOcclusionBit);
    }
    return false;
}

template <class Traits>
bool FxSlotParams<Traits>::SetOcclusionLFRatio(float value)
    requires Traits::HasOcclusion
{
    if constexpr (Traits::HasOcclusion) {
        return SetParamInRange(Published.OcclusionLFRatio, value, 0.0f, 1.0f, Masks, FxSlotOcclusionLFRatioBit);
    }
    return false;
}

// Does not write Published.Lock itself; an accepted claim comes back through NoteLock.
template <class Traits>
bool FxSlotParams<Traits>::SetLock(LONGLONG caller, LONG value)
{
    return OwnerSlot->SetOwner(caller, value);
}

template <class Traits>
bool FxSlotParams<Traits>::LoadEffect(LONGLONG caller, const GUID& guid)
{
    ULONG type = EffectTypeNone;
    // An unknown GUID is refused before the slot is touched.
    if (!EffectTypeFromGuid(type, guid) || !OwnerSlot->LoadEffect(caller, type)) {
        return false;
    }
    // Null after loading the null GUID, so there is nothing to reset. When the type was already
    // loaded, the slot kept its object and this reset still returns it to defaults.
    if (CSlotEffect* effect = OwnerSlot->GetEffect()) {
        effect->ResetToDefaults(Traits::Version);
        OwnerSlot->ReleaseEffect(effect);
    }
    return true;
}

// Checks every value before changing anything, then claims the slot, loads the effect and stores
// the rest, so a refusal leaves volume, occlusion and flags as they were. Unlike LoadEffect, it
// does not reset the effect.
template <class Traits>
bool FxSlotParams<Traits>::SetAll(LONGLONG caller, const Values& value)
{
    ULONG type = EffectTypeNone;
    if (!EffectTypeFromGuid(type, value.EffectGuid) || !InParamRange(value.Volume, -10000, 0)) {
        return false;
    }
    if constexpr (Traits::HasOcclusion) {
        if (!InParamRange(value.Occlusion, -10000, 0) || !InParamRange(value.OcclusionLFRatio, 0.0f, 1.0f)) {
            return false;
        }
    }
    if ((value.Flags & ~Traits::FlagsMask) != 0) {
        return false;
    }
    const LONG previousLock = ReadParam(Published.Lock);
    // Comes before the load, so another id's slot is refused here. A Lock of 0 frees the slot, and
    // the load then finds it unowned.
    if (!OwnerSlot->SetOwner(caller, value.Lock)) {
        return false;
    }
    if (!OwnerSlot->LoadEffect(caller, type)) {
        // Puts the claim back: a previous lock of 0 frees the slot again, a non-zero one keeps it
        // with the caller.
        OwnerSlot->SetOwner(caller, previousLock);
        return false;
    }
    ULONG changed = 0;
    StoreParam(Published.Volume, value.Volume, FxSlotVolumeBit, changed);
    if constexpr (Traits::HasOcclusion) {
        StoreParam(Published.Occlusion, value.Occlusion, FxSlotOcclusionBit, changed);
        StoreParam(Published.OcclusionLFRatio, value.OcclusionLFRatio, FxSlotOcclusionLFRatioBit, changed);
    }
    StoreParam(Published.Flags, value.Flags, FxSlotFlagsBit, changed);
    // Marks the collected bits in one step after all stores. Unchanged values add no bit.
    Masks.Mark(changed);
    return true;
}

template <class Traits>
typename FxSlotParams<Traits>::Values FxSlotParams<Traits>::GetAll() const
{
    Values values{};
    {
        // A GUID is 16 bytes and cannot be read as one word, so it is copied under the mutex its
        // writer holds. The other fields are single words and need no lock.
        CMutexLock lock(OwnerSlot->Mutex);
        values.EffectGuid = Published.EffectGuid;
    }
    values.Volume = ReadParam(Published.Volume);
    values.Lock = ReadParam(Published.Lock);
    values.Flags = ReadParam(Published.Flags);
    if constexpr (Traits::HasOcclusion) {
        values.Occlusion = ReadParam(Published.Occlusion);
        values.OcclusionLFRatio = ReadParam(Published.OcclusionLFRatio);
    }
    return values;
}

// The member definitions live in this source file, so both versions are instantiated here for
// other files to link against.
template class FxSlotParams<Orb4FxSlotTraits>;
template class FxSlotParams<Orb5FxSlotTraits>;
