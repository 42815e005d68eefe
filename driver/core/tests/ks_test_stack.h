#pragma once
// A device stack for KS object-layer tests: a recording card driver below and the driver's own device
// above it (AddDevice, DispatchIrp); the tests register their KS objects with that device.
#include <cstring>
#include <vector>

#include "driver/core/device_base.h"
#include "driver/core/driver_entry.h"
#include "driver/core/filter_device.h"
#include "driver/core/ks_object.h"
#include "driver/core/ks_object_list.h"
#include "driver/core/ks_pin.h"
#include "platform/ks/ks_create_pin.h"
#include "platform/wdm/wdm.h"

namespace ks_test {

struct CardRequest {
    UCHAR Major;
    PFILE_OBJECT File;
    ULONG Code;
    PVOID Input;
    ULONG InputLength;
    PVOID Output;
    ULONG OutputLength;
    std::vector<BYTE> Name;
};

class KsStack {
public:
    KsStack()
    {
        cardDriver_ = kernel_host::CreateDriverObject(u"\\Driver\\TestCard");
        driver_ = kernel_host::CreateDriverObject(u"\\Driver\\Spatifex");
        for (auto& entry : cardDriver_->MajorFunction) entry = CardDispatch;
        for (auto& entry : driver_->MajorFunction) entry = DispatchIrp;
        IoCreateDevice(cardDriver_, sizeof(PVOID), nullptr, FILE_DEVICE_KS, 0, FALSE, &card_);
        *static_cast<KsStack**>(card_->DeviceExtension) = this;
        card_->Flags &= ~DO_DEVICE_INITIALIZING;
        EXPECT_EQ(AddDevice(driver_, card_), STATUS_SUCCESS);
        upper_ = card_->AttachedDevice;
        device_ = ExtensionOf(upper_)->Device;
    }
    ~KsStack()
    {
        device_->Objects().ReleaseAll();
        device_->Release();  // detaches and deletes the driver's device object
        IoDeleteDevice(card_);
        kernel_host::DeleteDriverObject(cardDriver_);
        kernel_host::DeleteDriverObject(driver_);
    }
    KsStack(const KsStack&) = delete;
    KsStack& operator=(const KsStack&) = delete;

    // The driver's device: its KS objects answer what reaches it.
    CFilterDevice* Device() const { return device_; }
    CKsObjectList& Objects() const { return device_->Objects(); }

    NTSTATUS Open(std::u16string_view name, PFILE_OBJECT* file, KPROCESSOR_MODE mode = UserMode)
    {
        return kernel_host::CreateFileObject(upper_, nullptr, name, GENERIC_READ | GENERIC_WRITE, 0, mode, file);
    }
    NTSTATUS OpenPin(PFILE_OBJECT filter, std::u16string_view name, PFILE_OBJECT* pin)
    {
        return kernel_host::CreateFileObject(upper_, filter, name, GENERIC_READ | GENERIC_WRITE, 0, UserMode, pin);
    }
    NTSTATUS Control(PFILE_OBJECT file, ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength,
                     ULONG_PTR* information = nullptr, KPROCESSOR_MODE mode = UserMode)
    {
        ULONG_PTR ignored = 0;
        return kernel_host::DeviceControlFile(file, code, const_cast<void*>(in), inLength, out, outLength, mode,
                                              information ? information : &ignored);
    }
    static void Close(PFILE_OBJECT file) { ObDereferenceObject(file); }

    std::vector<CardRequest> CardSeen;
    NTSTATUS CardAnswer = STATUS_INVALID_DEVICE_REQUEST;

private:
    static NTSTATUS CardDispatch(PDEVICE_OBJECT device, PIRP irp)
    {
        KsStack* self = *static_cast<KsStack**>(device->DeviceExtension);
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        CardRequest seen{stack->MajorFunction, stack->FileObject, 0, nullptr, 0, nullptr, 0, {}};
        NTSTATUS status = STATUS_SUCCESS;
        if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
            seen.Code = stack->Parameters.DeviceIoControl.IoControlCode;
            seen.Input = stack->Parameters.DeviceIoControl.Type3InputBuffer;
            seen.InputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
            seen.Output = irp->UserBuffer;
            seen.OutputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
            status = self->CardAnswer;
        } else if (stack->MajorFunction == IRP_MJ_CREATE && stack->FileObject) {
            const auto* bytes = reinterpret_cast<const BYTE*>(stack->FileObject->FileName.Buffer);
            seen.Name.assign(bytes, bytes + stack->FileObject->FileName.Length);
        }
        self->CardSeen.push_back(seen);
        irp->IoStatus.Status = status;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }

    PDRIVER_OBJECT cardDriver_ = nullptr;
    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT card_ = nullptr;
    PDEVICE_OBJECT upper_ = nullptr;
    CFilterDevice* device_ = nullptr;
};

}  // namespace ks_test
