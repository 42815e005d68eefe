#pragma once
// A client pin's volume, send, sampling-rate and quality values with their change bits, and the linear gains
// the render thread derives from them. Request threads store a value, then mark its bit; the render thread
// takes the mask once per period and derives only what changed.
#include "driver/control/parameter_record.h"

class VoicePinLevels {
public:
    static constexpr ULONG VolumeBit = 1;
    static constexpr ULONG SendLevelsBit = 2;
    static constexpr ULONG NodeVolumeBit = 4;
    static constexpr ULONG FrequencyRatioBit = 8;
    static constexpr ULONG QualityBit = 16;
    static constexpr ULONG AllBits = 31;

    static constexpr ULONG ChannelCount = 12;  // KS speaker order
    static constexpr ULONG SendCount = 4;
    static constexpr LONG SilentVolume = -6553600;  // -100 dB in 1/65536 dB
    static constexpr LONG SilentSendLevel = -10000; // mB

    VoicePinLevels() { SetDefaults(); }
    VoicePinLevels(const VoicePinLevels&) = delete;
    VoicePinLevels& operator=(const VoicePinLevels&) = delete;

    // 0 dB volumes, silent sends, ratio 1, best quality, unity channel gains; every bit set.
    void SetDefaults();

    // Channel 0 or 1, else false; a level below -100 dB is stored as -100 dB.
    bool SetVolume(ULONG channel, LONG level);
    bool SetNodeVolume(ULONG channel, LONG level);
    // Send 0..3, else false; any level is stored.
    bool SetSendLevel(ULONG send, LONG level);
    // 0 <= ratio <= FLT_MAX, else false (NaN included).
    bool SetFrequencyRatio(float ratio);
    // 0..3, else false.
    bool SetQuality(ULONG quality);

    // Render thread, once per period: latches the change mask and derives the gains of what changed.
    ULONG TakeChanges();
    ULONG Latched() const { return ChangeMask.Latched(); }

    ParamChangeMask ChangeMask{AllBits};
    LONG NodeVolume[2];
    LONG Volume[2];
    LONG SendLevel[SendCount];
    float FrequencyRatio;
    ULONG Quality;
    // Derived by TakeChanges.
    float ChannelGain[ChannelCount];
    float SendGain[SendCount];

private:
    bool StoreVolume(LONG (&pair)[2], ULONG channel, LONG level, ULONG bit);
};
