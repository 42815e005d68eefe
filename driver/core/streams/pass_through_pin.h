#pragma once
// A pin of the driver's filter that no subclass implements: it opens the same pin on the lower filter by
// replaying the client's create and forwards every request to it.
#include "driver/core/ks/ks_pin.h"
#include "platform/ks/ks_types.h"

class CKsFilter;
struct PinDescriptor;

class CPassThroughPin : public CKsPin {
public:
    // `format` is the one CreatePin got (the create name's head is in front of it). *status gets the first
    // failure or STATUS_SUCCESS.
    CPassThroughPin(NTSTATUS* status, CKsFilter* filter, ULONG pinId, bool dataFlowOut, const KSDATAFORMAT* format,
                    PDEVICE_OBJECT lowerDevice, HANDLE lowerFilterHandle, PinDescriptor* pinEntry);
    ~CPassThroughPin() override;

    NTSTATUS ReadStream(PIRP irp, CKsObject* filter) override;
    NTSTATUS WriteStream(PIRP irp, CKsObject* filter) override;
    NTSTATUS CancelIrp(PIRP irp) override;
    NTSTATUS ResetState(ULONG resetValue, CKsObject* filter) override;
    NTSTATUS RouteRequest(PIRP irp) override;

    PFILE_OBJECT LowerPinFileObject() const { return m_LowerPinFileObject; }

private:
    PFILE_OBJECT m_LowerPinFileObject = nullptr;
    PDEVICE_OBJECT m_LowerDevice;
};
