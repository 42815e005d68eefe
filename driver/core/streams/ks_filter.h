#pragma once
// The driver's KS filter in front of the card's render filter (the lower filter): it keeps the lower filter
// open, mirrors its pins, nodes, connections, categories and property sets into its own descriptor, takes
// the interface's reference string as its name, and hands whatever it does not answer to the lower filter.
#include "driver/core/ks/ks_object.h"

class CKsDevice;

class CKsFilter : public CKsObject {
public:
    // Opens and mirrors the lower filter. A failed open leaves the base template's descriptor and no lower
    // handle; OpenStatus tells the caller why.
    CKsFilter(CKsDevice* device, PDEVICE_OBJECT lowerDevice, const UNICODE_STRING& interfacePath);
    ~CKsFilter() override;

    NTSTATUS RouteRequest(PIRP irp) override;
    NTSTATUS IntersectDataRange(ULONG pinId, const KSDATARANGE* clientRange, const KSDATARANGE* pinRange,
                                ULONG outputLength, PVOID output, PULONG written) override;
    NTSTATUS CreatePin(CKsPin** pin, ULONG pinId, bool dataFlowOut, const KSDATAFORMAT* format) override;
    NTSTATUS ClosePin(CKsPin* pin) override;

    // One synchronous property request to the lower filter.
    NTSTATUS LowerFilterProperty(PVOID property, ULONG propertyLength, PVOID data, ULONG dataLength,
                                 ULONG_PTR* bytesReturned);
    // The lower filter's choice of format on the pin for the ranges (copied one after another).
    NTSTATUS LowerDataIntersection(ULONG pinId, const KSDATARANGE* const* ranges, ULONG rangeCount, PVOID result,
                                   ULONG resultLength, ULONG_PTR* bytesReturned);

    HANDLE LowerHandle() const { return m_LowerHandle; }
    PFILE_OBJECT LowerFileObject() const { return m_LowerFileObject; }
    PDEVICE_OBJECT LowerDevice() const { return m_LowerDevice; }
    NTSTATUS OpenStatus() const { return m_OpenStatus; }

private:
    void Mirror();
    // A size probe then the fetch; the reply in a pool block the caller frees (null on any failure).
    BYTE* FetchVariable(PVOID property, ULONG propertyLength, ULONG* size);
    void MirrorPin(ULONG pinId, PinDescriptor& pin);
    void MirrorNode(ULONG nodeId, NodeDescriptor& node);
    // Item-less sets for each GUID of a set-support reply, merged into the table.
    void MergeSetSupport(PVOID property, ULONG propertyLength, RuntimeAutomationTable& table);
    bool FetchString(PVOID property, ULONG propertyLength, UNICODE_STRING& text);

    HANDLE m_LowerHandle = nullptr;
    PFILE_OBJECT m_LowerFileObject = nullptr;
    PDEVICE_OBJECT m_LowerDevice;
    NTSTATUS m_OpenStatus = STATUS_UNSUCCESSFUL;
};

// Item-less property sets, one per GUID, appended to the table's sets that do not have them yet.
NTSTATUS MergeItemlessSets(RuntimeAutomationTable& table, const GUID* sets, ULONG count);
