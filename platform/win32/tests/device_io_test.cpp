/*
 * Sends client calls through CreateFileW, DeviceIoControl and CloseHandle to a recording driver,
 * and checks both the IRPs that arrive and the errors that come back. The fixture installs Answer
 * as the driver's handler and starts one device, which kPath names. Answer leaves its probe
 * results in g_probes and card_ keeps the IRPs it saw, so a test can compare the two sides of one
 * call. SetUp empties both records before each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/registry/temp_registry.h"
#include "platform/wdm/testing/recording_driver.h"
#include "platform/wdm/wdm.h"
#include "platform/win32/device_io.h"

namespace {

constexpr GUID kInterface{0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// The instance id from SetUp with its backslashes turned into #, then kInterface as text and the
// reference string of card_; a change to one of these needs the same change here.
constexpr const char16_t* kPath = u"\\\\?\\ROOT#MEDIA#0001#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\Global";
// METHOD_NEITHER hands the driver the caller's own pointers, which the pointer comparisons in the
// tests rest on.
constexpr ULONG kNeitherCode = CTL_CODE(FILE_DEVICE_KS, 0x000, METHOD_NEITHER, FILE_ANY_ACCESS);
// Demands write access, so a handle opened only for reading is refused before the driver is
// called.
constexpr ULONG kWriteCode = CTL_CODE(FILE_DEVICE_KS, 0x004, METHOD_NEITHER, FILE_WRITE_ACCESS);
constexpr ULONG kOverflowCode = CTL_CODE(FILE_DEVICE_KS, 0x009, METHOD_NEITHER, FILE_ANY_ACCESS);

// What the driver's probes of a user-mode caller's buffers said, one entry a device control.
struct Probes {
    NTSTATUS Probe;
    NTSTATUS ProbePast;
};
// At file scope because Answer is a free function that cannot reach the fixture.
std::vector<Probes> g_probes;

// The device's function driver: records what arrives and completes it, writing a byte of answer.
NTSTATUS Answer(PDEVICE_OBJECT, PIRP irp, wdm_testing::SeenIrp& seen, NTSTATUS status)
{
    // Create, cleanup and close requests keep the status they came with.
    if (seen.Major != IRP_MJ_DEVICE_CONTROL) return status;
    // A driver probes what a user-mode caller handed it; one byte past the buffer is not the caller's.
    Probes probes{};
    // TryExcept turns a raised exception into a status, so one value covers both probes. The
    // alignment of 1 leaves only the range to be judged.
    probes.Probe = kernel_host::TryExcept([&] {
        ProbeForRead(seen.Input(), seen.InputLength(), 1);
        ProbeForWrite(seen.UserBuffer, seen.OutputLength(), 1);
    });
    // For the 24-byte input of the first test this asks for 25 bytes, which must raise an access
    // violation.
    probes.ProbePast = kernel_host::TryExcept([&] { ProbeForRead(seen.Input(), seen.InputLength() + 1, 1); });
    g_probes.push_back(probes);
    // Below 4 bytes of output nothing is written, since UserBuffer may then be null, as it is in
    // the overflow request.
    if (seen.OutputLength() >= 4) static_cast<UCHAR*>(irp->UserBuffer)[0] = 0x5A;
    irp->IoStatus.Information = seen.OutputLength() >= 4 ? 4 : 0;
    if (seen.Code() == kOverflowCode) {
        irp->IoStatus.Information = 32; // the size a full answer needs
        // This status is a warning and not an error, so Information still reaches the client as
        // the returned count.
        status = STATUS_BUFFER_OVERFLOW;
    }
    return status;
}

class DeviceIo : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_probes.clear();
        card_.OnIrp = Answer;
        pdo_ = pnp_.CreatePhysicalDevice({u"ROOT\\MEDIA\\0001", u"Card", {u"CARD"}, u"", u""});
        PDRIVER_OBJECT driver = nullptr;
        ASSERT_EQ(card_.Load(pnp_, u"card", &driver), STATUS_SUCCESS);
        ASSERT_EQ(pnp_.AddDevices(pdo_, driver, {}), STATUS_SUCCESS);
        ASSERT_EQ(pnp_.StartDevice(pdo_), STATUS_SUCCESS);
        // Forgets what bringing the device up sent, so that entry 0 is the client's first request.
        card_.ClearSeen();
    }
    TempRegistry registry_;
    wdm_testing::RecordingDriver card_{kInterface, u"Global"};
    kernel_host::PnpManager pnp_;
    PDEVICE_OBJECT pdo_ = nullptr;
};

} // namespace

TEST_F(DeviceIo, ClientRequestsReachTheDriverAsSent)
{
    HANDLE handle = CreateFileW(kPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // A snapshot: it has to be taken again after each call to show newer requests.
    std::vector<wdm_testing::SeenIrp> seen = card_.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Major, IRP_MJ_CREATE);
    EXPECT_EQ(seen[0].Mode, UserMode);
    // Kept to check that the control and close requests carry the same file object as the create.
    PFILE_OBJECT file = seen[0].File;
    EXPECT_EQ(seen[0].Name(), u"\\Global");

    UCHAR input[24] = {1, 2, 3};
    UCHAR output[16] = {};
    // A value the driver does not return, so the check below proves it was set.
    DWORD returned = 99;
    EXPECT_TRUE(DeviceIoControl(handle, kNeitherCode, input, sizeof input, output, sizeof output, &returned, nullptr));
    seen = card_.Seen();
    ASSERT_EQ(seen.size(), 2u);
    const wdm_testing::SeenIrp& control = seen[1];
    EXPECT_EQ(control.Major, IRP_MJ_DEVICE_CONTROL);
    EXPECT_EQ(control.Mode, UserMode);
    EXPECT_EQ(control.Code(), kNeitherCode);
    EXPECT_EQ(control.Input(), input); // METHOD_NEITHER: the client's own buffers
    EXPECT_EQ(control.InputLength(), sizeof input);
    EXPECT_EQ(control.UserBuffer, output);
    EXPECT_EQ(control.OutputLength(), sizeof output);
    EXPECT_EQ(control.File, file);
    EXPECT_EQ(output[0], 0x5A);
    EXPECT_EQ(returned, 4u);
    ASSERT_EQ(g_probes.size(), 1u);
    EXPECT_EQ(g_probes[0].Probe, STATUS_SUCCESS);
    EXPECT_EQ(g_probes[0].ProbePast, STATUS_ACCESS_VIOLATION);

    returned = 0;
    EXPECT_FALSE(DeviceIoControl(handle, kOverflowCode, input, sizeof input, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(RtlGetLastNtStatus(), STATUS_BUFFER_OVERFLOW) << "the driver's own status, kept beside the error";
    EXPECT_EQ(returned, 32u);

    EXPECT_TRUE(CloseHandle(handle));
    seen = card_.Seen();
    // One create, two controls, then the cleanup and close that CloseHandle sends in that order.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[3].Major, IRP_MJ_CLEANUP);
    EXPECT_EQ(seen[4].Major, IRP_MJ_CLOSE);
    EXPECT_EQ(seen[4].File, file);
    // The handle is gone after the first close, so a second one fails.
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(DeviceIo, RefusalsCarryTheirErrors)
{
    EXPECT_EQ(CreateFileW(u"\\\\?\\ROOT#MEDIA#0009#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\Global", GENERIC_READ, 0,
                          nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The path is one that opens below, so the overlapped flag alone causes the refusal.
    EXPECT_EQ(CreateFileW(kPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

    HANDLE readOnly = CreateFileW(kPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
    UCHAR buffer[8];
    DWORD returned = 0;
    // Counted after the open, so the create request is already included.
    size_t before = card_.Seen().size();
    EXPECT_FALSE(DeviceIoControl(readOnly, kWriteCode, buffer, sizeof buffer, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RtlGetLastNtStatus(), STATUS_ACCESS_DENIED);
    // A null input with a length of 8 contradicts itself and is refused.
    EXPECT_FALSE(DeviceIoControl(readOnly, kNeitherCode, nullptr, 8, nullptr, 0, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(card_.Seen().size(), before); // neither reached the driver
    EXPECT_TRUE(CloseHandle(readOnly));
}
