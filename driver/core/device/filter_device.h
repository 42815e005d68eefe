#pragma once
// The device object's extension object: the KS device that builds its filter on the first create.
#include "driver/core/device/ks_device.h"
#include "driver/core/device/supported_devices.h"

class CKsFilter;

class CFilterDevice : public CKsDevice {
public:
    // The new object with one reference, or null.
    static CFilterDevice* Create(PDEVICE_OBJECT physicalDevice, PDEVICE_OBJECT deviceObject, PDEVICE_OBJECT lowerDevice);
    ~CFilterDevice() override;

    // Finds the card's render interface, matches the card in the supported-device table, copies its
    // capability flags and builds the filter over the card's render filter.
    NTSTATUS StartFilters() override;

    // The matched card's feature flags (all zero until a start matched one).
    const CapabilityRecord& Capabilities() const { return m_Capabilities; }

private:
    CFilterDevice(PDEVICE_OBJECT physicalDevice, PDEVICE_OBJECT deviceObject, PDEVICE_OBJECT lowerDevice);
    // "RenderFactory" under the configuration key, in a paged block the caller frees (null when there is
    // none). Only a want of memory fails.
    NTSTATUS ReadRenderFactoryName(PWSTR* name, ULONG* chars);
    // STATUS_NOT_SUPPORTED when the card is in no table.
    NTSTATUS MatchCard(PFILE_OBJECT probe, const DeviceCapabilityEntry** match);
    // The one place the device's filter object is made.
    NTSTATUS ConstructFilter(const UNICODE_STRING& interfacePath);

    CapabilityRecord m_Capabilities{};
};
