/*
 * Answers get, set and basic-support requests for the reverb settings of a listener, for four
 * interface versions whose records all live in the reverb effect of slot 0. One table per version
 * maps a property id to a byte range of the record and a setter, and one descriptor per version
 * says how the record is reached. The four handlers pass their pair to HandleEnvironment, which
 * checks the request, switches the listener context to that version and lets Exchange move the
 * value. A successful set is then announced on the context, or on the slot when there is no
 * context, unless its id asks for deferral.
 */
#include "driver/control/environment_properties.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "driver/control/control_sets.h"
#include "driver/control/effect_slot_host.h"
#include "driver/control/filter_context.h"
#include "driver/control/listener_context.h"
#include "driver/control/reverb_slot_effect.h"
#include "driver/core/device/filter_device.h"

namespace {

// The node header, then the 64-bit listener id; I3DL2 also takes a bare property, slot 0's own.
constexpr ULONG kListenerProperty = sizeof(KSP_NODE) + sizeof(LONGLONG);
// Shorter than kListenerProperty, so a request of this length carries no listener id and
// RequestListenerContext returns null for it.
constexpr ULONG kBareProperty = sizeof(KSPROPERTY);
// Bit 31 of an id: the change is stored but waits for a set of id 0.
constexpr ULONG kDeferredId = 0x80000000;

// Splits a setter's type into its record class and plain value type. Stripping const and reference
// matters for SetAll: its const Orb1ReverbValues& becomes the 16-byte struct itself, which sizes
// the table entry and can be declared as a local. Only bool members with one parameter match;
// another signature does not compile.
template <class> struct SetterOf;
template <class R, class T> struct SetterOf<bool (R::*)(T)> {
    using Record = R;
    using Value = std::remove_cvref_t<T>;
};

// One id of a set: `Bytes` of the published record at `Offset`, stored by `Set`; a set without a setter
// stores nothing (it commits what was deferred).
template <class Record> struct EnvironmentId {
    // Counted in the struct that GetAll returns, and used by gets alone; a set reaches its field
    // through the setter.
    ULONG Offset;
    ULONG Bytes;
    bool (*Set)(Record&, const void*);
};

// Gives setters of different parameter types one signature, so they fit in the same table. It
// reads sizeof(v) bytes unchecked, relying on Exchange having compared the buffer length with
// Bytes first.
template <auto Setter> bool CallSetter(typename SetterOf<decltype(Setter)>::Record& record, const void* value)
{
    typename SetterOf<decltype(Setter)>::Value v;
    // Copied bytewise because the request's buffer is untyped and need not be aligned for the
    // value.
    std::memcpy(&v, value, sizeof(v));
    return (record.*Setter)(v);
}

// Builds an entry whose size comes from the setter's parameter, while the offset is given by hand.
// Nothing checks that the two name the same field, so a mismatched pair would compile and make
// gets return a different field from the one sets store.
template <auto Setter> constexpr auto Id(size_t offset)
{
    using Traits = SetterOf<decltype(Setter)>;
    return EnvironmentId<typename Traits::Record>{static_cast<ULONG>(offset),
                                                  static_cast<ULONG>(sizeof(typename Traits::Value)),
                                                  &CallSetter<Setter>};
}

// Zero bytes means no value buffer is demanded: a set succeeds without storing and so still
// reaches the announcement, and a get returns length 0.
template <class Record> constexpr EnvironmentId<Record> Commit{0, 0, nullptr};

using O1 = Orb1ReverbParams;
using V1 = Orb1ReverbValues;
// The position in the array is the property id, so entries must not be reordered. This set has no
// commit entry: id 0 is the whole record and id 2 is Volume, 4 bytes at offset 4.
constexpr std::array kOrb1Ids{
    Id<&O1::SetAll>(0),
    Id<&O1::SetEnvironment>(offsetof(V1, Environment)),
    Id<&O1::SetVolume>(offsetof(V1, Volume)),
    Id<&O1::SetDecayTime>(offsetof(V1, DecayTime)),
    Id<&O1::SetDamping>(offsetof(V1, Damping)),
};

using O2 = Orb2ListenerParams;
using V2 = Orb2ListenerValues;
// Ids start with the commit, then the whole record, so Room is id 2 at offset 0 and Environment is
// id 11 at offset 36.
constexpr std::array kOrb2Ids{
    Commit<O2>,
    Id<&O2::SetAll>(0),
    Id<&O2::SetRoom>(offsetof(V2, Room)),
    Id<&O2::SetRoomHF>(offsetof(V2, RoomHF)),
    Id<&O2::SetRoomRolloffFactor>(offsetof(V2, RoomRolloffFactor)),
    Id<&O2::SetDecayTime>(offsetof(V2, DecayTime)),
    Id<&O2::SetDecayHFRatio>(offsetof(V2, DecayHFRatio)),
    Id<&O2::SetReflections>(offsetof(V2, Reflections)),
    Id<&O2::SetReflectionsDelay>(offsetof(V2, ReflectionsDelay)),
    Id<&O2::SetReverb>(offsetof(V2, Reverb)),
    Id<&O2::SetReverbDelay>(offsetof(V2, ReverbDelay)),
    Id<&O2::SetEnvironment>(offsetof(V2, Environment)),
    Id<&O2::SetEnvironmentSize>(offsetof(V2, EnvironmentSize)),
    Id<&O2::SetEnvironmentDiffusion>(offsetof(V2, EnvironmentDiffusion)),
    Id<&O2::SetAirAbsorptionHF>(offsetof(V2, AirAbsorptionHF)),
    Id<&O2::SetFlags>(offsetof(V2, Flags)),
};

using O3 = ReverbParams;
using V3 = ReverbValues;
// ExchangeReverbRecord uses this table too, so a change of order here renumbers the ids of both
// users. Id 2 is Environment here, not Room as in version 2.
constexpr std::array kOrb3Ids{
    Commit<O3>,
    Id<&O3::SetAll>(0),
    Id<&O3::SetEnvironment>(offsetof(V3, Environment)),
    Id<&O3::SetEnvironmentSize>(offsetof(V3, EnvironmentSize)),
    Id<&O3::SetEnvironmentDiffusion>(offsetof(V3, EnvironmentDiffusion)),
    Id<&O3::SetRoom>(offsetof(V3, Room)),
    Id<&O3::SetRoomHF>(offsetof(V3, RoomHF)),
    Id<&O3::SetRoomLF>(offsetof(V3, RoomLF)),
    Id<&O3::SetDecayTime>(offsetof(V3, DecayTime)),
    Id<&O3::SetDecayHFRatio>(offsetof(V3, DecayHFRatio)),
    Id<&O3::SetDecayLFRatio>(offsetof(V3, DecayLFRatio)),
    Id<&O3::SetReflections>(offsetof(V3, Reflections)),
    Id<&O3::SetReflectionsDelay>(offsetof(V3, ReflectionsDelay)),
    Id<&O3::SetReflectionsPan>(offsetof(V3, ReflectionsPan)),
    Id<&O3::SetReverb>(offsetof(V3, Reverb)),
    Id<&O3::SetReverbDelay>(offsetof(V3, ReverbDelay)),
    Id<&O3::SetReverbPan>(offsetof(V3, ReverbPan)),
    Id<&O3::SetEchoTime>(offsetof(V3, EchoTime)),
    Id<&O3::SetEchoDepth>(offsetof(V3, EchoDepth)),
    Id<&O3::SetModulationTime>(offsetof(V3, ModulationTime)),
    Id<&O3::SetModulationDepth>(offsetof(V3, ModulationDepth)),
    Id<&O3::SetAirAbsorptionHF>(offsetof(V3, AirAbsorptionHF)),
    Id<&O3::SetHFReference>(offsetof(V3, HFReference)),
    Id<&O3::SetLFReference>(offsetof(V3, LFReference)),
    Id<&O3::SetRoomRolloffFactor>(offsetof(V3, RoomRolloffFactor)),
    Id<&O3::SetFlags>(offsetof(V3, Flags)),
};

using OI = I3dl2ListenerParams;
using VI = I3dl2ListenerValues;
// No commit entry, as this set cannot defer: id 0 is the whole record and Room is id 1.
constexpr std::array kI3dl2Ids{
    Id<&OI::SetAll>(0),
    Id<&OI::SetRoom>(offsetof(VI, Room)),
    Id<&OI::SetRoomHF>(offsetof(VI, RoomHF)),
    Id<&OI::SetRoomRolloffFactor>(offsetof(VI, RoomRolloffFactor)),
    Id<&OI::SetDecayTime>(offsetof(VI, DecayTime)),
    Id<&OI::SetDecayHFRatio>(offsetof(VI, DecayHFRatio)),
    Id<&OI::SetReflections>(offsetof(VI, Reflections)),
    Id<&OI::SetReflectionsDelay>(offsetof(VI, ReflectionsDelay)),
    Id<&OI::SetReverb>(offsetof(VI, Reverb)),
    Id<&OI::SetReverbDelay>(offsetof(VI, ReverbDelay)),
    Id<&OI::SetDiffusion>(offsetof(VI, Diffusion)),
    Id<&OI::SetDensity>(offsetof(VI, Density)),
    Id<&OI::SetHFReference>(offsetof(VI, HFReference)),
};

// How one set reaches its record and when a set announces itself.
template <class Record> struct EnvironmentSet {
    // Points at the capability byte that enables the set; while it is zero, requests are refused,
    // basic support included.
    BYTE CapabilityRecord::*Gate;
    ULONG Version;
    ULONG MinimumProperty;  // a shorter property is refused
    bool ContextRequired;
    bool Deferrable;        // ids with bit 31 store without announcing
    Record CReverbSlotEffect::*Of;
};

// Null when the request has no target or its target is another kind of object.
CFilterContext* EnvironmentFilterOf(const PropertyRequest* request)
{
    return request->Target ? dynamic_cast<CFilterContext*>(request->Target) : nullptr;
}

// Slot 0's effect with a reference, released through the slot, when it is the reverb, else null.
CReverbSlotEffect* SlotReverb(CEffectSlot& slot)
{
    CSlotEffect* effect = slot.GetEffect();
    if (effect == nullptr) {
        return nullptr;
    }
    // The slot may hold another effect, so the type is compared before the cast.
    auto* reverb = effect->GetType() == EffectTypeReverb ? dynamic_cast<CReverbSlotEffect*>(effect) : nullptr;
    if (reverb == nullptr) {
        // The caller gets null and cannot release, so the reference taken by GetEffect is given
        // back here.
        slot.ReleaseEffect(effect);
    }
    return reverb;
}

// Moves one value between the request and the record. It announces nothing; a true result tells
// the caller that the set was accepted, which includes a commit.
template <class Record, size_t N>
bool Exchange(PropertyRequest* request, Record& record, const std::array<EnvironmentId<Record>, N>& ids, ULONG id)
{
    if (id >= N || (request->Flags & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET)) == 0) {
        return false;
    }
    const EnvironmentId<Record>& item = ids[id];
    // Longer buffers are accepted, and only the first Bytes bytes are used.
    if (item.Bytes != 0 && (request->Value == nullptr || request->ValueLength < item.Bytes)) {
        return false;
    }
    // Tested first, so a request with both flags is treated as a get and stores nothing.
    if (request->Flags & KSPROPERTY_TYPE_GET) {
        const auto published = record.GetAll();
        if (item.Bytes != 0) {
            std::memcpy(request->Value, reinterpret_cast<const BYTE*>(&published) + item.Offset, item.Bytes);
        }
        request->ValueLength = item.Bytes;
        return true;
    }
    return item.Set == nullptr || item.Set(record, request->Value);
}

template <class Record, size_t N>
NTSTATUS HandleEnvironment(PropertyRequest* request, const EnvironmentSet<Record>& set,
                           const std::array<EnvironmentId<Record>, N>& ids)
{
    CFilterContext* filter = EnvironmentFilterOf(request);
    if (filter == nullptr || filter->Device() == nullptr || filter->Device()->Capabilities().*set.Gate == 0) {
        return STATUS_UNSUCCESSFUL;
    }
    // Answered before the property length is checked and before a context is looked up, so asking
    // for support does not switch the version.
    if (request->Flags & KSPROPERTY_TYPE_BASICSUPPORT) {
        return DescribeAccess(request);
    }
    if (request->Property == nullptr || request->PropertyLength < set.MinimumProperty) {
        return STATUS_UNSUCCESSFUL;
    }
    // Null for a bare property and also for an id without a context. Only I3DL2 continues then,
    // working on slot 0 directly.
    CListenerContext* context = RequestListenerContext(*filter, request);
    if (context == nullptr && set.ContextRequired) {
        return STATUS_UNSUCCESSFUL;
    }
    if (context != nullptr) {
        // Even a get moves the context's voices over to this version.
        filter->SetGlobalReverbActive(0);
        context->SetApiVersion(set.Version);
    }
    // From here on there is a single exit, so that the context's reference is released on success
    // and failure alike.
    bool done = false;
    CEffectSlot& slot = *filter->SlotHost().GetSlot(0);
    if (CReverbSlotEffect* reverb = SlotReverb(slot)) {
        // 0x80000005 becomes 5, the decay time in version 2. In sets that cannot defer the bit
        // stays, which puts the id beyond the table and gets it refused.
        const ULONG id = set.Deferrable ? request->Item->Id & ~kDeferredId : request->Item->Id;
        done = Exchange(request, reverb->*set.Of, ids, id);
        slot.ReleaseEffect(reverb);
    }
    if (done && (request->Flags & KSPROPERTY_TYPE_GET) == 0) {
        const bool deferred = set.Deferrable && (request->Item->Id & kDeferredId) != 0;
        // A deferred set matches neither branch: its value is in the record, but the context is
        // not told until a later set without bit 31, such as the commit, marks it.
        if (context != nullptr && !deferred) {
            context->MarkChanged(CListenerContext::ListenerChanged);
        } else if (context == nullptr) {
            slot.MarkChanged();
        }
    }
    if (context != nullptr) {
        context->Release();
    }
    return done ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

constexpr EnvironmentSet<Orb1ReverbParams> kOrb1Set{&CapabilityRecord::Orb1, ApiVersionOrb1, kListenerProperty,
                                                    true, false, &CReverbSlotEffect::Orb1};
constexpr EnvironmentSet<Orb2ListenerParams> kOrb2Set{&CapabilityRecord::Orb2, ApiVersionOrb2, kListenerProperty,
                                                      true, true, &CReverbSlotEffect::Orb2};
constexpr EnvironmentSet<ReverbParams> kOrb3Set{&CapabilityRecord::Orb3, ApiVersionOrb3, kListenerProperty, true,
                                                true, &CReverbSlotEffect::Orb3};
constexpr EnvironmentSet<I3dl2ListenerParams> kI3dl2Set{&CapabilityRecord::I3dl2, ApiVersionI3dl2, kBareProperty,
                                                        false, false, &CReverbSlotEffect::I3dl2};

}  // namespace

CListenerContext* RequestListenerContext(CFilterContext& filter, const PropertyRequest* request)
{
    if (request->Property == nullptr || request->PropertyLength < kListenerProperty) {
        return nullptr;
    }
    LONGLONG id = 0;
    // The id directly follows the node header; the length check above guarantees that its 8 bytes
    // are there.
    std::memcpy(&id, static_cast<const BYTE*>(request->Property) + sizeof(KSP_NODE), sizeof(id));
    return filter.ListenerContexts().Find(id);
}

// Takes the id as it is: bit 31 is not stripped, so a deferred id is refused unless the caller has
// masked it, and marking the change is also left to the caller.
bool ExchangeReverbRecord(PropertyRequest* request, ReverbParams& record, ULONG id)
{
    return Exchange(request, record, kOrb3Ids, id);
}

NTSTATUS Orb1ListenerHandler(PropertyRequest* request) { return HandleEnvironment(request, kOrb1Set, kOrb1Ids); }
NTSTATUS Orb2ListenerHandler(PropertyRequest* request) { return HandleEnvironment(request, kOrb2Set, kOrb2Ids); }
NTSTATUS Orb3ListenerHandler(PropertyRequest* request) { return HandleEnvironment(request, kOrb3Set, kOrb3Ids); }
NTSTATUS I3dl2ListenerHandler(PropertyRequest* request) { return HandleEnvironment(request, kI3dl2Set, kI3dl2Ids); }

void FillEnvironmentHandlers(ControlSurfaceHandlers& handlers)
{
    handlers.Orb1Listener = Orb1ListenerHandler;
    handlers.Orb2Listener = Orb2ListenerHandler;
    handlers.Orb3Listener = Orb3ListenerHandler;
    handlers.I3dl2Listener = I3dl2ListenerHandler;
}
