#pragma once
// Base of the driver's own KS filters. The device offers every create to its KS objects: an object
// claims a filter create by its reference name and a pin create relative to one of its filter handles.
// From then on the file object names the object (FsContext) and the pin (FsContext2) for closes,
// property, event and streaming requests.
#include <cstddef>

#include "driver/core/ks/filter_descriptor.h"
#include "driver/core/base/mutex.h"
#include "driver/core/base/ref_object.h"
#include "driver/core/base/unicode_string.h"
#include "platform/ks/ks_create_pin.h"
#include "platform/ks/ks_types.h"
#include "platform/wdm/io_manager.h"

class CKsObjectList;
class CKsPin;

// KS puts a property's value, and each item of a multiple-item value, on an 8-byte boundary.
constexpr ULONG Align8(ULONG size) { return (size + 7u) & ~7u; }

// The seven DRM service routines of the content-id property, in the platform's order.
struct DrmServiceTable {
    PVOID AddContentHandlers;
    PVOID CreateContentMixed;
    PVOID DestroyContent;
    PVOID ForwardContentToDeviceObject;
    PVOID ForwardContentToFileObject;
    PVOID ForwardContentToInterface;
    PVOID GetContentRights;
};

// An enabled event: a header from paged pool ("Wdm ") followed by the converted copy of the client's
// KSEVENTDATA. The entry holds the reference on the event or semaphore object its data names.
struct KsEventEntry {
    LIST_ENTRY Links;
    PFILE_OBJECT Owner;
    PVOID Key;  // address of the client's KSEVENTDATA, which a disable names
    const RuntimeItem* Item;
    ULONG NodeId;
    ULONG OneShot;
    ULONG DataLength;
    ULONG Referenced;  // the data's object was referenced from a handle at enable
    PVOID HandlerList; // the handler's own list the enable put the entry on, left before the entry is freed
    alignas(8) BYTE Data[1];

    KSEVENTDATA* EventData() { return reinterpret_cast<KSEVENTDATA*>(Data); }
};

// The entry whose data copy a handler was given (every enable, disable and removal hands over the copy).
inline KsEventEntry* KsEventEntryOf(PVOID data)
{
    return reinterpret_cast<KsEventEntry*>(static_cast<BYTE*>(data) - offsetof(KsEventEntry, Data));
}

class CKsObject : public CRefObject {
public:
    // Keeps the device (one reference) and registers with its object list, which takes the device's
    // reference on this object. The descriptor starts from the base template.
    CKsObject(CRefObject* device, CKsObjectList* objects, const CUnicodeString& name);
    ~CKsObject() override;

    virtual NTSTATUS RouteRequest(PIRP irp);
    virtual NTSTATUS MatchDataRange(const KSDATAFORMAT* format, ULONG pinId);
    virtual NTSTATUS SetDrmContent(const DrmServiceTable* routines);
    virtual NTSTATUS IntersectDataRange(ULONG pinId, const KSDATARANGE* clientRange, const KSDATARANGE* pinRange,
                                        ULONG outputLength, PVOID output, PULONG written) = 0;
    // The format is the create name's, with the name's head (KsCreateNameOf) still in front of it.
    virtual NTSTATUS CreatePin(CKsPin** pin, ULONG pinId, bool dataFlowOut, const KSDATAFORMAT* format) = 0;
    virtual NTSTATUS ClosePin(CKsPin* pin) = 0;

    // STATUS_NOT_IMPLEMENTED: the create is not this object's.
    NTSTATUS TryCreate(PFILE_OBJECT file);
    NTSTATUS Close(PFILE_OBJECT file);
    // STATUS_DEVICE_NOT_READY while a filter or pin handle is open.
    NTSTATUS IsIdle();

    NTSTATUS PropertyRequestDispatch(PropertyRequest* request);
    NTSTATUS EventRequestDispatch(PropertyRequest* request);
    // Fires the event whose data copy (inside its entry) this is; a one-shot entry is then removed.
    NTSTATUS SignalEvent(KSEVENTDATA* data);

    // A reference, unless the count already reached zero (the object is being destroyed).
    bool TryReference();

    const CUnicodeString& Name() const { return m_Name; }
    CFilterDescriptor& Descriptor() { return m_Descriptor; }
    // Current instances of a pin id (0 before the first pin create).
    ULONG InstanceCount(ULONG pinId) const;
    const DrmServiceTable& DrmContent() const { return m_Drm; }

protected:
    void Rename(const CUnicodeString& name) { m_Name.Assign(name); }

    CUnicodeString m_Name;
    CRefObject* m_Device;
    CKsObjectList* m_Objects;
    CFilterDescriptor m_Descriptor;

private:
    // The table a request goes to: a node's, the pin's or the filter's own.
    const RuntimeAutomationTable* ChooseTable(const PropertyRequest* request);
    // The handler's removal call for an entry that is no longer linked.
    NTSTATUS CallRemoval(KsEventEntry* entry, PFILE_OBJECT owner);
    static void FreeEventEntry(KsEventEntry* entry);

    friend class CKsObjectList;
    // Set under the list's mutex when the device's reference on this object goes. The object stays listed
    // until its destructor runs, so that the handles still open on it find it.
    bool m_DeviceReleased = false;

    volatile LONG m_FilterOpenCount = 0;
    LONG* volatile m_InstanceCounters = nullptr;
    CMutex m_EventMutex;  // guards the enabled-event list only
    LIST_ENTRY m_EnabledEvents;
    DrmServiceTable m_Drm{};
};

// Converts a copied KSEVENTDATA so it can be signalled from any thread: handles become referenced
// objects. Object pointers (types 4 and 8) are accepted only from kernel-mode callers.
NTSTATUS CaptureEventData(KSEVENTDATA* data, KPROCESSOR_MODE requestorMode);
NTSTATUS SignalKsEventData(const KSEVENTDATA* data);

// A pin create's name: KSNAME_Pin in braces, a backslash and the KSPIN_CONNECT (150 bytes), then the format.
constexpr ULONG kPinCreateNameHead = kKsPinNameFormatOffset;
// The start of the create name whose format CreatePin was given.
inline const BYTE* KsCreateNameOf(const KSDATAFORMAT* format)
{
    return reinterpret_cast<const BYTE*>(format) - kPinCreateNameHead;
}

// Event data of an enable is a KSEVENTDATA, possibly with a little more (a position); longer is refused.
constexpr ULONG kMaxEventDataLength = 64;
