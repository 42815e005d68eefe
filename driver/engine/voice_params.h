#pragma once
// The per-voice parameter sinks that the control surface writes once per period and the voice reads
// right after. A setter stores a value only when it differs and then sets one ChangeMask bit, so the
// voice's per-period work follows what changed.
#include "driver/engine/stream_node.h"

// Direct-path channel gains and the playback frequency ratio.
class CVoiceMixParams {
public:
    CVoiceMixParams();
    virtual ~CVoiceMixParams() = default;

    virtual void SetChannelGain(ULONG position, float gain);  // bit 0; the caller keeps to 0..11
    virtual void SetFrequencyRatio(float ratio);              // bit 1
    virtual void SetRouting(LONG routing);                    // bit 2; stored for the control surface

    ULONG ChangeMask = 7;
    float ChannelGain[RenderBufferChannels];
    float FrequencyRatio = 1.0f;
    LONG Routing = 0;
};

// One effect-slot send: channel gains and the send's low-pass.
class CVoiceSendParams {
public:
    CVoiceSendParams();
    virtual ~CVoiceSendParams() = default;

    virtual void SetChannelGain(ULONG position, float gain);  // bit 0
    virtual void SetHighFrequencyGain(float gain);            // bit 1
    virtual void SetCutoff(float hertz);                      // bit 2

    ULONG ChangeMask = 0x37;  // bits 4 and 5 are set at the start and read by nobody
    float ChannelGain[RenderBufferChannels];
    float HighFrequencyGain = 1.0f;  // gain of each low-pass section at Cutoff; 1.0 = no filtering
    float Cutoff = 5000.0f;
};

// The positional parameters.
class CVoiceSpatialParams {
public:
    virtual ~CVoiceSpatialParams() = default;

    virtual void SetGain(float gain);                         // bit 0
    virtual void SetPitchFactor(float factor);                // bit 1 (Doppler factor)
    virtual void SetHighFrequencyGain(float gain);            // bit 2
    virtual void SetCutoff(float hertz);                      // bit 3
    virtual void SetPositional(LONG positional);              // bit 4
    virtual void SetDirection(float azimuth, float elevation);  // bit 5
    virtual void SetSecondPair(float first, float second);      // bit 6
    virtual void SetBlend(double blend);                        // bit 7

    ULONG ChangeMask = 0xFF;
    float Gain = 1.0f;
    float PitchFactor = 1.0f;
    float HighFrequencyGain = 1.0f;
    float Cutoff = 4000.0f;
    LONG Positional = 0;
    float Azimuth = 0.0f;
    float Elevation = 0.0f;
    float SecondPair[2] = {0.0f, 0.0f};  // stored; the render side does not read it
    double Blend = 0.0;
};
