/*
 * Every setter hands its field, the new value and a bit number to one of two compare-and-store
 * helpers, which OR the bit into that object's own ChangeMask. Bits only accumulate here, so
 * several writes before the reader clears the mask merge into one bit, with the last value kept.
 * Nothing locks, so a setter must not run while the mask is being cleared.
 */
#include "driver/engine/voice_params.h"

namespace {

// A float is stored when it differs from the stored one or either is NaN (NaN never compares equal).
template <typename T>
void StoreIfChanged(T& field, T value, ULONG& mask, ULONG bit)
{
    // 0.0 and -0.0 compare equal, so a change of zero's sign is neither stored nor flagged.
    if (!(field == value)) {
        field = value;
        // Going from 1.0 to 0.5 and back before a clear leaves the bit set.
        mask |= 1u << bit;
    }
}

// The pair setters store both members with one bit when either differs.
void StorePairIfChanged(float& a, float& b, float va, float vb, ULONG& mask, ULONG bit)
{
    if (!(a == va) || !(b == vb)) {
        a = va;
        b = vb;
        mask |= 1u << bit;
    }
}

void FillUnity(float (&gains)[RenderBufferChannels])
{
    for (float& g : gains) {
        g = 1.0f;
    }
}

}  // namespace

// ChannelGain has no initialiser in the class, so without this the first SetChannelGain would
// compare against indeterminate values.
CVoiceMixParams::CVoiceMixParams() { FillUnity(ChannelGain); }

void CVoiceMixParams::SetChannelGain(ULONG position, float gain)
{
    StoreIfChanged(ChannelGain[position], gain, ChangeMask, 0);
}

void CVoiceMixParams::SetFrequencyRatio(float ratio) { StoreIfChanged(FrequencyRatio, ratio, ChangeMask, 1); }

void CVoiceMixParams::SetRouting(LONG routing) { StoreIfChanged(Routing, routing, ChangeMask, 2); }

CVoiceSendParams::CVoiceSendParams() { FillUnity(ChannelGain); }

void CVoiceSendParams::SetChannelGain(ULONG position, float gain)
{
    // One bit covers all positions, so the mask doesn't tell which gain changed; position is not
    // range-checked.
    StoreIfChanged(ChannelGain[position], gain, ChangeMask, 0);
}

void CVoiceSendParams::SetHighFrequencyGain(float gain) { StoreIfChanged(HighFrequencyGain, gain, ChangeMask, 1); }

void CVoiceSendParams::SetCutoff(float hertz) { StoreIfChanged(Cutoff, hertz, ChangeMask, 2); }

void CVoiceSpatialParams::SetGain(float gain) { StoreIfChanged(Gain, gain, ChangeMask, 0); }
void CVoiceSpatialParams::SetPitchFactor(float factor) { StoreIfChanged(PitchFactor, factor, ChangeMask, 1); }
void CVoiceSpatialParams::SetHighFrequencyGain(float gain) { StoreIfChanged(HighFrequencyGain, gain, ChangeMask, 2); }
void CVoiceSpatialParams::SetCutoff(float hertz) { StoreIfChanged(Cutoff, hertz, ChangeMask, 3); }
void CVoiceSpatialParams::SetPositional(LONG positional) { StoreIfChanged(Positional, positional, ChangeMask, 4); }

void CVoiceSpatialParams::SetDirection(float azimuth, float elevation)
{
    // Moving from (0, 0) to (30, 0) rewrites both angles and sets 0x20.
    StorePairIfChanged(Azimuth, Elevation, azimuth, elevation, ChangeMask, 5);
}

void CVoiceSpatialParams::SetSecondPair(float first, float second)
{
    StorePairIfChanged(SecondPair[0], SecondPair[1], first, second, ChangeMask, 6);
}

void CVoiceSpatialParams::SetBlend(double blend) { StoreIfChanged(Blend, blend, ChangeMask, 7); }
