#pragma once
// The Studio's ten effect types: their codes, the type words that name them in the server's records, the
// display strings, and the property block each type's parameters travel in; and the questions a pane asks
// of a loaded effect.
#include <array>
#include <string>

#include "outside/devicecontrol/kiva_interfaces.h"

enum EFFECT_TYPE : int {
    EFFECT_TYPE_REVERB = 4096,
    EFFECT_TYPE_CHORUS,
    EFFECT_TYPE_FLANGER,
    EFFECT_TYPE_PITCH,
    EFFECT_TYPE_AUTOWAH,
    EFFECT_TYPE_VOCAL,
    EFFECT_TYPE_DISTORTION,
    EFFECT_TYPE_BANDEQ,
    EFFECT_TYPE_ECHO,
    EFFECT_TYPE_COMPRESSOR,
};

struct EffectTypeDescription {
    EFFECT_TYPE Code;
    const char16_t* Word;  // searched for in a record's type name
    UINT DisplayString;    // string-table id of the resource library
    const GUID* Block;     // property set of the parameter block
    UINT BlockSize;        // bytes
};

// In the order of their codes, which is also the order the type words are searched in: a name holding two
// words takes the earlier ("Echo Chorus" is a chorus).
inline constexpr std::array<EffectTypeDescription, 10> kEffectTypeTable{{
    {EFFECT_TYPE_REVERB, u"Reverb", 307, &KIVA_BLOCK_REVERB, 124},
    {EFFECT_TYPE_CHORUS, u"Chorus", 301, &KIVA_BLOCK_CHORUS, 32},
    {EFFECT_TYPE_FLANGER, u"Flanger", 304, &KIVA_BLOCK_FLANGER, 32},
    {EFFECT_TYPE_PITCH, u"Pitch", 306, &KIVA_BLOCK_PITCH, 16},
    {EFFECT_TYPE_AUTOWAH, u"Auto Wah", 300, &KIVA_BLOCK_AUTOWAH, 24},
    {EFFECT_TYPE_VOCAL, u"Vocal", 308, &KIVA_BLOCK_VOCAL, 32},
    {EFFECT_TYPE_DISTORTION, u"Distortion", 303, &KIVA_BLOCK_DISTORTION, 28},
    {EFFECT_TYPE_BANDEQ, u"Band EQ", 305, &KIVA_BLOCK_BANDEQ, 48},
    {EFFECT_TYPE_ECHO, u"Echo", 302, &KIVA_BLOCK_ECHO, 24},
    {EFFECT_TYPE_COMPRESSOR, u"Compressor", 309, &KIVA_BLOCK_COMPRESSOR, 36},
}};

// One type a source or slot can take, for a picker.
struct EffectTypeEntry {
    GUID Id;
    std::u16string DisplayName;
    std::u16string TypeName;
    DWORD Flags;
};

// The code of a type name (its field of that many characters, which need not end in a terminator); 0
// when it holds no type word.
int EffectTypeCodeOfName(const WCHAR* typeName, size_t capacity);
// The table's row of a code, or null.
const EffectTypeDescription* FindEffectType(int code);
// The display string of a code from the resource library; empty when it has none.
std::u16string EffectTypeDisplayString(int code);

// The record of the effect an effect object (a slot, or a source's effect place) holds; FALSE without one.
BOOL GetEffectTypeInfo(IUnknown* effect, EffectTypeInfo* info);
// -1 without an effect or record, 0 for a type name without a type word, else the code.
int GetEffectTypeCode(IUnknown* effect);
// The code's display string; the record's own name for a type without a code; empty without a record.
std::u16string GetEffectDisplayName(IUnknown* effect);
// The effect's option flag: 0 for a null object, 1 when the effect offers no such property.
DWORD GetEffectOptionFlag(IUnknown* effect);
// The effect type's GUID in the registry form with braces (38 characters), 8-bit; empty without a record.
std::string GetEffectGuidText(IUnknown* effect);
