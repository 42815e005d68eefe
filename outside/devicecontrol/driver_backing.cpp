/*
 * Maps the server's feature values to the effects driver's stored values and converts raw values
 * between the two forms. DriverRows builds the table on first use, DriverRowOf finds a value's row
 * in it, and ToDriver and FromDriver choose their arithmetic by that row's conversion. Separate
 * helpers translate between speaker configurations, masks and stereo output modes, and tie a
 * property set to its capability byte. No driver call is made here; callers move the converted
 * values themselves.
 */
#include "outside/devicecontrol/driver_backing.h"

#include <bitset>
#include <cmath>
#include <cstring>

namespace dcs {

namespace {

using S = StateValue;
constexpr Conversion kSwitch = Conversion::Switch, kMb = Conversion::Millibels, kWhole = Conversion::Whole;

// Relies on both enumerations numbering the bands consecutively: band 3 gives kEqBand0 + 3 and
// EqualiserBandLevel0 + 3. The band is not checked, so callers keep it within 0 to 9.
DriverRow Band(ULONG band)
{
    return {static_cast<ValueId>(kEqBand0 + band), static_cast<S>(static_cast<ULONG>(S::EqualiserBandLevel0) + band), kMb,
            &ORVPROPSETID_Equaliser};
}

} // namespace

const std::vector<DriverRow>& DriverRows()
{
    // Initialised once, even with several threads calling, and not changed afterwards, so the row
    // pointers DriverRowOf returns stay valid.
    static const std::vector<DriverRow> rows = [] {
        std::vector<DriverRow> r = {{kEqOn, S::EqualiserEnable, kSwitch, &ORVPROPSETID_Equaliser}};
        for (ULONG band = 0; band < 10; ++band) r.push_back(Band(band));
        // Kept apart so that the ten bands land between the equaliser switch and the pre-amp, in
        // value order. Rows that stop after the probe set are Plain and not shadowed.
        const std::vector<DriverRow> rest = {
            {kEqPreAmp, S::EqualiserPreampLevel, kMb, &ORVPROPSETID_Equaliser},
            {kBassBoostOn, S::BassBoostEnable, kSwitch, &ORVPROPSETID_BassBoost},
            {kBassBoostLevel, S::BassBoostLevel, kMb, &ORVPROPSETID_BassBoost, Backing::Plain, true},
            {kBassBoostFrequency, S::BassBoostFrequency, kWhole, &ORVPROPSETID_BassBoost, Backing::Plain, true},
            {kBassManagementOn, S::BassManagementEnable, kSwitch, &ORVPROPSETID_BassManagement},
            {kCrossover, S::BassManagementFrequency, kWhole, &ORVPROPSETID_BassManagement, Backing::Plain, true},
            {kSubGainLevel, S::BassManagementSubwooferLevel, kMb, &ORVPROPSETID_BassManagement, Backing::SubGain, true},
            {kGlintizerOn, S::GlintizerEnable, kSwitch, &ORVPROPSETID_Glintizer},
            {kGlintizerAmount, S::GlintizerPercentage, kWhole, &ORVPROPSETID_Glintizer},
            {kOrbOn, S::GlobalReverbEnable, kSwitch, &ORVPROPSETID_GlobalReverb},
            {kOrbLevel, S::GlobalReverbLevel, kMb, &ORVPROPSETID_GlobalReverb},
            {kDolbyState, S::DolbyDecodeEnable, Conversion::Inverted, &ORVPROPSETID_DolbyDecode},
            {kDolbyProLogic, S::DolbyDecodePrologic, Conversion::Identity, &ORVPROPSETID_DolbyDecode},
            {kDolbyDigitalEx, S::DolbyDecodeEx, Conversion::Identity, &ORVPROPSETID_DolbyDecode},
            {kDolbyDynamicRange, S::DolbyDecodeDynamicRangeComp, Conversion::Identity, &ORVPROPSETID_DolbyDecode},
            {kDolbyOutput, S::DolbyDecodeSpeakerRemap, Conversion::Identity, &ORVPROPSETID_DolbyDecode},
            {kDtsState, S::DtsDecodeEnable, Conversion::Inverted, &ORVPROPSETID_DtsDecode},
            {kDtsMode, S::DtsDecodeEs, Conversion::Identity, &ORVPROPSETID_DtsDecode},
            {kDtsOutput, S::DtsDecodeSpeakerRemap, Conversion::Identity, &ORVPROPSETID_DtsDecode},
            {kSpeakerConfig, S::SpeakerConfiguration, Conversion::Identity, &ORVPROPSETID_Speakers, Backing::Speakers},
            {kOrbEnvironment, S::GlobalReverbEnvironment, Conversion::Identity, &ORVPROPSETID_GlobalReverb},
            // The current output mode's upmix value, or duplication's on duplication-only cards.
            {kUpmixOn, S::StereoUpmixEnable0, kSwitch, &ORVPROPSETID_StereoUpmix, Backing::StereoMode},
            {kUpmixLevel, S::StereoUpmixFocus0, kWhole, &ORVPROPSETID_StereoUpmix, Backing::StereoMode},
        };
        r.insert(r.end(), rest.begin(), rest.end());
        return r;
    }();
    return rows;
}

const DriverRow* DriverRowOf(ValueId id)
{
    for (const DriverRow& row : DriverRows())
        if (row.Id == id) return &row;
    return nullptr;
}

LONG ToDriver(const DriverRow& row, DWORD raw)
{
    switch (row.How) {
    case Conversion::Switch: return raw ? 1 : 0;
    // Rounds instead of truncating because few decimal fractions are exact in a float: 0.29 dB is
    // stored slightly low, and truncation would give 28 mB instead of 29.
    case Conversion::Millibels: return static_cast<LONG>(std::lround(static_cast<double>(FloatOf(raw)) * 100.0));
    case Conversion::Whole: return static_cast<LONG>(std::lround(FloatOf(raw)));
    // Any non-zero choice becomes 0, so a round trip through the driver returns 1 for it, whatever
    // it was.
    case Conversion::Inverted: return raw == 0 ? 1 : 0;
    case Conversion::Identity: break;
    }
    return static_cast<LONG>(raw);
}

DWORD FromDriver(const DriverRow& row, LONG value)
{
    switch (row.How) {
    case Conversion::Switch: return value ? 1 : 0;
    // The double divisor keeps the fraction: -350 mB becomes -3.5 dB, where an integer division
    // would give -3.
    case Conversion::Millibels: return Bits(static_cast<float>(value / 100.0));
    case Conversion::Whole: return Bits(static_cast<float>(value));
    case Conversion::Inverted: return value == 0 ? 1 : 0;
    case Conversion::Identity: break;
    }
    return static_cast<DWORD>(value);
}

ULONG StereoOutputModeOf(DWORD config)
{
    if (config == kHeadphonesConfig) return 0;
    // The range check must come before the table is indexed. A configuration beyond the table
    // counts as multichannel, 2.
    return config < kSpeakerConfigCount && kSpeakerConfigs[config].Mask == 0x3 ? 1 : 2;
}

DWORD SpeakerConfigOf(ULONG mask, LONG geometry)
{
    // Headphones and stereo share mask 0x3, so only the geometry tells them apart. This is also
    // why the loop below passes over the headphones entry.
    if (mask == 0x3) return geometry == -1 ? kHeadphonesConfig : 0;
    if (mask == 0xFF) mask = kSpeakerConfigs[5].Mask;
    DWORD best = 0;
    size_t bestBits = 0;
    for (DWORD id = 0; id < kSpeakerConfigCount; ++id) {
        if (id == kHeadphonesConfig) continue;
        if (kSpeakerConfigs[id].Mask == mask) return id;
        // Counts the speakers both masks share. The strict comparison lets the lowest id win a
        // tie, and a mask that shares none yields configuration 0.
        const size_t bits = std::bitset<32>(kSpeakerConfigs[id].Mask & mask).count();
        if (bits > bestBits) {
            best = id;
            bestBits = bits;
        }
    }
    return best;
}

std::optional<size_t> CapabilityOf(const GUID& set)
{
    struct Gate {
        const GUID* Set;
        size_t Byte;
    };
    static const Gate kGates[] = {
        {&ORVPROPSETID_DolbyDecode, 0},     {&ORVPROPSETID_DtsDecode, 1},        {&ORVPROPSETID_GlobalReverb, 11},
        {&ORVPROPSETID_BassBoost, 12},      {&ORVPROPSETID_BassManagement, 13}, {&ORVPROPSETID_Glintizer, 14},
        {&ORVPROPSETID_StereoDuplication, 15}, {&ORVPROPSETID_StereoUpmix, 16}, {&ORVPROPSETID_Equaliser, 17},
    };
    // Compares the GUIDs' contents, not their addresses, so the caller may pass its own copy. A
    // set without a capability byte, such as ORVPROPSETID_Speakers, gives nullopt.
    for (const Gate& gate : kGates)
        if (*gate.Set == set) return gate.Byte;
    return std::nullopt;
}

} // namespace dcs
