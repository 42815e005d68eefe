#pragma once
// A device-control server for the managers' tests, until the server stand-in exists: one adapter (the
// card), its endpoints straight from core audio, one legacy device named as the card's winmm mixer, and
// the few features the managers ask for (modes, speaker configurations, the mixer registry path). The
// speaker feature's configuration changes the speaker endpoint's format through core audio's hook, as
// the server will.
#include <string>

#include "console/framework/kiva_interfaces.h"
#include "console/framework/tests/core_audio_fixture.h"
#include "platform/registry/temp_registry.h"

class DeviceServerFixture : public CoreAudioFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // The server's current speaker configuration (raw id).
    static UINT CurrentSpeakerConfig();
    // When set, the speaker feature lists no headphone configuration.
    static void SetWithoutHeadphones(bool without);

    TempRegistry registry_;

private:
    DWORD serverCookie_ = 0;
    DWORD endpointCookie_ = 0;
};
