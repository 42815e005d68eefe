#pragma once
// Base of every pin object of the driver: the owning filter, the pin id and the data-flow-out flag,
// with the operations the KS object layer routes to a pin handle.
#include "driver/core/base/ref_object.h"
#include "platform/wdm/io_manager.h"

class CKsObject;

class CKsPin : public CRefObject {
public:
    CKsPin(CKsObject* filter, ULONG pinId, bool dataFlowOut) : m_Filter(filter), m_PinId(pinId), m_DataFlowOut(dataFlowOut)
    {
    }

    virtual NTSTATUS ReadStream(PIRP irp, CKsObject* filter) = 0;
    virtual NTSTATUS WriteStream(PIRP irp, CKsObject* filter) = 0;
    virtual NTSTATUS CancelIrp(PIRP irp) = 0;
    virtual NTSTATUS ResetState(ULONG resetValue, CKsObject* filter) = 0;
    virtual NTSTATUS RouteRequest(PIRP irp) = 0;

    CKsObject* Filter() const { return m_Filter; }
    ULONG PinId() const { return m_PinId; }
    bool DataFlowOut() const { return m_DataFlowOut; }

protected:
    CKsObject* m_Filter;
    ULONG m_PinId;
    BOOLEAN m_DataFlowOut;
};
