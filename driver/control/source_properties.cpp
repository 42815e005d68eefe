#include "driver/control/source_properties.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "driver/control/control_sets.h"
#include "driver/control/ds3d_properties.h"
#include "driver/control/filter_context.h"
#include "driver/control/fx_slot_guids.h"
#include "driver/control/listener_context.h"
#include "driver/control/voice_params.h"
#include "driver/control/voice_pin.h"
#include "driver/control/voice_pin_properties.h"
#include "driver/core/device/filter_device.h"

namespace {

// The node header, then the 64-bit listener id.
constexpr ULONG kSourceProperty = sizeof(KSP_NODE) + sizeof(LONGLONG);
// Bit 31 of an id: the value is stored but announced only with a later set.
constexpr ULONG kDeferredId = 0x80000000;
// What a version-4 or -5 request refused after it found its context leaves as the last error.
constexpr LONG kRefusedRequest = -2;

// One id of a word record: words First .. First + Count - 1 (none for id 0, which only commits). A set
// stores them all or nothing, or (I3DL2's whole value and pairs) each valid one.
struct WordId {
    ULONG First;
    ULONG Count;
    bool Each;
};

constexpr WordId kCommit{0, 0, false};

// Fields first .. first + count - 1 of a record, one id each, after `head`.
template <size_t Head, size_t N>
constexpr std::array<WordId, Head + N> WithFields(const std::array<WordId, Head>& head, ULONG first)
{
    std::array<WordId, Head + N> ids{};
    for (size_t n = 0; n < Head; ++n) ids[n] = head[n];
    for (size_t n = 0; n < N; ++n) ids[Head + n] = {static_cast<ULONG>(first + n), 1, false};
    return ids;
}

constexpr auto kOrb2Ids = WithFields<2, 13>({kCommit, WordId{0, 13, false}}, 0);
// Versions 3 to 5: id 0, the whole record, the obstruction, occlusion and exclusion groups, then the
// eighteen fields.
constexpr std::array<WordId, 5> SourceHead(ULONG wholeWords)
{
    return {kCommit, WordId{0, wholeWords, false}, WordId{SourceObstruction, 2, false},
            WordId{SourceOcclusion, 4, false}, WordId{SourceExclusion, 2, false}};
}
constexpr auto kOrb3Ids = WithFields<5, 18>(SourceHead(18), 0);
constexpr auto kI3dl2Ids =
    WithFields<3, 9>({WordId{0, 9, true}, WordId{I3dl2BufferParams::Obstruction, 2, true},
                      WordId{I3dl2BufferParams::Occlusion, 2, true}},
                     0);
// Version 5's whole record has the macro effects factor too, and id 28 is that factor.
constexpr ULONG kMacroFxId = 28;
constexpr WordId kMacroFx{SourceMacroFxFactor, 1, false};

// The arrays of versions 4 and 5: each record is a slot GUID and the send's words First .. First + Count - 1.
constexpr ULONG kFirstArrayId = 23;
constexpr ULONG kActiveSlotsId = 27;
struct SendArray {
    ULONG First;
    ULONG Count;
};
constexpr SendArray kSendArrays[] = {{0, 2}, {0, SourceSendWords}, {2, 4}, {6, 2}};

template <class Record> bool GetWords(PropertyRequest* request, const Record& record, const WordId& item)
{
    ULONG words[Record::FieldCount];
    for (ULONG n = 0; n < item.Count; ++n) {
        words[n] = record.Word(item.First + n);
    }
    std::memcpy(request->Value, words, item.Count * sizeof(ULONG));
    request->ValueLength = item.Count * sizeof(ULONG);
    return true;
}

template <class Record> bool ExchangeWords(PropertyRequest* request, Record& record, const WordId& item, bool get)
{
    const ULONG bytes = item.Count * sizeof(ULONG);
    if (bytes != 0 && (request->Value == nullptr || request->ValueLength < bytes)) {
        return false;
    }
    if (get) {
        return GetWords(request, record, item);
    }
    if (item.Count == 0) {
        return true;
    }
    return item.Each ? record.SetFieldsEach(item.First, item.Count, request->Value)
                     : record.SetFields(item.First, item.Count, request->Value);
}

template <class Record, size_t N>
bool ExchangeTable(PropertyRequest* request, Record& record, const std::array<WordId, N>& ids, ULONG id, bool get)
{
    return id < N && ExchangeWords(request, record, ids[id], get);
}

// One send record's values to slot `slot` through the id's setter.
template <class Record> bool SetSend(Record& record, ULONG id, ULONG slot, const BYTE* values)
{
    ULONG w[SourceSendWords];
    const SendArray& array = kSendArrays[id - kFirstArrayId];
    std::memcpy(w, values, array.Count * sizeof(ULONG));
    auto level = [&](ULONG n) { return std::bit_cast<LONG>(w[n]); };
    auto ratio = [&](ULONG n) { return std::bit_cast<float>(w[n]); };
    switch (id) {
    case 23: return record.SetSendParameters(slot, level(0), level(1));
    case 24: {
        SourceSendParams send;
        std::memcpy(&send, w, sizeof(send));
        return record.SetAllSendParameters(slot, send);
    }
    case 25: return record.SetOcclusionSendParameters(slot, level(0), ratio(1), ratio(2), ratio(3));
    default: return record.SetExclusionSendParameters(slot, level(0), ratio(1));
    }
}

// Ids 23 to 27: n records, as many as the buffer holds up to the list's length. Records are set in order
// and the first refused one stops the set, the ones before it kept.
template <class Record> bool ExchangeArray(PropertyRequest* request, Record& record, ULONG version, ULONG id, bool get)
{
    const bool active = id == kActiveSlotsId;
    const ULONG recordBytes = active ? sizeof(GUID) : sizeof(GUID) + kSendArrays[id - kFirstArrayId].Count * 4;
    const ULONG limit = active ? Record::ListEntries : SourceSlotCount;
    const ULONG n = request->Value != nullptr ? std::min(request->ValueLength / recordBytes, limit) : 0;
    if (n == 0) {
        return false;
    }
    auto* bytes = static_cast<BYTE*>(request->Value);
    for (ULONG k = 0; k < n; ++k) {
        BYTE* at = bytes + k * recordBytes;
        if (get) {
            GUID guid{};
            if (active) {
                guid = record.GetActiveFxSlot(k);
            } else {
                FxSlotGuidFromIndex(version, guid, k);
            }
            std::memcpy(at, &guid, sizeof(guid));
            if (!active) {
                const SourceSendParams send = record.GetSendParameters(k);
                const SendArray& array = kSendArrays[id - kFirstArrayId];
                std::memcpy(at + sizeof(GUID), reinterpret_cast<const BYTE*>(&send) + array.First * 4, array.Count * 4);
            }
            continue;
        }
        GUID guid;
        std::memcpy(&guid, at, sizeof(guid));
        ULONG slot = 0;
        const bool stored = active ? record.SetActiveFxSlot(k, guid)
                                   : FxSlotIndexFromGuid(version, slot, guid) && SetSend(record, id, slot, at + sizeof(GUID));
        if (!stored) {
            return false;
        }
    }
    if (get) {
        request->ValueLength = n * recordBytes;
    }
    return true;
}

// How one set is gated, which version it records and how a set is announced.
struct SourceSet {
    BYTE CapabilityRecord::*Gate;
    ULONG Version;
    bool Deferrable;  // versions 2 to 5: ids with bit 31 store without announcing
};

// The steps every set shares; `exchange` gets or sets the id on the voice (false: refused).
template <class Exchange> NTSTATUS HandleSource(PropertyRequest* request, const SourceSet& set, Exchange exchange)
{
    auto* filter = request->Target != nullptr ? dynamic_cast<CFilterContext*>(request->Target) : nullptr;
    CVoicePin* pin = ThreeDVoicePinOf(request);
    if (filter == nullptr || pin == nullptr || filter->Device() == nullptr ||
        filter->Device()->Capabilities().*set.Gate == 0) {
        return STATUS_UNSUCCESSFUL;
    }
    if (request->Flags & KSPROPERTY_TYPE_BASICSUPPORT) {
        return DescribeAccess(request);
    }
    if (request->Property == nullptr || request->PropertyLength < kSourceProperty) {
        return STATUS_UNSUCCESSFUL;
    }
    CVoiceParams& voice = pin->VoiceParams;
    CListenerContext* context = BoundListenerContext(*filter, voice, request);
    if (context == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    // Even a get moves the context's voices over to this version.
    filter->SetGlobalReverbActive(0);
    context->SetApiVersion(set.Version);

    const ULONG rawId = request->Item->Id;
    const ULONG id = set.Deferrable ? rawId & ~kDeferredId : rawId;
    const bool get = (request->Flags & KSPROPERTY_TYPE_GET) != 0;
    const bool put = !get && (request->Flags & KSPROPERTY_TYPE_SET) != 0;
    const bool done = (get || put) && exchange(request, voice, id, get);
    if (done && put) {
        if (set.Version == ApiVersionI3dl2) {
            context->AnnounceUnlessBatching();
        } else if (!set.Deferrable || (rawId & kDeferredId) == 0) {
            context->MarkChanged(CListenerContext::ListenerChanged);
        }
    }
    if (!done && set.Version == ApiVersionOrb4) {
        context->Orb4.SetLastError(kRefusedRequest);
    } else if (!done && set.Version == ApiVersionOrb5) {
        context->Orb5.SetLastError(kRefusedRequest);
    }
    context->Release();
    return done ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

bool ExchangeOrb1(PropertyRequest* request, CVoiceParams& voice, ULONG id, bool get)
{
    if (id > 1 || request->Value == nullptr || request->ValueLength < sizeof(float)) {
        return false;
    }
    if (get) {
        const float mix = voice.Orb1.ReverbMix();
        std::memcpy(request->Value, &mix, sizeof(mix));
        request->ValueLength = sizeof(mix);
        return true;
    }
    float mix;
    std::memcpy(&mix, request->Value, sizeof(mix));
    return id == 0 ? voice.Orb1.SetAll(&mix) : voice.Orb1.SetReverbMix(mix);
}

template <class Record> bool ExchangeOrbSource(PropertyRequest* request, Record& record, ULONG version, ULONG id, bool get)
{
    if (id == 1) {
        return ExchangeWords(request, record, WordId{0, Record::FieldCount, false}, get);
    }
    if (id < kFirstArrayId) {
        return ExchangeTable(request, record, kOrb3Ids, id, get);
    }
    if (id <= kActiveSlotsId) {
        return ExchangeArray(request, record, version, id, get);
    }
    // Version 5 adds its macro effects factor; the two ids after it are listed but never served.
    return version == 5 && id == kMacroFxId && ExchangeWords(request, record, kMacroFx, get);
}

constexpr SourceSet kOrb1Set{&CapabilityRecord::Orb1, ApiVersionOrb1, false};
constexpr SourceSet kOrb2Set{&CapabilityRecord::Orb2, ApiVersionOrb2, true};
constexpr SourceSet kOrb3Set{&CapabilityRecord::Orb3, ApiVersionOrb3, true};
constexpr SourceSet kOrb4Set{&CapabilityRecord::Orb4, ApiVersionOrb4, true};
constexpr SourceSet kOrb5Set{&CapabilityRecord::Orb5, ApiVersionOrb5, true};
constexpr SourceSet kI3dl2Set{&CapabilityRecord::I3dl2, ApiVersionI3dl2, false};

}  // namespace

NTSTATUS Orb1BufferHandler(PropertyRequest* request) { return HandleSource(request, kOrb1Set, ExchangeOrb1); }

NTSTATUS Orb2BufferHandler(PropertyRequest* request)
{
    return HandleSource(request, kOrb2Set, [](PropertyRequest* r, CVoiceParams& voice, ULONG id, bool get) {
        return ExchangeTable(r, voice.Orb2, kOrb2Ids, id, get);
    });
}

NTSTATUS Orb3BufferHandler(PropertyRequest* request)
{
    return HandleSource(request, kOrb3Set, [](PropertyRequest* r, CVoiceParams& voice, ULONG id, bool get) {
        return ExchangeTable(r, voice.Orb3, kOrb3Ids, id, get);
    });
}

NTSTATUS Orb4SourceHandler(PropertyRequest* request)
{
    return HandleSource(request, kOrb4Set, [](PropertyRequest* r, CVoiceParams& voice, ULONG id, bool get) {
        return ExchangeOrbSource(r, voice.Orb4, 4, id, get);
    });
}

NTSTATUS Orb5SourceHandler(PropertyRequest* request)
{
    return HandleSource(request, kOrb5Set, [](PropertyRequest* r, CVoiceParams& voice, ULONG id, bool get) {
        return ExchangeOrbSource(r, voice.Orb5, 5, id, get);
    });
}

NTSTATUS I3dl2BufferHandler(PropertyRequest* request)
{
    return HandleSource(request, kI3dl2Set, [](PropertyRequest* r, CVoiceParams& voice, ULONG id, bool get) {
        return ExchangeTable(r, voice.I3dl2, kI3dl2Ids, id, get);
    });
}

void FillSourceHandlers(ControlSurfaceHandlers& handlers)
{
    handlers.Orb1Buffer = Orb1BufferHandler;
    handlers.Orb2Buffer = Orb2BufferHandler;
    handlers.Orb3Buffer = Orb3BufferHandler;
    handlers.Orb4Source = Orb4SourceHandler;
    handlers.Orb5Source = Orb5SourceHandler;
    handlers.I3dl2Buffer = I3dl2BufferHandler;
}
