#include "driver/core/filter_device.h"

CFilterDevice::CFilterDevice(PDEVICE_OBJECT physicalDevice, PDEVICE_OBJECT deviceObject, PDEVICE_OBJECT lowerDevice)
    : CKsDevice(physicalDevice, deviceObject, lowerDevice)
{
}

CFilterDevice* CFilterDevice::Create(PDEVICE_OBJECT physicalDevice, PDEVICE_OBJECT deviceObject, PDEVICE_OBJECT lowerDevice)
{
    auto* device = new (NonPagedPool) CFilterDevice(physicalDevice, deviceObject, lowerDevice);
    if (device) device->AddRef();
    return device;
}

CFilterDevice::~CFilterDevice() = default;

// Seam: matching the card and building the filter over it come with the card's filter. Until then the
// device has no KS object, so every create (and everything after it) goes down to the card unchanged.
NTSTATUS CFilterDevice::StartFilters() { return STATUS_SUCCESS; }
