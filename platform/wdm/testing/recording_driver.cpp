/*
 * Puts a fake driver into the kernel host whose dispatch routine logs each IRP before acting on
 * it. The driver's routines receive no instance, so Install enters the driver object in g_drivers
 * and Of looks it up. Load reaches Install through Entry, and AddDevice later builds the attached
 * device; CreateStandalone does both steps directly. Dispatch passes PnP and power down, parks
 * IRPs of HoldMajor in held_ and completes the others at once.
 */
#include "platform/wdm/testing/recording_driver.h"

#include <map>

#include "platform/wdm/pnp_manager.h"

namespace wdm_testing {
namespace {

std::mutex g_driversLock;
std::map<PDRIVER_OBJECT, RecordingDriver*> g_drivers; // a dispatch routine finds its instance here
// Entry has no context argument, so Load leaves the instance here; per thread, so that loads on
// different threads do not mix.
thread_local RecordingDriver* t_loading = nullptr;    // the instance whose entry point runs now

} // namespace

RecordingDriver::RecordingDriver(const GUID& interfaceClass, std::u16string reference)
    : interface_(interfaceClass), reference_(std::move(reference))
{}

RecordingDriver::~RecordingDriver()
{
    if (link_.Buffer) RtlFreeUnicodeString(&link_);
    if (ownsDriver_) {
        // Just the standalone pair is torn down here, device before driver object. A loaded
        // driver's device is deleted by Pnp on its remove IRP.
        if (PDEVICE_OBJECT device = device_.exchange(nullptr)) IoDeleteDevice(device);
        kernel_host::DeleteDriverObject(driver_);
    }
    std::lock_guard guard(g_driversLock);
    if (driver_) g_drivers.erase(driver_);
}

NTSTATUS RecordingDriver::Load(kernel_host::PnpManager& pnp, std::u16string_view name, PDRIVER_OBJECT* driver)
{
    t_loading = this;
    NTSTATUS status = pnp.LoadDriver(name, Entry, driver);
    t_loading = nullptr;
    return status;
}

PDEVICE_OBJECT RecordingDriver::CreateStandalone(std::u16string_view driverName)
{
    std::u16string name(u"\\Driver\\");
    name += driverName;
    PDRIVER_OBJECT driver = kernel_host::CreateDriverObject(name.c_str());
    ownsDriver_ = true;
    Install(driver);
    PDEVICE_OBJECT device = nullptr;
    if (!NT_SUCCESS(IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &device))) return nullptr;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    device_ = device;
    return device;
}

std::vector<SeenIrp> RecordingDriver::Seen()
{
    std::lock_guard guard(lock_);
    return seen_;
}

void RecordingDriver::ClearSeen()
{
    std::lock_guard guard(lock_);
    seen_.clear();
}

void RecordingDriver::CompleteHeld(NTSTATUS status, ULONG_PTR information)
{
    // Needs a held IRP: TakeHeld gives null when there is none. Taking it empties the slot before
    // the completion, so the next IRP can be held at once.
    PIRP irp = TakeHeld();
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

void RecordingDriver::Install(PDRIVER_OBJECT driver)
{
    driver_ = driver;
    for (auto& entry : driver->MajorFunction) entry = Dispatch;
    driver->DriverExtension->AddDevice = AddDevice;
    std::lock_guard guard(g_driversLock);
    g_drivers[driver] = this;
}

RecordingDriver* RecordingDriver::Of(PDRIVER_OBJECT driver)
{
    std::lock_guard guard(g_driversLock);
    auto found = g_drivers.find(driver);
    return found == g_drivers.end() ? nullptr : found->second;
}

NTSTATUS RecordingDriver::Entry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    if (!t_loading) return STATUS_UNSUCCESSFUL;
    t_loading->Install(driver);
    return STATUS_SUCCESS;
}

NTSTATUS RecordingDriver::AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    RecordingDriver* self = Of(driver);
    PDEVICE_OBJECT device = nullptr;
    NTSTATUS status = IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_KS, 0x100, FALSE, &device);
    if (!NT_SUCCESS(status)) return status;
    // Kept as the target for PnP and power IRPs; a standalone device has none.
    self->lower_ = IoAttachDeviceToDeviceStack(device, pdo);
    // An all-zero class, the constructor's default, registers nothing and leaves link_ empty,
    // which Pnp tests for.
    if (self->interface_ != GUID{}) {
        UNICODE_STRING reference;
        RtlInitUnicodeString(&reference, self->reference_.c_str());
        status = IoRegisterDeviceInterface(pdo, &self->interface_, &reference, &self->link_);
    }
    device->Flags |= DO_DIRECT_IO;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    self->device_ = device;
    return status;
}

NTSTATUS RecordingDriver::Dispatch(PDEVICE_OBJECT device, PIRP irp)
{
    RecordingDriver* self = Of(device->DriverObject);
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // Copied now, because the sender may free the IRP once it is completed.
    SeenIrp seen{irp,
                 stack->MajorFunction,
                 stack->MinorFunction,
                 stack->Flags,
                 irp->RequestorMode,
                 stack->Parameters,
                 stack->FileObject,
                 stack->FileObject ? stack->FileObject->RelatedFileObject : nullptr,
                 {},
                 irp->UserBuffer,
                 irp->AssociatedIrp.SystemBuffer,
                 irp->StackCount,
                 irp->CurrentLocation,
                 __atomic_load_n(&irp->CancelRoutine, __ATOMIC_ACQUIRE) != nullptr,
                 -1};
    if (stack->MajorFunction == IRP_MJ_CREATE && stack->FileObject) {
        // Length is in bytes, so a name of odd size is kept whole, which a string of 16-bit units
        // could not do.
        const auto* bytes = reinterpret_cast<const BYTE*>(stack->FileObject->FileName.Buffer);
        seen.FileName.assign(bytes, bytes + stack->FileObject->FileName.Length);
    }
    NTSTATUS status = self->Answer;
    // Runs before Record, so that a note made by the hook is stored with the entry.
    if (self->OnIrp) status = self->OnIrp(device, irp, seen, status);
    self->Record(seen);
    // Tested ahead of HoldMajor, so PnP and power IRPs are never held.
    if (stack->MajorFunction == IRP_MJ_PNP) return self->Pnp(device, irp, stack->MinorFunction);
    if (stack->MajorFunction == IRP_MJ_POWER) {
        PoStartNextPowerIrp(irp);
        IoSkipCurrentIrpStackLocation(irp);
        return PoCallDriver(self->lower_, irp);
    }
    if (stack->MajorFunction == self->HoldMajor) {
        // Marked before held_ is set, since from then on another thread may complete the IRP.
        // There is one slot: complete the held IRP before sending another of that major.
        IoMarkIrpPending(irp);
        self->held_ = irp;
        return STATUS_PENDING;
    }
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

void RecordingDriver::Record(const SeenIrp& seen)
{
    std::lock_guard guard(lock_);
    seen_.push_back(seen);
}

NTSTATUS RecordingDriver::Pnp(PDEVICE_OBJECT device, PIRP irp, UCHAR minor)
{
    if (OnPnp) OnPnp(device, minor);
    if (link_.Buffer) {
        if (minor == IRP_MN_START_DEVICE) IoSetDeviceInterfaceState(&link_, TRUE);
        if (minor == IRP_MN_SURPRISE_REMOVAL || minor == IRP_MN_REMOVE_DEVICE) IoSetDeviceInterfaceState(&link_, FALSE);
    }
    IoSkipCurrentIrpStackLocation(irp);
    NTSTATUS status = IoCallDriver(lower_, irp);
    if (minor == IRP_MN_REMOVE_DEVICE) {
        if (link_.Buffer) RtlFreeUnicodeString(&link_);
        // Emptied so that the destructor does not free the buffer again.
        link_ = {};
        // The remove has gone down by now, while the stack was still whole; the device leaves the
        // stack before it is deleted.
        IoDetachDevice(lower_);
        IoDeleteDevice(device);
        device_ = nullptr;
    }
    return status;
}

} // namespace wdm_testing
