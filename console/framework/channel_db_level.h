#pragma once
// One slider position (0..100) over a per-channel decibel control (a volume level, bass or treble):
// reading takes the loudest channel, writing sets every channel, on a decibel or a linear amplitude scale,
// snapped to the control's step.
#include "platform/com/com_ref.h"
#include "platform/coreaudio/devicetopology.h"

struct CChannelDbLevel {
    static constexpr UINT kMaxChannels = 16;
    static constexpr float kNone = -1000.0f;

    ComRef<IPerChannelDbLevel> levelControl;
    BOOL linear = FALSE;
    float storedLevels[kMaxChannels] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
                                        kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
    float minimum = kNone;
    float maximum = 0.0f;
    float linearMinimum = 0.0f;
    float linearMaximum = 0.0f;
    float step = 0.0f;
    UINT channelCount = 0;

    void Reset();
    float PeakLevel(const float* levels, UINT count) const;
    float SnapToStep(float level) const;
    BOOL SetLevel(int position, const GUID* eventContext);
    // Releases the held control before the record goes, where its owner wants it let go.
    void Release();
};

BOOL ReadTrebleLevel(CChannelDbLevel* record, IUnknown* control, BOOL linear);
BOOL ReadBassLevel(CChannelDbLevel* record, IUnknown* control, BOOL linear);
BOOL ReadVolumeLevel(CChannelDbLevel* record, IUnknown* control, BOOL linear);
BOOL GetPartLevelPercent(CChannelDbLevel* record, int* position);
float ClampPartLevel(const CChannelDbLevel* record, float level);
