/*
 * Runs the driver on a card rig and opens its "Wave" filter as a client would. Start builds the
 * rig, loads and starts the driver and opens the handle; Stop closes the handle and drops the rig,
 * and the destructor calls it. StoreState needs no rig, so state can be stored before Start.
 * FilterContext and OutputStream reach into the running driver's own objects. CClientCall puts a
 * blocking request on its own thread and lets the caller wait until it is queued.
 */
#include "tools/play/driver_machine.h"

#include "driver/control/filter_context.h"
#include "driver/core/device_base.h"
#include "driver/core/filter_device.h"
#include "driver/core/output_stream.h"
#include "driver/spatifex.h"
#include "platform/registry/registry_store.h"
#include "platform/wdm/virtual_clock.h"

namespace {

constexpr char16_t kClassKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\";
constexpr char16_t kFilterName[] = u"Wave";

} // namespace

CDriverMachine::CDriverMachine(CardConfig config) : config_(std::move(config)) {}

CDriverMachine::~CDriverMachine() { Stop(); }

std::u16string CDriverMachine::StateKey() const
{
    return std::u16string(kClassKey) + config_.DriverKeyName + u"\\Orvinta\\State\\" + kFilterName;
}

NTSTATUS CDriverMachine::StoreState(const StateValueInfo& info, const void* data)
{
    RegistryStore& store = RegistryStore::Default();
    NTSTATUS status = store.CreateKey(StateKey(), true);
    if (NT_SUCCESS(status)) status = store.SetValue(StateKey(), info.Name, info.Type, data, info.Size);
    return status;
}

NTSTATUS CDriverMachine::Start()
{
    rig_ = std::make_unique<CCardRig>(config_);
    PDRIVER_OBJECT driver = nullptr;
    NTSTATUS status = rig_->LoadDriver(u"Spatifex", SpatifexDriverEntry, &driver);
    if (NT_SUCCESS(status)) status = rig_->Start({driver});
    if (!NT_SUCCESS(status)) return status;
    const std::u16string path = rig_->InterfacePath(kFilterName);
    handle_ = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle_ == INVALID_HANDLE_VALUE ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

void CDriverMachine::Stop()
{
    // The handle leads to the driver in the rig, so it is closed before the rig is destroyed. Both
    // members are reset, so a second Stop does nothing.
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    rig_.reset();
}

// Returns a borrowed pointer, or null without a rig or when none of the up to four objects
// examined is a filter context.
CFilterContext* CDriverMachine::FilterContext()
{
    if (!rig_) return nullptr;
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(rig_->Pdo());
    InterlockedDecrement(&top->ReferenceCount);
    CFilterDevice* device = ExtensionOf(top)->Device;
    CKsObject* objects[4];
    const ULONG count = device->Objects().Snapshot(objects, 4);
    CFilterContext* filter = nullptr;
    // The snapshot's references are released for each object, so the loop goes on after the match
    // is found.
    for (ULONG i = 0; i < count; ++i) {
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

CClientCall::CClientCall(std::function<bool()> body)
{
    // The reference is taken before the pointer is published, and result_ is set before done_, so
    // neither can be seen too early.
    thread_ = std::thread([this, body = std::move(body)] {
        PKTHREAD self = KeGetCurrentThread();
        ObReferenceObject(self);  // readable after the thread has ended
        kernelThread_ = self;
        result_ = body();
        done_ = true;
    });
    while (!kernelThread_) std::this_thread::yield();
}

CClientCall::~CClientCall()
{
    Join();
    ObDereferenceObject(kernelThread_.load());
}

bool CClientCall::Waiting() const { return kernel_host::IsThreadWaiting(kernelThread_); }

void CClientCall::WaitUntilQueued() const
{
    while (!done_ && !Waiting()) std::this_thread::yield();
}

bool CClientCall::Join()
{
    if (thread_.joinable()) thread_.join();
    return result_;
}
