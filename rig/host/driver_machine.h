#pragma once
// The driver image loaded above the simulated card in a registry of its own, and the driver's filter opened
// as a user-mode client opens it: what the whole-driver tests and the tools run on. Stop unloads the
// machine; Start brings it up again on the same registry.
#include <memory>
#include <optional>
#include <string>

#include "driver/control/control_state.h"
#include "outside/card/card_rig.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/device_io.h"

class CFilterContext;
class CFilterDevice;
class COutputStream;

class CDriverMachine {
public:
    // ownRegistry: a temporary registry of its own (tests, single runs); else the user's registry store,
    // where the driver's persisted state outlives the run.
    explicit CDriverMachine(CardConfig config, bool ownRegistry = true);
    ~CDriverMachine();
    CDriverMachine(const CDriverMachine&) = delete;
    CDriverMachine& operator=(const CDriverMachine&) = delete;

    // "<class key>\<driver key>" of the card, and its "\Orvinta\State\<filter>" key.
    std::u16string DriverKey() const;
    std::u16string StateKey(std::u16string_view filter = u"Wave") const;
    // Before Start: a value of the filter's stored control state, under its own name, type and size.
    NTSTATUS StoreState(const StateValueInfo& info, const void* data);
    // Before Start: a REG_DWORD value of the driver's configuration ("...\Orvinta\Configuration"), which
    // the filter reads as it is made.
    NTSTATUS StoreConfiguration(std::u16string_view name, ULONG value);
    // Loads the driver, starts the card and opens the render interface with this reference string (which
    // builds the filter) with CreateFileW.
    NTSTATUS Start(std::u16string_view reference = u"Wave");
    // Closes the filter and unloads everything (the card's sinks are closed).
    void Stop();

    HANDLE Filter() const { return handle_; }
    CCardRig& Rig() { return *rig_; }
    // The driver's device on the card, and its filter (the device keeps the references); null when stopped.
    CFilterDevice* Device();
    CFilterContext* FilterContext();
    // The driver's output stream while its graph is built, else null (its thread renders the periods).
    COutputStream* OutputStream();

private:
    std::optional<TempRegistry> registry_;
    CardConfig config_;
    std::unique_ptr<CCardRig> rig_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};
