#pragma once
// spatifex-play's --prop SET.NAME=VALUE: a value of one of the 3D node's property sets, as an application
// placing its listener and voices sends it. Each set's ids are known here by name and by the layout of
// their values; the ids of a slot's loaded effect are known only once the slot says which effect it holds.
#include <span>
#include <string>
#include <vector>

#include "driver/control/effect_type_params.h"
#include "platform/base/guid.h"
#include "platform/base/windows_types.h"

// Where a set's values are sent: the filter, the first voice (the listener's own set) or every voice.
enum class PropTarget { Filter, FirstVoice, EveryVoice };

// One property set as --prop names it.
struct PropSet {
    const char* Name;  // e.g. "ds3d-buffer", "orb4-slot2"
    GUID Set;
    ULONG Version;     // 4 or 5 for the context and slot sets (their GUID values), else 0
    PropTarget Target;
    bool Slot;         // an effect slot's set: ids below 0x10000 are its effect's
};

// One --prop value: its set, id (bit 31 as given), and the value's bytes once its layout is known.
struct PropSetting {
    std::string Text;  // as given: SET.NAME=VALUE
    const PropSet* Set = nullptr;
    std::string Name;  // NAME as given
    ULONG Id = 0;
    bool Resolved = false;  // false: a slot's effect id, resolved by ResolveEffectProp
    std::vector<BYTE> Value;
    std::string ValueText;
};

// One id as --prop knows it, and its value's layout: a letter a member, f float, i signed and u unsigned
// 32-bit, g GUID. An array's value is one or more records of that layout.
struct PropIdInfo {
    ULONG Id;
    std::string Name;
    std::string Layout;
    bool Array = false;
};

// The sets --prop knows, in the order the usage lists them.
std::span<const PropSet> PropSets();
// The ids of a set (a slot set: the slot's own), and those of a slot's effect of this type (none when the
// type has no record).
std::vector<PropIdInfo> PropIds(const PropSet& set);
std::vector<PropIdInfo> EffectPropIds(ULONG effectType);
// The bytes of a value of this layout.
ULONG PropValueBytes(const std::string& layout);

// Reads SET.NAME=VALUE; false with a message naming what is wrong.
bool ParseProp(const std::string& text, PropSetting& setting, std::string& error);

// A slot's effect id, named or numbered, once the slot's effect type is known (0: none); false with a
// message when the effect has no such id or the value does not fit it.
bool ResolveEffectProp(PropSetting& setting, ULONG effectType, std::string& error);
