#pragma once
// The run-time description of a KS object: its automation sets, pins, topology nodes, connections
// and categories, built from static templates and merged over what the card's filter offers.
#include "driver/core/ks/runtime_automation_table.h"
#include "platform/ks/ks_types.h"
#include "platform/wdm/ntdef.h"

// Static templates (read-only data).
struct PinTemplate {
    ULONG GlobalInstancesPossible;
    ULONG InstancesPossible;
    ULONG InstancesNecessary;
    const AutomationTable* Automation;  // or null
    ULONG InterfaceCount;
    const KSIDENTIFIER* Interfaces;
    ULONG MediumCount;
    const KSIDENTIFIER* Mediums;
    ULONG DataRangeCount;
    const KSDATARANGE* const* DataRanges;
    ULONG DataFlow;
    ULONG Communication;
    const GUID* Category;
    const GUID* Name;  // media-category GUID of the name, or null
    ULONGLONG Context;
};

struct NodeTemplate {
    ULONGLONG Word;
    const AutomationTable* Automation;  // or null
    const GUID* Type;
    const GUID* Name;
};

struct FilterTemplate {
    const AutomationTable* Automation;  // or null
    ULONG PinCount;
    const PinTemplate* Pins;
    ULONG NodeCount;
    const NodeTemplate* Nodes;
    ULONG ConnectionCount;
    const KSTOPOLOGY_CONNECTION* Connections;
    ULONG CategoryCount;
    const GUID* Categories;
};

// Counted strings of a descriptor own their buffer and need not be terminated.
void FreeCountedString(UNICODE_STRING& text);
bool CopyCountedString(UNICODE_STRING& target, const UNICODE_STRING& source);

struct PinDescriptor {
    ULONG GlobalInstancesPossible;
    ULONG InstancesPossible;
    ULONG InstancesNecessary;
    UNICODE_STRING PhysicalConnection;
    RuntimeAutomationTable Automation;
    ULONG InterfaceCount;
    KSIDENTIFIER* Interfaces;
    ULONG MediumCount;
    KSIDENTIFIER* Mediums;
    ULONG DataRangeCount;
    KSDATARANGE** DataRanges;  // each range in its own block of its FormatSize bytes
    ULONG DataFlow;
    ULONG Communication;
    GUID Category;
    UNICODE_STRING Name;
    ULONGLONG Context;

    // Frees everything the pin owns and leaves it empty.
    void Clear();
};

struct NodeDescriptor {
    ULONG Word;
    RuntimeAutomationTable Automation;
    GUID Type;
    UNICODE_STRING Name;

    void Clear();
};

class CFilterDescriptor {
public:
    CFilterDescriptor();
    // From a template; the maps (one entry per template pin and node) are the caller's.
    CFilterDescriptor(const FilterTemplate& filterTemplate, ULONG* pinMap, ULONG* nodeMap);
    ~CFilterDescriptor();
    CFilterDescriptor(const CFilterDescriptor&) = delete;
    CFilterDescriptor& operator=(const CFilterDescriptor&) = delete;

    // Empties the descriptor; it stays usable.
    void Clear();

    // Merges a descriptor built from a template into this live one and fills the template's maps.
    NTSTATUS Merge(CFilterDescriptor& templateDescriptor);

    static void CopyPin(PinDescriptor& pin, const PinTemplate& pinTemplate);
    static void CopyNode(NodeDescriptor& node, const NodeTemplate& nodeTemplate);
    // Deep copies that replace everything the target had.
    static NTSTATUS AssignPin(PinDescriptor& target, const PinDescriptor& source);
    static NTSTATUS AssignNode(NodeDescriptor& target, const NodeDescriptor& source);
    // Overlays a template pin onto a live pin.
    static NTSTATUS MergePin(PinDescriptor& live, const PinDescriptor& templatePin);
    static bool PinsMatch(const PinDescriptor& live, const PinDescriptor& templatePin);

    RuntimeAutomationTable Automation;
    ULONG PinCount;
    PinDescriptor* Pins;
    ULONG NodeCount;
    NodeDescriptor* Nodes;
    ULONG ConnectionCount;
    KSTOPOLOGY_CONNECTION* Connections;
    ULONG CategoryCount;
    GUID* Categories;
    ULONG* PinMap;
    ULONG* NodeMap;
};

// Name of a media category from "...\Control\MediaCategories\{GUID}" value "Name"; false when absent.
bool LookupMediaCategoryName(const GUID& name, UNICODE_STRING& text);
