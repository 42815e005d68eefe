#pragma once
// The KS layer of the device objects: creates, closes and device-control requests go to the driver's own
// KS objects; whatever none of them owns goes down to the card's driver unchanged. The filter starts on
// the first create and is torn down by PnP (query-remove or query-stop with nothing open, remove,
// surprise removal), so that the next create builds it again.
#include "driver/core/ks/ks_object_list.h"
#include "driver/core/device/wmi_device.h"

class CKsObject;

class CKsDevice : public CWmiDevice {
public:
    CKsDevice(PDEVICE_OBJECT physicalDevice, PDEVICE_OBJECT deviceObject, PDEVICE_OBJECT lowerDevice);
    ~CKsDevice() override;

    NTSTATUS DispatchCreate(PIRP irp) override;
    NTSTATUS DispatchClose(PIRP irp) override;
    NTSTATUS DispatchDeviceControl(PIRP irp) override;
    NTSTATUS DispatchPnp(PIRP irp) override;
    void CancelIrp(PIRP irp) override;
    // Builds the device's filter objects; called by the first create after start or tear-down.
    virtual NTSTATUS StartFilters() = 0;

    // Appends the object and takes the device's reference on it; STATUS_UNSUCCESSFUL without a node.
    NTSTATUS AddObject(CKsObject* object) { return m_Objects.AddObject(object); }
    // STATUS_NOT_FOUND when absent; the reference is not released here.
    NTSTATUS RemoveObject(CKsObject* object) { return m_Objects.RemoveObject(object); }

    CKsObjectList& Objects() { return m_Objects; }
    const CUnicodeString& DriverKeyPath() const { return m_DriverKeyPath; }
    bool FilterStarted() const { return __atomic_load_n(&m_FilterStarted, __ATOMIC_SEQ_CST) != 0; }

private:
    // Completes what a handler answered: STATUS_NOT_IMPLEMENTED passes the IRP down, STATUS_PENDING leaves it
    // with its new owner, anything else completes it.
    NTSTATUS Finish(PIRP irp, NTSTATUS status, ULONG_PTR information);
    bool AllObjectsIdle();

    volatile LONG m_FilterStarted = 0;
    CUnicodeString m_DriverKeyPath;
    CKsObjectList m_Objects;
};
