#pragma once
// A screen's own sink on a feature, without a wrapper.
#include "outside/devicecontrol/kiva_interfaces.h"

// The cookie, or 0 (no feature, no notification source, no sink, or the server refused).
UINT KivaAdvise(IUnknown* feature, INotifySink* sink, void* context);
// Nothing for a cookie of 0; otherwise withdraws it when the feature has a source, and clears it always.
void KivaUnadvise(IUnknown* feature, UINT* cookie);
