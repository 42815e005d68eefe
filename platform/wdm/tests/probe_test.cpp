/*
 * Checks which addresses a probe accepts. UserBufferScope objects register a request's buffers for
 * as long as they live, TryExcept turns a raised exception into a status, and the tests compare
 * that status with the expected one. The MDL test runs the same kind of check through
 * MmProbeAndLockPages, first without a registered buffer and then with one.
 */
#include <gtest/gtest.h>

#include "platform/wdm/probe.h"

TEST(Probe, OnlyTheRequestsUserBuffersPass)
{
    char input[16] = {};
    char output[8] = {};
    // The input holds 16 bytes: offset 12 plus 4 ends exactly at 16 and passes, while 12 plus 5
    // ends at 17 and fails. In the wrapping case the address sum overflows to input + 3, which a
    // plain comparison of end addresses would accept.
    struct Case {
        const char* What;
        const void* Address;
        SIZE_T Length;
        ULONG Alignment;
        bool Write;
        NTSTATUS Expected;
    } cases[] = {
        {"whole input", input, sizeof input, 1, false, STATUS_SUCCESS},
        {"input tail", input + 12, 4, 1, false, STATUS_SUCCESS},
        {"past the input", input + 12, 5, 1, false, STATUS_ACCESS_VIOLATION},
        {"writing the input", input, 4, 1, true, STATUS_ACCESS_VIOLATION},
        {"writing the output", output, sizeof output, 1, true, STATUS_SUCCESS},
        {"nothing", nullptr, 0, 4, false, STATUS_SUCCESS},
        {"misaligned", input + 1, 4, 4, false, STATUS_DATATYPE_MISALIGNMENT},
        {"wrapping", input + 4, ~SIZE_T{0}, 1, false, STATUS_ACCESS_VIOLATION},
    };
    kernel_host::UserBufferScope in(input, sizeof input, false);
    kernel_host::UserBufferScope out(output, sizeof output, true);
    for (const Case& c : cases) {
        NTSTATUS status = kernel_host::TryExcept([&] {
            if (c.Write)
                ProbeForWrite(const_cast<void*>(c.Address), c.Length, c.Alignment);
            else
                ProbeForRead(c.Address, c.Length, c.Alignment);
        });
        EXPECT_EQ(status, c.Expected) << c.What;
    }
}

TEST(Probe, LockingAUserMdlProbesItsRange)
{
    char buffer[32] = {};
    MDL mdl{};
    mdl.StartVa = buffer;
    // The zeroed MDL has a ByteOffset of 0, so StartVa alone gives the buffer's address.
    mdl.ByteCount = sizeof buffer;
    // Outside any request nothing is the caller's: a user-mode lock raises, a kernel-mode one does not.
    EXPECT_EQ(kernel_host::TryExcept([&] { MmProbeAndLockPages(&mdl, UserMode, IoWriteAccess); }), STATUS_ACCESS_VIOLATION);
    // A lock that raised must not leave the pages marked as locked.
    EXPECT_EQ(mdl.MdlFlags & MDL_PAGES_LOCKED, 0);
    EXPECT_EQ(kernel_host::TryExcept([&] { MmProbeAndLockPages(&mdl, KernelMode, IoWriteAccess); }), STATUS_SUCCESS);
    MmUnlockPages(&mdl);
    kernel_host::UserBufferScope scope(buffer, sizeof buffer, true);
    EXPECT_EQ(kernel_host::TryExcept([&] { MmProbeAndLockPages(&mdl, UserMode, IoWriteAccess); }), STATUS_SUCCESS);
    EXPECT_EQ(mdl.MdlFlags & MDL_PAGES_LOCKED, MDL_PAGES_LOCKED);
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(&mdl, 0), static_cast<PVOID>(buffer));
    MmUnlockPages(&mdl);
    EXPECT_EQ(mdl.MdlFlags & MDL_PAGES_LOCKED, 0);
}
