/*
 * Drives filter start on a simulated card stack: a client create arrives at the started device,
 * and the test then looks at whether a filter exists, which interface it names and which
 * capability record the device holds. The registry value, the gate globals, the match tables and
 * the card's ids must be in place before the first Open, because that create is what triggers the
 * start. Each case builds its own CardStack, so no filter carries over from the case before. The
 * allocation test repeats a first create with a later allocation failing each time, then requires
 * a second create to recover.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "driver/core/device/startup.h"
#include "driver/core/device/supported_devices.h"
#include "rig/core/tests/card_stack.h"

namespace {

using namespace card_test;

// Adds 0 or 1 per record, so it counts only creates that opened the filter itself and succeeded.
// Pin creates and refused opens are left out, whoever sent them.
size_t CardFilterOpens(CardStack& stack)
{
    size_t count = 0;
    for (const CardCreateRecord& seen : stack.rig.Card().Creates()) count += !seen.Pin && NT_SUCCESS(seen.Status);
    return count;
}

// Length counts bytes, so it is halved to get UTF-16 units, and the copy does not depend on a
// terminator. "(none)" stands for a device without a filter and cannot be mistaken for a real
// name, which starts with a backslash.
std::u16string FilterName(CardStack& stack)
{
    CKsFilter* filter = stack.Filter();
    return filter ? std::u16string(filter->Name().Buffer, filter->Name().Length / 2) : u"(none)";
}

TEST(FilterStart, RenderFactoryPicksTheInterfaceByReferenceStringInAnyCase)
{
    struct Row {
        const char* Name;
        std::vector<BYTE> Value;  // empty: no value at all
        ULONG Type;
        const char16_t* Filter;
    };
    // Gives the raw bytes a registry value would hold. The two zero bytes of the terminator are
    // optional, so a row can show that the name is bounded by the value's size.
    auto text = [](std::u16string_view value, bool terminated) {
        std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(value.data()),
                                reinterpret_cast<const BYTE*>(value.data() + value.size()));
        if (terminated) bytes.insert(bytes.end(), {0, 0});
        return bytes;
    };
    // The size decides how much is a name. One byte is less than a UTF-16 unit, so it counts as no
    // name and the first interface is taken. Three bytes hold one whole character, "S", which is a
    // name but matches neither interface, so no filter starts.
    const Row rows[] = {
        {"no value: the first interface", {}, REG_SZ, u"\\Wave"},
        {"another case", text(u"sPdIf", true), REG_SZ, u"\\SPDIF"},
        {"any value type, no terminator", text(u"SPDIF", false), 3, u"\\SPDIF"},
        {"a name no interface has", text(u"Topology", true), REG_SZ, u"(none)"},
        {"one byte: no name", {'S'}, REG_SZ, u"\\Wave"},
        {"odd length: whole characters only", {'S', 0, 'P'}, REG_SZ, u"(none)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        CardConfig config;
        config.RenderInterfaces = {u"Wave", u"SPDIF"};
        CardStack stack(config);
        ASSERT_EQ(stack.Start(), STATUS_SUCCESS);
        // An empty row writes nothing, which tests an absent value and not one of zero length.
        if (!row.Value.empty()) stack.SetRenderFactory(row.Value.data(), static_cast<ULONG>(row.Value.size()), row.Type);
        // The client opens SPDIF in every row, even where \Wave is expected, so the result shows
        // that the configured name picks the interface and not the name being opened.
        ASSERT_NE(stack.Open(u"SPDIF"), nullptr);
        EXPECT_EQ(FilterName(stack), row.Filter);
    }
}

TEST(FilterStart, ANameMatchingNoInterfaceLeavesTheDeviceTransparentUntilTearDown)
{
    CardStack stack;
    ASSERT_EQ(stack.Start(), STATUS_SUCCESS);
    const std::u16string name = u"Topology";
    // The size is in bytes with the terminator included: (8 + 1) * 2 = 18.
    stack.SetRenderFactory(name.c_str(), static_cast<ULONG>((name.size() + 1) * 2));
    for (int i = 1; i <= 2; ++i) {
        ASSERT_NE(stack.Open(u"Wave"), nullptr);
        EXPECT_EQ(stack.Filter(), nullptr);
        // The client's create went down to the card, and the start did not run again.
        EXPECT_EQ(CardFilterOpens(stack), static_cast<size_t>(i));
        EXPECT_EQ(stack.rig.Card().Creates().back().Status, STATUS_SUCCESS);
    }
}

TEST(FilterStart, TheSystemGateNeedsWdmOrARecentDirectX)
{
    struct Row {
        LONG Wdm;
        ULONGLONG DirectX;
        bool Started;
    };
    // Either condition is enough. With no WDM level, 407999999 is one short of the limit and
    // 408000000 meets it; with a WDM level of 1 even a DirectX number of 0 passes.
    const Row rows[] = {{0, 407999999, false}, {0, 408000000, true}, {1, 0, true}};
    for (const Row& row : rows) {
        CardStack stack;
        ASSERT_EQ(stack.Start(), STATUS_SUCCESS);
        // Set between Start and Open, since the gate is judged when the first create arrives.
        g_WdmLevel = row.Wdm;
        g_DirectXNumber = row.DirectX;
        ASSERT_NE(stack.Open(u"Wave"), nullptr);
        EXPECT_EQ(stack.Filter() != nullptr, row.Started) << row.Wdm << " " << row.DirectX;
    }
}

// Test tables: one manufacturer known by component id, prefixes that overlap.
constexpr GUID kOtherMaker{0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
constexpr GUID kOtherProduct{0x11111111, 0x2222, 0x3333, {5, 5, 5, 5, 5, 5, 5, 5}};
// Each record sets flags the other two leave clear, so comparing the bytes tells which entry was
// matched.
constexpr CapabilityRecord kByComponent{1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr CapabilityRecord kShortPrefix{0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr CapabilityRecord kLongPrefix{0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr DeviceCapabilityEntry kMakerEntries[] = {
    {&kOtherProduct, u"", &kByComponent},
    {&kSimCardProduct, u"", &kByComponent},
};
// Both prefixes fit the simulated card's hardware id. The short one comes first and is the one
// expected, so table order decides and not the longest match; its lower case also shows that case
// is ignored.
constexpr DeviceCapabilityEntry kPrefixEntries[] = {
    {&kOtherProduct, u"pci\\ven_5c1a", &kShortPrefix},
    {&kOtherProduct, u"PCI\\VEN_5C1A&DEV_0D10", &kLongPrefix},
};
// The counts here and in the lists are written by hand and must equal the lengths of the arrays
// they describe.
constexpr DeviceCapabilityTable kMakerTable{&kSimCardManufacturer, 2, kMakerEntries};
constexpr DeviceCapabilityTable kPrefixTable{&kOtherMaker, 2, kPrefixEntries};
constexpr const DeviceCapabilityTable* kTestTables[] = {&kPrefixTable, &kMakerTable};
constexpr DeviceCapabilityTableList kTestList{2, kTestTables};
constexpr const DeviceCapabilityTable* kPrefixOnly[] = {&kPrefixTable};
constexpr DeviceCapabilityTableList kPrefixList{1, kPrefixOnly};

// Swaps the device tables for one scope. The destructor puts the driver's own back even when a
// failed ASSERT leaves the test early, so later tests do not see these.
class TestTables {
public:
    explicit TestTables(const DeviceCapabilityTableList* list) { SetSupportedDevicesForTest(list); }
    ~TestTables() { SetSupportedDevicesForTest(nullptr); }
};

TEST(FilterStart, MatchesByComponentIdElseByTheFirstHardwareIdPrefix)
{
    struct Row {
        const char* Name;
        const DeviceCapabilityTableList* Tables;  // null: the driver's own
        NTSTATUS ComponentIdStatus;
        GUID Manufacturer;
        GUID Product;
        std::vector<std::u16string> HardwareIds;
        const CapabilityRecord* Expected;  // null: no match, no filter
    };
    const std::vector<std::u16string> card{kSimCardHardwareId};
    const std::vector<std::u16string> unknown{u"USB\\VID_0000&PID_0000"};
    CapabilityRecord duplication{}, upmix{};
    duplication = *MatchComponentId(SupportedDevices, kSimCardManufacturer, kSimCardProduct)->Capabilities;
    upmix = *MatchComponentId(SupportedDevices, kSimCardManufacturer, kSimCardProductPlus)->Capabilities;
    // The unknown hardware id leaves the component id as the only way to match. A failing
    // component request does the reverse: the GUIDs would match, but only the prefix can be used.
    const Row rows[] = {
        {"component id", &kTestList, STATUS_SUCCESS, kSimCardManufacturer, kSimCardProduct, unknown, &kByComponent},
        {"request fails: prefix, first first", &kTestList, STATUS_NOT_SUPPORTED, kSimCardManufacturer, kSimCardProduct, card,
         &kShortPrefix},
        {"unknown maker: prefix", &kPrefixList, STATUS_SUCCESS, kSimCardManufacturer, kSimCardProduct, card, &kShortPrefix},
        {"unknown product of a known maker: prefix", &kTestList, STATUS_SUCCESS, kSimCardManufacturer, kOtherMaker, card,
         &kShortPrefix},
        {"nothing matches", &kTestList, STATUS_NOT_SUPPORTED, kSimCardManufacturer, kSimCardProduct, unknown, nullptr},
        {"own table, first model", nullptr, STATUS_SUCCESS, kSimCardManufacturer, kSimCardProduct, unknown, &duplication},
        {"own table, second model", nullptr, STATUS_SUCCESS, kSimCardManufacturer, kSimCardProductPlus, unknown, &upmix},
        {"own table by hardware id", nullptr, STATUS_NOT_SUPPORTED, GUID_NULL, GUID_NULL,
         {kSimCardPlusHardwareId}, &upmix},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // Declared before the stack, so it is destroyed after it and the tables stay in place for
        // the device's whole life.
        TestTables tables(row.Tables);
        CardConfig config;
        config.ComponentIdStatus = row.ComponentIdStatus;
        config.ComponentId.Manufacturer = row.Manufacturer;
        config.ComponentId.Product = row.Product;
        config.HardwareIds = row.HardwareIds;
        CardStack stack(config);
        ASSERT_EQ(stack.Start(), STATUS_SUCCESS);
        ASSERT_NE(stack.Open(u"Wave"), nullptr);
        EXPECT_EQ(stack.Filter() != nullptr, row.Expected != nullptr);
        const CapabilityRecord none{};
        // Compares all 18 one-byte flags. Without a match the device's record must be all zero.
        EXPECT_EQ(std::memcmp(&stack.Device()->Capabilities(), row.Expected ? row.Expected : &none, 18), 0);
    }
}

TEST(FilterStart, TheDriversOwnRowsCarryTheTwoProfiles)
{
    const CapabilityRecord& first = *MatchComponentId(SupportedDevices, kSimCardManufacturer, kSimCardProduct)->Capabilities;
    const CapabilityRecord& second =
        *MatchComponentId(SupportedDevices, kSimCardManufacturer, kSimCardProductPlus)->Capabilities;
    // Walks the record as an array from its first field, which relies on the 18 flags being
    // adjacent single bytes.
    const BYTE* a = &first.DolbyDecode;
    const BYTE* b = &second.DolbyDecode;
    for (int flag = 0; flag < 18; ++flag) {
        // Eleven flags are shared: 2 to 6, 8, 9, 11 to 13 and 17. The first profile adds 15, the
        // second 14 and 16, and flags 0, 1, 7 and 10 must be clear in both.
        const bool common = (flag >= 2 && flag <= 6) || flag == 8 || flag == 9 || (flag >= 11 && flag <= 13) || flag == 17;
        EXPECT_EQ(a[flag], common || flag == 15) << flag;
        EXPECT_EQ(b[flag], common || flag == 14 || flag == 16) << flag;
    }
    // Compares pointers, so both lookups must end at the same table entry and not merely at equal
    // capabilities.
    EXPECT_EQ(MatchHardwareId(SupportedDevices, kSimCardPlusHardwareId, 64), MatchComponentId(SupportedDevices,
                                                                                             kSimCardManufacturer,
                                                                                             kSimCardProductPlus));
    // The hardware id is read only as far as it is given.
    EXPECT_EQ(MatchHardwareId(SupportedDevices, kSimCardHardwareId, 8), nullptr);
}

TEST(FilterStart, AFailedAllocationFailsTheCreateAndTheNextCreateStartsAgain)
{
    bool constructionFailed = false;
    // Moves the single failure one allocation further each round. If a create made 50 allocations,
    // rounds 0 to 49 would each fail one and round 50 would end the loop; 2000 is only an upper
    // bound.
    for (ULONG skip = 0; skip < 2000; ++skip) {
        CardStack stack;
        ASSERT_EQ(stack.Start(), STATUS_SUCCESS);
        const size_t opensBefore = CardFilterOpens(stack);
        // Armed after Start, so the skip count covers the allocations of the create alone.
        kernel_host::FailNextPoolAllocations(1, skip);
        DWORD error = 0;
        HANDLE first = stack.Open(u"Wave", &error);
        // Must be read before the next line disarms the failure, which would make the count zero
        // either way.
        const bool failureUsed = kernel_host::PendingPoolFailures() == 0;
        kernel_host::FailNextPoolAllocations(0);
        if (!failureUsed) break;  // every allocation of the first create was tried
        if (!first && error == ERROR_NO_SYSTEM_RESOURCES && stack.Filter() == nullptr &&
            CardFilterOpens(stack) > opensBefore)
            constructionFailed = true;  // the probe reached the card, then the start ran out of memory
        // Whatever failed, a later create finds (or builds) the filter over the card.
        HANDLE second = stack.Open(u"Wave");
        ASSERT_NE(second, nullptr) << skip;
        ASSERT_NE(stack.Filter(), nullptr) << skip;
        EXPECT_TRUE(stack.Device()->FilterStarted());
    }
    // Proves that at least one round failed after the card had been opened, so the loop did not
    // pass on early failures alone.
    EXPECT_TRUE(constructionFailed);
}

} // namespace
