#pragma once
// The sound devices of the machine as the device tree publishes them: every device with an audio, render or
// capture interface enabled, and what its node says of itself. Core audio and winmm build their devices from these.
#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

struct PublishedAudioDevice {
    std::u16string InstanceId;
    std::u16string Description;  // empty when the node has none
    std::vector<std::u16string> HardwareIds;
    // The "VEN_xxxx" and "DEV_xxxx" of the first hardware id that has each; 0 when none does.
    USHORT VendorId() const;
    USHORT DeviceId() const;
};

// In the order their first interfaces are listed, each device once.
std::vector<PublishedAudioDevice> PublishedAudioDevices();
