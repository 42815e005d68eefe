#pragma once
// The cards the driver serves: tables of models, each with the feature flags its control surface offers,
// matched by the card's KS component id or by the leading part of its hardware id.
#include <cstddef>

#include "platform/base/guid.h"
#include "platform/base/windows_types.h"

// One byte per feature (0 absent, 1 present), in this order.
struct CapabilityRecord {
    BYTE DolbyDecode;
    BYTE DtsDecode;
    BYTE Spare;
    BYTE Orb1;
    BYTE Orb2;
    BYTE Orb3;
    BYTE Orb4;
    BYTE Orb5;
    BYTE I3dl2;
    BYTE SourceExtentMode;
    BYTE SourceExtent;
    BYTE GlobalReverb;
    BYTE BassBoost;
    BYTE BassManagement;
    BYTE Glintizer;
    BYTE StereoDuplication;
    BYTE StereoUpmix;
    BYTE Equaliser;
};
static_assert(sizeof(CapabilityRecord) == 18);

// A feature's byte: the gate of the controls and stages that need the feature.
constexpr BYTE kDolbyGate = offsetof(CapabilityRecord, DolbyDecode);
constexpr BYTE kDtsGate = offsetof(CapabilityRecord, DtsDecode);
constexpr BYTE kGlobalReverbGate = offsetof(CapabilityRecord, GlobalReverb);
constexpr BYTE kBassBoostGate = offsetof(CapabilityRecord, BassBoost);
constexpr BYTE kBassManagementGate = offsetof(CapabilityRecord, BassManagement);
constexpr BYTE kGlintizerGate = offsetof(CapabilityRecord, Glintizer);
constexpr BYTE kDuplicationGate = offsetof(CapabilityRecord, StereoDuplication);
constexpr BYTE kUpmixGate = offsetof(CapabilityRecord, StereoUpmix);
constexpr BYTE kEqualiserGate = offsetof(CapabilityRecord, Equaliser);

struct DeviceCapabilityEntry {
    const GUID* ProductId;
    PCWSTR HardwareIdPrefix;  // u"" for none
    const CapabilityRecord* Capabilities;
};

struct DeviceCapabilityTable {
    const GUID* Manufacturer;
    ULONG Count;
    const DeviceCapabilityEntry* Entries;
};

// The list of tables the filter start walks, in match order.
struct DeviceCapabilityTableList {
    ULONG Count;
    const DeviceCapabilityTable* const* Tables;
};

// The driver's own list.
extern const DeviceCapabilityTableList SupportedDevices;

// The list in use: the driver's own unless a test installed another (null puts the driver's back).
const DeviceCapabilityTableList& ActiveSupportedDevices();
void SetSupportedDevicesForTest(const DeviceCapabilityTableList* list);

// First entry of the first table of the manufacturer whose product id is the card's; null when none.
const DeviceCapabilityEntry* MatchComponentId(const DeviceCapabilityTableList& list, const GUID& manufacturer,
                                              const GUID& product);
// First entry of any table whose non-empty prefix begins the hardware id (ASCII letters fold); null when none.
// `chars` bounds the hardware id, which need not be terminated.
const DeviceCapabilityEntry* MatchHardwareId(const DeviceCapabilityTableList& list, PCWSTR hardwareId, ULONG chars);
