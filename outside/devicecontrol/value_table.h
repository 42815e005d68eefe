#pragma once
// Every simulated value of an adapter: its registry name, range, default, and the event a change raises.
#include <cstddef>
#include <cstring>

#include "platform/base/guid.h"
#include "platform/base/windows_types.h"

namespace dcs {

enum class ValueKind { Dword, Float };
// Parameter 2 of a change's event: the value, zero, on/off code, or a fixed number (a band, an item).
enum class P2Rule { Value, Zero, OnOff, Fixed };

struct ValueSpec {
    const char16_t* Name;
    ValueKind Kind;
    float Min, Max, Step, Default;
    UINT Event;  // 0: stored silently
    UINT P1;
    P2Rule P2;
    UINT P2Fixed;
};

enum ValueId : size_t {
    kEqOn, kEqBand0, kEqBand9 = kEqBand0 + 9, kEqPreAmp,
    kBassBoostOn, kBassBoostLevel, kBassBoostFrequency,
    kBassManagementOn, kCrossover, kSubGainLevel, kSubGainOn,
    kGlintizerOn, kGlintizerAmount,
    kOrbOn, kOrbLevel,
    kDolbyState, kDolbyProLogic, kDolbyDigitalEx, kDolbyDynamicRange, kDolbyOutput, kDigitalBoost,
    kDtsState, kDtsMode, kDtsOutput,
    kAgcOn, kBitMatchOn, kBitAccurateOn,
    kMicMix,
    kMixerFx3, kMixerFx4097, kMixerFx4098,
    kHeadphoneItem1, kHeadphoneItem2,
    kRate, kDepth, kRedirect,
    kSpeakerConfig,
    kModeOption, kClaimAll, kClaimMask,
    kOrbPresetsOn, kOrbEnvironment,
    kUpmixOn, kUpmixLevel, kHoloB, kHoloMode, kHoloSet1, kHoloSet2, kHoloSet3,
    kSpdifOutRate, kSpdifIn0ModeA, kSpdifIn0ModeB, kSpdifIn1ModeA, kSpdifIn1ModeB,
    kJackFunction,
    kValueCount
};

const ValueSpec& Spec(ValueId id);

// A float value's raw form (its bits), and back.
inline DWORD Bits(float value)
{
    DWORD raw;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}
inline float FloatOf(DWORD raw)
{
    float value;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

// The speaker configurations the server lists, by raw id.
struct SpeakerConfig {
    const char* Name;
    DWORD Speakers;
    DWORD Lfe;
    GUID Config;
    DWORD Mask;
};
constexpr UINT kHeadphonesConfig = 1;
extern const SpeakerConfig kSpeakerConfigs[9];
constexpr UINT kSpeakerConfigCount = 9;

// The ORB environments: the driver's fifteen rows; 15 is the custom one.
constexpr DWORD kOrbEnvironmentCount = 15;
constexpr DWORD kOrbCustomEnvironment = 15;

// The jacks in list order; the multi-function jack is the last.
constexpr UINT kMultiFunctionJack = 7;

// The sample rates (Hz) of the rate codes 1 to 4 that the performance screen and the Studio's rate list share.
inline constexpr DWORD kRateHertz[] = {44100, 48000, 96000, 192000};

// The ten band names (Hz) of the graphic equaliser.
extern const char* const kEqBandNames[10];

} // namespace dcs
