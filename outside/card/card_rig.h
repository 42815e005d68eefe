#pragma once
// A machine with one simulated card: the PnP manager, the card's physical device and driver, and any upper
// filter drivers stacked above the card, started as the system would start them.
#include <memory>
#include <string>
#include <vector>

#include "outside/card/card_record.h"
#include "platform/wdm/pnp_manager.h"

// The card's device node as the system publishes it: its instance, description, hardware ids and driver key.
kernel_host::DeviceProperties CardNodeProperties(const CardConfig& config);

class CCardRig {
public:
    explicit CCardRig(CardConfig config = {});
    ~CCardRig();
    CCardRig(const CCardRig&) = delete;
    CCardRig& operator=(const CCardRig&) = delete;

    // Loads a driver (an upper filter for Start) through the rig's PnP manager.
    NTSTATUS LoadDriver(std::u16string_view serviceName, PDRIVER_INITIALIZE entry, PDRIVER_OBJECT* driver);
    // AddDevice of the card's driver, then of the upper filters in order, then the start request.
    NTSTATUS Start(const std::vector<PDRIVER_OBJECT>& upperFilters = {});

    kernel_host::PnpManager& Pnp() { return *pnp_; }
    PDEVICE_OBJECT Pdo() const { return pdo_; }
    CCardRecord& Card() { return *record_; }
    std::shared_ptr<CCardRecord> Record() const { return record_; }
    // The "\\?\..." path of the card's render interface with this reference string ("" when absent).
    std::u16string InterfacePath(std::u16string_view reference) const;
    // Every KSCATEGORY_RENDER link of the card, in the order the system lists them.
    std::vector<std::u16string> RenderInterfacePaths() const;
    // The "\\?\..." path of the card's capture interface ("" when absent).
    std::u16string CaptureInterfacePath() const;

private:
    std::vector<std::u16string> InterfacePaths(const GUID& category) const;

    // Declared first so it outlives the devices that play into it.
    std::shared_ptr<CCardRecord> record_;
    std::unique_ptr<kernel_host::PnpManager> pnp_;
    PDEVICE_OBJECT pdo_ = nullptr;
    PDRIVER_OBJECT cardDriver_ = nullptr;
};
