#pragma once
// Automation tables: the static item lists the driver declares and the run-time form, grouped into
// sets, that the property and event dispatcher searches.
#include "platform/base/guid.h"
#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"

struct IRP;
class CKsObject;
class CKsPin;
struct RuntimeItem;

// Handed to every property and event handler.
struct PropertyRequest {
    CKsObject* Target;        // the file object's FsContext
    CKsPin* Pin;              // the file object's FsContext2, null for a filter handle
    ULONG NodeId;             // KSP_NODE node id, 0xFFFFFFFF when the property is shorter than one
    const RuntimeItem* Item;  // the item found
    ULONG Flags;              // Flags of the KSPROPERTY or KSEVENT
    ULONG PropertyLength;
    PVOID Property;
    ULONG ValueLength;  // in: the output length; out: bytes written or needed
    PVOID Value;
    IRP* Irp;
};

using PropertyHandler = NTSTATUS (*)(PropertyRequest* request);

// Static form. Event items use the same record; every table of the driver has no method items.
struct PropertyItem {
    const GUID* Set;
    ULONG Id;
    ULONG Flags;
    PropertyHandler Handler;
};

struct AutomationTable {
    ULONGLONG PropertyItemCount;
    const PropertyItem* PropertyItems;
    ULONGLONG MethodItemCount;
    const PropertyItem* MethodItems;
    ULONGLONG EventItemCount;
    const PropertyItem* EventItems;
};

struct RuntimeItem {
    GUID Set;
    ULONG Id;
    ULONG Flags;
    PropertyHandler Handler;
};

struct PropertySet {
    GUID Set;
    ULONG ItemCount;
    RuntimeItem* Items;
};

// Run-time form: property, method and event sets, each set with its items in table order.
struct RuntimeAutomationTable {
    ULONG PropertySetCount;
    PropertySet* PropertySets;
    ULONG MethodSetCount;
    PropertySet* MethodSets;
    ULONG EventSetCount;
    PropertySet* EventSets;

    // Groups each item list into sets, in order of first appearance. Replaces the current sets.
    NTSTATUS BuildSets(const AutomationTable* table);
    // Deep copy of another table, replacing this one.
    NTSTATUS AssignSets(const RuntimeAutomationTable& source);
    // Union by set GUID; an item of the source replaces the target's item of the same id.
    // A list that cannot be merged for want of memory keeps what it had.
    NTSTATUS MergeSets(const RuntimeAutomationTable& source);
    void FreeSets();

    bool IsEmpty() const { return PropertySetCount == 0 && MethodSetCount == 0 && EventSetCount == 0; }
};

// First set of the list whose GUID equals set, or null.
const PropertySet* FindPropertySet(const PropertySet* sets, ULONG count, const GUID& set);
// First item of the set with this id whose flags share a bit with flags, or null.
const RuntimeItem* FindRuntimeItem(const PropertySet& set, ULONG id, ULONG flags);
