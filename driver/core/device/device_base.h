#pragma once
// The base of the driver's device objects: the one dispatch routine, the remove lock, the cancel routine
// every owned IRP carries, and passing IRPs down to the card's driver unchanged.
#include "driver/core/base/ref_object.h"
#include "driver/core/base/remove_lock.h"
#include "platform/wdm/wdm.h"

class CFilterDevice;

// The 16-byte device extension that AddDevice fills.
struct DeviceExtension {
    CFilterDevice* Device;
    PDEVICE_OBJECT LowerDevice;
};
static_assert(sizeof(DeviceExtension) == 16);

inline DeviceExtension* ExtensionOf(PDEVICE_OBJECT device) { return static_cast<DeviceExtension*>(device->DeviceExtension); }

class CDeviceBase : public CRefObject {
public:
    CDeviceBase(PDEVICE_OBJECT physicalDevice, PDEVICE_OBJECT deviceObject, PDEVICE_OBJECT lowerDevice);
    // Detaches from the lower device (when attached) and deletes the own device object.
    ~CDeviceBase() override;

    // The handler of the IRP's major function; every one without a handler of its own is PassDown.
    NTSTATUS Dispatch(PIRP irp);
    // Hands the IRP to the lower device; the result is the lower driver's (STATUS_CANCELLED when the
    // cancel path already owns the IRP).
    NTSTATUS PassDown(PIRP irp);

    virtual NTSTATUS DispatchCreate(PIRP irp) { return PassDown(irp); }
    virtual NTSTATUS DispatchClose(PIRP irp) { return PassDown(irp); }
    virtual NTSTATUS DispatchDeviceControl(PIRP irp) { return PassDown(irp); }
    virtual NTSTATUS DispatchPower(PIRP irp);
    virtual NTSTATUS DispatchSystemControl(PIRP irp) { return PassDown(irp); }
    virtual NTSTATUS DispatchPnp(PIRP irp);
    // Runs under the cancel spin lock, which it releases first.
    virtual void CancelIrp(PIRP irp);

    RemoveLock& GetRemoveLock() { return m_RemoveLock; }
    PDEVICE_OBJECT PhysicalDevice() const { return m_PhysicalDevice; }
    PDEVICE_OBJECT DeviceObject() const { return m_DeviceObject; }
    PDEVICE_OBJECT LowerDevice() const { return m_LowerDevice; }

protected:
    PDEVICE_OBJECT m_PhysicalDevice;
    PDEVICE_OBJECT m_DeviceObject;
    PDEVICE_OBJECT m_LowerDevice;
    RemoveLock m_RemoveLock;
};

// The driver's only dispatch routine, behind all 28 major functions.
NTSTATUS DispatchIrp(PDEVICE_OBJECT deviceObject, PIRP irp);
// The cancel routine of every IRP the driver owns: the device's own cancel handler.
void DeviceCancelRoutine(PDEVICE_OBJECT deviceObject, PIRP irp);
// The one completion path of IRPs the driver completes itself: completes (and releases the remove lock)
// only while it can still take the cancel routine; otherwise the cancel path completes the IRP.
void CompleteDeviceIrp(CDeviceBase* device, PIRP irp, CCHAR priorityBoost);
// Completion of the copy that forwards an IRP with no stack location left for the lower driver.
NTSTATUS ForwardedIrpCompletion(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
