/*
 * Creates a physical device through its own PnP manager, registers each interface on it and
 * enables each link once it is stored. Links keep the order of the input, so the index given to
 * Enable is the position in that list. A refused call aborts the process.
 */
#include "platform/wdm/testing/published_device.h"

#include <cstdlib>

#include "platform/wdm/device_interface.h"

namespace wdm_testing {

PublishedDevice::PublishedDevice(kernel_host::DeviceProperties properties, const std::vector<PublishedInterface>& interfaces)
{
    pdo_ = pnp_.CreatePhysicalDevice(std::move(properties));
    if (!pdo_) std::abort();
    for (const PublishedInterface& entry : interfaces) {
        std::u16string reference = entry.Reference;
        // Lengths are in bytes: a reference of 4 characters gives 8.
        UNICODE_STRING referenceString{static_cast<USHORT>(reference.size() * 2), static_cast<USHORT>(reference.size() * 2),
                                       reference.data()};
        UNICODE_STRING link{};
        // A test's own fixed values: a refusal here is the test's mistake.
        if (!NT_SUCCESS(IoRegisterDeviceInterface(pdo_, &entry.Class, reference.empty() ? nullptr : &referenceString, &link)))
            std::abort();
        // Copied before the buffer is freed below; Length is in bytes, hence the division.
        links_.emplace_back(link.Buffer, link.Length / sizeof(WCHAR));
        RtlFreeUnicodeString(&link);
        Enable(links_.size() - 1, true);
    }
}

void PublishedDevice::Enable(size_t index, bool enable)
{
    std::u16string link = links_.at(index);
    UNICODE_STRING name{static_cast<USHORT>(link.size() * 2), static_cast<USHORT>(link.size() * 2), link.data()};
    if (!NT_SUCCESS(IoSetDeviceInterfaceState(&name, enable ? TRUE : FALSE))) std::abort();
}

}  // namespace wdm_testing
