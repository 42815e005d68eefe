/*
 * Sets up a PnP manager around one card record, then builds and starts the device stack on
 * request. The constructor creates the physical device, attaches the record to it and loads the
 * card's driver. Start adds the card's device and the filters above it before starting the node,
 * so a filter's driver has to be loaded before Start is called. The path methods list the physical
 * device's interfaces and give their user-mode names.
 */
#include "outside/card/card_rig.h"

#include "outside/card/sim_card.h"
#include "platform/base/wide_string.h"
#include "platform/wdm/device_interface.h"
#include "platform/wdm/pool.h"

kernel_host::DeviceProperties CardNodeProperties(const CardConfig& config)
{
    return {config.InstancePath, config.Description, config.HardwareIds, config.DriverKeyName, u"Simulated"};
}

CCardRig::CCardRig(CardConfig config)
    : record_(std::make_shared<CCardRecord>(std::move(config))), pnp_(std::make_unique<kernel_host::PnpManager>())
{
    pdo_ = pnp_->CreatePhysicalDevice(CardNodeProperties(record_->Config()));
    sim_card::Prepare(pdo_, record_);
    pnp_->LoadDriver(u"SimCard", sim_card::DriverEntry, &cardDriver_);
}

CCardRig::~CCardRig() { pnp_.reset(); }

NTSTATUS CCardRig::LoadDriver(std::u16string_view serviceName, PDRIVER_INITIALIZE entry, PDRIVER_OBJECT* driver)
{
    return pnp_->LoadDriver(serviceName, entry, driver);
}

NTSTATUS CCardRig::Start(const std::vector<PDRIVER_OBJECT>& upperFilters)
{
    NTSTATUS status = pnp_->AddDevices(pdo_, cardDriver_, upperFilters);
    if (!NT_SUCCESS(status)) return status;
    return pnp_->StartDevice(pdo_);
}

std::vector<std::u16string> CCardRig::RenderInterfacePaths() const { return InterfacePaths(KSCATEGORY_RENDER); }

std::u16string CCardRig::CaptureInterfacePath() const
{
    const std::vector<std::u16string> paths = InterfacePaths(KSCATEGORY_CAPTURE);
    return paths.empty() ? std::u16string() : paths.front();
}

std::vector<std::u16string> CCardRig::InterfacePaths(const GUID& category) const
{
    std::vector<std::u16string> paths;
    PWSTR list = nullptr;
    if (!NT_SUCCESS(IoGetDeviceInterfaces(&category, pdo_, 0, &list)) || !list) return paths;
    // The list is a run of terminated strings closed by an empty one, so each step passes one
    // string and its terminator.
    for (PWSTR entry = list; *entry; entry += WideLength(entry) + 1) {
        std::u16string path(entry);
        // User mode names the same link "\\?\..." where the kernel lists "\??\...".
        if (path.rfind(u"\\??\\", 0) == 0) path[1] = u'\\';
        paths.push_back(path);
    }
    ExFreePool(list);
    return paths;
}

std::u16string CCardRig::InterfacePath(std::u16string_view reference) const
{
    for (const std::u16string& path : RenderInterfacePaths()) {
        // The reference string is whatever follows the last backslash, and it is compared without
        // regard to case.
        const size_t slash = path.rfind(u'\\');
        if (WideEqualNoCase(std::u16string_view(path).substr(slash + 1), reference)) return path;
    }
    return {};
}
