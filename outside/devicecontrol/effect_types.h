#pragma once
// The ten effect types the Studio offers in its slots and sources, with their parameters: each the effect
// driver's published field (its kind, range and default from the driver's field tables) under a name of
// ours, the compressor's and the reverb's lock switches our own, and the wet/dry mix last. A parameter's value
// is one 32-bit word: the float's bits for a real one.
#include <string>
#include <vector>

#include "driver/interface/reverb_fields.h"
#include "outside/devicecontrol/kiva_interfaces.h"

namespace dcs {

struct EffectParam {
    const char* Name;
    const char* Unit;                   // "" when none
    DWORD Type;                         // KIVA_PARAM_REAL, _INTEGER or _SWITCH
    float Min, Max, Step, Default;      // integers are whole
    const char* const* Choices = nullptr;  // a text per value, from Min on
};

struct EffectType {
    GUID Id;
    const char16_t* DisplayName;
    const char16_t* TypeName;
    GUID Block;
    std::vector<DWORD> BlockIndices;  // the block's words after its size word
    std::vector<EffectParam> Params;  // the mix last
    // The first this many parameters are the driver's record of the type, property n as parameter n (0: the
    // type's parameters are ours alone).
    UINT DriverFields = 0;

    UINT BlockSize() const { return static_cast<UINT>((BlockIndices.size() + 1) * sizeof(DWORD)); }
    UINT Count() const { return static_cast<UINT>(Params.size()); }
    UINT MixIndex() const { return Count() - 1; }
};

// Where a reverb parameter lives in the driver's reverb record: a scalar's word (FlagBit -1), or a switch's
// bit of the flags word.
struct ReverbPlace {
    ReverbRecordField Word;
    int FlagBit;
};
// One per reverb parameter before its mix, in parameter order.
const std::vector<ReverbPlace>& ReverbPlaces();

// In the order of their codes (reverb first).
const std::vector<EffectType>& EffectTypes();
// 1-based position in EffectTypes() (0: none), as the Studio state stores it.
UINT EffectTypeNumber(const GUID& id);

// A parameter's word: whether it lies in the range (and is a whole number where it must be).
bool ParamAccepts(const EffectParam& param, DWORD word);
DWORD ParamDefault(const EffectParam& param);
// The range's bounds and step as words.
DWORD ParamWord(const EffectParam& param, float value);
// The engine's text for a value: its choice, "On"/"Off", or the number with the unit.
std::u16string ParamText(const EffectParam& param, DWORD word);

} // namespace dcs
