#pragma once
// The context sets of API versions 4 and 5 on the 3D node: a listener's primary effect slot, distance unit,
// air absorption and (version 5) macro effects factor, its last error, and version 5's speaker and version
// answers. Any request that finds its listener moves that context to the set's version and turns the
// filter's own global reverb off.
#include "driver/core/ks/driver_automation_tables.h"

NTSTATUS Orb4ContextHandler(PropertyRequest* request);
NTSTATUS Orb5ContextHandler(PropertyRequest* request);

// Version 5's speaker answer for a channel mask: 1 for two speakers (0 on headphones, geometry -1), then by
// the count of speakers: 3 or 4 give 2, 5 or 6 give 3, 7 gives 4, 8 and more 5.
ULONG Orb5SpeakerConfiguration(ULONG channelMask, LONG geometry);

// Puts the two handlers into the record.
void FillContextHandlers(ControlSurfaceHandlers& handlers);
