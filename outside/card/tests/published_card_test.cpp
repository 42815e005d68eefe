#include "outside/card/testing/published_card.h"

#include <gtest/gtest.h>

#include <optional>

#include "outside/card/card_rig.h"
#include "platform/win32/audio_device_tree.h"

namespace {

struct SeenDevice {
    std::u16string Instance, Description;
    std::vector<std::u16string> HardwareIds;
    USHORT DeviceId;
    bool operator==(const SeenDevice&) const = default;
};

std::optional<SeenDevice> OnlyDevice()
{
    const std::vector<PublishedAudioDevice> devices = PublishedAudioDevices();
    if (devices.size() != 1) return std::nullopt;
    const PublishedAudioDevice& d = devices.front();
    return SeenDevice{d.InstanceId, d.Description, d.HardwareIds, d.DeviceId()};
}

// The card published alone is seen as the running card is: its name and ids as the card says them.
TEST(PublishedCard, ShowsTheCardAsItsRunningDriverDoes)
{
    std::optional<SeenDevice> alone;
    {
        card_testing::PublishedCard card;
        alone = OnlyDevice();
    }
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->Instance, kSimCardInstanceId);
    EXPECT_EQ(alone->Description, kSimCardName);
    EXPECT_EQ(alone->DeviceId, kSimCardDeviceId);
    EXPECT_TRUE(PublishedAudioDevices().empty()) << "gone with the object";

    CCardRig rig;
    ASSERT_EQ(rig.Start(), STATUS_SUCCESS);
    EXPECT_EQ(OnlyDevice(), alone);
}

}  // namespace
