/*
 * Keeps one reverb property record that clients edit and turns its changes into the values a
 * reverb processor takes. Setters check a value against its field's range, store it in `Published`
 * and mark a bit; `ToEngineParams` takes the marked bits and recomputes the engine fields that
 * depend on them. Beside the published values the record holds base values, each with the
 * environment size it belongs to, from which `SetEnvironmentSize` derives the properties whose
 * flags tie them to the size. Loading a preset or whole record goes through `ApplyRecord`, and a
 * stored single-field change turns the environment into the custom one. Values have to be stored
 * before their bits are marked, because the reader works from the bits.
 */
#include "driver/control/reverb_params.h"

#include <algorithm>
#include <cmath>

namespace {

// Builds one preset row from the columns that differ between presets. The rest is the same in each
// row built here: room -1000, low-frequency room level 0, low-frequency decay ratio 1, both pans
// `NoPan`, air absorption -5, references 5000 and 250, rolloff 0.
constexpr ReverbValues Preset(ULONG env, float size, float diffusion, LONG roomHF, float decay, float hfRatio,
                              LONG reflections, float reflectionsDelay, LONG reverb, float reverbDelay,
                              float echoTime, float echoDepth, float modTime, float modDepth, ULONG flags)
{
    // The initializer is positional, so it has to follow the member order of `ReverbValues`, as
    // the one in `DefaultRecord` does.
    return ReverbValues{env,         size,      diffusion, -1000,   roomHF,  0,         decay,     hfRatio,
                        1.0f,        reflections, reflectionsDelay, NoPan, reverb, reverbDelay, NoPan, echoTime,
                        echoDepth,   modTime,   modDepth,  -5.0f,   5000.0f, 250.0f,    0.0f,      flags};
}

// Preset 0 is the record of the fields' defaults.
constexpr ReverbValues DefaultRecord()
{
    auto f = [](ReverbRecordField n) { return ReverbDefault<float>(n); };
    auto i = [](ReverbRecordField n) { return ReverbDefault<LONG>(n); };
    return ReverbValues{ReverbDefault<ULONG>(ReverbFieldEnvironment),
                        f(ReverbFieldEnvironmentSize),
                        f(ReverbFieldEnvironmentDiffusion),
                        i(ReverbFieldRoom),
                        i(ReverbFieldRoomHF),
                        i(ReverbFieldRoomLF),
                        f(ReverbFieldDecayTime),
                        f(ReverbFieldDecayHFRatio),
                        f(ReverbFieldDecayLFRatio),
                        i(ReverbFieldReflections),
                        f(ReverbFieldReflectionsDelay),
                        {f(ReverbFieldReflectionsPanX), f(ReverbFieldReflectionsPanY), f(ReverbFieldReflectionsPanZ)},
                        i(ReverbFieldReverb),
                        f(ReverbFieldReverbDelay),
                        {f(ReverbFieldReverbPanX), f(ReverbFieldReverbPanY), f(ReverbFieldReverbPanZ)},
                        f(ReverbFieldEchoTime),
                        f(ReverbFieldEchoDepth),
                        f(ReverbFieldModulationTime),
                        f(ReverbFieldModulationDepth),
                        f(ReverbFieldAirAbsorptionHF),
                        f(ReverbFieldHFReference),
                        f(ReverbFieldLFReference),
                        f(ReverbFieldRoomRolloffFactor),
                        ReverbDefault<ULONG>(ReverbFieldFlags)};
}

// A field's range in its setter's type.
template <class T>
bool InFieldRange(T value, ReverbRecordField n)
{
    return value >= ReverbLow<T>(n) && value <= ReverbHigh<T>(n);  // NaN fails both
}

LONG ClampLevel(LONG v, LONG low, LONG high) { return std::clamp(v, low, high); }

// A pan's components, each within its field's range (finite).
bool PanInRange(const ReverbVector& p, ReverbRecordField x)
{
    // The components' limits are found by adding 1 and 2 to the X field, so X, Y and Z must stay
    // consecutive in `ReverbRecordField`.
    return InFieldRange(p.X, x) && InFieldRange(p.Y, ReverbRecordField(x + 1)) && InFieldRange(p.Z, ReverbRecordField(x + 2));
}
bool PanDiffers(const ReverbVector& a, const ReverbVector& b)
{
    return ParamDiffers(a.X, b.X) || ParamDiffers(a.Y, b.Y) || ParamDiffers(a.Z, b.Z);
}

// Stores all three components when any differs; true when it did.
bool StorePan(ReverbVector& field, const ReverbVector& value)
{
    // The three components share one change bit, so they are compared and stored as a unit. A
    // reader running in between can see a mixed vector, but the caller marks the bit after the
    // stores and the pan is then read again.
    if (!PanDiffers(field, value)) {
        return false;
    }
    WriteParam(field.X, value.X);
    WriteParam(field.Y, value.Y);
    WriteParam(field.Z, value.Z);
    return true;
}

}  // namespace

// Written so that NaN, which fails the first comparison, ends at the low bound instead of passing
// through. With bounds 0.1 and 20, 30 becomes 20 and 0.05 becomes 0.1.
float ClampScaledValue(float v, float low, float high) { return v >= low ? std::min(v, high) : low; }

// The level change in millibels for a size ratio, truncated toward zero. A ratio of 2 at 2000 per
// decade gives 602.06 and so 602; a ratio of 0.5 gives -602. The callers subtract the step, so a
// larger room gets a lower level.
LONG ReverbLevelStep(float ratio, float perDecade)
{
    return static_cast<LONG>(std::log10(ratio) * perDecade);
}

// Gives the late reverb level for a new size. The slope is 3000 per decade when the decay time
// does not follow the size, and also while the scaled decay lies above its cap of 20; below the
// cap it is 2000. `baseReverb` and `baseReverbSize` are references because a resize that crosses
// the cap moves the base to the crossing point for later calls too.
LONG ScaleReverbLevel(LONG& baseReverb, float& baseReverbSize, bool decayFollows, float baseDecay,
                      float decayBaseSize, float size, float oldSize)
{
    float f = 3000.0f;
    if (decayFollows) {
        // These are the decay times before clamping at the new and the old size. The clamped
        // published decay could not show on which side of 20 each size lies.
        const float dn = baseDecay * size / decayBaseSize;
        const float dOld = baseDecay * oldSize / decayBaseSize;
        if (dn <= 20.0f && dOld <= 20.0f) {
            f = 2000.0f;
        } else if (dn > 20.0f && dOld > 20.0f) {
            f = 3000.0f;
        } else {
            // Re-base the level at the size where the decay meets its cap.
            const float sx = decayBaseSize * 20.0f / baseDecay;
            // `g` is the slope on the old side of the crossing and `f` the one on the new side.
            // With base decay 10 at size 10 and level 0 at size 10, going from 10 to 40 crosses at
            // size 20: the base becomes 0 - 602 = -602 at size 20, and the remaining doubling
            // takes off 903, giving -1505.
            const float g = dOld < 20.0f ? 2000.0f : 3000.0f;
            f = dOld < 20.0f ? 3000.0f : 2000.0f;
            baseReverb = ClampLevel(baseReverb - ReverbLevelStep(sx / baseReverbSize, g), -10000, 2000);
            baseReverbSize = sx;
        }
    }
    return ClampLevel(baseReverb - ReverbLevelStep(size / baseReverbSize, f), -10000, 2000);
}

// The engine values that `ToEngineParams` starts from after a defaults load. The full change mask
// makes the receiver take every field, including those the record's own changes do not rewrite.
ReverbEngineParams ReverbBaseEngineValues()
{
    ReverbEngineParams e;
    e.ReflectionsGain = 0.05000345f;
    e.ChangeMask = ReverbAllFields;
    return e;
}

// Row n carries environment number n, and `SetEnvironment` uses the number directly as the index,
// so rows must not be reordered or left out.
const ReverbValues ReverbPresetTable[ReverbPresetCount] = {
    DefaultRecord(),
    Preset(1, 1.4f, 1.0f, -6000, 0.17f, 0.1f, -1204, 0.001f, 207, 0.002f, 0.25f, 0.0f, 0.25f, 0.0f, 63),
    Preset(2, 1.9f, 1.0f, -454, 0.4f, 0.83f, -1646, 0.002f, 53, 0.003f, 0.25f, 0.0f, 0.25f, 0.0f, 63),
    Preset(3, 1.4f, 1.0f, -1200, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 0.25f, 0.0f, 0.25f, 0.0f, 63),
    Preset(4, 2.5f, 1.0f, -6000, 0.5f, 0.1f, -1376, 0.003f, -1104, 0.004f, 0.25f, 0.0f, 0.25f, 0.0f, 63),
    Preset(5, 11.6f, 1.0f, -300, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 0.25f, 0.0f, 0.25f, 0.0f, 63),
    Preset(6, 21.6f, 1.0f, -476, 4.32f, 0.59f, -789, 0.02f, -289, 0.03f, 0.25f, 0.0f, 0.25f, 0.0f, 63),
    Preset(7, 19.6f, 1.0f, -500, 3.92f, 0.7f, -1230, 0.02f, -2, 0.029f, 0.25f, 0.0f, 0.25f, 0.0f, 63),
    Preset(8, 14.6f, 1.0f, 0, 2.91f, 1.3f, -602, 0.015f, -302, 0.022f, 0.25f, 0.0f, 0.25f, 0.0f, 31),
    Preset(9, 36.2f, 1.0f, -698, 7.24f, 0.33f, -1166, 0.02f, 16, 0.03f, 0.25f, 0.0f, 0.25f, 0.0f, 63),
    Preset(10, 50.3f, 1.0f, -1000, 10.05f, 0.23f, -602, 0.02f, 198, 0.03f, 0.25f, 0.0f, 0.25f, 0.0f, 63),
    Preset(11, 1.9f, 1.0f, -4000, 0.3f, 0.1f, -1831, 0.002f, -1630, 0.03f, 0.25f, 0.0f, 0.25f, 0.0f, 63),
    Preset(12, 1.8f, 1.0f, -300, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 0.25f, 0.0f, 0.25f, 0.0f, 63),
    Preset(13, 13.5f, 1.0f, -237, 2.7f, 0.79f, -1214, 0.013f, 395, 0.02f, 0.25f, 0.0f, 0.25f, 0.0f, 63),
    Preset(14, 7.5f, 0.3f, -270, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 0.125f, 0.95f, 0.25f, 0.0f, 63),
    Preset(15, 38.0f, 0.3f, -3300, 1.49f, 0.54f, -2560, 0.162f, -229, 0.088f, 0.125f, 1.0f, 0.25f, 0.0f, 63),
    Preset(16, 7.5f, 0.5f, -800, 1.49f, 0.67f, -2273, 0.007f, -1691, 0.011f, 0.25f, 0.0f, 0.25f, 0.0f, 63),
    Preset(17, 100.0f, 0.27f, -2500, 1.49f, 0.21f, -2780, 0.3f, -1434, 0.1f, 0.25f, 1.0f, 0.25f, 0.0f, 31),
    Preset(18, 17.5f, 1.0f, -1000, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 0.125f, 0.7f, 0.25f, 0.0f, 63),
    Preset(19, 42.5f, 0.21f, -2000, 1.49f, 0.5f, -2466, 0.179f, -1926, 0.1f, 0.25f, 1.0f, 0.25f, 0.0f, 63),
    Preset(20, 8.3f, 1.0f, 0, 1.65f, 1.5f, -1363, 0.008f, -1153, 0.012f, 0.25f, 0.0f, 0.25f, 0.0f, 31),
    Preset(21, 1.7f, 0.8f, -1000, 2.81f, 0.14f, 429, 0.014f, 1023, 0.021f, 0.25f, 0.0f, 0.25f, 0.0f, 63),
    Preset(22, 1.8f, 1.0f, -4000, 1.49f, 0.1f, -449, 0.007f, 1700, 0.011f, 0.25f, 0.0f, 1.18f, 0.348f, 63),
    Preset(23, 1.9f, 0.5f, 0, 8.39f, 1.39f, -115, 0.002f, 985, 0.03f, 0.25f, 0.0f, 0.25f, 1.0f, 31),
    Preset(24, 1.8f, 0.6f, -400, 17.23f, 0.56f, -1713, 0.02f, -613, 0.03f, 0.25f, 1.0f, 0.81f, 0.31f, 31),
    Preset(25, 1.0f, 0.5f, -151, 7.56f, 0.91f, -626, 0.02f, 774, 0.03f, 0.25f, 0.0f, 4.0f, 1.0f, 31),
};

// Turns a pan vector into a horizontal angle in degrees and a spread from 0 (a point) to 1 (all
// around). The angle is 0 along +Z and 90 along +X. A pan of (0.6, 0, 0) gives azimuth 90 and
// spread 0.4.
void ReverbPanToDirection(const ReverbVector& pan, float& azimuth, float& spread)
{
    float x = pan.X, z = pan.Z;
    const float m = pan.X * pan.X + pan.Y * pan.Y + pan.Z * pan.Z;
    // Vectors clearly longer than 1 are brought to unit length; the small margin leaves rounding
    // errors alone. Y counts only here, through the length: (0, 3, 4) has length 5, so z becomes
    // 0.8 and the spread 0.2.
    if (m > 1.0025f) {
        const float r = std::sqrt(m);
        x /= r;
        z /= r;
    }
    const float d = x * x + z * z;
    // Below a horizontal length of 0.05 the direction means nothing, so the sound is spread fully
    // and the angle is fixed at 0 rather than left to tiny components.
    if (d < 0.0025f) {
        spread = 1.0f;
        azimuth = 0.0f;
        return;
    }
    // Close to full length the spread snaps to exactly 0, which also keeps a length slightly above
    // 1 from giving a negative spread.
    spread = d > 0.9975f ? 0.0f : 1.0f - std::sqrt(d);
    azimuth = std::atan2(x, z) * 57.295776f;
}

// Drops pending changes without touching the published or base values. Marker 0 selects none of
// the preset adjustments in `ToEngineParams`.
void ReverbParams::ClearChanges()
{
    Masks.ClearChanges();
    PresetMarker = 0;
}

// Loads preset 0 and makes its values and size the starting point for scaling. The mask is stored
// last, after the values it announces; it replaces pending bits, which loses nothing because every
// property is marked.
void ReverbParams::SetDefaults()
{
    const ReverbValues& d = ReverbPresetTable[0];
    Published = d;
    m_BaseReverb = d.Reverb;
    m_BaseReverbDelay = d.ReverbDelay;
    m_BaseDecayTime = d.DecayTime;
    m_BaseReflections = d.Reflections;
    m_BaseReflectionsDelay = d.ReflectionsDelay;
    m_BaseEchoTime = d.EchoTime;
    m_BaseModulationTime = d.ModulationTime;
    std::fill(std::begin(m_BaseSize), std::end(m_BaseSize), d.EnvironmentSize);
    Masks.StoreDefaults(DefaultsLoadedBit | ReverbAllProperties);
}

// The last step of a single-field change, called after the field was stored. `PresetMarker` is
// deliberately not touched here: after `SetEnvironment(23)` and a later `SetEnvironmentDiffusion`,
// the environment reads as custom but the diffusion is still adjusted as for preset 23.
void ReverbParams::MarkCustom(ULONG bits)
{
    WriteParam(Published.Environment, ReverbCustomEnvironment);
    Masks.Mark(bits);
}

// The path for properties that do not scale with the size. An out-of-range value or NaN is refused
// with nothing changed; a value equal to the stored one succeeds without a mark, so the record
// keeps its preset number.
template <class T>
bool ReverbParams::SetProperty(T& field, T value, ReverbRecordField limits, ULONG bit)
{
    if (!InFieldRange(value, limits)) {
        return false;
    }
    if (ParamDiffers(ReadParam(field), value)) {
        WriteParam(field, value);
        MarkCustom(bit);
    }
    return true;
}

// The path for properties that can follow the environment size. A new value also becomes the base,
// paired with the current size, so later resizes start from what the client set: a decay of 2 set
// at size 10 becomes 4 at size 20 while its flag is set.
template <class T>
bool ReverbParams::SetScaled(T& field, T& base, Scaled which, T value, ReverbRecordField limits, ULONG bit)
{
    if (!InFieldRange(value, limits)) {
        return false;
    }
    m_BaseSize[which] = Published.EnvironmentSize;
    if (ParamDiffers(ReadParam(field), value)) {
        base = value;
        WriteParam(field, value);
        MarkCustom(bit);
    }
    return true;
}

bool ReverbParams::SetPan(ReverbVector& field, const ReverbVector& value, ReverbRecordField x, ULONG bit)
{
    if (!PanInRange(value, x)) {
        return false;
    }
    if (StorePan(field, value)) {
        MarkCustom(bit);
    }
    return true;
}

// The bit numbers passed by these setters are the ones `ApplyRecord` collects and `ToEngineParams`
// tests, so a change to one has to be made in all three places.
bool ReverbParams::SetEnvironmentDiffusion(float v) { return SetProperty(Published.EnvironmentDiffusion, v, ReverbFieldEnvironmentDiffusion, ReverbBit(2)); }
bool ReverbParams::SetRoom(LONG v) { return SetProperty(Published.Room, v, ReverbFieldRoom, ReverbBit(3)); }
bool ReverbParams::SetRoomHF(LONG v) { return SetProperty(Published.RoomHF, v, ReverbFieldRoomHF, ReverbBit(4)); }
bool ReverbParams::SetRoomLF(LONG v) { return SetProperty(Published.RoomLF, v, ReverbFieldRoomLF, ReverbBit(5)); }
bool ReverbParams::SetDecayTime(float v)
{
    return SetScaled(Published.DecayTime, m_BaseDecayTime, ScaledDecayTime, v, ReverbFieldDecayTime, ReverbBit(6));
}
bool ReverbParams::SetDecayHFRatio(float v) { return SetProperty(Published.DecayHFRatio, v, ReverbFieldDecayHFRatio, ReverbBit(7)); }
bool ReverbParams::SetDecayLFRatio(float v) { return SetProperty(Published.DecayLFRatio, v, ReverbFieldDecayLFRatio, ReverbBit(8)); }
bool ReverbParams::SetReflections(LONG v)
{
    return SetScaled(Published.Reflections, m_BaseReflections, ScaledReflections, v, ReverbFieldReflections, ReverbBit(9));
}
bool ReverbParams::SetReflectionsDelay(float v)
{
    return SetScaled(Published.ReflectionsDelay, m_BaseReflectionsDelay, ScaledReflectionsDelay, v,
                     ReverbFieldReflectionsDelay, ReverbBit(10));
}
bool ReverbParams::SetReflectionsPan(const ReverbVector& v) { return SetPan(Published.ReflectionsPan, v, ReverbFieldReflectionsPanX, ReverbBit(11)); }
bool ReverbParams::SetReverb(LONG v)
{
    return SetScaled(Published.Reverb, m_BaseReverb, ScaledReverb, v, ReverbFieldReverb, ReverbBit(12));
}
bool ReverbParams::SetReverbDelay(float v)
{
    return SetScaled(Published.ReverbDelay, m_BaseReverbDelay, ScaledReverbDelay, v, ReverbFieldReverbDelay, ReverbBit(13));
}
bool ReverbParams::SetReverbPan(const ReverbVector& v) { return SetPan(Published.ReverbPan, v, ReverbFieldReverbPanX, ReverbBit(14)); }
bool ReverbParams::SetEchoTime(float v)
{
    return SetScaled(Published.EchoTime, m_BaseEchoTime, ScaledEchoTime, v, ReverbFieldEchoTime, ReverbBit(15));
}
bool ReverbParams::SetEchoDepth(float v) { return SetProperty(Published.EchoDepth, v, ReverbFieldEchoDepth, ReverbBit(16)); }
bool ReverbParams::SetModulationTime(float v)
{
    return SetScaled(Published.ModulationTime, m_BaseModulationTime, ScaledModulationTime, v,
                     ReverbFieldModulationTime, ReverbBit(17));
}
bool ReverbParams::SetModulationDepth(float v) { return SetProperty(Published.ModulationDepth, v, ReverbFieldModulationDepth, ReverbBit(18)); }
// Air absorption has no engine field of its own; bit 19 only makes `ToEngineParams` recompute the
// high-frequency decay time, which it can limit.
bool ReverbParams::SetAirAbsorptionHF(float v) { return SetProperty(Published.AirAbsorptionHF, v, ReverbFieldAirAbsorptionHF, ReverbBit(19)); }
bool ReverbParams::SetHFReference(float v) { return SetProperty(Published.HFReference, v, ReverbFieldHFReference, ReverbBit(20)); }
bool ReverbParams::SetLFReference(float v) { return SetProperty(Published.LFReference, v, ReverbFieldLFReference, ReverbBit(21)); }
bool ReverbParams::SetRoomRolloffFactor(float v)
{
    return SetProperty(Published.RoomRolloffFactor, v, ReverbFieldRoomRolloffFactor, ReverbBit(22));
}

bool ReverbParams::SetAll(const ReverbValues& v)
{
    // The pans are checked too: a non-finite direction would reach the engine's pan arithmetic.
    // The environment may also be the custom one here.
    const bool valid = v.Environment <= ReverbCustomEnvironment && InFieldRange(v.EnvironmentSize, ReverbFieldEnvironmentSize) &&
                       InFieldRange(v.EnvironmentDiffusion, ReverbFieldEnvironmentDiffusion) &&
                       InFieldRange(v.Room, ReverbFieldRoom) && InFieldRange(v.RoomHF, ReverbFieldRoomHF) &&
                       InFieldRange(v.RoomLF, ReverbFieldRoomLF) && InFieldRange(v.DecayTime, ReverbFieldDecayTime) &&
                       InFieldRange(v.DecayHFRatio, ReverbFieldDecayHFRatio) &&
                       InFieldRange(v.DecayLFRatio, ReverbFieldDecayLFRatio) &&
                       InFieldRange(v.Reflections, ReverbFieldReflections) &&
                       InFieldRange(v.ReflectionsDelay, ReverbFieldReflectionsDelay) &&
                       PanInRange(v.ReflectionsPan, ReverbFieldReflectionsPanX) && InFieldRange(v.Reverb, ReverbFieldReverb) &&
                       InFieldRange(v.ReverbDelay, ReverbFieldReverbDelay) &&
                       PanInRange(v.ReverbPan, ReverbFieldReverbPanX) && InFieldRange(v.EchoTime, ReverbFieldEchoTime) &&
                       InFieldRange(v.EchoDepth, ReverbFieldEchoDepth) &&
                       InFieldRange(v.ModulationTime, ReverbFieldModulationTime) &&
                       InFieldRange(v.ModulationDepth, ReverbFieldModulationDepth) &&
                       InFieldRange(v.AirAbsorptionHF, ReverbFieldAirAbsorptionHF) &&
                       InFieldRange(v.HFReference, ReverbFieldHFReference) &&
                       InFieldRange(v.LFReference, ReverbFieldLFReference) &&
                       InFieldRange(v.RoomRolloffFactor, ReverbFieldRoomRolloffFactor) &&
                       InFieldRange(v.Flags, ReverbFieldFlags);
    // The whole record is checked before the first store, so a single bad field refuses the set
    // and leaves the old record complete.
    if (!valid) {
        return false;
    }
    ApplyRecord(v);
    return true;
}

// Loads a preset by number. The range check comes first because the index then selects a row of
// the table.
bool ReverbParams::SetEnvironment(ULONG index)
{
    if (!InFieldRange(index, ReverbFieldEnvironment)) {
        return false;
    }
    // Choosing the current preset again marks nothing. Once a single-field setter has changed a
    // value, the environment is the custom one, so the same number differs and reloads the preset.
    if (index != ReadParam(Published.Environment)) {
        ApplyRecord(ReverbPresetTable[index]);
    }
    return true;
}

// Stores an already validated record, marking only the fields that differ. The bits are gathered
// and ORed once at the end, so a reader does not find some of them marked before the rest is
// stored.
void ReverbParams::ApplyRecord(const ReverbValues& r)
{
    ReverbValues& p = Published;
    WriteParam(p.Environment, r.Environment);
    PresetMarker = r.Environment;
    std::fill(std::begin(m_BaseSize), std::end(m_BaseSize), r.EnvironmentSize);
    ULONG bits = 0;
    // Kept before the flags are overwritten below, since the limit check at the end needs to know
    // which flags changed.
    const ULONG oldFlags = p.Flags;
    StoreParam(p.EnvironmentSize, r.EnvironmentSize, ReverbBit(1), bits);
    StoreParam(p.EnvironmentDiffusion, r.EnvironmentDiffusion, ReverbBit(2), bits);
    StoreParam(p.Room, r.Room, ReverbBit(3), bits);
    StoreParam(p.RoomHF, r.RoomHF, ReverbBit(4), bits);
    StoreParam(p.RoomLF, r.RoomLF, ReverbBit(5), bits);
    StoreParam(p.DecayTime, r.DecayTime, ReverbBit(6), bits);
    StoreParam(p.DecayHFRatio, r.DecayHFRatio, ReverbBit(7), bits);
    StoreParam(p.DecayLFRatio, r.DecayLFRatio, ReverbBit(8), bits);
    StoreParam(p.Reflections, r.Reflections, ReverbBit(9), bits);
    StoreParam(p.ReflectionsDelay, r.ReflectionsDelay, ReverbBit(10), bits);
    if (StorePan(p.ReflectionsPan, r.ReflectionsPan)) bits |= ReverbBit(11);
    StoreParam(p.Reverb, r.Reverb, ReverbBit(12), bits);
    StoreParam(p.ReverbDelay, r.ReverbDelay, ReverbBit(13), bits);
    if (StorePan(p.ReverbPan, r.ReverbPan)) bits |= ReverbBit(14);
    StoreParam(p.EchoTime, r.EchoTime, ReverbBit(15), bits);
    StoreParam(p.EchoDepth, r.EchoDepth, ReverbBit(16), bits);
    StoreParam(p.ModulationTime, r.ModulationTime, ReverbBit(17), bits);
    StoreParam(p.ModulationDepth, r.ModulationDepth, ReverbBit(18), bits);
    StoreParam(p.AirAbsorptionHF, r.AirAbsorptionHF, ReverbBit(19), bits);
    StoreParam(p.HFReference, r.HFReference, ReverbBit(20), bits);
    StoreParam(p.LFReference, r.LFReference, ReverbBit(21), bits);
    StoreParam(p.RoomRolloffFactor, r.RoomRolloffFactor, ReverbBit(22), bits);
    StoreParam(p.Flags, r.Flags, ReverbBit(23), bits);
    if ((bits & ReverbBit(6)) != 0) m_BaseDecayTime = r.DecayTime;
    if ((bits & ReverbBit(9)) != 0) m_BaseReflections = r.Reflections;
    if ((bits & ReverbBit(10)) != 0) m_BaseReflectionsDelay = r.ReflectionsDelay;
    if ((bits & ReverbBit(12)) != 0) m_BaseReverb = r.Reverb;
    if ((bits & ReverbBit(13)) != 0) m_BaseReverbDelay = r.ReverbDelay;
    if ((bits & ReverbBit(15)) != 0) m_BaseEchoTime = r.EchoTime;
    if ((bits & ReverbBit(17)) != 0) m_BaseModulationTime = r.ModulationTime;
    // The high-frequency decay depends on the limit flag but is recomputed under the decay and air
    // absorption bits, not under the flags' bit 23, so a toggled limit marks bit 7 as well.
    if ((bits & ReverbBit(23)) != 0 && ((oldFlags ^ r.Flags) & ReverbFlagDecayHFLimit) != 0) {
        bits |= ReverbBit(7);
    }
    Masks.Mark(bits);
}

// Changes the size and rescales each property whose flag ties it to the size. Results come from
// the base values, not from the current ones, so clamping is not permanent: a decay of 15 at size
// 10 is capped at 20 for size 20 and is 15 again back at size 10.
bool ReverbParams::SetEnvironmentSize(float s)
{
    if (!InFieldRange(s, ReverbFieldEnvironmentSize)) {
        return false;
    }
    ReverbValues& p = Published;
    const float current = p.EnvironmentSize;
    if (s == current) {
        return true;
    }
    const ULONG flags = p.Flags;
    ULONG bits = ReverbBit(1);
    // Linear scaling for times and delays: double the base size gives double the value.
    auto scale = [s](float base, float baseSize) { return s * base / baseSize; };
    if ((flags & ReverbFlagDecayTime) != 0) {
        WriteParam(p.DecayTime, ClampScaledValue(scale(m_BaseDecayTime, m_BaseSize[ScaledDecayTime]), 0.1f, 20.0f));
        bits |= ReverbBit(6);
    }
    if ((flags & ReverbFlagReflectionsDelay) != 0) {
        WriteParam(p.ReflectionsDelay,
                   ClampScaledValue(scale(m_BaseReflectionsDelay, m_BaseSize[ScaledReflectionsDelay]), 0.0f, 0.3f));
        bits |= ReverbBit(10);
        // The reflections level follows the size only when the reflections delay does too.
        // Doubling the base size lowers it by 602.
        if ((flags & ReverbFlagReflections) != 0) {
            WriteParam(p.Reflections, ClampLevel(m_BaseReflections - ReverbLevelStep(s / m_BaseSize[ScaledReflections], 2000.0f),
                                                 -10000, 1000));
            bits |= ReverbBit(9);
        }
    }
    if ((flags & ReverbFlagReverb) != 0) {
        // Passes the unclamped decay base with both sizes so the slope can change where the decay
        // reaches its cap. The call may rewrite `m_BaseReverb` and its base size.
        WriteParam(p.Reverb, ScaleReverbLevel(m_BaseReverb, m_BaseSize[ScaledReverb], (flags & ReverbFlagDecayTime) != 0,
                                              m_BaseDecayTime, m_BaseSize[ScaledDecayTime], s, current));
        bits |= ReverbBit(12);
    }
    if ((flags & ReverbFlagReverbDelay) != 0) {
        WriteParam(p.ReverbDelay, ClampScaledValue(scale(m_BaseReverbDelay, m_BaseSize[ScaledReverbDelay]), 0.0f, 0.1f));
        bits |= ReverbBit(13);
    }
    if ((flags & ReverbFlagEchoTime) != 0) {
        WriteParam(p.EchoTime, ClampScaledValue(scale(m_BaseEchoTime, m_BaseSize[ScaledEchoTime]), 0.075f, 0.25f));
        bits |= ReverbBit(15);
    }
    if ((flags & ReverbFlagModulationTime) != 0) {
        WriteParam(p.ModulationTime,
                   ClampScaledValue(scale(m_BaseModulationTime, m_BaseSize[ScaledModulationTime]), 0.04f, 4.0f));
        bits |= ReverbBit(17);
    }
    // The size and every dependent value are in place before `MarkCustom` announces them with one
    // set of bits.
    WriteParam(p.EnvironmentSize, s);
    MarkCustom(bits);
    return true;
}

// Makes the current value and the current size the new scaling base of one property, so that a
// changed flag causes no jump at the next resize.
void ReverbParams::Rebase(Scaled which)
{
    const ReverbValues& p = Published;
    switch (which) {
    case ScaledReverb: m_BaseReverb = p.Reverb; break;
    case ScaledReverbDelay: m_BaseReverbDelay = p.ReverbDelay; break;
    case ScaledDecayTime: m_BaseDecayTime = p.DecayTime; break;
    case ScaledReflections: m_BaseReflections = p.Reflections; break;
    case ScaledReflectionsDelay: m_BaseReflectionsDelay = p.ReflectionsDelay; break;
    case ScaledEchoTime: m_BaseEchoTime = p.EchoTime; break;
    case ScaledModulationTime: m_BaseModulationTime = p.ModulationTime; break;
    // An unknown index has to leave before the write to `m_BaseSize` below.
    default: return;
    }
    m_BaseSize[which] = p.EnvironmentSize;
}

bool ReverbParams::SetFlags(ULONG v)
{
    if (!InFieldRange(v, ReverbFieldFlags)) {
        return false;
    }
    const ULONG old = ReadParam(Published.Flags);
    if (v == old) {
        return true;
    }
    const ULONG d = v ^ old;
    if ((d & ReverbFlagDecayHFLimit) != 0) {
        Masks.Mark(ReverbBit(7));
    }
    const struct {
        ULONG flag;
        Scaled which;
    } scaled[] = {{ReverbFlagReverb, ScaledReverb},
                  {ReverbFlagReverbDelay, ScaledReverbDelay},
                  {ReverbFlagDecayTime, ScaledDecayTime},
                  {ReverbFlagReflections, ScaledReflections},
                  {ReverbFlagReflectionsDelay, ScaledReflectionsDelay},
                  {ReverbFlagEchoTime, ScaledEchoTime},
                  {ReverbFlagModulationTime, ScaledModulationTime}};
    // Rebased whether the flag was set or cleared. Suppose decay 2 was set at size 10 and the size
    // went to 20 with the flag clear: switching the flag on makes 2 at size 20 the base, so size
    // 40 gives 4, where the old base would give 8.
    for (const auto& s : scaled) {
        if ((d & s.flag) != 0) Rebase(s.which);
    }
    WriteParam(Published.Flags, v);
    MarkCustom(ReverbBit(23));
    return true;
}

// Each word is read whole, but the record is not a snapshot of one moment: a setter running
// meanwhile can leave old and new fields side by side. For the renderer that settles in a later
// period, when the setter's bits arrive.
ReverbValues ReverbParams::GetAll() const
{
    const ReverbValues& p = Published;
    ReverbValues v;
    v.Environment = ReadParam(p.Environment);
    v.EnvironmentSize = ReadParam(p.EnvironmentSize);
    v.EnvironmentDiffusion = ReadParam(p.EnvironmentDiffusion);
    v.Room = ReadParam(p.Room);
    v.RoomHF = ReadParam(p.RoomHF);
    v.RoomLF = ReadParam(p.RoomLF);
    v.DecayTime = ReadParam(p.DecayTime);
    v.DecayHFRatio = ReadParam(p.DecayHFRatio);
    v.DecayLFRatio = ReadParam(p.DecayLFRatio);
    v.Reflections = ReadParam(p.Reflections);
    v.ReflectionsDelay = ReadParam(p.ReflectionsDelay);
    v.ReflectionsPan = {ReadParam(p.ReflectionsPan.X), ReadParam(p.ReflectionsPan.Y), ReadParam(p.ReflectionsPan.Z)};
    v.Reverb = ReadParam(p.Reverb);
    v.ReverbDelay = ReadParam(p.ReverbDelay);
    v.ReverbPan = {ReadParam(p.ReverbPan.X), ReadParam(p.ReverbPan.Y), ReadParam(p.ReverbPan.Z)};
    v.EchoTime = ReadParam(p.EchoTime);
    v.EchoDepth = ReadParam(p.EchoDepth);
    v.ModulationTime = ReadParam(p.ModulationTime);
    v.ModulationDepth = ReadParam(p.ModulationDepth);
    v.AirAbsorptionHF = ReadParam(p.AirAbsorptionHF);
    v.HFReference = ReadParam(p.HFReference);
    v.LFReference = ReadParam(p.LFReference);
    v.RoomRolloffFactor = ReadParam(p.RoomRolloffFactor);
    v.Flags = ReadParam(p.Flags);
    return v;
}

// Brings `e` up to date with what changed since the last call. Unmarked fields are not written, so
// the caller must keep the same `e` between calls.
void ReverbParams::ToEngineParams(ReverbEngineParams& e)
{
    // The bits are taken before the values are read. A change stored after this point keeps its
    // bit for the next call, whereas the reverse order could consume a bit after reading the old
    // value.
    const ULONG l = TakeChanges();
    if (l == 0) {
        return;
    }
    const ULONG marker = PresetMarker;
    const ReverbValues r = GetAll();
    // Starts again from the base values after a defaults load; as every property is marked then,
    // the steps below fill in the record's values.
    if ((l & DefaultsLoadedBit) != 0) {
        e = ReverbBaseEngineValues();
    }
    ULONG bits = 0;
    auto has = [l](ULONG any) { return (l & any) != 0; };
    // Record bits and engine bits are numbered differently: the record's size bit 1 becomes engine
    // bit 0, and a pan's one bit becomes two.
    if (has(ReverbBit(1))) {
        // A sixteenth of the cubed size, capped at 1: size 2 gives 0.5, and sizes from about 2.52
        // give full density.
        e.Density = std::min(r.EnvironmentSize * r.EnvironmentSize * r.EnvironmentSize * 0.0625f, 1.0f);
        bits |= ReverbBit(0);
    }
    if (has(ReverbBit(2))) {
        const float d = r.EnvironmentDiffusion;
        // Preset 23 hands the engine the cube of the published diffusion, so its 0.5 becomes
        // 0.125. Clients still read 0.5.
        e.Diffusion = marker == 23 ? d * d * d : d;
        bits |= ReverbBit(1);
    }
    // Levels become linear gains: -1000 gives about 0.316, and -10000 gives exactly 0.
    if (has(ReverbBit(3))) { e.Gain = MillibelsToGain(r.Room); bits |= ReverbBit(2); }
    if (has(ReverbBit(4))) { e.GainHF = MillibelsToGain(r.RoomHF); bits |= ReverbBit(3); }
    if (has(ReverbBit(5))) { e.GainLF = MillibelsToGain(r.RoomLF); bits |= ReverbBit(4); }
    if (has(ReverbBit(6))) {
        // Preset 23 also shortens the main decay, from 8.39 to about 6.29, while the high- and
        // low-frequency times below start from the published decay.
        e.DecayTime = marker == 23 ? r.DecayTime * 0.75f : r.DecayTime;
        bits |= ReverbBit(5);
    }
    // The high-frequency time is a product of ratio and decay, optionally limited by air
    // absorption, so a change of any of the three recomputes it.
    if (has(ReverbBit(6) | ReverbBit(7) | ReverbBit(19))) {
        float h = r.DecayHFRatio * r.DecayTime;
        // Zero absorption means no limit and would divide by zero. At -5 the limit is about 3.5,
        // so a decay of 5 with ratio 1 is cut to 3.5.
        if ((r.Flags & ReverbFlagDecayHFLimit) != 0 && r.AirAbsorptionHF != 0.0f) {
            h = std::min(h, -17.524387f / r.AirAbsorptionHF);
        }
        m_HFDecayTime = h;
        e.DecayTimeHF = h;
        bits |= ReverbBit(6);
    }
    // A new decay time changes this product even when the ratio stays the same.
    if (has(ReverbBit(6) | ReverbBit(8))) {
        e.DecayTimeLF = r.DecayLFRatio * r.DecayTime;
        bits |= ReverbBit(7);
    }
    if (has(ReverbBit(9))) { e.ReflectionsGain = MillibelsToGain(r.Reflections); bits |= ReverbBit(8); }
    if (has(ReverbBit(10))) { e.ReflectionsDelay = r.ReflectionsDelay; bits |= ReverbBit(9); }
    if (has(ReverbBit(11))) {
        ReverbPanToDirection(r.ReflectionsPan, e.ReflectionsAzimuth, e.ReflectionsSpread);
        bits |= ReverbBit(10) | ReverbBit(11);
    }
    if (has(ReverbBit(12))) { e.LateGain = MillibelsToGain(r.Reverb); bits |= ReverbBit(12); }
    if (has(ReverbBit(13))) { e.LateDelay = r.ReverbDelay; bits |= ReverbBit(13); }
    if (has(ReverbBit(14))) {
        ReverbPanToDirection(r.ReverbPan, e.LateAzimuth, e.LateSpread);
        bits |= ReverbBit(14) | ReverbBit(15);
    }
    if (has(ReverbBit(15))) { e.EchoTime = r.EchoTime; bits |= ReverbBit(16); }
    // Preset 24 publishes an echo depth of 1 but is rendered without echo.
    if (has(ReverbBit(16))) { e.EchoDepth = marker == 24 ? 0.0f : r.EchoDepth; bits |= ReverbBit(17); }
    if (has(ReverbBit(17))) { e.ModulationTime = r.ModulationTime; bits |= ReverbBit(18); }
    if (has(ReverbBit(18))) { e.ModulationDepth = r.ModulationDepth; bits |= ReverbBit(19); }
    if (has(ReverbBit(20))) { e.HFReference = r.HFReference; bits |= ReverbBit(20); }
    if (has(ReverbBit(21))) { e.LFReference = r.LFReference; bits |= ReverbBit(21); }
    // ORed rather than assigned, so engine changes the receiver has not yet taken stay marked.
    e.ChangeMask |= bits;
}
