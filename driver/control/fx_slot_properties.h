#pragma once
// The effect-slot sets of API versions 4 and 5 on the 3D node, one set per slot and version: an application
// loads an effect into a slot, locks it for itself, sets the slot's return volume and flags and reads or
// sets every parameter of the slot's effect. Ids from 0x10000 address the slot's own block, ids 0 to 25 the
// record of the version of the loaded effect; bit 31 of an effect id stores without handing the change on.
#include "driver/core/ks/driver_automation_tables.h"

// The owner id of a request whose property carries no listener id: neither the driver's own routing (-1)
// nor an id a client names with its listener.
constexpr LONGLONG AnonymousSlotCaller = -2;

NTSTATUS Orb4FxSlotHandler(PropertyRequest* request);
NTSTATUS Orb5FxSlotHandler(PropertyRequest* request);

// Puts the two handlers into the record.
void FillFxSlotHandlers(ControlSurfaceHandlers& handlers);
