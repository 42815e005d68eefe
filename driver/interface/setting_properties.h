#pragma once
// The property a client sets each stored control value through: one table, in the order spatifex-play
// sends its --set values, read by every client that names a stored value (the tool, the device-control
// server).
#include <array>

#include "driver/interface/driver_property_sets.h"
#include "driver/interface/stored_values.h"

// A value's property on the filter: its set and id, and for a band or an output mode the 32-bit index
// that follows the KSPROPERTY.
struct SettingProperty {
    static constexpr ULONG kNoIndex = 0xFFFFFFFF;

    StateValue Value;
    const GUID* Set;
    ULONG Id;
    ULONG Index = kNoIndex;
};

namespace setting_rows {

constexpr SettingProperty Row(StateValue value, const GUID& set, ULONG id)
{
    return {value, &set, id, SettingProperty::kNoIndex};
}
constexpr SettingProperty Indexed(StateValue value, ULONG offset, const GUID& set, ULONG id)
{
    return {static_cast<StateValue>(static_cast<ULONG>(value) + offset), &set, id, offset};
}

using S = StateValue;

// In sending order: the speakers first (what the bass stages and the upmix answer depends on them), then
// each set's on/off value before the values that answer only while it is on.
inline constexpr auto kSettingRows = std::to_array<SettingProperty>({
    Row(S::SpeakerConfiguration, ORVPROPSETID_Speakers, 0),
    Row(S::SpeakerGeometry, ORVPROPSETID_Speakers, 1),
    Row(S::SpeakerIgnoreDSConfiguration, ORVPROPSETID_Speakers, 2),
    Row(S::DolbyDecodeEnable, ORVPROPSETID_DolbyDecode, 0),
    Row(S::DolbyDecodePrologic, ORVPROPSETID_DolbyDecode, 1),
    Row(S::DolbyDecodeEx, ORVPROPSETID_DolbyDecode, 2),
    Row(S::DolbyDecodeDynamicRangeComp, ORVPROPSETID_DolbyDecode, 3),
    Row(S::DolbyDecodeSpeakerRemap, ORVPROPSETID_DolbyDecode, 4),
    Row(S::DtsDecodeEnable, ORVPROPSETID_DtsDecode, 0),
    Row(S::DtsDecodeEs, ORVPROPSETID_DtsDecode, 1),
    Row(S::DtsDecodeSpeakerRemap, ORVPROPSETID_DtsDecode, 2),
    Row(S::EqualiserEnable, ORVPROPSETID_Equaliser, 0),
    Indexed(S::EqualiserBandLevel0, 0, ORVPROPSETID_Equaliser, 1),
    Indexed(S::EqualiserBandLevel0, 1, ORVPROPSETID_Equaliser, 1),
    Indexed(S::EqualiserBandLevel0, 2, ORVPROPSETID_Equaliser, 1),
    Indexed(S::EqualiserBandLevel0, 3, ORVPROPSETID_Equaliser, 1),
    Indexed(S::EqualiserBandLevel0, 4, ORVPROPSETID_Equaliser, 1),
    Indexed(S::EqualiserBandLevel0, 5, ORVPROPSETID_Equaliser, 1),
    Indexed(S::EqualiserBandLevel0, 6, ORVPROPSETID_Equaliser, 1),
    Indexed(S::EqualiserBandLevel0, 7, ORVPROPSETID_Equaliser, 1),
    Indexed(S::EqualiserBandLevel0, 8, ORVPROPSETID_Equaliser, 1),
    Indexed(S::EqualiserBandLevel0, 9, ORVPROPSETID_Equaliser, 1),
    Row(S::EqualiserPreampLevel, ORVPROPSETID_Equaliser, 2),
    Row(S::BassBoostEnable, ORVPROPSETID_BassBoost, 0),
    Row(S::BassBoostLevel, ORVPROPSETID_BassBoost, 1),
    Row(S::BassBoostFrequency, ORVPROPSETID_BassBoost, 2),
    Row(S::BassManagementEnable, ORVPROPSETID_BassManagement, 0),
    Row(S::BassManagementFrequency, ORVPROPSETID_BassManagement, 1),
    Row(S::BassManagementSubwooferLevel, ORVPROPSETID_BassManagement, 2),
    Row(S::GlintizerEnable, ORVPROPSETID_Glintizer, 0),
    Row(S::GlintizerPercentage, ORVPROPSETID_Glintizer, 1),
    Row(S::StereoDuplicationEnable, ORVPROPSETID_StereoDuplication, 0),
    Row(S::StereoDuplicationFocus, ORVPROPSETID_StereoDuplication, 1),
    Indexed(S::StereoUpmixEnable0, 0, ORVPROPSETID_StereoUpmix, 0),
    Indexed(S::StereoUpmixEnable0, 1, ORVPROPSETID_StereoUpmix, 0),
    Indexed(S::StereoUpmixEnable0, 2, ORVPROPSETID_StereoUpmix, 0),
    Indexed(S::StereoUpmixFocus0, 0, ORVPROPSETID_StereoUpmix, 1),
    Indexed(S::StereoUpmixFocus0, 1, ORVPROPSETID_StereoUpmix, 1),
    Indexed(S::StereoUpmixFocus0, 2, ORVPROPSETID_StereoUpmix, 1),
    Row(S::GlobalReverbEnable, ORVPROPSETID_GlobalReverb, 0),
    Row(S::GlobalReverbLevel, ORVPROPSETID_GlobalReverb, 1),
    // The environment loads its preset into every field, so it goes before the fields it would overwrite.
    Row(S::GlobalReverbEnvironment, DSPROPSETID_ORB30_ListenerProperties, 2),
    Row(S::GlobalReverbEnvironmentSize, DSPROPSETID_ORB30_ListenerProperties, 3),
    Row(S::GlobalReverbEnvironmentDiffusion, DSPROPSETID_ORB30_ListenerProperties, 4),
    Row(S::GlobalReverbRoom, DSPROPSETID_ORB30_ListenerProperties, 5),
    Row(S::GlobalReverbRoomHF, DSPROPSETID_ORB30_ListenerProperties, 6),
    Row(S::GlobalReverbRoomLF, DSPROPSETID_ORB30_ListenerProperties, 7),
    Row(S::GlobalReverbDecayTime, DSPROPSETID_ORB30_ListenerProperties, 8),
    Row(S::GlobalReverbDecayHFRatio, DSPROPSETID_ORB30_ListenerProperties, 9),
    Row(S::GlobalReverbDecayLFRatio, DSPROPSETID_ORB30_ListenerProperties, 10),
    Row(S::GlobalReverbReflections, DSPROPSETID_ORB30_ListenerProperties, 11),
    Row(S::GlobalReverbReflectionsDelay, DSPROPSETID_ORB30_ListenerProperties, 12),
    Row(S::GlobalReverbReflectionsPan, DSPROPSETID_ORB30_ListenerProperties, 13),
    Row(S::GlobalReverbReverb, DSPROPSETID_ORB30_ListenerProperties, 14),
    Row(S::GlobalReverbReverbDelay, DSPROPSETID_ORB30_ListenerProperties, 15),
    Row(S::GlobalReverbReverbPan, DSPROPSETID_ORB30_ListenerProperties, 16),
    Row(S::GlobalReverbEchoTime, DSPROPSETID_ORB30_ListenerProperties, 17),
    Row(S::GlobalReverbEchoDepth, DSPROPSETID_ORB30_ListenerProperties, 18),
    Row(S::GlobalReverbModulationTime, DSPROPSETID_ORB30_ListenerProperties, 19),
    Row(S::GlobalReverbModulationDepth, DSPROPSETID_ORB30_ListenerProperties, 20),
    Row(S::GlobalReverbAirAbsorptionHF, DSPROPSETID_ORB30_ListenerProperties, 21),
    Row(S::GlobalReverbHFReference, DSPROPSETID_ORB30_ListenerProperties, 22),
    Row(S::GlobalReverbLFReference, DSPROPSETID_ORB30_ListenerProperties, 23),
    Row(S::GlobalReverbRoomRolloffFactor, DSPROPSETID_ORB30_ListenerProperties, 24),
    Row(S::GlobalReverbFlags, DSPROPSETID_ORB30_ListenerProperties, 25),
});

} // namespace setting_rows

inline constexpr const auto& SettingProperties = setting_rows::kSettingRows;
// Every stored value goes through a property: one row each.
static_assert(SettingProperties.size() == kStateValueCount);

// The row of a stored value (every value has one).
constexpr const SettingProperty& SettingPropertyOf(StateValue value)
{
    for (const SettingProperty& row : SettingProperties)
        if (row.Value == value) return row;
    return SettingProperties[0];
}
