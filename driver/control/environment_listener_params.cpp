/*
 * Keeps the listener reverb settings of three property sets and translates their changes into one
 * shared engine block. Setters check or clamp a value, store it in Published and mark a change bit
 * in Masks. ToEngineParams latches those bits, reads the values with GetAll, recomputes the engine
 * fields that depend on a changed property and ORs the matching block bits into ChangeMask. A
 * pending defaults load replaces the whole block before that. The version 2 record also remembers
 * base values and the room sizes they belong to, so that a size change can rescale its decay,
 * levels and delays.
 */
#include "driver/control/environment_listener_params.h"

#include <algorithm>
#include <cmath>

namespace {

// Block bits, field n in the block's order.
constexpr ULONG kDensity = 1u << 0;
constexpr ULONG kDiffusion = 1u << 1;
constexpr ULONG kGain = 1u << 2;
constexpr ULONG kGainHF = 1u << 3;
constexpr ULONG kGainLF = 1u << 4;
constexpr ULONG kDecayTime = 1u << 5;
constexpr ULONG kDecayTimeHF = 1u << 6;
constexpr ULONG kDecayTimeLF = 1u << 7;
constexpr ULONG kReflectionsGain = 1u << 8;
constexpr ULONG kReflectionsDelay = 1u << 9;
// The positions jump from 9 to 12 here and from 13 to 16 below; the conversions in this file never
// mark the block fields in between.
constexpr ULONG kLateGain = 1u << 12;
constexpr ULONG kLateDelay = 1u << 13;
constexpr ULONG kEchoTime = 1u << 16;
constexpr ULONG kEchoDepth = 1u << 17;
constexpr ULONG kModulationTime = 1u << 18;
constexpr ULONG kModulationDepth = 1u << 19;
constexpr ULONG kHFReference = 1u << 20;
constexpr ULONG kLFReference = 1u << 21;

// The preset whose echo depth the engine never takes.
constexpr ULONG kNoEchoEnvironment = 24;
// Highest index into the preset table. The version 2 setters refuse anything above it, while the
// conversions clamp to it before indexing.
constexpr ULONG kLastEnvironment = ReverbPresetCount - 1;

// Density from room size: the cube of the size over 16, capped at 1. Size 2 gives 8 / 16 = 0.5,
// and from about 2.52 upwards the result stays 1.
float SizeFactor(float size) { return std::min(1.0f, size * size * size * 0.0625f); }

// The environment's own room-LF, echo, modulation and reference values.
ULONG ApplyRowExtras(const ReverbValues& row, ULONG environment, ReverbEngineParams& e)
{
    e.GainLF = MillibelsToGain(row.RoomLF);
    e.EchoTime = row.EchoTime;
    // The depth's bit is returned for this environment too, so the zero replaces whatever depth
    // the previous environment left in the block.
    e.EchoDepth = environment == kNoEchoEnvironment ? 0.0f : row.EchoDepth;
    e.ModulationTime = row.ModulationTime;
    e.ModulationDepth = row.ModulationDepth;
    e.HFReference = row.HFReference;
    e.LFReference = row.LFReference;
    return kGainLF | kEchoTime | kEchoDepth | kModulationTime | kModulationDepth | kHFReference | kLFReference;
}

// Takes the record's changes; a full reset first loads the base block. Zero when nothing changed.
ULONG TakeInto(ParamChangeMask& masks, ReverbEngineParams& e)
{
    const ULONG l = masks.TakeChanges();
    // This assigns the whole block, including its ChangeMask, so it has to come before the caller
    // writes any field or ORs in its own bits.
    if ((l & DefaultsLoadedBit) != 0) e = ReverbBaseEngineValues();
    return l;
}

// The nine room fields both listener records start with: their ranges, and a whole record's store.
template <class Values>
bool RoomFieldsValid(const Values& v)
{
    // These limits repeat those of the single setters of both records; a limit changed in one
    // place has to change in the other, or SetAll and the setter will disagree.
    return InParamRange(v.Room, -10000, 0) && InParamRange(v.RoomHF, -10000, 0) &&
           InParamRange(v.RoomRolloffFactor, 0.0f, 10.0f) && InParamRange(v.DecayTime, 0.1f, 20.0f) &&
           InParamRange(v.DecayHFRatio, 0.1f, 2.0f) && InParamRange(v.Reflections, -10000, 1000) &&
           InParamRange(v.ReflectionsDelay, 0.0f, 0.3f) && InParamRange(v.Reverb, -10000, 2000) &&
           InParamRange(v.ReverbDelay, 0.0f, 0.1f);
}

// Checks no ranges, so the values have to be validated beforehand. The bits are only collected
// here; the caller marks them together once all its fields are stored.
template <class Values>
void StoreRoomFields(Values& p, const Values& v, ULONG& bits)
{
    using B = ListenerRoomBits;
    StoreParam(p.Room, v.Room, B::RoomBit, bits);
    StoreParam(p.RoomHF, v.RoomHF, B::RoomHFBit, bits);
    StoreParam(p.RoomRolloffFactor, v.RoomRolloffFactor, B::RoomRolloffFactorBit, bits);
    StoreParam(p.DecayTime, v.DecayTime, B::DecayTimeBit, bits);
    StoreParam(p.DecayHFRatio, v.DecayHFRatio, B::DecayHFRatioBit, bits);
    StoreParam(p.Reflections, v.Reflections, B::ReflectionsBit, bits);
    StoreParam(p.ReflectionsDelay, v.ReflectionsDelay, B::ReflectionsDelayBit, bits);
    StoreParam(p.Reverb, v.Reverb, B::ReverbBit, bits);
    StoreParam(p.ReverbDelay, v.ReverbDelay, B::ReverbDelayBit, bits);
}

}  // namespace

// ---- version 1 ----

const Orb1EnvironmentRow Orb1EnvironmentTable[Orb1EnvironmentCount] = {
    {0.5f, 1.493f, 0.5f, 0.2066467f, -488.2352f},
    {0.25f, 0.1f, 0.0f, 6.064612f, -666.6667f},
    {0.417f, 0.4f, 0.666f, 0.4044583f, -2216.588f},
    {0.653f, 1.499f, 0.166f, 0.1653733f, -1408.696f},
    {0.208f, 0.478f, 0.0f, 0.9629296f, -666.6667f},
    {0.5f, 2.309f, 0.888f, 4.458523f, -533.3333f},
    {0.403f, 4.279f, 0.5f, 0.7055358f, -684.9755f},
    {0.5f, 3.961f, 0.5f, 0.4341866f, -1166.667f},
    {0.5f, 2.886f, 1.304f, 1.085512f, 0.0f},
    {0.361f, 7.284f, 0.332f, 0.9915721f, -343.7911f},
    {0.5f, 10.0f, 0.3f, 1.416759f, -298.7013f},
    {0.153f, 0.259f, 2.0f, 10.88441f, -444.4445f},
    {0.361f, 1.493f, 0.0f, 0.7055358f, -431.7073f},
    {0.444f, 2.697f, 0.638f, 0.4629281f, -891.5715f},
    {0.25f, 1.752f, 0.776f, 0.1628362f, -1658.572f},
    {0.111f, 3.145f, 0.472f, 0.8606535f, -3873.913f},
    {0.111f, 2.767f, 0.224f, 0.4856214f, -1624.243f},
    {0.194f, 7.841f, 0.472f, 3.697897f, -664.5569f},
    {1.0f, 1.499f, 0.5f, 0.2066467f, -4882.353f},
    {0.097f, 2.767f, 0.224f, 0.2066467f, -2000.0f},
    {0.208f, 1.652f, 1.5f, 0.2023559f, 0.0f},
    {0.652f, 2.886f, 0.25f, 2.018508f, -162.7907f},
    {1.0f, 1.499f, 0.0f, 37.72229f, -444.4445f},
    {0.875f, 8.392f, 1.388f, 0.4132933f, 0.0f},
    {0.139f, 17.234f, 0.666f, 1.542432f, -509.0909f},
    {0.486f, 7.563f, 0.806f, 0.4132933f, -1526.778f},
};

void Orb1ReverbParams::SetDefaults()
{
    // Environment 0 with the volume, decay time and damping of its table row, so selecting
    // environment 0 right after a reset finds nothing to change.
    Published = {0, 0.5f, 1.493f, 0.5f};
    Masks.StoreDefaults(DefaultMask);
}

bool Orb1ReverbParams::SetEnvironment(ULONG index)
{
    // An index past the table selects the last row instead of failing, unlike version 2, which
    // refuses it.
    const ULONG e = std::min(index, Orb1EnvironmentCount - 1);
    const Orb1EnvironmentRow& row = Orb1EnvironmentTable[e];
    Orb1ReverbValues& p = Published;
    // The same index alone is not enough to skip the work. If the volume was changed since,
    // selecting the current environment again restores all three values of its row.
    if (ReadParam(p.Environment) == e && !ParamDiffers(ReadParam(p.Volume), row.Volume) &&
        !ParamDiffers(ReadParam(p.DecayTime), row.DecayTime) && !ParamDiffers(ReadParam(p.Damping), row.Damping)) {
        return true;
    }
    WriteParam(p.Environment, e);
    WriteParam(p.Volume, row.Volume);
    WriteParam(p.DecayTime, row.DecayTime);
    WriteParam(p.Damping, row.Damping);
    // All four are marked even if only one differed. The conversion relies on this: its HF step
    // uses the environment's shape values but tests only the decay and damping bits.
    Masks.Mark(EnvironmentBit | VolumeBit | DecayTimeBit | DampingBit);
    return true;
}

bool Orb1ReverbParams::SetVolume(float v) { return SetParamClamped(Published.Volume, v, 0.0f, 1.0f, Masks, VolumeBit); }
bool Orb1ReverbParams::SetDecayTime(float v)
{
    return SetParamClamped(Published.DecayTime, v, 0.1f, 20.0f, Masks, DecayTimeBit);
}
bool Orb1ReverbParams::SetDamping(float v) { return SetParamClamped(Published.Damping, v, 0.0f, 2.0f, Masks, DampingBit); }

bool Orb1ReverbParams::SetAll(const Orb1ReverbValues& v)
{
    // Tested before the first store, so that a NaN in a later field cannot leave the record half
    // changed. Other out-of-range values are clamped by the setters below.
    if (std::isnan(v.Volume) || std::isnan(v.DecayTime) || std::isnan(v.Damping)) {
        return false;
    }
    // The environment goes first because it overwrites the other three with its row's values. In
    // the opposite order the caller's volume, decay time and damping would be lost.
    SetEnvironment(v.Environment);
    SetVolume(v.Volume);
    SetDecayTime(v.DecayTime);
    SetDamping(v.Damping);
    return true;
}

Orb1ReverbValues Orb1ReverbParams::GetAll() const
{
    const Orb1ReverbValues& p = Published;
    return {ReadParam(p.Environment), ReadParam(p.Volume), ReadParam(p.DecayTime), ReadParam(p.Damping)};
}

void Orb1ReverbParams::ToEngineParams(ReverbEngineParams& e)
{
    const ULONG l = TakeInto(Masks, e);
    if (l == 0) {
        return;
    }
    // Read after the mask was latched: a value stored later than this brings its own bit and is
    // taken by the next call.
    const Orb1ReverbValues r = GetAll();
    // One index picks a row in both the shared preset table and the version 1 table, so the two
    // must list the environments in the same order.
    const ULONG env = std::min(r.Environment, kLastEnvironment);
    const ReverbValues& row = ReverbPresetTable[env];
    const Orb1EnvironmentRow& shape = Orb1EnvironmentTable[env];
    auto has = [l](ULONG any) { return (l & any) != 0; };
    ULONG bits = 0;
    if (has(EnvironmentBit)) {
        e.Density = SizeFactor(row.EnvironmentSize);
        e.Diffusion = row.EnvironmentDiffusion;
        // Version 1 uses the preset's early and late levels raised by 300 mB, or 3 dB: a preset
        // level of -2602 goes to the engine as -2302.
        e.ReflectionsGain = MillibelsToGain(row.Reflections + 300);
        e.ReflectionsDelay = row.ReflectionsDelay;
        e.LateGain = MillibelsToGain(row.Reverb + 300);
        e.LateDelay = row.ReverbDelay;
        bits |= kDensity | kDiffusion | kReflectionsGain | kReflectionsDelay | kLateGain | kLateDelay |
                ApplyRowExtras(row, env, e);
    }
    if (has(VolumeBit)) {
        e.Gain = r.Volume;  // linear already
        bits |= kGain;
    }
    if (has(DecayTimeBit)) {
        e.DecayTime = r.DecayTime;
        bits |= kDecayTime;
    }
    // The LF decay is the product of the row's ratio and the published decay time, so a change of
    // either one requires it to be computed again.
    if (has(EnvironmentBit | DecayTimeBit)) {
        e.DecayTimeLF = row.DecayLFRatio * r.DecayTime;
        bits |= kDecayTimeLF;
    }
    if (has(DecayTimeBit | DampingBit)) {
        float d = r.Damping;
        // Damping below 1 is bent by the environment's shape; from 1 upwards it is used as the HF
        // decay ratio directly. For environment 0 with damping 0.5: 1 - 1/0.5 = -1, times 0.2066
        // is -0.2066, and 1 / 1.2066 gives a ratio of about 0.829.
        if (d < 1.0f) {
            // The lower bound on d prevents a division by zero. Damping 0 then yields a tiny ratio
            // for this row, which the clamp below raises to 0.1.
            d = 1.0f / (1.0f - (1.0f - 1.0f / std::max(d, 1.1920929e-7f)) * shape.DampingShape);
            d = std::clamp(d, 0.1f, 2.0f);
        }
        e.DecayTimeHF = d * r.DecayTime;
        // HF level in whole mB. Continuing the example, 1/0.829 - 1 is about 0.2066, times
        // -488.2352 rounds to -101 mB. The table's scales are zero or negative, so a ratio above 1
        // never gives a negative level.
        const float n = std::nearbyint((1.0f / d - 1.0f) * shape.RoomHFScale + 0.000000015f);
        // Positive levels are held at unity gain, and -10000 mB or less becomes true silence
        // instead of a tiny gain. The -101 mB of the example gives about 0.89.
        e.GainHF = n > 0.0f ? 1.0f : (n <= -10000.0f ? 0.0f : std::pow(10.0f, n / 2000.0f));
        bits |= kDecayTimeHF | kGainHF;
    }
    // ORed, not assigned, so that bits already waiting in the block survive this update.
    e.ChangeMask |= bits;
}

// ---- version 2 ----

void Orb2ListenerParams::SetDefaults()
{
    Published = {-1000, -100, 0.0f, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 0, 7.5f, 1.0f, -5.0f, 63};
    // Has to follow the assignment of Published, from which it copies the bases; 7.5 is the room
    // size stored there.
    RebaseAll(7.5f);
    m_HFDecayTime = 0.0f;
    Masks.StoreDefaults(DefaultMask);
}

// Makes the current published values the bases of all five size-scaled properties. The size is
// passed in and must be the one those values belong to.
void Orb2ListenerParams::RebaseAll(float size)
{
    const Orb2ListenerValues& p = Published;
    m_BaseReverb = p.Reverb;
    m_BaseReverbDelay = p.ReverbDelay;
    m_BaseDecayTime = p.DecayTime;
    m_BaseReflections = p.Reflections;
    m_BaseReflectionsDelay = p.ReflectionsDelay;
    std::fill(std::begin(m_BaseSize), std::end(m_BaseSize), size);
}

// Moves the base of one property to its present value at the present room size, leaving the other
// four alone.
void Orb2ListenerParams::Rebase(Scaled which)
{
    const Orb2ListenerValues& p = Published;
    switch (which) {
    case ScaledReverb: m_BaseReverb = p.Reverb; break;
    case ScaledReverbDelay: m_BaseReverbDelay = p.ReverbDelay; break;
    case ScaledDecayTime: m_BaseDecayTime = p.DecayTime; break;
    case ScaledReflections: m_BaseReflections = p.Reflections; break;
    case ScaledReflectionsDelay: m_BaseReflectionsDelay = p.ReflectionsDelay; break;
    default: return;
    }
    m_BaseSize[which] = p.EnvironmentSize;
}

template <class T>
bool Orb2ListenerParams::SetScaled(T& field, T& base, Scaled which, T value, T low, T high, ULONG bit)
{
    if (!InParamRange(value, low, high)) {
        return false;
    }
    m_BaseSize[which] = Published.EnvironmentSize;
    if (ParamDiffers(ReadParam(field), value)) {
        base = value;
        WriteParam(field, value);
        Masks.Mark(bit);
    }
    return true;
}

bool Orb2ListenerParams::SetRoom(LONG v) { return SetParamInRange(Published.Room, v, LONG{-10000}, LONG{0}, Masks, RoomBit); }
bool Orb2ListenerParams::SetRoomHF(LONG v)
{
    return SetParamInRange(Published.RoomHF, v, LONG{-10000}, LONG{0}, Masks, RoomHFBit);
}
bool Orb2ListenerParams::SetRoomRolloffFactor(float v)
{
    return SetParamInRange(Published.RoomRolloffFactor, v, 0.0f, 10.0f, Masks, RoomRolloffFactorBit);
}
bool Orb2ListenerParams::SetDecayTime(float v)
{
    return SetScaled(Published.DecayTime, m_BaseDecayTime, ScaledDecayTime, v, 0.1f, 20.0f, DecayTimeBit);
}
bool Orb2ListenerParams::SetDecayHFRatio(float v)
{
    return SetParamInRange(Published.DecayHFRatio, v, 0.1f, 2.0f, Masks, DecayHFRatioBit);
}
bool Orb2ListenerParams::SetReflections(LONG v)
{
    return SetScaled(Published.Reflections, m_BaseReflections, ScaledReflections, v, LONG{-10000}, LONG{1000},
                     ReflectionsBit);
}
bool Orb2ListenerParams::SetReflectionsDelay(float v)
{
    return SetScaled(Published.ReflectionsDelay, m_BaseReflectionsDelay, ScaledReflectionsDelay, v, 0.0f, 0.3f,
                     ReflectionsDelayBit);
}
bool Orb2ListenerParams::SetReverb(LONG v)
{
    return SetScaled(Published.Reverb, m_BaseReverb, ScaledReverb, v, LONG{-10000}, LONG{2000}, ReverbBit);
}
bool Orb2ListenerParams::SetReverbDelay(float v)
{
    return SetScaled(Published.ReverbDelay, m_BaseReverbDelay, ScaledReverbDelay, v, 0.0f, 0.1f, ReverbDelayBit);
}
bool Orb2ListenerParams::SetEnvironmentDiffusion(float v)
{
    return SetParamInRange(Published.EnvironmentDiffusion, v, 0.0f, 1.0f, Masks, EnvironmentDiffusionBit);
}
bool Orb2ListenerParams::SetAirAbsorptionHF(float v)
{
    return SetParamInRange(Published.AirAbsorptionHF, v, -100.0f, 0.0f, Masks, AirAbsorptionHFBit);
}

bool Orb2ListenerParams::SetEnvironment(ULONG index)
{
    if (index > kLastEnvironment) {
        return false;
    }
    const ReverbValues& row = ReverbPresetTable[index];
    // A preset replaces the whole record, including the scaling flags and any single values set
    // earlier. The initialiser is positional and has to follow the field order of
    // Orb2ListenerValues.
    StoreAll({row.Room, row.RoomHF, row.RoomRolloffFactor, row.DecayTime, row.DecayHFRatio, row.Reflections,
              row.ReflectionsDelay, row.Reverb, row.ReverbDelay, index, row.EnvironmentSize, row.EnvironmentDiffusion,
              row.AirAbsorptionHF, row.Flags});
    // The bases are the row's values at the row's size.
    RebaseAll(row.EnvironmentSize);
    return true;
}

// Stores a complete record without checking ranges or touching the bases. Both callers follow it
// with RebaseAll, since the old bases no longer belong to the new values.
void Orb2ListenerParams::StoreAll(const Orb2ListenerValues& v)
{
    Orb2ListenerValues& p = Published;
    // Read before the store below overwrites it; the comparison further down needs the previous
    // flags.
    const ULONG oldFlags = ReadParam(p.Flags);
    ULONG bits = 0;
    StoreRoomFields(p, v, bits);
    StoreParam(p.Environment, v.Environment, EnvironmentBit, bits);
    StoreParam(p.EnvironmentSize, v.EnvironmentSize, EnvironmentSizeBit, bits);
    StoreParam(p.EnvironmentDiffusion, v.EnvironmentDiffusion, EnvironmentDiffusionBit, bits);
    StoreParam(p.AirAbsorptionHF, v.AirAbsorptionHF, AirAbsorptionHFBit, bits);
    StoreParam(p.Flags, v.Flags, FlagsBit, bits);
    // The conversion does not test FlagsBit, but the limit flag takes part in the HF decay time.
    // Raising the ratio's bit gets that time recomputed when only the flag flipped.
    if (((oldFlags ^ v.Flags) & ReverbFlagDecayHFLimit) != 0) {
        bits |= DecayHFRatioBit;
    }
    Masks.Mark(bits);
}

bool Orb2ListenerParams::SetFlags(ULONG v)
{
    // Six flag bits are defined, so 63 is the largest accepted value.
    if (v >= 64) {
        return false;
    }
    const ULONG old = ReadParam(Published.Flags);
    if (v == old) {
        return true;
    }
    // Exactly the flags that flipped, in either direction: going from 63 to 62 leaves only bit 0
    // set.
    const ULONG d = v ^ old;
    if ((d & ReverbFlagDecayHFLimit) != 0) {
        Masks.Mark(DecayHFRatioBit);
    }
    const struct {
        ULONG flag;
        Scaled which;
    } scaled[] = {{ReverbFlagReverb, ScaledReverb},
                  {ReverbFlagReverbDelay, ScaledReverbDelay},
                  {ReverbFlagDecayTime, ScaledDecayTime},
                  {ReverbFlagReflections, ScaledReflections},
                  {ReverbFlagReflectionsDelay, ScaledReflectionsDelay}};
    // A property whose scaling is switched takes its present value as the new base. If a decay
    // time of 1.49 stayed put while the size went from 7.5 to 15, enabling its scaling and going
    // to 30 gives 2.98; the old base would give 5.96.
    for (const auto& s : scaled) {
        if ((d & s.flag) != 0) Rebase(s.which);
    }
    WriteParam(Published.Flags, v);
    Masks.Mark(FlagsBit);
    return true;
}

bool Orb2ListenerParams::SetEnvironmentSize(float s)
{
    if (!InParamRange(s, 1.0f, 100.0f)) {
        return false;
    }
    Orb2ListenerValues& p = Published;
    const float current = ReadParam(p.EnvironmentSize);
    if (s == current) {
        return true;
    }
    const ULONG flags = ReadParam(p.Flags);
    ULONG bits = EnvironmentSizeBit;
    // Scales from the base, not from the current value, so that repeated size changes do not pile
    // up rounding or clamping losses.
    auto scale = [s](float base, float baseSize) { return s * base / baseSize; };
    if ((flags & ReverbFlagDecayTime) != 0) {
        WriteParam(p.DecayTime, ClampScaledValue(scale(m_BaseDecayTime, m_BaseSize[ScaledDecayTime]), 0.1f, 20.0f));
        bits |= DecayTimeBit;
    }
    if ((flags & ReverbFlagReflectionsDelay) != 0) {
        WriteParam(p.ReflectionsDelay,
                   ClampScaledValue(scale(m_BaseReflectionsDelay, m_BaseSize[ScaledReflectionsDelay]), 0.0f, 0.3f));
        bits |= ReflectionsDelayBit;
        // Nested on purpose of the flags' combination: the early level follows the size only when
        // the early delay does too.
        if ((flags & ReverbFlagReflections) != 0) {
            // The step comes from the new size relative to the size of this base, and is taken off
            // the base level. The clamp keeps the result within the limits of SetReflections.
            const LONG level = m_BaseReflections - ReverbLevelStep(s / m_BaseSize[ScaledReflections], 2000.0f);
            WriteParam(p.Reflections, std::clamp(level, LONG{-10000}, LONG{1000}));
            bits |= ReflectionsBit;
        }
    }
    if ((flags & ReverbFlagReverb) != 0) {
        // The late level also depends on whether the decay time scales. It is given the decay
        // base, not the decay time just rewritten above, and the size before this change, which is
        // why the new size is stored last.
        WriteParam(p.Reverb, ScaleReverbLevel(m_BaseReverb, m_BaseSize[ScaledReverb], (flags & ReverbFlagDecayTime) != 0,
                                              m_BaseDecayTime, m_BaseSize[ScaledDecayTime], s, current));
        bits |= ReverbBit;
    }
    if ((flags & ReverbFlagReverbDelay) != 0) {
        // With a base of 0.011 at size 7.5, size 100 gives 0.147, clamped to 0.1. Returning to 7.5
        // gives 0.011 again, because the base was not clamped.
        WriteParam(p.ReverbDelay, ClampScaledValue(scale(m_BaseReverbDelay, m_BaseSize[ScaledReverbDelay]), 0.0f, 0.1f));
        bits |= ReverbDelayBit;
    }
    // The published size moves while the bases keep the sizes they were taken at; the next change
    // needs that pair unchanged.
    WriteParam(p.EnvironmentSize, s);
    Masks.Mark(bits);
    return true;
}

bool Orb2ListenerParams::SetAll(const Orb2ListenerValues& v)
{
    // A non-finite size is refused: the bases are taken at the stored size, which must be one the size
    // scaling can divide by and take logarithms of.
    const bool valid = RoomFieldsValid(v) && v.Environment <= kLastEnvironment && std::isfinite(v.EnvironmentSize) &&
                       InParamRange(v.EnvironmentDiffusion, 0.0f, 1.0f) &&
                       InParamRange(v.AirAbsorptionHF, -100.0f, 0.0f) && v.Flags < 64;
    if (!valid) {
        return false;
    }
    // The size is the one field that is clamped here: a finite 150 is stored as 100, although
    // SetEnvironmentSize would refuse it. The copy makes the stored size and the base size agree.
    Orb2ListenerValues clamped = v;
    clamped.EnvironmentSize = std::clamp(v.EnvironmentSize, 1.0f, 100.0f);
    StoreAll(clamped);
    // Every base is the value just set at the size just set, so a later size change scales from them.
    RebaseAll(clamped.EnvironmentSize);
    return true;
}

Orb2ListenerValues Orb2ListenerParams::GetAll() const
{
    const Orb2ListenerValues& p = Published;
    // A positional initialiser: the reads must stay in the struct's field order, as two swapped
    // fields of the same type would still compile.
    return {ReadParam(p.Room),           ReadParam(p.RoomHF),          ReadParam(p.RoomRolloffFactor),
            ReadParam(p.DecayTime),      ReadParam(p.DecayHFRatio),    ReadParam(p.Reflections),
            ReadParam(p.ReflectionsDelay), ReadParam(p.Reverb),        ReadParam(p.ReverbDelay),
            ReadParam(p.Environment),    ReadParam(p.EnvironmentSize), ReadParam(p.EnvironmentDiffusion),
            ReadParam(p.AirAbsorptionHF), ReadParam(p.Flags)};
}

void Orb2ListenerParams::ToEngineParams(ReverbEngineParams& e)
{
    const ULONG l = TakeInto(Masks, e);
    if (l == 0) {
        return;
    }
    const Orb2ListenerValues r = GetAll();
    const ULONG env = std::min(r.Environment, kLastEnvironment);
    const ReverbValues& row = ReverbPresetTable[env];
    auto has = [l](ULONG any) { return (l & any) != 0; };
    ULONG bits = 0;
    // Version 2 has no properties of its own for these engine fields, so they change only with the
    // environment or a full reset.
    if (has(EnvironmentBit)) bits |= ApplyRowExtras(row, env, e);
    if (has(EnvironmentSizeBit)) { e.Density = SizeFactor(r.EnvironmentSize); bits |= kDensity; }
    if (has(EnvironmentDiffusionBit)) { e.Diffusion = r.EnvironmentDiffusion; bits |= kDiffusion; }
    if (has(RoomBit)) { e.Gain = MillibelsToGain(r.Room); bits |= kGain; }
    if (has(RoomHFBit)) { e.GainHF = MillibelsToGain(r.RoomHF); bits |= kGainHF; }
    if (has(DecayTimeBit)) { e.DecayTime = r.DecayTime; bits |= kDecayTime; }
    // Everything the HF decay time depends on. A flip of the limit flag arrives here as
    // DecayHFRatioBit.
    if (has(DecayTimeBit | DecayHFRatioBit | AirAbsorptionHFBit)) {
        float h = r.DecayHFRatio * r.DecayTime;
        // With the limit flag set, air absorption caps the HF decay. For 0.83 * 1.49 = 1.237, an
        // absorption of -5 allows 3.505 and changes nothing, while -20 cuts it to 0.876. Zero
        // absorption means no cap and must not reach the division.
        if ((r.Flags & ReverbFlagDecayHFLimit) != 0 && r.AirAbsorptionHF != 0.0f) {
            h = std::min(h, -17.524387f / r.AirAbsorptionHF);
        }
        m_HFDecayTime = h;
        e.DecayTimeHF = h;
        bits |= kDecayTimeHF;
    }
    // There is no LF ratio property in this record; the ratio comes from the environment's row, so
    // a new environment alone also changes the result.
    if (has(DecayTimeBit | EnvironmentBit)) { e.DecayTimeLF = row.DecayLFRatio * r.DecayTime; bits |= kDecayTimeLF; }
    if (has(ReflectionsBit)) { e.ReflectionsGain = MillibelsToGain(r.Reflections); bits |= kReflectionsGain; }
    if (has(ReflectionsDelayBit)) { e.ReflectionsDelay = r.ReflectionsDelay; bits |= kReflectionsDelay; }
    if (has(ReverbBit)) { e.LateGain = MillibelsToGain(r.Reverb); bits |= kLateGain; }
    if (has(ReverbDelayBit)) { e.LateDelay = r.ReverbDelay; bits |= kLateDelay; }
    e.ChangeMask |= bits;
}

// ---- I3DL2 ----

void I3dl2ListenerParams::SetDefaults()
{
    // Room, Reflections and Reverb start at their lower limit of -10000 mB, so the reverb is at
    // its quietest until a client raises them.
    Published = {-10000, 0, 0.0f, 1.0f, 0.5f, -10000, 0.02f, -10000, 0.04f, 100.0f, 100.0f, 5000.0f};
    Masks.StoreDefaults(DefaultMask);
}

bool I3dl2ListenerParams::SetRoom(LONG v) { return SetParamInRange(Published.Room, v, LONG{-10000}, LONG{0}, Masks, RoomBit); }
bool I3dl2ListenerParams::SetRoomHF(LONG v)
{
    return SetParamInRange(Published.RoomHF, v, LONG{-10000}, LONG{0}, Masks, RoomHFBit);
}
bool I3dl2ListenerParams::SetRoomRolloffFactor(float v)
{
    return SetParamInRange(Published.RoomRolloffFactor, v, 0.0f, 10.0f, Masks, RoomRolloffFactorBit);
}
bool I3dl2ListenerParams::SetDecayTime(float v)
{
    // This record has no room size, so the decay time is stored on its own, with no base to
    // maintain; the same holds for the levels and delays below.
    return SetParamInRange(Published.DecayTime, v, 0.1f, 20.0f, Masks, DecayTimeBit);
}
bool I3dl2ListenerParams::SetDecayHFRatio(float v)
{
    return SetParamInRange(Published.DecayHFRatio, v, 0.1f, 2.0f, Masks, DecayHFRatioBit);
}
bool I3dl2ListenerParams::SetReflections(LONG v)
{
    return SetParamInRange(Published.Reflections, v, LONG{-10000}, LONG{1000}, Masks, ReflectionsBit);
}
bool I3dl2ListenerParams::SetReflectionsDelay(float v)
{
    return SetParamInRange(Published.ReflectionsDelay, v, 0.0f, 0.3f, Masks, ReflectionsDelayBit);
}
bool I3dl2ListenerParams::SetReverb(LONG v)
{
    return SetParamInRange(Published.Reverb, v, LONG{-10000}, LONG{2000}, Masks, ReverbBit);
}
bool I3dl2ListenerParams::SetReverbDelay(float v)
{
    return SetParamInRange(Published.ReverbDelay, v, 0.0f, 0.1f, Masks, ReverbDelayBit);
}
bool I3dl2ListenerParams::SetDiffusion(float v)
{
    // Diffusion and density are published as percentages and divided by 100 only on the way to the
    // engine.
    return SetParamInRange(Published.Diffusion, v, 0.0f, 100.0f, Masks, DiffusionBit);
}
bool I3dl2ListenerParams::SetDensity(float v) { return SetParamInRange(Published.Density, v, 0.0f, 100.0f, Masks, DensityBit); }
bool I3dl2ListenerParams::SetHFReference(float v)
{
    return SetParamInRange(Published.HFReference, v, 20.0f, 20000.0f, Masks, HFReferenceBit);
}

bool I3dl2ListenerParams::SetAll(const I3dl2ListenerValues& v)
{
    // Every field is checked before the first store, so a single bad value leaves the whole record
    // as it was.
    const bool valid = RoomFieldsValid(v) && InParamRange(v.Diffusion, 0.0f, 100.0f) &&
                       InParamRange(v.Density, 0.0f, 100.0f) && InParamRange(v.HFReference, 20.0f, 20000.0f);
    if (!valid) {
        return false;
    }
    I3dl2ListenerValues& p = Published;
    ULONG bits = 0;
    StoreRoomFields(p, v, bits);
    StoreParam(p.Diffusion, v.Diffusion, DiffusionBit, bits);
    StoreParam(p.Density, v.Density, DensityBit, bits);
    StoreParam(p.HFReference, v.HFReference, HFReferenceBit, bits);
    // One call marks all the fields, after the last of them has been stored.
    Masks.Mark(bits);
    return true;
}

I3dl2ListenerValues I3dl2ListenerParams::GetAll() const
{
    const I3dl2ListenerValues& p = Published;
    return {ReadParam(p.Room),        ReadParam(p.RoomHF),      ReadParam(p.RoomRolloffFactor),
            ReadParam(p.DecayTime),   ReadParam(p.DecayHFRatio), ReadParam(p.Reflections),
            ReadParam(p.ReflectionsDelay), ReadParam(p.Reverb), ReadParam(p.ReverbDelay),
            ReadParam(p.Diffusion),   ReadParam(p.Density),     ReadParam(p.HFReference)};
}

void I3dl2ListenerParams::ToEngineParams(ReverbEngineParams& e)
{
    const ULONG l = TakeInto(Masks, e);
    if (l == 0) {
        return;
    }
    const I3dl2ListenerValues r = GetAll();
    // The LF gain, echo, modulation and LF reference have no counterpart in this record and are
    // not written below; a full reset gives them the base block's values.
    auto has = [l](ULONG any) { return (l & any) != 0; };
    ULONG bits = 0;
    if (has(DiffusionBit)) { e.Diffusion = r.Diffusion / 100.0f; bits |= kDiffusion; }
    if (has(DensityBit)) { e.Density = r.Density / 100.0f; bits |= kDensity; }
    if (has(RoomBit)) { e.Gain = MillibelsToGain(r.Room); bits |= kGain; }
    if (has(RoomHFBit)) { e.GainHF = MillibelsToGain(r.RoomHF); bits |= kGainHF; }
    // Without an LF ratio in this record, low frequencies decay as long as the mid band.
    if (has(DecayTimeBit)) {
        e.DecayTime = r.DecayTime;
        e.DecayTimeLF = r.DecayTime;
        bits |= kDecayTime | kDecayTimeLF;
    }
    // A product of two properties, so either change recomputes it; the defaults give 0.5 * 1.0 =
    // 0.5 seconds. No air absorption limit applies here.
    if (has(DecayTimeBit | DecayHFRatioBit)) { e.DecayTimeHF = r.DecayHFRatio * r.DecayTime; bits |= kDecayTimeHF; }
    if (has(ReflectionsBit)) { e.ReflectionsGain = MillibelsToGain(r.Reflections); bits |= kReflectionsGain; }
    if (has(ReflectionsDelayBit)) { e.ReflectionsDelay = r.ReflectionsDelay; bits |= kReflectionsDelay; }
    if (has(ReverbBit)) { e.LateGain = MillibelsToGain(r.Reverb); bits |= kLateGain; }
    if (has(ReverbDelayBit)) { e.LateDelay = r.ReverbDelay; bits |= kLateDelay; }
    if (has(HFReferenceBit)) { e.HFReference = r.HFReference; bits |= kHFReference; }
    e.ChangeMask |= bits;
}
