#pragma once
// User and factory presets of a preset class, per scope, in the user's registry store.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/hresult.h"
#include "platform/base/windows_types.h"

namespace dcs {

class Adapter;
class Runtime;

struct PresetEntry {
    std::u16string Key;
    UINT Kind;  // 1 factory, 2 user
};

inline constexpr char16_t kCustomPreset[] = u"<Custom>";
constexpr size_t kPresetKeyChars = 160;
constexpr size_t kEqPresetFloats = 11;  // ten bands then the pre-amp
// The classes: the equaliser's (its list also holds the console's presets) and one per effect type.
inline constexpr char16_t kEqPresetClass[] = u"EQ";
std::u16string EffectPresetClass(const GUID& effectType);

// Our factory effect presets that name a parameter their type lacks, give a value outside its range or repeat
// a name of their type: none, unless the table was mistyped.
std::vector<std::u16string> FactoryEffectPresetFaults();

class PresetStore {
public:
    // Scope: a mode GUID's text, or "All".
    PresetStore(std::u16string presetClass, std::u16string scope)
        : class_(std::move(presetClass)), scope_(std::move(scope))
    {}
    void SetClass(std::u16string presetClass) { class_ = std::move(presetClass); }
    void SetScope(std::u16string scope) { scope_ = std::move(scope); }
    const std::u16string& Class() const { return class_; }
    const std::u16string& Scope() const { return scope_; }

    // Factory presets in table order, then the user's by key.
    std::vector<PresetEntry> List() const;
    // The preset's record: the equaliser's bands and pre-amp, or an effect's parameter words.
    std::optional<std::vector<BYTE>> Data(const std::u16string& key) const;
    // The data a caller stored beside the record (a console's state), byte for byte; empty when none.
    std::optional<std::vector<BYTE>> Block(const std::u16string& key) const;
    std::optional<std::u16string> Name(const std::u16string& key) const;
    std::u16string Active() const;
    void SetActive(const std::u16string& key);
    // The key the name is saved under: E_ACCESSDENIED for a factory name, E_INVALIDARG for an empty or too
    // long one. An existing user preset of that key is overwritten.
    HRESULT Save(const std::u16string& name, const std::vector<BYTE>& data, const std::vector<BYTE>* block,
                 std::u16string* key);
    // E_ACCESSDENIED for a factory preset, E_INVALIDARG for an unknown key.
    HRESULT Delete(const std::u16string& key);

    bool IsFactory(const std::u16string& key) const;

private:
    std::u16string ClassPath() const;
    std::u16string class_;
    std::u16string scope_;
};

// The equaliser's record as the store keeps it, and back.
std::vector<BYTE> EqRecord(const std::vector<float>& values);
std::optional<std::vector<float>> EqValues(const std::vector<BYTE>& record);
// Bands and pre-amp as the preset store keeps them.
std::vector<float> CurrentEq(Adapter& card);
// After a band or pre-amp change: the active preset becomes "<Custom>" when it no longer matches.
void CheckCustom(const std::shared_ptr<Runtime>& runtime, Adapter& card);

} // namespace dcs
