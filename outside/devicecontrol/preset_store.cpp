/*
 * Combines presets compiled into the program with presets the user saves under HKEY_CURRENT_USER.
 * A PresetStore works on one class and one scope: the class selects the factory list, and both
 * together form the registry path. Lookups try the factory list first and go to the registry only
 * when no factory key matches, so Save refuses names that would collide with it. Factory records
 * are built on demand in the same byte layout the registry holds, so callers read both kinds
 * alike. The active preset is a value on the class key, beside the saved presets' subkeys.
 */
#include "outside/devicecontrol/preset_store.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "outside/devicecontrol/effect_types.h"
#include "platform/base/hresult.h"
#include "platform/base/wide_string.h"
#include "platform/win32/registry_api.h"

namespace dcs {

namespace {

constexpr char16_t kPresetsRoot[] = u"Software\\Tavrin Tech\\Device Control\\Presets\\";

struct FactoryEq {
    const char16_t* Name;
    float Bands[10];
};

// Our own factory curves (dB, 31 Hz to 16 kHz; pre-amp 0).
constexpr FactoryEq kFactoryEq[] = {
    {u"Flat", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {u"Rock", {4, 3, 2, 0, -1, -1, 1, 3, 4, 4}},
    {u"Pop", {-1, 1, 3, 4, 3, 0, -1, -1, 1, 2}},
    {u"Jazz", {3, 2, 1, 2, -1, -1, 0, 1, 2, 3}},
    {u"Classical", {4, 3, 2, 1, 0, 0, 0, 1, 2, 3}},
    {u"Dance", {5, 4, 2, 0, 0, -2, -1, 0, 3, 4}},
    {u"Vocal", {-2, -2, -1, 1, 3, 4, 3, 1, 0, -1}},
    {u"Bass", {6, 5, 4, 2, 0, 0, 0, 0, 0, 0}},
};

// Prefix plus display name forms the factory key: "Rock" in the equalizer class is found as
// "EQ.Rock". Active() spells out "EQ.Flat" as its default, so a change here must be made there
// too.
constexpr char16_t kFactoryPrefix[] = u"EQ.";
constexpr char16_t kFactoryEffectPrefix[] = u"FX.";

// Holds its own copies, made anew by each FactoryList call, so callers may move the fields out
// without touching the tables.
struct FactoryPreset {
    std::u16string Key;
    std::u16string Name;
    std::vector<BYTE> Record;
};

struct FactoryValue {
    // Matched by strcmp against the effect's parameter list, so spelling, spaces and case must
    // agree exactly.
    const char* Param;  // the parameter's name
    float Value;
};

struct FactoryEffect {
    const GUID* Type;
    const char16_t* Name;
    std::vector<FactoryValue> Values;  // every other parameter keeps its default
};

// Our own effect presets, per type in menu order.
const std::vector<FactoryEffect>& FactoryEffectTable()
{
    // Built on the first call and kept for the life of the program, so references into it stay
    // valid.
    static const std::vector<FactoryEffect> table = {
        {&KIVA_EFFECT_REVERB, u"Small Room",
         {{"Environment Size", 2.5f}, {"Decay Time", 0.6f}, {"Decay HF Ratio", 0.9f}, {"Reflections", -1500},
          {"Reflections Delay", 0.003f}, {"Reverb", -200}, {"Reverb Delay", 0.004f}}},
        {&KIVA_EFFECT_REVERB, u"Hall",
         {{"Environment Size", 20.0f}, {"Decay Time", 3.2f}, {"Decay HF Ratio", 0.7f}, {"Reflections", -2200},
          {"Reflections Delay", 0.018f}, {"Reverb", -300}, {"Reverb Delay", 0.03f}}},
        {&KIVA_EFFECT_REVERB, u"Plate",
         {{"Environment Size", 5.0f}, {"Environment Diffusion", 0.6f}, {"Decay Time", 1.8f}, {"Decay HF Ratio", 1.2f},
          {"Reflections", -1800}, {"Reflections Delay", 0.0f}, {"Reverb", 300}, {"Reverb Delay", 0.002f}}},
        {&KIVA_EFFECT_REVERB, u"Cave",
         {{"Environment Size", 40.0f}, {"Decay Time", 6.5f}, {"Decay HF Ratio", 1.3f}, {"Reflections", -1200},
          {"Reflections Delay", 0.02f}, {"Reverb", -400}, {"Reverb Delay", 0.05f}, {"Decay HF Limit", 0}}},
        {&KIVA_EFFECT_CHORUS, u"Gentle",
         {{"Rate", 0.5f}, {"Depth", 0.06f}, {"Feedback", 0.1f}, {"Mix", 40}}},
        {&KIVA_EFFECT_CHORUS, u"Thick",
         {{"Waveform", 0}, {"Rate", 1.8f}, {"Depth", 0.4f}, {"Feedback", 0.45f}, {"Delay", 0.014f}, {"Mix", 70}}},
        {&KIVA_EFFECT_CHORUS, u"Spin",
         {{"Phase", 180}, {"Rate", 4.0f}, {"Depth", 0.25f}, {"Feedback", -0.2f}, {"Mix", 60}}},
        {&KIVA_EFFECT_FLANGER, u"Jet", {{"Rate", 0.15f}, {"Depth", 1.0f}, {"Feedback", 0.8f}, {"Delay", 0.002f}}},
        {&KIVA_EFFECT_FLANGER, u"Soft Sweep",
         {{"Waveform", 0}, {"Rate", 0.4f}, {"Depth", 0.5f}, {"Feedback", -0.3f}, {"Delay", 0.001f}, {"Mix", 50}}},
        {&KIVA_EFFECT_PITCH, u"Octave Down", {{"Coarse Tune", -12}}},
        {&KIVA_EFFECT_PITCH, u"Fifth Up", {{"Coarse Tune", 7}}},
        {&KIVA_EFFECT_PITCH, u"Detune", {{"Coarse Tune", 0}, {"Fine Tune", 12}, {"Mix", 50}}},
        {&KIVA_EFFECT_AUTOWAH, u"Funky",
         {{"Attack Time", 0.02f}, {"Release Time", 0.1f}, {"Resonance", 4000}, {"Peak Level", 3000}}},
        {&KIVA_EFFECT_AUTOWAH, u"Slow Sweep",
         {{"Attack Time", 0.4f}, {"Release Time", 0.8f}, {"Resonance", 2000}, {"Peak Level", 1500}}},
        {&KIVA_EFFECT_VOCAL, u"Talk", {{"Phoneme A", 0}, {"Phoneme B", 3}, {"Rate", 2.5f}}},
        {&KIVA_EFFECT_VOCAL, u"Robot",
         {{"Phoneme A", 2}, {"Phoneme A Coarse Tuning", -5}, {"Phoneme B", 4}, {"Phoneme B Coarse Tuning", -5},
          {"Waveform", 2}, {"Rate", 6.0f}}},
        {&KIVA_EFFECT_DISTORTION, u"Crunch", {{"Edge", 0.35f}, {"Gain", -1800}, {"Low Pass Cut Off", 6000.0f}}},
        {&KIVA_EFFECT_DISTORTION, u"Fuzz",
         {{"Edge", 0.9f}, {"Gain", -1200}, {"Low Pass Cut Off", 4000.0f}, {"Eq Center", 1200.0f},
          {"Eq Bandwidth", 1500.0f}}},
        {&KIVA_EFFECT_BANDEQ, u"Bass Lift", {{"Low Gain", 600}, {"Low Cut Off", 150.0f}}},
        {&KIVA_EFFECT_BANDEQ, u"Presence", {{"Mid2 Gain", 500}, {"Mid2 Center", 3500.0f}, {"Mid2 Width", 0.5f}}},
        {&KIVA_EFFECT_BANDEQ, u"Telephone",
         {{"Low Gain", -1800}, {"Low Cut Off", 400.0f}, {"Mid1 Gain", 600}, {"Mid1 Center", 1000.0f},
          {"High Gain", -1800}, {"High Cut Off", 4000.0f}}},
        {&KIVA_EFFECT_ECHO, u"Slapback",
         {{"Delay", 0.09f}, {"LR Delay", 0.0f}, {"Damping", 0.2f}, {"Feedback", 0.1f}, {"Spread", 0.0f}, {"Mix", 50}}},
        {&KIVA_EFFECT_ECHO, u"Ping Pong",
         {{"Delay", 0.15f}, {"LR Delay", 0.3f}, {"Damping", 0.3f}, {"Feedback", 0.55f}, {"Spread", -1.0f}}},
        {&KIVA_EFFECT_COMPRESSOR, u"Leveler",
         {{"Threshold", -24.0f}, {"Ratio", 2.5f}, {"Attack", 0.02f}, {"Release", 0.3f}, {"Knee", 10.0f},
          {"Gain", 4.0f}, {"RMS Detection", 1}}},
        {&KIVA_EFFECT_COMPRESSOR, u"Limiter",
         {{"Threshold", -6.0f}, {"Ratio", 20.0f}, {"Attack", 0.001f}, {"Release", 0.1f}, {"Knee", 0.0f}}},
    };
    return table;
}

// The result points into type.Params itself, not at a copy; FactoryEffectRecord subtracts the
// array's start from it to get the parameter's index.
const EffectParam* FindParam(const EffectType& type, const char* name)
{
    for (const EffectParam& param : type.Params)
        if (std::strcmp(param.Name, name) == 0) return &param;
    return nullptr;
}

// The type's defaults with the preset's values: a whole record as the effect's presets keep it.
std::vector<BYTE> FactoryEffectRecord(const EffectType& type, const FactoryEffect& preset)
{
    // One DWORD per parameter, in the order of type.Params. The third parameter, for example, is
    // word 2 and fills bytes 8 to 11 of the record.
    std::vector<DWORD> words;
    for (const EffectParam& param : type.Params) words.push_back(ParamDefault(param));
    // Overrides come after the defaults. "Octave Down" replaces only the Coarse Tune word and
    // leaves the others at their defaults. A name that matches no parameter is skipped here;
    // FactoryEffectPresetFaults reports it.
    for (const FactoryValue& value : preset.Values)
        if (const EffectParam* param = FindParam(type, value.Param))
            words[static_cast<size_t>(param - type.Params.data())] = ParamWord(*param, value.Value);
    std::vector<BYTE> record(words.size() * sizeof(DWORD));
    std::memcpy(record.data(), words.data(), record.size());
    return record;
}

const EffectType* TypeOf(const FactoryEffect& preset)
{
    // Type numbers start at 1 and 0 means unknown, hence the null result and the subtraction for
    // the index.
    const UINT number = EffectTypeNumber(*preset.Type);
    return number ? &EffectTypes()[number - 1] : nullptr;
}

// The factory presets of a class, in table order.
std::vector<FactoryPreset> FactoryList(const std::u16string& presetClass)
{
    std::vector<FactoryPreset> list;
    if (presetClass == kEqPresetClass) {
        for (const FactoryEq& preset : kFactoryEq) {
            std::vector<float> data(std::begin(preset.Bands), std::end(preset.Bands));
            // The pre-amp goes after the ten bands, making eleven floats.
            data.push_back(0);
            list.push_back({kFactoryPrefix + std::u16string(preset.Name), preset.Name, EqRecord(data)});
        }
        return list;
    }
    // A class that matches no effect type yields an empty list, so such a store holds user presets
    // only.
    for (const EffectType& type : EffectTypes()) {
        if (presetClass != EffectPresetClass(type.Id)) continue;
        for (const FactoryEffect& preset : FactoryEffectTable())
            if (*preset.Type == type.Id)
                list.push_back({kFactoryEffectPrefix + std::u16string(preset.Name), preset.Name,
                                FactoryEffectRecord(type, preset)});
    }
    return list;
}

// Compares full keys such as "EQ.Rock", not display names. The list is a temporary of this call,
// so its matching entry can be moved out.
std::optional<FactoryPreset> FindFactory(const std::u16string& presetClass, const std::u16string& key)
{
    for (FactoryPreset& preset : FactoryList(presetClass))
        if (preset.Key == key) return std::move(preset);
    return std::nullopt;
}

// Owns one registry handle and closes it on destruction. A failed open or create leaves the handle
// null, so callers test the object before using it; Text and ReadBinary make that test themselves.
class UserKey {
public:
    UserKey(const std::u16string& path, bool create)
    {
        // Creating also makes missing parent keys and gives write access. Opening is read-only and
        // creates nothing, so mere queries leave no empty keys behind.
        if (create)
            RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &key_, nullptr);
        else
            RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key_);
    }
    ~UserKey()
    {
        if (key_) RegCloseKey(key_);
    }
    // A copy would close the same handle twice.
    UserKey(const UserKey&) = delete;
    UserKey& operator=(const UserKey&) = delete;
    explicit operator bool() const { return key_ != nullptr; }
    HKEY Get() const { return key_; }

    std::optional<std::u16string> Text(const char16_t* name) const
    {
        // The size passed in is in bytes and leaves out the last character, which stays zero. Save
        // keeps names shorter than kPresetKeyChars, so a name with its terminator fits; a longer
        // value fails the query and gives nullopt.
        WCHAR buffer[kPresetKeyChars + 1] = {};
        DWORD type = 0, size = sizeof buffer - sizeof(WCHAR);
        if (!key_ || RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return std::nullopt;
        // The returned size counts a stored terminator, but registry strings need not have one.
        // "Rock" written by SetText comes back as 10 bytes, 5 characters, and the loop drops the
        // zero to leave 4.
        std::u16string text(buffer, size / sizeof(WCHAR));
        while (!text.empty() && text.back() == 0) text.pop_back();
        return text;
    }
    // Needs a key opened with create set, already tested as valid. The byte count includes the
    // terminator.
    void SetText(const char16_t* name, const std::u16string& text)
    {
        RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }

private:
    HKEY key_ = nullptr;
};

std::u16string Trim(const std::u16string& text)
{
    // Only spaces and tabs are cut, and only at the ends. For two spaces, "My EQ" and a tab, first
    // stops at 2 and last at 7, giving 5 characters. Blank text ends with both equal, giving an
    // empty string.
    size_t first = 0, last = text.size();
    while (first < last && (text[first] == u' ' || text[first] == u'\t')) ++first;
    while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t')) --last;
    return text.substr(first, last - first);
}

std::optional<std::vector<BYTE>> ReadBinary(const UserKey& entry, const char16_t* name)
{
    // The first query asks only for type and size, the second fetches the bytes. An empty value
    // yields an empty vector, which callers can tell from nullopt for a missing or non-binary one.
    DWORD type = 0, size = 0;
    if (!entry || RegQueryValueExW(entry.Get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY)
        return std::nullopt;
    std::vector<BYTE> bytes(size);
    if (RegQueryValueExW(entry.Get(), name, nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS) return std::nullopt;
    // The value may have shrunk between the two queries; if it grew, the second one fails instead.
    bytes.resize(size);
    return bytes;
}

} // namespace

// Checks the effect table against the real parameter lists and returns the names of the rows that
// fail; an empty result means every row passed. A row fails on an unknown type, an unknown
// parameter, a value ParamAccepts rejects, or a name already used for the same type.
std::vector<std::u16string> FactoryEffectPresetFaults()
{
    std::vector<std::u16string> faults;
    const std::vector<FactoryEffect>& table = FactoryEffectTable();
    for (size_t i = 0; i < table.size(); ++i) {
        const FactoryEffect& preset = table[i];
        const EffectType* type = TypeOf(preset);
        // Once false, this ends both loops, so type is not dereferenced when null. The second loop
        // looks only at earlier rows, so of two equal names the later one is reported.
        bool sound = type != nullptr;
        for (size_t j = 0; sound && j < preset.Values.size(); ++j) {
            const FactoryValue& value = preset.Values[j];
            const EffectParam* param = FindParam(*type, value.Param);
            sound = param && ParamAccepts(*param, ParamWord(*param, value.Value));
        }
        // One name per type: the key finds one preset.
        for (size_t j = 0; sound && j < i; ++j)
            sound = !(*table[j].Type == *preset.Type && std::u16string(table[j].Name) == preset.Name);
        if (!sound) faults.push_back(preset.Name);
    }
    return faults;
}

// Serves both as the class name FactoryList compares and as part of the registry path, where the
// backslash adds a key level. Changing the format would cut users off from presets already saved.
std::u16string EffectPresetClass(const GUID& effectType) { return u"Effect\\" + GuidToWideString(effectType); }

std::vector<BYTE> EqRecord(const std::vector<float>& values)
{
    std::vector<BYTE> record(values.size() * sizeof(float));
    std::memcpy(record.data(), values.data(), record.size());
    return record;
}

std::optional<std::vector<float>> EqValues(const std::vector<BYTE>& record)
{
    // A record of another size is not one of ours.
    if (record.size() != kEqPresetFloats * sizeof(float)) return std::nullopt;
    // Copying into a float vector avoids reading floats through a byte pointer that may not be
    // aligned for them.
    std::vector<float> values(kEqPresetFloats);
    std::memcpy(values.data(), record.data(), record.size());
    return values;
}

bool PresetStore::IsFactory(const std::u16string& key) const
{
    return FindFactory(class_, key).has_value();
}

std::u16string PresetStore::ClassPath() const { return kPresetsRoot + class_ + u"\\" + scope_; }

std::vector<PresetEntry> PresetStore::List() const
{
    std::vector<PresetEntry> list;
    // Kind 1 marks a factory preset and 2 a user preset, the same 2 that Save writes as "Kind".
    for (FactoryPreset& preset : FactoryList(class_)) list.push_back({std::move(preset.Key), 1});
    std::vector<std::u16string> user;
    UserKey key(ClassPath(), false);
    // If the class key does not exist, the loop never runs and only factory presets are listed.
    for (DWORD i = 0; key; ++i) {
        WCHAR name[256];
        // Set anew on each pass because the call replaces it with the length of the name found. A
        // registry key name has at most 255 characters, so 256 leaves room for the terminator.
        DWORD chars = 256;
        if (RegEnumKeyExW(key.Get(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        user.emplace_back(name, chars);
    }
    // Registry enumeration promises no order. This sorts by character code, so "Zoo" comes before
    // "alpha".
    std::sort(user.begin(), user.end());
    for (auto& k : user) list.push_back({std::move(k), 2});
    return list;
}

std::optional<std::vector<BYTE>> PresetStore::Data(const std::u16string& key) const
{
    if (std::optional<FactoryPreset> preset = FindFactory(class_, key)) return std::move(preset->Record);
    // An empty key would address the class key itself, and a backslash would reach a key at
    // another level.
    if (key.empty() || key.find(u'\\') != std::u16string::npos) return std::nullopt;
    return ReadBinary(UserKey(ClassPath() + u"\\" + key, false), u"Data");
}

std::optional<std::vector<BYTE>> PresetStore::Block(const std::u16string& key) const
{
    // An empty vector means the preset exists but has no block; nullopt means there is no such
    // preset.
    if (IsFactory(key)) return std::vector<BYTE>{};
    if (key.empty() || key.find(u'\\') != std::u16string::npos) return std::nullopt;
    UserKey entry(ClassPath() + u"\\" + key, false);
    if (!entry) return std::nullopt;
    return ReadBinary(entry, u"Block").value_or(std::vector<BYTE>{});
}

std::optional<std::u16string> PresetStore::Name(const std::u16string& key) const
{
    if (std::optional<FactoryPreset> preset = FindFactory(class_, key)) return std::move(preset->Name);
    if (key.empty() || key.find(u'\\') != std::u16string::npos) return std::nullopt;
    UserKey entry(ClassPath() + u"\\" + key, false);
    if (!entry) return std::nullopt;
    return entry.Text(u"Name");
}

std::u16string PresetStore::Active() const
{
    UserKey key(ClassPath(), false);
    // With nothing stored, the equalizer starts on its flat factory curve and other classes on the
    // custom marker. The stored key is returned without checking that its preset exists.
    return key.Text(u"Active").value_or(class_ == kEqPresetClass ? u"EQ.Flat" : kCustomPreset);
}

void PresetStore::SetActive(const std::u16string& key)
{
    UserKey entry(ClassPath(), true);
    if (entry) entry.SetText(u"Active", key);
}

// The trimmed name becomes the key, so saving under an existing user name overwrites that preset.
// All name checks come before the registry key is created, so a refused name leaves nothing
// behind. key must not be null and is written only on success.
HRESULT PresetStore::Save(const std::u16string& name, const std::vector<BYTE>& data, const std::vector<BYTE>* block,
                          std::u16string* key)
{
    const std::u16string trimmed = Trim(name);
    if (trimmed.empty() || trimmed.size() >= kPresetKeyChars || trimmed == kCustomPreset) return E_INVALIDARG;
    // A key is one registry key element.
    if (trimmed.find(u'\\') != std::u16string::npos) return E_INVALIDARG;
    // Both forms are refused, "Rock" as well as "EQ.Rock": a user preset stored under a factory
    // key could never be reached, because lookups find the factory one first.
    for (const FactoryPreset& preset : FactoryList(class_))
        if (trimmed == preset.Name || trimmed == preset.Key) return E_ACCESSDENIED;
    UserKey entry(ClassPath() + u"\\" + trimmed, true);
    if (!entry) return E_FAIL;
    entry.SetText(u"Name", trimmed);
    const DWORD kind = 2;
    RegSetValueExW(entry.Get(), u"Kind", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kind), sizeof kind);
    RegSetValueExW(entry.Get(), u"Data", 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
    // The block is kept with its exact byte count; a preset saved again without one loses the old one.
    if (block)
        RegSetValueExW(entry.Get(), u"Block", 0, REG_BINARY, block->data(), static_cast<DWORD>(block->size()));
    else
        RegDeleteValueW(entry.Get(), u"Block");
    *key = trimmed;
    return S_OK;
}

HRESULT PresetStore::Delete(const std::u16string& key)
{
    if (IsFactory(key)) return E_ACCESSDENIED;
    if (key.empty() || key.find(u'\\') != std::u16string::npos) return E_INVALIDARG;
    UserKey parent(ClassPath(), false);
    // A preset that does not exist gives the same error as a malformed key.
    if (!parent || RegDeleteTreeW(parent.Get(), key.c_str()) != ERROR_SUCCESS) return E_INVALIDARG;
    // Done only after the delete succeeded, so a failed one leaves the selection alone and a
    // successful one does not leave it naming a removed preset.
    if (Active() == key) SetActive(kCustomPreset);
    return S_OK;
}

} // namespace dcs
