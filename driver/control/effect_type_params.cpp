/*
 * Checks, compares and reinterprets the raw 32-bit words of effect properties according to each
 * field's kind, and maps an effect type number to its field table. The parameter records call the
 * checks before they store a word, so a stored word's meaning comes from the table alone.
 */
#include "driver/control/effect_type_params.h"

#include "driver/effects/slot_effect.h"

namespace {

LONG AsInt(ULONG word) { return static_cast<LONG>(word); }
float AsFloat(ULONG word)
{
    // Copies the bits instead of converting the number: the word 0x3F800000 reads as 1.0.
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

} // namespace

bool EffectFieldAccepts(const EffectField& field, ULONG word)
{
    switch (field.Kind) {
    case EffectFieldKind::Uint:
        return word >= static_cast<ULONG>(field.Low) && word <= static_cast<ULONG>(field.High);
    case EffectFieldKind::Int:
        return InParamRange(AsInt(word), static_cast<LONG>(field.Low), static_cast<LONG>(field.High));
    case EffectFieldKind::Float:
        return InParamRange(AsFloat(word), field.Low, field.High);
    }
    // Reached only by a kind outside the three cases, which refuses the word.
    return false;
}

ULONG EffectFieldDefault(const EffectField& field)
{
    // An integer default passes through LONG because converting a negative float directly to an
    // unsigned type is undefined; -1 becomes 0xFFFFFFFF.
    if (field.Kind != EffectFieldKind::Float) return static_cast<ULONG>(static_cast<LONG>(field.Default));
    ULONG word;
    std::memcpy(&word, &field.Default, sizeof(word));
    return word;
}

bool EffectFieldDiffers(const EffectField& field, ULONG stored, ULONG word)
{
    return field.Kind == EffectFieldKind::Float ? ParamDiffers(AsFloat(stored), AsFloat(word)) : stored != word;
}

std::span<const EffectField> EffectTypeFields(ULONG type)
{
    switch (type) {
    case EffectTypeAgcCompressor: return AgcCompressorTraits::Fields;
    case EffectTypeAutoWah: return AutoWahTraits::Fields;
    case EffectTypeChorus: return ChorusTraits::Fields;
    case EffectTypeDistortion: return DistortionTraits::Fields;
    case EffectTypeEcho: return EchoTraits::Fields;
    case EffectTypeEqualizer: return EqualizerTraits::Fields;
    case EffectTypeFlanger: return FlangerTraits::Fields;
    case EffectTypeFrequencyShifter: return FrequencyShifterTraits::Fields;
    case EffectTypePitchShifter: return PitchShifterTraits::Fields;
    case EffectTypeRingModulator: return RingModulatorTraits::Fields;
    case EffectTypeVocalMorpher: return VocalMorpherTraits::Fields;
    default: return {};
    }
}
