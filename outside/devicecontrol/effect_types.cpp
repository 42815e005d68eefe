/*
 * Builds the catalogue of effect types the server offers, joining the driver's field tables with
 * the units and choice texts those lack. BuildTypes assembles it once, and the lookups and the
 * parameter helpers work on its entries. A parameter value travels as a 32-bit word: float bits
 * for a real, a signed integer otherwise. Parameter order is the shared key, because unit tables,
 * reverb places and block indices all count by it, so reordering one means reordering the others.
 */
#include "outside/devicecontrol/effect_types.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>

#include "driver/interface/effect_fields.h"
#include "driver/interface/reverb_fields.h"
#include "driver/interface/phoneme_table.h"
#include "platform/base/wide_string.h"

namespace dcs {

namespace {

// What the driver's table of a record does not say: a field's unit and the texts of its values.
struct FieldUnit {
    // Empty and not null when there is no unit, because ParamText reads its first character to
    // decide on the space.
    const char* Unit = "";
    // Needs one text for each value from the field's Low to its High, as ParamText indexes it by
    // the value minus the minimum.
    const char* const* Choices = nullptr;
};

constexpr const char* kModulationWaves[] = {"Sine", "Triangle"};
constexpr const char* kMorphWaves[] = {"Sine", "Triangle", "Sawtooth"};

const char* const* PhonemeNames()
{
    // Gathers the table's names into the plain pointer array that Choices expects. It is static
    // because the parameters keep pointing into it after the return.
    static const std::array<const char*, PhonemeCount> names = [] {
        std::array<const char*, PhonemeCount> all{};
        for (unsigned i = 0; i < PhonemeCount; ++i) all[i] = PhonemeTable[i].Name;
        return all;
    }();
    return names.data();
}

// A field name as words: "DecayHFRatio" is "Decay HF Ratio", "PhonemeACoarseTuning" "Phoneme A Coarse Tuning".
const char* Spaced(const char* name)
{
    static std::mutex lock;
    // Each string sits in its own allocation, so the pointers handed out survive the vector's
    // growth; short strings stored directly would move with their characters. Every call adds an
    // entry, even for a repeated name, so call this only while building tables that are built
    // once.
    static std::vector<std::unique_ptr<std::string>> kept;
    std::string words;
    for (size_t i = 0; name[i]; ++i) {
        const char c = name[i];
        const bool upper = c >= 'A' && c <= 'Z';
        if (i > 0 && upper) {
            const char before = name[i - 1];
            const bool afterLower = (before >= 'a' && before <= 'z') || (before >= '0' && before <= '9');
            // Finds the last capital of a run, which begins the next word: in "DecayHFRatio" the R
            // follows F and precedes a, so it is split off, while F precedes R and stays with H.
            // Reading one character ahead reaches at most the terminating zero.
            const bool startsWord = before >= 'A' && before <= 'Z' && name[i + 1] >= 'a' && name[i + 1] <= 'z';
            if (afterLower || startsWord) words += ' ';
        }
        words += c;
    }
    // The parameter tables live as long as the process; so do their names.
    std::lock_guard guard(lock);
    kept.push_back(std::make_unique<std::string>(std::move(words)));
    return kept.back()->c_str();
}

// A real's step: the largest power of ten that fits a hundred times into the range.
float StepOf(const EffectField& field)
{
    if (field.Kind != EffectFieldKind::Float) return 1.0f;
    // Needs High above Low, or the logarithm has no finite result. The compressor's Ratio, 1 to
    // 20, gives 0.19 and so a step of 0.1; its Attack, 0.001 to 0.5, gives about 0.005 and a step
    // of 0.001.
    const double hundredth = (static_cast<double>(field.High) - field.Low) / 100.0;
    return static_cast<float>(std::pow(10.0, std::floor(std::log10(hundredth))));
}

DWORD TypeOf(const EffectField& field)
{
    // An unsigned field from 0 to 1, such as RMSDetection, becomes a switch; a signed one of that
    // range stays an integer. ParamText looks at the choices before the type, so a two-way field
    // with choice texts shows those and not On or Off.
    if (field.Kind == EffectFieldKind::Float) return KIVA_PARAM_REAL;
    return field.Kind == EffectFieldKind::Uint && field.Low == 0 && field.High == 1 ? KIVA_PARAM_SWITCH
                                                                                     : KIVA_PARAM_INTEGER;
}

EffectParam FromField(const EffectField& field, const FieldUnit& unit)
{
    return {Spaced(field.Name), unit.Unit, TypeOf(field), field.Low, field.High, StepOf(field), field.Default,
            unit.Choices};
}

// Every field of a record; the two tables must be of one length.
template <size_t N>
std::vector<EffectParam> FromTable(const EffectField (&fields)[N], const FieldUnit (&units)[N])
{
    // Both arrays share N, so a field added without its unit fails to compile instead of shifting
    // the units after it.
    std::vector<EffectParam> params;
    for (size_t i = 0; i < N; ++i) params.push_back(FromField(fields[i], units[i]));
    return params;
}

// How many properties the driver's record of a type has.
template <class Traits> constexpr UINT FieldsOf() { return static_cast<UINT>(std::size(Traits::Fields)); }

std::vector<EffectParam> WithMix(std::vector<EffectParam> params)
{
    // Appended last so that the record's own fields keep their indices: the pitch shifter's two
    // fields are 0 and 1, its mix 2. FieldsOf does not count it, since it is no property of the
    // driver's record.
    params.push_back({"Mix", "%", KIVA_PARAM_REAL, 0.0f, 100.0f, 1.0f, 100.0f});
    return params;
}

// Ours: the driver has no such record.
constexpr EffectField kCompressorFields[] = {
    {"Threshold", EffectFieldKind::Float, -60.0f, 0.0f, -20.0f},
    {"Ratio", EffectFieldKind::Float, 1.0f, 20.0f, 4.0f},
    {"Attack", EffectFieldKind::Float, 0.001f, 0.5f, 0.01f},
    {"Release", EffectFieldKind::Float, 0.01f, 3.0f, 0.2f},
    {"Knee", EffectFieldKind::Float, 0.0f, 20.0f, 6.0f},
    {"Gain", EffectFieldKind::Float, 0.0f, 24.0f, 0.0f},
    {"RMSDetection", EffectFieldKind::Uint, 0, 1, 0},
};
// Matched to the fields by position; {} holds the place of a field without a unit.
constexpr FieldUnit kCompressorUnits[] = {{"dB"}, {}, {"s"}, {"s"}, {"dB"}, {"dB"}, {}};

constexpr FieldUnit kAutoWahUnits[] = {{"s"}, {"s"}, {"mB"}, {"mB"}};
constexpr FieldUnit kModulatedDelayUnits[] = {{"", kModulationWaves}, {"deg"}, {"Hz"}, {}, {}, {"s"}};
constexpr FieldUnit kDistortionUnits[] = {{}, {"mB"}, {"Hz"}, {"Hz"}, {"Hz"}};
constexpr FieldUnit kEchoUnits[] = {{"s"}, {"s"}, {}, {}, {}};
constexpr FieldUnit kEqualizerUnits[] = {{"mB"}, {"Hz"}, {"mB"}, {"Hz"}, {}, {"mB"}, {"Hz"}, {}, {"mB"}, {"Hz"}};
constexpr FieldUnit kPitchUnits[] = {{"semitones"}, {"cents"}};

std::vector<EffectParam> VocalParams()
{
    // Built at run time because the phoneme names are. The array may go out of scope, as FromTable
    // copies the pointers and these lead to static storage.
    const FieldUnit units[] = {{"", PhonemeNames()}, {"semitones"}, {"", PhonemeNames()}, {"semitones"}, {"", kMorphWaves},
                               {"Hz"}};
    return FromTable(VocalMorpherTraits::Fields, units);
}

// The reverb's parameters in the driver's record: its scalar fields (not the pans, not the flags), then the
// flags' switches: the HF decay limit and the five follow-the-size switches that the editor locks together.
const std::vector<ReverbPlace>& ReverbPlaceList()
{
    static const std::vector<ReverbPlace> places = [] {
        std::vector<ReverbPlace> all;
        for (ReverbRecordField field :
             {ReverbFieldEnvironment, ReverbFieldEnvironmentSize, ReverbFieldEnvironmentDiffusion, ReverbFieldRoom,
              ReverbFieldRoomHF, ReverbFieldRoomLF, ReverbFieldDecayTime, ReverbFieldDecayHFRatio,
              ReverbFieldDecayLFRatio, ReverbFieldReflections, ReverbFieldReflectionsDelay, ReverbFieldReverb,
              ReverbFieldReverbDelay, ReverbFieldEchoTime, ReverbFieldEchoDepth, ReverbFieldModulationTime,
              ReverbFieldModulationDepth, ReverbFieldAirAbsorptionHF, ReverbFieldHFReference, ReverbFieldLFReference,
              ReverbFieldRoomRolloffFactor})
            all.push_back({field, -1});
        // The 21 scalar fields take indices 0 to 20, this switch 21, bits 0 to 4 take 22 to 26,
        // and WithMix adds 27. The reverb's block list in BuildTypes uses these numbers.
        all.push_back({ReverbFieldFlags, 5});
        for (int bit = 0; bit < 5; ++bit) all.push_back({ReverbFieldFlags, bit});
        return all;
    }();
    return places;
}

FieldUnit ReverbUnit(ReverbRecordField field)
{
    switch (field) {
    case ReverbFieldEnvironmentSize: return {"m"};
    case ReverbFieldRoom:
    case ReverbFieldRoomHF:
    case ReverbFieldRoomLF:
    case ReverbFieldReflections:
    case ReverbFieldReverb:
    case ReverbFieldAirAbsorptionHF: return {"mB"};
    case ReverbFieldDecayTime:
    case ReverbFieldReflectionsDelay:
    case ReverbFieldReverbDelay:
    case ReverbFieldEchoTime:
    case ReverbFieldModulationTime: return {"s"};
    case ReverbFieldHFReference:
    case ReverbFieldLFReference: return {"Hz"};
    // Ratios, depths, diffusion and the environment number carry no unit.
    default: return {};
    }
}

// The switch of the value that follows the size with flag bit n.
constexpr ReverbRecordField kSizeFollowers[] = {ReverbFieldDecayTime, ReverbFieldReflections,
                                                ReverbFieldReflectionsDelay, ReverbFieldReverb, ReverbFieldReverbDelay};

std::vector<EffectParam> ReverbParamList()
{
    // One default word holds all the switches; each takes its own bit below. A word of 0x21, for
    // example, would turn on bits 0 and 5 only.
    const auto flags = static_cast<DWORD>(ReverbRecordFields[ReverbFieldFlags].Default);
    std::vector<EffectParam> params;
    for (const ReverbPlace& place : ReverbPlaceList()) {
        if (place.FlagBit < 0) {
            params.push_back(FromField(ReverbRecordFields[place.Word], ReverbUnit(place.Word)));
            continue;
        }
        const auto bit = static_cast<DWORD>(place.FlagBit);
        // Bits 0 to 4 take the name of the value they lock; bit 5 lies past that array and is the
        // decay limit. The joined string is a temporary, which works because Spaced keeps its own
        // copy.
        const char* name = bit < std::size(kSizeFollowers)
                               ? Spaced(("Lock" + std::string(ReverbRecordFields[kSizeFollowers[bit]].Name)).c_str())
                               : "Decay HF Limit";
        params.push_back({name, "", KIVA_PARAM_SWITCH, 0.0f, 1.0f, 1.0f, static_cast<float>((flags >> bit) & 1)});
    }
    return params;
}

// Parameter indices by block word. The reverb places its size and the five scaled values (the locked group)
// on the advanced slots 0 to 5 and the lock switches at bytes 56 to 72; the words no page reads hold the mix.
// The chorus and flanger put the waveform switch at byte 8.
const std::vector<EffectType>& BuildTypes()
{
    // The order here sets the numbers EffectTypeNumber returns, from reverb 1 to compressor 10, so
    // an entry put in the middle renumbers those after it.
    static const std::vector<EffectType> types = [] {
        std::vector<EffectType> all;
        // Entry n of the index list stands for byte 4n + 4 of the block: entries 13 to 17 hold the
        // lock switches 22 to 26 at bytes 56 to 72. Index 27, the mix, fills three entries.
        all.push_back({KIVA_EFFECT_REVERB, u"Reverb", u"Reverb", KIVA_BLOCK_REVERB,
                       {5, 6, 7, 9, 11, 10, 12, 1, 8, 17, 4, 16, 15, 22, 23, 24, 25, 26, 27, 13, 14, 19, 18, 21, 20, 27,
                        27, 2, 0, 3},
                       WithMix(ReverbParamList())});
        // Indices 1 and 0 are swapped because the waveform is the record's first field but the
        // block's second listed word, at byte 8. The flanger does the same.
        all.push_back({KIVA_EFFECT_CHORUS, u"Chorus", u"Chorus", KIVA_BLOCK_CHORUS, {1, 0, 2, 3, 4, 5, 6},
                       WithMix(FromTable(ChorusTraits::Fields, kModulatedDelayUnits)), FieldsOf<ChorusTraits>()});
        all.push_back({KIVA_EFFECT_FLANGER, u"Flanger", u"Flanger", KIVA_BLOCK_FLANGER, {1, 0, 2, 3, 4, 5, 6},
                       WithMix(FromTable(FlangerTraits::Fields, kModulatedDelayUnits)), FieldsOf<FlangerTraits>()});
        all.push_back({KIVA_EFFECT_PITCH, u"Pitch Shifter", u"Pitch Shifter", KIVA_BLOCK_PITCH, {0, 1, 2},
                       WithMix(FromTable(PitchShifterTraits::Fields, kPitchUnits)), FieldsOf<PitchShifterTraits>()});
        all.push_back({KIVA_EFFECT_AUTOWAH, u"Auto-Wah", u"Auto Wah", KIVA_BLOCK_AUTOWAH, {0, 1, 2, 3, 4},
                       WithMix(FromTable(AutoWahTraits::Fields, kAutoWahUnits)), FieldsOf<AutoWahTraits>()});
        all.push_back({KIVA_EFFECT_VOCAL, u"Vocal Morpher", u"Vocal Morpher", KIVA_BLOCK_VOCAL, {0, 1, 2, 3, 4, 5, 6},
                       WithMix(VocalParams()), FieldsOf<VocalMorpherTraits>()});
        all.push_back({KIVA_EFFECT_DISTORTION, u"Distortion", u"Distortion", KIVA_BLOCK_DISTORTION, {0, 1, 2, 3, 4, 5},
                       WithMix(FromTable(DistortionTraits::Fields, kDistortionUnits)), FieldsOf<DistortionTraits>()});
        all.push_back({KIVA_EFFECT_BANDEQ, u"Parametric EQ", u"4-Band EQ", KIVA_BLOCK_BANDEQ,
                       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, WithMix(FromTable(EqualizerTraits::Fields, kEqualizerUnits)),
                       FieldsOf<EqualizerTraits>()});
        all.push_back({KIVA_EFFECT_ECHO, u"Echo", u"Echo", KIVA_BLOCK_ECHO, {0, 1, 2, 3, 4},
                       WithMix(FromTable(EchoTraits::Fields, kEchoUnits)), FieldsOf<EchoTraits>()});
        // Passes no field count, since these fields come from the table above and not from a
        // driver record.
        all.push_back({KIVA_EFFECT_COMPRESSOR, u"Compressor", u"Compressor", KIVA_BLOCK_COMPRESSOR,
                       {0, 1, 2, 3, 4, 5, 6, 7}, WithMix(FromTable(kCompressorFields, kCompressorUnits))});
        return all;
    }();
    return types;
}

int Decimals(float step)
{
    int decimals = 0;
    // Stops at 0.999 and not 1 because a float step is inexact: 0.01 times 100 can end just below
    // 1 and would count a third decimal. The cap of 6 ends the loop for a step of zero.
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

const std::vector<ReverbPlace>& ReverbPlaces() { return ReverbPlaceList(); }

UINT EffectTypeNumber(const GUID& id)
{
    const std::vector<EffectType>& types = EffectTypes();
    // Numbers start at 1 so that 0 can mean an unknown type; subtract 1 before indexing
    // EffectTypes.
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i].Id == id) return static_cast<UINT>(i + 1);
    return 0;
}

DWORD ParamWord(const EffectParam& param, float value)
{
    // Goes through LONG because converting a negative float straight to an unsigned type is
    // undefined: -3 becomes 0xFFFFFFFD. Any fraction is cut off.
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
    // Read as signed, so 0xFFFFFFFF is -1 and fails a minimum of 0 instead of passing for a huge
    // number.
    const auto value = static_cast<LONG>(word);
    return value >= param.Min && value <= param.Max;
}

std::u16string ParamText(const EffectParam& param, DWORD word)
{
    char text[96];
    if (param.Choices) {
        // The index is not checked here, so pass only words that ParamAccepts has taken. With a
        // minimum of 0, word 2 picks the third text, "Sawtooth" among the morph waves.
        const LONG choice = static_cast<LONG>(word) - static_cast<LONG>(param.Min);
        std::snprintf(text, sizeof text, "%s", param.Choices[choice]);
    } else if (param.Type == KIVA_PARAM_SWITCH) {
        std::snprintf(text, sizeof text, "%s", word ? "On" : "Off");
    } else if (param.Type == KIVA_PARAM_INTEGER) {
        std::snprintf(text, sizeof text, "%ld%s%s", static_cast<long>(static_cast<LONG>(word)), *param.Unit ? " " : "",
                      param.Unit);
    } else {
        // Shows as many decimals as the step has: the compressor's threshold steps by 0.1, so its
        // default reads "-20.0 dB", while the mix steps by 1 and reads "100 %".
        std::snprintf(text, sizeof text, "%.*f%s%s", Decimals(param.Step), ParamFloat(word), *param.Unit ? " " : "",
                      param.Unit);
    }
    return Utf8ToUtf16Lossy(text);
}

} // namespace dcs
