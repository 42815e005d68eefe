#pragma once
// A device stack for KS object-layer tests: a recording card driver below and, above it, a device that
// routes creates, closes and device-control requests to its KS objects the way the driver's device does,
// passing everything else down unchanged.
#include <cstring>
#include <vector>

#include "driver/core/ks_device_control.h"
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
        upperDriver_ = kernel_host::CreateDriverObject(u"\\Driver\\TestKs");
        for (auto& entry : cardDriver_->MajorFunction) entry = CardDispatch;
        for (auto& entry : upperDriver_->MajorFunction) entry = UpperDispatch;
        IoCreateDevice(cardDriver_, sizeof(PVOID), nullptr, FILE_DEVICE_KS, 0, FALSE, &card_);
        IoCreateDevice(upperDriver_, sizeof(PVOID), nullptr, FILE_DEVICE_KS, 0, FALSE, &upper_);
        *static_cast<KsStack**>(card_->DeviceExtension) = this;
        *static_cast<KsStack**>(upper_->DeviceExtension) = this;
        IoAttachDeviceToDeviceStack(upper_, card_);
        upper_->Flags &= ~DO_DEVICE_INITIALIZING;
    }
    ~KsStack()
    {
        Objects.ReleaseAll();
        IoDetachDevice(card_);
        IoDeleteDevice(upper_);
        IoDeleteDevice(card_);
        kernel_host::DeleteDriverObject(cardDriver_);
        kernel_host::DeleteDriverObject(upperDriver_);
    }
    KsStack(const KsStack&) = delete;
    KsStack& operator=(const KsStack&) = delete;

    PDEVICE_OBJECT Device() const { return upper_; }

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

    CKsObjectList Objects;
    std::vector<CardRequest> CardSeen;
    NTSTATUS CardAnswer = STATUS_INVALID_DEVICE_REQUEST;

private:
    static KsStack* Of(PDEVICE_OBJECT device) { return *static_cast<KsStack**>(device->DeviceExtension); }

    static NTSTATUS CardDispatch(PDEVICE_OBJECT device, PIRP irp)
    {
        KsStack* self = Of(device);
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

    static NTSTATUS PassDown(PDEVICE_OBJECT device, PIRP irp)
    {
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(device->DeviceObjectExtension->AttachedTo, irp);
    }

    static NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information)
    {
        irp->IoStatus.Status = status;
        irp->IoStatus.Information = information;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }

    static NTSTATUS UpperDispatch(PDEVICE_OBJECT device, PIRP irp)
    {
        KsStack* self = Of(device);
        PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
        PFILE_OBJECT file = stack->FileObject;
        NTSTATUS status = STATUS_NOT_IMPLEMENTED;
        ULONG_PTR information = 0;
        switch (stack->MajorFunction) {
        case IRP_MJ_CREATE:
            if (file) {
                CKsObject* objects[8];
                const ULONG count = self->Objects.Snapshot(objects, 8);
                for (ULONG i = 0; i < count; ++i) {
                    if (status == STATUS_NOT_IMPLEMENTED) status = objects[i]->TryCreate(file);
                    objects[i]->Release();
                }
            }
            break;
        case IRP_MJ_CLOSE:
            if (file) {
                if (CKsObject* object = self->Objects.Reference(file->FsContext)) {
                    status = object->Close(file);
                    object->Release();
                }
            }
            break;
        case IRP_MJ_DEVICE_CONTROL:
            status = KsDispatchDeviceControl(self->Objects, irp, &information);
            if (status == STATUS_PENDING) return status;
            break;
        default:
            break;
        }
        if (status == STATUS_NOT_IMPLEMENTED) return PassDown(device, irp);
        return Complete(irp, status, information);
    }

    PDRIVER_OBJECT cardDriver_ = nullptr;
    PDRIVER_OBJECT upperDriver_ = nullptr;
    PDEVICE_OBJECT card_ = nullptr;
    PDEVICE_OBJECT upper_ = nullptr;
};

}  // namespace ks_test
