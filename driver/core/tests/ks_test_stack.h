#pragma once
// A device stack for KS object-layer tests: a recording card driver below and the driver's own device
// above it (AddDevice, DispatchIrp); the tests register their KS objects with that device.
#include "driver/core/device/device_base.h"
#include "driver/core/device/driver_entry.h"
#include "driver/core/device/filter_device.h"
#include "driver/core/ks/ks_object.h"
#include "driver/core/ks/ks_object_list.h"
#include "driver/core/ks/ks_pin.h"
#include "platform/ks/ks_create_pin.h"
#include "platform/wdm/testing/recording_driver.h"
#include "platform/wdm/wdm.h"

namespace ks_test {

class KsStack {
public:
    KsStack()
    {
        // The card refuses the requests it is asked (nothing of the driver's own reaches it) and
        // completes everything else.
        Card.Answer = STATUS_INVALID_DEVICE_REQUEST;
        Card.OnIrp = [](PDEVICE_OBJECT, PIRP irp, wdm_testing::SeenIrp& seen, NTSTATUS answer) {
            irp->IoStatus.Information = 0;
            return seen.Major == IRP_MJ_DEVICE_CONTROL ? answer : STATUS_SUCCESS;
        };
        card_ = Card.CreateStandalone(u"TestCard");
        driver_ = kernel_host::CreateDriverObject(u"\\Driver\\Spatifex");
        for (auto& entry : driver_->MajorFunction) entry = DispatchIrp;
        EXPECT_EQ(AddDevice(driver_, card_), STATUS_SUCCESS);
        upper_ = card_->AttachedDevice;
        device_ = ExtensionOf(upper_)->Device;
    }
    ~KsStack()
    {
        device_->Objects().ReleaseAll();
        device_->Release();  // detaches and deletes the driver's device object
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

    wdm_testing::RecordingDriver Card;

private:
    PDRIVER_OBJECT driver_ = nullptr;
    PDEVICE_OBJECT card_ = nullptr;
    PDEVICE_OBJECT upper_ = nullptr;
    CFilterDevice* device_ = nullptr;
};

}  // namespace ks_test
