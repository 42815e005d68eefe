#pragma once
// The device object's extension object: the KS device that builds its filter on the first create.
#include "driver/core/ks_device.h"

class CFilterDevice : public CKsDevice {
public:
    // The new object with one reference, or null.
    static CFilterDevice* Create(PDEVICE_OBJECT physicalDevice, PDEVICE_OBJECT deviceObject, PDEVICE_OBJECT lowerDevice);
    ~CFilterDevice() override;

    NTSTATUS StartFilters() override;

private:
    CFilterDevice(PDEVICE_OBJECT physicalDevice, PDEVICE_OBJECT deviceObject, PDEVICE_OBJECT lowerDevice);
};
