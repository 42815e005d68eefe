#pragma once
// How one 3D voice is heard in the environment, one record per environmental API version: the buffer
// records of versions 1 to 3 and I3DL2 and the source records of versions 4 and 5. Request threads store a
// client's values; the render thread turns the record of the context's version into the voice's gains.
// Every record but version 1's is a table of 32-bit words (kind, range, default, change bit per word), in
// the order and widths of the set's all-values property.
#include <array>
#include <cstring>
#include <iterator>

#include "driver/control/context_params.h"
#include "driver/control/effect_type_params.h"
#include "driver/control/parameter_record.h"
#include "platform/base/guid.h"

class CEffectSlot;
class Ds3dBufferParams;
class I3dl2ListenerParams;
class Orb2ListenerParams;
class ReverbParams;

// ---- the word records ----

// A record of published 32-bit words over a table: field n has `Traits::Fields[n]` and change bit
// `Traits::Bits[n]`. `Extra` bits start set with the fields' (the parts the table does not hold).
template <class Traits>
class SourceWordRecord {
public:
    using Values = typename Traits::Values;
    static constexpr ULONG FieldCount = static_cast<ULONG>(std::size(Traits::Fields));
    static_assert(sizeof(Values) == FieldCount * sizeof(ULONG), "one word per field");
    static_assert(std::size(Traits::Bits) == FieldCount, "one bit per field");

    static constexpr ULONG FieldBits()
    {
        ULONG bits = 0;
        for (ULONG bit : Traits::Bits) bits |= bit;
        return bits;
    }
    static const EffectField& Field(ULONG n) { return Traits::Fields[n]; }

    explicit SourceWordRecord(Ds3dBufferParams* ds3d, ULONG extra = 0) : Masks(FieldBits() | extra), m_Ds3d(ds3d)
    {
        for (ULONG n = 0; n < FieldCount; ++n) m_Words[n] = EffectFieldDefault(Traits::Fields[n]);
    }
    SourceWordRecord(const SourceWordRecord&) = delete;
    SourceWordRecord& operator=(const SourceWordRecord&) = delete;

    // One field: refused outside its range; an equal value is accepted without a bit.
    bool SetField(ULONG n, ULONG word)
    {
        if (n >= FieldCount || !EffectFieldAccepts(Traits::Fields[n], word)) return false;
        if (EffectFieldDiffers(Traits::Fields[n], ReadParam(m_Words[n]), word)) {
            WriteParam(m_Words[n], word);
            Masks.Mark(Traits::Bits[n]);
        }
        return true;
    }
    template <class T> bool Set(ULONG n, T value)
    {
        static_assert(sizeof(T) == sizeof(ULONG));
        ULONG word;
        std::memcpy(&word, &value, sizeof(word));
        return SetField(n, word);
    }
    // Fields first .. first + count - 1 together: every one is checked before any is stored, and the bits
    // of those that differ are ORed at once.
    bool SetFields(ULONG first, ULONG count, const void* words)
    {
        ULONG w[FieldCount];
        if (first + count > FieldCount) return false;
        std::memcpy(w, words, count * sizeof(ULONG));
        for (ULONG i = 0; i < count; ++i)
            if (!EffectFieldAccepts(Traits::Fields[first + i], w[i])) return false;
        ULONG bits = 0;
        for (ULONG i = 0; i < count; ++i) {
            const ULONG n = first + i;
            if (EffectFieldDiffers(Traits::Fields[n], ReadParam(m_Words[n]), w[i])) {
                WriteParam(m_Words[n], w[i]);
                bits |= Traits::Bits[n];
            }
        }
        Masks.Mark(bits);
        return true;
    }
    // The same fields one by one: each valid one stored, each invalid one skipped; always accepted.
    bool SetFieldsEach(ULONG first, ULONG count, const void* words)
    {
        ULONG w[FieldCount];
        if (first + count > FieldCount) return false;
        std::memcpy(w, words, count * sizeof(ULONG));
        ULONG bits = 0;
        for (ULONG i = 0; i < count; ++i) {
            const ULONG n = first + i;
            if (EffectFieldAccepts(Traits::Fields[n], w[i]) &&
                EffectFieldDiffers(Traits::Fields[n], ReadParam(m_Words[n]), w[i])) {
                WriteParam(m_Words[n], w[i]);
                bits |= Traits::Bits[n];
            }
        }
        Masks.Mark(bits);
        return true;
    }

    ULONG Word(ULONG n) const { return ReadParam(m_Words[n]); }
    template <class T> T Get(ULONG n) const
    {
        const ULONG word = Word(n);
        T value;
        std::memcpy(&value, &word, sizeof(value));
        return value;
    }
    Values GetAll() const
    {
        ULONG w[FieldCount];
        for (ULONG n = 0; n < FieldCount; ++n) w[n] = Word(n);
        Values values;
        std::memcpy(&values, w, sizeof(values));
        return values;
    }
    bool SetAll(const Values& values) { return SetFields(0, FieldCount, &values); }
    ULONG Pending() const { return Masks.Pending(); }
    const Ds3dBufferParams* Ds3d() const { return m_Ds3d; }

    ParamChangeMask Masks;

protected:
    ULONG m_Words[FieldCount];
    Ds3dBufferParams* m_Ds3d;
};

// ---- version 1 ----

// The reverb mix: -1 automatic, else 0 to 1.
class Orb1BufferParams {
public:
    static constexpr float Automatic = -1.0f;
    static constexpr ULONG ReverbMixBit = 1;

    explicit Orb1BufferParams(Ds3dBufferParams* ds3d) : Masks(ReverbMixBit), m_Ds3d(ds3d) {}
    Orb1BufferParams(const Orb1BufferParams&) = delete;
    Orb1BufferParams& operator=(const Orb1BufferParams&) = delete;

    // The one clamping setter: NaN refused, exactly -1 kept, anything else taken into 0..1.
    bool SetReverbMix(float value);
    bool SetAll(const float* value) { return SetReverbMix(*value); }
    float ReverbMix() const { return ReadParam(m_ReverbMix); }
    ULONG Pending() const { return Masks.Pending(); }
    const Ds3dBufferParams* Ds3d() const { return m_Ds3d; }

    // Render thread: the two shares from the mix, or from distance and cone when it is automatic. `all`
    // recomputes them whatever changed.
    void UpdateGains(bool all);

    ParamChangeMask Masks;
    // Derived each period.
    float DirectShare = 0.0f;
    float ReverbShare = 0.0f;

private:
    float m_ReverbMix = Automatic;
    Ds3dBufferParams* m_Ds3d;
};

// ---- version 2 ----

struct Orb2BufferValues {
    LONG Direct;
    LONG DirectHF;
    LONG Room;
    LONG RoomHF;
    float RoomRolloffFactor;
    LONG Obstruction;
    float ObstructionLFRatio;
    LONG Occlusion;
    float OcclusionLFRatio;
    float OcclusionRoomRatio;
    LONG OutsideVolumeHF;
    float AirAbsorptionFactor;
    ULONG Flags;
};
static_assert(sizeof(Orb2BufferValues) == 52);

struct Orb2BufferTraits {
    using Values = Orb2BufferValues;
    static constexpr EffectField Fields[] = {
        {"Direct", EffectFieldKind::Int, -10000, 1000, 0},
        {"DirectHF", EffectFieldKind::Int, -10000, 0, 0},
        {"Room", EffectFieldKind::Int, -10000, 1000, 0},
        {"RoomHF", EffectFieldKind::Int, -10000, 0, 0},
        {"RoomRolloffFactor", EffectFieldKind::Float, 0.0f, 10.0f, 0.0f},
        {"Obstruction", EffectFieldKind::Int, -10000, 0, 0},
        {"ObstructionLFRatio", EffectFieldKind::Float, 0.0f, 1.0f, 0.0f},
        {"Occlusion", EffectFieldKind::Int, -10000, 0, 0},
        {"OcclusionLFRatio", EffectFieldKind::Float, 0.0f, 1.0f, 0.25f},
        {"OcclusionRoomRatio", EffectFieldKind::Float, 0.0f, 10.0f, 0.5f},
        {"OutsideVolumeHF", EffectFieldKind::Int, -10000, 0, 0},
        {"AirAbsorptionFactor", EffectFieldKind::Float, 0.0f, 10.0f, 0.0f},
        {"Flags", EffectFieldKind::Uint, 0, 7, 7},
    };
    // The room rolloff factor came late to this version: its bit follows the outside volume's.
    static constexpr ULONG Bits[] = {0x1, 0x2, 0x4, 0x8, 0x400, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x800, 0x1000};
};

// The derived gains of the buffer records of versions 2, 3 and I3DL2.
struct SourceRoomGains {
    float DirectGain = 0.0f;
    float DirectHFGain = 0.0f;
    float RoomGain = 0.0f;
    float RoomHFGain = 0.0f;
};

class Orb2BufferParams : public SourceWordRecord<Orb2BufferTraits>, public SourceRoomGains {
public:
    enum Place : ULONG { Direct, DirectHF, Room, RoomHF, RoomRolloffFactor, Obstruction, ObstructionLFRatio,
                         Occlusion, OcclusionLFRatio, OcclusionRoomRatio, OutsideVolumeHF, AirAbsorptionFactor,
                         Flags };
    explicit Orb2BufferParams(Ds3dBufferParams* ds3d) : SourceWordRecord(ds3d) {}

    // Render thread: the four gains from the record, the voice's geometry, its listener and the reverb of
    // effect slot 0; each is recomputed only when one of its sources changed, or always with `all`.
    void UpdateGains(const Orb2ListenerParams& reverb, bool all);

    bool SetDirect(LONG v) { return Set(Direct, v); }
    bool SetDirectHF(LONG v) { return Set(DirectHF, v); }
    bool SetRoom(LONG v) { return Set(Room, v); }
    bool SetRoomHF(LONG v) { return Set(RoomHF, v); }
    bool SetRoomRolloffFactor(float v) { return Set(RoomRolloffFactor, v); }
    bool SetObstruction(LONG v) { return Set(Obstruction, v); }
    bool SetObstructionLFRatio(float v) { return Set(ObstructionLFRatio, v); }
    bool SetOcclusion(LONG v) { return Set(Occlusion, v); }
    bool SetOcclusionLFRatio(float v) { return Set(OcclusionLFRatio, v); }
    bool SetOcclusionRoomRatio(float v) { return Set(OcclusionRoomRatio, v); }
    bool SetOutsideVolumeHF(LONG v) { return Set(OutsideVolumeHF, v); }
    bool SetAirAbsorptionFactor(float v) { return Set(AirAbsorptionFactor, v); }
    bool SetFlags(ULONG v) { return Set(Flags, v); }
};

// ---- versions 3, 4 and 5: the same eighteen words ----

struct Orb3BufferValues {
    LONG Direct;
    LONG DirectHF;
    LONG Room;
    LONG RoomHF;
    LONG Obstruction;
    float ObstructionLFRatio;
    LONG Occlusion;
    float OcclusionLFRatio;
    float OcclusionRoomRatio;
    float OcclusionDirectRatio;
    LONG Exclusion;
    float ExclusionLFRatio;
    LONG OutsideVolumeHF;
    float DopplerFactor;
    float RolloffFactor;
    float RoomRolloffFactor;
    float AirAbsorptionFactor;
    ULONG Flags;
};
static_assert(sizeof(Orb3BufferValues) == 72);

// The words' places, shared by the three versions.
enum SourceField : ULONG {
    SourceDirect, SourceDirectHF, SourceRoom, SourceRoomHF, SourceObstruction, SourceObstructionLFRatio,
    SourceOcclusion, SourceOcclusionLFRatio, SourceOcclusionRoomRatio, SourceOcclusionDirectRatio, SourceExclusion,
    SourceExclusionLFRatio, SourceOutsideVolumeHF, SourceDopplerFactor, SourceRolloffFactor,
    SourceRoomRolloffFactor, SourceAirAbsorptionFactor, SourceFlags, SourceMacroFxFactor
};

// The eighteen words, with the Doppler factor's default and the flags' top and default as a version has
// them.
constexpr std::array<EffectField, 18> SourceWordFields(float doppler, float flagsHigh, float flagsDefault)
{
    return {{
        {"Direct", EffectFieldKind::Int, -10000, 1000, 0},
        {"DirectHF", EffectFieldKind::Int, -10000, 0, 0},
        {"Room", EffectFieldKind::Int, -10000, 1000, 0},
        {"RoomHF", EffectFieldKind::Int, -10000, 0, 0},
        {"Obstruction", EffectFieldKind::Int, -10000, 0, 0},
        {"ObstructionLFRatio", EffectFieldKind::Float, 0.0f, 1.0f, 0.0f},
        {"Occlusion", EffectFieldKind::Int, -10000, 0, 0},
        {"OcclusionLFRatio", EffectFieldKind::Float, 0.0f, 1.0f, 0.25f},
        {"OcclusionRoomRatio", EffectFieldKind::Float, 0.0f, 10.0f, 1.5f},
        {"OcclusionDirectRatio", EffectFieldKind::Float, 0.0f, 10.0f, 1.0f},
        {"Exclusion", EffectFieldKind::Int, -10000, 0, 0},
        {"ExclusionLFRatio", EffectFieldKind::Float, 0.0f, 1.0f, 1.0f},
        {"OutsideVolumeHF", EffectFieldKind::Int, -10000, 0, 0},
        {"DopplerFactor", EffectFieldKind::Float, 0.0f, 10.0f, doppler},
        {"RolloffFactor", EffectFieldKind::Float, 0.0f, 10.0f, 0.0f},
        {"RoomRolloffFactor", EffectFieldKind::Float, 0.0f, 10.0f, 0.0f},
        {"AirAbsorptionFactor", EffectFieldKind::Float, 0.0f, 10.0f, 0.0f},
        {"Flags", EffectFieldKind::Uint, 0, flagsHigh, flagsDefault},
    }};
}

// Bit n for word n, for the first `count` words.
template <size_t N> constexpr std::array<ULONG, N> ValueOrderBits()
{
    std::array<ULONG, N> bits{};
    for (size_t n = 0; n < N; ++n) bits[n] = 1u << n;
    return bits;
}

struct Orb3BufferTraits {
    using Values = Orb3BufferValues;
    static constexpr auto Fields = SourceWordFields(0.0f, 7, 7);
    static constexpr auto Bits = ValueOrderBits<18>();
};

// The setters of the eighteen words and their groups, over a record whose words start with them.
template <class Record>
class SourceFieldSetters : public Record {
public:
    using Record::Record;
    bool SetDirect(LONG v) { return this->Set(SourceDirect, v); }
    bool SetDirectHF(LONG v) { return this->Set(SourceDirectHF, v); }
    bool SetRoom(LONG v) { return this->Set(SourceRoom, v); }
    bool SetRoomHF(LONG v) { return this->Set(SourceRoomHF, v); }
    bool SetObstruction(LONG v) { return this->Set(SourceObstruction, v); }
    bool SetObstructionLFRatio(float v) { return this->Set(SourceObstructionLFRatio, v); }
    bool SetOcclusion(LONG v) { return this->Set(SourceOcclusion, v); }
    bool SetOcclusionLFRatio(float v) { return this->Set(SourceOcclusionLFRatio, v); }
    bool SetOcclusionRoomRatio(float v) { return this->Set(SourceOcclusionRoomRatio, v); }
    bool SetOcclusionDirectRatio(float v) { return this->Set(SourceOcclusionDirectRatio, v); }
    bool SetExclusion(LONG v) { return this->Set(SourceExclusion, v); }
    bool SetExclusionLFRatio(float v) { return this->Set(SourceExclusionLFRatio, v); }
    bool SetOutsideVolumeHF(LONG v) { return this->Set(SourceOutsideVolumeHF, v); }
    bool SetDopplerFactor(float v) { return this->Set(SourceDopplerFactor, v); }
    bool SetRolloffFactor(float v) { return this->Set(SourceRolloffFactor, v); }
    bool SetRoomRolloffFactor(float v) { return this->Set(SourceRoomRolloffFactor, v); }
    bool SetAirAbsorptionFactor(float v) { return this->Set(SourceAirAbsorptionFactor, v); }
    bool SetFlags(ULONG v) { return this->Set(SourceFlags, v); }
    // Obstruction and its ratio; the four occlusion values; exclusion and its ratio: all or nothing.
    bool SetObstructionParameters(LONG obstruction, float lfRatio)
    {
        return SetPair(SourceObstruction, obstruction, lfRatio);
    }
    bool SetOcclusionParameters(LONG occlusion, float lfRatio, float roomRatio, float directRatio)
    {
        ULONG w[4];
        std::memcpy(&w[0], &occlusion, 4);
        std::memcpy(&w[1], &lfRatio, 4);
        std::memcpy(&w[2], &roomRatio, 4);
        std::memcpy(&w[3], &directRatio, 4);
        return this->SetFields(SourceOcclusion, 4, w);
    }
    bool SetExclusionParameters(LONG exclusion, float lfRatio) { return SetPair(SourceExclusion, exclusion, lfRatio); }

private:
    bool SetPair(ULONG first, LONG level, float ratio)
    {
        ULONG w[2];
        std::memcpy(&w[0], &level, 4);
        std::memcpy(&w[1], &ratio, 4);
        return this->SetFields(first, 2, w);
    }
};

class Orb3BufferParams : public SourceFieldSetters<SourceWordRecord<Orb3BufferTraits>>, public SourceRoomGains {
public:
    explicit Orb3BufferParams(Ds3dBufferParams* ds3d) : SourceFieldSetters(ds3d) {}

    // As version 2's, with the record's own distance rolloff and Doppler factor (it rewrites the voice's
    // pitch factor).
    void UpdateGains(const ReverbParams& reverb, bool all);
};

// ---- I3DL2 ----

struct I3dl2BufferValues {
    LONG Direct;
    LONG DirectHF;
    LONG Room;
    LONG RoomHF;
    float RoomRolloffFactor;
    LONG Obstruction;
    float ObstructionLFRatio;
    LONG Occlusion;
    float OcclusionLFRatio;
};
static_assert(sizeof(I3dl2BufferValues) == 36);

struct I3dl2BufferTraits {
    using Values = I3dl2BufferValues;
    static constexpr EffectField Fields[] = {
        {"Direct", EffectFieldKind::Int, -10000, 1000, 0},
        {"DirectHF", EffectFieldKind::Int, -10000, 0, 0},
        {"Room", EffectFieldKind::Int, -10000, 1000, 0},
        {"RoomHF", EffectFieldKind::Int, -10000, 0, 0},
        {"RoomRolloffFactor", EffectFieldKind::Float, 0.0f, 10.0f, 0.0f},
        {"Obstruction", EffectFieldKind::Int, -10000, 0, 0},
        {"ObstructionLFRatio", EffectFieldKind::Float, 0.0f, 1.0f, 0.0f},
        {"Occlusion", EffectFieldKind::Int, -10000, 0, 0},
        {"OcclusionLFRatio", EffectFieldKind::Float, 0.0f, 1.0f, 0.25f},
    };
    static constexpr auto Bits = ValueOrderBits<9>();
};

class I3dl2BufferParams : public SourceWordRecord<I3dl2BufferTraits>, public SourceRoomGains {
public:
    enum Place : ULONG { Direct, DirectHF, Room, RoomHF, RoomRolloffFactor, Obstruction, ObstructionLFRatio,
                         Occlusion, OcclusionLFRatio };
    explicit I3dl2BufferParams(Ds3dBufferParams* ds3d) : SourceWordRecord(ds3d) {}

    // As version 2's, without cone, air absorption or decay.
    void UpdateGains(const I3dl2ListenerParams& reverb, bool all);

    bool SetDirect(LONG v) { return Set(Direct, v); }
    bool SetDirectHF(LONG v) { return Set(DirectHF, v); }
    bool SetRoom(LONG v) { return Set(Room, v); }
    bool SetRoomHF(LONG v) { return Set(RoomHF, v); }
    bool SetRoomRolloffFactor(float v) { return Set(RoomRolloffFactor, v); }
    bool SetObstruction(LONG v) { return Set(Obstruction, v); }
    bool SetObstructionLFRatio(float v) { return Set(ObstructionLFRatio, v); }
    bool SetOcclusion(LONG v) { return Set(Occlusion, v); }
    bool SetOcclusionLFRatio(float v) { return Set(OcclusionLFRatio, v); }
    // The whole value and the two pairs store each valid field, skip each invalid one and always succeed.
    bool SetAll(const I3dl2BufferValues& values) { return SetFieldsEach(0, FieldCount, &values); }
    bool SetObstructionAll(LONG obstruction, float lfRatio) { return SetPairEach(Obstruction, obstruction, lfRatio); }
    bool SetOcclusionAll(LONG occlusion, float lfRatio) { return SetPairEach(Occlusion, occlusion, lfRatio); }

private:
    bool SetPairEach(ULONG first, LONG level, float ratio)
    {
        ULONG w[2];
        std::memcpy(&w[0], &level, 4);
        std::memcpy(&w[1], &ratio, 4);
        return SetFieldsEach(first, 2, w);
    }
};

// ---- versions 4 and 5: the words, a send per effect slot and the active slots ----

// What a source sends to one effect slot.
struct SourceSendParams {
    LONG Send;
    LONG SendHF;
    LONG Occlusion;
    float OcclusionLFRatio;
    float OcclusionRoomRatio;
    float OcclusionDirectRatio;
    LONG Exclusion;
    float ExclusionLFRatio;
};
static_assert(sizeof(SourceSendParams) == 32);

inline constexpr EffectField SourceSendFields[] = {
    {"Send", EffectFieldKind::Int, -10000, 0, 0},
    {"SendHF", EffectFieldKind::Int, -10000, 0, 0},
    {"Occlusion", EffectFieldKind::Int, -10000, 0, 0},
    {"OcclusionLFRatio", EffectFieldKind::Float, 0.0f, 1.0f, 0.25f},
    {"OcclusionRoomRatio", EffectFieldKind::Float, 0.0f, 10.0f, 1.5f},
    {"OcclusionDirectRatio", EffectFieldKind::Float, 0.0f, 10.0f, 1.0f},
    {"Exclusion", EffectFieldKind::Int, -10000, 0, 0},
    {"ExclusionLFRatio", EffectFieldKind::Float, 0.0f, 1.0f, 1.0f},
};
constexpr ULONG SourceSendWords = static_cast<ULONG>(std::size(SourceSendFields));
static_assert(sizeof(SourceSendParams) == SourceSendWords * sizeof(ULONG));

struct Orb5SourceValues : Orb3BufferValues {
    float MacroFxFactor;
};
static_assert(sizeof(Orb5SourceValues) == 76);

struct Orb4SourceTraits {
    using Values = Orb3BufferValues;
    static constexpr auto Fields = SourceWordFields(1.0f, 7, 7);
    static constexpr auto Bits = ValueOrderBits<18>();
    static constexpr ULONG Version = 4;
    static constexpr ULONG ListEntries = 2;
    static constexpr ULONG ListBit = 0x40000;
};

constexpr std::array<EffectField, 19> Orb5SourceFields()
{
    std::array<EffectField, 19> fields{};
    const auto words = SourceWordFields(1.0f, 63, 23);
    for (size_t n = 0; n < words.size(); ++n) fields[n] = words[n];
    fields[SourceMacroFxFactor] = {"MacroFxFactor", EffectFieldKind::Float, 0.0f, 1.0f, 1.0f};
    return fields;
}

constexpr std::array<ULONG, 19> Orb5SourceBits()
{
    std::array<ULONG, 19> bits{};
    const auto words = ValueOrderBits<17>();
    for (size_t n = 0; n < words.size(); ++n) bits[n] = words[n];
    bits[SourceFlags] = 0x40000;
    bits[SourceMacroFxFactor] = 0x20000;
    return bits;
}

struct Orb5SourceTraits {
    using Values = Orb5SourceValues;
    static constexpr auto Fields = Orb5SourceFields();
    static constexpr auto Bits = Orb5SourceBits();
    static constexpr ULONG Version = 5;
    static constexpr ULONG ListEntries = 4;
    static constexpr ULONG ListBit = 0x80000;
};

// Send change bits of slot i: i for the send levels, 4 + i the occlusion values, 8 + i the exclusion values.
constexpr ULONG SendLevelBit(ULONG slot) { return 1u << slot; }
constexpr ULONG SendOcclusionBit(ULONG slot) { return 1u << (4 + slot); }
constexpr ULONG SendExclusionBit(ULONG slot) { return 1u << (8 + slot); }
constexpr ULONG AllSendBits = 0xFFF;
constexpr ULONG SourceSlotCount = 4;

// The cone's average levels that limit a source's room sends, kept with the values they came from: a moving
// voice keeps its cone, so they are worked out again only when one of those changes.
class SourceConeLimits {
public:
    // Room and RoomHF for the cone of `b`, the source's flags and its OutsideVolumeHF.
    void Update(const Ds3dBufferParams& b, ULONG flags, LONG outsideVolumeHF);

    float Room = 0.0f;
    float RoomHF = 0.0f;

private:
    bool m_Known = false;
    LONG m_OutsideVolume = 0;
    ULONG m_Inside = 0;
    ULONG m_Outside = 0;
    ULONG m_Flags = 0;
    LONG m_OutsideVolumeHF = 0;
};

template <class Traits>
class OrbSourceParams : public SourceFieldSetters<SourceWordRecord<Traits>> {
public:
    static constexpr ULONG ListEntries = Traits::ListEntries;
    static constexpr ULONG ListBit = Traits::ListBit;

    using ContextBlock = OrbContextParams<Traits::Version>;

    explicit OrbSourceParams(Ds3dBufferParams* ds3d);

    bool SetMacroFxFactor(float v)
        requires(Traits::Version == 5)
    {
        return this->Set(SourceMacroFxFactor, v);
    }

    // Slot 0 to 3, which the caller guarantees. Each checks all its values before it stores any; the
    // stores are not compared, so an accepted call always sets its bits.
    bool SetSendParameters(ULONG slot, LONG send, LONG sendHF);
    bool SetAllSendParameters(ULONG slot, const SourceSendParams& values);
    bool SetOcclusionSendParameters(ULONG slot, LONG occlusion, float lfRatio, float roomRatio, float directRatio);
    bool SetExclusionSendParameters(ULONG slot, LONG exclusion, float lfRatio);
    SourceSendParams GetSendParameters(ULONG slot) const;

    // Entry 0 to ListEntries - 1: no slot, the listener's primary slot, or one of this version's four.
    bool SetActiveFxSlot(ULONG entry, const GUID& guid);
    GUID GetActiveFxSlot(ULONG entry) const;
    ULONG SendPending() const { return SendMasks.Pending(); }

    // Render thread: the direct path, the active slots and a send per slot, from the record, the voice's
    // geometry, its listener, the context block and the four effect slots (null for none), and the voice's
    // pitch factor. Each value is recomputed only when one of its sources changed, or always with `all`.
    void UpdateGains(CEffectSlot* const (&slots)[SourceSlotCount], const ContextBlock& context, bool all);

    ParamChangeMask SendMasks{AllSendBits};
    // Derived each period.
    ULONG ActiveSlotMask = 0;
    float DirectGain = 0.0f;
    float DirectHFGain = 0.0f;
    float SendGain[SourceSlotCount] = {};
    float SendHFGain[SourceSlotCount] = {};
    LONG DirectLevel = 0;
    LONG DirectHFLevel = 0;
    // The HF reference of the reverb in the context's primary slot, 0 when that slot holds none.
    float PrimaryHFReference = 0.0f;

private:
    // Words `first` .. of slot `slot`'s send, checked, then stored and marked with `bits`.
    bool StoreSendWords(ULONG slot, ULONG first, ULONG count, const ULONG* words, ULONG bits);

    ULONG m_Sends[SourceSlotCount][SourceSendWords];
    ULONG m_ActiveList[ListEntries][sizeof(GUID) / sizeof(ULONG)];
    SourceConeLimits m_Cone;
};

using Orb4SourceParams = OrbSourceParams<Orb4SourceTraits>;
using Orb5SourceParams = OrbSourceParams<Orb5SourceTraits>;
extern template class OrbSourceParams<Orb4SourceTraits>;
extern template class OrbSourceParams<Orb5SourceTraits>;
