/*
 * Serves get and set requests on the per-slot property sets of two API versions with one handler
 * template, whose version differences sit in a traits struct. After the device's capability gate,
 * the request's set GUID picks the slot and its id picks the target: the slot's default send, the
 * slot's own block or the record of the loaded effect. A refusal that has an error code leaves it
 * in the requesting listener context, if there is one. An accepted set marks that context, or
 * without one the slot, as changed unless the id carries the deferred bit.
 */
#include "driver/control/fx_slot_properties.h"

#include <cstring>

#include "driver/control/control_sets.h"
#include "driver/control/effect_slot_host.h"
#include "driver/control/environment_properties.h"
#include "driver/control/filter_context.h"
#include "driver/control/fx_slot_guids.h"
#include "driver/control/listener_context.h"
#include "driver/control/recorded_slot_effect.h"
#include "driver/control/reverb_slot_effect.h"
#include "driver/core/device/filter_device.h"

namespace {

constexpr ULONG kSlotListenerProperty = sizeof(KSP_NODE) + sizeof(LONGLONG);
// Masked off before the id is interpreted: 0x80000003 addresses id 3, which is effect property 1,
// and leaves the change unannounced.
constexpr ULONG kDeferredSlotId = 0x80000000;

// The order matters: the handler takes every id from SlotNone up to a version's LastSlotId as part
// of that version's block, so the ids only version 5 accepts come after the shared ones.
enum SlotId : ULONG {
    SlotNone = 0x10000,
    SlotAll = 0x10001,
    SlotEffect = 0x10002,
    SlotVolume = 0x10003,
    SlotLock = 0x10004,
    SlotFlags = 0x10005,
    SlotOcclusion = 0x10006,
    SlotOcclusionLFRatio = 0x10007,
    // The filter's send level to this slot for voices without an environment (versions 4 and 5: one value).
    SlotDefaultSend = 0x10008,
};

// What a refusal leaves in the requesting context's last error.
constexpr LONG kNoError = 0;
constexpr LONG kLockRefused = -1;
constexpr LONG kValueRefused = -2;
constexpr LONG kSlotEmpty = -3;
constexpr LONG kLoadRefused = -4;

// Ids 0 to 25: the effect's record (id 0 nothing, 1 the whole record, n + 2 property n).
constexpr ULONG kEffectIdLimit = 26;

// Per-version traits. The member pointers let one handler body reach the right capability byte,
// slot block and context block on whichever filter, slot and context a request brings.
template <ULONG Version> struct FxSlotSet;
template <> struct FxSlotSet<4> {
    using Block = Orb4FxSlotParams;
    static constexpr BYTE CapabilityRecord::*Gate = &CapabilityRecord::Orb4;
    static constexpr Orb4FxSlotParams CEffectSlot::*BlockOf = &CEffectSlot::Orb4;
    static constexpr Orb4ContextParams CListenerContext::*ContextOf = &CListenerContext::Orb4;
    static constexpr ULONG LastSlotId = SlotFlags;
    static bool IndexFromGuid(ULONG& index, const GUID& guid) { return Orb4FxSlotIndexFromGuid(index, guid); }
};
template <> struct FxSlotSet<5> {
    using Block = Orb5FxSlotParams;
    static constexpr BYTE CapabilityRecord::*Gate = &CapabilityRecord::Orb5;
    static constexpr Orb5FxSlotParams CEffectSlot::*BlockOf = &CEffectSlot::Orb5;
    static constexpr Orb5ContextParams CListenerContext::*ContextOf = &CListenerContext::Orb5;
    static constexpr ULONG LastSlotId = SlotOcclusionLFRatio;
    static bool IndexFromGuid(ULONG& index, const GUID& guid) { return Orb5FxSlotIndexFromGuid(index, guid); }
};

// A target of another type gives null through the dynamic_cast, so the handler refuses it just
// like a missing target.
CFilterContext* SlotFilterOf(const PropertyRequest* request)
{
    return request->Target ? dynamic_cast<CFilterContext*>(request->Target) : nullptr;
}

// Does not check for room: the caller must already have compared the buffer length with the
// value's size. ValueLength goes in as the buffer size and comes out as the bytes written.
template <class T> void PutValue(PropertyRequest* request, const T& value)
{
    std::memcpy(request->Value, &value, sizeof(value));
    request->ValueLength = sizeof(value);
}

// Has the same precondition as PutValue. Copying the bytes avoids assuming that the request buffer
// is aligned for T.
template <class T> T TakeValue(const PropertyRequest* request)
{
    T value;
    std::memcpy(&value, request->Value, sizeof(value));
    return value;
}

// Callers branch on IsGet alone, so without this test a request with neither flag would run as a
// set.
bool HasVerb(const PropertyRequest* request)
{
    return (request->Flags & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET)) != 0;
}

// Get wins when both flags are present.
bool IsGet(const PropertyRequest* request) { return (request->Flags & KSPROPERTY_TYPE_GET) != 0; }

// The smallest buffer accepted for an id; a longer one passes too. The default of 4 covers the
// LONG, ULONG and float values.
template <class Block> ULONG SlotValueBytes(ULONG id)
{
    switch (id) {
    case SlotNone: return 0;
    case SlotAll: return sizeof(typename Block::Values);
    case SlotEffect: return sizeof(GUID);
    default: return 4;
    }
}

template <class Block> void GetSlotValue(PropertyRequest* request, const Block& block, ULONG id)
{
    const auto all = block.GetAll();
    switch (id) {
    case SlotNone: request->ValueLength = 0; break;
    case SlotAll: PutValue(request, all); break;
    case SlotEffect: PutValue(request, all.EffectGuid); break;
    case SlotVolume: PutValue(request, all.Volume); break;
    case SlotLock: PutValue(request, all.Lock); break;
    case SlotFlags: PutValue(request, all.Flags); break;
    default:
        // Compiled only for a values type that has an Occlusion member. The id range check in the
        // handler lets just the two occlusion ids reach this case.
        if constexpr (requires { all.Occlusion; }) {
            if (id == SlotOcclusion) {
                PutValue(request, all.Occlusion);
            } else {
                PutValue(request, all.OcclusionLFRatio);
            }
        }
        break;
    }
}

// The error code of a refused set, kNoError when it was accepted.
template <class Block> LONG SetSlotValue(const PropertyRequest* request, Block& block, LONGLONG caller, ULONG id)
{
    // Setting the whole block, loading and locking pass the caller's id on to the block; volume,
    // flags and occlusion are set without it.
    switch (id) {
    case SlotNone: return kNoError;
    case SlotAll: return block.SetAll(caller, TakeValue<typename Block::Values>(request)) ? kNoError : kValueRefused;
    case SlotEffect: return block.LoadEffect(caller, TakeValue<GUID>(request)) ? kNoError : kLoadRefused;
    case SlotVolume: return block.SetVolume(TakeValue<LONG>(request)) ? kNoError : kValueRefused;
    case SlotLock: return block.SetLock(caller, TakeValue<LONG>(request)) ? kNoError : kLockRefused;
    case SlotFlags: return block.SetFlags(TakeValue<ULONG>(request)) ? kNoError : kValueRefused;
    default:
        if constexpr (requires { block.Published.Occlusion; }) {
            const bool accepted = id == SlotOcclusion ? block.SetOcclusion(TakeValue<LONG>(request))
                                                      : block.SetOcclusionLFRatio(TakeValue<float>(request));
            return accepted ? kNoError : kValueRefused;
        }
        return kValueRefused;
    }
}

// The filter's default send to the slot: -10000 to 0 mB.
bool ExchangeDefaultSend(PropertyRequest* request, CFilterContext& filter, ULONG slot)
{
    if (!HasVerb(request) || request->Value == nullptr || request->ValueLength < sizeof(LONG)) {
        return false;
    }
    if (IsGet(request)) {
        PutValue(request, filter.DefaultSendLevel(slot));
        return true;
    }
    const LONG level = TakeValue<LONG>(request);
    // Out-of-range levels are refused, not clamped: 1 fails, while 0 and SilentSendLevel itself
    // pass.
    if (level < VoicePinLevels::SilentSendLevel || level > 0) {
        return false;
    }
    // Also pushes the level to voice pins that have no listener context. For slot 0 it is only
    // stored while the global reverb is active, since that uses its own send level there.
    filter.SetDefaultSendLevel(slot, level);
    return true;
}

// An effect type's record of the version through its table: the same ids as the reverb's.
bool ExchangeRecordView(PropertyRequest* request, const EffectRecordView& record, ULONG id)
{
    // With 5 properties the valid ids are 0 to 6: nothing, the whole record, then properties 0 to
    // 4.
    if (!HasVerb(request) || id >= record.PropertyCount() + 2) {
        return false;
    }
    const ULONG bytes = id == 0 ? 0 : (id == 1 ? record.AllBytes() : static_cast<ULONG>(sizeof(ULONG)));
    if (bytes != 0 && (request->Value == nullptr || request->ValueLength < bytes)) {
        return false;
    }
    if (IsGet(request)) {
        if (id == 1) {
            record.GetAll(request->Value);
        } else if (id > 1) {
            PutValue(request, record.GetProperty(id - 2));
        }
        // GetAll is handed only the buffer, so the length is reported here; for id 0 it becomes
        // zero.
        request->ValueLength = bytes;
        return true;
    }
    // Setting id 0 succeeds without storing, and returning here keeps id - 2 below from wrapping
    // around.
    if (id == 0) {
        return true;
    }
    return id == 1 ? record.SetAll(request->Value) : record.SetProperty(id - 2, TakeValue<ULONG>(request));
}

// The loaded effect's record of the version, whatever the effect's type: the reverb's own record, or the
// table-driven record of the other types. An effect without records of the version refuses every id.
bool ExchangeEffectRecord(PropertyRequest* request, CSlotEffect& effect, LONG version, ULONG id)
{
    if (auto* reverb = dynamic_cast<CReverbSlotEffect*>(&effect)) {
        ReverbParams* record = reverb->Record(version);
        return record != nullptr && ExchangeReverbRecord(request, *record, id);
    }
    auto* records = dynamic_cast<IEffectTypeRecords*>(&effect);
    const EffectRecordView record = records != nullptr ? records->RecordView(version) : EffectRecordView();
    return record && ExchangeRecordView(request, record, id);
}

// The early returns all come before the listener context is obtained. From there on a single exit
// releases it, so a new return in between would leak the reference.
template <ULONG Version> NTSTATUS HandleFxSlot(PropertyRequest* request)
{
    using Set = FxSlotSet<Version>;
    CFilterContext* filter = SlotFilterOf(request);
    if (filter == nullptr || filter->Device() == nullptr || filter->Device()->Capabilities().*Set::Gate == 0) {
        return STATUS_UNSUCCESSFUL;
    }
    if (request->Flags & KSPROPERTY_TYPE_BASICSUPPORT) {
        return DescribeAccess(request);
    }
    if (request->Property == nullptr || request->PropertyLength < sizeof(KSP_NODE)) {
        return STATUS_UNSUCCESSFUL;
    }
    // A property without a listener id claims and loads as nobody's: nothing past it is read.
    LONGLONG caller = AnonymousSlotCaller;
    // The id directly follows the node header and is copied bytewise, so it needs no alignment.
    if (request->PropertyLength >= kSlotListenerProperty) {
        std::memcpy(&caller, static_cast<const BYTE*>(request->Property) + sizeof(KSP_NODE), sizeof(caller));
    }
    CListenerContext* context = RequestListenerContext(*filter, request);
    if (context != nullptr) {
        // Runs before the slot and id are examined, so gets and refused requests name their
        // version to the context too.
        context->SetApiVersion(Version);
    }
    ULONG index = 0;
    // GetSlot is called only after a match, so index is then 0 to 3.
    CEffectSlot* slot = Set::IndexFromGuid(index, request->Item->Set) ? filter->SlotHost().GetSlot(index) : nullptr;

    const ULONG id = request->Item->Id & ~kDeferredSlotId;
    bool done = false;
    LONG error = kNoError;
    if (slot == nullptr) {
        // not one of the version's slot sets
    } else if (id == SlotDefaultSend) {
        // SlotDefaultSend lies above both versions' LastSlotId and therefore needs its own branch.
        // A version 4 request for 0x10006 is past 0x10005 and falls to the effect branch, where
        // kEffectIdLimit refuses it if an effect is loaded.
        done = ExchangeDefaultSend(request, *filter, index);
        error = done ? kNoError : kValueRefused;
    } else if (id >= SlotNone && id <= Set::LastSlotId) {
        typename Set::Block& block = slot->*Set::BlockOf;
        const ULONG bytes = SlotValueBytes<typename Set::Block>(id);
        // A missing verb or short buffer leaves error at kNoError, so the request fails without
        // touching the context's last error.
        if (HasVerb(request) && (bytes == 0 || (request->Value != nullptr && request->ValueLength >= bytes))) {
            if (IsGet(request)) {
                GetSlotValue(request, block, id);
                done = true;
            } else {
                error = SetSlotValue(request, block, caller, id);
                done = error == kNoError;
            }
        }
    } else if (CSlotEffect* effect = slot->GetEffect()) {
        done = id < kEffectIdLimit && ExchangeEffectRecord(request, *effect, static_cast<LONG>(Version), id);
        error = done ? kNoError : kValueRefused;
        // Pairs with GetEffect above on success and failure alike, and only after the exchange has
        // finished with the effect's record.
        slot->ReleaseEffect(effect);
    } else {
        error = kSlotEmpty;
    }

    // An accepted request does not clear the last error here; an earlier code stays in place.
    if (error != kNoError && context != nullptr) {
        (context->*Set::ContextOf).SetLastError(error);
    }
    // Tests the raw item id because the local id has already lost the deferred bit.
    if (done && !IsGet(request) && (request->Item->Id & kDeferredSlotId) == 0) {
        // Through the context every slot is handed its changes at the next period; else only this one.
        if (context != nullptr) {
            context->MarkChanged(CListenerContext::ListenerChanged);
        } else {
            slot->MarkChanged();
        }
    }
    if (context != nullptr) {
        context->Release();
    }
    return done ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

}  // namespace

NTSTATUS Orb4FxSlotHandler(PropertyRequest* request) { return HandleFxSlot<4>(request); }
NTSTATUS Orb5FxSlotHandler(PropertyRequest* request) { return HandleFxSlot<5>(request); }

// Writes just these two members, so handlers already placed elsewhere in the record stay as they
// are.
void FillFxSlotHandlers(ControlSurfaceHandlers& handlers)
{
    handlers.Orb4FxSlot = Orb4FxSlotHandler;
    handlers.Orb5FxSlot = Orb5FxSlotHandler;
}
