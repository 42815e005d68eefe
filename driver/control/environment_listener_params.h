#pragma once
// The reverb's environment records of the older listener interfaces: version 1 (an environment with volume,
// decay time and damping), version 2 (the listener's room record) and I3DL2. Request threads write them through
// their setters; the render thread converts the changed fields into the reverb's parameter block.
#include "driver/control/parameter_record.h"
#include "driver/control/reverb_params.h"
#include "driver/effects/reverb_conversion.h"

// ---- version 1 ----

// The 16-byte all-values property.
struct Orb1ReverbValues {
    ULONG Environment;
    float Volume;
    float DecayTime;
    float Damping;
};
static_assert(sizeof(Orb1ReverbValues) == 16);

// Per environment: the row's own values, and the damping's shape S and room-HF scale K (mB) of its conversion.
struct Orb1EnvironmentRow {
    float Volume;
    float DecayTime;
    float Damping;
    float DampingShape;
    float RoomHFScale;
};
constexpr ULONG Orb1EnvironmentCount = 26;
extern const Orb1EnvironmentRow Orb1EnvironmentTable[Orb1EnvironmentCount];

class Orb1ReverbParams {
public:
    static constexpr ULONG EnvironmentBit = 1;
    static constexpr ULONG VolumeBit = 2;
    static constexpr ULONG DecayTimeBit = 4;
    static constexpr ULONG DampingBit = 8;
    static constexpr ULONG DefaultMask = DefaultsLoadedBit | 0xF;

    // Cleared: all fields 0, no bits.
    Orb1ReverbParams() = default;
    Orb1ReverbParams(const Orb1ReverbParams&) = delete;
    Orb1ReverbParams& operator=(const Orb1ReverbParams&) = delete;

    void SetDefaults();
    void ClearChanges() { Masks.ClearChanges(); }

    // Any value: the row of min(index, 25).
    bool SetEnvironment(ULONG index);
    // NaN is refused; anything else is clamped (0..1, 0.1..20, 0..2).
    bool SetVolume(float value);
    bool SetDecayTime(float value);
    bool SetDamping(float value);
    // The environment's row, then the three values over it; refused whole when one of them is NaN.
    bool SetAll(const Orb1ReverbValues& value);

    Orb1ReverbValues GetAll() const;
    ULONG Pending() const { return Masks.Pending(); }
    void ToEngineParams(ReverbEngineParams& engine);

    Orb1ReverbValues Published{};
    ParamChangeMask Masks;
};

// ---- versions 2 and I3DL2 ----

// The change bits of the nine room fields both listener records start with, in the same order.
struct ListenerRoomBits {
    static constexpr ULONG RoomBit = 1;
    static constexpr ULONG RoomHFBit = 2;
    static constexpr ULONG RoomRolloffFactorBit = 4;
    static constexpr ULONG DecayTimeBit = 8;
    static constexpr ULONG DecayHFRatioBit = 16;
    static constexpr ULONG ReflectionsBit = 32;
    static constexpr ULONG ReflectionsDelayBit = 64;
    static constexpr ULONG ReverbBit = 128;
    static constexpr ULONG ReverbDelayBit = 256;
};

// The 56-byte all-values property.
struct Orb2ListenerValues {
    LONG Room;
    LONG RoomHF;
    float RoomRolloffFactor;
    float DecayTime;
    float DecayHFRatio;
    LONG Reflections;
    float ReflectionsDelay;
    LONG Reverb;
    float ReverbDelay;
    ULONG Environment;
    float EnvironmentSize;
    float EnvironmentDiffusion;
    float AirAbsorptionHF;
    ULONG Flags;
};
static_assert(sizeof(Orb2ListenerValues) == 56);

class Orb2ListenerParams : public ListenerRoomBits {
public:
    static constexpr ULONG EnvironmentBit = 512;
    static constexpr ULONG EnvironmentSizeBit = 1024;
    static constexpr ULONG EnvironmentDiffusionBit = 2048;
    static constexpr ULONG AirAbsorptionHFBit = 4096;
    static constexpr ULONG FlagsBit = 8192;
    static constexpr ULONG DefaultMask = DefaultsLoadedBit | 0x3FFF;

    Orb2ListenerParams() = default;
    Orb2ListenerParams(const Orb2ListenerParams&) = delete;
    Orb2ListenerParams& operator=(const Orb2ListenerParams&) = delete;

    void SetDefaults();
    void ClearChanges() { Masks.ClearChanges(); }

    // Refuse (false, nothing changed) values outside their ranges; true when accepted, changed or not.
    bool SetRoom(LONG value);
    bool SetRoomHF(LONG value);
    bool SetRoomRolloffFactor(float value);
    bool SetDecayTime(float value);
    bool SetDecayHFRatio(float value);
    bool SetReflections(LONG value);
    bool SetReflectionsDelay(float value);
    bool SetReverb(LONG value);
    bool SetReverbDelay(float value);
    // 0..25: the reverb preset of that index.
    bool SetEnvironment(ULONG index);
    // 1..100: the flagged values follow the size from their bases.
    bool SetEnvironmentSize(float size);
    bool SetEnvironmentDiffusion(float value);
    bool SetAirAbsorptionHF(float value);
    bool SetFlags(ULONG value);
    // The whole record; a finite size outside 1..100 is taken clamped.
    bool SetAll(const Orb2ListenerValues& value);

    Orb2ListenerValues GetAll() const;
    ULONG Pending() const { return Masks.Pending(); }
    float HFDecayTime() const { return m_HFDecayTime; }
    void ToEngineParams(ReverbEngineParams& engine);

    Orb2ListenerValues Published{};
    ParamChangeMask Masks;

private:
    // The five size-scaled values.
    enum Scaled { ScaledReverb, ScaledReverbDelay, ScaledDecayTime, ScaledReflections, ScaledReflectionsDelay,
                  ScaledCount };

    template <class T>
    bool SetScaled(T& field, T& base, Scaled which, T value, T low, T high, ULONG bit);
    // Base value := current value and base size := current size.
    void Rebase(Scaled which);
    // Every base from the current values, at `size`.
    void RebaseAll(float size);
    // Stores every field of a whole record that differs (the size as given) and marks them at once.
    void StoreAll(const Orb2ListenerValues& value);

    LONG m_BaseReverb = 0;
    float m_BaseReverbDelay = 0.0f;
    float m_BaseDecayTime = 0.0f;
    LONG m_BaseReflections = 0;
    float m_BaseReflectionsDelay = 0.0f;
    float m_BaseSize[ScaledCount] = {};
    float m_HFDecayTime = 0.0f;
};

// The 48-byte all-values property.
struct I3dl2ListenerValues {
    LONG Room;
    LONG RoomHF;
    float RoomRolloffFactor;
    float DecayTime;
    float DecayHFRatio;
    LONG Reflections;
    float ReflectionsDelay;
    LONG Reverb;
    float ReverbDelay;
    float Diffusion;
    float Density;
    float HFReference;
};
static_assert(sizeof(I3dl2ListenerValues) == 48);

class I3dl2ListenerParams : public ListenerRoomBits {
public:
    static constexpr ULONG DiffusionBit = 512;
    static constexpr ULONG DensityBit = 1024;
    static constexpr ULONG HFReferenceBit = 2048;
    static constexpr ULONG DefaultMask = DefaultsLoadedBit | 0xFFF;

    I3dl2ListenerParams() = default;
    I3dl2ListenerParams(const I3dl2ListenerParams&) = delete;
    I3dl2ListenerParams& operator=(const I3dl2ListenerParams&) = delete;

    void SetDefaults();
    void ClearChanges() { Masks.ClearChanges(); }

    // Refuse (false, nothing changed) values outside their ranges; true when accepted, changed or not.
    bool SetRoom(LONG value);
    bool SetRoomHF(LONG value);
    bool SetRoomRolloffFactor(float value);
    bool SetDecayTime(float value);
    bool SetDecayHFRatio(float value);
    bool SetReflections(LONG value);
    bool SetReflectionsDelay(float value);
    bool SetReverb(LONG value);
    bool SetReverbDelay(float value);
    bool SetDiffusion(float value);
    bool SetDensity(float value);
    bool SetHFReference(float value);
    bool SetAll(const I3dl2ListenerValues& value);

    I3dl2ListenerValues GetAll() const;
    ULONG Pending() const { return Masks.Pending(); }
    void ToEngineParams(ReverbEngineParams& engine);

    I3dl2ListenerValues Published{};
    ParamChangeMask Masks;
};
