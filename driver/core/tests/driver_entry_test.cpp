/*
 * Loads the driver under a simulated PnP manager and checks the globals DriverEntry leaves behind,
 * then adds its device above a simulated card and checks the filter device, including after
 * injected failures. DriverEntry reads the registry and the WDM version while it loads, so a test
 * that depends on them sets them up first, within the lifetime of a TempRegistry. The order of the
 * initialisers is seen through g_StartupHooks, whose two functions copy the driver's globals into
 * g_observed for checking after the load.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/core/base/reg_key.h"
#include "driver/core/device/startup.h"
#include "driver/core/tests/recording_card.h"
#include "driver/core/device/wmi_device.h"

namespace {

// Stores the text with its terminator, so an empty version still makes a two-byte value, which is
// a different case from no key at all. An ASSERT here returns from this helper only; the calling
// test goes on.
void WriteDirectXVersion(const char16_t* version)
{
    CRegKey key;
    ASSERT_EQ(key.Create(CUnicodeString(u"\\Registry\\Machine\\Software\\Microsoft\\DirectX", CUnicodeString::kMeasure),
                         KEY_ALL_ACCESS),
              STATUS_SUCCESS);
    std::u16string text(version);
    ASSERT_EQ(key.SetValue(CUnicodeString(u"Version", CUnicodeString::kMeasure), text.c_str(),
                           static_cast<ULONG>((text.size() + 1) * sizeof(WCHAR)), REG_SZ),
              STATUS_SUCCESS);
}

NTSTATUS LoadSpatifex(kernel_host::PnpManager& pnp, PDRIVER_OBJECT* driver)
{
    return pnp.LoadDriver(u"Spatifex", DriverEntry, driver);
}

// What the engine and Glintizer initialisers find when their turn comes.
struct Observed {
    // Each field starts at a value the test rejects, so a hook that never runs cannot pass; this
    // is why OrbDefaultsBeforeKernels alone starts as true.
    std::vector<std::string> Order;
    bool FlagsSetBeforeKernels = false;
    LONG WdmLevelAtKernels = -1;
    ULONGLONG DirectXAtKernels = 0;
    bool WmiRecordsBeforeKernels = false;
    bool OrbDefaultsBeforeKernels = true;
    bool OrbDefaultsBeforeGlintizer = false;
} g_observed;

void ObserveKernels()
{
    g_observed.Order.push_back("SelectSignalKernels");
    g_observed.FlagsSetBeforeKernels = g_ProcessorFeatures.HasPackedIntegerSimd && !g_ProcessorFeatures.HasPackedSingleSimd;
    g_observed.WdmLevelAtKernels = g_WdmLevel;
    g_observed.DirectXAtKernels = g_DirectXNumber;
    g_observed.WmiRecordsBeforeKernels = g_WmiMofRegistration.Handler == WmiMofHandler &&
                                         g_WmiDataBlockRegistration.Guid.Data1 == 0x16F15197;
    // One filled slot is enough to make this true, whereas the later hook needs both slots at
    // their final flags, 1 and 3.
    g_observed.OrbDefaultsBeforeKernels = Orb4SlotDefaults.Flags != 0 || Orb5SlotDefaults.Flags != 0;
}

void ObserveGlintizer()
{
    g_observed.Order.push_back("Glintizer");
    g_observed.OrbDefaultsBeforeGlintizer = Orb4SlotDefaults.Flags == 1 && Orb5SlotDefaults.Flags == 3;
}

} // namespace

TEST(DriverEntry, InitialisersRunInTheirOrderAndEveryMajorFunctionGoesToOneRoutine)
{
    TempRegistry registry;
    WriteDirectXVersion(u"4.09.00.0904");
    g_observed = {};
    g_StartupHooks = {ObserveKernels, ObserveGlintizer, nullptr, nullptr};
    kernel_host::PnpManager pnp;
    PDRIVER_OBJECT driver = nullptr;
    ASSERT_EQ(LoadSpatifex(pnp, &driver), STATUS_SUCCESS);
    // Later loads in this process must not call the observers, which would go on appending to
    // g_observed.
    g_StartupHooks = {};

    EXPECT_EQ(g_observed.Order, (std::vector<std::string>{"SelectSignalKernels", "Glintizer"}));
    EXPECT_TRUE(g_observed.FlagsSetBeforeKernels);
    EXPECT_EQ(g_observed.WdmLevelAtKernels, 4); // the host reports 1.30
    // Dots are dropped and the digits joined: 4, 09, 00 and 0904 give 409000904.
    EXPECT_EQ(g_observed.DirectXAtKernels, 409000904u);
    EXPECT_TRUE(g_observed.WmiRecordsBeforeKernels);
    EXPECT_FALSE(g_observed.OrbDefaultsBeforeKernels);
    EXPECT_TRUE(g_observed.OrbDefaultsBeforeGlintizer);
    EXPECT_EQ(Orb5SlotDefaults.OcclusionLFRatio, 0.25f);
    EXPECT_TRUE(Orb5SlotDefaults.EffectGuid == GUID_NULL);

    for (int major = 0; major <= IRP_MJ_MAXIMUM_FUNCTION; ++major)
        EXPECT_EQ(driver->MajorFunction[major], DispatchIrp) << major;
    EXPECT_EQ(driver->DriverExtension->AddDevice, AddDevice);
    EXPECT_EQ(driver->DriverUnload, DriverUnload);
    EXPECT_EQ(std::u16string(g_DriverRegistryPath.Buffer, g_DriverRegistryPath.Length / 2),
              u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\Spatifex");

    pnp.UnloadDriver(driver); // the at-exit routine releases the registry path
    EXPECT_EQ(g_DriverRegistryPath.Length, 0);
    EXPECT_EQ(g_DriverRegistryPath.Buffer, nullptr);
}

TEST(DriverEntry, DirectXVersionDigits)
{
    struct Case {
        const char16_t* Version; // null: no key at all
        ULONGLONG Number;
    } cases[] = {
        {u"4.09.00.0904", 409000904ull},
        {u"", 0},
        {u"a.b.c", 0},
        {nullptr, 0},
        {u"18446744073709551615", 18446744073709551615ull},  // the largest number, 20 digits
        {u"18446744073709551616", 18446744073709551615ull},  // one more saturates
        {u"99999999999999999999", 18446744073709551615ull},  // 20 nines
        {u"1234567890123456789", 1234567890123456789ull},    // 19 digits fit
        {u"123456789012345678901", 12345678901234567890ull}, // cut to the 20 characters the buffer holds
        {u"12345678901234567890123", 0},                     // too long to read at all
    };
    for (const Case& c : cases) {
        // A new registry for each case keeps the previous version out, which the case without a
        // key relies on.
        TempRegistry registry;
        if (c.Version) WriteDirectXVersion(c.Version);
        kernel_host::PnpManager pnp;
        PDRIVER_OBJECT driver = nullptr;
        ASSERT_EQ(LoadSpatifex(pnp, &driver), STATUS_SUCCESS);
        EXPECT_EQ(g_DirectXNumber, c.Number) << (c.Version ? std::string(c.Version, c.Version + std::char_traits<char16_t>::length(c.Version)) : "no key");
    }
}

TEST(DriverEntry, VersionDigitsNeverReadPastTheBuffer)
{
    const WCHAR unterminated[4] = {u'1', u'2', u'3', u'4'};
    // The limit of 3 stops the scan before the 4, as there is no terminator to stop it.
    EXPECT_EQ(AccumulateVersionDigits(0, unterminated, 3), 123u);
    // The number so far is carried on: x is skipped and 7 * 10 + 1 gives 71; the terminator ends
    // the scan long before 20 characters.
    EXPECT_EQ(AccumulateVersionDigits(7, u"x1", 20), 71u);
}

TEST(DriverEntry, WdmLevelTable)
{
    struct Case {
        // Minor holds the version's digits in hexadecimal, so 1.30 is {1, 0x30}; the failure
        // message prints it in decimal, as 1.48.
        UCHAR Major, Minor;
        LONG Level;
    } cases[] = {{1, 0x30, 4}, {1, 0x20, 3}, {1, 0x10, 2}, {1, 0x05, 1}, {1, 0x00, 0}, {0, 0x99, 5}, {6, 0x00, 4}};
    for (const Case& c : cases) {
        TempRegistry registry;
        kernel_host::SetWdmVersion(c.Major, c.Minor);
        kernel_host::PnpManager pnp;
        PDRIVER_OBJECT driver = nullptr;
        ASSERT_EQ(LoadSpatifex(pnp, &driver), STATUS_SUCCESS);
        EXPECT_EQ(g_WdmLevel, c.Level) << int(c.Major) << "." << int(c.Minor);
    }
    // The simulated version is global; 1.30 is put back because the first test expects level 4
    // from it.
    kernel_host::SetWdmVersion(1, 0x30);
}

TEST(AddDevice, PutsTheFilterAboveTheCardAndTakesItsFlags)
{
    SpatifexStack stack(false);
    ASSERT_EQ(stack.AddStatus, STATUS_SUCCESS);
    PDEVICE_OBJECT filter = stack.Filter();
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->DriverObject, stack.Spatifex);
    EXPECT_EQ(filter->DeviceType, FILE_DEVICE_UNKNOWN);
    EXPECT_EQ(filter->Characteristics, 0x100u);
    // All four bits are compared, so buffered I/O and the initializing flag must be clear, while
    // direct I/O and pageable power must be set.
    EXPECT_EQ(filter->Flags & (DO_DIRECT_IO | DO_BUFFERED_IO | DO_POWER_PAGABLE | DO_DEVICE_INITIALIZING),
              DO_DIRECT_IO | DO_POWER_PAGABLE);
    EXPECT_EQ(filter->StackSize, TheCard().Device()->StackSize + 1);
    DeviceExtension* extension = ExtensionOf(filter);
    EXPECT_EQ(extension->LowerDevice, TheCard().Device());
    ASSERT_NE(extension->Device, nullptr);
    EXPECT_EQ(extension->Device->PhysicalDevice(), stack.Pdo);
    EXPECT_EQ(extension->Device->DeviceObject(), filter);
    EXPECT_EQ(std::u16string(extension->Device->Description().Buffer, extension->Device->Description().Length / 2),
              u"Simulated Card");
    const CUnicodeString& key = extension->Device->DriverKeyPath();
    EXPECT_EQ(std::u16string(key.Buffer, key.Length / 2),
              u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\"
              u"{4D36E96C-E325-11CE-BFC1-08002BE10318}\\0007");
}

TEST(AddDevice, AFailureLeavesNothingBehind)
{
    struct Case {
        const char* What;
        // Skip 0 fails AddDevice's first pool allocation, the device object; Skip 1 lets that one
        // through and fails the extension object.
        ULONG Skip;          // allocations that succeed before the failing one
        bool RemovedCard;    // the card's stack is going away
        NTSTATUS Expected;
    } cases[] = {
        {"device object", 0, false, STATUS_INSUFFICIENT_RESOURCES},
        {"attach", 0, true, STATUS_DEVICE_REMOVED},
        {"extension object", 1, false, STATUS_INSUFFICIENT_RESOURCES},
    };
    for (const Case& c : cases) {
        SpatifexStack stack(false);
        ASSERT_EQ(stack.AddStatus, STATUS_SUCCESS);
        // Take the stack back to the card alone, then add Spatifex again under the fault.
        ExtensionOf(stack.Filter())->Device->Release();
        // Dropping that reference took the filter off the card and deleted its device object;
        // without this clean start the checks after AddDevice could not tell old remains from new
        // ones.
        ASSERT_EQ(TheCard().Device()->AttachedDevice, nullptr);
        ASSERT_EQ(stack.Spatifex->DeviceObject, nullptr);
        if (c.RemovedCard) kernel_host::MarkDeviceDeletePending(stack.Pdo);
        if (!c.RemovedCard) kernel_host::FailNextPoolAllocations(1, c.Skip);
        EXPECT_EQ(AddDevice(stack.Spatifex, stack.Pdo), c.Expected) << c.What;
        // Clears a fault that AddDevice did not use up, so that it cannot hit the next case.
        kernel_host::FailNextPoolAllocations(0);
        EXPECT_EQ(TheCard().Device()->AttachedDevice, nullptr) << c.What;
        EXPECT_EQ(stack.Spatifex->DeviceObject, nullptr) << c.What;
    }
}
