#pragma once
// The DirectSound 3D listener and buffer sets of the 3D node, asked on a 3D voice pin: where the listener
// and the voice are, how they move and face, the listener's world factors and batching, and the
// allocation of listener contexts. A voice is bound to its listener's context by its first buffer request.
#include "driver/core/ks/driver_automation_tables.h"

NTSTATUS DS3DListenerHandler(PropertyRequest* request);
NTSTATUS DS3DBufferHandler(PropertyRequest* request);

// Puts the two handlers into the record.
void FillDs3dHandlers(ControlSurfaceHandlers& handlers);
