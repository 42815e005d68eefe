#include <gtest/gtest.h>

#include <vector>

#include "platform/registry/temp_registry.h"
#include "platform/wdm/wdm.h"
#include "platform/win32/device_io.h"

namespace {

constexpr GUID kInterface{0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
constexpr const char16_t* kPath = u"\\\\?\\ROOT#MEDIA#0001#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\Global";
constexpr ULONG kNeitherCode = CTL_CODE(FILE_DEVICE_KS, 0x000, METHOD_NEITHER, FILE_ANY_ACCESS);
constexpr ULONG kWriteCode = CTL_CODE(FILE_DEVICE_KS, 0x004, METHOD_NEITHER, FILE_WRITE_ACCESS);
constexpr ULONG kOverflowCode = CTL_CODE(FILE_DEVICE_KS, 0x009, METHOD_NEITHER, FILE_ANY_ACCESS);

struct Seen {
    UCHAR Major;
    KPROCESSOR_MODE Mode;
    ULONG Code;
    PVOID Input;
    ULONG InputLength;
    PVOID Output;
    ULONG OutputLength;
    PFILE_OBJECT File;
    NTSTATUS Probe;
    NTSTATUS ProbePast;
};

std::vector<Seen> g_seen;
UNICODE_STRING g_link{};

// The device's function driver: records what arrives and completes it.
NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp)
{
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    Seen seen{stack->MajorFunction, irp->RequestorMode, 0, nullptr, 0, nullptr, 0, stack->FileObject, 0, 0};
    PDEVICE_OBJECT lower = *static_cast<PDEVICE_OBJECT*>(device->DeviceExtension);
    if (stack->MajorFunction == IRP_MJ_PNP) {
        UCHAR minor = stack->MinorFunction;
        if (minor == IRP_MN_START_DEVICE) IoSetDeviceInterfaceState(&g_link, TRUE);
        IoSkipCurrentIrpStackLocation(irp);
        NTSTATUS status = IoCallDriver(lower, irp);
        if (minor == IRP_MN_REMOVE_DEVICE) {
            RtlFreeUnicodeString(&g_link);
            IoDetachDevice(lower);
            IoDeleteDevice(device);
        }
        return status;
    }
    NTSTATUS status = STATUS_SUCCESS;
    if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
        seen.Code = stack->Parameters.DeviceIoControl.IoControlCode;
        seen.Input = stack->Parameters.DeviceIoControl.Type3InputBuffer;
        seen.InputLength = stack->Parameters.DeviceIoControl.InputBufferLength;
        seen.Output = irp->UserBuffer;
        seen.OutputLength = stack->Parameters.DeviceIoControl.OutputBufferLength;
        // A driver probes what a user-mode caller handed it; one byte past the buffer is not the caller's.
        seen.Probe = kernel_host::TryExcept([&] {
            ProbeForRead(seen.Input, seen.InputLength, 1);
            ProbeForWrite(seen.Output, seen.OutputLength, 1);
        });
        seen.ProbePast = kernel_host::TryExcept([&] { ProbeForRead(seen.Input, seen.InputLength + 1, 1); });
        if (seen.OutputLength >= 4) static_cast<UCHAR*>(irp->UserBuffer)[0] = 0x5A;
        irp->IoStatus.Information = seen.OutputLength >= 4 ? 4 : 0;
        if (seen.Code == kOverflowCode) {
            irp->IoStatus.Information = 32; // the size a full answer needs
            status = STATUS_BUFFER_OVERFLOW;
        }
    }
    g_seen.push_back(seen);
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    for (auto& entry : driver->MajorFunction) entry = Dispatch;
    driver->DriverExtension->AddDevice = [](PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
        PDEVICE_OBJECT device = nullptr;
        NTSTATUS status = IoCreateDevice(driver, sizeof(PVOID), nullptr, FILE_DEVICE_KS, 0, FALSE, &device);
        if (!NT_SUCCESS(status)) return status;
        *static_cast<PDEVICE_OBJECT*>(device->DeviceExtension) = IoAttachDeviceToDeviceStack(device, pdo);
        UNICODE_STRING reference;
        RtlInitUnicodeString(&reference, u"Global");
        status = IoRegisterDeviceInterface(pdo, &kInterface, &reference, &g_link);
        device->Flags &= ~DO_DEVICE_INITIALIZING;
        return status;
    };
    return STATUS_SUCCESS;
}

class DeviceIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_seen.clear();
        pdo_ = pnp_.CreatePhysicalDevice({u"ROOT\\MEDIA\\0001", u"Card", {u"CARD"}, u"", u""});
        PDRIVER_OBJECT driver = nullptr;
        ASSERT_EQ(pnp_.LoadDriver(u"card", Entry, &driver), STATUS_SUCCESS);
        ASSERT_EQ(pnp_.AddDevices(pdo_, driver, {}), STATUS_SUCCESS);
        ASSERT_EQ(pnp_.StartDevice(pdo_), STATUS_SUCCESS);
        g_seen.clear();
    }
    TempRegistry registry_;
    kernel_host::PnpManager pnp_;
    PDEVICE_OBJECT pdo_ = nullptr;
};

} // namespace

TEST_F(DeviceIo, ClientRequestsReachTheDriverAsSent)
{
    HANDLE handle = CreateFileW(kPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].Major, IRP_MJ_CREATE);
    EXPECT_EQ(g_seen[0].Mode, UserMode);
    PFILE_OBJECT file = g_seen[0].File;
    EXPECT_EQ(std::u16string(file->FileName.Buffer, file->FileName.Length / 2), u"\\Global");

    UCHAR input[24] = {1, 2, 3};
    UCHAR output[16] = {};
    DWORD returned = 99;
    EXPECT_TRUE(DeviceIoControl(handle, kNeitherCode, input, sizeof input, output, sizeof output, &returned, nullptr));
    ASSERT_EQ(g_seen.size(), 2u);
    const Seen& control = g_seen[1];
    EXPECT_EQ(control.Major, IRP_MJ_DEVICE_CONTROL);
    EXPECT_EQ(control.Mode, UserMode);
    EXPECT_EQ(control.Code, kNeitherCode);
    EXPECT_EQ(control.Input, input); // METHOD_NEITHER: the client's own buffers
    EXPECT_EQ(control.InputLength, sizeof input);
    EXPECT_EQ(control.Output, output);
    EXPECT_EQ(control.OutputLength, sizeof output);
    EXPECT_EQ(control.File, file);
    EXPECT_EQ(output[0], 0x5A);
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(control.Probe, STATUS_SUCCESS);
    EXPECT_EQ(control.ProbePast, STATUS_ACCESS_VIOLATION);

    returned = 0;
    EXPECT_FALSE(DeviceIoControl(handle, kOverflowCode, input, sizeof input, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(returned, 32u);

    EXPECT_TRUE(CloseHandle(handle));
    ASSERT_EQ(g_seen.size(), 5u);
    EXPECT_EQ(g_seen[3].Major, IRP_MJ_CLEANUP);
    EXPECT_EQ(g_seen[4].Major, IRP_MJ_CLOSE);
    EXPECT_EQ(g_seen[4].File, file);
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(DeviceIo, RefusalsCarryTheirErrors)
{
    EXPECT_EQ(CreateFileW(u"\\\\?\\ROOT#MEDIA#0009#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\Global", GENERIC_READ, 0,
                          nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(CreateFileW(kPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

    HANDLE readOnly = CreateFileW(kPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
    UCHAR buffer[8];
    DWORD returned = 0;
    size_t before = g_seen.size();
    EXPECT_FALSE(DeviceIoControl(readOnly, kWriteCode, buffer, sizeof buffer, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeviceIoControl(readOnly, kNeitherCode, nullptr, 8, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(g_seen.size(), before); // neither reached the driver
    EXPECT_TRUE(CloseHandle(readOnly));
}
