#pragma once
// The four effect-slot sets of API versions 4 and 5, one GUID per slot: a slot's index from its set's
// GUID and back. The context records name their primary slot by these GUIDs.
#include "platform/base/guid.h"
#include "platform/base/windows_types.h"

// True and the index 0 to 3 for one of the version's four slot GUIDs; false, index untouched, otherwise.
bool Orb4FxSlotIndexFromGuid(ULONG& index, const GUID& guid);
bool Orb5FxSlotIndexFromGuid(ULONG& index, const GUID& guid);
// True and the GUID of slot 0 to 3; false, GUID untouched, for another index.
bool Orb4FxSlotGuidFromIndex(GUID& guid, ULONG index);
bool Orb5FxSlotGuidFromIndex(GUID& guid, ULONG index);
// The same for API version 4 or 5 (any other version is taken as 4).
bool FxSlotIndexFromGuid(ULONG version, ULONG& index, const GUID& guid);
bool FxSlotGuidFromIndex(ULONG version, GUID& guid, ULONG index);
