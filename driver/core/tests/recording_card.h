#pragma once
// For tests: the function driver under Spatifex until the simulated card arrives. It records every IRP it
// receives, completes it (or holds it when told to), and answers PnP as a function driver does.
#include <atomic>
#include <mutex>
#include <vector>

#include "driver/core/device_base.h"
#include "driver/core/driver_entry.h"
#include "driver/core/filter_device.h"
#include "platform/registry/temp_registry.h"
#include "platform/wdm/wdm.h"

struct SeenIrp {
    PIRP Irp;
    UCHAR Major;
    UCHAR Minor;
    UCHAR Flags;
    KPROCESSOR_MODE Mode;
    decltype(IO_STACK_LOCATION::Parameters) Parameters;
    PFILE_OBJECT File;
    PVOID UserBuffer;
    PVOID SystemBuffer;
    CHAR StackCount;
    CHAR CurrentLocation;
    bool CancelRoutineSet;
    LONG FilterRemoveLockCount; // -1 when there is no filter above
};

class RecordingCard {
public:
    static constexpr GUID kInterface{0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

    static inline std::mutex Lock;
    static inline std::vector<SeenIrp> Seen;
    static inline PDEVICE_OBJECT Device = nullptr;
    static inline PDEVICE_OBJECT Lower = nullptr;
    static inline UNICODE_STRING Link{};
    // IRPs of this major are held (pending) instead of completed.
    static inline std::atomic<int> HoldMajor{-1};
    static inline std::atomic<PIRP> Held{nullptr};
    static inline NTSTATUS CompletionStatus = STATUS_SUCCESS;

    static void Reset()
    {
        std::lock_guard guard(Lock);
        Seen.clear();
        Device = Lower = nullptr;
        HoldMajor = -1;
        Held = nullptr;
        CompletionStatus = STATUS_SUCCESS;
    }

    static void ClearSeen()
    {
        std::lock_guard guard(Lock);
        Seen.clear();
    }

    static std::vector<SeenIrp> Snapshot()
    {
        std::lock_guard guard(Lock);
        return Seen;
    }

    static NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING)
    {
        for (auto& entry : driver->MajorFunction) entry = Dispatch;
        driver->DriverExtension->AddDevice = AddDevice;
        return STATUS_SUCCESS;
    }

    static NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
    {
        NTSTATUS status = IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_KS, 0x100, FALSE, &Device);
        if (!NT_SUCCESS(status)) return status;
        Lower = IoAttachDeviceToDeviceStack(Device, pdo);
        UNICODE_STRING reference;
        RtlInitUnicodeString(&reference, u"Wave");
        status = IoRegisterDeviceInterface(pdo, &kInterface, &reference, &Link);
        Device->Flags |= DO_DIRECT_IO;
        Device->Flags &= ~DO_DEVICE_INITIALIZING;
        return status;
    }

    // Completes the held IRP with a status and an information count.
    static void CompleteHeld(NTSTATUS status, ULONG_PTR information)
    {
        PIRP irp = Held.exchange(nullptr);
        irp->IoStatus.Status = status;
        irp->IoStatus.Information = information;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }

    static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp)
    {
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        Record(device, irp, stack);
        if (stack->MajorFunction == IRP_MJ_PNP) return Pnp(device, irp, stack->MinorFunction);
        if (stack->MajorFunction == IRP_MJ_POWER) {
            PoStartNextPowerIrp(irp);
            IoSkipCurrentIrpStackLocation(irp);
            return PoCallDriver(Lower, irp);
        }
        if (stack->MajorFunction == HoldMajor) {
            IoMarkIrpPending(irp);
            Held = irp;
            return STATUS_PENDING;
        }
        NTSTATUS status = CompletionStatus;
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }

private:
    static void Record(PDEVICE_OBJECT device, PIRP irp, PIO_STACK_LOCATION stack)
    {
        LONG lockCount = -1;
        if (PDEVICE_OBJECT above = device->AttachedDevice)
            if (auto* extension = ExtensionOf(above); extension && extension->Device)
                lockCount = extension->Device->GetRemoveLock().Count;
        std::lock_guard guard(Lock);
        Seen.push_back({irp, stack->MajorFunction, stack->MinorFunction, stack->Flags, irp->RequestorMode,
                        stack->Parameters, stack->FileObject, irp->UserBuffer, irp->AssociatedIrp.SystemBuffer,
                        irp->StackCount, irp->CurrentLocation, irp->CancelRoutine != nullptr, lockCount});
    }

    static NTSTATUS Pnp(PDEVICE_OBJECT device, PIRP irp, UCHAR minor)
    {
        if (minor == IRP_MN_START_DEVICE) IoSetDeviceInterfaceState(&Link, TRUE);
        if (minor == IRP_MN_SURPRISE_REMOVAL || minor == IRP_MN_REMOVE_DEVICE) IoSetDeviceInterfaceState(&Link, FALSE);
        IoSkipCurrentIrpStackLocation(irp);
        NTSTATUS status = IoCallDriver(Lower, irp);
        if (minor == IRP_MN_REMOVE_DEVICE) {
            RtlFreeUnicodeString(&Link);
            IoDetachDevice(Lower);
            IoDeleteDevice(device);
            Device = nullptr;
        }
        return status;
    }
};

// A card device with Spatifex attached above it, started.
class SpatifexStack {
public:
    explicit SpatifexStack(bool start = true)
    {
        RecordingCard::Reset();
        Pdo = Pnp.CreatePhysicalDevice({u"ROOT\\MEDIA\\0007", u"Simulated Card", {u"ROOT\\SIMCARD"},
                                        u"{4D36E96C-E325-11CE-BFC1-08002BE10318}\\0007", u"Test"});
        Pnp.LoadDriver(u"simcard", RecordingCard::Entry, &Card);
        Pnp.LoadDriver(u"Spatifex", DriverEntry, &Spatifex);
        AddStatus = Pnp.AddDevices(Pdo, Card, {Spatifex});
        if (start && NT_SUCCESS(AddStatus)) StartStatus = Pnp.StartDevice(Pdo);
        RecordingCard::ClearSeen();
    }

    PDEVICE_OBJECT Filter() const { return RecordingCard::Device ? RecordingCard::Device->AttachedDevice : nullptr; }
    CFilterDevice* FilterObject() const { return ExtensionOf(Filter())->Device; }

    // Sends an IRP straight to the filter device and returns its final status (the IRP is freed).
    struct Result {
        NTSTATUS Returned;
        IO_STATUS_BLOCK Final;
        bool PendingReturned;
    };
    Result Send(UCHAR major, UCHAR minor, PFILE_OBJECT file = nullptr, CCHAR stackSize = 0,
                void (*fill)(PIO_STACK_LOCATION, PVOID) = nullptr, PVOID context = nullptr)
    {
        return SendTo(Filter(), major, minor, file, stackSize, fill, context);
    }

    static Result SendTo(PDEVICE_OBJECT filter, UCHAR major, UCHAR minor, PFILE_OBJECT file = nullptr,
                         CCHAR stackSize = 0, void (*fill)(PIO_STACK_LOCATION, PVOID) = nullptr,
                         PVOID context = nullptr)
    {
        PIRP irp = IoAllocateIrp(stackSize ? stackSize : filter->StackSize, FALSE);
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
        stack->MajorFunction = major;
        stack->MinorFunction = minor;
        stack->FileObject = file;
        if (fill) fill(stack, context);
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        struct Capture {
            PKEVENT Done;
            IO_STATUS_BLOCK Final;
            bool Pending;
        } capture{&done, {}, false};
        IoSetCompletionRoutine(
            irp,
            [](PDEVICE_OBJECT, PIRP irp, PVOID context) {
                auto* capture = static_cast<Capture*>(context);
                capture->Final = irp->IoStatus;
                capture->Pending = irp->PendingReturned;
                KeSetEvent(capture->Done, IO_NO_INCREMENT, FALSE);
                return STATUS_MORE_PROCESSING_REQUIRED;
            },
            &capture, TRUE, TRUE, TRUE);
        NTSTATUS returned = IoCallDriver(filter, irp);
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        IoFreeIrp(irp);
        return {returned, capture.Final, capture.Pending};
    }

    TempRegistry Registry;
    kernel_host::PnpManager Pnp;
    PDEVICE_OBJECT Pdo = nullptr;
    PDRIVER_OBJECT Card = nullptr;
    PDRIVER_OBJECT Spatifex = nullptr;
    NTSTATUS AddStatus = STATUS_UNSUCCESSFUL;
    NTSTATUS StartStatus = STATUS_UNSUCCESSFUL;
};
