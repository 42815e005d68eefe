/*
 * Maps effect-slot GUIDs to slot indices and back through one four-entry table per API version. A
 * GUID's position in its table is its index, so both directions share the same table and
 * reordering its entries renumbers the slots.
 */
#include "driver/control/fx_slot_guids.h"

#include "driver/interface/driver_property_sets.h"

namespace {

constexpr GUID kOrb4Slots[] = {ORBPROPERTYID_ORB40_FXSlot0, ORBPROPERTYID_ORB40_FXSlot1, ORBPROPERTYID_ORB40_FXSlot2,
                               ORBPROPERTYID_ORB40_FXSlot3};
constexpr GUID kOrb5Slots[] = {ORBPROPERTYID_ORB50_FXSlot0, ORBPROPERTYID_ORB50_FXSlot1, ORBPROPERTYID_ORB50_FXSlot2,
                               ORBPROPERTYID_ORB50_FXSlot3};

// A linear search. The array-reference parameter accepts only a table of exactly four entries,
// which keeps the literal loop bound right at compile time.
bool IndexOf(const GUID (&slots)[4], ULONG& index, const GUID& guid)
{
    for (ULONG i = 0; i < 4; ++i) {
        if (slots[i] == guid) {
            index = i;
            return true;
        }
    }
    return false;
}

bool GuidOf(const GUID (&slots)[4], GUID& guid, ULONG index)
{
    // ULONG is unsigned, so a caller's -1 arrives as 0xFFFFFFFF and is refused here as well.
    if (index >= 4) {
        return false;
    }
    guid = slots[index];
    return true;
}

}  // namespace

bool Orb4FxSlotIndexFromGuid(ULONG& index, const GUID& guid) { return IndexOf(kOrb4Slots, index, guid); }
bool Orb5FxSlotIndexFromGuid(ULONG& index, const GUID& guid) { return IndexOf(kOrb5Slots, index, guid); }
bool Orb4FxSlotGuidFromIndex(GUID& guid, ULONG index) { return GuidOf(kOrb4Slots, guid, index); }
bool Orb5FxSlotGuidFromIndex(GUID& guid, ULONG index) { return GuidOf(kOrb5Slots, guid, index); }
bool FxSlotIndexFromGuid(ULONG version, ULONG& index, const GUID& guid)
{
    return version == 5 ? Orb5FxSlotIndexFromGuid(index, guid) : Orb4FxSlotIndexFromGuid(index, guid);
}
bool FxSlotGuidFromIndex(ULONG version, GUID& guid, ULONG index)
{
    return version == 5 ? Orb5FxSlotGuidFromIndex(guid, index) : Orb4FxSlotGuidFromIndex(guid, index);
}
