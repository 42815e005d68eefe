/*
 * Turns the text SET.NAME=VALUE into a property id and the raw bytes of its value. ParseProp
 * splits the text, finds the set in kSets, gets that set's id rows from IdsOf and hands both to
 * Resolve, which looks up the id and encodes the value by the row's layout string. In a slot set,
 * an id that belongs to the loaded effect can't be settled from the tables, so ParseProp returns
 * true with the setting unresolved, and ResolveEffectProp must finish it once the effect type is
 * known. The same rows also serve PropIds and EffectPropIds for callers that list ids.
 */
#include "tools/play/prop_sets.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "driver/control/fx_slot_guids.h"
#include "driver/interface/reverb_fields.h"
#include "driver/control/source_params.h"
#include "driver/interface/driver_property_sets.h"
#include "driver/effects/slot_effect.h"
#include "platform/ks/ks_guids.h"

namespace {

// A value's layout, one letter a member: f float, i signed and u unsigned 32-bit, g GUID.
struct PropId {
    // Two rows may share an id to give it two names; a lookup by number then returns the first of
    // them.
    ULONG Id;
    const char* Name;
    // The number of letters is also the number of comma-separated members the text must have; an
    // empty layout is an id that takes no value.
    const char* Layout;
};

// Masked off when a number is matched to a row but kept in the resulting id: 0x80000001 finds row
// 1 and stays 0x80000001.
constexpr ULONG kDeferredBit = 0x80000000;
// In a slot set, ids from here up are the slot's own and lower ones belong to the effect it holds.
constexpr ULONG kFirstSlotId = 0x10000;

// All joins ids 1 to 6 in order; Batch and Allocation are not part of it.
constexpr PropId kDs3dListenerIds[] = {
    {0, "All", "fffffffffffffff"}, {1, "Position", "fff"},      {2, "Velocity", "fff"},
    {3, "Orientation", "ffffff"},  {4, "DistanceFactor", "f"},  {5, "RolloffFactor", "f"},
    {6, "DopplerFactor", "f"},     {7, "Batch", "u"},           {8, "Allocation", "u"},
};
// Ids 6 and 7 each have two spellings. By name either works; by number the short one is found, so
// error messages show MinDistance and MaxDistance.
constexpr PropId kDs3dBufferIds[] = {
    {0, "All", "ffffffuufffiffu"}, {1, "Position", "fff"},       {2, "Velocity", "fff"},
    {3, "ConeAngles", "uu"},       {4, "ConeOrientation", "fff"}, {5, "ConeOutsideVolume", "i"},
    {6, "MinDistance", "f"},       {6, "MinimumDistance", "f"},  {7, "MaxDistance", "f"},
    {7, "MaximumDistance", "f"},   {8, "Mode", "u"},
};
constexpr PropId kSourceExtentIds[] = {
    {0, "All", "ffffffffffffu"}, {1, "Extent", "ffffff"}, {2, "Orientation", "ffffff"}, {3, "ExtentMode", "u"},
};
constexpr PropId kOrb1Ids[] = {
    {0, "All", "ufff"}, {1, "Environment", "u"}, {2, "Volume", "f"}, {3, "DecayTime", "f"}, {4, "Damping", "f"},
};
// The letters of All must stay in step with ids 2 to 15, in that order, because the whole record
// is encoded from this string alone.
constexpr PropId kOrb2Ids[] = {
    {0, "None", ""},                  {1, "All", "iifffififufffu"}, {2, "Room", "i"},
    {3, "RoomHF", "i"},               {4, "RoomRolloffFactor", "f"}, {5, "DecayTime", "f"},
    {6, "DecayHFRatio", "f"},         {7, "Reflections", "i"},      {8, "ReflectionsDelay", "f"},
    {9, "Reverb", "i"},               {10, "ReverbDelay", "f"},     {11, "Environment", "u"},
    {12, "EnvironmentSize", "f"},     {13, "EnvironmentDiffusion", "f"}, {14, "AirAbsorptionHF", "f"},
    {15, "Flags", "u"},
};
// Id 0 is the whole record here, not an empty value as in the tables that begin with None.
constexpr PropId kI3dl2Ids[] = {
    {0, "All", "iifffififfff"}, {1, "Room", "i"},         {2, "RoomHF", "i"},         {3, "RoomRolloffFactor", "f"},
    {4, "DecayTime", "f"},      {5, "DecayHFRatio", "f"}, {6, "Reflections", "i"},    {7, "ReflectionsDelay", "f"},
    {8, "Reverb", "i"},         {9, "ReverbDelay", "f"},  {10, "Diffusion", "f"},     {11, "Density", "f"},
    {12, "HFReference", "f"},
};
constexpr PropId kOrb4ContextIds[] = {
    {0, "None", ""},           {1, "All", "gfff"},        {2, "PrimaryFxSlotId", "g"},
    {3, "DistanceFactor", "f"}, {4, "AirAbsorptionHF", "f"}, {5, "HFReference", "f"},
    {6, "LastError", "i"},
};
// All has one float more than the version 4 table; it matches MacroFxFactor, whose id 9 comes
// after ids that are not in the record.
constexpr PropId kOrb5ContextIds[] = {
    {0, "None", ""},           {1, "All", "gffff"},       {2, "PrimaryFxSlotId", "g"},
    {3, "DistanceFactor", "f"}, {4, "AirAbsorptionHF", "f"}, {5, "HFReference", "f"},
    {6, "LastError", "i"},      {7, "SpeakerConfiguration", "u"}, {8, "VersionInformation", "uu"},
    {9, "MacroFxFactor", "f"},
};
// Ids 0x10006 and 0x10007 are absent here, so giving either number to a version 4 slot is an error
// and not passed on as an effect id.
constexpr PropId kOrb4SlotIds[] = {
    {0x10000, "SlotNone", ""}, {0x10001, "SlotAll", "giiu"}, {0x10002, "EffectGuid", "g"},
    {0x10003, "Volume", "i"},  {0x10004, "Lock", "i"},       {0x10005, "Flags", "u"},
    {0x10008, "DefaultSend", "i"},
};
constexpr PropId kOrb5SlotIds[] = {
    {0x10000, "SlotNone", ""}, {0x10001, "SlotAll", "giiuif"}, {0x10002, "EffectGuid", "g"},
    {0x10003, "Volume", "i"},  {0x10004, "Lock", "i"},         {0x10005, "Flags", "u"},
    {0x10006, "Occlusion", "i"}, {0x10007, "OcclusionLFRatio", "f"}, {0x10008, "DefaultSend", "i"},
};

// After the name and GUID come the version, the target and whether the set is a slot. The version
// picks which slot GUIDs a value may name and which slot table applies. IdsOf chooses by name, so
// a new row also needs a branch there, or it ends up with a slot table. Settings keep pointers to
// these rows, which is sound because the array is static.
constexpr PropSet kSets[] = {
    {"ds3d-listener", KSPROPSETID_DirectSound3DListener, 0, PropTarget::FirstVoice, false},
    {"ds3d-buffer", KSPROPSETID_DirectSound3DBuffer, 0, PropTarget::EveryVoice, false},
    {"source-extent", DSPROPSETID_SourceExtent, 0, PropTarget::EveryVoice, false},
    {"orb1-buffer", DSPROPSETID_ORBBUFFER_ReverbProperties, 0, PropTarget::EveryVoice, false},
    {"orb2-buffer", DSPROPSETID_ORB20_BufferProperties, 0, PropTarget::EveryVoice, false},
    {"orb3-buffer", DSPROPSETID_ORB30_BufferProperties, 0, PropTarget::EveryVoice, false},
    {"orb4-source", ORBPROPERTYID_ORB40_Source, 4, PropTarget::EveryVoice, false},
    {"orb5-source", ORBPROPERTYID_ORB50_Source, 5, PropTarget::EveryVoice, false},
    {"i3dl2-buffer", DSPROPSETID_I3DL2_BufferProperties, 0, PropTarget::EveryVoice, false},
    {"orb1-listener", DSPROPSETID_ORB_ReverbProperties, 0, PropTarget::Filter, false},
    {"orb2-listener", DSPROPSETID_ORB20_ListenerProperties, 0, PropTarget::Filter, false},
    {"orb3-listener", DSPROPSETID_ORB30_ListenerProperties, 0, PropTarget::Filter, false},
    {"i3dl2-listener", DSPROPSETID_I3DL2_ListenerProperties, 0, PropTarget::Filter, false},
    {"orb4-context", ORBPROPERTYID_ORB40_Context, 4, PropTarget::Filter, false},
    {"orb5-context", ORBPROPERTYID_ORB50_Context, 5, PropTarget::Filter, false},
    {"orb4-slot0", ORBPROPERTYID_ORB40_FXSlot0, 4, PropTarget::Filter, true},
    {"orb4-slot1", ORBPROPERTYID_ORB40_FXSlot1, 4, PropTarget::Filter, true},
    {"orb4-slot2", ORBPROPERTYID_ORB40_FXSlot2, 4, PropTarget::Filter, true},
    {"orb4-slot3", ORBPROPERTYID_ORB40_FXSlot3, 4, PropTarget::Filter, true},
    {"orb5-slot0", ORBPROPERTYID_ORB50_FXSlot0, 5, PropTarget::Filter, true},
    {"orb5-slot1", ORBPROPERTYID_ORB50_FXSlot1, 5, PropTarget::Filter, true},
    {"orb5-slot2", ORBPROPERTYID_ORB50_FXSlot2, 5, PropTarget::Filter, true},
    {"orb5-slot3", ORBPROPERTYID_ORB50_FXSlot3, 5, PropTarget::Filter, true},
};

// Gives the layout letter for a field; a kind that is neither Uint nor Int is treated as a float.
char LetterOf(EffectFieldKind kind)
{
    switch (kind) {
    case EffectFieldKind::Uint: return 'u';
    case EffectFieldKind::Int: return 'i';
    case EffectFieldKind::Float: break;
    }
    return 'f';
}

// The reverb record's ids: the empty value, the whole record, then its properties, each pan as one
// three-float property.
std::vector<PropIdInfo> ReverbIds()
{
    // Rows are kept so that each id equals its position, which lets ids.size() serve as the next
    // id below.
    std::vector<PropIdInfo> ids{{0, "None", ""}, {1, "All", ""}};
    for (const EffectField& f : ReverbRecordFields) {
        // Every field adds its letter to the whole record, pan components included, although those
        // get no row of their own.
        ids[1].Layout += LetterOf(f.Kind);
        std::string name = f.Name;
        const size_t pan = name.rfind("Pan");
        // True when the name ends in Pan plus exactly one character: for a name like FooPanX,
        // rfind gives 3 and 3 + 4 is the length 7.
        if (pan != std::string::npos && pan + 4 == name.size()) {
            if (name.back() == 'X') {
                name.pop_back();
                // The X component stands for all three: FooPanX becomes FooPan with three floats.
                // Y and Z add no row, so they use up no id.
                ids.push_back({static_cast<ULONG>(ids.size()), name, "fff"});
            }
            continue;
        }
        ids.push_back({static_cast<ULONG>(ids.size()), name, std::string(1, LetterOf(f.Kind))});
    }
    return ids;
}

// A table-driven effect's ids: the empty value, all properties, then one word a property.
std::vector<PropIdInfo> EffectIds(std::span<const EffectField> fields)
{
    std::vector<PropIdInfo> ids{{0, "None", ""}, {1, "All", ""}};
    for (const EffectField& f : fields) {
        ids[1].Layout += LetterOf(f.Kind);
        // The first field gets id 2, the next 3 and so on, so the order of the fields decides the
        // ids.
        ids.push_back({static_cast<ULONG>(ids.size()), f.Name, std::string(1, LetterOf(f.Kind))});
    }
    return ids;
}

// A source record's ids: `head` (the groups, the whole value from `Layout` of the fields), then one a field.
std::vector<PropIdInfo> SourceIds(std::vector<PropIdInfo> head, ULONG wholeId, std::span<const EffectField> fields,
                                  size_t fieldCount)
{
    // Fields are numbered on from the head, so the head's ids must run from 0 without gaps: five
    // head rows make the first field id 5.
    ULONG id = static_cast<ULONG>(head.size());
    for (PropIdInfo& row : head) {
        // Only the row for the whole value is filled in; the group rows come with their layouts
        // already written.
        if (row.Id != wholeId) continue;
        for (const EffectField& f : fields) row.Layout += LetterOf(f.Kind);
    }
    // fieldCount may be less than the number of fields: those left over are part of the whole
    // value but get no id here.
    for (size_t n = 0; n < fieldCount; ++n)
        head.push_back({id++, fields[n].Name, std::string(1, LetterOf(fields[n].Kind))});
    return head;
}

// Versions 3 to 5: the empty value, the whole record, the three groups, the eighteen fields; versions 4
// and 5 add the per-slot arrays and the active slots (version 5 also its macro factor).
std::vector<PropIdInfo> OrbSourceIds(ULONG version)
{
    std::vector<PropIdInfo> ids;
    if (version == 5) {
        // Rows stop before the field at index SourceMacroFxFactor. That factor is in the whole
        // record, but its own id is 28, added at the end, not the one following the other fields.
        ids = SourceIds({{0, "None", ""}, {1, "All", ""}, {2, "ObstructionParameters", "if"},
                         {3, "OcclusionParameters", "ifff"}, {4, "ExclusionParameters", "if"}},
                        1, Orb5SourceTraits::Fields, SourceMacroFxFactor);
    } else {
        // Versions 3 and 4 share the same fields and differ only in the per-slot ids added below.
        ids = SourceIds({{0, "None", ""}, {1, "All", ""}, {2, "ObstructionParameters", "if"},
                         {3, "OcclusionParameters", "ifff"}, {4, "ExclusionParameters", "if"}},
                        1, Orb3BufferTraits::Fields, Orb3BufferTraits::Fields.size());
    }
    // Version 0 is how IdsOf asks for the version 3 record, which ends with its fields.
    if (version == 0) return ids;
    // Each record: the slot's GUID, then words first .. first + count - 1 of its send.
    const auto send = [](ULONG first, ULONG count) {
        // For example, send(2, 4) gives the GUID letter and then the letters of send words 2, 3, 4
        // and 5.
        std::string layout = "g";
        for (ULONG n = first; n < first + count; ++n) layout += LetterOf(SourceSendFields[n].Kind);
        return layout;
    };
    // The ids from here on are written out and rely on the rows before them: five head rows and
    // eighteen fields take ids 0 to 22. The final true marks an array, whose value may hold
    // several records.
    ids.push_back({23, "SendParameters", send(0, 2), true});
    ids.push_back({24, "AllSendParameters", send(0, SourceSendWords), true});
    ids.push_back({25, "OcclusionSendParameters", send(2, 4), true});
    ids.push_back({26, "ExclusionSendParameters", send(6, 2), true});
    ids.push_back({27, "ActiveFxSlotId", "g", true});
    if (version == 5) ids.push_back({28, "MacroFxFactor", "f"});
    return ids;
}

template <size_t N> std::vector<PropIdInfo> Table(const PropId (&ids)[N])
{
    std::vector<PropIdInfo> rows;
    for (const PropId& id : ids) rows.push_back({id.Id, id.Name, id.Layout});
    return rows;
}

// The ids a set knows by name (a slot set: its slot's own ids). The version-3 listener's are the reverb
// record's.
std::vector<PropIdInfo> IdsOf(const PropSet& set)
{
    // Made a std::string so that the comparisons below are of text and not of pointers.
    const std::string name = set.Name;
    if (name == "ds3d-listener") return Table(kDs3dListenerIds);
    if (name == "ds3d-buffer") return Table(kDs3dBufferIds);
    if (name == "source-extent") return Table(kSourceExtentIds);
    if (name == "orb1-buffer") return {{0, "All", "f"}, {1, "ReverbMix", "f"}};
    if (name == "orb2-buffer")
        return SourceIds({{0, "None", ""}, {1, "All", ""}}, 1, Orb2BufferTraits::Fields,
                         std::size(Orb2BufferTraits::Fields));
    if (name == "orb3-buffer") return OrbSourceIds(0);
    if (name == "orb4-source") return OrbSourceIds(4);
    if (name == "orb5-source") return OrbSourceIds(5);
    // With three head rows, the first field is id 3, and the whole value is id 0.
    if (name == "i3dl2-buffer")
        return SourceIds({{0, "All", ""}, {1, "ObstructionAll", "if"}, {2, "OcclusionAll", "if"}}, 0,
                         I3dl2BufferTraits::Fields, std::size(I3dl2BufferTraits::Fields));
    if (name == "orb1-listener") return Table(kOrb1Ids);
    if (name == "orb2-listener") return Table(kOrb2Ids);
    if (name == "orb3-listener") return ReverbIds();
    if (name == "i3dl2-listener") return Table(kI3dl2Ids);
    if (name == "orb4-context") return Table(kOrb4ContextIds);
    if (name == "orb5-context") return Table(kOrb5ContextIds);
    // Reached by the slot sets, since every other set in kSets is matched by name above.
    return set.Version == 4 ? Table(kOrb4SlotIds) : Table(kOrb5SlotIds);
}

// A whole number, decimal or 0x hexadecimal, with nothing after it.
bool ParseInteger(const std::string& text, long long& value)
{
    // strtoll would skip leading white space, so it is refused here first.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise look like a new one.
    errno = 0;
    char* end = nullptr;
    // Base 0 takes the base from the prefix: 0x10 gives 16 and 010 gives 8. The value is written
    // even when the function returns false, so callers must check the result first.
    value = std::strtoll(text.c_str(), &end, 0);
    return errno == 0 && end == text.c_str() + text.size();
}

// A GUID member: null, primary, slot0 to slot3 of the set's version, or {...}.
bool ParseGuid(const std::string& text, ULONG version, GUID& guid)
{
    if (text == "null") {
        guid = GUID{};
        return true;
    }
    if (text == "primary") {
        guid = ORB_PrimaryFXSlotID;
        return true;
    }
    // The length test makes the match exact, so slot10 is not taken for slot1.
    if (text.size() == 5 && text.compare(0, 4, "slot") == 0 && text[4] >= '0' && text[4] <= '3') {
        const ULONG index = static_cast<ULONG>(text[4] - '0');
        // Any version but 5 gets the version 4 GUIDs; the layouts with a GUID member occur only in
        // sets of version 4 or 5.
        return version == 5 ? Orb5FxSlotGuidFromIndex(guid, index) : Orb4FxSlotGuidFromIndex(guid, index);
    }
    const std::optional<GUID> parsed = GuidFromString(text);
    // The opening brace is required whatever other forms GuidFromString may accept.
    if (!parsed || text.empty() || text.front() != '{') return false;
    guid = *parsed;
    return true;
}

// Builds the error text for a layout, so ff reads "2 comma-separated values: number,number". For
// an array row this describes one record, and Resolve adds that several may follow.
std::string Describe(const std::string& layout)
{
    if (layout.empty()) return "no value (leave VALUE empty)";
    std::string text;
    for (size_t i = 0; i < layout.size(); ++i) {
        if (i) text += ",";
        switch (layout[i]) {
        case 'f': text += "number"; break;
        case 'i': text += "signed whole number"; break;
        case 'u': text += "unsigned whole number"; break;
        default: text += "GUID (null, primary, slot0 to slot3 or {...})"; break;
        }
    }
    return std::to_string(layout.size()) + " comma-separated value" + (layout.size() > 1 ? "s" : "") + ": " + text;
}

// The value's bytes in its layout; false when the text does not fit it.
bool EncodeRecord(const std::string& text, const std::string& layout, ULONG version, std::vector<BYTE>& bytes)
{
    std::vector<std::string> members;
    // Empty text must give no members, so that it fits an empty layout; the loop would give one
    // empty member instead.
    if (!text.empty()) {
        size_t start = 0;
        for (;;) {
            const size_t comma = text.find(',', start);
            // Empty members are kept: 1,,2 gives three, and the middle one is then refused as
            // neither a number nor a GUID.
            members.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
    // Checked before the loop below, which indexes members by position in the layout.
    if (members.size() != layout.size()) return false;
    for (size_t i = 0; i < layout.size(); ++i) {
        const std::string& m = members[i];
        if (layout[i] == 'g') {
            GUID guid{};
            if (!ParseGuid(m, version, guid)) return false;
            const BYTE* raw = reinterpret_cast<const BYTE*>(&guid);
            // Bytes are appended and not cleared first, so that an array's records follow one
            // another. After a failure the vector may hold part of a value.
            bytes.insert(bytes.end(), raw, raw + sizeof(guid));
            continue;
        }
        ULONG word = 0;
        if (layout[i] == 'f') {
            if (m.empty() || std::isspace(static_cast<unsigned char>(m[0]))) return false;
            errno = 0;
            char* end = nullptr;
            const float value = std::strtof(m.c_str(), &end);
            // Refuses trailing characters and numbers out of a float's range, such as 1e50.
            if (errno != 0 || end != m.c_str() + m.size()) return false;
            std::memcpy(&word, &value, sizeof(word));
        } else {
            long long value = 0;
            if (!ParseInteger(m, value)) return false;
            // The limits are compared in 64 bits before narrowing: -1 fails for u, and 4294967295
            // fits u but fails for i.
            const long long low = layout[i] == 'i' ? std::numeric_limits<LONG>::min() : 0;
            const long long high =
                layout[i] == 'i' ? std::numeric_limits<LONG>::max() : std::numeric_limits<ULONG>::max();
            if (value < low || value > high) return false;
            // A negative value keeps its two's complement bits, so -1 is stored as 0xFFFFFFFF.
            word = static_cast<ULONG>(value);
        }
        const BYTE* raw = reinterpret_cast<const BYTE*>(&word);
        bytes.insert(bytes.end(), raw, raw + sizeof(word));
    }
    return true;
}

// A single value, or an array's records separated by ';'.
bool EncodeValue(const std::string& text, const PropIdInfo& row, ULONG version, std::vector<BYTE>& bytes)
{
    // Cleared here and not in EncodeRecord, which is called once for each record of an array.
    bytes.clear();
    if (!row.Array) return EncodeRecord(text, row.Layout, version, bytes);
    size_t start = 0;
    for (;;) {
        const size_t semicolon = text.find(';', start);
        const std::string record = text.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start);
        // Each record must fit the layout by itself. A trailing semicolon leaves an empty last
        // record, which the array layouts here refuse because they all start with a GUID.
        if (!EncodeRecord(record, row.Layout, version, bytes)) return false;
        if (semicolon == std::string::npos) return true;
        start = semicolon + 1;
    }
}

// NAME against the ids: by name, or by number (bit 31 kept in `id`); the row found, or null.
const PropIdInfo* FindId(const std::vector<PropIdInfo>& ids, const std::string& name, ULONG& id, bool& numbered)
{
    long long number = 0;
    // A number below zero or above 32 bits does not count as numbered and is looked up as a name.
    numbered = ParseInteger(name, number) && number >= 0 && number <= std::numeric_limits<ULONG>::max();
    for (const PropIdInfo& row : ids) {
        const bool match = numbered ? row.Id == (static_cast<ULONG>(number) & ~kDeferredBit) : name == row.Name;
        if (!match) continue;
        id = numbered ? static_cast<ULONG>(number) : row.Id;
        return &row;
    }
    // An unknown number is still handed back, so that ParseProp can tell an effect's id from a
    // wrong slot id. For an unknown name, id is left as it was.
    if (numbered) id = static_cast<ULONG>(number);
    return nullptr;
}

// Fills in the id and value of a setting from the given rows; `what` names their owner in the
// error. The setting's Set must already be chosen, as its version decides how slot GUIDs are read.
bool Resolve(PropSetting& setting, const std::vector<PropIdInfo>& ids, const std::string& what, std::string& error)
{
    bool numbered = false;
    const PropIdInfo* row = FindId(ids, setting.Name, setting.Id, numbered);
    if (!row) {
        error = "--prop " + setting.Text + ": " + what + " has no id " + setting.Name;
        return false;
    }
    if (!EncodeValue(setting.ValueText, *row, setting.Set->Version, setting.Value)) {
        error = "--prop " + setting.Text + ": " + row->Name + " takes " + Describe(row->Layout) +
                (row->Array ? ", a record or several separated by ;" : "");
        return false;
    }
    // Set last, so a setting that failed on its id or its value is not marked resolved.
    setting.Resolved = true;
    return true;
}

} // namespace

// The span refers to the static table, so it stays valid for the whole run.
std::span<const PropSet> PropSets() { return kSets; }

// Returns false with `error` filled in, or true with the setting either resolved or, for an
// effect's id in a slot set, waiting for ResolveEffectProp. In the waiting case the value text has
// not been checked yet.
bool ParseProp(const std::string& text, PropSetting& setting, std::string& error)
{
    // Clears whatever an earlier use left, above all Set and Resolved, which are tested or relied
    // on later.
    setting = PropSetting{};
    setting.Text = text;
    const size_t equals = text.find('=');
    const size_t dot = text.find('.');
    // Only the first dot and the first equals sign count, so ds3d-buffer.MinDistance=1.5 is
    // accepted, while a text whose only dot is in the value is refused.
    if (equals == std::string::npos || dot == std::string::npos || dot > equals) {
        error = "--prop takes SET.NAME=VALUE, not " + text;
        return false;
    }
    const std::string setName = text.substr(0, dot);
    for (const PropSet& set : kSets)
        if (setName == set.Name) setting.Set = &set;
    if (!setting.Set) {
        std::string names;
        for (const PropSet& set : kSets) names += std::string(names.empty() ? "" : ", ") + set.Name;
        error = "--prop " + text + ": no set " + setName + " (the sets: " + names + ")";
        return false;
    }
    setting.Name = text.substr(dot + 1, equals - dot - 1);
    setting.ValueText = text.substr(equals + 1);
    const std::vector<PropIdInfo> ids = IdsOf(*setting.Set);
    if (setting.Set->Slot) {
        bool numbered = false;
        ULONG id = 0;
        const PropIdInfo* row = FindId(ids, setting.Name, id, numbered);
        // Below the slot's own ids, a number or a name is its effect's: known once the slot is asked.
        if (!row && (!numbered || (id & ~kDeferredBit) < kFirstSlotId)) {
            // Bit 31 is kept in the stored id; a name needs nothing here, as it is already in the
            // setting.
            if (numbered) setting.Id = id;
            return true;
        }
    }
    // Also reached by unknown slot numbers from 0x10000 up, which Resolve then reports as errors.
    return Resolve(setting, ids, setting.Set->Name, error);
}

// For a slot set this gives only the slot's own ids; those of its effect come from EffectPropIds.
std::vector<PropIdInfo> PropIds(const PropSet& set) { return IdsOf(set); }

// Reverb is handled apart because its pans are merged into three-float properties. A type without
// fields gives an empty list, which ResolveEffectProp reports as an error.
std::vector<PropIdInfo> EffectPropIds(ULONG effectType)
{
    if (effectType == EffectTypeReverb) return ReverbIds();
    const std::span<const EffectField> fields = EffectTypeFields(effectType);
    return fields.empty() ? std::vector<PropIdInfo>{} : EffectIds(fields);
}

// Matches what EncodeRecord writes, with no padding: giiu is 16 + 3 * 4 = 28 bytes. For an array
// row this is the size of one record.
ULONG PropValueBytes(const std::string& layout)
{
    ULONG bytes = 0;
    for (char member : layout) bytes += member == 'g' ? sizeof(GUID) : sizeof(ULONG);
    return bytes;
}

// Second step for a setting that ParseProp left unresolved. It looks up the stored name again, now
// among the effect's ids, so a number with bit 31 set works here as well, and only now is the
// value text checked and encoded.
bool ResolveEffectProp(PropSetting& setting, ULONG effectType, std::string& error)
{
    const std::vector<PropIdInfo> ids = EffectPropIds(effectType);
    if (ids.empty()) {
        error = "--prop " + setting.Text + ": the slot holds no effect with parameters";
        return false;
    }
    return Resolve(setting, ids, "the slot's effect", error);
}
