/*
 * Answers the property and event requests of the driver's control sets: decoders, equaliser, bass,
 * stereo modes, global reverb and speakers. A typical set passes a capability gate, is looked up
 * in a table by its id, checked, stored in the filter's State, handed to an effect node or the
 * render settings, and announced on an event list. Apply routines read the value back from State,
 * so the store has to come first. Event requests put a client's entry on the list that the
 * matching set later signals. Node changes run under the graph mutex, and each event list has its
 * own lock.
 */
#include "driver/control/control_sets.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "driver/control/filter_context.h"
#include "driver/control/global_reverb.h"
#include "driver/interface/driver_property_sets.h"
#include "driver/core/device/filter_device.h"
#include "driver/engine/output_stream.h"
#include "driver/core/device/startup.h"
#include "driver/effects/bass_node.h"
#include "driver/effects/equalizer_node.h"
#include "driver/effects/glintizer_node.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"

using namespace control_events;

namespace {

constexpr ULONG kGet = KSPROPERTY_TYPE_GET;
constexpr ULONG kSet = KSPROPERTY_TYPE_SET;
constexpr ULONG kBasic = KSPROPERTY_TYPE_BASICSUPPORT;
// Variant types of a ranged description.
constexpr ULONG kPlain = 0;
constexpr ULONG kVtI4 = 3;
constexpr ULONG kVtR4 = 4;
constexpr ULONG kVtUi4 = 19;
constexpr ULONG kValueBytes = 4;
constexpr ULONG kBandCount = 10;
constexpr ULONG kOutputModes = 3;
// With a 24-byte KSPROPERTY this is 28 bytes; the length alone tells an indexed request from a
// plain one.
constexpr ULONG kIndexedProperty = sizeof(KSPROPERTY) + sizeof(ULONG);
constexpr ULONG kLowFrequencySpeaker = 0x8;
// Nodes of the main template that answer the audio speaker properties.
constexpr ULONG kThreeDNode = 1;

// List numbers from control_events index the filter's event lists directly, so both counts must be
// equal; a list added on one side alone stops the build here.
static_assert(kCount == CFilterContext::kEventLists);

// The position in this array is the band number used for state values, event lists and the node.
constexpr LONG kBandCentres[kBandCount] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

CFilterContext* FilterOf(const PropertyRequest* request)
{
    return request->Target ? dynamic_cast<CFilterContext*>(request->Target) : nullptr;
}

// The gate is a byte offset into the capability record, and any non-zero byte counts as on. A
// filter without a device has no capabilities.
bool CapabilityOn(const CFilterContext& filter, BYTE gate)
{
    if (!filter.Device()) return false;
    return reinterpret_cast<const BYTE*>(&filter.Device()->Capabilities())[gate] != 0;
}

// The set's capability byte (or either of two) is set.
bool GateOpen(const CFilterContext* filter, BYTE gate, BYTE other = kNoGate)
{
    // The null test comes first, so handlers can pass the result of FilterOf unchecked and may use
    // the filter once this returned true.
    return filter && (CapabilityOn(*filter, gate) || (other != kNoGate && CapabilityOn(*filter, other)));
}

// Neither pointer nor length is checked here; the caller has to make sure that offset + 4 bytes
// are there.
LONG ReadValue(const PropertyRequest* request, ULONG offset = 0)
{
    LONG value = 0;
    std::memcpy(&value, static_cast<const BYTE*>(request->Value) + offset, sizeof(value));
    return value;
}

void WriteValue(PropertyRequest* request, LONG value)
{
    std::memcpy(request->Value, &value, sizeof(value));
    request->ValueLength = sizeof(value);
}

// The 32-bit index after the KSPROPERTY (band or output mode), when the property carries one.
bool PropertyIndex(const PropertyRequest* request, ULONG* index)
{
    // On false the index is left untouched, and callers take the request as one for all bands or
    // for the current output mode.
    if (request->PropertyLength < kIndexedProperty) return false;
    std::memcpy(index, static_cast<const BYTE*>(request->Property) + sizeof(KSPROPERTY), sizeof(*index));
    return true;
}

LONG Stored(CFilterContext& filter, StateValue value)
{
    LONG word = 0;
    filter.State().Load(value, &word);
    return word;
}

// Works only while the bands, and likewise the output modes, are consecutive in StateValue: band 3
// is EqualiserBandLevel0 + 3.
StateValue Offset(StateValue first, ULONG index)
{
    return static_cast<StateValue>(static_cast<ULONG>(first) + index);
}

// Within Min..Max of the value's table row, compared unsigned after offsetting.
bool InRange(StateValue value, LONG requested)
{
    // One comparison covers both ends. With a row of -1200 to 1200 the span is 2400: a request of
    // 0 becomes 1200 and passes, while -1300 becomes -100, which wraps to a huge unsigned number
    // and fails.
    const StateValueInfo& info = InfoOf(value);
    return static_cast<ULONG>(requested) - static_cast<ULONG>(info.Min) <=
           static_cast<ULONG>(info.Max) - static_cast<ULONG>(info.Min);
}

// ---- basic support ----

struct MemberList {
    // Members is only borrowed and is copied out before Describe returns, so a list may point at
    // the caller's locals.
    ULONG Flags;
    ULONG MemberSize;
    ULONG Count;
    const void* Members;
};

// The access flags alone (4 to 39 bytes), the 40-byte description when the whole one does not fit, or the
// description with its member lists.
NTSTATUS Describe(PropertyRequest* request, ULONG variant, std::initializer_list<MemberList> lists)
{
    if (!request->Value || request->ValueLength < sizeof(ULONG)) return STATUS_UNSUCCESSFUL;
    const ULONG access = request->Item->Flags & ~kBasic;
    if (request->ValueLength < sizeof(KSPROPERTY_DESCRIPTION)) {
        WriteValue(request, static_cast<LONG>(access));
        return STATUS_SUCCESS;
    }
    // One range gives 40 + 16 + 16 = 72 bytes. The equaliser's bands give 40 + (16 + 10 * 4) + (16
    // + 10 * 16) = 272.
    ULONG total = sizeof(KSPROPERTY_DESCRIPTION);
    for (const MemberList& list : lists) total += sizeof(KSPROPERTY_MEMBERSHEADER) + list.MemberSize * list.Count;
    KSPROPERTY_DESCRIPTION description{access, total, {}, static_cast<ULONG>(lists.size()), 0};
    if (variant != kPlain) description.PropTypeSet = {KSPROPTYPESETID_General, variant, 0};
    auto* out = static_cast<BYTE*>(request->Value);
    std::memcpy(out, &description, sizeof(description));
    // The description already written carries the full total, so a client with a 40-byte buffer
    // learns from it how much to bring for the member lists.
    if (request->ValueLength < total) {
        request->ValueLength = sizeof(description);
        return STATUS_SUCCESS;
    }
    ULONG at = sizeof(description);
    // Each header is followed directly by its own members, in the same sizes that were summed into
    // total, so the writing ends exactly at total.
    for (const MemberList& list : lists) {
        const KSPROPERTY_MEMBERSHEADER header{list.Flags, list.MemberSize, list.Count, 0};
        std::memcpy(out + at, &header, sizeof(header));
        at += sizeof(header);
        std::memcpy(out + at, list.Members, list.MemberSize * list.Count);
        at += list.MemberSize * list.Count;
    }
    request->ValueLength = total;
    return STATUS_SUCCESS;
}

NTSTATUS DescribePlain(PropertyRequest* request) { return Describe(request, kPlain, {}); }

NTSTATUS DescribeRange(PropertyRequest* request, ULONG variant, StateValue value)
{
    // The bounds come from the same table row that InRange checks, so what is described is also
    // what a set accepts.
    const KSPROPERTY_STEPPING_LONG range{1, 0, InfoOf(value).Min, InfoOf(value).Max};
    return Describe(request, variant, {{KSPROPERTY_MEMBER_RANGES, sizeof(range), 1, &range}});
}

// ---- one stored value ----

enum class Kind : BYTE {
    Flag,    // on/off: any non-zero request is 1
    Range,   // the table row's Min..Max, else STATUS_INVALID_PARAMETER
    Absent,  // listed, but no value belongs to it
};

// Hands the stored value on (to its node or the render settings); index is the band or output mode.
using ApplyRoutine = void (*)(CFilterContext& filter, ULONG index);
// Whether the set answers this id now (bass boost and bass management follow the speaker layout).
using AvailableRoutine = bool (*)(CFilterContext& filter, ULONG id);

// A row's position in its table is the property id it answers, so rows cannot be reordered or
// dropped without changing what clients address.
struct ControlItem {
    StateValue Value;
    Kind Type;
    ULONG Variant;  // of the ranged description, kPlain for the plain one
    ULONG List;
    ApplyRoutine Apply;
};

// What one request addresses: the item, with the band or mode it was narrowed to.
struct Addressed {
    StateValue Value;
    Kind Type;
    ULONG List;
    // A second list signalled after List, for clients waiting on any band or any output mode;
    // kNone when there is no such list.
    ULONG GeneralList;
    ApplyRoutine Apply;
    ULONG Index;
};

Addressed Address(const ControlItem& item)
{
    return {item.Value, item.Type, item.List, kNone, item.Apply, 0};
}

void Announce(CFilterContext& filter, const Addressed& target)
{
    filter.SignalEventList(target.List);
    if (target.GeneralList != kNone) filter.SignalEventList(target.GeneralList);
}

// Get or set of one 32-bit value: checked, stored and written through (one registry value, none when
// unchanged), handed on, announced.
NTSTATUS GetOrSet(PropertyRequest* request, CFilterContext& filter, const Addressed& target,
                  AvailableRoutine available = nullptr)
{
    // Shared by the table items, single equaliser bands and upmix modes. Each caller has tested
    // the gate and handled basic support already.
    if (request->PropertyLength < sizeof(KSPROPERTY)) return STATUS_UNSUCCESSFUL;
    if (!request->Value || request->ValueLength < kValueBytes) return STATUS_UNSUCCESSFUL;
    const ULONG id = request->Item->Id;
    if (request->Flags & kGet) {
        if (target.Type == Kind::Absent || (available && !available(filter, id))) return STATUS_UNSUCCESSFUL;
        WriteValue(request, Stored(filter, target.Value));
        return STATUS_SUCCESS;
    }
    if (!(request->Flags & kSet) || target.Type == Kind::Absent) return STATUS_UNSUCCESSFUL;
    const LONG requested = ReadValue(request);
    // The range is tested before availability, so a value out of range gives
    // STATUS_INVALID_PARAMETER even while the stage is not available.
    if (target.Type == Kind::Range && !InRange(target.Value, requested)) return STATUS_INVALID_PARAMETER;
    if (available && !available(filter, id)) return STATUS_UNSUCCESSFUL;
    // An on/off value is compared in its stored form, so 7 over a stored 1 changes nothing.
    const LONG value = target.Type == Kind::Flag ? (requested != 0 ? 1 : 0) : requested;
    const StoreResult stored = filter.State().Store(target.Value, &value);
    // Nothing changed, so neither the node nor the listening clients are bothered.
    if (!stored) return STATUS_SUCCESS;
    // Must follow the Store, because the routine takes no value and reads it back from State.
    if (target.Apply) target.Apply(filter, target.Index);
    Announce(filter, target);
    // The result of the write-through is reported last; by then the value is in effect and
    // announced whatever the result says.
    return stored.Saved;
}

// The common handling of a set whose ids are items of a table.
NTSTATUS HandleItems(PropertyRequest* request, BYTE gate, BYTE other, const ControlItem* items, ULONG count,
                     AvailableRoutine available = nullptr)
{
    CFilterContext* filter = FilterOf(request);
    if (!GateOpen(filter, gate, other)) return STATUS_UNSUCCESSFUL;
    const ULONG id = request->Item->Id;
    // Guards the table access below, so count must be the real length of items.
    if (id >= count) return STATUS_UNSUCCESSFUL;
    const ControlItem& item = items[id];
    // Basic support skips the availability test: a bass set describes itself even under a speaker
    // layout where its values do not answer.
    if (request->Flags & kBasic)
        return item.Variant == kPlain ? DescribePlain(request) : DescribeRange(request, item.Variant, item.Value);
    return GetOrSet(request, *filter, Address(item), available);
}

// ---- handing values on ----

// Node calls run under the graph mutex, with the value stored last, so that two racing sets leave the
// node with what memory holds.
template <class Node, class Call>
void ApplyToNode(CFilterContext& filter, Node* (CFilterContext::*node)() const, Call call)
{
    // The call reads Stored inside this lock instead of being handed the requested value. If one
    // thread stores 1 and another then stores 0 before either gets here, both write 0 to the node,
    // in whichever order they enter.
    CMutexLock graph(filter.GraphMutex());
    // With no node present the value simply stays in State.
    if (Node* target = (filter.*node)()) call(*target);
}

void ApplyEqualiserEnable(CFilterContext& filter, ULONG)
{
    ApplyToNode(filter, &CFilterContext::EqualizerNode, [&](CEqualizerNode& node) {
        node.SetEnable(Stored(filter, StateValue::EqualiserEnable));
    });
}

void ApplyEqualiserPreamp(CFilterContext& filter, ULONG)
{
    ApplyToNode(filter, &CFilterContext::EqualizerNode, [&](CEqualizerNode& node) {
        // The stored level is in hundredths of a decibel, while the node takes a linear factor.
        node.SetPreampGain(ControlLevelGain(Stored(filter, StateValue::EqualiserPreampLevel)));
    });
}

// The band arrives from Addressed::Index, or from the loop in HandleBands, and must be below
// kBandCount, since both the state value and the node's band are picked by it.
void ApplyEqualiserBand(CFilterContext& filter, ULONG band)
{
    ApplyToNode(filter, &CFilterContext::EqualizerNode, [&](CEqualizerNode& node) {
        node.SetBandLevel(band, Stored(filter, Offset(StateValue::EqualiserBandLevel0, band)));
    });
}

void ApplyBassBoostEnable(CFilterContext& filter, ULONG)
{
    ApplyToNode(filter, &CFilterContext::BassNode, [&](CBassNode& node) {
        // A plain member rather than a setter, so the graph mutex held by ApplyToNode is what
        // orders this write against the other node calls.
        node.BoostEnabled = static_cast<BYTE>(Stored(filter, StateValue::BassBoostEnable));
    });
}

void ApplyBassBoostLevel(CFilterContext& filter, ULONG)
{
    ApplyToNode(filter, &CFilterContext::BassNode, [&](CBassNode& node) {
        node.SetBoostGain(ControlLevelGain(Stored(filter, StateValue::BassBoostLevel)));
    });
}

void ApplyBassBoostFrequency(CFilterContext& filter, ULONG)
{
    ApplyToNode(filter, &CFilterContext::BassNode,
                [&](CBassNode& node) { node.SetBoostFrequency(Stored(filter, StateValue::BassBoostFrequency)); });
}

void ApplyBassManagementEnable(CFilterContext& filter, ULONG)
{
    ApplyToNode(filter, &CFilterContext::BassNode, [&](CBassNode& node) {
        node.ManagementEnabled = static_cast<BYTE>(Stored(filter, StateValue::BassManagementEnable));
    });
}

void ApplyBassManagementFrequency(CFilterContext& filter, ULONG)
{
    ApplyToNode(filter, &CFilterContext::BassNode, [&](CBassNode& node) {
        node.SetCrossoverFrequency(Stored(filter, StateValue::BassManagementFrequency));
    });
}

void ApplySubwooferLevel(CFilterContext& filter, ULONG)
{
    ApplyToNode(filter, &CFilterContext::BassNode, [&](CBassNode& node) {
        node.SetSubwooferGain(ControlLevelGain(Stored(filter, StateValue::BassManagementSubwooferLevel)));
    });
}

void ApplyGlintizerEnable(CFilterContext& filter, ULONG)
{
    ApplyToNode(filter, &CFilterContext::GlintizerNode, [&](CGlintizerNode& node) {
        node.SetEnable(static_cast<BYTE>(Stored(filter, StateValue::GlintizerEnable)));
    });
}

void ApplyGlintizerAmount(CFilterContext& filter, ULONG)
{
    ApplyToNode(filter, &CFilterContext::GlintizerNode, [&](CGlintizerNode& node) {
        node.SetAmount(static_cast<ULONG>(Stored(filter, StateValue::GlintizerPercentage)));
    });
}

// The render settings mark their own changes; the voices take them at their next period.
void ApplyDuplicationEnable(CFilterContext& filter, ULONG)
{
    filter.Engine().Settings.StereoDuplication.SetEnable(Stored(filter, StateValue::StereoDuplicationEnable));
}

void ApplyDuplicationFocus(CFilterContext& filter, ULONG)
{
    filter.Engine().Settings.StereoDuplication.SetFocus(Stored(filter, StateValue::StereoDuplicationFocus));
}

void ApplyUpmixEnable(CFilterContext& filter, ULONG mode)
{
    // The mode picks both the stored value and the setting's slot, so the three output modes keep
    // separate enables.
    filter.Engine().Settings.StereoUpmix.SetEnable(mode, Stored(filter, Offset(StateValue::StereoUpmixEnable0, mode)));
}

void ApplyUpmixFocus(CFilterContext& filter, ULONG mode)
{
    filter.Engine().Settings.StereoUpmix.SetFocus(mode, Stored(filter, Offset(StateValue::StereoUpmixFocus0, mode)));
}

void ApplyGlobalReverbEnable(CFilterContext& filter, ULONG)
{
    filter.SetGlobalReverbActive(static_cast<ULONG>(Stored(filter, StateValue::GlobalReverbEnable)));
}

// Fits ApplyGlobalReverbLevel, which takes the filter alone, to the ApplyRoutine signature.
void ApplyGlobalReverbReturn(CFilterContext& filter, ULONG) { ApplyGlobalReverbLevel(filter); }

// ---- the sets' tables ----

constexpr ControlItem kDolbyItems[] = {
    {StateValue::DolbyDecodeEnable, Kind::Flag, kPlain, kDolbyDecode + 0, nullptr},
    {StateValue::DolbyDecodePrologic, Kind::Range, kPlain, kDolbyDecode + 1, nullptr},
    {StateValue::DolbyDecodeEx, Kind::Range, kPlain, kDolbyDecode + 2, nullptr},
    {StateValue::DolbyDecodeDynamicRangeComp, Kind::Range, kPlain, kDolbyDecode + 3, nullptr},
    {StateValue::DolbyDecodeSpeakerRemap, Kind::Range, kPlain, kDolbyDecode + 4, nullptr},
    {StateValue::DolbyDecodeEnable, Kind::Absent, kPlain, kDolbyDecode + 5, nullptr},
};

// Rows without an Apply routine are only stored and announced. GetOrSet refuses the Absent row
// before its Value is looked at, yet basic support still describes it and its event list can be
// joined.
constexpr ControlItem kDtsItems[] = {
    {StateValue::DtsDecodeEnable, Kind::Flag, kPlain, kDtsDecode + 0, nullptr},
    {StateValue::DtsDecodeEs, Kind::Range, kPlain, kDtsDecode + 1, nullptr},
    {StateValue::DtsDecodeSpeakerRemap, Kind::Range, kPlain, kDtsDecode + 2, nullptr},
    {StateValue::DtsDecodeEnable, Kind::Absent, kPlain, kDtsDecode + 3, nullptr},
};

// Id 1 (the bands) has its own handling; its row only names its value's kind.
constexpr ControlItem kEqualiserItems[] = {
    {StateValue::EqualiserEnable, Kind::Flag, kPlain, kEqualiserEnable, ApplyEqualiserEnable},
    {StateValue::EqualiserBandLevel0, Kind::Range, kVtI4, kEqualiserBand0, ApplyEqualiserBand},
    {StateValue::EqualiserPreampLevel, Kind::Range, kVtI4, kEqualiserPreamp, ApplyEqualiserPreamp},
};

// The enable has to stay the first row, because BassStageAvailable takes id 0 for it. Levels are
// described as signed integers, the frequency as unsigned.
constexpr ControlItem kBassBoostItems[] = {
    {StateValue::BassBoostEnable, Kind::Flag, kPlain, kBassBoost + 0, ApplyBassBoostEnable},
    {StateValue::BassBoostLevel, Kind::Range, kVtI4, kBassBoost + 1, ApplyBassBoostLevel},
    {StateValue::BassBoostFrequency, Kind::Range, kVtUi4, kBassBoost + 2, ApplyBassBoostFrequency},
};

constexpr ControlItem kBassManagementItems[] = {
    {StateValue::BassManagementEnable, Kind::Flag, kPlain, kBassManagement + 0, ApplyBassManagementEnable},
    {StateValue::BassManagementFrequency, Kind::Range, kVtUi4, kBassManagement + 1, ApplyBassManagementFrequency},
    {StateValue::BassManagementSubwooferLevel, Kind::Range, kVtI4, kBassManagement + 2, ApplySubwooferLevel},
};

constexpr ControlItem kGlintizerItems[] = {
    {StateValue::GlintizerEnable, Kind::Flag, kPlain, kGlintizer + 0, ApplyGlintizerEnable},
    {StateValue::GlintizerPercentage, Kind::Range, kVtUi4, kGlintizer + 1, ApplyGlintizerAmount},
};

// The focus is an integer described as VT_R4, as clients of the set know it.
constexpr ControlItem kDuplicationItems[] = {
    {StateValue::StereoDuplicationEnable, Kind::Flag, kPlain, kStereoDuplication + 0, ApplyDuplicationEnable},
    {StateValue::StereoDuplicationFocus, Kind::Range, kVtR4, kStereoDuplication + 1, ApplyDuplicationFocus},
};

constexpr ControlItem kGlobalReverbItems[] = {
    {StateValue::GlobalReverbEnable, Kind::Flag, kPlain, kGlobalReverb + 0, ApplyGlobalReverbEnable},
    {StateValue::GlobalReverbLevel, Kind::Range, kVtI4, kGlobalReverb + 1, ApplyGlobalReverbReturn},
};

// Takes the array by reference, so the length comes from its type and a table passed as a mere
// pointer does not compile.
template <size_t N> constexpr ULONG CountOf(const ControlItem (&)[N]) { return N; }

// Bass boost needs a layout without a low-frequency speaker, bass management one with it; their level and
// frequency answer only while the stage is on.
bool BassStageAvailable(CFilterContext& filter, ULONG id, bool withLowFrequency, StateValue enable)
{
    // A 5.1 mask of 0x3F contains bit 0x8, so bass management answers and bass boost refuses; a
    // stereo mask of 0x3 turns that round.
    const bool lowFrequency = (static_cast<ULONG>(Stored(filter, StateValue::SpeakerConfiguration)) &
                               kLowFrequencySpeaker) != 0;
    if (lowFrequency != withLowFrequency) return false;
    // The enable answers even while it is off; otherwise a stage once switched off could not be
    // switched on again.
    return id == 0 || Stored(filter, enable) != 0;
}

bool BassBoostAvailable(CFilterContext& filter, ULONG id)
{
    return BassStageAvailable(filter, id, false, StateValue::BassBoostEnable);
}

bool BassManagementAvailable(CFilterContext& filter, ULONG id)
{
    return BassStageAvailable(filter, id, true, StateValue::BassManagementEnable);
}

// ---- the equaliser's bands ----

NTSTATUS DescribeBands(PropertyRequest* request)
{
    KSPROPERTY_STEPPING_LONG ranges[kBandCount];
    // These bounds are written out, while a set is checked against each band's table row, so a
    // change to one has to be carried to the other.
    for (KSPROPERTY_STEPPING_LONG& range : ranges) range = {1, 0, -1200, 1200};
    // Two lists of ten: the centre frequencies as values, then the level ranges. Entry n of both
    // belongs to band n.
    return Describe(request, kVtI4,
                    {{KSPROPERTY_MEMBER_VALUES, sizeof(LONG), kBandCount, kBandCentres},
                     {KSPROPERTY_MEMBER_RANGES, sizeof(KSPROPERTY_STEPPING_LONG), kBandCount, ranges}});
}

Addressed BandOf(ULONG band)
{
    // A set of one band signals that band's own list and also the list for all bands.
    return {Offset(StateValue::EqualiserBandLevel0, band), Kind::Range, kEqualiserBand0 + band, kEqualiserAllBands,
            ApplyEqualiserBand, band};
}

NTSTATUS HandleBands(PropertyRequest* request, CFilterContext& filter)
{
    if (request->Flags & kBasic) return DescribeBands(request);
    ULONG band = 0;
    // A band index in the property narrows the request to one 32-bit level; without it the value
    // is the whole block of ten levels, 40 bytes.
    if (PropertyIndex(request, &band)) {
        if (!request->Value || request->ValueLength < kValueBytes) return STATUS_UNSUCCESSFUL;
        if (band >= kBandCount) return STATUS_INVALID_PARAMETER;
        return GetOrSet(request, filter, BandOf(band));
    }
    constexpr ULONG kAllBands = kBandCount * kValueBytes;
    if (!request->Value || request->ValueLength < kAllBands) return STATUS_UNSUCCESSFUL;
    auto* levels = static_cast<BYTE*>(request->Value);
    if (request->Flags & kGet) {
        for (ULONG b = 0; b < kBandCount; ++b) {
            const LONG level = Stored(filter, BandOf(b).Value);
            std::memcpy(levels + b * kValueBytes, &level, sizeof(level));
        }
        request->ValueLength = kAllBands;
        return STATUS_SUCCESS;
    }
    if (!(request->Flags & kSet)) return STATUS_UNSUCCESSFUL;
    LONG wanted[kBandCount];
    // Checked and stored from this copy, so the levels that pass the range test are the very ones
    // that are kept.
    std::memcpy(wanted, levels, sizeof(wanted));
    // The whole block is checked before the first store, so one bad level leaves all ten bands as
    // they were.
    for (ULONG b = 0; b < kBandCount; ++b)
        if (!InRange(BandOf(b).Value, wanted[b])) return STATUS_INVALID_PARAMETER;
    bool any = false;
    NTSTATUS saved = STATUS_SUCCESS;
    for (ULONG b = 0; b < kBandCount; ++b) {
        const Addressed target = BandOf(b);
        const StoreResult stored = filter.State().Store(target.Value, &wanted[b]);
        if (!stored) continue;
        // Keeps the first failing save status while the remaining bands are still stored and
        // applied.
        if (NT_SUCCESS(saved)) saved = stored.Saved;
        ApplyEqualiserBand(filter, b);
        filter.SignalEventList(target.List);
        any = true;
    }
    // Sent once for the whole block: if three bands changed, each of their own lists is signalled
    // once and this one also once.
    if (any) filter.SignalEventList(kEqualiserAllBands);
    return saved;
}

// ---- speakers ----

bool IsOneOf(ULONG value, std::initializer_list<ULONG> masks)
{
    for (ULONG mask : masks)
        if (value == mask) return true;
    return false;
}

// A request through the audio property set, and whether it names the 3D-effects node.
struct SpeakerRequest {
    // ThreeD is set only together with Audio, as SpeakersHandler builds it, so a test of ThreeD
    // alone also implies the audio property set.
    bool Audio;
    bool ThreeD;
};

NTSTATUS SetChannelConfig(CFilterContext& filter, ULONG requested, SpeakerRequest from)
{
    const ConfigurationValues& configuration = filter.Configuration();
    // The ignore flag shuts out the audio property set only; the other speaker set can still
    // change the layout.
    if (from.Audio && Stored(filter, StateValue::SpeakerIgnoreDSConfiguration)) return STATUS_UNSUCCESSFUL;
    // An empty mask is accepted only in a configuration with direct output enabled.
    if (requested == 0 && !configuration.DirectOutEnable) return STATUS_UNSUCCESSFUL;
    const ULONG stored = static_cast<ULONG>(Stored(filter, StateValue::SpeakerConfiguration));
    // These refusals apply to the audio property set alone and judge the layout stored now against
    // the one asked for. A request through the other set skips them and goes on with its mask as
    // given.
    if (from.Audio) {
        if (from.ThreeD && requested == KSAUDIO_SPEAKER_STEREO) return STATUS_UNSUCCESSFUL;
        const bool fiveOne = IsOneOf(requested, {KSAUDIO_SPEAKER_5POINT1, KSAUDIO_SPEAKER_5POINT1_SURROUND});
        // A stored layout of seven or eight speakers is not cut down to six at these levels.
        if (g_WdmLevel <= 2 && fiveOne &&
            IsOneOf(stored, {0x13F, 0x70F, KSAUDIO_SPEAKER_7POINT1, KSAUDIO_SPEAKER_7POINT1_SURROUND}))
            return STATUS_UNSUCCESSFUL;
        // Both layouts have six speakers but at different positions, so the surround form already
        // stored is not swapped for the plain one.
        if (stored == KSAUDIO_SPEAKER_5POINT1_SURROUND && requested == KSAUDIO_SPEAKER_5POINT1)
            return STATUS_UNSUCCESSFUL;
        // The two masks stand for seven speakers, and a 7.1 request through the audio set does not
        // replace them.
        if (IsOneOf(stored, {0x13F, 0x70F}) &&
            IsOneOf(requested, {KSAUDIO_SPEAKER_7POINT1, KSAUDIO_SPEAKER_7POINT1_SURROUND}))
            return STATUS_UNSUCCESSFUL;
    }
    ULONG mask = requested;
    // An audio request for 7.1 (0xFF) is kept as its surround form (0x63F). The 5.1 counterpart
    // below, 0x3F to 0x60F, happens only when the configuration asks for it.
    if (from.Audio && requested == KSAUDIO_SPEAKER_7POINT1) mask = KSAUDIO_SPEAKER_7POINT1_SURROUND;
    if (from.Audio && requested == KSAUDIO_SPEAKER_5POINT1 && configuration.RemapDSSpeakerConfiguration)
        mask = KSAUDIO_SPEAKER_5POINT1_SURROUND;

    // Declared outside the locked block because the event and the returned status use it after the
    // graph mutex has been released.
    StoreResult taken;
    {
        // The stream and the stored mask change together, so a graph built meanwhile sees one of them.
        CMutexLock graph(filter.GraphMutex());
        // Read again under the mutex: the copy in stored was taken before the lock, and another
        // set may have changed the layout since.
        if (mask != static_cast<ULONG>(Stored(filter, StateValue::SpeakerConfiguration))) {
            if (COutputStream* stream = filter.OutputStream()) {
                // The stream is asked before the store. When it refuses, the early return leaves
                // the stored mask as it was, still matching the stream, and nothing is forwarded
                // or announced.
                const NTSTATUS status = stream->SetChannelMask(mask);
                if (!NT_SUCCESS(status)) return status;
            }
            taken = filter.State().Store(StateValue::SpeakerConfiguration, &mask);
        }
    }
    // Only a value the driver took reaches the card.
    if (configuration.ForwardSpeakerConfiguration) filter.ForwardChannelConfig(&requested);
    // The card was sent the requested mask, not the one substituted above, and also when the
    // layout was already in place; the event goes out only for a changed value.
    if (taken) filter.SignalEventList(kSpeakers + 0);
    return taken.Saved;
}

NTSTATUS SetGeometry(CFilterContext& filter, LONG requested, SpeakerRequest from)
{
    // Geometry cannot be set through the 3D node. SpeakersHandler still reports success to that
    // client, but nothing is stored.
    if (from.Audio && (Stored(filter, StateValue::SpeakerIgnoreDSConfiguration) || from.ThreeD))
        return STATUS_UNSUCCESSFUL;
    const bool angle = requested >= KSAUDIO_STEREO_SPEAKER_GEOMETRY_MIN && requested <= KSAUDIO_STEREO_SPEAKER_GEOMETRY_MAX;
    if (requested != KSAUDIO_STEREO_SPEAKER_GEOMETRY_HEADPHONE && !angle) return STATUS_UNSUCCESSFUL;
    // An angle or the headphone setting goes only with exactly the stereo mask; any other layout
    // refuses it.
    if (static_cast<ULONG>(Stored(filter, StateValue::SpeakerConfiguration)) != KSAUDIO_SPEAKER_STEREO)
        return STATUS_UNSUCCESSFUL;
    LONG geometry = requested;
    // An audio request for an angle of 10 is kept as the wide 20. The same 10 through the other
    // set stays 10 and is refused by the next test.
    if (from.Audio && requested != KSAUDIO_STEREO_SPEAKER_GEOMETRY_HEADPHONE) geometry = KSAUDIO_STEREO_SPEAKER_GEOMETRY_WIDE;
    // Refused before it is mirrored: the card never hears an angle the driver does not keep.
    if (geometry != KSAUDIO_STEREO_SPEAKER_GEOMETRY_HEADPHONE && geometry != KSAUDIO_STEREO_SPEAKER_GEOMETRY_WIDE)
        return STATUS_UNSUCCESSFUL;
    // The card gets the angle as requested, so 10 in the example above although 20 is stored, and
    // gets it even when the stored value does not change.
    if (filter.Configuration().ForwardSpeakerConfiguration) filter.ForwardSpeakerGeometry(requested);
    const StoreResult stored = filter.State().Store(StateValue::SpeakerGeometry, &geometry);
    if (!stored) return STATUS_SUCCESS;
    // Only a changed geometry gets here; the render settings then treat the output as headphones
    // or as speakers.
    filter.Engine().Settings.SetHeadphones(Stored(filter, StateValue::SpeakerGeometry) ==
                                           KSAUDIO_STEREO_SPEAKER_GEOMETRY_HEADPHONE);
    filter.SignalEventList(kSpeakers + 1);
    return stored.Saved;
}

NTSTATUS SetIgnoreFlag(CFilterContext& filter, LONG requested)
{
    // Written and announced on every set, changed or not.
    const LONG value = requested != 0 ? 1 : 0;
    const StoreResult stored = filter.State().Store(StateValue::SpeakerIgnoreDSConfiguration, &value, true);
    filter.SignalEventList(kSpeakers + 2);
    return stored.Saved;
}

// Indexed by property id, in the same order as the three speaker event lists that start at
// kSpeakers.
constexpr StateValue kSpeakerValues[] = {StateValue::SpeakerConfiguration, StateValue::SpeakerGeometry,
                                         StateValue::SpeakerIgnoreDSConfiguration};

NTSTATUS SpeakerRequestStatus(PropertyRequest* request, CFilterContext& filter, ULONG id, SpeakerRequest from)
{
    if (request->Flags & kBasic) return DescribePlain(request);
    if (request->PropertyLength < sizeof(KSPROPERTY)) return STATUS_UNSUCCESSFUL;
    // The id test also keeps the access to kSpeakerValues below within its three entries.
    if (!request->Value || request->ValueLength < kValueBytes || id > 2) return STATUS_UNSUCCESSFUL;
    if (request->Flags & kGet) {
        WriteValue(request, Stored(filter, kSpeakerValues[id]));
        return STATUS_SUCCESS;
    }
    if (!(request->Flags & kSet)) return STATUS_UNSUCCESSFUL;
    const LONG requested = ReadValue(request);
    if (id == 0) return SetChannelConfig(filter, static_cast<ULONG>(requested), from);
    if (id == 1) return SetGeometry(filter, requested, from);
    return SetIgnoreFlag(filter, requested);
}

// ---- events ----

// The list an enable of this set's id goes to: kNone with the failure in *status.
using ListChooser = ULONG (*)(const PropertyRequest* request, ULONG id, NTSTATUS* status);

NTSTATUS JoinList(CFilterContext& filter, PropertyRequest* request, ULONG index)
{
    CLockedPtrList& list = filter.EventList(index);
    KsEventEntry* entry = KsEventEntryOf(request->Value);
    CPtrListLock hold(list);
    const bool added = list.AddTail(request->Value);
    // Recorded while the list is still locked, so a LeaveList that finds the pointer has to wait
    // for this lock and then meets an entry that is really on the list. A failed AddTail leaves
    // the pointer alone.
    if (added) std::atomic_ref<PVOID>(entry->HandlerList).store(&list, std::memory_order_release);
    return added ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// A disable, a close or a fired one-shot: the entry leaves the list its enable chose.
NTSTATUS LeaveList(PropertyRequest* request)
{
    if (!request->Value) return STATUS_UNSUCCESSFUL;
    KsEventEntry* entry = KsEventEntryOf(request->Value);
    // The entry itself says which list to lock, so a removal needs no id or band. Null means it is
    // on no list, because it never joined or has already left.
    auto* list = static_cast<CLockedPtrList*>(std::atomic_ref<PVOID>(entry->HandlerList).load(std::memory_order_acquire));
    if (!list) return STATUS_UNSUCCESSFUL;
    CPtrListLock hold(*list);
    // Two removals can load the same list pointer; the lock lets one go first, and the second
    // finds the entry gone and reports failure.
    const bool removed = list->Remove(request->Value);
    if (removed) std::atomic_ref<PVOID>(entry->HandlerList).store(nullptr, std::memory_order_release);
    return removed ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS HandleEvent(PropertyRequest* request, bool gateOpen, ULONG firstList, ULONG lists, ListChooser choose = nullptr)
{
    CFilterContext* filter = FilterOf(request);
    if (!filter || !gateOpen) return STATUS_UNSUCCESSFUL;
    if (request->Flags & KSEVENT_TYPE_BASICSUPPORT) {
        if (!request->Value || request->ValueLength < sizeof(ULONG)) return STATUS_UNSUCCESSFUL;
        WriteValue(request, static_cast<LONG>(request->Item->Flags & ~KSEVENT_TYPE_BASICSUPPORT));
        return STATUS_SUCCESS;
    }
    // Tested before the enable flag, since a removal carries no flags at all.
    if (request->Flags == 0) return LeaveList(request);
    if (!(request->Flags & KSEVENT_TYPE_ENABLE)) return STATUS_UNSUCCESSFUL;
    if (!request->Value || request->ValueLength < sizeof(KSEVENTDATA)) return STATUS_UNSUCCESSFUL;
    const ULONG id = request->Item->Id;
    // Stands when the chooser returns kNone without a status of its own, which means an unknown
    // id; a bad band or mode overwrites it.
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    // Without a chooser ids map straight to lists: with four lists from kDtsDecode on, id 3 joins
    // kDtsDecode + 3 and id 4 is refused.
    const ULONG index = choose ? choose(request, id, &status) : (id < lists ? firstList + id : kNone);
    if (index == kNone) return status;
    return JoinList(*filter, request, index);
}

ULONG EqualiserList(const PropertyRequest* request, ULONG id, NTSTATUS* status)
{
    // Event ids follow the property ids of the set. Id 1 without a band joins the list for all
    // bands, with band 4 it joins kEqualiserBand0 + 4, and with band 10 it is an invalid
    // parameter.
    if (id == 0) return kEqualiserEnable;
    if (id == 2) return kEqualiserPreamp;
    if (id != 1) return kNone;
    ULONG band = 0;
    if (!PropertyIndex(request, &band)) return kEqualiserAllBands;
    if (band < kBandCount) return kEqualiserBand0 + band;
    *status = STATUS_INVALID_PARAMETER;
    return kNone;
}

// The maker set's enable and level, then one list per listener id 1 to 25.
ULONG GlobalReverbList(const PropertyRequest* request, ULONG id, NTSTATUS*)
{
    // The two sets reuse the same numbers, so the set has to be told apart before the id: id 1 is
    // the level here and the first listener list in the other set.
    if (request->Item->Set == ORVPROPSETID_GlobalReverb) return id <= 1 ? kGlobalReverb + id : kNone;
    return id >= GlobalReverbRecordId && id <= GlobalReverbLastId ? kGlobalReverbRecord + id - GlobalReverbRecordId
                                                                  : kNone;
}

ULONG UpmixList(const PropertyRequest* request, ULONG id, NTSTATUS* status)
{
    if (id > 1) return kNone;
    // The mode lists must lie right behind their any-mode list, since mode 2 joins any + 3; a set
    // signals the same list as its Mode0 number plus the mode.
    const ULONG any = id == 0 ? kUpmixEnableAnyMode : kUpmixFocusAnyMode;
    // The output mode rides in the client's event data, right after the KSEVENTDATA.
    if (request->ValueLength < sizeof(KSEVENTDATA) + sizeof(ULONG)) return any;
    ULONG mode = 0;
    std::memcpy(&mode, static_cast<const BYTE*>(request->Value) + sizeof(KSEVENTDATA), sizeof(mode));
    if (mode < kOutputModes) return any + 1 + mode;
    *status = STATUS_INVALID_PARAMETER;
    return kNone;
}

} // namespace

StereoOutputMode CurrentStereoOutputMode(ULONG speakerMask, LONG geometry)
{
    // Anything other than the exact stereo mask counts as multichannel, a single speaker included.
    // StereoUpmixHandler uses the result as an index when the request names no mode.
    if (speakerMask != KSAUDIO_SPEAKER_STEREO) return StereoOutputMultichannel;
    return geometry == KSAUDIO_STEREO_SPEAKER_GEOMETRY_HEADPHONE ? StereoOutputHeadphone : StereoOutputStereo;
}

// Gives handlers outside this unit the plain description, which is otherwise local to the unnamed
// namespace.
NTSTATUS DescribeAccess(PropertyRequest* request) { return DescribePlain(request); }

float ControlLevelGain(LONG level)
{
    // Level is in hundredths of a decibel, and 0.0005 is 1 / (100 * 20): 0 gives 1.0 and -600
    // gives 10^-0.3, about 0.5. From -10000 down the result is exactly 0 rather than a tiny
    // remainder.
    return level <= -10000 ? 0.0f : std::pow(10.0f, static_cast<float>(level) * 0.0005f);
}

void CFilterContext::SignalEventList(ULONG index)
{
    if (index >= kEventLists) return;
    CLockedPtrList& list = m_EventLists[index];
    CPtrListLock hold(list);
    // A one-shot entry leaves this very list while it is signalled, so the walk goes over a copy taken
    // under the lock; no other thread can free an entry of the list meanwhile (its removal waits here).
    const ULONG count = list.GetCount();
    // Up to 16 entries are copied to the stack; a longer list needs an allocation, and when that
    // fails taken stays 0 and nobody is signalled.
    PVOID local[16];
    PVOID* items = count <= 16 ? local : static_cast<PVOID*>(DriverAllocate(count * sizeof(PVOID)));
    ULONG taken = 0;
    if (items) {
        CPtrListIterator walk(&list);
        PVOID item = nullptr;
        for (bool more = walk.Next(&item, nullptr); more && taken < count; more = walk.Next(&item, nullptr))
            items[taken++] = item;
    }
    // The list lock is still held here, and a one-shot entry's LeaveList takes the same lock, so
    // it must admit the thread that already owns it.
    for (ULONG i = 0; i < taken; ++i) SignalEvent(static_cast<KSEVENTDATA*>(items[i]));
    if (items && items != local) DriverFree(items);
}

// ---- the handlers ----

NTSTATUS DolbyDecodeHandler(PropertyRequest* request)
{
    return HandleItems(request, kDolbyGate, kNoGate, kDolbyItems, CountOf(kDolbyItems));
}

NTSTATUS DtsDecodeHandler(PropertyRequest* request)
{
    return HandleItems(request, kDtsGate, kNoGate, kDtsItems, CountOf(kDtsItems));
}

NTSTATUS EqualiserHandler(PropertyRequest* request)
{
    CFilterContext* filter = FilterOf(request);
    // The bands are taken out before the common path, whose table row would treat id 1 as a single
    // value. With the gate closed, HandleItems gives the refusal.
    if (GateOpen(filter, kEqualiserGate) && request->Item->Id == 1) return HandleBands(request, *filter);
    return HandleItems(request, kEqualiserGate, kNoGate, kEqualiserItems, CountOf(kEqualiserItems));
}

NTSTATUS BassBoostHandler(PropertyRequest* request)
{
    return HandleItems(request, kBassBoostGate, kNoGate, kBassBoostItems, CountOf(kBassBoostItems), BassBoostAvailable);
}

NTSTATUS BassManagementHandler(PropertyRequest* request)
{
    return HandleItems(request, kBassManagementGate, kNoGate, kBassManagementItems, CountOf(kBassManagementItems),
                       BassManagementAvailable);
}

NTSTATUS GlintizerHandler(PropertyRequest* request)
{
    return HandleItems(request, kGlintizerGate, kNoGate, kGlintizerItems, CountOf(kGlintizerItems));
}

NTSTATUS StereoModeCapsHandler(PropertyRequest* request)
{
    CFilterContext* filter = FilterOf(request);
    if (!GateOpen(filter, kDuplicationGate, kUpmixGate)) return STATUS_UNSUCCESSFUL;
    const bool upmix = CapabilityOn(*filter, kUpmixGate);
    if (request->Flags & kBasic) {
        // One of the two gates is open at this point, so one or two values are listed: 1 for
        // duplication, 3 for upmix.
        LONG modes[2];
        ULONG n = 0;
        if (CapabilityOn(*filter, kDuplicationGate)) modes[n++] = 1;
        if (upmix) modes[n++] = 3;
        return Describe(request, kVtI4, {{KSPROPERTY_MEMBER_VALUES, sizeof(LONG), n, modes}});
    }
    if (!(request->Flags & kGet) || request->PropertyLength < sizeof(KSPROPERTY) || request->Item->Id != 0 ||
        !request->Value || request->ValueLength < kValueBytes)
        return STATUS_UNSUCCESSFUL;
    // The answer is a single value: a filter with both capabilities reports 3, though its
    // description lists 1 as well.
    WriteValue(request, upmix ? 3 : 1);
    return STATUS_SUCCESS;
}

NTSTATUS StereoDuplicationHandler(PropertyRequest* request)
{
    // Either capability opens the set, so a device with upmix alone answers the duplication values
    // too.
    return HandleItems(request, kDuplicationGate, kUpmixGate, kDuplicationItems, CountOf(kDuplicationItems));
}

NTSTATUS StereoUpmixHandler(PropertyRequest* request)
{
    CFilterContext* filter = FilterOf(request);
    if (!GateOpen(filter, kDuplicationGate, kUpmixGate)) return STATUS_UNSUCCESSFUL;
    const ULONG id = request->Item->Id;
    if (id > 1) return STATUS_UNSUCCESSFUL;
    // The enable has the plain description; the focus has three ranges, one for each output mode.
    if (request->Flags & kBasic) {
        if (id == 0) return DescribePlain(request);
        KSPROPERTY_STEPPING_LONG ranges[kOutputModes];
        for (KSPROPERTY_STEPPING_LONG& range : ranges) range = {1, 0, -100, 100};
        return Describe(request, kVtR4, {{KSPROPERTY_MEMBER_RANGES, sizeof(KSPROPERTY_STEPPING_LONG), kOutputModes, ranges}});
    }
    ULONG mode = 0;
    if (PropertyIndex(request, &mode)) {
        // A mode out of range fails as unsuccessful here, while the event side answers the same
        // mistake with an invalid parameter.
        if (mode >= kOutputModes) return STATUS_UNSUCCESSFUL;
    } else {
        // Without a mode the request means the output in use: a stereo mask with headphone
        // geometry addresses the headphone values, and any other mask the multichannel ones.
        mode = CurrentStereoOutputMode(static_cast<ULONG>(Stored(*filter, StateValue::SpeakerConfiguration)),
                                       Stored(*filter, StateValue::SpeakerGeometry));
    }
    // Built here rather than from a table row, because value, list and index all move with the
    // mode. A change signals the list of that mode and then the any-mode list.
    const Addressed target =
        id == 0 ? Addressed{Offset(StateValue::StereoUpmixEnable0, mode), Kind::Flag, kUpmixEnableMode0 + mode,
                            kUpmixEnableAnyMode, ApplyUpmixEnable, mode}
                : Addressed{Offset(StateValue::StereoUpmixFocus0, mode), Kind::Range, kUpmixFocusMode0 + mode,
                            kUpmixFocusAnyMode, ApplyUpmixFocus, mode};
    return GetOrSet(request, *filter, target);
}

// The enable and level are stored values like the other sets'; the listener ids on the filter address the
// global reverb record, each described in the plain form.
NTSTATUS GlobalReverbHandler(PropertyRequest* request)
{
    if (request->Item->Set == ORVPROPSETID_GlobalReverb)
        return HandleItems(request, kGlobalReverbGate, kNoGate, kGlobalReverbItems, CountOf(kGlobalReverbItems));
    CFilterContext* filter = FilterOf(request);
    if (!GateOpen(filter, kGlobalReverbGate)) return STATUS_UNSUCCESSFUL;
    const ULONG id = request->Item->Id;
    // Only listener ids pass to the record's own request code, which therefore gets neither the
    // enable nor the level.
    if (id < GlobalReverbRecordId || id > GlobalReverbLastId) return STATUS_UNSUCCESSFUL;
    if (request->Flags & kBasic) return DescribePlain(request);
    return GlobalReverbRecordRequest(request, *filter);
}

NTSTATUS SpeakersHandler(PropertyRequest* request)
{
    CFilterContext* filter = FilterOf(request);
    if (!filter) return STATUS_UNSUCCESSFUL;
    const bool audio = request->Item->Set == KSPROPSETID_Audio;
    const ULONG* nodes = filter->NodeIndexMap();
    // NodeId is compared with this filter's own number for the node, since the template's index 1
    // need not be the number clients see. With no node map the request counts as not coming from
    // the 3D node.
    const SpeakerRequest from{audio, audio && nodes && request->NodeId == nodes[kThreeDNode]};
    ULONG id = request->Item->Id;
    // The audio set's ids are folded onto 0 and 1, so the ignore flag, id 2, cannot be reached
    // through it.
    if (audio) id = id == KSPROPERTY_AUDIO_CHANNEL_CONFIG ? 0 : 1;
    const NTSTATUS status = SpeakerRequestStatus(request, *filter, id, from);
    // The 3D-effects node answers every set with success, as its clients expect; gets keep their status.
    if (from.ThreeD && (request->Flags & kSet) && !(request->Flags & (kGet | kBasic))) return STATUS_SUCCESS;
    return status;
}

namespace {

constexpr ULONG kVtBool = 11;
constexpr ULONG kEqualiserAgcNode = 10;  // of the equaliser template; nodes 0-9 are its volumes

// The channel of a node-channel property: -1 (all) or 0, the equaliser's one mono control.
NTSTATUS EqualiserChannel(const PropertyRequest* request)
{
    // Both node controls call this, so a property too short to hold a channel is refused before it
    // is read.
    if (request->PropertyLength < sizeof(KSNODEPROPERTY_AUDIO_CHANNEL)) return STATUS_UNSUCCESSFUL;
    KSNODEPROPERTY_AUDIO_CHANNEL property;
    std::memcpy(&property, request->Property, sizeof(property));
    return property.Channel == -1 || property.Channel == 0 ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

NTSTATUS EqualiserAgc(PropertyRequest* request, CFilterContext& filter)
{
    if (request->Flags & kBasic) return Describe(request, kVtBool, {});
    if (!request->Value || request->ValueLength < kValueBytes) return STATUS_UNSUCCESSFUL;
    const NTSTATUS channel = EqualiserChannel(request);
    if (!NT_SUCCESS(channel)) return channel;
    if (request->Flags & kGet) {
        WriteValue(request, static_cast<LONG>(filter.EqualiserAgc()));
        return STATUS_SUCCESS;
    }
    if (!(request->Flags & kSet)) return STATUS_UNSUCCESSFUL;
    const ULONG value = static_cast<ULONG>(ReadValue(request));
    // The value and the node change together, so two clients leave the node as the value says.
    CMutexLock graph(filter.GraphMutex());
    // This path neither stores the maker set's EqualiserEnable nor signals an event; it changes
    // the filter's AGC value and the node only.
    filter.SetEqualiserAgc(value);
    if (CEqualizerNode* node = filter.EqualizerNode()) node->SetEnable(value != 0 ? 1 : 0);
    return STATUS_SUCCESS;
}

NTSTATUS EqualiserVolume(PropertyRequest* request, CFilterContext& filter)
{
    if (request->Flags & kBasic) {
        // Units of 1/65536 dB: the step 0x10000 is 1 dB, and the upper bound 0x640000 is 100 dB.
        const KSPROPERTY_STEPPING_LONG range{0x10000, 0, 0, 0x640000};
        return Describe(request, kVtI4, {{KSPROPERTY_MEMBER_RANGES, sizeof(range), 1, &range}});
    }
    if (request->PropertyLength < sizeof(KSNODEPROPERTY_AUDIO_CHANNEL)) return STATUS_UNSUCCESSFUL;
    const ULONG* nodes = filter.EqualiserNodeMap();
    ULONG node = 0;
    while (node < kBandCount && nodes[node] != request->NodeId) ++node;
    // The search ran through the ten volume nodes without a match, so the request names a node
    // that is not a band.
    if (node == kBandCount) return STATUS_UNSUCCESSFUL;
    // The nodes run against the bands: node 0 is band 9 and node 9 is band 0.
    const ULONG band = kBandCount - 1 - node;
    if (!request->Value || request->ValueLength < kValueBytes) return STATUS_UNSUCCESSFUL;
    const NTSTATUS channel = EqualiserChannel(request);
    if (!NT_SUCCESS(channel)) return channel;
    if (request->Flags & kGet) {
        WriteValue(request, static_cast<LONG>(filter.EqualiserBandVolume(band)));
        return STATUS_SUCCESS;
    }
    if (!(request->Flags & kSet)) return STATUS_UNSUCCESSFUL;
    const LONG volume = ReadValue(request);
    // 0..100 dB of the mixer control span the band's -20..+20 dB.
    const double g = std::pow(10.0, (volume / 65536.0) / 20.0) * 0.0004 - 20.0;
    // Volume 0 gives 0.0004 - 20, just above the lower end, and 100 dB gives 100000 * 0.0004 - 20
    // = 20. The curve is steep near the top: 50 dB is still only about -19.87. Volumes above 100
    // dB are refused here.
    if (!(g >= -20.0 && g <= 20.0)) return STATUS_INVALID_PARAMETER;
    // Hundredths of a decibel, as the band levels are kept: +20 dB becomes 2000, and -19.9996
    // rounds to -2000.
    const LONG level = static_cast<LONG>(std::lround(g * 100.0));
    // The raw volume is kept beside the level, because a get answers from it and the rounded level
    // could not give the same number back.
    filter.SetEqualiserBandVolume(band, static_cast<ULONG>(volume));
    // The band level follows in memory only: the maker set's value is what persists and is announced.
    filter.State().Keep(Offset(StateValue::EqualiserBandLevel0, band), &level);
    // Comes after Keep, since the routine reads the level from State, under the graph mutex.
    ApplyEqualiserBand(filter, band);
    return STATUS_SUCCESS;
}

} // namespace

NTSTATUS VolumeAgcNodeHandler(PropertyRequest* request)
{
    CFilterContext* filter = FilterOf(request);
    // Both routines below use the node map without testing it, so it has to be checked here.
    if (!filter || !filter->EqualiserNodeMap() || !filter->Configuration().EqEnable) return STATUS_UNSUCCESSFUL;
    if (request->Item->Id == KSPROPERTY_AUDIO_AGC) {
        // The AGC property counts only on its own node; one sent to a volume node is refused.
        if (request->NodeId != filter->EqualiserNodeMap()[kEqualiserAgcNode]) return STATUS_UNSUCCESSFUL;
        return EqualiserAgc(request, *filter);
    }
    return EqualiserVolume(request, *filter);
}

NTSTATUS DolbyDecodeEventHandler(PropertyRequest* request)
{
    // Six lists, one for each row of the table, so the id without a value can be waited on as
    // well.
    return HandleEvent(request, GateOpen(FilterOf(request), kDolbyGate), kDolbyDecode, 6);
}

NTSTATUS DtsDecodeEventHandler(PropertyRequest* request)
{
    return HandleEvent(request, GateOpen(FilterOf(request), kDtsGate), kDtsDecode, 4);
}

NTSTATUS EqualiserEventHandler(PropertyRequest* request)
{
    // With a chooser given, the first list and the count are not used, hence the zeros.
    return HandleEvent(request, GateOpen(FilterOf(request), kEqualiserGate), 0, 0, EqualiserList);
}

NTSTATUS BassBoostEventHandler(PropertyRequest* request)
{
    return HandleEvent(request, GateOpen(FilterOf(request), kBassBoostGate), kBassBoost, 3);
}

NTSTATUS BassManagementEventHandler(PropertyRequest* request)
{
    return HandleEvent(request, GateOpen(FilterOf(request), kBassManagementGate), kBassManagement, 3);
}

NTSTATUS GlintizerEventHandler(PropertyRequest* request)
{
    return HandleEvent(request, GateOpen(FilterOf(request), kGlintizerGate), kGlintizer, 2);
}

NTSTATUS StereoDuplicationEventHandler(PropertyRequest* request)
{
    return HandleEvent(request, GateOpen(FilterOf(request), kDuplicationGate, kUpmixGate), kStereoDuplication, 2);
}

NTSTATUS StereoUpmixEventHandler(PropertyRequest* request)
{
    return HandleEvent(request, GateOpen(FilterOf(request), kDuplicationGate, kUpmixGate), 0, 0, UpmixList);
}

NTSTATUS GlobalReverbEventHandler(PropertyRequest* request)
{
    return HandleEvent(request, GateOpen(FilterOf(request), kGlobalReverbGate), 0, 0, GlobalReverbList);
}

NTSTATUS SpeakersEventHandler(PropertyRequest* request)
{
    // The speaker lists depend on no capability, just as SpeakersHandler asks only for a filter.
    return HandleEvent(request, FilterOf(request) != nullptr, kSpeakers, 3);
}

void FillControlSetHandlers(ControlSurfaceHandlers& handlers)
{
    // Only the members named below are assigned; other entries of the record keep what they had,
    // so several fill routines can work on one record.
    handlers.DolbyDecode = DolbyDecodeHandler;
    handlers.DolbyDecodeEvent = DolbyDecodeEventHandler;
    handlers.DtsDecode = DtsDecodeHandler;
    handlers.DtsDecodeEvent = DtsDecodeEventHandler;
    handlers.Equaliser = EqualiserHandler;
    handlers.EqualiserEvent = EqualiserEventHandler;
    handlers.BassBoost = BassBoostHandler;
    handlers.BassBoostEvent = BassBoostEventHandler;
    handlers.BassManagement = BassManagementHandler;
    handlers.BassManagementEvent = BassManagementEventHandler;
    handlers.Glintizer = GlintizerHandler;
    handlers.GlintizerEvent = GlintizerEventHandler;
    handlers.StereoModeCaps = StereoModeCapsHandler;
    handlers.StereoDuplication = StereoDuplicationHandler;
    handlers.StereoDuplicationEvent = StereoDuplicationEventHandler;
    handlers.StereoUpmix = StereoUpmixHandler;
    handlers.StereoUpmixEvent = StereoUpmixEventHandler;
    handlers.GlobalReverb = GlobalReverbHandler;
    handlers.GlobalReverbEvent = GlobalReverbEventHandler;
    handlers.Speakers = SpeakersHandler;
    handlers.SpeakersEvent = SpeakersEventHandler;
    handlers.VolumeAgcNode = VolumeAgcNodeHandler;
}
