#pragma once
// The driver's load and unload path and the AddDevice routine that puts one filter device above each
// card device.
#include "platform/wdm/wdm.h"

// Always STATUS_SUCCESS: nothing at load time fails the load.
NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
NTSTATUS AddDevice(PDRIVER_OBJECT driverObject, PDEVICE_OBJECT physicalDevice);
void DriverUnload(PDRIVER_OBJECT driverObject);
