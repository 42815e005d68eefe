/*
 * Copies the lower filter's description into this filter's own descriptor by sending it one
 * synchronous KS property request after another, then routes requests and creates pins on top of
 * that copy. The constructor opens the path, references the file object and only then mirrors,
 * because every request is addressed through that file object. Variable-length replies are
 * temporary pool blocks whose contents are copied into descriptor arrays before the block is
 * freed. A query that fails leaves the matching part of the descriptor as it was, so mirroring has
 * no status of its own. Later requests go to the pin on the file object, or are readdressed to the
 * lower filter.
 */
#include "driver/core/streams/ks_filter.h"

#include <cstring>

#include "driver/core/base/descriptor_pool.h"
#include "driver/core/device/ks_device.h"
#include "driver/core/streams/lower_request.h"
#include "driver/core/streams/pass_through_pin.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_ids.h"

namespace {

constexpr ULONG kGuidBytes = sizeof(GUID);

// Rounds up to a multiple of 8: 84 becomes 88, and 88 stays 88.
ULONG AlignUp8(ULONG value) { return (value + 7u) & ~7u; }

// The items of a KSMULTIPLE_ITEM reply that lie inside it: its own count, never more than its bytes hold.
ULONG ItemsInside(const BYTE* reply, ULONG size, ULONG itemSize)
{
    // A reply too short for the header counts as no items, which also keeps the subtraction below
    // from wrapping.
    if (!reply || size < sizeof(KSMULTIPLE_ITEM)) return 0;
    KSMULTIPLE_ITEM header;
    std::memcpy(&header, reply, sizeof(header));
    // With 24-byte items, a 32-byte reply has room for (32 - 8) / 24 = 1 item, so a header that
    // claims 5 still yields 1.
    const ULONG room = (size - sizeof(KSMULTIPLE_ITEM)) / itemSize;
    return header.Count < room ? header.Count : room;
}

// Copies raw bytes, so T must be a plain structure. The result is null when the allocation fails,
// and the caller must then leave its count alone too. Callers test for a zero count before coming
// here.
template <typename T>
T* CopyItems(const BYTE* source, ULONG count)
{
    T* items = AllocDescriptorArray<T>(count);
    if (items) std::memcpy(items, source, sizeof(T) * count);
    return items;
}

} // namespace

// Wraps the GUIDs in a temporary table so that the ordinary MergeSets does the joining. An empty
// or null list is a success that changes nothing, which lets MergeSetSupport pass on the result of
// a failed copy without checking it.
NTSTATUS MergeItemlessSets(RuntimeAutomationTable& table, const GUID* sets, ULONG count)
{
    if (!sets || count == 0) return STATUS_SUCCESS;
    RuntimeAutomationTable addition{};
    addition.PropertySets = AllocDescriptorArray<PropertySet>(count);
    if (!addition.PropertySets) return STATUS_INSUFFICIENT_RESOURCES;
    addition.PropertySetCount = count;
    for (ULONG i = 0; i < count; ++i) addition.PropertySets[i] = PropertySet{sets[i], 0, nullptr};
    NTSTATUS status = table.MergeSets(addition);
    // The temporary table is freed whether or not the merge succeeded; the merge status is what
    // the caller gets.
    addition.FreeSets();
    return status;
}

// A constructor cannot return a status, so m_OpenStatus records the first step that failed, and
// the object stays destructible at each early return. The name starts empty and is set only after
// the lower filter has been mirrored.
CKsFilter::CKsFilter(CKsDevice* device, PDEVICE_OBJECT lowerDevice, const UNICODE_STRING& interfacePath)
    : CKsObject(device, device ? &device->Objects() : nullptr, CUnicodeString()), m_LowerDevice(lowerDevice)
{
    m_OpenStatus = OpenKernelFile(interfacePath, nullptr, FILE_WRITE_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &m_LowerHandle);
    if (!NT_SUCCESS(m_OpenStatus)) {
        // The destructor closes any handle that is not null, so a failed open must leave null
        // here.
        m_LowerHandle = nullptr;
        return;
    }
    m_OpenStatus = ReferenceFileObject(m_LowerHandle, &m_LowerFileObject);
    // The handle stays open in this case and is closed by the destructor.
    if (!NT_SUCCESS(m_OpenStatus)) return;
    Mirror();

    // The filter answers to the interface's reference string: "\" and the path's last element.
    const USHORT chars = interfacePath.Length / sizeof(WCHAR);
    USHORT slash = chars;
    for (USHORT i = 0; i < chars; ++i)
        if (interfacePath.Buffer[i] == u'\\') slash = i;
    if (slash < chars) Rename(CUnicodeString(interfacePath.Buffer + slash, (chars - slash) * sizeof(WCHAR)));
}

CKsFilter::~CKsFilter()
{
    if (m_LowerFileObject) ObDereferenceObject(m_LowerFileObject);
    if (m_LowerHandle) CloseKernelHandle(m_LowerHandle);
}

// A pin stored in FsContext2 takes the request itself. This has to be tested first, since the file
// object is replaced below and the link to the pin would be lost with it.
NTSTATUS CKsFilter::RouteRequest(PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->FileObject && stack->FileObject->FsContext2)
        return static_cast<CKsPin*>(stack->FileObject->FsContext2)->RouteRequest(irp);
    // Without the lower filter there is nobody to hand the request to.
    if (!m_LowerFileObject) return STATUS_UNSUCCESSFUL;
    // The lower filter knows its own open instance, not the client's file object, so the stack
    // location must name that instance before the request is passed on. The status then says that
    // nothing was answered here.
    stack->FileObject = m_LowerFileObject;
    return STATUS_NOT_IMPLEMENTED;
}

// No format is chosen here: the arguments are ignored and neither the output buffer nor the
// written count is touched.
NTSTATUS CKsFilter::IntersectDataRange(ULONG, const KSDATARANGE*, const KSDATARANGE*, ULONG, PVOID, PULONG)
{
    return STATUS_NOT_IMPLEMENTED;
}

NTSTATUS CKsFilter::CreatePin(CKsPin** pin, ULONG pinId, bool dataFlowOut, const KSDATAFORMAT* format)
{
    *pin = nullptr;
    // An id beyond the mirrored pins gives a null entry, which is handed to the pin as it is.
    PinDescriptor* entry = pinId < m_Descriptor.PinCount ? &m_Descriptor.Pins[pinId] : nullptr;
    // Preset to a failure, so a pin counts as good only once its constructor has stored a success.
    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    auto* created = new (NonPagedPool)
        CPassThroughPin(&status, this, pinId, dataFlowOut, format, m_LowerDevice, m_LowerHandle, entry);
    if (!created) return STATUS_INSUFFICIENT_RESOURCES;
    // The reference is taken before the status is checked, so that a half-built pin is disposed of
    // through Release like any other. On success this same reference passes to the caller, and
    // ClosePin drops it.
    created->AddRef();
    if (!NT_SUCCESS(status)) {
        created->Release();
        return status;
    }
    *pin = created;
    return status;
}

NTSTATUS CKsFilter::ClosePin(CKsPin* pin)
{
    pin->Release();
    return STATUS_SUCCESS;
}

NTSTATUS CKsFilter::LowerFilterProperty(PVOID property, ULONG propertyLength, PVOID data, ULONG dataLength,
                                        ULONG_PTR* bytesReturned)
{
    return SendSynchronousControl(m_LowerDevice, m_LowerFileObject, IOCTL_KS_PROPERTY, property, propertyLength, data,
                                  dataLength, bytesReturned);
}

// Builds one input block: the pin property, a KSMULTIPLE_ITEM header, then the ranges. Two ranges
// of 88 bytes give 32 + 8 + 176 = 216 bytes of input, and the header's size field holds 184, since
// it counts itself and the ranges but not the property.
NTSTATUS CKsFilter::LowerDataIntersection(ULONG pinId, const KSDATARANGE* const* ranges, ULONG rangeCount, PVOID result,
                                          ULONG resultLength, ULONG_PTR* bytesReturned)
{
    // Summed in 64 bits so that large FormatSize values cannot wrap before the limit check; past
    // that check the casts to ULONG lose nothing.
    ULONGLONG total = 0;
    for (ULONG i = 0; i < rangeCount; ++i) total += ranges[i]->FormatSize;
    const ULONGLONG inputLength = sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM) + total;
    if (inputLength > 0xFFFFFFFFull - 7) return STATUS_INVALID_PARAMETER;
    auto* input = static_cast<BYTE*>(AllocateZeroedPool(PagedPool, static_cast<SIZE_T>(inputLength), kQueryPoolTag));
    if (!input) return STATUS_INSUFFICIENT_RESOURCES;
    KSP_PIN property{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET}, pinId, 0};
    KSMULTIPLE_ITEM header{static_cast<ULONG>(total + sizeof(KSMULTIPLE_ITEM)), rangeCount};
    std::memcpy(input, &property, sizeof(property));
    std::memcpy(input + sizeof(property), &header, sizeof(header));
    BYTE* next = input + sizeof(property) + sizeof(header);
    for (ULONG i = 0; i < rangeCount; ++i) {
        std::memcpy(next, ranges[i], ranges[i]->FormatSize);
        next += ranges[i]->FormatSize;
    }
    ULONG_PTR returned = 0;
    NTSTATUS status = LowerFilterProperty(input, static_cast<ULONG>(inputLength), result, resultLength, &returned);
    // An overflow also reports a length, the size the caller would need. On any other failure the
    // caller's variable keeps its old value.
    if ((NT_SUCCESS(status) || status == STATUS_BUFFER_OVERFLOW) && bytesReturned) *bytesReturned = returned;
    ExFreePool(input);
    return status;
}

// The first request has no output buffer, and only STATUS_BUFFER_OVERFLOW is taken as an answer
// with a size; even a plain success means there is nothing to fetch. A block can come back with a
// size of 0, so callers must check the size as well as the pointer.
BYTE* CKsFilter::FetchVariable(PVOID property, ULONG propertyLength, ULONG* size)
{
    *size = 0;
    ULONG_PTR needed = 0;
    if (LowerFilterProperty(property, propertyLength, nullptr, 0, &needed) != STATUS_BUFFER_OVERFLOW) return nullptr;
    if (needed == 0 || needed > 0xFFFFFFFFu) return nullptr;
    auto* reply = static_cast<BYTE*>(AllocateZeroedPool(PagedPool, needed, kLargeObjectPoolTag));
    if (!reply) return nullptr;
    ULONG_PTR returned = 0;
    if (!NT_SUCCESS(LowerFilterProperty(property, propertyLength, reply, static_cast<ULONG>(needed), &returned))) {
        ExFreePool(reply);
        return nullptr;
    }
    // Never believe more than the buffer holds.
    *size = static_cast<ULONG>(returned < needed ? returned : needed);
    return reply;
}

// A set-support reply is a bare array of GUIDs with no KSMULTIPLE_ITEM header, so the count comes
// from the size alone: 40 bytes make 2 sets, and the last 8 bytes are ignored.
void CKsFilter::MergeSetSupport(PVOID property, ULONG propertyLength, RuntimeAutomationTable& table)
{
    ULONG size = 0;
    BYTE* reply = FetchVariable(property, propertyLength, &size);
    if (!reply) return;
    const ULONG count = size / kGuidBytes;
    GUID* sets = count ? CopyItems<GUID>(reply, count) : nullptr;
    ExFreePool(reply);
    MergeItemlessSets(table, sets, count);
    FreeDescriptorArray(sets);
}

// Returns false only when the fetch or the allocation fails. An empty or overlong text returns
// true and leaves the string untouched. An 8-byte reply holding three characters and a terminator
// gives a length of 6 and a buffer of 4 characters.
bool CKsFilter::FetchString(PVOID property, ULONG propertyLength, UNICODE_STRING& text)
{
    ULONG size = 0;
    BYTE* reply = FetchVariable(property, propertyLength, &size);
    if (!reply) return false;
    // The reply less its terminator, in whole characters; a reply of 0 or 1 bytes is no text at all.
    const ULONG length = size >= sizeof(WCHAR) ? (size - sizeof(WCHAR)) & ~1u : 0;
    bool ok = true;
    // UNICODE_STRING lengths are USHORT: 0xFFFC plus the terminator makes a MaximumLength of
    // 0xFFFE, the largest even value that fits.
    if (length && length <= 0xFFFC) {
        auto* buffer = AllocDescriptorArray<WCHAR>(length / sizeof(WCHAR) + 1);
        if (buffer) {
            std::memcpy(buffer, reply, length);
            text.Buffer = buffer;
            text.Length = static_cast<USHORT>(length);
            text.MaximumLength = static_cast<USHORT>(length + sizeof(WCHAR));
        } else {
            ok = false;
        }
    }
    ExFreePool(reply);
    return ok;
}

// Each property is asked for separately and stored only on success, so one the card does not
// support keeps the descriptor's existing value and does not stop the rest.
void CKsFilter::MirrorPin(ULONG pinId, PinDescriptor& pin)
{
    auto pinProperty = [pinId](ULONG id) { return KSP_PIN{{KSPROPSETID_Pin, id, KSPROPERTY_TYPE_GET}, pinId, 0}; };
    ULONG_PTR returned = 0;
    KSPIN_CINSTANCES instances{};
    KSP_PIN request = pinProperty(KSPROPERTY_PIN_CINSTANCES);
    if (NT_SUCCESS(LowerFilterProperty(&request, sizeof(request), &instances, sizeof(instances), &returned)))
        pin.InstancesPossible = instances.PossibleCount;
    request = pinProperty(KSPROPERTY_PIN_GLOBALCINSTANCES);
    if (NT_SUCCESS(LowerFilterProperty(&request, sizeof(request), &instances, sizeof(instances), &returned)))
        pin.GlobalInstancesPossible = instances.PossibleCount;
    ULONG value = 0;
    request = pinProperty(KSPROPERTY_PIN_NECESSARYINSTANCES);
    if (NT_SUCCESS(LowerFilterProperty(&request, sizeof(request), &value, sizeof(value), &returned)))
        pin.InstancesNecessary = value;
    request = pinProperty(KSPROPERTY_PIN_DATAFLOW);
    if (NT_SUCCESS(LowerFilterProperty(&request, sizeof(request), &value, sizeof(value), &returned))) pin.DataFlow = value;
    request = pinProperty(KSPROPERTY_PIN_COMMUNICATION);
    if (NT_SUCCESS(LowerFilterProperty(&request, sizeof(request), &value, sizeof(value), &returned)))
        pin.Communication = value;
    GUID category{};
    request = pinProperty(KSPROPERTY_PIN_CATEGORY);
    if (NT_SUCCESS(LowerFilterProperty(&request, sizeof(request), &category, sizeof(category), &returned)))
        pin.Category = category;
    request = pinProperty(KSPROPERTY_PIN_PHYSICALCONNECTION);
    FetchString(&request, sizeof(request), pin.PhysicalConnection);
    request = pinProperty(KSPROPERTY_PIN_NAME);
    FetchString(&request, sizeof(request), pin.Name);

    // Both properties return the same KSIDENTIFIER list, so one loop serves them and the id picks
    // the destination. The count is stored only together with its array.
    for (ULONG id : {static_cast<ULONG>(KSPROPERTY_PIN_INTERFACES), static_cast<ULONG>(KSPROPERTY_PIN_MEDIUMS)}) {
        request = pinProperty(id);
        ULONG size = 0;
        BYTE* reply = FetchVariable(&request, sizeof(request), &size);
        if (!reply) continue;
        const ULONG count = ItemsInside(reply, size, sizeof(KSIDENTIFIER));
        KSIDENTIFIER* items = count ? CopyItems<KSIDENTIFIER>(reply + sizeof(KSMULTIPLE_ITEM), count) : nullptr;
        if (items) {
            (id == KSPROPERTY_PIN_INTERFACES ? pin.Interfaces : pin.Mediums) = items;
            (id == KSPROPERTY_PIN_INTERFACES ? pin.InterfaceCount : pin.MediumCount) = count;
        }
        ExFreePool(reply);
    }

    request = pinProperty(KSPROPERTY_PIN_DATARANGES);
    ULONG size = 0;
    BYTE* reply = FetchVariable(&request, sizeof(request), &size);
    if (!reply) return;
    KSMULTIPLE_ITEM header{};
    if (size >= sizeof(header)) std::memcpy(&header, reply, sizeof(header));
    // Ranges differ in size, so each gets its own block and this array holds only the pointers. It
    // is sized by the claimed count, while the copied count says how many entries are valid.
    KSDATARANGE** ranges = header.Count ? AllocDescriptorArray<KSDATARANGE*>(header.Count) : nullptr;
    ULONG copied = 0;
    ULONG offset = sizeof(KSMULTIPLE_ITEM);
    // Each range starts 8-byte aligned after the one before; a range that does not lie wholly inside the
    // reply ends the walk.
    for (ULONG i = 0; ranges && i < header.Count; ++i) {
        // The first test must come before the subtraction, because rounding up after the last
        // range can move the offset past the end of the reply.
        if (offset > size || size - offset < sizeof(KSDATARANGE)) break;
        ULONG formatSize = 0;
        std::memcpy(&formatSize, reply + offset, sizeof(formatSize));
        // A size below the fixed header is refused too; a zero would otherwise keep the walk on
        // the same spot.
        if (formatSize < sizeof(KSDATARANGE) || formatSize > size - offset) break;
        auto* range = static_cast<KSDATARANGE*>(AllocRangeBlock(formatSize));
        if (!range) break;
        std::memcpy(range, reply + offset, formatSize);
        ranges[copied++] = range;
        // A first range of 84 bytes starts at 8 and ends at 92, so the next one is read from 96.
        offset = AlignUp8(offset + formatSize);
    }
    // Ranges copied before the walk broke off are kept. With none, the pin's previous ranges stay
    // and the unused pointer array is freed.
    if (copied) {
        pin.DataRanges = ranges;
        pin.DataRangeCount = copied;
    } else {
        FreeDescriptorArray(ranges);
    }
    ExFreePool(reply);
}

void CKsFilter::MirrorNode(ULONG nodeId, NodeDescriptor& node)
{
    // The null GUID with the set-support flag asks for the list of sets, and the topology flag
    // directs the question to the node instead of the filter.
    KSP_NODE sets{{GUID_NULL, 0, KSPROPERTY_TYPE_SETSUPPORT | KSPROPERTY_TYPE_TOPOLOGY}, nodeId, 0};
    MergeSetSupport(&sets, sizeof(sets), node.Automation);
    KSP_NODE name{{KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NAME, KSPROPERTY_TYPE_GET}, nodeId, 0};
    FetchString(&name, sizeof(name), node.Name);
}

void CKsFilter::Mirror()
{
    // 1. The filter's property sets, without items: known to the filter, answered by the card.
    KSPROPERTY sets{GUID_NULL, 0, KSPROPERTY_TYPE_SETSUPPORT};
    MergeSetSupport(&sets, sizeof(sets), m_Descriptor.Automation);

    // 2, 3. Pins. The count is kept only together with its array.
    KSPROPERTY types{KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET};
    ULONG pinCount = 0;
    ULONG_PTR returned = 0;
    if (NT_SUCCESS(LowerFilterProperty(&types, sizeof(types), &pinCount, sizeof(pinCount), &returned)) && pinCount) {
        // The new array is allocated before the old one is released, so a failed allocation leaves
        // the earlier pins in place. Old entries are cleared one by one first, because freeing the
        // array alone would not free what they own.
        if (PinDescriptor* pins = AllocDescriptorArray<PinDescriptor>(pinCount)) {
            for (ULONG i = 0; i < m_Descriptor.PinCount; ++i) m_Descriptor.Pins[i].Clear();
            FreeDescriptorArray(m_Descriptor.Pins);
            m_Descriptor.Pins = pins;
            m_Descriptor.PinCount = pinCount;
            for (ULONG id = 0; id < pinCount; ++id) MirrorPin(id, pins[id]);
        }
    }

    // 4. Categories.
    KSPROPERTY categories{KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CATEGORIES, KSPROPERTY_TYPE_GET};
    // Shared by the three list queries below; FetchVariable sets it to 0 before each attempt.
    ULONG size = 0;
    if (BYTE* reply = FetchVariable(&categories, sizeof(categories), &size)) {
        const ULONG count = ItemsInside(reply, size, kGuidBytes);
        if (GUID* copy = count ? CopyItems<GUID>(reply + sizeof(KSMULTIPLE_ITEM), count) : nullptr) {
            FreeDescriptorArray(m_Descriptor.Categories);
            m_Descriptor.Categories = copy;
            m_Descriptor.CategoryCount = count;
        }
        ExFreePool(reply);
    }

    // 5. Nodes.
    KSPROPERTY nodes{KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, KSPROPERTY_TYPE_GET};
    if (BYTE* reply = FetchVariable(&nodes, sizeof(nodes), &size)) {
        const ULONG count = ItemsInside(reply, size, kGuidBytes);
        if (NodeDescriptor* array = count ? AllocDescriptorArray<NodeDescriptor>(count) : nullptr) {
            for (ULONG i = 0; i < m_Descriptor.NodeCount; ++i) m_Descriptor.Nodes[i].Clear();
            FreeDescriptorArray(m_Descriptor.Nodes);
            m_Descriptor.Nodes = array;
            m_Descriptor.NodeCount = count;
            for (ULONG id = 0; id < count; ++id) {
                // The position in the reply is the node's id, which MirrorNode sends back to the
                // card. Types are read straight from the reply, node 2 at 8 + 2 * 16 = 40, so the
                // block has to live until this loop ends.
                std::memcpy(&array[id].Type, reply + sizeof(KSMULTIPLE_ITEM) + id * kGuidBytes, kGuidBytes);
                MirrorNode(id, array[id]);
            }
        }
        ExFreePool(reply);
    }

    // 6. Connections.
    KSPROPERTY connections{KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS, KSPROPERTY_TYPE_GET};
    if (BYTE* reply = FetchVariable(&connections, sizeof(connections), &size)) {
        // Connections name nodes by the same ids, so the order of the mirrored nodes has to stay
        // that of the card.
        const ULONG count = ItemsInside(reply, size, sizeof(KSTOPOLOGY_CONNECTION));
        if (auto* copy = count ? CopyItems<KSTOPOLOGY_CONNECTION>(reply + sizeof(KSMULTIPLE_ITEM), count) : nullptr) {
            FreeDescriptorArray(m_Descriptor.Connections);
            m_Descriptor.Connections = copy;
            m_Descriptor.ConnectionCount = count;
        }
        ExFreePool(reply);
    }
}
