#include "console/framework/testing/server/device_server_fixture.h"

#include "console/framework/reg_api.h"
#include "outside/card/card_identity.h"
#include "outside/devicecontrol/dcs_test.h"
#include "platform/com/com_runtime.h"

void DeviceServerFixture::SetUp()
{
    CoreAudioFixture::SetUp();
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
    IKVDeviceEnum* server = nullptr;
    if (FAILED(CoCreateInstance(CLSID_KIVAServer, nullptr, CLSCTX_INPROC_SERVER, IID_IKVDeviceEnum,
                                reinterpret_cast<void**>(&server))))
        return ~0u;
    UINT current = ~0u;
    IKVApi* device = nullptr;
    if (server->Next() == S_OK && server->GetCurrent(&device) == S_OK) {
        IKVSpeakerCtrl* speakers = nullptr;
        if (device->GetFeature(IID_KIVASpeakerCtrl, reinterpret_cast<void**>(&speakers)) == S_OK) {
            speakers->GetCurrentConfig(&current);
            speakers->Release();
        }
        device->Release();
    }
    server->Release();
    return current;
}
