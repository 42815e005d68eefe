#pragma once
// The source sets of the 3D node, asked on a 3D voice pin: how one voice is heard in its listener's
// environment, one set per API version (the buffer sets of versions 1 to 3 and I3DL2, the source sets of
// versions 4 and 5 with their per-slot sends and active slots). A request binds the voice to its listener's
// context, moves that context to the set's version and turns the filter's own global reverb off; the values
// go to the voice's record of that version.
#include "driver/core/ks/driver_automation_tables.h"

NTSTATUS Orb1BufferHandler(PropertyRequest* request);
NTSTATUS Orb2BufferHandler(PropertyRequest* request);
NTSTATUS Orb3BufferHandler(PropertyRequest* request);
NTSTATUS Orb4SourceHandler(PropertyRequest* request);
NTSTATUS Orb5SourceHandler(PropertyRequest* request);
NTSTATUS I3dl2BufferHandler(PropertyRequest* request);

// Puts the six handlers into the record.
void FillSourceHandlers(ControlSurfaceHandlers& handlers);
