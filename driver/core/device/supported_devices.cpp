/*
 * Matches a card to the feature flags its control surface offers. A list of per-maker tables is
 * searched either by the pair of component GUIDs or by the start of the hardware id; both searches
 * return a pointer to the first fitting entry, or null. The list to search comes from an accessor
 * that prefers one installed by a test over the built-in one.
 */
#include "driver/core/device/supported_devices.h"

#include "platform/base/wide_string.h"

namespace {

// The simulated card family: its maker and two models (the ids the card's driver reports).
constexpr GUID kSimulatedManufacturer{0x5C1A0D10, 0x7E55, 0x4CA2, {0x9B, 0x61, 0x2D, 0x48, 0x0F, 0x93, 0xA1, 0x00}};
constexpr GUID kSimulatedCard{0x5C1A0D10, 0x7E55, 0x4CA2, {0x9B, 0x61, 0x2D, 0x48, 0x0F, 0x93, 0xA1, 0x01}};
constexpr GUID kSimulatedCardPlus{0x5C1A0D10, 0x7E55, 0x4CA2, {0x9B, 0x61, 0x2D, 0x48, 0x0F, 0x93, 0xA1, 0x02}};

// Flags 2-6, 8, 9, 11-13, 15 and 17: bass management and stereo duplication.
constexpr CapabilityRecord kDuplicationProfile{0, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 0, 1, 0, 1};
// Flags 2-6, 8, 9, 11-14, 16 and 17: adds the Glintizer and takes stereo upmix instead of duplication.
constexpr CapabilityRecord kUpmixProfile{0, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};

constexpr DeviceCapabilityEntry kSimulatedEntries[] = {
    {&kSimulatedCard, u"PCI\\VEN_5C1A&DEV_0D10", &kDuplicationProfile},
    {&kSimulatedCardPlus, u"PCI\\VEN_5C1A&DEV_0D11", &kUpmixProfile},
};

// The 2 is written by hand and must equal the number of entries above, since both searches use it
// as their bound.
constexpr DeviceCapabilityTable kSimulatedTable{&kSimulatedManufacturer, 2, kSimulatedEntries};
constexpr const DeviceCapabilityTable* kTables[] = {&kSimulatedTable};

const DeviceCapabilityTableList* g_TestList = nullptr;

} // namespace

const DeviceCapabilityTableList SupportedDevices{1, kTables};

const DeviceCapabilityTableList& ActiveSupportedDevices()
{
    // The acquire load pairs with the release store in the setter, so a reader that sees a test
    // list also sees its contents. The list is held by pointer and must outlive its use.
    const DeviceCapabilityTableList* list = __atomic_load_n(&g_TestList, __ATOMIC_ACQUIRE);
    return list ? *list : SupportedDevices;
}

void SetSupportedDevicesForTest(const DeviceCapabilityTableList* list)
{
    __atomic_store_n(&g_TestList, list, __ATOMIC_RELEASE);
}

const DeviceCapabilityEntry* MatchComponentId(const DeviceCapabilityTableList& list, const GUID& manufacturer,
                                              const GUID& product)
{
    for (ULONG t = 0; t < list.Count; ++t) {
        const DeviceCapabilityTable& table = *list.Tables[t];
        // A table of the right maker without the product does not end the search; a later table of
        // that maker is still tried.
        if (!table.Manufacturer || *table.Manufacturer != manufacturer) continue;
        for (ULONG e = 0; e < table.Count; ++e)
            if (table.Entries[e].ProductId && *table.Entries[e].ProductId == product) return &table.Entries[e];
    }
    return nullptr;
}

const DeviceCapabilityEntry* MatchHardwareId(const DeviceCapabilityTableList& list, PCWSTR hardwareId, ULONG chars)
{
    if (!hardwareId) return nullptr;
    const std::u16string_view id(hardwareId, WideLength(hardwareId, chars));
    for (ULONG t = 0; t < list.Count; ++t) {
        const DeviceCapabilityTable& table = *list.Tables[t];
        for (ULONG e = 0; e < table.Count; ++e) {
            PCWSTR prefix = table.Entries[e].HardwareIdPrefix;
            // An empty prefix begins any id and would match the first card to come along, so such
            // an entry is skipped.
            if (!prefix || !*prefix) continue;
            if (WideStartsWithNoCase(id, prefix)) return &table.Entries[e];
        }
    }
    return nullptr;
}
