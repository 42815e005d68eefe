/*
 * Keeps a listener's context values for two API versions in one template, instantiated at the end
 * for both. A setter checks the range first, writes the field, and marks the change bit last, so a
 * thread that takes the mask finds the new value already in place. The render thread's take also
 * turns the stored slot GUID into an index. The last error stays outside the mask, in an atomic of
 * its own.
 */
#include "driver/control/context_params.h"

#include <cfloat>
#include <cstring>

#include "driver/control/fx_slot_guids.h"

namespace {

constexpr GUID kNullGuid{};

template <ULONG Version> bool SlotIndexOf(ULONG& index, const GUID& slot)
{
    return Version == 5 ? Orb5FxSlotIndexFromGuid(index, slot) : Orb4FxSlotIndexFromGuid(index, slot);
}

// FLT_MIN is the smallest positive normal float, so zero, negatives and denormals fall below the
// range, and FLT_MAX shuts out infinity.
bool InDistanceRange(float value) { return InParamRange(value, FLT_MIN, FLT_MAX); }
bool InAirAbsorptionRange(float value) { return InParamRange(value, -100.0f, 0.0f); }
bool InHFReferenceRange(float value) { return InParamRange(value, 1000.0f, 20000.0f); }
bool InMacroFxRange(float value) { return InParamRange(value, 0.0f, 1.0f); }

// Stores a differing float and collects its bit.
void StoreFloat(float& field, float value, ULONG bit, ULONG& collected)
{
    // An equal value leaves collected alone, so bits gathered from earlier fields of the same call
    // survive.
    if (ParamDiffers(ReadParam(field), value)) {
        WriteParam(field, value);
        collected |= bit;
    }
}

}  // namespace

template <ULONG Version> OrbContextParams<Version>::OrbContextParams()
{
    // The member m_PrimarySlot starts at 0 as well, so GUID and index agree before the first
    // TakeChanges.
    GUID slot0{};
    if (Version == 5) {
        Orb5FxSlotGuidFromIndex(slot0, 0);
    } else {
        Orb4FxSlotGuidFromIndex(slot0, 0);
    }
    std::memcpy(m_Slot, &slot0, sizeof(m_Slot));
}

template <ULONG Version> bool OrbContextParams<Version>::AcceptedSlot(const GUID& slot) const
{
    ULONG index = 0;
    // The null GUID is let through before the lookup; the index found here is thrown away, since
    // only TakeChanges keeps one.
    return slot == kNullGuid || SlotIndexOf<Version>(index, slot);
}

template <ULONG Version> GUID OrbContextParams<Version>::GetPrimaryFxSlotId() const
{
    ULONG words[4];
    for (ULONG i = 0; i < 4; ++i) {
        words[i] = ReadParam(m_Slot[i]);
    }
    GUID slot;
    std::memcpy(&slot, words, sizeof(slot));
    return slot;
}

template <ULONG Version> void OrbContextParams<Version>::StoreSlot(const GUID& slot)
{
    ULONG words[4];
    std::memcpy(words, &slot, sizeof(words));
    for (ULONG i = 0; i < 4; ++i) {
        WriteParam(m_Slot[i], words[i]);
    }
}

template <ULONG Version> bool OrbContextParams<Version>::SetPrimaryFxSlotId(const GUID& slot)
{
    if (!AcceptedSlot(slot)) {
        return false;
    }
    if (!(GetPrimaryFxSlotId() == slot)) {
        StoreSlot(slot);
        ChangeMask.Mark(PrimaryFxSlotBit);
    }
    return true;
}

template <ULONG Version> bool OrbContextParams<Version>::SetDistanceFactor(float value)
{
    if (!InDistanceRange(value)) {
        return false;
    }
    ULONG bits = 0;
    StoreFloat(m_DistanceFactor, value, DistanceFactorBit, bits);
    ChangeMask.Mark(bits);
    return true;
}

template <ULONG Version> bool OrbContextParams<Version>::SetAirAbsorptionHF(float value)
{
    if (!InAirAbsorptionRange(value)) {
        return false;
    }
    ULONG bits = 0;
    StoreFloat(m_AirAbsorptionHF, value, AirAbsorptionHFBit, bits);
    ChangeMask.Mark(bits);
    return true;
}

template <ULONG Version> bool OrbContextParams<Version>::SetHFReference(float value)
{
    if (!InHFReferenceRange(value)) {
        return false;
    }
    ULONG bits = 0;
    StoreFloat(m_HFReference, value, HFReferenceBit, bits);
    ChangeMask.Mark(bits);
    return true;
}

template <ULONG Version> bool OrbContextParams<Version>::SetMacroFxFactor(float value)
{
    // Version 4 refuses whatever the value is: its AllBits is 15, which has no room for
    // MacroFxFactorBit (16).
    if (Version != 5 || !InMacroFxRange(value)) {
        return false;
    }
    ULONG bits = 0;
    StoreFloat(m_MacroFxFactor, value, MacroFxFactorBit, bits);
    ChangeMask.Mark(bits);
    return true;
}

template <ULONG Version> bool OrbContextParams<Version>::SetAll(const Values& value)
{
    // The distance factor is held to its own setter's range too: a zero or NaN factor would reach the
    // voices' distance in metres.
    if (!AcceptedSlot(value.PrimaryFxSlotId) || !InDistanceRange(value.DistanceFactor) ||
        !InAirAbsorptionRange(value.AirAbsorptionHF) || !InHFReferenceRange(value.HFReference)) {
        return false;
    }
    // This has to be if constexpr, because the version 4 Values has no MacroFxFactor member and a
    // plain if would not compile.
    if constexpr (Version == 5) {
        if (!InMacroFxRange(value.MacroFxFactor)) {
            return false;
        }
    }
    // All checks are behind us, so nothing below can fail halfway. Bits are gathered and marked
    // once: a new distance factor and a new HF reference give 2 | 8 = 10 in a single Mark.
    ULONG bits = 0;
    if (!(GetPrimaryFxSlotId() == value.PrimaryFxSlotId)) {
        StoreSlot(value.PrimaryFxSlotId);
        bits |= PrimaryFxSlotBit;
    }
    StoreFloat(m_DistanceFactor, value.DistanceFactor, DistanceFactorBit, bits);
    StoreFloat(m_AirAbsorptionHF, value.AirAbsorptionHF, AirAbsorptionHFBit, bits);
    StoreFloat(m_HFReference, value.HFReference, HFReferenceBit, bits);
    if constexpr (Version == 5) {
        StoreFloat(m_MacroFxFactor, value.MacroFxFactor, MacroFxFactorBit, bits);
    }
    ChangeMask.Mark(bits);
    return true;
}

template <ULONG Version> bool OrbContextParams<Version>::SetLastError(LONG code)
{
    // A code outside the range, a positive one for instance, is refused and the recorded error
    // stays.
    if (!InParamRange(code, LowestError, LONG{0})) {
        return false;
    }
    m_LastError.store(code);
    return true;
}

template <ULONG Version> typename OrbContextParams<Version>::Values OrbContextParams<Version>::GetAll() const
{
    Values v{};
    v.PrimaryFxSlotId = GetPrimaryFxSlotId();
    v.DistanceFactor = ReadParam(m_DistanceFactor);
    v.AirAbsorptionHF = ReadParam(m_AirAbsorptionHF);
    v.HFReference = ReadParam(m_HFReference);
    if constexpr (Version == 5) {
        v.MacroFxFactor = ReadParam(m_MacroFxFactor);
    }
    return v;
}

template <ULONG Version> ULONG OrbContextParams<Version>::TakeChanges()
{
    // The mask is taken before the GUID is read. A slot stored later marks its bit again after the
    // store, so the next take computes the index afresh; reading the GUID first could leave an old
    // index with no bit pending.
    const ULONG taken = ChangeMask.TakeChanges();
    if (taken & PrimaryFxSlotBit) {
        ULONG index = 0;
        m_PrimarySlot = SlotIndexOf<Version>(index, GetPrimaryFxSlotId()) ? static_cast<LONG>(index) : -1;
    }
    return taken;
}

// The header declares both instantiations extern, so these two lines provide the member code for
// every user of the class.
template class OrbContextParams<4>;
template class OrbContextParams<5>;
