#pragma once
// The managers' tests run on the device-control server itself: its classes registered in this process
// over a fresh registry store and a manual clock, the card's core-audio endpoints, and the card's mixer
// roles as the install step writes them.
#include "console/framework/kiva_interfaces.h"
#include "console/framework/testing/server/core_audio_fixture.h"
#include "platform/registry/temp_registry.h"
#include "platform/wdm/virtual_clock.h"

class DeviceServerFixture : public CoreAudioFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // The server's current speaker configuration (raw id), read through a server object of its own.
    static UINT CurrentSpeakerConfig();

    TempRegistry registry_;
    kernel_host::ManualClockScope manual_;
};
