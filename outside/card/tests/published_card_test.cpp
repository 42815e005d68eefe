#include "outside/card/testing/published_card.h"

#include <gtest/gtest.h>

#include <optional>

#include "outside/card/card_rig.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/win32/audio_device_tree.h"
#include "platform/win32/config_manager.h"
#include "platform/win32/device_io.h"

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

namespace {

// The card's node alone is seen as the card too, and beside the running card the tree still shows one card
// whose render links are its driver's alone (each listed once, each opening the running card).
TEST(PublishedCard, TheNodeAloneShowsTheCardAndLeavesTheRunningCardsLinksAlone)
{
    card_testing::PublishedCardNode node;
    const std::optional<SeenDevice> alone = OnlyDevice();
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->Instance, kSimCardInstanceId);
    EXPECT_EQ(alone->Description, kSimCardName);

    CCardRig rig;
    ASSERT_EQ(rig.Start(), STATUS_SUCCESS);
    EXPECT_EQ(OnlyDevice(), alone);
    ULONG length = 0;
    ASSERT_EQ(CM_Get_Device_Interface_List_SizeW(&length, &KSCATEGORY_RENDER, nullptr, CM_GET_DEVICE_INTERFACE_LIST_PRESENT), CR_SUCCESS);
    std::vector<WCHAR> list(length);
    ASSERT_EQ(CM_Get_Device_Interface_ListW(&KSCATEGORY_RENDER, nullptr, list.data(), length, CM_GET_DEVICE_INTERFACE_LIST_PRESENT),
              CR_SUCCESS);
    std::vector<std::u16string> links;
    for (size_t at = 0; at < list.size() && list[at]; at += links.back().size() + 1) links.emplace_back(list.data() + at);
    EXPECT_EQ(links.size(), rig.RenderInterfacePaths().size());
    for (const std::u16string& link : links) {
        HANDLE filter = CreateFileW(link.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(filter, INVALID_HANDLE_VALUE) << Utf16ToUtf8Lossy(link);
        if (filter != INVALID_HANDLE_VALUE) CloseHandle(filter);
    }
}

}  // namespace
