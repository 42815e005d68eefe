/*
 * Implements the life of a KS object's handles and the property and event requests made on them.
 * TryCreate opens either the filter, by name, or a pin, relative to a filter handle; each
 * successful open takes one object reference and one count, which Close gives back. Requests pick
 * an automation table by node, pin or filter, run the matching item's handler, and are routed on
 * when there is none. Enabled events sit on m_EnabledEvents under m_EventMutex, and the path that
 * unlinks an entry is the one that frees it. The pin counters are installed by the first pin
 * create and read without a lock.
 */
#include "driver/core/ks/ks_object.h"

#include <cstddef>
#include <cstring>

#include "driver/core/ks/filter_templates.h"
#include "driver/core/ks/ks_object_list.h"
#include "driver/core/ks/ks_pin.h"
#include "platform/base/interlocked.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_create_pin.h"
#include "platform/ks/ks_guids.h"
#include "platform/wdm/object_manager.h"

namespace {

constexpr ULONG kFormatOffset = kPinCreateNameHead;


// The format's copy starts 8-byte aligned with the name's first 150 bytes just before it.
constexpr ULONG kCreateCopyLead = (kFormatOffset + 7) & ~7u;
// 150 + 7 = 157, rounded down to a multiple of 8, is 152; the name's head therefore starts 2 bytes
// into the copy.
static_assert(kCreateCopyLead == 152);

// The cast holds only while Links is the first member of KsEventEntry.
KsEventEntry* EntryOf(PLIST_ENTRY links) { return reinterpret_cast<KsEventEntry*>(links); }

}  // namespace

CKsObject::CKsObject(CRefObject* device, CKsObjectList* objects, const CUnicodeString& name)
    : m_Device(device), m_Objects(objects), m_Descriptor(BaseFilterTemplate, nullptr, nullptr)
{
    m_Name.Assign(name);
    if (m_Device) m_Device->AddRef();
    InitializeListHead(&m_EnabledEvents);
    // Goes last, because once on the list the object can be found by requests on other threads.
    if (m_Objects) m_Objects->AddObject(this);
}

CKsObject::~CKsObject()
{
    // Off the list first, so no lookup meets a half-destroyed object; the device reference is held
    // until the end.
    if (m_Objects) m_Objects->RemoveObject(this);
    DriverFree(m_InstanceCounters);
    m_InstanceCounters = nullptr;
    if (m_Device) m_Device->Release();
}

// Takes a reference only while the count is above zero, so an object already on its way to
// destruction is not revived. If the count drops from 1 to 0 between the load and the exchange,
// the exchange reports 0, the loop ends and the caller gets false.
bool CKsObject::TryReference()
{
    LONG count = __atomic_load_n(&m_RefCount, __ATOMIC_RELAXED); // the exchange below decides
    while (count > 0) {
        const LONG seen = InterlockedCompareExchange(&m_RefCount, count + 1, count);
        if (seen == count) return true;
        count = seen;
    }
    return false;
}

// Gives 0 for a pin number out of range and also before the counters are installed.
ULONG CKsObject::InstanceCount(ULONG pinId) const
{
    const LONG* counters = ReadPointerAcquire(&m_InstanceCounters);
    if (!counters || pinId >= m_Descriptor.PinCount) return 0;
    return static_cast<ULONG>(ReadAcquire(&counters[pinId]));
}

// Hands the IRP to the pin behind the handle. A filter handle has no FsContext2, so there the
// request fails instead of travelling further.
NTSTATUS CKsObject::RouteRequest(PIRP irp)
{
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (file && file->FsContext2) return static_cast<CKsPin*>(file->FsContext2)->RouteRequest(irp);
    return STATUS_UNSUCCESSFUL;
}

// The base object accepts every format on every pin.
NTSTATUS CKsObject::MatchDataRange(const KSDATAFORMAT*, ULONG) { return STATUS_SUCCESS; }

NTSTATUS CKsObject::SetDrmContent(const DrmServiceTable* routines)
{
    const DrmServiceTable empty{};
    // The first non-zero table stays: once m_Drm holds anything, later tables are ignored.
    if (routines && std::memcmp(&m_Drm, &empty, sizeof(empty)) == 0) m_Drm = *routines;
    return STATUS_UNSUCCESSFUL;
}

// Adds the open filter handles to the open instances of each pin; one filter handle with two pins
// gives 3, so the device is not ready. The counters are read one after another, so the sum is not
// a snapshot if creates or closes run alongside.
NTSTATUS CKsObject::IsIdle()
{
    LONG open = ReadAcquire(&m_FilterOpenCount);
    const LONG* counters = ReadPointerAcquire(&m_InstanceCounters);
    for (ULONG i = 0; counters && i < m_Descriptor.PinCount; ++i) open += ReadAcquire(&counters[i]);
    return open != 0 ? STATUS_DEVICE_NOT_READY : STATUS_SUCCESS;
}

// STATUS_NOT_IMPLEMENTED means the create is not for this object; any other failure is a refusal
// of a create that was.
NTSTATUS CKsObject::TryCreate(PFILE_OBJECT file)
{
    const UNICODE_STRING& name = file->FileName;
    if (file->RelatedFileObject) {
        // A relative open belongs to this object only if the parent handle does.
        if (file->RelatedFileObject->FsContext != this) return STATUS_NOT_IMPLEMENTED;
        const auto* bytes = reinterpret_cast<const BYTE*>(name.Buffer);
        KsPinCreateRequest request;
        const NTSTATUS parsed = KsParsePinCreateName(bytes, name.Length, &request);
        if (parsed == STATUS_OBJECT_NAME_NOT_FOUND)
            return STATUS_UNSUCCESSFUL;  // clocks, allocators and other sub-objects are not offered

        // The array comes into being on the first pin create, before the parse result is checked,
        // so even a create with a malformed name may install it. Two creates can race here; the
        // exchange lets one array win and the other is freed.
        if (!ReadPointerAcquire(&m_InstanceCounters) && m_Descriptor.PinCount) {
            auto* counters = static_cast<LONG*>(DriverAllocate(sizeof(LONG) * m_Descriptor.PinCount, PagedPool));
            if (!counters) return STATUS_INSUFFICIENT_RESOURCES;
            if (InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&m_InstanceCounters), counters,
                                                  nullptr) != nullptr)
                DriverFree(counters);  // another create installed them first
        }

        // The name must hold the connect record and a whole data format, and the format must fit in it.
        if (!NT_SUCCESS(parsed)) return parsed;
        ULONG formatSize = 0;
        // The size is the format's first field, and memcpy is used because the format is unaligned
        // in the name. The upper bound checked next keeps the later copy inside the name.
        std::memcpy(&formatSize, request.Format, sizeof(formatSize));
        if (formatSize < sizeof(KSDATAFORMAT) || formatSize > request.FormatLength) return STATUS_INVALID_PARAMETER;

        const ULONG pinId = request.Connect.PinId;
        LONG* const counters = ReadPointerAcquire(&m_InstanceCounters);
        // The pin number comes from the caller and indexes both the descriptor's pins and the
        // counters, so it has to be checked before either use.
        if (pinId >= m_Descriptor.PinCount || !counters) return STATUS_UNSUCCESSFUL;

        // The format sits unaligned in the name; handlers get an aligned copy. The name's head stays in
        // front of it (KsCreateNameOf), so a pin that replays the create to the card has the whole name.
        auto* copy = static_cast<BYTE*>(AllocateZeroedPool(PagedPool, kCreateCopyLead + formatSize, kQueryPoolTag));
        if (!copy) return STATUS_INSUFFICIENT_RESOURCES;
        // For a 104-byte format, 254 bytes go to offset 2 and end at 256, exactly the 152 + 104
        // allocated; the format itself begins at 152.
        std::memcpy(copy + kCreateCopyLead - kFormatOffset, bytes, kFormatOffset + formatSize);
        auto* format = reinterpret_cast<KSDATAFORMAT*>(copy + kCreateCopyLead);
        CKsPin* pin = nullptr;
        const bool dataFlowOut = m_Descriptor.Pins[pinId].DataFlow == KSPIN_DATAFLOW_OUT;
        NTSTATUS status = CreatePin(&pin, pinId, dataFlowOut, format);
        // The copy lives only for the CreatePin call, so a pin must keep its own copy of whatever
        // it needs later.
        ExFreePool(copy);
        if (status < 0) return status;

        // Reference, count and file contexts are set only once the pin exists, so the failures
        // above have nothing to undo here.
        AddRef();
        InterlockedIncrement(&counters[pinId]);
        file->FsContext = this;
        file->FsContext2 = pin;
        return status;
    }

    const CUnicodeString& reference = m_Name;
    // Lengths are in bytes, hence the division by 2 for UTF-16 units. Two empty names match
    // without their buffers being looked at.
    const bool equal = name.Length == reference.Length &&
                       (name.Length == 0 || WideEqualNoCase(std::u16string_view(name.Buffer, name.Length / 2),
                                                            std::u16string_view(reference.Buffer, reference.Length / 2)));
    if (!equal) return STATUS_NOT_IMPLEMENTED;
    AddRef();
    InterlockedIncrement(&m_FilterOpenCount);
    // FsContext2 is left alone here; Close takes a handle without it for a filter handle and
    // lowers the filter count.
    file->FsContext = this;
    return STATUS_SUCCESS;
}

NTSTATUS CKsObject::Close(PFILE_OBJECT file)
{
    if (file->FsContext != this) return STATUS_NOT_IMPLEMENTED;

    // Unlink this handle's events under the mutex; their removal handlers run after it is released,
    // so a handler that takes a stream's mutex never waits under ours.
    LIST_ENTRY closing;
    InitializeListHead(&closing);
    {
        CMutexLock hold(m_EventMutex);
        for (PLIST_ENTRY link = m_EnabledEvents.Flink; link != &m_EnabledEvents;) {
            // The next link is read first, because moving the entry to the closing list rewrites
            // its links.
            PLIST_ENTRY next = link->Flink;
            if (EntryOf(link)->Owner == file) {
                RemoveEntryList(link);
                InsertTailList(&closing, link);
            }
            link = next;
        }
    }
    while (!IsListEmpty(&closing)) {
        KsEventEntry* entry = EntryOf(RemoveHeadList(&closing));
        // Runs while FsContext2 still holds the pin, since CallRemoval passes that pin to the
        // handler; the events must therefore go before the pin is closed.
        CallRemoval(entry, file);
        FreeEventEntry(entry);
    }

    if (file->FsContext2) {
        auto* pin = static_cast<CKsPin*>(file->FsContext2);
        LONG* const counters = ReadPointerAcquire(&m_InstanceCounters);
        // The pin number has to be read before ClosePin, after which the pin must not be used.
        if (counters && pin->PinId() < m_Descriptor.PinCount) InterlockedDecrement(&counters[pin->PinId()]);
        ClosePin(pin);
        file->FsContext2 = nullptr;
    } else {
        InterlockedDecrement(&m_FilterOpenCount);
    }
    file->FsContext = nullptr;
    Release();  // the handle's reference; may destroy this object
    return STATUS_SUCCESS;
}

// A valid node wins over the pin, and the pin over the filter. A node number beyond NodeCount does
// not fail but falls back to the pin's or filter's table. Null comes back only for a pin number
// out of range, and the callers treat it as a table with no sets.
const RuntimeAutomationTable* CKsObject::ChooseTable(const PropertyRequest* request)
{
    if ((request->Flags & KSPROPERTY_TYPE_TOPOLOGY) && request->NodeId != KSFILTER_NODE &&
        request->NodeId < m_Descriptor.NodeCount)
        return &m_Descriptor.Nodes[request->NodeId].Automation;
    if (request->Pin) {
        const ULONG pinId = request->Pin->PinId();
        return pinId < m_Descriptor.PinCount ? &m_Descriptor.Pins[pinId].Automation : nullptr;
    }
    return &m_Descriptor.Automation;
}

namespace {

// Set support: the GUIDs of the table's sets, 16 bytes each.
NTSTATUS AnswerSetSupport(const PropertySet* sets, ULONG count, PropertyRequest* request)
{
    const ULONG needed = 16 * count;
    // A size query: three sets answer 48 with STATUS_BUFFER_OVERFLOW. With no sets it answers
    // STATUS_NOT_FOUND, whereas a request with a buffer succeeds with length 0.
    if (!request->Value || request->ValueLength == 0) {
        if (count == 0) return STATUS_NOT_FOUND;
        request->ValueLength = needed;
        return STATUS_BUFFER_OVERFLOW;
    }
    // A buffer too short for the whole list is refused, not filled in part.
    if (request->ValueLength < needed) return STATUS_INVALID_PARAMETER;
    auto* out = static_cast<GUID*>(request->Value);
    for (ULONG i = 0; i < count; ++i) out[i] = sets[i].Set;
    request->ValueLength = needed;
    return STATUS_SUCCESS;
}

const RuntimeItem* FindItem(const PropertySet* sets, ULONG count, const KSIDENTIFIER* id, ULONG flags)
{
    const PropertySet* set = FindPropertySet(sets, count, id->Set);
    return set ? FindRuntimeItem(*set, id->Id, flags) : nullptr;
}

}  // namespace

NTSTATUS CKsObject::PropertyRequestDispatch(PropertyRequest* request)
{
    if (request->PropertyLength < sizeof(KSPROPERTY) || !request->Property) return STATUS_INVALID_PARAMETER;
    const RuntimeAutomationTable* table = ChooseTable(request);
    const PropertySet* sets = table ? table->PropertySets : nullptr;
    const ULONG count = table ? table->PropertySetCount : 0;
    // Answered before the lookup, because this question concerns the whole table and not the set
    // and id in the property.
    if (request->Flags & KSPROPERTY_TYPE_SETSUPPORT) return AnswerSetSupport(sets, count, request);

    const RuntimeItem* item = FindItem(sets, count, static_cast<const KSIDENTIFIER*>(request->Property), request->Flags);
    // With no handler the request goes on to the pin, if the handle has one.
    if (!item || !item->Handler) return RouteRequest(request->Irp);
    request->Item = item;
    return item->Handler(request);
}

// The entry must already be off the list. Only objects that CaptureEventData referenced from a
// handle are dereferenced; an object pointer supplied by a kernel caller carries no reference of
// ours.
void CKsObject::FreeEventEntry(KsEventEntry* entry)
{
    KSEVENTDATA* data = entry->EventData();
    if (entry->Referenced) {
        if (data->NotificationType == KSEVENTF_EVENT_OBJECT && data->EventObject.Event)
            ObDereferenceObject(data->EventObject.Event);
        else if (data->NotificationType == KSEVENTF_SEMAPHORE_OBJECT && data->SemaphoreObject.Semaphore)
            ObDereferenceObject(data->SemaphoreObject.Semaphore);
    }
    ExFreePool(entry);
}

// Runs the item's handler for a removal that has no request of its own, at close or after a
// one-shot signal. Flags stay 0 as in a disable, while an enable carries KSEVENT_TYPE_ENABLE; Irp
// is null, so the handler must not rely on it.
NTSTATUS CKsObject::CallRemoval(KsEventEntry* entry, PFILE_OBJECT owner)
{
    if (!entry->Item || !entry->Item->Handler) return STATUS_SUCCESS;
    PropertyRequest removal{};
    removal.Target = this;
    removal.Pin = owner ? static_cast<CKsPin*>(owner->FsContext2) : nullptr;
    removal.NodeId = entry->NodeId;
    removal.Item = entry->Item;
    removal.ValueLength = entry->DataLength;
    removal.Value = entry->Data;
    return entry->Item->Handler(&removal);
}

// Serves four requests: disable, set support, basic support and enable. An enable stores a copy of
// the event data in a new entry and hands the handler that copy, so the entry can later be found
// from the data alone.
NTSTATUS CKsObject::EventRequestDispatch(PropertyRequest* request)
{
    PIO_STACK_LOCATION stack = request->Irp ? IoGetCurrentIrpStackLocation(request->Irp) : nullptr;
    PFILE_OBJECT file = stack ? stack->FileObject : nullptr;

    if (request->PropertyLength == 0 && request->Flags == 0) {
        // Disable: the key is the address of the client's KSEVENTDATA.
        PVOID key = stack ? stack->Parameters.DeviceIoControl.Type3InputBuffer : nullptr;
        KsEventEntry* found = nullptr;
        {
            CMutexLock hold(m_EventMutex);
            for (PLIST_ENTRY link = m_EnabledEvents.Flink; link != &m_EnabledEvents; link = link->Flink) {
                // Both handle and address must match, so a client cannot disable an event enabled
                // through another handle.
                if (EntryOf(link)->Owner == file && EntryOf(link)->Key == key) {
                    found = EntryOf(link);
                    RemoveEntryList(link);
                    break;
                }
            }
        }
        if (!found) return RouteRequest(request->Irp);
        request->Item = found->Item;
        request->NodeId = found->NodeId;
        request->ValueLength = found->DataLength;
        request->Value = found->Data;
        // The handler works on the entry's own data, so the entry is freed only after it returns;
        // request->Value is stale from then on.
        NTSTATUS status = found->Item->Handler ? found->Item->Handler(request) : STATUS_SUCCESS;
        FreeEventEntry(found);
        return status;
    }
    if (request->PropertyLength < sizeof(KSEVENT) || !request->Property) return STATUS_INVALID_PARAMETER;

    const RuntimeAutomationTable* table = ChooseTable(request);
    const PropertySet* sets = table ? table->EventSets : nullptr;
    const ULONG count = table ? table->EventSetCount : 0;
    if (request->Flags & KSEVENT_TYPE_SETSUPPORT) return AnswerSetSupport(sets, count, request);

    const RuntimeItem* item = FindItem(sets, count, static_cast<const KSIDENTIFIER*>(request->Property), request->Flags);
    if (!item || !item->Handler) return RouteRequest(request->Irp);
    request->Item = item;
    if (!(request->Flags & KSEVENT_TYPE_ENABLE)) return item->Handler(request);  // basic support

    // The event data is a KSEVENTDATA and at most a little more; anything else is refused.
    if (!request->Value || request->ValueLength < sizeof(KSEVENTDATA) || request->ValueLength > kMaxEventDataLength)
        return STATUS_INVALID_PARAMETER;
    auto* entry = static_cast<KsEventEntry*>(
        AllocateZeroedPool(PagedPool, offsetof(KsEventEntry, Data) + request->ValueLength, kQueryPoolTag));
    if (!entry) return STATUS_INSUFFICIENT_RESOURCES;
    entry->Owner = file;
    // The client's own address is the key, since a later disable names the event by it; the
    // captured copy's address would never match. Without an IRP the caller's Value serves, which
    // is why this comes before Value is redirected to the entry.
    entry->Key = request->Irp ? request->Irp->UserBuffer : request->Value;
    entry->Item = item;
    entry->NodeId = request->NodeId;
    entry->OneShot = request->Flags & KSEVENT_TYPE_ONESHOT;
    entry->DataLength = request->ValueLength;
    std::memcpy(entry->Data, request->Value, request->ValueLength);
    // SignalEvent gets from the KSEVENTDATA back to its entry, so the handler must keep this
    // pointer and not a copy of the data.
    request->Value = entry->Data;

    {
        CMutexLock hold(m_EventMutex);
        InsertTailList(&m_EnabledEvents, &entry->Links);
    }

    const KPROCESSOR_MODE mode = request->Irp ? request->Irp->RequestorMode : KPROCESSOR_MODE(KernelMode);
    // Read before the capture, which turns handle types into object types; afterwards a referenced
    // object would look the same as a kernel caller's own pointer.
    const ULONG typeBefore = entry->EventData()->NotificationType;
    NTSTATUS status = CaptureEventData(entry->EventData(), mode);
    if (NT_SUCCESS(status)) {
        entry->Referenced = typeBefore == KSEVENTF_EVENT_HANDLE || typeBefore == KSEVENTF_SEMAPHORE_HANDLE;
        status = item->Handler(request);
    }
    if (!NT_SUCCESS(status)) {
        {
            CMutexLock hold(m_EventMutex);
            RemoveEntryList(&entry->Links);
        }
        FreeEventEntry(entry);
    }
    return status;
}

// The data must be the one inside an entry, as handed to the handler on enable. A repeating event
// is only signalled; a one-shot is also removed, and then the removal's status is returned in
// place of the signal's.
NTSTATUS CKsObject::SignalEvent(KSEVENTDATA* data)
{
    KsEventEntry* entry = KsEventEntryOf(data);
    NTSTATUS status = SignalKsEventData(data);
    if (!entry->OneShot) return status;

    // One-shot: whoever unlinks the entry first (this signal, a disable or a close) removes it.
    bool claimed = false;
    {
        CMutexLock hold(m_EventMutex);
        for (PLIST_ENTRY link = m_EnabledEvents.Flink; link != &m_EnabledEvents; link = link->Flink) {
            if (link == &entry->Links) {
                RemoveEntryList(link);
                claimed = true;
                break;
            }
        }
    }
    // No longer on the list, so a disable or close has taken the entry over and frees it.
    if (!claimed) return status;
    NTSTATUS result = CallRemoval(entry, entry->Owner);
    FreeEventEntry(entry);
    return result;
}

// Resolves a handle to its object at enable time, because a handle means something only in its own
// process while the signal may come from any context. Success on a handle type leaves one
// reference, which FreeEventEntry drops; on failure the data is unchanged.
NTSTATUS CaptureEventData(KSEVENTDATA* data, KPROCESSOR_MODE requestorMode)
{
    switch (data->NotificationType) {
    case KSEVENTF_EVENT_HANDLE: {
        PVOID object = nullptr;
        NTSTATUS status = ObReferenceObjectByHandle(data->EventHandle.Event, SYNCHRONIZE, *ExEventObjectType,
                                                    requestorMode, &object, nullptr);
        if (!NT_SUCCESS(status)) return status;
        data->NotificationType = KSEVENTF_EVENT_OBJECT;
        // EventObject overlays EventHandle in the union, so the handle is lost here and must have
        // been used before.
        data->EventObject.Event = object;
        data->EventObject.Increment = 0;
        data->EventObject.Reserved = 0;
        return STATUS_SUCCESS;
    }
    case KSEVENTF_SEMAPHORE_HANDLE: {
        PVOID object = nullptr;
        NTSTATUS status = ObReferenceObjectByHandle(data->SemaphoreHandle.Semaphore, SYNCHRONIZE,
                                                    *ExSemaphoreObjectType, requestorMode, &object, nullptr);
        if (!NT_SUCCESS(status)) return status;
        data->NotificationType = KSEVENTF_SEMAPHORE_OBJECT;
        data->SemaphoreObject.Semaphore = object;
        data->SemaphoreObject.Increment = 0;
        // Each signal raises the semaphore's count by 1.
        data->SemaphoreObject.Adjustment = 1;
        return STATUS_SUCCESS;
    }
    case KSEVENTF_EVENT_OBJECT:
    case KSEVENTF_SEMAPHORE_OBJECT:
        // Raw kernel object pointers: a user-mode caller could name any kernel address with them.
        return requestorMode == KernelMode ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
    // Other notification types are refused, which makes the enable fail.
    default:
        return STATUS_UNSUCCESSFUL;
    }
}

// Data that went through CaptureEventData arrives here with an object type. The handle cases serve
// data that was not captured: they look the handle up on each signal, so they need to run in the
// process that owns it.
NTSTATUS SignalKsEventData(const KSEVENTDATA* data)
{
    switch (data->NotificationType) {
    case KSEVENTF_EVENT_HANDLE: {
        PVOID object = nullptr;
        NTSTATUS status = ObReferenceObjectByHandle(data->EventHandle.Event, SYNCHRONIZE, *ExEventObjectType, UserMode,
                                                    &object, nullptr);
        if (!NT_SUCCESS(status)) return status;
        KeSetEvent(static_cast<PRKEVENT>(object), 0, FALSE);
        // The reference covers just this one signal.
        ObDereferenceObject(object);
        return STATUS_SUCCESS;
    }
    case KSEVENTF_SEMAPHORE_HANDLE: {
        PVOID object = nullptr;
        NTSTATUS status = ObReferenceObjectByHandle(data->SemaphoreHandle.Semaphore, SYNCHRONIZE,
                                                    *ExSemaphoreObjectType, UserMode, &object, nullptr);
        if (!NT_SUCCESS(status)) return status;
        KeReleaseSemaphore(static_cast<PRKSEMAPHORE>(object), 0, 1, FALSE);
        ObDereferenceObject(object);
        return STATUS_SUCCESS;
    }
    case KSEVENTF_EVENT_OBJECT:
        // The object was resolved or supplied at enable time, so no lookup is needed and the
        // calling process does not matter.
        KeSetEvent(static_cast<PRKEVENT>(data->EventObject.Event), data->EventObject.Increment, FALSE);
        return STATUS_SUCCESS;
    case KSEVENTF_SEMAPHORE_OBJECT:
        KeReleaseSemaphore(static_cast<PRKSEMAPHORE>(data->SemaphoreObject.Semaphore), data->SemaphoreObject.Increment,
                           data->SemaphoreObject.Adjustment, FALSE);
        return STATUS_SUCCESS;
    default:
        return STATUS_UNSUCCESSFUL;
    }
}
