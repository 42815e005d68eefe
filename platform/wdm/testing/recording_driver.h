#pragma once
// For tests: a fake lower (function) driver. It records every IRP it receives, then completes it with
// the status it is told (or holds IRPs of one major function pending), passes PnP and power down, and
// registers and switches a device interface as a function driver does.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wdm/wdm.h"

namespace kernel_host {
class PnpManager;
}

namespace wdm_testing {

struct SeenIrp {
    PIRP Irp;
    UCHAR Major;
    UCHAR Minor;
    UCHAR Flags;
    KPROCESSOR_MODE Mode;
    decltype(IO_STACK_LOCATION::Parameters) Parameters;
    PFILE_OBJECT File;
    PFILE_OBJECT Related;
    std::vector<BYTE> FileName; // the create's name as sent, byte for byte
    PVOID UserBuffer;
    PVOID SystemBuffer;
    CHAR StackCount;
    CHAR CurrentLocation;
    bool CancelRoutineSet;
    LONG Note; // what the driver's hook noted for this IRP (-1 when nothing)

    ULONG Code() const { return Parameters.DeviceIoControl.IoControlCode; }
    PVOID Input() const { return Parameters.DeviceIoControl.Type3InputBuffer; }
    ULONG InputLength() const { return Parameters.DeviceIoControl.InputBufferLength; }
    ULONG OutputLength() const { return Parameters.DeviceIoControl.OutputBufferLength; }
    std::u16string Name() const { return {reinterpret_cast<const char16_t*>(FileName.data()), FileName.size() / 2}; }
};

class RecordingDriver {
public:
    // The interface its devices register (reference string appended), switched on at start.
    RecordingDriver(const GUID& interfaceClass = {}, std::u16string reference = u"");
    ~RecordingDriver();
    RecordingDriver(const RecordingDriver&) = delete;
    RecordingDriver& operator=(const RecordingDriver&) = delete;

    // Loads it as a driver of the PnP manager: its AddDevice attaches a device over the physical one.
    NTSTATUS Load(kernel_host::PnpManager& pnp, std::u16string_view name, PDRIVER_OBJECT* driver);
    // Or a driver object and an unattached device of its own, for a stack built by hand.
    PDEVICE_OBJECT CreateStandalone(std::u16string_view driverName);

    std::vector<SeenIrp> Seen();
    void ClearSeen();

    // IRPs of this major are marked pending and kept instead of completed.
    std::atomic<int> HoldMajor{-1};
    // The status every other IRP completes with.
    std::atomic<NTSTATUS> Answer{STATUS_SUCCESS};
    // Runs on each IRP before it is recorded: may note a value, fill the output, set Information, and
    // returns the status to complete with (Answer is passed in; PnP and power go down regardless).
    std::function<NTSTATUS(PDEVICE_OBJECT, PIRP, SeenIrp&, NTSTATUS)> OnIrp;
    // Runs on each PnP IRP before it goes down (the driver's own bookkeeping).
    std::function<void(PDEVICE_OBJECT, UCHAR minor)> OnPnp;

    PIRP TakeHeld() { return held_.exchange(nullptr); }
    bool HasHeld() const { return held_.load() != nullptr; }
    // Completes the held IRP with a status and an information count.
    void CompleteHeld(NTSTATUS status, ULONG_PTR information);

    PDEVICE_OBJECT Device() const { return device_; }
    PDEVICE_OBJECT Lower() const { return lower_; }
    const UNICODE_STRING& Link() const { return link_; }

private:
    static NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING);
    static NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo);
    static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp);
    static RecordingDriver* Of(PDRIVER_OBJECT driver);
    void Install(PDRIVER_OBJECT driver);
    void Record(const SeenIrp& seen);
    NTSTATUS Pnp(PDEVICE_OBJECT device, PIRP irp, UCHAR minor);

    GUID interface_;
    std::u16string reference_;
    std::mutex lock_;
    std::vector<SeenIrp> seen_;
    std::atomic<PIRP> held_{nullptr};
    PDRIVER_OBJECT driver_ = nullptr;
    bool ownsDriver_ = false;
    std::atomic<PDEVICE_OBJECT> device_{nullptr};
    PDEVICE_OBJECT lower_ = nullptr;
    UNICODE_STRING link_{};
};

} // namespace wdm_testing
