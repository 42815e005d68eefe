/*
 * Turns property requests made on a 3D voice pin into reads and writes of three records: the
 * listener's, the voice's buffer record and its source extent. A handler resolves the filter and
 * pin, answers basic-support queries, checks id and size, and lets a Get or Set switch copy the
 * value out or in. Listener requests look up their context by the id behind the node header, while
 * buffer requests use the context the voice is bound to, binding it on first need. A successful
 * listener or buffer set ends with an announcement on that context; extent requests use no
 * context.
 */
#include "driver/control/ds3d_properties.h"

#include <array>
#include <cstring>

#include "driver/control/control_sets.h"
#include "driver/control/filter_context.h"
#include "driver/control/voice_pin.h"
#include "driver/control/voice_pin_properties.h"
#include "driver/core/device/filter_device.h"

namespace {

// The node header, then the 64-bit listener id.
constexpr ULONG kDs3dPropertyBytes = sizeof(KSP_NODE) + sizeof(LONGLONG);

// Value sizes by id, for get and for set.
constexpr std::array<ULONG, 9> kListenerValueBytes{60, 12, 12, 24, 4, 4, 4, 4, 4};
// Indexed by property id: entry 0 is the whole record and entry 3 the pair of cone angles.
// CheckRequest takes the array's size as the id limit, so a new id needs an entry here and a case
// in both switches.
constexpr std::array<ULONG, 9> kBufferValueBytes{60, 12, 12, 8, 12, 4, 4, 4, 4};
// The batch flag lives in the context, not in the listener record, so a whole-record get or set
// (id 0) leaves it alone.
constexpr ULONG kListenerBatch = 7;
// Handled before the context lookup in DS3DListenerHandler, because it must also work while the
// context does not exist yet.
constexpr ULONG kListenerAllocation = 8;

// A null target, or one that is not a filter context, gives null, which the callers turn into
// STATUS_UNSUCCESSFUL.
CFilterContext* Ds3dFilterOf(const PropertyRequest* request)
{
    return request->Target ? dynamic_cast<CFilterContext*>(request->Target) : nullptr;
}

// Precondition: the property holds at least kDs3dPropertyBytes. CheckRequest establishes that, so
// call this only after it has passed.
LONGLONG ListenerIdOf(const PropertyRequest* request)
{
    // Copied bytewise, so the client's buffer needs no particular alignment for a 64-bit read.
    LONGLONG id = 0;
    std::memcpy(&id, static_cast<const BYTE*>(request->Property) + sizeof(KSP_NODE), sizeof(id));
    return id;
}

// A get or set of the two sets once its property, id, value size and verb were checked.
struct Ds3dRequest {
    ULONG Id = 0;
    bool Get = false;
};

// Leaves `out` untouched on failure. A value buffer may be longer than needed but not shorter:
// buffer id 3 passes with 8 bytes or more and fails with 7.
bool CheckRequest(PropertyRequest* request, const std::array<ULONG, 9>& sizes, Ds3dRequest& out)
{
    if (request->PropertyLength < kDs3dPropertyBytes || request->Property == nullptr) {
        return false;
    }
    const ULONG id = request->Item->Id;
    // The id limit is tested first, since sizes[id] must not be read for id 9 or above.
    if (id >= sizes.size() || request->Value == nullptr || request->ValueLength < sizes[id]) {
        return false;
    }
    if ((request->Flags & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET)) == 0) {
        return false;
    }
    out.Id = id;
    // A request carrying both verb flags counts as a get.
    out.Get = (request->Flags & KSPROPERTY_TYPE_GET) != 0;
    return true;
}

// The caller must have checked that the value holds sizeof(T) bytes, and T must be trivially
// copyable. Working on a copy also means the stores check and keep the same bytes, even if the
// buffer changes meanwhile.
template <class T> T ReadValue(const PropertyRequest* request)
{
    T value;
    std::memcpy(&value, request->Value, sizeof(value));
    return value;
}

// Reports the size actually written: a get of a single vector into a 64-byte buffer comes back
// with ValueLength 12.
template <class T> void WriteValue(PropertyRequest* request, const T& value)
{
    std::memcpy(request->Value, &value, sizeof(value));
    request->ValueLength = sizeof(value);
}

// Two vectors exchanged as one value: the listener's front and top, the extent's two box corners,
// or its front and up.
struct VectorPair {
    Ds3dVector First;
    Ds3dVector Second;
};
// Two vectors of 12 bytes. The size tables promise 24 for these ids, so padding here would make
// the copies run past the checked length.
static_assert(sizeof(VectorPair) == 24);

// Both angles travel together, so that SetConeAngles can judge them as a pair.
struct ConeAngles {
    ULONG Inside;
    ULONG Outside;
};
static_assert(sizeof(ConeAngles) == 8);

// Takes no lock: fields are read through ReadParam, word by word, because other request threads
// may be storing at the same time.
bool GetListener(PropertyRequest* request, ULONG id, CListenerContext& context)
{
    const Ds3dListenerParams& l = context.Listener;
    switch (id) {
    case 0: WriteValue(request, l.GetAll()); return true;
    case 1: WriteValue(request, ReadParamVector(l.Position)); return true;
    case 2: WriteValue(request, ReadParamVector(l.Velocity)); return true;
    case 3: WriteValue(request, VectorPair{ReadParamVector(l.OrientFront), ReadParamVector(l.OrientTop)}); return true;
    case 4: WriteValue(request, ReadParam(l.DistanceFactor)); return true;
    case 5: WriteValue(request, ReadParam(l.RolloffFactor)); return true;
    case 6: WriteValue(request, ReadParam(l.DopplerFactor)); return true;
    case kListenerBatch: WriteValue(request, context.Batch.load()); return true;
    default: return false;
    }
}

// Returns the record's own verdict, so a refused value becomes a failed request and is not
// announced.
bool SetListener(const PropertyRequest* request, ULONG id, CListenerContext& context)
{
    Ds3dListenerParams& l = context.Listener;
    switch (id) {
    case 0: return l.SetAll(ReadValue<Ds3dListenerRecord>(request));
    case 1: return l.SetPosition(ReadValue<Ds3dVector>(request));
    case 2: return l.SetVelocity(ReadValue<Ds3dVector>(request));
    case 3: {
        const auto pair = ReadValue<VectorPair>(request);
        return l.SetOrientation(pair.First, pair.Second);
    }
    case 4: return l.SetDistanceFactor(ReadValue<float>(request));
    case 5: return l.SetRolloffFactor(ReadValue<float>(request));
    case 6: return l.SetDopplerFactor(ReadValue<float>(request));
    // Stored before the handler calls AnnounceUnlessBatching, so that call runs with the new flag
    // already in place.
    case kListenerBatch: context.Batch.store(ReadValue<ULONG>(request)); return true;
    default: return false;
    }
}

// The initialisers follow the field order of Ds3dBufferRecord; reordering its fields means
// reordering them here.
Ds3dBufferRecord BufferRecordOf(const Ds3dBufferParams& b)
{
    return {ReadParamVector(b.Position), ReadParamVector(b.Velocity), ReadParam(b.InsideConeAngle),
            ReadParam(b.OutsideConeAngle), ReadParamVector(b.ConeOrientation), ReadParam(b.ConeOutsideVolume),
            ReadParam(b.MinDistance), ReadParam(b.MaxDistance), ReadParam(b.Mode)};
}

bool GetBuffer(PropertyRequest* request, ULONG id, const Ds3dBufferParams& b)
{
    switch (id) {
    case 0: WriteValue(request, BufferRecordOf(b)); return true;
    case 1: WriteValue(request, ReadParamVector(b.Position)); return true;
    case 2: WriteValue(request, ReadParamVector(b.Velocity)); return true;
    case 3: WriteValue(request, ConeAngles{ReadParam(b.InsideConeAngle), ReadParam(b.OutsideConeAngle)}); return true;
    case 4: WriteValue(request, ReadParamVector(b.ConeOrientation)); return true;
    case 5: WriteValue(request, ReadParam(b.ConeOutsideVolume)); return true;
    case 6: WriteValue(request, ReadParam(b.MinDistance)); return true;
    case 7: WriteValue(request, ReadParam(b.MaxDistance)); return true;
    case 8: WriteValue(request, ReadParam(b.Mode)); return true;
    default: return false;
    }
}

// The template argument of each read must match the size in kBufferValueBytes for that id, as only
// that many bytes were checked.
bool SetBuffer(const PropertyRequest* request, ULONG id, Ds3dBufferParams& b)
{
    switch (id) {
    case 0: return b.SetAll(ReadValue<Ds3dBufferRecord>(request));
    case 1: return b.SetPosition(ReadValue<Ds3dVector>(request));
    case 2: return b.SetVelocity(ReadValue<Ds3dVector>(request));
    case 3: {
        const auto angles = ReadValue<ConeAngles>(request);
        return b.SetConeAngles(angles.Inside, angles.Outside);
    }
    case 4: return b.SetConeOrientation(ReadValue<Ds3dVector>(request));
    case 5: return b.SetConeOutsideVolume(ReadValue<LONG>(request));
    case 6: return b.SetMinDistance(ReadValue<float>(request));
    case 7: return b.SetMaxDistance(ReadValue<float>(request));
    case 8: return b.SetMode(ReadValue<ULONG>(request));
    default: return false;
    }
}

// The source-extent values by id: the whole record, the box, the orientation, the mode word.
constexpr std::array<ULONG, 4> kExtentValueBytes{52, 24, 24, 4};
// Divides the set between its two handlers: ids below it belong to SourceExtentHandler, this one
// to SourceExtentModeHandler.
constexpr ULONG kExtentModeId = 3;

// Takes one copy of the whole extent and cuts the requested part out of it.
bool GetExtent(PropertyRequest* request, ULONG id, const Ds3dBufferParams& b)
{
    const Ds3dExtentRecord extent = b.GetExtentAll();
    switch (id) {
    case 0: WriteValue(request, extent); return true;
    case 1: WriteValue(request, VectorPair{extent.CornerA, extent.CornerB}); return true;
    case 2: WriteValue(request, VectorPair{extent.Front, extent.Up}); return true;
    case kExtentModeId: WriteValue(request, extent.Mode); return true;
    default: return false;
    }
}

// `modeSupported` matters only for the whole record. Id 3 needs no such test, because its handler
// is already gated by the same capability byte.
bool SetExtent(const PropertyRequest* request, ULONG id, Ds3dBufferParams& b, bool modeSupported)
{
    switch (id) {
    case 0: {
        // The client's buffer stays as it was sent; only the stored copy loses an unsupported mode.
        Ds3dExtentRecord extent = ReadValue<Ds3dExtentRecord>(request);
        // On a device without the mode capability, a record sent with Mode 1 is stored with Mode
        // 0, and the request still succeeds if the rest is accepted.
        if (!modeSupported) {
            extent.Mode = 0;
        }
        return b.SetExtentAll(extent);
    }
    case 1: {
        const auto box = ReadValue<VectorPair>(request);
        b.SetExtent(box.First, box.Second);
        return true;
    }
    case 2: {
        const auto orientation = ReadValue<VectorPair>(request);
        return b.SetExtentOrientation(orientation.First, orientation.Second);
    }
    case kExtentModeId: b.SetExtentMode(ReadValue<ULONG>(request)); return true;
    default: return false;
    }
}

// Ids `first` to `last` of the source-extent set on a 3D voice, when the device has the `gate` byte. No
// context is needed and nothing is marked: rendering never reads the extent.
NTSTATUS HandleExtent(PropertyRequest* request, BYTE CapabilityRecord::*gate, ULONG first, ULONG last)
{
    CFilterContext* filter = Ds3dFilterOf(request);
    CVoicePin* pin = ThreeDVoicePinOf(request);
    if (filter == nullptr || pin == nullptr || filter->Device() == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    const CapabilityRecord& capabilities = filter->Device()->Capabilities();
    // Tested before the basic-support branch, so a device lacking the capability also refuses the
    // query about access.
    if (capabilities.*gate == 0) {
        return STATUS_UNSUCCESSFUL;
    }
    if (request->Flags & KSPROPERTY_TYPE_BASICSUPPORT) {
        return DescribeAccess(request);
    }
    const ULONG id = request->Item->Id;
    // The range test comes first and keeps the table index within bounds, as `last` is at most 3.
    // The property length is not tested, because no listener id is read here.
    if (id < first || id > last || request->Value == nullptr || request->ValueLength < kExtentValueBytes[id]) {
        return STATUS_UNSUCCESSFUL;
    }
    Ds3dBufferParams& b = pin->VoiceParams.Ds3d;
    bool done = false;
    // With neither verb flag set, `done` stays false and the request fails.
    if (request->Flags & KSPROPERTY_TYPE_GET) {
        done = GetExtent(request, id, b);
    } else if (request->Flags & KSPROPERTY_TYPE_SET) {
        done = SetExtent(request, id, b, capabilities.SourceExtentMode != 0);
    }
    return done ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

}  // namespace

CListenerContext* BoundListenerContext(CFilterContext& filter, CVoiceParams& voice, const PropertyRequest* request)
{
    // Once bound, a voice keeps its context, and the listener id in later requests is not looked
    // at.
    if (CListenerContext* context = voice.GetContext()) {
        return context;
    }
    if (CListenerContext* found = filter.ListenerContexts().Find(ListenerIdOf(request))) {
        // Two first requests may race: the loser's AddVoice is refused, and it acts on the winner's context.
        found->AddVoice(voice);
        // Drops only the reference Find gave. The caller's reference comes from GetContext below,
        // which also gives null when no context was found.
        found->Release();
    }
    return voice.GetContext();
}

// The pin only has to be a 3D voice; the record served belongs to the context named by the
// listener id. Until an allocation set has added that context, the other ids fail.
NTSTATUS DS3DListenerHandler(PropertyRequest* request)
{
    CFilterContext* filter = Ds3dFilterOf(request);
    if (filter == nullptr || ThreeDVoicePinOf(request) == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    // Answered before CheckRequest, which would refuse a query that has no value buffer or carries
    // no get or set flag.
    if (request->Flags & KSPROPERTY_TYPE_BASICSUPPORT) {
        return DescribeAccess(request);
    }
    Ds3dRequest r;
    if (!CheckRequest(request, kListenerValueBytes, r)) {
        return STATUS_UNSUCCESSFUL;
    }
    CListenerContextList& contexts = filter->ListenerContexts();
    const LONGLONG listenerId = ListenerIdOf(request);
    if (r.Id == kListenerAllocation) {
        if (r.Get) {
            CListenerContext* context = contexts.Find(listenerId);
            WriteValue(request, static_cast<ULONG>(context != nullptr ? 1 : 0));
            if (context != nullptr) {
                context->Release();
            }
            return STATUS_SUCCESS;
        }
        // Any non-zero value allocates, zero removes: 1 and 5 both call Add. The list's own result
        // decides the status.
        const LONG done = ReadValue<ULONG>(request) != 0 ? contexts.Add(listenerId) : contexts.Remove(listenerId);
        return done != 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
    }
    CListenerContext* context = contexts.Find(listenerId);
    if (context == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    bool done;
    if (r.Get) {
        done = GetListener(request, r.Id, *context);
    } else {
        done = SetListener(request, r.Id, *context);
        if (done) {
            context->AnnounceUnlessBatching();
        }
    }
    context->Release();
    return done ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// A get reads the voice's own record but still needs a context, so it too binds an unbound voice
// and fails when the listener does not exist.
NTSTATUS DS3DBufferHandler(PropertyRequest* request)
{
    CFilterContext* filter = Ds3dFilterOf(request);
    CVoicePin* pin = ThreeDVoicePinOf(request);
    if (filter == nullptr || pin == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    if (request->Flags & KSPROPERTY_TYPE_BASICSUPPORT) {
        return DescribeAccess(request);
    }
    Ds3dRequest r;
    if (!CheckRequest(request, kBufferValueBytes, r)) {
        return STATUS_UNSUCCESSFUL;
    }
    CVoiceParams& voice = pin->VoiceParams;
    CListenerContext* context = BoundListenerContext(*filter, voice, request);
    if (context == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    bool done;
    if (r.Get) {
        done = GetBuffer(request, r.Id, voice.Ds3d);
    } else {
        done = SetBuffer(request, r.Id, voice.Ds3d);
        // A refused value is not announced.
        if (done) {
            context->AnnounceUnlessBatching();
        }
    }
    // Balances the reference from BoundListenerContext on both the get and the set path.
    context->Release();
    return done ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS SourceExtentHandler(PropertyRequest* request)
{
    return HandleExtent(request, &CapabilityRecord::SourceExtent, 0, kExtentModeId - 1);
}

// First and last are the same id, so this handler accepts the mode word alone.
NTSTATUS SourceExtentModeHandler(PropertyRequest* request)
{
    return HandleExtent(request, &CapabilityRecord::SourceExtentMode, kExtentModeId, kExtentModeId);
}

void FillDs3dHandlers(ControlSurfaceHandlers& handlers)
{
    handlers.DS3DListener = DS3DListenerHandler;
    handlers.DS3DBuffer = DS3DBufferHandler;
    handlers.SourceExtent = SourceExtentHandler;
    handlers.SourceExtentMode = SourceExtentModeHandler;
}
