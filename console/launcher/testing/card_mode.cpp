/*
 * Sets and reads the device mode of the first listed card for tests, turning mode numbers into
 * GUIDs and back. Each call looks the interface up anew, so nothing is held between calls.
 */
#include "console/launcher/testing/card_mode.h"

#include <gtest/gtest.h>

#include "console/framework/kiva_base.h"
#include "console/launcher/audio_device_mgr.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/com/com_ref.h"

namespace {

// The first card's device-mode interface, or empty.
ComRef<IKVDeviceMode> FirstCardModes()
{
    CKIVADevice list;
    if (!list.Create() || !list.First()) return {};
    ComRef<IKVDeviceMode> modes;
    if (modes.Received(list.Current()->GetFeature(IID_IKVDeviceMode, modes.OutVoid())) != S_OK) return {};
    return modes;
}

}  // namespace

void SetCardMode(UINT mode)
{
    GUID guid{};
    ASSERT_TRUE(GuidFromMode(mode, &guid));
    const ComRef<IKVDeviceMode> modes = FirstCardModes();
    // A failed ASSERT leaves only this function; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(modes);
    EXPECT_EQ(modes->SetMode(guid), S_OK);
}

UINT CardMode()
{
    const ComRef<IKVDeviceMode> modes = FirstCardModes();
    if (!modes) return 0;
    GUID guid{};
    const HRESULT hr = modes->GetCurrentMode(&guid);
    return hr == S_OK ? ModeFromGuid(guid) : 0;
}
