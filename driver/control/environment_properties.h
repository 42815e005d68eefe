#pragma once
// The environmental listener sets of the 3D node, API versions 1, 2, 3 and I3DL2: the room a listener hears
// its voices in, kept by the reverb of effect slot 0 in one record per version. Any request of these sets
// moves its listener's context to the set's version and turns the filter's own global reverb off.
#include "driver/core/ks/driver_automation_tables.h"

NTSTATUS Orb1ListenerHandler(PropertyRequest* request);
NTSTATUS Orb2ListenerHandler(PropertyRequest* request);
NTSTATUS Orb3ListenerHandler(PropertyRequest* request);
NTSTATUS I3dl2ListenerHandler(PropertyRequest* request);

// Puts the four handlers into the record.
void FillEnvironmentHandlers(ControlSurfaceHandlers& handlers);
