#include "driver/core/device/ks_device.h"

#include "driver/core/ks/ks_device_control.h"
#include "driver/core/ks/ks_object.h"
#include "driver/core/ks/ks_pin.h"
#include "driver/core/device/startup.h"

namespace {

// The driver's filters per device: one or two in practice.
constexpr ULONG kMaxObjectsOffered = 16;

class ObjectSnapshot {
public:
    explicit ObjectSnapshot(CKsObjectList& list) : m_Count(list.Snapshot(m_Objects, kMaxObjectsOffered)), m_Total(list.GetCount()) {}
    ~ObjectSnapshot()
    {
        for (ULONG i = 0; i < m_Count; ++i) m_Objects[i]->Release();
    }
    ULONG Count() const { return m_Count; }
    CKsObject* operator[](ULONG index) const { return m_Objects[index]; }
    bool Complete() const { return m_Total <= m_Count; }

private:
    CKsObject* m_Objects[kMaxObjectsOffered];
    ULONG m_Count;
    ULONG m_Total;
};

} // namespace

CKsDevice::CKsDevice(PDEVICE_OBJECT physicalDevice, PDEVICE_OBJECT deviceObject, PDEVICE_OBJECT lowerDevice)
    : CWmiDevice(physicalDevice, deviceObject, lowerDevice)
{
    ULONG needed = 0;
    if (IoGetDeviceProperty(physicalDevice, DevicePropertyDriverKeyName, 0, nullptr, &needed) != STATUS_BUFFER_TOO_SMALL ||
        needed < sizeof(WCHAR))
        return;
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, needed, kQueryPoolTag));
    if (!buffer) return;
    ULONG length = 0;
    if (NT_SUCCESS(IoGetDeviceProperty(physicalDevice, DevicePropertyDriverKeyName, needed, buffer, &length)) &&
        length >= sizeof(WCHAR) && length <= needed) {
        CUnicodeString prefix(g_WdmLevel >= 2 ? u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\"
                                              : u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Class\\",
                              CUnicodeString::kMeasure);
        CUnicodeString keyName(buffer, static_cast<int>((length - sizeof(WCHAR)) & ~1u));
        if (keyName.Length) {
            CUnicodeString path = CUnicodeString::Concat(prefix, keyName);
            m_DriverKeyPath.Assign(path);
        }
    }
    ExFreePoolWithTag(buffer, kQueryPoolTag);
}

CKsDevice::~CKsDevice() = default;

NTSTATUS CKsDevice::Finish(PIRP irp, NTSTATUS status, ULONG_PTR information)
{
    if (status == STATUS_NOT_IMPLEMENTED) return PassDown(irp);
    if (status == STATUS_PENDING) return status;
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    CompleteDeviceIrp(this, irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS CKsDevice::DispatchCreate(PIRP irp)
{
    if (InterlockedExchange(&m_FilterStarted, 1) == 0) {
        // A start that ran out of memory is not a card we do not serve: this create fails and the next one
        // starts again. Any other failure leaves the device transparent until a PnP tear-down.
        NTSTATUS started = StartFilters();
        if (started == STATUS_INSUFFICIENT_RESOURCES) {
            InterlockedExchange(&m_FilterStarted, 0);
            return Finish(irp, started, 0);
        }
    }
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (!file) return PassDown(irp);
    NTSTATUS status = STATUS_NOT_IMPLEMENTED;
    {
        ObjectSnapshot objects(m_Objects);
        for (ULONG i = 0; i < objects.Count() && status == STATUS_NOT_IMPLEMENTED; ++i) status = objects[i]->TryCreate(file);
    }
    return Finish(irp, status, 0);
}

NTSTATUS CKsDevice::DispatchClose(PIRP irp)
{
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    NTSTATUS status = STATUS_NOT_IMPLEMENTED;
    if (file) {
        if (CKsObject* object = m_Objects.Reference(file->FsContext)) {
            status = object->Close(file);
            object->Release();
        }
    }
    return Finish(irp, status, 0);
}

NTSTATUS CKsDevice::DispatchDeviceControl(PIRP irp)
{
    ULONG_PTR information = 0;
    NTSTATUS status = KsDispatchDeviceControl(m_Objects, irp, &information);
    return Finish(irp, status, information);
}

bool CKsDevice::AllObjectsIdle()
{
    ObjectSnapshot objects(m_Objects);
    // Objects beyond what one look can hold are not known to be idle: keep the filter.
    if (!objects.Complete()) return false;
    for (ULONG i = 0; i < objects.Count(); ++i)
        if (!NT_SUCCESS(objects[i]->IsIdle())) return false;
    return true;
}

NTSTATUS CKsDevice::DispatchPnp(PIRP irp)
{
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
        if (AllObjectsIdle() && InterlockedExchange(&m_FilterStarted, 0) != 0) m_Objects.ReleaseAll();
        break;
    case IRP_MN_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
        if (InterlockedExchange(&m_FilterStarted, 0) != 0) m_Objects.ReleaseAll();
        break;
    default:
        break;
    }
    return CWmiDevice::DispatchPnp(irp);
}

void CKsDevice::CancelIrp(PIRP irp)
{
    irp->Cancel = TRUE;
    IoReleaseCancelSpinLock(irp->CancelIrql);
    PFILE_OBJECT file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    if (file) {
        if (CKsObject* object = m_Objects.Reference(file->FsContext)) {
            // The pin drops the IRP from its queue before the IRP goes.
            if (file->FsContext2) static_cast<CKsPin*>(file->FsContext2)->CancelIrp(irp);
            object->Release();
        }
    }
    // Only now: a render thread that was completing it when the cancel took it may have written its status
    // under the pin's lock, which the pin's cancel has waited for.
    irp->IoStatus.Status = STATUS_CANCELLED;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    m_RemoveLock.Release();
}
