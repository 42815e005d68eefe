/*
 * Supplies the constant data that describes each adapter value, along with the speaker
 * configurations and the equaliser band names. A ValueId is the position of its row in kTable, and
 * Spec turns the id into that row, from which callers read the range, the default and the event to
 * raise. Three small constexpr helpers build the rows that share a pattern, and the remaining rows
 * are written out in full. Because position carries the meaning, compile-time checks compare the
 * table with the enum. Nothing here changes at run time.
 */
#include "outside/devicecontrol/value_table.h"

#include <iterator>

#include "outside/devicecontrol/kiva_interfaces.h"

namespace dcs {

namespace {

// A float cannot hold 4294967295, so this rounds up to 4294967296. As a maximum it lets every
// DWORD through when the comparison is made in float; the bound itself does not fit in a DWORD.
constexpr float kBig = 4294967295.0f;

// The bands share one event and one first parameter, so the fixed second parameter is what tells a
// listener which band moved: a change of EqBand3 reports 3, not the new level.
constexpr ValueSpec Band(const char16_t* name, UINT band)
{
    return {name, ValueKind::Float, -12, 12, 0.5f, 0, KIVASPI_EVENT_ACTIVITY_GRAPHIC_EQ, KIVA_P1_EQ_BAND, P2Rule::Fixed, band};
}

// For values whose event uses the common on/off parameter. The rule OnOff makes the second
// parameter a code for on or off instead of the raw 0 or 1.
constexpr ValueSpec Switch(const char16_t* name, UINT event, float def = 0)
{
    return {name, ValueKind::Dword, 0, 1, 1, def, event, KIVA_P1_ONOFF, P2Rule::OnOff, 0};
}

// For whole numbers from 0 to max where the event carries the new value itself. Two-state values
// such as SubGainOn use it as well, with max 1, when their event has a first parameter of its own.
constexpr ValueSpec Choice(const char16_t* name, float max, UINT event, UINT p1, float def = 0)
{
    return {name, ValueKind::Dword, 0, max, 1, def, event, p1, P2Rule::Value, 0};
}

// A new row goes in at the same position as its id in ValueId, since the row does not store the
// id. The order of fields is name, kind, minimum, maximum, step, default, event, then the two
// parameters and the fixed number. Event 0 stores without raising, as for Redirect. Rate holds a
// code and not a frequency: the codes run from 1 to 4, and the default 2 means kRateHertz[1],
// 48000.
constexpr ValueSpec kTable[] = {
    Switch(u"EqOn", KIVASPI_EVENT_ACTIVITY_GRAPHIC_EQ),
    Band(u"EqBand0", 0), Band(u"EqBand1", 1), Band(u"EqBand2", 2), Band(u"EqBand3", 3), Band(u"EqBand4", 4),
    Band(u"EqBand5", 5), Band(u"EqBand6", 6), Band(u"EqBand7", 7), Band(u"EqBand8", 8), Band(u"EqBand9", 9),
    {u"EqPreAmp", ValueKind::Float, -24, 0, 0.5f, 0, KIVASPI_EVENT_ACTIVITY_GRAPHIC_EQ, KIVA_P1_EQ_PREAMP, P2Rule::Zero, 0},
    Switch(u"BassBoostOn", KIVASPI_EVENT_BASS_BOOST),
    {u"BassBoostLevel", ValueKind::Float, 0, 12, 0.5f, 0, KIVASPI_EVENT_BASS_BOOST, 0xC0000301, P2Rule::Zero, 0},
    {u"BassBoostFrequency", ValueKind::Float, 10, 200, 1, 10, KIVASPI_EVENT_BASS_BOOST, 0xC0000302, P2Rule::Zero, 0},
    Switch(u"BassManagementOn", KIVASPI_EVENT_BASS_MANAGEMENT),
    {u"Crossover", ValueKind::Float, 10, 200, 1, 10, KIVASPI_EVENT_BASS_MANAGEMENT, 0xC0000302, P2Rule::Value, 0},
    {u"SubGainLevel", ValueKind::Float, 0, 20, 0.5f, 0, KIVASPI_EVENT_BASS_MANAGEMENT, 0xC0000D01, P2Rule::Zero, 0},
    Choice(u"SubGainOn", 1, KIVASPI_EVENT_BASS_MANAGEMENT, 0xC0000D02, 1),
    Switch(u"GlintizerOn", KIVASPI_EVENT_ACTIVITY_PDP),
    {u"GlintizerAmount", ValueKind::Float, 0, 100, 1, 50, KIVASPI_EVENT_ACTIVITY_PDP, 0xC0000A02, P2Rule::Value, 0},
    Switch(u"OrbOn", KIVASPI_EVENT_ACTIVITY_ORB),
    {u"OrbLevel", ValueKind::Float, -60, 12, 0.5f, -6, KIVASPI_EVENT_ACTIVITY_ORB, 0x80000401, P2Rule::Zero, 0},
    Choice(u"DolbyState", 1, KIVASPI_EVENT_ACTIVITY_DOLBYDIGITAL, 0xC0000B01),
    Choice(u"DolbyProLogic", 2, KIVASPI_EVENT_ACTIVITY_DOLBYDIGITAL, 0xC0000B02),
    Choice(u"DolbyDigitalEx", 2, KIVASPI_EVENT_ACTIVITY_DOLBYDIGITAL, 0xC0000B03),
    Choice(u"DolbyDynamicRange", 2, KIVASPI_EVENT_ACTIVITY_DOLBYDIGITAL, 0xC0000B04),
    Choice(u"DolbyOutput", 2, KIVASPI_EVENT_ACTIVITY_DOLBYDIGITAL, 0xC0000B05),
    Choice(u"DigitalBoost", 1, KIVASPI_EVENT_ACTIVITY_DOLBYDIGITAL, 0xC0000B06),
    Choice(u"DtsState", 1, KIVASPI_EVENT_ACTIVITY_DTS, 0xC0000C01),
    Choice(u"DtsMode", 2, KIVASPI_EVENT_ACTIVITY_DTS, 0xC0000C02),
    Choice(u"DtsOutput", 2, KIVASPI_EVENT_ACTIVITY_DTS, 0xC0000C03),
    Switch(u"AgcOn", KIVASPI_EVENT_2066),
    Switch(u"BitMatchOn", KIVASPI_EVENT_ACTIVITY_OUTPUTBITMATCH),
    Switch(u"BitAccurateOn", KIVASPI_EVENT_BITACCURATE),
    {u"MicMix", ValueKind::Float, -12.5f, 12.5f, 0.5f, 0, KIVASPI_EVENT_MICMIX, 0x80000401, P2Rule::Zero, 0},
    {u"MixerFx3", ValueKind::Dword, 0, 100, 1, 100, KIVASPI_EVENT_MIXERFX, 3, P2Rule::Value, 0},
    {u"MixerFx4097", ValueKind::Dword, 0, 100, 1, 100, KIVASPI_EVENT_MIXERFX, 4097, P2Rule::Value, 0},
    {u"MixerFx4098", ValueKind::Dword, 0, 100, 1, 100, KIVASPI_EVENT_MIXERFX, 4098, P2Rule::Value, 0},
    {u"HeadphoneItem1", ValueKind::Dword, 0, kBig, 1, 0, KIVASPI_EVENT_HEADPHONE, KIVA_P1_ITEM, P2Rule::Fixed, 1},
    {u"HeadphoneItem2", ValueKind::Dword, 0, kBig, 1, 0, KIVASPI_EVENT_HEADPHONE, KIVA_P1_ITEM, P2Rule::Fixed, 2},
    {u"Rate", ValueKind::Dword, 1, std::size(kRateHertz), 1, 2, KIVASPI_EVENT_PERFORMANCE, KIVA_P1_ITEM, P2Rule::Zero, 0},
    {u"Depth", ValueKind::Dword, 0, 1, 1, 0, KIVASPI_EVENT_PERFORMANCE, KIVA_P1_ITEM, P2Rule::Zero, 0},
    {u"Redirect", ValueKind::Dword, 0, 1, 1, 0, 0, 0, P2Rule::Zero, 0},
    // A change of configuration raises more than one event (Adapter::RaiseValue).
    {u"SpeakerConfig", ValueKind::Dword, 0, kSpeakerConfigCount - 1, 1, 0, KIVASPI_EVENT_ACTIVITY_SPKCFG, KIVA_P1_SPKCFG,
     P2Rule::Value, 0},
    {u"ModeOption", ValueKind::Dword, 0, kBig, 1, 0, 0, 0, P2Rule::Zero, 0},
    {u"ClaimAll", ValueKind::Dword, 0, 1, 1, 0, 0, 0, P2Rule::Zero, 0},
    {u"ClaimModes", ValueKind::Dword, 0, kBig, 1, 0, 0, 0, P2Rule::Zero, 0},
    // Presets on and off raise codes of their own (Adapter::RaiseValue).
    {u"OrbPresetsOn", ValueKind::Dword, 0, 1, 1, 1, 0, 0, P2Rule::Zero, 0},
    {u"OrbEnvironment", ValueKind::Dword, 0, kOrbCustomEnvironment, 1, 0, KIVASPI_EVENT_ORB_PRESET, KIVA_P1_PRESET_ACTIVE,
     P2Rule::Zero, 0},
    Choice(u"UpmixOn", 1, KIVASPI_EVENT_ACTIVITY_UPMIX, KIVA_P1_UPMIX_ONOFF),
    {u"UpmixLevel", ValueKind::Float, -100, 100, 1, 0, KIVASPI_EVENT_ACTIVITY_UPMIX, KIVA_P1_UPMIX_LEVEL, P2Rule::Zero, 0},
    Choice(u"HoloB", 1, KIVASPI_EVENT_ACTIVITY_UPMIX, KIVA_P1_HOLO_STATE),
    // 2 or 4; the feature refuses 3.
    Choice(u"HoloMode", 4, KIVASPI_EVENT_ACTIVITY_UPMIX, KIVA_P1_HOLO_MODE, 2),
    Choice(u"HoloSet1", 2, KIVASPI_EVENT_ACTIVITY_UPMIX, KIVA_P1_HOLO_SETTING1),
    Choice(u"HoloSet2", 2, KIVASPI_EVENT_ACTIVITY_UPMIX, KIVA_P1_HOLO_SETTING2),
    Choice(u"HoloSet3", 2, KIVASPI_EVENT_ACTIVITY_UPMIX, KIVA_P1_HOLO_SETTING3),
    {u"SpdifOutRate", ValueKind::Dword, 6, 8, 1, 7, KIVASPI_EVENT_SPDIF_OUT, KIVA_P1_SPDIF_OUT_RATE, P2Rule::Value, 0},
    {u"SpdifIn0ModeA", ValueKind::Dword, 0, 1, 1, 0, KIVASPI_EVENT_SPDIF_IN, KIVA_P1_SPDIF_IN, P2Rule::Fixed, 0},
    {u"SpdifIn0ModeB", ValueKind::Dword, 0, 1, 1, 0, KIVASPI_EVENT_SPDIF_IN, KIVA_P1_SPDIF_IN, P2Rule::Fixed, 0},
    {u"SpdifIn1ModeA", ValueKind::Dword, 0, 1, 1, 0, KIVASPI_EVENT_SPDIF_IN, KIVA_P1_SPDIF_IN, P2Rule::Fixed, 1},
    {u"SpdifIn1ModeB", ValueKind::Dword, 0, 1, 1, 0, KIVASPI_EVENT_SPDIF_IN, KIVA_P1_SPDIF_IN, P2Rule::Fixed, 1},
    {u"JackFunction", ValueKind::Dword, 0, 2, 1, 0, KIVASPI_EVENT_JACK, KIVA_P1_JACK_FUNCTION, P2Rule::Fixed, kMultiFunctionJack},
};

// Compares the text, because == on two literals would compare addresses, which need not match for
// equal strings.
constexpr bool SameName(const char16_t* a, const char16_t* b)
{
    // Testing only a for its end is enough: if b ends first, the characters differ and the loop
    // stops. For "Eq" and "EqOn" it stops at a's terminator facing 'O', so the result is false.
    for (; *a && *a == *b; ++a, ++b) {}
    return *a == *b;
}

// The table follows the ids one for one.
static_assert(std::size(kTable) == kValueCount);
// The size check catches a missing or extra row, and these anchors catch a shift between them. For
// example, kEqBand9 is 1 + 9 = 10 and must land on the row EqBand9. Two neighbours swapped between
// anchors still compile, so check the order by eye. The id kClaimMask goes with the name
// ClaimModes.
static_assert(SameName(kTable[kEqBand9].Name, u"EqBand9") && SameName(kTable[kSubGainOn].Name, u"SubGainOn") &&
              SameName(kTable[kDtsOutput].Name, u"DtsOutput") && SameName(kTable[kMixerFx4098].Name, u"MixerFx4098") &&
              SameName(kTable[kSpeakerConfig].Name, u"SpeakerConfig") && SameName(kTable[kClaimMask].Name, u"ClaimModes") &&
              SameName(kTable[kHoloSet3].Name, u"HoloSet3") && SameName(kTable[kJackFunction].Name, u"JackFunction"));

} // namespace

// The id is not checked, so it must be below kValueCount. The reference stays valid for the life
// of the program.
const ValueSpec& Spec(ValueId id) { return kTable[id]; }

// The index is the raw id stored under kSpeakerConfig, so reordering rows would change the meaning
// of stored values, and Headphones must stay at kHeadphonesConfig, 1. In each row the mask has as
// many bits set as Speakers plus Lfe: 0x63F has eight, for 7 + 1. The side layouts use bits 0x600
// where 5.1 uses 0x30.
const SpeakerConfig kSpeakerConfigs[kSpeakerConfigCount] = {
    {"2/2.1 Speakers", 2, 0, KIVA_SPKCFG_STEREO, 0x3},
    {"Headphones", 2, 0, KIVA_SPKCFG_HEADPHONES, 0x3},
    {"4/4.1 Speakers", 4, 0, KIVA_SPKCFG_QUAD, 0x33},
    {"5.1 Speakers", 5, 1, KIVA_SPKCFG_FIVE_ONE, 0x3F},
    {"6.1 Speakers", 6, 1, KIVA_SPKCFG_SIX_ONE, 0x13F},
    {"7.1 Speakers", 7, 1, KIVA_SPKCFG_SEVEN_ONE, 0x63F},
    {"4/4.1 Side Speakers", 4, 0, KIVA_SPKCFG_QUAD_SIDE, 0x603},
    {"5.1 Side Speakers", 5, 1, KIVA_SPKCFG_FIVE_ONE_SIDE, 0x60F},
    {"6.1 Side Speakers", 6, 1, KIVA_SPKCFG_SIX_ONE_SIDE, 0x70F},
};

// Indexed by band number, so entry 5, "1k", names the value kEqBand0 + 5. The extern declaration
// in the header gives this const array external linkage.
const char* const kEqBandNames[10] = {"31", "62", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"};

} // namespace dcs
