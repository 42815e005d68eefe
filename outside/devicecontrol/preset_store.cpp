#include "outside/devicecontrol/preset_store.h"

#include <algorithm>
#include <cstring>
#include <iterator>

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

constexpr char16_t kFactoryPrefix[] = u"EQ.";

const FactoryEq* FindFactory(const std::u16string& key)
{
    if (key.rfind(kFactoryPrefix, 0) != 0) return nullptr;
    const std::u16string name = key.substr(3);
    for (const FactoryEq& preset : kFactoryEq)
        if (name == preset.Name) return &preset;
    return nullptr;
}

class UserKey {
public:
    UserKey(const std::u16string& path, bool create)
    {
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
    UserKey(const UserKey&) = delete;
    UserKey& operator=(const UserKey&) = delete;
    explicit operator bool() const { return key_ != nullptr; }
    HKEY Get() const { return key_; }

    std::optional<std::u16string> Text(const char16_t* name) const
    {
        WCHAR buffer[kPresetKeyChars + 1] = {};
        DWORD type = 0, size = sizeof buffer - sizeof(WCHAR);
        if (!key_ || RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return std::nullopt;
        std::u16string text(buffer, size / sizeof(WCHAR));
        while (!text.empty() && text.back() == 0) text.pop_back();
        return text;
    }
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
    size_t first = 0, last = text.size();
    while (first < last && (text[first] == u' ' || text[first] == u'\t')) ++first;
    while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t')) --last;
    return text.substr(first, last - first);
}

std::optional<std::vector<BYTE>> ReadBinary(const UserKey& entry, const char16_t* name)
{
    DWORD type = 0, size = 0;
    if (!entry || RegQueryValueExW(entry.Get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY)
        return std::nullopt;
    std::vector<BYTE> bytes(size);
    if (RegQueryValueExW(entry.Get(), name, nullptr, &type, bytes.data(), &size) != ERROR_SUCCESS) return std::nullopt;
    bytes.resize(size);
    return bytes;
}

} // namespace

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
    std::vector<float> values(kEqPresetFloats);
    std::memcpy(values.data(), record.data(), record.size());
    return values;
}

bool PresetStore::IsFactory(const std::u16string& key) const
{
    return class_ == kEqPresetClass && FindFactory(key) != nullptr;
}

std::u16string PresetStore::ClassPath() const { return kPresetsRoot + class_ + u"\\" + scope_; }

std::vector<PresetEntry> PresetStore::List() const
{
    std::vector<PresetEntry> list;
    if (class_ == kEqPresetClass)
        for (const FactoryEq& preset : kFactoryEq) list.push_back({kFactoryPrefix + std::u16string(preset.Name), 1});
    std::vector<std::u16string> user;
    UserKey key(ClassPath(), false);
    for (DWORD i = 0; key; ++i) {
        WCHAR name[256];
        DWORD chars = 256;
        if (RegEnumKeyExW(key.Get(), i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        user.emplace_back(name, chars);
    }
    std::sort(user.begin(), user.end());
    for (auto& k : user) list.push_back({std::move(k), 2});
    return list;
}

std::optional<std::vector<BYTE>> PresetStore::Data(const std::u16string& key) const
{
    if (IsFactory(key)) {
        const FactoryEq* preset = FindFactory(key);
        std::vector<float> data(std::begin(preset->Bands), std::end(preset->Bands));
        data.push_back(0);
        return EqRecord(data);
    }
    if (key.empty() || key.find(u'\\') != std::u16string::npos) return std::nullopt;
    return ReadBinary(UserKey(ClassPath() + u"\\" + key, false), u"Data");
}

std::optional<std::vector<BYTE>> PresetStore::Block(const std::u16string& key) const
{
    if (IsFactory(key)) return std::vector<BYTE>{};
    if (key.empty() || key.find(u'\\') != std::u16string::npos) return std::nullopt;
    UserKey entry(ClassPath() + u"\\" + key, false);
    if (!entry) return std::nullopt;
    return ReadBinary(entry, u"Block").value_or(std::vector<BYTE>{});
}

std::optional<std::u16string> PresetStore::Name(const std::u16string& key) const
{
    if (IsFactory(key)) return std::u16string(FindFactory(key)->Name);
    if (key.empty() || key.find(u'\\') != std::u16string::npos) return std::nullopt;
    UserKey entry(ClassPath() + u"\\" + key, false);
    if (!entry) return std::nullopt;
    return entry.Text(u"Name");
}

std::u16string PresetStore::Active() const
{
    UserKey key(ClassPath(), false);
    return key.Text(u"Active").value_or(class_ == kEqPresetClass ? u"EQ.Flat" : kCustomPreset);
}

void PresetStore::SetActive(const std::u16string& key)
{
    UserKey entry(ClassPath(), true);
    if (entry) entry.SetText(u"Active", key);
}

HRESULT PresetStore::Save(const std::u16string& name, const std::vector<BYTE>& data, const std::vector<BYTE>* block,
                          std::u16string* key)
{
    const std::u16string trimmed = Trim(name);
    if (trimmed.empty() || trimmed.size() >= kPresetKeyChars || trimmed == kCustomPreset) return E_INVALIDARG;
    // A key is one registry key element.
    if (trimmed.find(u'\\') != std::u16string::npos) return E_INVALIDARG;
    if (class_ == kEqPresetClass)
        for (const FactoryEq& preset : kFactoryEq)
            if (trimmed == preset.Name || trimmed == kFactoryPrefix + std::u16string(preset.Name)) return E_ACCESSDENIED;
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
    if (!parent || RegDeleteTreeW(parent.Get(), key.c_str()) != ERROR_SUCCESS) return E_INVALIDARG;
    if (Active() == key) SetActive(kCustomPreset);
    return S_OK;
}

} // namespace dcs
