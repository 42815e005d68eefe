// The Studio's effect slots in the effects driver: the slot set of each of the four slots, asked on the
// filter's 3D node, of version 5 where the card offers it, else of version 4 (the shipped cards' rows).
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "driver/interface/driver_property_sets.h"
#include "outside/devicecontrol/server_runtime.h"

namespace dcs {

namespace {

// The same property id serves both ways: SendSlotParams writes the record through it and
// DriverSlotParams reads it back.
constexpr ULONG kRecordAll = 1;  // the loaded effect's whole record
constexpr ULONG kSlotEffect = 0x10002;
constexpr ULONG kSlotVolume = 0x10003;
constexpr ULONG kSlotDefaultSend = 0x10008;  // the send of voices without an environment
// In hundredths of a decibel, so -100 dB: the value sent for a muted return and the lower bound
// for the levels sent here.
constexpr LONG kSilentMb = -10000;
// The reverb's whole record, a word per field.
using ReverbWords = std::array<DWORD, ReverbRecordFieldCount>;

const GUID* const kSlotSets4[kSlotCount] = {&ORBPROPERTYID_ORB40_FXSlot0, &ORBPROPERTYID_ORB40_FXSlot1,
                                             &ORBPROPERTYID_ORB40_FXSlot2, &ORBPROPERTYID_ORB40_FXSlot3};
const GUID* const kSlotSets5[kSlotCount] = {&ORBPROPERTYID_ORB50_FXSlot0, &ORBPROPERTYID_ORB50_FXSlot1,
                                             &ORBPROPERTYID_ORB50_FXSlot2, &ORBPROPERTYID_ORB50_FXSlot3};

// The driver's effect type (its index in ORB_EffectGuids) of each Studio effect, in EffectTypes() order.
struct TypePair {
    const GUID* Studio;
    ULONG Driver;
};
// Searched both ways, by DriverEffectGuid from the Studio's effect to the driver's and by
// DriverSlotEffect back again. Rows are matched by GUID, so their order does not matter to the
// result, but each Driver number has to be the right index in ORB_EffectGuids.
constexpr TypePair kDriverTypes[] = {
    {&KIVA_EFFECT_REVERB, 10},   {&KIVA_EFFECT_CHORUS, 3}, {&KIVA_EFFECT_FLANGER, 7},    {&KIVA_EFFECT_PITCH, 9},
    {&KIVA_EFFECT_AUTOWAH, 2},   {&KIVA_EFFECT_VOCAL, 12}, {&KIVA_EFFECT_DISTORTION, 4}, {&KIVA_EFFECT_BANDEQ, 6},
    {&KIVA_EFFECT_ECHO, 5},      {&KIVA_EFFECT_COMPRESSOR, 1},
};

// Type numbers count from 1, so type 1 is EffectTypes()[0], and 0 stands for no effect. GUID_NULL
// comes back for 0, for a number past the end and for an effect without a row in kDriverTypes, so
// the caller must tell "none" from "unknown" by the type it passed.
GUID DriverEffectGuid(UINT type)
{
    if (type == 0 || type > EffectTypes().size()) return GUID_NULL;
    for (const TypePair& pair : kDriverTypes)
        if (*pair.Studio == EffectTypes()[type - 1].Id) return ORB_EffectGuids[pair.Driver];
    return GUID_NULL;
}

} // namespace

// Probes by reading slot 0's volume through the version 5 set, and a refused read means version 4.
// Without a driver or a 3D node nothing is asked and the answer is 5; the methods below stop on
// those same two conditions before they use a slot set.
ULONG Adapter::SlotVersionOf(DriverLink* driver)
{
    LONG mb = 0;
    return driver && driver->ThreeDNode() != ~0u &&
                   !NT_SUCCESS(driver->NodeGet(driver->ThreeDNode(), *kSlotSets5[0], kSlotVolume, &mb, sizeof mb))
               ? 4
               : 5;
}

// Indexes the tables without a check of its own, so callers compare slot with kSlotCount first.
const GUID& Adapter::SlotSet(UINT slot) const { return slotVersion_ == 4 ? *kSlotSets4[slot] : *kSlotSets5[slot]; }

// Loads the effect by writing its GUID to the slot; type 0 writes GUID_NULL, which
// DriverSlotEffect reads back as no effect. Without a driver or a 3D node there is nothing to send
// and that counts as success, even for a slot out of range.
HRESULT Adapter::SendSlotEffect(UINT slot, UINT type)
{
    std::lock_guard lock(lock_);
    if (!driver_ || driver_->ThreeDNode() == ~0u) return S_OK;
    if (slot >= kSlotCount) return E_INVALIDARG;
    const GUID effect = DriverEffectGuid(type);
    // GUID_NULL for a non-zero type means no driver effect was found. Without this test the write
    // would send "no effect" and could still report success.
    if (type != 0 && effect == GUID_NULL) return E_FAIL;
    return NT_SUCCESS(driver_->NodeSet(driver_->ThreeDNode(), SlotSet(slot), kSlotEffect, &effect, sizeof effect))
               ? S_OK
               : E_FAIL;
}

HRESULT Adapter::SendSlotReturn(UINT slot, float db, bool muted)
{
    std::lock_guard lock(lock_);
    if (!driver_ || driver_->ThreeDNode() == ~0u) return S_OK;
    if (slot >= kSlotCount) return E_INVALIDARG;
    // The driver takes hundredths of a decibel: -6.5 dB becomes -650, +3 dB is held at 0 and -120
    // dB at -10000. When muted, db is not looked at.
    const LONG mb = muted ? kSilentMb : std::clamp(static_cast<LONG>(std::lround(db * 100)), kSilentMb, LONG{0});
    return NT_SUCCESS(driver_->NodeSet(driver_->ThreeDNode(), SlotSet(slot), kSlotVolume, &mb, sizeof mb)) ? S_OK
                                                                                                             : E_FAIL;
}

HRESULT Adapter::SendVoiceSend(UINT slot, float db)
{
    std::lock_guard lock(lock_);
    if (!driver_ || driver_->ThreeDNode() == ~0u) return S_OK;
    if (slot >= kSlotCount) return E_INVALIDARG;
    const LONG mb = std::clamp(static_cast<LONG>(std::lround(db * 100)), kSilentMb, LONG{0});
    return NT_SUCCESS(driver_->NodeSet(driver_->ThreeDNode(), SlotSet(slot), kSlotDefaultSend, &mb, sizeof mb))
               ? S_OK
               : E_FAIL;
}

// The raw value in hundredths of a decibel. Unlike the senders, which return S_OK without a
// driver, the readers answer nullopt for that, for a bad slot and for a failed read alike.
std::optional<LONG> Adapter::DriverVoiceSend(UINT slot)
{
    std::lock_guard lock(lock_);
    if (!driver_ || driver_->ThreeDNode() == ~0u || slot >= kSlotCount) return std::nullopt;
    LONG mb = 0;
    if (!NT_SUCCESS(driver_->NodeGet(driver_->ThreeDNode(), SlotSet(slot), kSlotDefaultSend, &mb, sizeof mb)))
        return std::nullopt;
    return mb;
}

std::optional<UINT> Adapter::DriverSlotEffect(UINT slot)
{
    std::lock_guard lock(lock_);
    if (!driver_ || driver_->ThreeDNode() == ~0u || slot >= kSlotCount) return std::nullopt;
    GUID effect{};
    if (!NT_SUCCESS(driver_->NodeGet(driver_->ThreeDNode(), SlotSet(slot), kSlotEffect, &effect, sizeof effect)))
        return std::nullopt;
    // An empty slot is a known answer, 0, while an effect that has no row in kDriverTypes ends as
    // nullopt.
    if (effect == GUID_NULL) return 0u;
    for (const TypePair& pair : kDriverTypes)
        if (ORB_EffectGuids[pair.Driver] == effect) return EffectTypeNumber(*pair.Studio);
    return std::nullopt;
}

std::optional<LONG> Adapter::DriverSlotVolume(UINT slot)
{
    std::lock_guard lock(lock_);
    if (!driver_ || driver_->ThreeDNode() == ~0u || slot >= kSlotCount) return std::nullopt;
    LONG mb = 0;
    if (!NT_SUCCESS(driver_->NodeGet(driver_->ThreeDNode(), SlotSet(slot), kSlotVolume, &mb, sizeof mb)))
        return std::nullopt;
    return mb;
}

// For the reverb, params must hold one DWORD per entry of ReverbPlaces(), in that order; for
// another effect, DriverFields of them. Types without driver fields have nothing to send and
// return S_OK before the lock is taken.
HRESULT Adapter::SendSlotParams(UINT slot, UINT type, const DWORD* params)
{
    if (type == 0 || type > EffectTypes().size()) return S_OK;
    const bool reverb = EffectTypes()[type - 1].Id == KIVA_EFFECT_REVERB;
    if (!reverb && EffectTypes()[type - 1].DriverFields == 0) return S_OK;
    std::lock_guard lock(lock_);
    if (!driver_ || driver_->ThreeDNode() == ~0u) return S_OK;
    if (slot >= kSlotCount) return E_INVALIDARG;
    const ULONG node = driver_->ThreeDNode();
    if (reverb) {
        // The record's pans and the flags the Studio has no switch for stay the driver's.
        ReverbWords words{};
        // The write below replaces the whole record, so the current one is read first and only the
        // listed places are changed. If the read fails nothing is written, as the zeroed words
        // would wipe the other fields.
        if (!NT_SUCCESS(driver_->NodeGet(node, SlotSet(slot), kRecordAll, words.data(), sizeof words))) return E_FAIL;
        const std::vector<ReverbPlace>& places = ReverbPlaces();
        for (size_t n = 0; n < places.size(); ++n) {
            if (places[n].FlagBit < 0) {
                words[places[n].Word] = params[n];
                continue;
            }
            // With FlagBit 3 the mask is 8: a word of 0x5 becomes 0xD for a non-zero param and
            // stays 0x5 for zero. Several flags can share a word this way.
            const DWORD bit = 1u << places[n].FlagBit;
            words[places[n].Word] = params[n] ? words[places[n].Word] | bit : words[places[n].Word] & ~bit;
        }
        return NT_SUCCESS(driver_->NodeSet(node, SlotSet(slot), kRecordAll, words.data(), sizeof words)) ? S_OK
                                                                                                           : E_FAIL;
    }
    const ULONG bytes = EffectTypes()[type - 1].DriverFields * sizeof(DWORD);
    return NT_SUCCESS(driver_->NodeSet(node, SlotSet(slot), kRecordAll, params, bytes)) ? S_OK : E_FAIL;
}

// The inverse of SendSlotParams: the result has the same order and length as the params that
// method takes.
std::optional<std::vector<DWORD>> Adapter::DriverSlotParams(UINT slot, UINT type)
{
    if (type == 0 || type > EffectTypes().size()) return std::nullopt;
    const bool reverb = EffectTypes()[type - 1].Id == KIVA_EFFECT_REVERB;
    if (!reverb && EffectTypes()[type - 1].DriverFields == 0) return std::nullopt;
    std::lock_guard lock(lock_);
    if (!driver_ || driver_->ThreeDNode() == ~0u || slot >= kSlotCount) return std::nullopt;
    const ULONG node = driver_->ThreeDNode();
    if (reverb) {
        ReverbWords record{};
        if (!NT_SUCCESS(driver_->NodeGet(node, SlotSet(slot), kRecordAll, record.data(), sizeof record)))
            return std::nullopt;
        std::vector<DWORD> words;
        // A negative FlagBit takes the whole word; otherwise the one bit is moved down to give 0
        // or 1, so 0xD with FlagBit 3 gives 1.
        for (const ReverbPlace& place : ReverbPlaces())
            words.push_back(place.FlagBit < 0 ? record[place.Word] : (record[place.Word] >> place.FlagBit) & 1);
        return words;
    }
    std::vector<DWORD> words(EffectTypes()[type - 1].DriverFields);
    if (!NT_SUCCESS(driver_->NodeGet(node, SlotSet(slot), kRecordAll, words.data(),
                                     static_cast<ULONG>(words.size() * sizeof(DWORD)))))
        return std::nullopt;
    return words;
}

} // namespace dcs
