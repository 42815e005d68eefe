#pragma once
// The DirectSound 3D listener and buffer sets of the 3D node, asked on a 3D voice pin: where the listener
// and the voice are, how they move and face, the listener's world factors and batching, and the
// allocation of listener contexts. A voice is bound to its listener's context by its first buffer request.
// Beside them the source-extent set: a size and orientation of the voice's source, kept for the client.
#include "driver/core/ks/driver_automation_tables.h"

class CFilterContext;
class CListenerContext;
class CVoiceParams;

// The voice's context with a reference for the caller; a voice without one is first bound to the context of
// the listener id after the node header (the property must hold it). Null when neither exists.
CListenerContext* BoundListenerContext(CFilterContext& filter, CVoiceParams& voice, const PropertyRequest* request);

NTSTATUS DS3DListenerHandler(PropertyRequest* request);
NTSTATUS DS3DBufferHandler(PropertyRequest* request);
// Ids 0 to 2 (capability byte 10) and the mode word, id 3 (byte 9).
NTSTATUS SourceExtentHandler(PropertyRequest* request);
NTSTATUS SourceExtentModeHandler(PropertyRequest* request);

// Puts the four handlers into the record.
void FillDs3dHandlers(ControlSurfaceHandlers& handlers);
