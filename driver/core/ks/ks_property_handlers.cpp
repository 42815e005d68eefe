/*
 * Answers the generic KS property requests, largely from the target object's filter descriptor.
 * The pin and topology handlers check the length of the request's property block, copy it to a
 * local structure, choose the fact by property id and pass it to an answer helper. The helpers end
 * in AnswerBuilt, which keeps the size-query and short-buffer conventions in one place. Processor
 * resources, basic support and data intersection follow rules of their own. ValueLength is the
 * buffer size on entry and the bytes answered or needed on return.
 */
#include "driver/core/ks/ks_property_handlers.h"

#include <cstring>

#include "driver/core/ks/ks_object.h"
#include "driver/core/base/sample_format.h"
#include "platform/ks/ks_ids.h"

namespace {

// Answers size bytes built by write(out) once the buffer is known to hold them.
template <typename Write>
NTSTATUS AnswerBuilt(PropertyRequest* request, ULONG size, Write write)
{
    if (!request->Value || request->ValueLength == 0) {
        request->ValueLength = size;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (request->ValueLength < size) return STATUS_INVALID_PARAMETER;
    // Clearing first gives defined bytes to whatever write skips, such as the alignment gaps
    // between data ranges.
    std::memset(request->Value, 0, size);
    write(static_cast<BYTE*>(request->Value));
    request->ValueLength = size;
    return STATUS_SUCCESS;
}

// Sends an array as a KSMULTIPLE_ITEM header, whose Size counts the header too, followed by the
// packed items. A count of 0 is not an error: the answer is then the 8-byte header alone and items
// is not read.
template <typename T>
NTSTATUS AnswerList(PropertyRequest* request, const T* items, ULONG count)
{
    const ULONG size = static_cast<ULONG>(sizeof(KSMULTIPLE_ITEM) + sizeof(T) * count);
    return AnswerBuilt(request, size, [&](BYTE* out) {
        const KSMULTIPLE_ITEM header{size, count};
        std::memcpy(out, &header, sizeof(header));
        if (count) std::memcpy(out + sizeof(header), items, sizeof(T) * count);
    });
}

// The size is the string's Length, which counts bytes: a name of 5 characters answers 10. A string
// without text never reaches AnswerValue; the caller picks the status that reports it.
NTSTATUS AnswerString(PropertyRequest* request, const UNICODE_STRING& text, NTSTATUS whenEmpty)
{
    if (!text.Buffer || text.Length == 0) return whenEmpty;
    return AnswerValue(request, text.Buffer, text.Length);
}

// Data ranges back to back in a KSMULTIPLE_ITEM, each starting 8-aligned as KS lists are walked.
NTSTATUS AnswerRanges(PropertyRequest* request, const PinDescriptor& pin)
{
    // This loop must add up sizes exactly as the copy loop below advances its offset, or the copy
    // would run past the checked buffer. Two ranges of 84 bytes give 8 + 84 = 92, aligned to 96,
    // then 180; the last range gets no padding.
    ULONG size = sizeof(KSMULTIPLE_ITEM);
    ULONG count = 0;
    for (ULONG i = 0; i < pin.DataRangeCount; ++i) {
        if (!pin.DataRanges[i]) continue;
        size = Align8(size) + pin.DataRanges[i]->FormatSize;
        ++count;
    }
    return AnswerBuilt(request, size, [&](BYTE* out) {
        const KSMULTIPLE_ITEM header{size, count};
        std::memcpy(out, &header, sizeof(header));
        ULONG offset = sizeof(KSMULTIPLE_ITEM);
        for (ULONG i = 0; i < pin.DataRangeCount; ++i) {
            if (!pin.DataRanges[i]) continue;
            offset = Align8(offset);
            std::memcpy(out + offset, pin.DataRanges[i], pin.DataRanges[i]->FormatSize);
            offset += pin.DataRanges[i]->FormatSize;
        }
    });
}

// Looks for the first pair of client range and pin range the object can intersect, taking client
// ranges in the client's order and, for each, the pin's ranges in descriptor order.
// STATUS_NOT_IMPLEMENTED means keep looking; any other status, a failure included, ends both loops
// and is the answer.
NTSTATUS Intersect(PropertyRequest* request, CKsObject* object, ULONG pinId, const PinDescriptor& pin)
{
    if (request->PropertyLength < sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM)) return STATUS_INVALID_PARAMETER;
    const auto* base = static_cast<const BYTE*>(request->Property);
    KSMULTIPLE_ITEM list{};
    std::memcpy(&list, base + sizeof(KSP_PIN), sizeof(list));
    if (list.Count == 0) return object->RouteRequest(request->Irp);

    // Client ranges are walked only while they lie whole inside the property, 8-aligned, each at least
    // a KSDATARANGE, never beyond what the list's own size covers.
    ULONG end = request->PropertyLength;
    // A Size too small to cover its own header is ignored, and the property length alone bounds
    // the walk. With a 200-byte property and a Size of 96, the 32-byte KSP_PIN puts the end at
    // 128.
    if (list.Size >= sizeof(KSMULTIPLE_ITEM) && sizeof(KSP_PIN) + list.Size < end) end = sizeof(KSP_PIN) + list.Size;
    NTSTATUS status = STATUS_NOT_IMPLEMENTED;
    ULONG offset = sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM);
    for (ULONG n = 0; n < list.Count && status == STATUS_NOT_IMPLEMENTED; ++n) {
        offset = Align8(offset);
        if (offset > end || end - offset < sizeof(KSDATARANGE)) break;
        const auto* client = reinterpret_cast<const KSDATARANGE*>(base + offset);
        if (client->FormatSize < sizeof(KSDATARANGE) || client->FormatSize > end - offset) break;
        for (ULONG r = 0; r < pin.DataRangeCount && status == STATUS_NOT_IMPLEMENTED; ++r) {
            const KSDATARANGE* own = pin.DataRanges[r];
            if (!own || !DataFormatMatches(own, client)) continue;
            ULONG written = 0;
            status = object->IntersectDataRange(pinId, client, own, request->ValueLength, request->Value, &written);
            // Only a final answer may replace ValueLength, since the next pair still needs the
            // real buffer length.
            if (status != STATUS_NOT_IMPLEMENTED) request->ValueLength = written;
        }
        offset += client->FormatSize;
    }
    // Also reached when the walk stopped at a malformed range or no formats matched: the routed
    // request then supplies the status.
    if (status == STATUS_NOT_IMPLEMENTED) return object->RouteRequest(request->Irp);
    return status;
}

}  // namespace

NTSTATUS AnswerBasicSupport(PropertyRequest* request)
{
    if (!request->Value || request->ValueLength < sizeof(ULONG)) return STATUS_UNSUCCESSFUL;
    // The basic-support bit is not a kind of access, so it is masked out: an item flagged get, set
    // and basic support reports get and set. A request without an item reports no access.
    const ULONG access = request->Item ? request->Item->Flags & ~KSPROPERTY_TYPE_BASICSUPPORT : 0;
    if (request->ValueLength >= sizeof(KSPROPERTY_DESCRIPTION)) {
        KSPROPERTY_DESCRIPTION description{};
        description.AccessFlags = access;
        description.DescriptionSize = sizeof(KSPROPERTY_DESCRIPTION);
        std::memcpy(request->Value, &description, sizeof(description));
        request->ValueLength = sizeof(KSPROPERTY_DESCRIPTION);
    } else {
        std::memcpy(request->Value, &access, sizeof(access));
        request->ValueLength = sizeof(ULONG);
    }
    return STATUS_SUCCESS;
}

NTSTATUS AnswerValue(PropertyRequest* request, const void* data, ULONG size)
{
    return AnswerBuilt(request, size, [&](BYTE* out) { std::memcpy(out, data, size); });
}

// Unlike the handlers built on AnswerValue, a get with no buffer or fewer than 4 bytes fails and
// no size is reported. Basic support is tested first, so it wins if several flag bits are set.
NTSTATUS CpuResourcesHandler(PropertyRequest* request)
{
    if (request->Flags & KSPROPERTY_TYPE_BASICSUPPORT) return AnswerBasicSupport(request);
    if ((request->Flags & KSPROPERTY_TYPE_GET) && request->Value && request->ValueLength >= sizeof(ULONG)) {
        const ULONG answer = KSAUDIO_CPU_RESOURCES_NOT_HOST_CPU;
        std::memcpy(request->Value, &answer, sizeof(answer));
        request->ValueLength = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS ReservedPropertyHandler(PropertyRequest*) { return STATUS_UNSUCCESSFUL; }

NTSTATUS PinPropertyHandler(PropertyRequest* request)
{
    CKsObject* object = request->Target;
    if (!object || !request->Property || request->PropertyLength < sizeof(KSP_PIN)) return STATUS_INVALID_PARAMETER;
    CFilterDescriptor& d = object->Descriptor();
    KSP_PIN property{};
    std::memcpy(&property, request->Property, sizeof(property));
    const ULONG id = property.Property.Id;
    // The pin count belongs to the filter, so it is answered before PinId is checked; a client
    // that has not yet learned the count needs no valid pin id.
    if (id == KSPROPERTY_PIN_CTYPES) return AnswerValue(request, &d.PinCount, sizeof(ULONG));
    if (property.PinId >= d.PinCount) return STATUS_INVALID_PARAMETER;
    const ULONG pinId = property.PinId;
    const PinDescriptor& pin = d.Pins[pinId];

    switch (id) {
    case KSPROPERTY_PIN_CINSTANCES: {
        const KSPIN_CINSTANCES answer{pin.InstancesPossible, object->InstanceCount(pinId)};
        return AnswerValue(request, &answer, sizeof(answer));
    }
    case KSPROPERTY_PIN_DATAFLOW:
        return AnswerValue(request, &pin.DataFlow, sizeof(ULONG));
    case KSPROPERTY_PIN_DATARANGES:
        return AnswerRanges(request, pin);
    case KSPROPERTY_PIN_DATAINTERSECTION:
        return Intersect(request, object, pinId, pin);
    case KSPROPERTY_PIN_INTERFACES:
        return AnswerList(request, pin.Interfaces, pin.InterfaceCount);
    case KSPROPERTY_PIN_MEDIUMS:
        return AnswerList(request, pin.Mediums, pin.MediumCount);
    case KSPROPERTY_PIN_COMMUNICATION:
        return AnswerValue(request, &pin.Communication, sizeof(ULONG));
    case KSPROPERTY_PIN_GLOBALCINSTANCES: {
        const KSPIN_CINSTANCES answer{pin.GlobalInstancesPossible, object->InstanceCount(pinId)};
        return AnswerValue(request, &answer, sizeof(answer));
    }
    case KSPROPERTY_PIN_NECESSARYINSTANCES:
        return AnswerValue(request, &pin.InstancesNecessary, sizeof(ULONG));
    case KSPROPERTY_PIN_PHYSICALCONNECTION:
        return AnswerString(request, pin.PhysicalConnection, STATUS_NOT_FOUND);
    case KSPROPERTY_PIN_CATEGORY:
        return AnswerValue(request, &pin.Category, sizeof(GUID));
    case KSPROPERTY_PIN_NAME:
        return AnswerString(request, pin.Name, STATUS_OBJECT_NAME_NOT_FOUND);
    default:
        return STATUS_UNSUCCESSFUL;
    }
}

NTSTATUS TopologyPropertyHandler(PropertyRequest* request)
{
    CKsObject* object = request->Target;
    if (!object || !request->Property || request->PropertyLength < sizeof(KSPROPERTY)) return STATUS_INVALID_PARAMETER;
    CFilterDescriptor& d = object->Descriptor();
    KSPROPERTY property{};
    std::memcpy(&property, request->Property, sizeof(property));
    switch (property.Id) {
    case KSPROPERTY_TOPOLOGY_CATEGORIES:
        return AnswerList(request, d.Categories, d.CategoryCount);
    // The type GUIDs lie inside separate node descriptors, so they are gathered one by one rather
    // than passed to AnswerList. Three nodes give 8 + 3 * 16 = 56 bytes.
    case KSPROPERTY_TOPOLOGY_NODES: {
        const ULONG size = static_cast<ULONG>(sizeof(KSMULTIPLE_ITEM) + sizeof(GUID) * d.NodeCount);
        return AnswerBuilt(request, size, [&](BYTE* out) {
            const KSMULTIPLE_ITEM header{size, d.NodeCount};
            std::memcpy(out, &header, sizeof(header));
            for (ULONG i = 0; i < d.NodeCount; ++i)
                std::memcpy(out + sizeof(header) + sizeof(GUID) * i, &d.Nodes[i].Type, sizeof(GUID));
        });
    }
    case KSPROPERTY_TOPOLOGY_CONNECTIONS:
        return AnswerList(request, d.Connections, d.ConnectionCount);
    case KSPROPERTY_TOPOLOGY_NAME: {
        if (request->PropertyLength < sizeof(KSP_NODE)) return STATUS_INVALID_PARAMETER;
        KSP_NODE node{};
        std::memcpy(&node, request->Property, sizeof(node));
        if (node.NodeId >= d.NodeCount) return STATUS_INVALID_PARAMETER;
        return AnswerString(request, d.Nodes[node.NodeId].Name, STATUS_OBJECT_NAME_NOT_FOUND);
    }
    default:
        return STATUS_UNSUCCESSFUL;
    }
}
