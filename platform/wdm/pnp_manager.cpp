/*
 * Takes host devices from creation to teardown: a physical device gets a node with its properties,
 * drivers are loaded and build their devices above it, and requests enter at the top of the stack.
 * SendToStack carries the PnP and power requests and waits for them; what the drivers pass down
 * ends in RootBusDispatch, which completes it. The node hangs off the physical device's extension,
 * where the property and registry queries find it. The working order is create, load, add, start,
 * remove, and the destructor finishes what is left.
 */
#include "platform/wdm/pnp_manager.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/wdm/device_interface.h"
#include "platform/wdm/pool.h"
#include "platform/wdm/zw_registry.h"

namespace {


// The root bus driver under every physical device: it completes what reaches the bottom of a stack.
NTSTATUS RootBusDispatch(PDEVICE_OBJECT, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // Starting from the status already in the IRP lets an unhandled PnP minor or a system-control
    // request complete with what the sender or a driver above left there; SendToStack starts it as
    // STATUS_NOT_SUPPORTED.
    NTSTATUS status = irp->IoStatus.Status;
    switch (stack->MajorFunction) {
    case IRP_MJ_PNP:
        switch (stack->MinorFunction) {
        case IRP_MN_START_DEVICE:
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_REMOVE_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
        case IRP_MN_STOP_DEVICE:
        case IRP_MN_QUERY_STOP_DEVICE:
        case IRP_MN_CANCEL_STOP_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL:
            status = STATUS_SUCCESS;
            break;
        default:
            break; // not handled: the status the sender set stays
        }
        break;
    case IRP_MJ_POWER:
        PoStartNextPowerIrp(irp);
        status = STATUS_SUCCESS;
        break;
    case IRP_MJ_SYSTEM_CONTROL:
        break; // no WMI provider here
    case IRP_MJ_CREATE:
    case IRP_MJ_CLOSE:
    case IRP_MJ_CLEANUP:
        status = STATUS_SUCCESS;
        break;
    default:
        status = STATUS_INVALID_DEVICE_REQUEST;
        break;
    }
    // The status stays in a local because the IRP may be gone once IoCompleteRequest has run.
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Made on the first call and shared by later ones; each major function points at RootBusDispatch,
// so no request reaching a physical device meets an unset entry.
PDRIVER_OBJECT RootBusDriver()
{
    static PDRIVER_OBJECT driver = [] {
        PDRIVER_OBJECT created = kernel_host::CreateDriverObject(u"\\Driver\\PnpManager");
        for (auto& entry : created->MajorFunction) entry = RootBusDispatch;
        return created;
    }();
    return driver;
}

NTSTATUS SendToStack(PDEVICE_OBJECT pdo, UCHAR major, UCHAR minor, void (*fill)(PIO_STACK_LOCATION, PVOID), PVOID context)
{
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(pdo);
    // IoGetAttachedDeviceReference added a reference to the top device; taking it back here keeps
    // repeated requests from raising the count.
    InterlockedDecrement(&top->ReferenceCount);
    PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    irp->AllocationFlags |= kernel_host::kIrpHostOwned;
    irp->UserEvent = &event;
    irp->UserIosb = &status;
    irp->RequestorMode = KernelMode;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = major;
    stack->MinorFunction = minor;
    if (fill) fill(stack, context);
    NTSTATUS result = IoCallDriver(top, irp);
    if (result == STATUS_PENDING) {
        // The IRP points at the event and status block in this stack frame, so the wait has no
        // timeout: returning earlier would leave the completion writing to a dead frame. A request
        // finished synchronously skips the wait and uses IoCallDriver's return value.
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        result = status.Status;
    }
    return result;
}

// Null covers a null device, one without an extension and one with no node; callers treat all
// three as "not a physical device".
kernel_host::DeviceNode* NodeOf(PDEVICE_OBJECT device)
{
    return device && device->DeviceObjectExtension ? device->DeviceObjectExtension->Node : nullptr;
}

NTSTATUS AnswerBytes(const void* data, ULONG size, ULONG bufferLength, PVOID buffer, PULONG resultLength)
{
    *resultLength = size;
    // The needed size is already reported at this point, so a caller can ask with length 0,
    // allocate that many bytes and ask again.
    if (bufferLength < size) return STATUS_BUFFER_TOO_SMALL;
    if (size) std::memcpy(buffer, data, size);
    return STATUS_SUCCESS;
}

NTSTATUS AnswerString(const std::u16string& text, ULONG bufferLength, PVOID buffer, PULONG resultLength)
{
    std::u16string terminated = text + u'\0';
    return AnswerBytes(terminated.data(), static_cast<ULONG>(terminated.size() * sizeof(WCHAR)), bufferLength, buffer,
                       resultLength);
}

// Creates every missing element of an absolute registry path, then opens the last with the access asked.
NTSTATUS CreateKeyPath(const std::u16string& path, ACCESS_MASK access, PHANDLE handle)
{
    size_t position = 0;
    for (;;) {
        // Each round extends the prefix by one element. For "\Registry\Machine\System\X" the
        // prefixes hold 1, 2, 3 and 4 backslashes: the first two are skipped, the third is created
        // with KEY_WRITE and closed again, and the fourth, where find gives npos, is opened with
        // the caller's access and returned.
        size_t next = path.find(u'\\', position + 1);
        std::u16string prefix = path.substr(0, next);
        UNICODE_STRING name{static_cast<USHORT>(prefix.size() * 2), static_cast<USHORT>(prefix.size() * 2),
                            prefix.data()};
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
        HANDLE key = nullptr;
        bool last = next == std::u16string::npos;
        // "\Registry" and "\Registry\Machine" are roots, not keys to create.
        if (std::count(prefix.begin(), prefix.end(), u'\\') >= 3 || last) {
            NTSTATUS status = ZwCreateKey(&key, last ? access : KEY_WRITE, &attributes, 0, nullptr, 0, nullptr);
            if (!NT_SUCCESS(status)) return status;
            if (last) {
                *handle = key;
                return status;
            }
            ZwClose(key);
        }
        position = next;
    }
}

} // namespace

// A property that is empty in the node gives STATUS_OBJECT_NAME_NOT_FOUND with a size of 0;
// enumerators without a case, such as DevicePropertyFriendlyName, give STATUS_INVALID_PARAMETER_2.
NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT deviceObject, DEVICE_REGISTRY_PROPERTY deviceProperty, ULONG bufferLength,
                             PVOID propertyBuffer, PULONG resultLength)
{
    *resultLength = 0;
    kernel_host::DeviceNode* node = NodeOf(deviceObject);
    if (!node) return STATUS_INVALID_DEVICE_REQUEST;
    const kernel_host::DeviceProperties& properties = node->Properties;
    switch (deviceProperty) {
    case DevicePropertyDeviceDescription:
        if (properties.DeviceDescription.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
        return AnswerString(properties.DeviceDescription, bufferLength, propertyBuffer, resultLength);
    case DevicePropertyDriverKeyName:
        if (properties.DriverKeyName.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
        return AnswerString(properties.DriverKeyName, bufferLength, propertyBuffer, resultLength);
    case DevicePropertyManufacturer:
        if (properties.Manufacturer.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
        return AnswerString(properties.Manufacturer, bufferLength, propertyBuffer, resultLength);
    case DevicePropertyHardwareID: {
        if (properties.HardwareIds.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
        // Every ID keeps its own terminator and one more ends the list: "A" and "BC" take 2 + 3 +
        // 1 = 6 characters, or 12 bytes.
        std::u16string list;
        for (const auto& id : properties.HardwareIds) list += id + u'\0';
        list += u'\0';
        return AnswerBytes(list.data(), static_cast<ULONG>(list.size() * sizeof(WCHAR)), bufferLength, propertyBuffer,
                           resultLength);
    }
    default:
        return STATUS_INVALID_PARAMETER_2;
    }
}

// The handle is cleared first and CreateKeyPath writes it only on success, so a failure leaves it
// null.
NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT deviceObject, ULONG devInstKeyType, ACCESS_MASK desiredAccess,
                                 PHANDLE deviceRegKey)
{
    *deviceRegKey = nullptr;
    kernel_host::DeviceNode* node = NodeOf(deviceObject);
    if (!node) return STATUS_INVALID_DEVICE_REQUEST;
    std::u16string path;
    if (devInstKeyType == PLUGPLAY_REGKEY_DRIVER) {
        if (node->Properties.DriverKeyName.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
        path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\" + node->Properties.DriverKeyName;
    } else if (devInstKeyType == PLUGPLAY_REGKEY_DEVICE) {
        path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Enum\\" + node->Properties.InstancePath +
               u"\\Device Parameters";
    } else {
        return STATUS_INVALID_PARAMETER;
    }
    return CreateKeyPath(path, desiredAccess, deviceRegKey);
}

namespace kernel_host {

PnpManager::PnpManager() { RootBusDriver(); }

// Devices go while their drivers are still loaded, because the remove request runs driver code.
// The drivers follow, last loaded first; UnloadDriver takes each one off drivers_, which is what
// ends the loop.
PnpManager::~PnpManager()
{
    for (DeviceNode* node : nodes_) {
        if (!node->Removed) RemoveDevice(node->Pdo);
        RemoveDeviceInterfaces(node->Pdo);
        // Drivers that did not detach on remove leave their devices above; they are not ours to free.
        IoDetachDevice(node->Pdo);
        IoDeleteDevice(node->Pdo);
        delete node;
    }
    while (!drivers_.empty()) UnloadDriver(drivers_.back());
}

PDEVICE_OBJECT PnpManager::CreatePhysicalDevice(DeviceProperties properties)
{
    PDEVICE_OBJECT pdo = nullptr;
    // The physical device's object must exist; the host allocation does not fail.
    PoolFailureExemption exempt;
    NTSTATUS status = IoCreateDevice(RootBusDriver(), 0, nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &pdo);
    if (!NT_SUCCESS(status)) return nullptr;
    auto* node = new DeviceNode{std::move(properties), pdo, false, false};
    // The node is linked before the initializing flag is cleared, so the device is complete once
    // others may attach to it. Attaching is refused while the flag is set, and a device created
    // outside a driver's entry point has to clear it explicitly.
    pdo->DeviceObjectExtension->Node = node;
    pdo->Flags &= ~DO_DEVICE_INITIALIZING;
    nodes_.push_back(node);
    return pdo;
}

NTSTATUS PnpManager::LoadDriver(std::u16string_view serviceName, PDRIVER_INITIALIZE driverEntry, PDRIVER_OBJECT* driver)
{
    *driver = nullptr;
    std::u16string name = u"\\Driver\\" + std::u16string(serviceName);
    PDRIVER_OBJECT created = CreateDriverObject(name.c_str());
    std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\" + std::u16string(serviceName);
    // Length leaves out the terminator and MaximumLength includes it: service "abc" gives 55
    // characters, so 110 and 112 bytes. The buffer belongs to the local path string, so a driver
    // that needs the path after its entry point returns must copy it.
    UNICODE_STRING registryPath{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2 + 2),
                                path.data()};
    created->DriverInit = driverEntry;
    NTSTATUS status = driverEntry(created, &registryPath);
    if (!NT_SUCCESS(status)) {
        DeleteDriverObject(created);
        return status;
    }
    // Only a driver whose entry point succeeded is listed, so the destructor does not call the
    // unload routine of one that failed.
    drivers_.push_back(created);
    *driver = created;
    return status;
}

// The function driver goes first so that filters attaching to the top of the stack land above it.
// Drivers without an AddDevice routine are skipped. The first failure ends the loop, and what
// earlier drivers added stays in place.
NTSTATUS PnpManager::AddDevices(PDEVICE_OBJECT pdo, PDRIVER_OBJECT functionDriver,
                                const std::vector<PDRIVER_OBJECT>& upperFilters)
{
    if (!NodeOf(pdo)) return STATUS_INVALID_PARAMETER;
    std::vector<PDRIVER_OBJECT> drivers{functionDriver};
    drivers.insert(drivers.end(), upperFilters.begin(), upperFilters.end());
    for (PDRIVER_OBJECT driver : drivers) {
        if (!driver->DriverExtension->AddDevice) continue;
        NTSTATUS status = driver->DriverExtension->AddDevice(driver, pdo);
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS PnpManager::StartDevice(PDEVICE_OBJECT pdo)
{
    NTSTATUS status = SendPnp(pdo, IRP_MN_START_DEVICE);
    if (NT_SUCCESS(status)) NodeOf(pdo)->Started = true;
    return status;
}

NTSTATUS PnpManager::QueryRemoveDevice(PDEVICE_OBJECT pdo) { return SendPnp(pdo, IRP_MN_QUERY_REMOVE_DEVICE); }

NTSTATUS PnpManager::QueryStopDevice(PDEVICE_OBJECT pdo) { return SendPnp(pdo, IRP_MN_QUERY_STOP_DEVICE); }

// The delete-pending mark is set before the stack sees the request. The node counts as removed
// whatever status comes back, so a second call gives STATUS_NO_SUCH_DEVICE and the destructor does
// not send the request again. The physical device and its node stay allocated until the
// destructor.
NTSTATUS PnpManager::RemoveDevice(PDEVICE_OBJECT pdo)
{
    DeviceNode* node = NodeOf(pdo);
    if (!node || node->Removed) return STATUS_NO_SUCH_DEVICE;
    MarkDeviceDeletePending(pdo);
    NTSTATUS status = SendPnp(pdo, IRP_MN_REMOVE_DEVICE);
    node->Removed = true;
    node->Started = false;
    return status;
}

// Leaves Removed unset, so the final remove request can still follow, from RemoveDevice or the
// destructor.
NTSTATUS PnpManager::SurpriseRemoveDevice(PDEVICE_OBJECT pdo)
{
    MarkDeviceDeletePending(pdo);
    return SendPnp(pdo, IRP_MN_SURPRISE_REMOVAL);
}

NTSTATUS PnpManager::SendPnp(PDEVICE_OBJECT pdo, UCHAR minorFunction)
{
    return SendToStack(pdo, IRP_MJ_PNP, minorFunction, nullptr, nullptr);
}

NTSTATUS PnpManager::SendSetPower(PDEVICE_OBJECT pdo, DEVICE_POWER_STATE state)
{
    // The lambda captures nothing so that it converts to a plain function pointer; the state
    // travels through the context instead. Its address stays valid because SendToStack calls fill
    // before it returns.
    return SendToStack(
        pdo, IRP_MJ_POWER, IRP_MN_SET_POWER,
        [](PIO_STACK_LOCATION stack, PVOID context) {
            stack->Parameters.Power.Type = DevicePowerState;
            stack->Parameters.Power.State.DeviceState = *static_cast<DEVICE_POWER_STATE*>(context);
        },
        &state);
}

// The driver leaves the list before its unload routine runs and its object is deleted, so drivers_
// holds no dangling pointer.
void PnpManager::UnloadDriver(PDRIVER_OBJECT driver)
{
    std::erase(drivers_, driver);
    if (driver->DriverUnload) driver->DriverUnload(driver);
    DeleteDriverObject(driver);
}

} // namespace kernel_host
