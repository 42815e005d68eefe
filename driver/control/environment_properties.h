#pragma once
// The environmental listener sets of the 3D node, API versions 1, 2, 3 and I3DL2: the room a listener hears
// its voices in, kept by the reverb of effect slot 0 in one record per version. Any request of these sets
// moves its listener's context to the set's version and turns the filter's own global reverb off.
#include "driver/core/ks/driver_automation_tables.h"

class CFilterContext;
class CListenerContext;
class ReverbParams;

// The context of the listener id that follows the node header of a 40-byte property, with a reference for
// the caller to release; null for a shorter property or an id without a context.
CListenerContext* RequestListenerContext(CFilterContext& filter, const PropertyRequest* request);

// The reverb record's ids as the version-3 listener set and the effect-slot sets address them: 0 nothing,
// 1 the whole record, n + 2 property n. A get copies the value out and sets its size, a set stores it; false
// for an id beyond the record, a missing or short value buffer, a request neither get nor set, or a refused
// value.
bool ExchangeReverbRecord(PropertyRequest* request, ReverbParams& record, ULONG id);

NTSTATUS Orb1ListenerHandler(PropertyRequest* request);
NTSTATUS Orb2ListenerHandler(PropertyRequest* request);
NTSTATUS Orb3ListenerHandler(PropertyRequest* request);
NTSTATUS I3dl2ListenerHandler(PropertyRequest* request);

// Puts the four handlers into the record.
void FillEnvironmentHandlers(ControlSurfaceHandlers& handlers);
