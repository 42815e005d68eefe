#pragma once
// User and factory presets of a preset class, per scope, in the user's registry store.
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

class EqPresetStore {
public:
    // Scope: a mode GUID's text, or "All".
    explicit EqPresetStore(std::u16string scope) : scope_(std::move(scope)) {}
    void SetScope(std::u16string scope) { scope_ = std::move(scope); }
    const std::u16string& Scope() const { return scope_; }

    // Factory presets in table order, then the user's by key.
    std::vector<PresetEntry> List() const;
    std::optional<std::vector<float>> Data(const std::u16string& key) const;
    std::optional<std::u16string> Name(const std::u16string& key) const;
    std::u16string Active() const;
    void SetActive(const std::u16string& key);
    // The key the name is saved under: E_ACCESSDENIED for a factory name, E_INVALIDARG for an empty or too
    // long one. An existing user preset of that key is overwritten.
    HRESULT Save(const std::u16string& name, const std::vector<float>& data, std::u16string* key);
    // E_ACCESSDENIED for a factory preset, E_INVALIDARG for an unknown key.
    HRESULT Delete(const std::u16string& key);

    static bool IsFactory(const std::u16string& key);

private:
    std::u16string ClassPath() const;
    std::u16string scope_;
};

// Bands and pre-amp as the preset store keeps them.
std::vector<float> CurrentEq(Adapter& card);
// After a band or pre-amp change: the active preset becomes "<Custom>" when it no longer matches.
void CheckCustom(const std::shared_ptr<Runtime>& runtime, Adapter& card);

} // namespace dcs
