#pragma once
// For tests: Spatifex attached above a recording function driver (the card), which records every IRP it
// receives, completes it (or holds it when told to), and answers PnP as a function driver does.
#include <vector>

#include "driver/core/device/device_base.h"
#include "driver/core/device/driver_entry.h"
#include "driver/core/device/filter_device.h"
#include "platform/registry/temp_registry.h"
#include "platform/wdm/testing/recording_driver.h"
#include "platform/wdm/testing/send_irp.h"
#include "platform/wdm/wdm.h"

using wdm_testing::SeenIrp;


// A card device with Spatifex attached above it, started.
class SpatifexStack {
public:
    static constexpr GUID kInterface{0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

    explicit SpatifexStack(bool start = true)
    {
        s_current = this;
        // The card notes the filter's remove-lock count with each IRP (-1 while no filter is above it).
        card.OnIrp = [](PDEVICE_OBJECT device, PIRP, SeenIrp& seen, NTSTATUS status) {
            if (PDEVICE_OBJECT above = device->AttachedDevice)
                if (auto* extension = ExtensionOf(above); extension && extension->Device)
                    seen.Note = extension->Device->GetRemoveLock().Count;
            return status;
        };
        Pdo = Pnp.CreatePhysicalDevice({u"ROOT\\MEDIA\\0007", u"Simulated Card", {u"ROOT\\SIMCARD"},
                                        u"{4D36E96C-E325-11CE-BFC1-08002BE10318}\\0007", u"Test"});
        card.Load(Pnp, u"simcard", &Card);
        Pnp.LoadDriver(u"Spatifex", DriverEntry, &Spatifex);
        AddStatus = Pnp.AddDevices(Pdo, Card, {Spatifex});
        if (start && NT_SUCCESS(AddStatus)) StartStatus = Pnp.StartDevice(Pdo);
        card.ClearSeen();
    }
    ~SpatifexStack() { s_current = nullptr; }
    SpatifexStack(const SpatifexStack&) = delete;
    SpatifexStack& operator=(const SpatifexStack&) = delete;

    static SpatifexStack& Current() { return *s_current; }

    PDEVICE_OBJECT Filter() const { return card.Device() ? card.Device()->AttachedDevice : nullptr; }
    CFilterDevice* FilterObject() const { return ExtensionOf(Filter())->Device; }

    // Sends an IRP straight to the filter device and returns its final status (the IRP is freed).
    using Result = wdm_testing::SendResult;
    Result Send(UCHAR major, UCHAR minor, PFILE_OBJECT file = nullptr, CCHAR stackSize = 0,
                void (*fill)(PIO_STACK_LOCATION, PVOID) = nullptr, PVOID context = nullptr)
    {
        return SendTo(Filter(), major, minor, file, stackSize, fill, context);
    }

    static Result SendTo(PDEVICE_OBJECT filter, UCHAR major, UCHAR minor, PFILE_OBJECT file = nullptr,
                         CCHAR stackSize = 0, void (*fill)(PIO_STACK_LOCATION, PVOID) = nullptr,
                         PVOID context = nullptr)
    {
        PIRP irp = wdm_testing::NewIrp(filter, major, minor, file, stackSize);
        if (fill) fill(IoGetNextIrpStackLocation(irp), context);
        return wdm_testing::SendIrpAndWait(filter, irp);
    }

    TempRegistry Registry;
    wdm_testing::RecordingDriver card{kInterface, u"Wave"};
    kernel_host::PnpManager Pnp;
    PDEVICE_OBJECT Pdo = nullptr;
    PDRIVER_OBJECT Card = nullptr;
    PDRIVER_OBJECT Spatifex = nullptr;
    NTSTATUS AddStatus = STATUS_UNSUCCESSFUL;
    NTSTATUS StartStatus = STATUS_UNSUCCESSFUL;

private:
    static inline SpatifexStack* s_current = nullptr;
};

// The recording card under the stack a test built.
inline wdm_testing::RecordingDriver& TheCard() { return SpatifexStack::Current().card; }
