/*
 * Adds the device-control server and the mixer roles on top of the core-audio fixture, and reads
 * the current speaker configuration back through COM.
 */
#include "console/framework/testing/server/device_server_fixture.h"

#include "console/framework/reg_api.h"
#include "outside/card/card_identity.h"
#include "outside/devicecontrol/dcs_test.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"

void DeviceServerFixture::SetUp()
{
    // The base comes first here and last in TearDown, so the server's classes are registered only
    // while the audio simulation is set up.
    CoreAudioFixture::SetUp();
    // A failed assertion returns from SetUp, so the roles below are not written.
    ASSERT_EQ(DcsRegisterClassObjects(), S_OK);
    const CRegApi machine(HKEY_LOCAL_MACHINE);
    for (const SimCardMixerRole& r : kSimCardMixerRoles) machine.SetString(kSimCardMixerKey, r.Name, r.Role);
}

void DeviceServerFixture::TearDown()
{
    DcsTest::Reset();
    DcsRevokeClassObjects();
    CoreAudioFixture::TearDown();
}

UINT DeviceServerFixture::CurrentSpeakerConfig()
{
    ComRef<IKVDeviceEnum> server;
    if (FAILED(server.Received(CoCreateInstance(CLSID_KIVAServer, nullptr, CLSCTX_INPROC_SERVER, IID_IKVDeviceEnum, server.OutVoid()))))
        return ~0u;
    // Stays ~0u when there is no device, no speaker feature or no value written, so a test can
    // tell that from configuration 0.
    UINT current = ~0u;
    ComRef<IKVApi> device;
    if (server->Next() == S_OK && device.Received(server->GetCurrent(device.Out())) == S_OK) {
        ComRef<IKVSpeakerCtrl> speakers;
        if (speakers.Received(device->GetFeature(IID_KIVASpeakerCtrl, speakers.OutVoid())) == S_OK) speakers->GetCurrentConfig(&current);
    }
    return current;
}
