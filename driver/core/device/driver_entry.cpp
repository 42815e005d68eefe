/*
 * Sets up the driver's globals and entry points at load, stacks a filter device object on each
 * physical device it is given, and runs the registered exit routines at unload.
 */
#include "driver/core/device/driver_entry.h"

#include "driver/core/device/device_base.h"
#include "driver/core/device/filter_device.h"
#include "driver/core/device/startup.h"

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    ResetDriverGlobals();
    RunStartupInitialisers();
    driverObject->DriverUnload = DriverUnload;
    driverObject->DriverExtension->AddDevice = AddDevice;
    for (auto& entry : driverObject->MajorFunction) entry = DispatchIrp;
    CUnicodeString path(registryPath ? registryPath->Buffer : nullptr, registryPath ? registryPath->Length : 0);
    // Has to follow RunStartupInitialisers, where InitDriverRegistryPath empties this string.
    g_DriverRegistryPath.Assign(path);
    return STATUS_SUCCESS;
}

NTSTATUS AddDevice(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT physicalDevice)
{
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status = IoCreateDevice(driverObject, sizeof(DeviceExtension), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    if (!NT_SUCCESS(status)) return status;
    DeviceExtension* extension = ExtensionOf(device);
    extension->Device = nullptr;
    extension->LowerDevice = IoAttachDeviceToDeviceStack(device, physicalDevice);
    if (!extension->LowerDevice) {
        status = STATUS_DEVICE_REMOVED;
    } else {
        extension->Device = CFilterDevice::Create(physicalDevice, device, extension->LowerDevice);
        if (!extension->Device) status = STATUS_INSUFFICIENT_RESOURCES;
    }
    if (NT_SUCCESS(status)) {
        PDEVICE_OBJECT lower = extension->LowerDevice;
        device->Characteristics = lower->Characteristics;
        // IRPs go down with their buffers unchanged, so the I/O manager must prepare them here by
        // the same method the lower device uses.
        device->Flags |= lower->Flags & (DO_BUFFERED_IO | DO_DIRECT_IO);
        device->Flags |= DO_POWER_PAGABLE;
        // Cleared last: from here on DispatchIrp stops bypassing and uses extension->Device, which
        // must be set.
        device->Flags &= ~DO_DEVICE_INITIALIZING;
        return STATUS_SUCCESS;
    }
    if (extension->Device) {
        extension->Device->Release(); // detaches and deletes the device object
    } else {
        // No CFilterDevice exists to clean up in its destructor, so the steps are undone by hand;
        // LowerDevice is null when the attach failed.
        if (extension->LowerDevice) IoDetachDevice(extension->LowerDevice);
        IoDeleteDevice(device);
    }
    return status;
}

void DriverUnload(PDRIVER_OBJECT) { RunAtExit(); }
