#include "console/launcher/testing/card_mode.h"

#include <gtest/gtest.h>

#include "console/framework/kiva_base.h"
#include "console/launcher/audio_device_mgr.h"
#include "outside/devicecontrol/kiva_interfaces.h"

namespace {

// The first card's device-mode interface (released by the caller), or nullptr.
IKVDeviceMode* FirstCardModes()
{
    CKIVADevice list;
    if (!list.Create() || !list.First()) return nullptr;
    IKVDeviceMode* modes = nullptr;
    if (list.Current()->GetFeature(IID_IKVDeviceMode, reinterpret_cast<void**>(&modes)) != S_OK) return nullptr;
    return modes;
}

}  // namespace

void SetCardMode(UINT mode)
{
    GUID guid{};
    ASSERT_TRUE(GuidFromMode(mode, &guid));
    IKVDeviceMode* modes = FirstCardModes();
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes->SetMode(guid), S_OK);
    modes->Release();
}

UINT CardMode()
{
    IKVDeviceMode* modes = FirstCardModes();
    if (!modes) return 0;
    GUID guid{};
    const HRESULT hr = modes->GetCurrentMode(&guid);
    modes->Release();
    return hr == S_OK ? ModeFromGuid(guid) : 0;
}
