#pragma once
// A device node a test publishes in the kernel host: a physical device with its properties and interfaces
// enabled, no driver behind it, as user mode's device queries find it. Gone again with the object.
#include <string>
#include <utility>
#include <vector>

#include "platform/base/guid.h"
#include "platform/wdm/pnp_manager.h"

namespace wdm_testing {

struct PublishedInterface {
    GUID Class;
    std::u16string Reference;  // without the leading backslash; empty for none
};

class PublishedDevice {
public:
    PublishedDevice(kernel_host::DeviceProperties properties, const std::vector<PublishedInterface>& interfaces);
    PublishedDevice(const PublishedDevice&) = delete;
    PublishedDevice& operator=(const PublishedDevice&) = delete;

    // Each interface's link ("\??\..." form), in the order given.
    const std::vector<std::u16string>& Links() const { return links_; }
    // Withdraws an interface (as a stopping device does) or publishes it again.
    void Enable(size_t index, bool enable);

private:
    kernel_host::PnpManager pnp_;  // removes the device and its interfaces when the object goes
    PDEVICE_OBJECT pdo_ = nullptr;
    std::vector<std::u16string> links_;
};

}  // namespace wdm_testing
