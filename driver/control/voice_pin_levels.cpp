/*
 * Keeps the requested levels of a pin and turns them into linear gains. Setters check a value,
 * store it and mark its bit; TakeChanges then takes the mask and recomputes only the gains whose
 * bits were set. The two volume pairs add up in decibels to a left and a right gain, which are
 * spread over the twelve speaker positions.
 */
#include "driver/control/voice_pin_levels.h"

#include <cfloat>

namespace {

// Speaker positions fed by the left level, the right level and the louder of the two.
constexpr ULONG LeftPositions[] = {0, 4, 6, 9};   // front, back, front of centre, side
constexpr ULONG RightPositions[] = {1, 5, 7, 10};
// Together the three tables name each index from 0 to 11 once, so a volume change rewrites the
// whole of ChannelGain.
constexpr ULONG MiddlePositions[] = {2, 3, 8, 11}; // front centre, LFE, back centre, top centre

// Sum of the two nodes' levels in 1/65536 dB to a linear gain. Summed in 64 bits: two stored levels may
// each be near the 32-bit limit.
float VolumeGain(LONG first, LONG second)
{
    // For example, -196608 twice sums to -393216, which is -6 dB and a gain of about 0.501. A sum
    // at the -100 dB floor gives exactly 0.
    const LONGLONG sum = static_cast<LONGLONG>(first) + second;
    if (sum <= -6553599) {
        return 0.0f;
    }
    return static_cast<float>(std::pow(10.0, static_cast<double>(sum) / 65536.0 / 20.0));
}

} // namespace

void VoicePinLevels::SetDefaults()
{
    for (ULONG c = 0; c < 2; ++c) {
        WriteParam(NodeVolume[c], LONG{0});
        WriteParam(Volume[c], LONG{0});
    }
    for (LONG& level : SendLevel) {
        WriteParam(level, SilentSendLevel);
    }
    WriteParam(FrequencyRatio, 1.0f);
    WriteParam(Quality, ULONG{3});
    // The derived gains get matching values too, so they are defined before the first TakeChanges.
    for (float& gain : ChannelGain) {
        gain = 1.0f;
    }
    for (float& gain : SendGain) {
        gain = 0.0f;
    }
    ChangeMask.StoreDefaults(AllBits);
}

bool VoicePinLevels::StoreVolume(LONG (&pair)[2], ULONG channel, LONG level, ULONG bit)
{
    // The channel is unsigned, so a caller's -1 arrives as a huge number and is refused here.
    if (channel > 1) {
        return false;
    }
    StoreParam(pair[channel], level < -6553599 ? SilentVolume : level, ChangeMask, bit);
    return true;
}

bool VoicePinLevels::SetVolume(ULONG channel, LONG level) { return StoreVolume(Volume, channel, level, VolumeBit); }

bool VoicePinLevels::SetNodeVolume(ULONG channel, LONG level)
{
    return StoreVolume(NodeVolume, channel, level, NodeVolumeBit);
}

bool VoicePinLevels::SetSendLevel(ULONG send, LONG level)
{
    if (send >= SendCount) {
        return false;
    }
    StoreParam(SendLevel[send], level, ChangeMask, SendLevelsBit);
    return true;
}

bool VoicePinLevels::SetFrequencyRatio(float ratio)
{
    return SetParamInRange(FrequencyRatio, ratio, 0.0f, FLT_MAX, ChangeMask, FrequencyRatioBit);
}

bool VoicePinLevels::SetQuality(ULONG quality)
{
    if (quality > 3) {
        return false;
    }
    StoreParam(Quality, quality, ChangeMask, QualityBit);
    return true;
}

ULONG VoicePinLevels::TakeChanges()
{
    // The mask is taken before the values are read: a value stored and marked later keeps its bit
    // for the next period. Reading first could lose that change.
    const ULONG taken = ChangeMask.TakeChanges();
    if (taken & (VolumeBit | NodeVolumeBit)) {
        const float left = VolumeGain(ReadParam(Volume[0]), ReadParam(NodeVolume[0]));
        const float right = VolumeGain(ReadParam(Volume[1]), ReadParam(NodeVolume[1]));
        const float middle = left > right ? left : right;
        for (ULONG p : LeftPositions) {
            ChannelGain[p] = left;
        }
        for (ULONG p : RightPositions) {
            ChannelGain[p] = right;
        }
        for (ULONG p : MiddlePositions) {
            ChannelGain[p] = middle;
        }
    }
    if (taken & SendLevelsBit) {
        for (ULONG i = 0; i < SendCount; ++i) {
            SendGain[i] = MillibelsToGain(ReadParam(SendLevel[i]));
        }
    }
    // Ratio and quality have no derived gain; the caller learns of their change from the returned
    // bits.
    return taken;
}
