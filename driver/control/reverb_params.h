#pragma once
// The reverb's parameter record: what the effect-slot sets of versions 4 and 5, the version-3 listener set
// and the global reverb publish. Besides its 24 properties it keeps, per size-scaled property, the value and
// the environment size at which that value was last set, so that a new size re-scales from there and a
// return to the old size restores the value. Its conversion fills the engine's parameter block.
#include "driver/control/parameter_record.h"
#include "driver/interface/reverb_fields.h"
#include "driver/effects/reverb_conversion.h"

struct ReverbVector {
    float X, Y, Z;
};
constexpr ReverbVector NoPan{0.0f, 0.0f, 0.0f};

// The published record, byte for byte the all-parameters value.
struct ReverbValues {
    ULONG Environment;
    float EnvironmentSize;
    float EnvironmentDiffusion;
    LONG Room;
    LONG RoomHF;
    LONG RoomLF;
    float DecayTime;
    float DecayHFRatio;
    float DecayLFRatio;
    LONG Reflections;
    float ReflectionsDelay;
    ReverbVector ReflectionsPan;
    LONG Reverb;
    float ReverbDelay;
    ReverbVector ReverbPan;
    float EchoTime;
    float EchoDepth;
    float ModulationTime;
    float ModulationDepth;
    float AirAbsorptionHF;
    float HFReference;
    float LFReference;
    float RoomRolloffFactor;
    ULONG Flags;
};
static_assert(sizeof(ReverbValues) == 112 && sizeof(ReverbValues) == ReverbRecordFieldCount * sizeof(ULONG));

constexpr ULONG ReverbPresetCount = 26;
constexpr ULONG ReverbCustomEnvironment = 26;
// Entry 0 is the default record.
extern const ReverbValues ReverbPresetTable[ReverbPresetCount];

// Flags: which properties follow the environment size, and the HF decay limit.
constexpr ULONG ReverbFlagDecayTime = 0x01;
constexpr ULONG ReverbFlagReflections = 0x02;
constexpr ULONG ReverbFlagReflectionsDelay = 0x04;
constexpr ULONG ReverbFlagReverb = 0x08;
constexpr ULONG ReverbFlagReverbDelay = 0x10;
constexpr ULONG ReverbFlagDecayHFLimit = 0x20;
constexpr ULONG ReverbFlagEchoTime = 0x40;
constexpr ULONG ReverbFlagModulationTime = 0x80;

// Change bit n of property n.
constexpr ULONG ReverbBit(ULONG n) { return 1u << n; }
constexpr ULONG ReverbAllProperties = 0x00FFFFFF;

// What a record's full reset (its defaults bit) converts to: the engine block of preset 0, every field marked.
ReverbEngineParams ReverbBaseEngineValues();

// The size scaling the reverb records share. A scaled value clamped, NaN giving the lower bound.
float ClampScaledValue(float v, float low, float high);
// trunc(log10(ratio) x perDecade), in single precision.
LONG ReverbLevelStep(float ratio, float perDecade);
// The reverb level at a new size from its base. With the decay following the size, the level falls 2000 mB per
// decade while the scaled decay stays within 20 s and 3000 beyond it; a change across 20 s first moves the
// level's base to the size at the crossing. Without, 3000 mB per decade.
LONG ScaleReverbLevel(LONG& baseReverb, float& baseReverbSize, bool decayFollows, float baseDecay,
                      float decayBaseSize, float size, float oldSize);

// A pan vector as azimuth (degrees) and spread (1 all around, 0 fully directional).
void ReverbPanToDirection(const ReverbVector& pan, float& azimuth, float& spread);

class ReverbParams {
public:
    // Cleared: all fields 0, no bits.
    ReverbParams() = default;
    ReverbParams(const ReverbParams&) = delete;
    ReverbParams& operator=(const ReverbParams&) = delete;

    void ClearChanges();
    void SetDefaults();
    ULONG TakeChanges() { return Masks.TakeChanges(); }

    // Refuse (false, nothing changed) values outside their ranges; true when accepted, changed or not.
    bool SetAll(const ReverbValues& value);
    bool SetEnvironment(ULONG index);
    bool SetEnvironmentSize(float size);
    bool SetEnvironmentDiffusion(float value);
    bool SetRoom(LONG value);
    bool SetRoomHF(LONG value);
    bool SetRoomLF(LONG value);
    bool SetDecayTime(float value);
    bool SetDecayHFRatio(float value);
    bool SetDecayLFRatio(float value);
    bool SetReflections(LONG value);
    bool SetReflectionsDelay(float value);
    bool SetReflectionsPan(const ReverbVector& value);
    bool SetReverb(LONG value);
    bool SetReverbDelay(float value);
    bool SetReverbPan(const ReverbVector& value);
    bool SetEchoTime(float value);
    bool SetEchoDepth(float value);
    bool SetModulationTime(float value);
    bool SetModulationDepth(float value);
    bool SetAirAbsorptionHF(float value);
    bool SetHFReference(float value);
    bool SetLFReference(float value);
    bool SetRoomRolloffFactor(float value);
    bool SetFlags(ULONG value);

    // Render thread: takes the changes and writes the converted values, with their bits, into the block.
    void ToEngineParams(ReverbEngineParams& engine);

    // The published values, each word read whole.
    ReverbValues GetAll() const;
    ULONG Pending() const { return Masks.Pending(); }
    ULONG Marker() const { return PresetMarker; }
    float HFDecayTime() const { return m_HFDecayTime; }

    ReverbValues Published{};
    ULONG PresetMarker = 0;
    ParamChangeMask Masks;

private:
    // The seven size-scaled properties, in base order.
    enum Scaled { ScaledReverb, ScaledReverbDelay, ScaledDecayTime, ScaledReflections, ScaledReflectionsDelay,
                  ScaledEchoTime, ScaledModulationTime, ScaledCount };

    void ApplyRecord(const ReverbValues& record);
    void MarkCustom(ULONG bits);
    template <class T>
    bool SetProperty(T& field, T value, ReverbRecordField limits, ULONG bit);
    template <class T>
    bool SetScaled(T& field, T& base, Scaled which, T value, ReverbRecordField limits, ULONG bit);
    bool SetPan(ReverbVector& field, const ReverbVector& value, ReverbRecordField x, ULONG bit);
    // Base value := current value and base size := current size for one scaled property.
    void Rebase(Scaled which);

    LONG m_BaseReverb = 0;
    float m_BaseReverbDelay = 0.0f;
    float m_BaseDecayTime = 0.0f;
    LONG m_BaseReflections = 0;
    float m_BaseReflectionsDelay = 0.0f;
    float m_BaseEchoTime = 0.0f;
    float m_BaseModulationTime = 0.0f;
    float m_BaseSize[ScaledCount] = {};
    float m_HFDecayTime = 0.0f;
};
