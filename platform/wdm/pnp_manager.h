#pragma once
// A small PnP manager: physical devices on the host's root bus with their properties, drivers loaded
// through their entry point, device stacks built through AddDevice (function driver first, then the upper
// filters), and the PnP requests start, query-remove, query-stop, remove and surprise removal.
#include <string>
#include <vector>

#include "platform/wdm/io_manager.h"

enum DEVICE_REGISTRY_PROPERTY {
    DevicePropertyDeviceDescription = 0,
    DevicePropertyHardwareID = 1,
    DevicePropertyCompatibleIDs = 2,
    DevicePropertyClassName = 5,
    DevicePropertyClassGuid = 6,
    DevicePropertyDriverKeyName = 7,
    DevicePropertyManufacturer = 8,
    DevicePropertyFriendlyName = 9,
    DevicePropertyPhysicalDeviceObjectName = 11,
};

constexpr ULONG PLUGPLAY_REGKEY_DEVICE = 1;
constexpr ULONG PLUGPLAY_REGKEY_DRIVER = 2;

// Properties of a physical device; *resultLength is the size needed, also when the buffer is too small
// (STATUS_BUFFER_TOO_SMALL). Only physical device objects have properties.
NTSTATUS IoGetDeviceProperty(PDEVICE_OBJECT deviceObject, DEVICE_REGISTRY_PROPERTY deviceProperty, ULONG bufferLength,
                             PVOID propertyBuffer, PULONG resultLength);
// Opens (creating when missing) the device's hardware key ("...\Enum\<instance>\Device Parameters") or its
// driver key ("...\Control\Class\<driver key name>") in the registry store.
NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT deviceObject, ULONG devInstKeyType, ACCESS_MASK desiredAccess,
                                 PHANDLE deviceRegKey);

namespace kernel_host {

struct DeviceProperties {
    std::u16string InstancePath; // "ROOT\MEDIA\0000"
    std::u16string DeviceDescription;
    std::vector<std::u16string> HardwareIds;
    std::u16string DriverKeyName; // "{class guid}\0000"
    std::u16string Manufacturer;
};

struct DeviceNode {
    DeviceProperties Properties;
    PDEVICE_OBJECT Pdo = nullptr;
    bool Started = false;
    bool Removed = false;
};

class PnpManager {
public:
    PnpManager();
    // Removes the devices still present, deletes the physical devices and unloads the drivers.
    ~PnpManager();
    PnpManager(const PnpManager&) = delete;
    PnpManager& operator=(const PnpManager&) = delete;

    PDEVICE_OBJECT CreatePhysicalDevice(DeviceProperties properties);
    // Makes the driver object and calls the entry point with the service's registry path
    // ("\Registry\Machine\System\CurrentControlSet\Services\<service>"); on failure the driver object is gone again.
    NTSTATUS LoadDriver(std::u16string_view serviceName, PDRIVER_INITIALIZE driverEntry, PDRIVER_OBJECT* driver);
    // AddDevice of the function driver, then of each upper filter in order.
    NTSTATUS AddDevices(PDEVICE_OBJECT pdo, PDRIVER_OBJECT functionDriver, const std::vector<PDRIVER_OBJECT>& upperFilters);
    NTSTATUS StartDevice(PDEVICE_OBJECT pdo);
    NTSTATUS QueryRemoveDevice(PDEVICE_OBJECT pdo);
    NTSTATUS QueryStopDevice(PDEVICE_OBJECT pdo);
    NTSTATUS RemoveDevice(PDEVICE_OBJECT pdo);
    NTSTATUS SurpriseRemoveDevice(PDEVICE_OBJECT pdo);
    // Any PnP request to the top of the device's stack, waited for.
    NTSTATUS SendPnp(PDEVICE_OBJECT pdo, UCHAR minorFunction);
    // A power request (set power, device state) to the top of the stack.
    NTSTATUS SendSetPower(PDEVICE_OBJECT pdo, DEVICE_POWER_STATE state);
    // Calls DriverUnload (when the driver has one) and deletes the driver object; its devices must be gone.
    void UnloadDriver(PDRIVER_OBJECT driver);

private:
    std::vector<DeviceNode*> nodes_;
    std::vector<PDRIVER_OBJECT> drivers_;
};

} // namespace kernel_host
