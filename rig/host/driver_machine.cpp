/*
 * Brings a simulated card and the driver up in one process and gives callers a handle to the
 * driver's filter. The Store methods write registry values under the card's driver key, so they
 * come before Start, which loads the driver, starts the card and opens the interface. Device,
 * FilterContext and OutputStream then form a chain, each asking the one before and passing null
 * on. Their pointers are borrowed and must not be used after Stop.
 */
#include "rig/host/driver_machine.h"

#include "driver/control/filter_context.h"
#include "driver/core/device/device_base.h"
#include "driver/core/device/filter_device.h"
#include "driver/engine/output_stream.h"
#include "driver/spatifex.h"
#include "platform/registry/registry_store.h"

namespace {

constexpr char16_t kClassKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\";
} // namespace

CDriverMachine::CDriverMachine(CardConfig config, bool ownRegistry) : config_(std::move(config))
{
    if (ownRegistry) registry_.emplace();
}

CDriverMachine::~CDriverMachine() { Stop(); }

std::u16string CDriverMachine::DriverKey() const { return std::u16string(kClassKey) + config_.DriverKeyName; }

std::u16string CDriverMachine::StateKey(std::u16string_view filter) const
{
    return DriverKey() + u"\\Orvinta\\State\\" + std::u16string(filter);
}

NTSTATUS CDriverMachine::StoreState(const StateValueInfo& info, const void* data)
{
    RegistryStore& store = RegistryStore::Default();
    NTSTATUS status = store.CreateKey(StateKey(), true);
    // The key has to exist before a value can be set in it, so a failed create is returned and
    // nothing is written.
    if (NT_SUCCESS(status)) status = store.SetValue(StateKey(), info.Name, info.Type, data, info.Size);
    return status;
}

NTSTATUS CDriverMachine::StoreConfiguration(std::u16string_view name, ULONG value)
{
    RegistryStore& store = RegistryStore::Default();
    const std::u16string key = DriverKey() + u"\\Orvinta\\Configuration";
    NTSTATUS status = store.CreateKey(key, true);
    if (NT_SUCCESS(status)) status = store.SetValue(key, std::u16string(name), REG_DWORD, &value, sizeof(value));
    return status;
}

NTSTATUS CDriverMachine::Start(std::u16string_view reference)
{
    rig_ = std::make_unique<CCardRig>(config_);
    PDRIVER_OBJECT driver = nullptr;
    NTSTATUS status = rig_->LoadDriver(u"Spatifex", SpatifexDriverEntry, &driver);
    if (NT_SUCCESS(status)) status = rig_->Start({driver});
    // A failure here keeps rig_ set while no handle is opened; Stop clears up either way.
    if (!NT_SUCCESS(status)) return status;
    const std::u16string path = rig_->InterfacePath(reference);
    handle_ = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle_ == INVALID_HANDLE_VALUE ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

void CDriverMachine::Stop()
{
    // The handle goes before the rig that serves it, and resetting it makes a second Stop
    // harmless.
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    rig_.reset();
}

CFilterDevice* CDriverMachine::Device()
{
    if (!rig_) return nullptr;
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(rig_->Pdo());
    // Gives back the reference the call above took, so repeated lookups don't pile up counts on
    // the device.
    InterlockedDecrement(&top->ReferenceCount);
    return ExtensionOf(top)->Device;
}

CFilterContext* CDriverMachine::FilterContext()
{
    CFilterDevice* device = Device();
    if (!device) return nullptr;
    CKsObject* objects[4];
    const ULONG count = device->Objects().Snapshot(objects, 4);
    CFilterContext* filter = nullptr;
    for (ULONG i = 0; i < count; ++i) {
        // No break at the first match: with three objects and the filter second, the third must
        // still be released.
        if (!filter) filter = dynamic_cast<CFilterContext*>(objects[i]);
        objects[i]->Release();  // the device keeps its own reference
    }
    return filter;
}

COutputStream* CDriverMachine::OutputStream()
{
    CFilterContext* filter = FilterContext();
    return filter ? filter->OutputStream() : nullptr;
}
