#include "platform/win32/audio_device_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/wdm/testing/published_device.h"

namespace {

using wdm_testing::PublishedDevice;

// A class no sound device publishes.
constexpr GUID kModemClass{0x2C7089AA, 0x2E0E, 0x11D1, {0xB1, 0x14, 0x00, 0xC0, 0x4F, 0xC2, 0xAA, 0xE4}};

std::vector<std::u16string> InstancesOf(const std::vector<PublishedAudioDevice>& devices)
{
    std::vector<std::u16string> instances;
    for (const PublishedAudioDevice& device : devices) instances.push_back(device.InstanceId);
    return instances;
}

// Nothing published, nothing found; a device with several audio, render or capture interfaces is one device,
// with its node's description and hardware ids; a device with none of them enabled is none.
TEST(AudioDeviceTree, EachDeviceWithAnEnabledAudioInterfaceOnceWithWhatItsNodeSays)
{
    EXPECT_TRUE(PublishedAudioDevices().empty());
    PublishedDevice card({u"PCI\\VEN_7A01&DEV_00C3\\3&11&0&08", u"Test Card [00C3]",
                          {u"PCI\\VEN_7A01&DEV_00C3&REV_02", u"PCI\\VEN_7A01&DEV_00C3"}, u"", u""},
                         {{KSCATEGORY_RENDER, u"Wave"}, {KSCATEGORY_CAPTURE, u"Wave"}, {KSCATEGORY_AUDIO, u"Topology"}});
    PublishedDevice modem({u"ROOT\\MODEM\\0000", u"Test Modem", {u"ROOT\\MODEM"}, u"", u""}, {{kModemClass, u""}});
    PublishedDevice bare({u"ROOT\\MEDIA\\0004", u"", {}, u"", u""}, {{KSCATEGORY_CAPTURE, u""}});

    std::vector<PublishedAudioDevice> devices = PublishedAudioDevices();
    ASSERT_EQ(InstancesOf(devices), (std::vector<std::u16string>{u"PCI\\VEN_7A01&DEV_00C3\\3&11&0&08", u"ROOT\\MEDIA\\0004"}));
    EXPECT_EQ(devices[0].Description, u"Test Card [00C3]");
    EXPECT_EQ(devices[0].HardwareIds, (std::vector<std::u16string>{u"PCI\\VEN_7A01&DEV_00C3&REV_02", u"PCI\\VEN_7A01&DEV_00C3"}));
    EXPECT_EQ(devices[0].DeviceId(), 0x00C3);
    EXPECT_EQ(devices[1].Description, u"");
    EXPECT_TRUE(devices[1].HardwareIds.empty());

    // The card's render interface withdrawn: its others still show it.
    card.Enable(0, false);
    EXPECT_EQ(InstancesOf(PublishedAudioDevices()).size(), 2u);
    card.Enable(1, false);
    card.Enable(2, false);
    EXPECT_EQ(InstancesOf(PublishedAudioDevices()), (std::vector<std::u16string>{u"ROOT\\MEDIA\\0004"}));
}

TEST(AudioDeviceTree, TheVendorAndDeviceIdsAreTheFirstHardwareIdsFieldsOfTheirNames)
{
    struct Case {
        std::vector<std::u16string> Ids;
        USHORT Vendor, Device;
    };
    const Case cases[] = {
        {{u"PCI\\VEN_5C1A&DEV_0D10&SUBSYS_00011A5C"}, 0x5C1A, 0x0D10},
        {{u"pci\\ven_5c1a&dev_0d1f"}, 0x5C1A, 0x0D1F},
        {{u"ROOT\\MEDIA", u"PCI\\VEN_0001&DEV_ABCD"}, 0x0001, 0xABCD},
        {{u"PCI\\VEN_1&DEV_12G4", u"PCI\\VEN_7A01&DEV_0042"}, 0x7A01, 0x0042},  // not four hex digits: the next id
        {{u"PCI\\DEV_0042", u"PCI\\VEN_7A01"}, 0x7A01, 0x0042},                // each from the first id that has it
        {{u"PCI\\VEN_12&DEV_12"}, 0, 0},
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        PublishedAudioDevice device;
        device.HardwareIds = c.Ids;
        const std::string ids = c.Ids.empty() ? "none" : Utf16ToUtf8Lossy(c.Ids.front());
        EXPECT_EQ(device.VendorId(), c.Vendor) << ids;
        EXPECT_EQ(device.DeviceId(), c.Device) << ids;
    }
}

}  // namespace
