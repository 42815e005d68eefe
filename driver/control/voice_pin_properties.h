#pragma once
// What applications set on a voice pin: the volume of its two volume nodes, the sampling rate and quality
// of its rate converter, and, on a 3D buffer, the voice manager's mode, priority and state. The values go
// to the pin's levels, which its engine voice takes once per period.
#include "driver/core/ks/driver_automation_tables.h"

class CVoicePin;

// The voice pin a request addresses when its format makes it a 3D DirectSound buffer, or null.
CVoicePin* ThreeDVoicePinOf(const PropertyRequest* request);

// Node 0's volume pair in 1/65536 dB: channel 0 or 1, or -1 (a set of both).
NTSTATUS VoiceVolumeHandler(PropertyRequest* request);
// Node 3's volume pair: channel 0 or 1.
NTSTATUS NodeVolumeHandler(PropertyRequest* request);
// The rate converter: the playback rate in Hz (the stream's rate times the frequency ratio) and the
// resampling quality 0..3.
NTSTATUS SamplingRateHandler(PropertyRequest* request);
NTSTATUS QualityHandler(PropertyRequest* request);

// The voice-manager mode of a 3D voice pin's listener (a filter value, 0..3): one byte or a 32-bit value.
NTSTATUS VoiceManagerModeHandler(PropertyRequest* request);
// Id 1 the pin's priority (any value), id 2 whether it is stopped.
NTSTATUS VoiceManagerHandler(PropertyRequest* request);

// Puts the voice pin's node and voice-manager handlers into the record.
void FillVoicePinHandlers(ControlSurfaceHandlers& handlers);
