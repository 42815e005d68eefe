#include "outside/devicecontrol/effect_types.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "driver/control/effect_type_params.h"
#include "driver/control/reverb_fields.h"
#include "driver/effects/phoneme_table.h"
#include "platform/base/wide_string.h"

namespace dcs {

namespace {

// A field's name and unit, beside the driver's table of that record.
struct FieldName {
    const char* Name;
    const char* Unit = "";
    const char* const* Choices = nullptr;
};

constexpr const char* kModulationWaves[] = {"Sine", "Triangle"};
constexpr const char* kMorphWaves[] = {"Sine", "Triangle", "Sawtooth"};

const char* const* PhonemeNames()
{
    static const std::array<const char*, PhonemeCount> names = [] {
        std::array<const char*, PhonemeCount> all{};
        for (unsigned i = 0; i < PhonemeCount; ++i) all[i] = PhonemeTable[i].Name;
        return all;
    }();
    return names.data();
}

// A real's step: the largest power of ten that fits a hundred times into the range.
float StepOf(const EffectField& field)
{
    if (field.Kind != EffectFieldKind::Float) return 1.0f;
    const double hundredth = (static_cast<double>(field.High) - field.Low) / 100.0;
    return static_cast<float>(std::pow(10.0, std::floor(std::log10(hundredth))));
}

DWORD TypeOf(const EffectField& field)
{
    if (field.Kind == EffectFieldKind::Float) return KIVA_PARAM_REAL;
    return field.Kind == EffectFieldKind::Uint && field.Low == 0 && field.High == 1 ? KIVA_PARAM_SWITCH
                                                                                     : KIVA_PARAM_INTEGER;
}

EffectParam FromField(const EffectField& field, const FieldName& name)
{
    return {name.Name, name.Unit, TypeOf(field), field.Low, field.High, StepOf(field), field.Default, name.Choices};
}

// Every field of a record; the two tables must be of one length.
template <size_t N>
std::vector<EffectParam> FromTable(const EffectField (&fields)[N], const FieldName (&names)[N])
{
    std::vector<EffectParam> params;
    for (size_t i = 0; i < N; ++i) params.push_back(FromField(fields[i], names[i]));
    return params;
}

std::vector<EffectParam> WithMix(std::vector<EffectParam> params)
{
    params.push_back({"Mix", "%", KIVA_PARAM_REAL, 0.0f, 100.0f, 1.0f, 100.0f});
    return params;
}

// Ours: the driver has no such record.
constexpr EffectField kCompressorFields[] = {
    {EffectFieldKind::Float, -60.0f, 0.0f, -20.0f},
    {EffectFieldKind::Float, 1.0f, 20.0f, 4.0f},
    {EffectFieldKind::Float, 0.001f, 0.5f, 0.01f},
    {EffectFieldKind::Float, 0.01f, 3.0f, 0.2f},
    {EffectFieldKind::Float, 0.0f, 20.0f, 6.0f},
    {EffectFieldKind::Float, 0.0f, 24.0f, 0.0f},
    {EffectFieldKind::Uint, 0, 1, 0},
};
constexpr FieldName kCompressorNames[] = {{"Threshold", "dB"}, {"Ratio"},   {"Attack", "s"},  {"Release", "s"},
                                          {"Knee", "dB"},      {"Gain", "dB"}, {"RMS Detection"}};

constexpr FieldName kAutoWahNames[] = {{"Attack Time", "s"}, {"Release Time", "s"}, {"Resonance", "mB"},
                                       {"Peak Level", "mB"}};
constexpr FieldName kModulatedDelayNames[] = {{"Waveform", "", kModulationWaves},
                                              {"Phase", "deg"},
                                              {"Rate", "Hz"},
                                              {"Depth"},
                                              {"Feedback"},
                                              {"Delay", "s"}};
constexpr FieldName kDistortionNames[] = {
    {"Edge"}, {"Gain", "mB"}, {"Low-Pass Cutoff", "Hz"}, {"EQ Center", "Hz"}, {"EQ Bandwidth", "Hz"}};
constexpr FieldName kEchoNames[] = {{"Delay", "s"}, {"LR Delay", "s"}, {"Damping"}, {"Feedback"}, {"Spread"}};
constexpr FieldName kEqualizerNames[] = {
    {"Low Gain", "mB"},  {"Low Cutoff", "Hz"},   {"Mid 1 Gain", "mB"}, {"Mid 1 Center", "Hz"}, {"Mid 1 Width"},
    {"Mid 2 Gain", "mB"}, {"Mid 2 Center", "Hz"}, {"Mid 2 Width"},      {"High Gain", "mB"},    {"High Cutoff", "Hz"}};
constexpr FieldName kPitchNames[] = {{"Coarse Tune", "semitones"}, {"Fine Tune", "cents"}};

std::vector<EffectParam> VocalParams()
{
    const FieldName names[] = {{"Phoneme A", "", PhonemeNames()},
                               {"Phoneme A Coarse Tuning", "semitones"},
                               {"Phoneme B", "", PhonemeNames()},
                               {"Phoneme B Coarse Tuning", "semitones"},
                               {"Waveform", "", kMorphWaves},
                               {"Rate", "Hz"}};
    return FromTable(VocalMorpherTraits::Fields, names);
}

// The reverb record's scalar fields (not the pans, not the flags), then the flags' switches: the HF decay
// limit and the five follow-the-size switches that the editor locks together.
std::vector<EffectParam> ReverbParamList()
{
    const struct {
        ReverbRecordField Field;
        FieldName Name;
    } fields[] = {
        {ReverbFieldEnvironment, {"Environment"}},
        {ReverbFieldEnvironmentSize, {"Environment Size", "m"}},
        {ReverbFieldEnvironmentDiffusion, {"Environment Diffusion"}},
        {ReverbFieldRoom, {"Room", "mB"}},
        {ReverbFieldRoomHF, {"Room HF", "mB"}},
        {ReverbFieldRoomLF, {"Room LF", "mB"}},
        {ReverbFieldDecayTime, {"Decay Time", "s"}},
        {ReverbFieldDecayHFRatio, {"Decay HF Ratio"}},
        {ReverbFieldDecayLFRatio, {"Decay LF Ratio"}},
        {ReverbFieldReflections, {"Reflections", "mB"}},
        {ReverbFieldReflectionsDelay, {"Reflections Delay", "s"}},
        {ReverbFieldReverb, {"Reverb", "mB"}},
        {ReverbFieldReverbDelay, {"Reverb Delay", "s"}},
        {ReverbFieldEchoTime, {"Echo Time", "s"}},
        {ReverbFieldEchoDepth, {"Echo Depth"}},
        {ReverbFieldModulationTime, {"Modulation Time", "s"}},
        {ReverbFieldModulationDepth, {"Modulation Depth"}},
        {ReverbFieldAirAbsorptionHF, {"Air Absorption HF", "mB"}},
        {ReverbFieldHFReference, {"HF Reference", "Hz"}},
        {ReverbFieldLFReference, {"LF Reference", "Hz"}},
        {ReverbFieldRoomRolloffFactor, {"Room Rolloff Factor"}},
    };
    std::vector<EffectParam> params;
    for (const auto& f : fields) params.push_back(FromField(ReverbRecordFields[f.Field], f.Name));
    const auto flags = static_cast<DWORD>(ReverbRecordFields[ReverbFieldFlags].Default);
    const struct {
        const char* Name;
        DWORD Bit;
    } switches[] = {{"Decay HF Limit", 5},       {"Lock Decay Time", 0}, {"Lock Reflections", 1},
                    {"Lock Reflections Delay", 2}, {"Lock Reverb", 3},   {"Lock Reverb Delay", 4}};
    for (const auto& s : switches)
        params.push_back({s.Name, "", KIVA_PARAM_SWITCH, 0.0f, 1.0f, 1.0f, static_cast<float>((flags >> s.Bit) & 1)});
    return params;
}

// Parameter indices by block word. The reverb places its size and the five scaled values (the locked group)
// on the advanced slots 0 to 5 and the lock switches at bytes 56 to 72; the words no page reads hold the mix.
// The chorus and flanger put the waveform switch at byte 8.
const std::vector<EffectType>& BuildTypes()
{
    static const std::vector<EffectType> types = [] {
        std::vector<EffectType> all;
        all.push_back({KIVA_EFFECT_REVERB, u"Reverb", u"Reverb", KIVA_BLOCK_REVERB,
                       {5, 6, 7, 9, 11, 10, 12, 1, 8, 17, 4, 16, 15, 22, 23, 24, 25, 26, 27, 13, 14, 19, 18, 21, 20, 27,
                        27, 2, 0, 3},
                       WithMix(ReverbParamList())});
        all.push_back({KIVA_EFFECT_CHORUS, u"Chorus", u"Chorus", KIVA_BLOCK_CHORUS, {1, 0, 2, 3, 4, 5, 6},
                       WithMix(FromTable(ChorusTraits::Fields, kModulatedDelayNames))});
        all.push_back({KIVA_EFFECT_FLANGER, u"Flanger", u"Flanger", KIVA_BLOCK_FLANGER, {1, 0, 2, 3, 4, 5, 6},
                       WithMix(FromTable(FlangerTraits::Fields, kModulatedDelayNames))});
        all.push_back({KIVA_EFFECT_PITCH, u"Pitch Shifter", u"Pitch Shifter", KIVA_BLOCK_PITCH, {0, 1, 2},
                       WithMix(FromTable(PitchShifterTraits::Fields, kPitchNames))});
        all.push_back({KIVA_EFFECT_AUTOWAH, u"Auto-Wah", u"Auto Wah", KIVA_BLOCK_AUTOWAH, {0, 1, 2, 3, 4},
                       WithMix(FromTable(AutoWahTraits::Fields, kAutoWahNames))});
        all.push_back({KIVA_EFFECT_VOCAL, u"Vocal Morpher", u"Vocal Morpher", KIVA_BLOCK_VOCAL, {0, 1, 2, 3, 4, 5, 6},
                       WithMix(VocalParams())});
        all.push_back({KIVA_EFFECT_DISTORTION, u"Distortion", u"Distortion", KIVA_BLOCK_DISTORTION, {0, 1, 2, 3, 4, 5},
                       WithMix(FromTable(DistortionTraits::Fields, kDistortionNames))});
        all.push_back({KIVA_EFFECT_BANDEQ, u"Parametric EQ", u"4-Band EQ", KIVA_BLOCK_BANDEQ,
                       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, WithMix(FromTable(EqualizerTraits::Fields, kEqualizerNames))});
        all.push_back({KIVA_EFFECT_ECHO, u"Echo", u"Echo", KIVA_BLOCK_ECHO, {0, 1, 2, 3, 4},
                       WithMix(FromTable(EchoTraits::Fields, kEchoNames))});
        all.push_back({KIVA_EFFECT_COMPRESSOR, u"Compressor", u"Compressor", KIVA_BLOCK_COMPRESSOR,
                       {0, 1, 2, 3, 4, 5, 6, 7}, WithMix(FromTable(kCompressorFields, kCompressorNames))});
        return all;
    }();
    return types;
}

int Decimals(float step)
{
    int decimals = 0;
    for (double s = step; s < 0.999 && decimals < 6; s *= 10) ++decimals;
    return decimals;
}

float ParamFloat(DWORD word)
{
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

} // namespace

const std::vector<EffectType>& EffectTypes() { return BuildTypes(); }

UINT EffectTypeNumber(const GUID& id)
{
    const std::vector<EffectType>& types = EffectTypes();
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i].Id == id) return static_cast<UINT>(i + 1);
    return 0;
}

DWORD ParamWord(const EffectParam& param, float value)
{
    if (param.Type != KIVA_PARAM_REAL) return static_cast<DWORD>(static_cast<LONG>(value));
    DWORD word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

DWORD ParamDefault(const EffectParam& param) { return ParamWord(param, param.Default); }

bool ParamAccepts(const EffectParam& param, DWORD word)
{
    if (param.Type == KIVA_PARAM_REAL) {
        const float value = ParamFloat(word);
        return value >= param.Min && value <= param.Max;  // NaN fails both
    }
    const auto value = static_cast<LONG>(word);
    return value >= param.Min && value <= param.Max;
}

std::u16string ParamText(const EffectParam& param, DWORD word)
{
    char text[96];
    if (param.Choices) {
        const LONG choice = static_cast<LONG>(word) - static_cast<LONG>(param.Min);
        std::snprintf(text, sizeof text, "%s", param.Choices[choice]);
    } else if (param.Type == KIVA_PARAM_SWITCH) {
        std::snprintf(text, sizeof text, "%s", word ? "On" : "Off");
    } else if (param.Type == KIVA_PARAM_INTEGER) {
        std::snprintf(text, sizeof text, "%ld%s%s", static_cast<long>(static_cast<LONG>(word)), *param.Unit ? " " : "",
                      param.Unit);
    } else {
        std::snprintf(text, sizeof text, "%.*f%s%s", Decimals(param.Step), ParamFloat(word), *param.Unit ? " " : "",
                      param.Unit);
    }
    return Utf8ToUtf16Lossy(text);
}

} // namespace dcs
