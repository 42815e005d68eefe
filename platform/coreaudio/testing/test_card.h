#pragma once
// A sound device the tests of core audio, winmm and DirectSound publish in the kernel host, with no driver behind
// it: the card those learn from the device tree. Invented values, no real maker's ids.
#include <vector>

#include "platform/ks/ks_guids.h"
#include "platform/wdm/testing/published_device.h"

namespace coreaudio_testing {

inline constexpr char16_t kTestCardInstanceId[] = u"PCI\\VEN_7A01&DEV_00C3\\3&11&0&08";
inline constexpr char16_t kTestCardName[] = u"Test Card [00C3]";
inline constexpr USHORT kTestCardVendorId = 0x7A01;
inline constexpr USHORT kTestCardDeviceId = 0x00C3;

inline kernel_host::DeviceProperties TestCardNode()
{
    return {kTestCardInstanceId, kTestCardName, {u"PCI\\VEN_7A01&DEV_00C3&REV_02", u"PCI\\VEN_7A01&DEV_00C3"}, u"", u""};
}

// The node with a render and a capture interface enabled, as a sound card's driver publishes them.
class PublishedTestCard : public wdm_testing::PublishedDevice {
public:
    explicit PublishedTestCard(kernel_host::DeviceProperties node = TestCardNode())
        : PublishedDevice(std::move(node), {{KSCATEGORY_RENDER, u"Wave"}, {KSCATEGORY_CAPTURE, u"Wave"}})
    {
    }
};

}  // namespace coreaudio_testing
