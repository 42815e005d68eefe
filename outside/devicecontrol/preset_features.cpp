// The preset features: equaliser presets (wide and 8-bit texts; their list also holds the console's presets,
// and an effect scope turns it into one effect type's) over the preset store, and the ORB environment presets
// (the wide list's one entry and the 8-bit interface) over the driver's rows.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "outside/devicecontrol/feature_object.h"
#include "outside/devicecontrol/preset_store.h"
#include "platform/win32/text.h"

namespace dcs {

} // namespace dcs

SPX_COM_IID(IKVEQPresetsA, IID_IKVEQPresetsA);
SPX_COM_IID(IKVORBPresetList, IID_IKVORBPresetList);
SPX_COM_IID(IKVORBPresetEntry, IID_IKVORBPresetEntry);
SPX_COM_IID(IKVORBPresetsA, IID_IKVORBPresetsA);

namespace dcs {

// The order is fixed, bands at 0 to 9 and the pre-amp at 10, because RecallEq reads a record back
// by the same positions and CheckCustom compares whole vectors.
std::vector<float> CurrentEq(Adapter& card)
{
    std::vector<float> data(kEqPresetFloats);
    // Relies on the ten band ids being consecutive: i = 3 reads kEqBand0 + 3 into data[3].
    for (size_t i = 0; i < 10; ++i) card.GetFloat(static_cast<ValueId>(kEqBand0 + i), &data[i]);
    card.GetFloat(kEqPreAmp, &data[10]);
    return data;
}

namespace {

// A single mode's presets are filed under the text of its GUID, beside the common scope "All".
// CheckCustom and ScopeOfConfig both build the name here, so they reach the same entries.
std::u16string ScopeOf(const GUID& mode) { return GuidToWideString(mode); }

// An 8-bit text out: E_INVALIDARG when the buffer cannot hold it with its terminator.
HRESULT CopyAnsi(const std::u16string& text, char* buffer, UINT size)
{
    if (!buffer) return E_POINTER;
    // A measuring call: with length -1 the count includes the terminator. "ENV.03" needs 7 bytes,
    // so a buffer of 6 is refused and nothing is written to it.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0 || static_cast<UINT>(bytes) > size) return E_INVALIDARG;
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, buffer, bytes, nullptr, nullptr);
    return S_OK;
}

HRESULT CopyKey(const std::u16string& key, WCHAR out[kPresetKeyChars])
{
    if (!out) return E_POINTER;
    // A key is copied whole or not at all, since a shortened key would no longer name its preset.
    // A length equal to kPresetKeyChars is already too long, because the terminator needs a place.
    if (key.size() >= kPresetKeyChars) return E_INVALIDARG;
    std::copy(key.begin(), key.end(), out);
    out[key.size()] = 0;
    return S_OK;
}

HRESULT CopyName(const std::u16string& name, WCHAR out[128])
{
    // A name, unlike a key, is cut to fit: 200 characters give the first 127 and the terminator at
    // index 127. The caller's buffer must hold the full 128 characters.
    const size_t chars = std::min<size_t>(name.size(), 127);
    std::copy(name.begin(), name.begin() + chars, out);
    out[chars] = 0;
    return S_OK;
}

// The scope of a preset configuration: {1, 0, NULL} all modes, {0, 1, &mode} one mode.
std::optional<std::u16string> ScopeOfConfig(UINT allModes, UINT count, const GUID* modes)
{
    // A set allModes flag decides alone; count and modes are then not looked at.
    if (allModes) return std::u16string(u"All");
    if (count != 1 || !modes) return std::nullopt;
    return ScopeOf(*modes);
}

} // namespace

// A band or pre-amp change that leaves the active preset makes "<Custom>" active, in every scope that
// had it (all modes, and the current mode's).
void CheckCustom(const std::shared_ptr<Runtime>& runtime, Adapter& card)
{
    // Read once before the loop, so both scopes are judged by the same values.
    const std::vector<float> now = CurrentEq(card);
    bool changed = false;
    for (const std::u16string& scope : {std::u16string(u"All"), ScopeOf(card.Mode())}) {
        PresetStore store(kEqPresetClass, scope);
        const std::u16string active = store.Active();
        // The scope has left its preset already. Skipping it here also means that further moves of
        // a slider raise no more events.
        if (active == kCustomPreset) continue;
        const std::optional<std::vector<BYTE>> record = store.Data(active);
        // The floats must match exactly. A preset without a record, or with one that EqValues
        // cannot read, counts as left, because an empty optional is unequal to any vector.
        if (record && EqValues(*record) == now) continue;
        store.SetActive(kCustomPreset);
        // Remembered instead of raised on the spot, so one change sends each event once even when
        // both scopes had an active preset.
        changed = true;
    }
    // The equaliser's list is also the console's.
    if (changed) {
        runtime->Raise(&card, KIVASPI_EVENT_EQ_PRESET, KIVA_P1_PRESET_ACTIVE, 0);
        runtime->Raise(&card, KIVASPI_EVENT_CONSOLE_PRESET, KIVA_P1_PRESET_ACTIVE, 0);
    }
}

namespace {

// ---- the presets' common base ----

HRESULT KeyOut(const std::u16string& text, WCHAR* out) { return CopyKey(text, out); }
// The 8-bit key brings its own buffer and size, so one that is too small is reported by CopyAnsi.
// The two overloads let the templates below treat a wide and an 8-bit key alike.
HRESULT KeyOut(const std::u16string& text, KVKeyA* out)
{
    return out ? CopyAnsi(text, out->Buffer, out->Size) : E_POINTER;
}
// The key must not be null; ActivateFrom tests that before it calls this or Logged.
std::u16string KeyIn(LPCWSTR key) { return key; }
std::u16string KeyIn(const char* key) { return FromAnsi(key); }
std::string Logged(LPCWSTR key) { return Utf16ToUtf8Lossy(key); }
std::string Logged(const char* key) { return key; }

// A preset feature over wide keys; the methods below serve its wide and 8-bit interfaces alike.
template <class Primary> class PresetFeature : public FeatureObject<Primary> {
public:
    PresetFeature(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a, std::vector<UINT> events)
        : FeatureObject<Primary>(std::move(r), std::move(a), std::move(events))
    {}
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT UnusedSlot4() override { return E_NOTIMPL; }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }

protected:
    // These three hooks work on wide keys and are what a feature supplies; the templates below add
    // the null checks, logging and text conversion around them. A key is used only when the hook
    // answers exactly S_OK, and any other result goes to the caller unchanged.
    virtual HRESULT EntryAt(UINT index, UINT* kind, std::u16string* key) = 0;
    virtual HRESULT ActiveKey(std::u16string* key) = 0;
    virtual HRESULT Activate(const std::u16string& key) = 0;

    template <class Key> HRESULT EnumInto(UINT index, UINT* kind, Key key)
    {
        // Slots 7, 8 and 9 come right after the four unused ones and are the same in each
        // interface served here, so the numbers can be fixed. Methods whose place differs take
        // their slot as a parameter.
        DCS_ENTER(7, Arg(DWORD(index)));
        if (!key) return E_POINTER;
        std::u16string text;
        const HRESULT hr = EntryAt(index, kind, &text);
        // The kind has been written by now, so it can be set even if the key then does not fit the
        // caller's buffer.
        return hr == S_OK ? KeyOut(text, key) : hr;
    }
    template <class Key> HRESULT ActiveInto(Key key)
    {
        DCS_ENTER(8);
        if (!key) return E_POINTER;
        std::u16string text;
        const HRESULT hr = ActiveKey(&text);
        return hr == S_OK ? KeyOut(text, key) : hr;
    }
    template <class Key> HRESULT ActivateFrom(Key key)
    {
        // Tested before the entry is logged, because logging already reads the key's text.
        if (!key) return E_POINTER;
        DCS_ENTER(9, Logged(key));
        return Activate(KeyIn(key));
    }
    // The slot is a parameter because the two ORB interfaces have this method at different places,
    // 15 in the wide one and 19 in the 8-bit one.
    HRESULT LanguageAt(UINT slot, LANGID language)
    {
        DCS_ENTER(slot, Arg(DWORD(language)));
        return S_OK; // only one set of texts exists; every language gets it
    }
};

// ---- equaliser, console and effect presets ----

// What the wide and the 8-bit interfaces share, on wide keys. The list is the equaliser's class, in which the
// console's presets are entries with a data block beside the bands, until an effect scope makes it the presets
// of one effect type, for the effect of one slot or source.
template <class Primary> class EqPresetFeature : public PresetFeature<Primary> {
public:
    // The base gets no events, since what this feature hears depends on its scope and is worked
    // out in Hears. A new object starts on the equaliser's presets for all modes.
    EqPresetFeature(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : PresetFeature<Primary>(std::move(r), std::move(a), {}), store_(kEqPresetClass, u"All")
    {}
    HRESULT SetPresetConfig(UINT allModes, UINT count, const GUID* modes, UINT, UINT, UINT) override
    {
        DCS_ENTER(13, Arg(DWORD(allModes)) + " " + Arg(DWORD(count)));
        const std::optional<std::u16string> scope = ScopeOfConfig(allModes, count, modes);
        // Refused before the lock is taken, so a bad configuration leaves the former scope in
        // force.
        if (!scope) return E_INVALIDARG;
        std::lock_guard lock(lock_);
        store_.SetScope(*scope);
        return S_OK;
    }
    HRESULT SetLanguage(LANGID language) override
    {
        DCS_ENTER(15, Arg(DWORD(language)));
        return S_OK; // only one set of texts exists; every language gets it
    }
    // Turns this object's list into that of one effect type, bound to one host. Nothing in the
    // class clears the binding again: a later call can move it to another effect, but not back to
    // the equaliser.
    HRESULT SetEffectScope(GUID effect, UINT objectType, UINT, UINT objectId, LPCWSTR objectName) override
    {
        DCS_ENTER(16, GuidToString(effect) + " " + Arg(DWORD(objectType)) + " " + Arg(DWORD(objectId)) + " " +
                          (objectName ? Utf16ToUtf8Lossy(objectName) : std::string("null")));
        const UINT type = EffectTypeNumber(effect);
        const std::optional<UINT> host = FindStudioObject(objectType, objectId);
        // The type number 0 stands for an unknown effect, and the object must be found and lie
        // below HostCount. Both are settled before the lock, so a refused call changes nothing.
        if (type == 0 || !host || *host >= HostCount()) return E_INVALIDARG;
        std::lock_guard lock(lock_);
        // Class and effect change under one lock, and Current copies them under the same one, so
        // no call sees the presets of one effect paired with the host of another.
        store_.SetClass(EffectPresetClass(effect));
        effect_ = EffectScope{type, *host};
        return S_OK;
    }

protected:
    struct EffectScope {
        // Counts from 1, so the type's entry in EffectTypes() is at Type - 1.
        UINT Type;  // EffectTypeNumber
        UINT Host;  // StudioObjects() index
    };

    // Built anew at each call, so the answer changes as soon as SetEffectScope has run: one event
    // for an effect list, three for the equaliser's.
    Audience Hears() override
    {
        std::lock_guard lock(lock_);
        const std::vector<UINT> events = effect_ ? std::vector<UINT>{KIVASPI_EVENT_EFFECT_PRESET}
                                                 : std::vector<UINT>{KIVASPI_EVENT_ACTIVITY_GRAPHIC_EQ,
                                                                     KIVASPI_EVENT_EQ_PRESET, KIVASPI_EVENT_CONSOLE_PRESET};
        return {Audience::FeatureEvents, this->adapter_.get(), events};
    }
    // The class's change: the equaliser's list is also the console's.
    void Announce(const std::optional<EffectScope>& effect, UINT p1)
    {
        if (effect) {
            this->runtime_->Raise(this->adapter_.get(), KIVASPI_EVENT_EFFECT_PRESET, p1, 0);
            return;
        }
        this->runtime_->Raise(this->adapter_.get(), KIVASPI_EVENT_EQ_PRESET, p1, 0);
        this->runtime_->Raise(this->adapter_.get(), KIVASPI_EVENT_CONSOLE_PRESET, p1, 0);
    }
    // A copy taken under the lock: the calls below work on it.
    std::pair<PresetStore, std::optional<EffectScope>> Current()
    {
        // Held just for the copy, so driver calls and event raising run without it. The mutex is
        // not recursive: code that already holds it must not call Current or Hears.
        std::lock_guard lock(lock_);
        return {store_, effect_};
    }

    HRESULT EntryAt(UINT index, UINT* kind, std::u16string* key) override
    {
        if (!kind) return E_POINTER;
        // The list is read afresh for each index, so a preset added or deleted between two calls
        // can shift the entries a caller is stepping through.
        const std::vector<PresetEntry> list = Current().first.List();
        if (index >= list.size()) return KIVA_E_NO_MORE_ITEMS;
        *kind = list[index].Kind;
        *key = list[index].Key;
        return S_OK;
    }
    HRESULT ActiveKey(std::u16string* key) override
    {
        *key = Current().first.Active();
        return S_OK;
    }
    // An equaliser preset's bands and pre-amp go to the feature (so to the driver), an effect preset's values
    // to the effect; "<Custom>" only changes the name.
    HRESULT Activate(const std::u16string& key) override
    {
        // The values are applied first and the name follows. If the recall fails, the formerly
        // active name therefore stays, and no event is raised.
        auto [store, effect] = Current();
        if (key != kCustomPreset) {
            const std::optional<std::vector<BYTE>> data = store.Data(key);
            // An unknown key ends here, before the driver or the stored name is touched.
            if (!data) return E_INVALIDARG;
            const HRESULT hr = effect ? Recall(*effect, *data) : RecallEq(*data);
            if (FAILED(hr)) return hr;
        }
        // Picking the active preset again still loads its values above; just the write of the name
        // and the event are left out.
        if (store.Active() == key) return S_OK;
        // Set through a copy of the store, which works because the active name is kept outside the
        // object: CheckCustom reads and writes it through stores it builds on the spot.
        store.SetActive(key);
        Announce(effect, KIVA_P1_PRESET_ACTIVE);
        return S_OK;
    }
    HRESULT Remove(const std::u16string& key)
    {
        auto [store, effect] = Current();
        const HRESULT hr = store.Delete(key);
        // A failed delete raises nothing, so listeners are not sent to reload an unchanged list.
        if (SUCCEEDED(hr)) Announce(effect, KIVA_P1_PRESET_REMOVED);
        return hr;
    }
    // data NULL: the current setting. An equaliser preset keeps the current bands, and a caller's data beside
    // them byte for byte (a console's state); an effect preset keeps the effect's values, or the data when it
    // is a whole and valid set of them.
    HRESULT Store(const void* data, UINT size, const std::u16string& name, std::u16string* key)
    {
        auto [store, effect] = Current();
        HRESULT hr = S_OK;
        if (effect) {
            std::vector<BYTE> values;
            // A caller's data is checked against the effect's parameters; without data the values
            // are read from the running effect. Either way the record has one DWORD for each
            // parameter.
            hr = data ? EffectRecord(*effect, data, size, &values) : CurrentValues(*effect, &values);
            if (SUCCEEDED(hr)) hr = store.Save(name, values, nullptr, key);
        } else {
            const std::vector<BYTE> block = data ? std::vector<BYTE>(static_cast<const BYTE*>(data),
                                                                      static_cast<const BYTE*>(data) + size)
                                                 : std::vector<BYTE>{};
            // The bands come from the card even when the caller brings data. The block pointer
            // follows the data pointer, not the size, so non-null data of size 0 is saved as an
            // empty block instead of none.
            hr = store.Save(name, EqRecord(CurrentEq(this->Card())), data ? &block : nullptr, key);
        }
        if (FAILED(hr)) return hr;
        Announce(effect, KIVA_P1_PRESET_ADDED);
        // The current bands saved under a name are that preset now.
        if (!effect && !data && store.Active() != *key) {
            store.SetActive(*key);
            Announce(effect, KIVA_P1_PRESET_ACTIVE);
        }
        return S_OK;
    }
    // The console's block of an equaliser-list entry (none: 0 bytes), or an effect preset's values. Nothing is
    // written past size; *needed is always the whole.
    HRESULT DataOf(const std::u16string& key, UINT size, void* data, UINT* needed)
    {
        auto [store, effect] = Current();
        const std::optional<std::vector<BYTE>> bytes = effect ? store.Data(key) : store.Block(key);
        if (!bytes) return E_INVALIDARG;
        // Set before the size is judged, so a caller can ask first and fetch later. For a block of
        // 40 bytes, null data gives S_OK and 40, a size of 16 gives E_INVALIDARG and 40, and a
        // size of 40 copies the block.
        if (needed) *needed = static_cast<UINT>(bytes->size());
        if (!data) return S_OK;
        if (size < bytes->size()) return E_INVALIDARG;
        // An empty vector may have a null data pointer, which memcpy must not be given even for 0
        // bytes.
        if (!bytes->empty()) std::memcpy(data, bytes->data(), bytes->size());
        return S_OK;
    }
    std::optional<std::u16string> NameOf(const std::u16string& key) { return Current().first.Name(key); }

private:
    HRESULT RecallEq(const std::vector<BYTE>& record)
    {
        const std::optional<std::vector<float>> values = EqValues(record);
        if (!values) return E_INVALIDARG;
        std::vector<std::pair<ValueId, float>> settings;
        for (size_t i = 0; i < 10; ++i) settings.push_back({static_cast<ValueId>(kEqBand0 + i), (*values)[i]});
        settings.push_back({kEqPreAmp, (*values)[10]});
        // The ten bands and the pre-amp go in one call, so the card gets the preset as one set of
        // eleven values.
        return this->Card().SetFloats(settings);
    }
    // Into the effect the scope names, which must hold that type.
    HRESULT Recall(const EffectScope& effect, const std::vector<BYTE>& record)
    {
        std::vector<BYTE> checked;
        // A stored record passes the same checks as a caller's data, so one of the wrong length or
        // with a value the effect does not accept is refused before anything is sent.
        const HRESULT hr = EffectRecord(effect, record.data(), static_cast<UINT>(record.size()), &checked);
        if (FAILED(hr)) return hr;
        UINT loads = 0;
        // The host may have been given another effect since the scope was set; the parameters
        // would then belong to the wrong type. The loads value filled in here travels on to
        // SetParams with the type.
        if (Studio().Effect(effect.Host, &loads) != effect.Type) return E_FAIL;
        std::vector<std::pair<UINT, DWORD>> values;
        for (UINT i = 0; i < checked.size() / sizeof(DWORD); ++i) {
            DWORD word;
            // Copied byte by byte because a byte vector promises no DWORD access; each value is
            // then paired with its position, which serves as the parameter's index.
            std::memcpy(&word, checked.data() + i * sizeof word, sizeof word);
            values.push_back({i, word});
        }
        return Studio().SetParams(effect.Host, effect.Type, loads, values, true);
    }
    static HRESULT EffectRecord(const EffectScope& effect, const void* data, UINT size, std::vector<BYTE>* record)
    {
        // The subtraction needs a type of at least 1, which SetEffectScope ensures by refusing 0.
        const EffectType& type = EffectTypes()[effect.Type - 1];
        // The length must match exactly: an effect with 6 parameters takes 24 bytes, and both 20
        // and 28 are refused. There is no partial record.
        if (size != type.Count() * sizeof(DWORD)) return E_INVALIDARG;
        // The data is copied first and the copy is checked, so the words that pass are the very
        // ones kept. After a failure the record holds refused values, and its callers drop it.
        record->assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
        for (UINT i = 0; i < type.Count(); ++i) {
            DWORD word;
            std::memcpy(&word, record->data() + i * sizeof word, sizeof word);
            if (!ParamAccepts(type.Params[i], word)) return E_INVALIDARG;
        }
        return S_OK;
    }
    // The counterpart of Recall: it reads the parameters in index order, which is the order Recall
    // writes them back in. One failed read fails the whole, so Store does not save a record with
    // gaps.
    HRESULT CurrentValues(const EffectScope& effect, std::vector<BYTE>* record)
    {
        UINT loads = 0;
        if (Studio().Effect(effect.Host, &loads) != effect.Type) return E_FAIL;
        const EffectType& type = EffectTypes()[effect.Type - 1];
        record->assign(type.Count() * sizeof(DWORD), 0);
        for (UINT i = 0; i < type.Count(); ++i) {
            DWORD word = 0;
            const HRESULT hr = Studio().GetParam(effect.Host, effect.Type, loads, i, &word);
            if (FAILED(hr)) return hr;
            std::memcpy(record->data() + i * sizeof word, &word, sizeof word);
        }
        return S_OK;
    }
    StudioState& Studio() { return this->Card().Studio(); }

    // Guards store_ and effect_, which SetPresetConfig and SetEffectScope change while other calls
    // may be copying them.
    std::mutex lock_;
    PresetStore store_;
    std::optional<EffectScope> effect_;
};

class EqPresetsW final : public EqPresetFeature<IKVEQPresetsW> {
public:
    using EqPresetFeature::EqPresetFeature;

    HRESULT Enum(UINT index, UINT* kind, WCHAR key[kPresetKeyChars]) override { return EnumInto(index, kind, key); }
    HRESULT GetActive(WCHAR key[kPresetKeyChars]) override { return ActiveInto(key); }
    HRESULT SetActive(LPCWSTR key) override { return ActivateFrom(key); }
    HRESULT Delete(LPCWSTR key) override
    {
        if (!key) return E_POINTER;
        DCS_ENTER(10, Utf16ToUtf8Lossy(key));
        return Remove(key);
    }
    HRESULT Save(const void* data, UINT size, UINT, LPCWSTR name, WCHAR outKey[kPresetKeyChars]) override
    {
        // The place for the key is checked before anything is stored, so a call without it adds no
        // preset.
        if (!name || !outKey) return E_POINTER;
        DCS_ENTER(11, Utf16ToUtf8Lossy(name) + " " + Arg(DWORD(size)));
        std::u16string key;
        const HRESULT hr = Store(data, size, name, &key);
        return FAILED(hr) ? hr : CopyKey(key, outKey);
    }
    // The kind is logged but has no part in the choice; whether the block or the values come back
    // depends on the effect scope.
    HRESULT GetData(UINT size, void* data, UINT* needed, UINT kind, LPCWSTR key) override
    {
        if (!key) return E_POINTER;
        DCS_ENTER(12, Utf16ToUtf8Lossy(key) + " " + Arg(DWORD(size)) + " " + Arg(DWORD(kind)));
        return DataOf(key, size, data, needed);
    }
    HRESULT GetName(LPCWSTR key, WCHAR name[128]) override
    {
        if (!key || !name) return E_POINTER;
        DCS_ENTER(14, Utf16ToUtf8Lossy(key));
        const std::optional<std::u16string> text = NameOf(key);
        if (!text) return E_INVALIDARG;
        return CopyName(*text, name);
    }
};

// The same store through 8-bit texts in the ANSI code page.
class EqPresetsA final : public EqPresetFeature<IKVEQPresetsA> {
public:
    using EqPresetFeature::EqPresetFeature;

    HRESULT Enum(UINT index, UINT* kind, KVKeyA* key) override { return EnumInto(index, kind, key); }
    HRESULT GetActive(KVKeyA* key) override { return ActiveInto(key); }
    HRESULT SetActive(const char* key) override { return ActivateFrom(key); }
    HRESULT Delete(const char* key) override
    {
        if (!key) return E_POINTER;
        DCS_ENTER(10, key);
        return Remove(FromAnsi(key));
    }
    HRESULT Save(const void* data, UINT size, UINT, UINT nameBytes, const char* name, KVKeyA* outKey) override
    {
        if (!name || !outKey) return E_POINTER;
        // The name must end inside the size the caller gives.
        if (nameBytes == 0 || std::memchr(name, 0, nameBytes) == nullptr) return E_INVALIDARG;
        DCS_ENTER(11, std::string(name) + " " + Arg(DWORD(size)));
        std::u16string key;
        const HRESULT hr = Store(data, size, FromAnsi(name), &key);
        return FAILED(hr) ? hr : CopyAnsi(key, outKey->Buffer, outKey->Size);
    }
    HRESULT GetData(UINT size, void* data, UINT* needed, UINT kind, const char* key) override
    {
        if (!key) return E_POINTER;
        DCS_ENTER(12, std::string(key) + " " + Arg(DWORD(size)) + " " + Arg(DWORD(kind)));
        return DataOf(FromAnsi(key), size, data, needed);
    }
    HRESULT GetName(const char* key, KVNameA* name) override
    {
        if (!key || !name) return E_POINTER;
        DCS_ENTER(14, key);
        const std::optional<std::u16string> text = NameOf(FromAnsi(key));
        if (!text) return E_INVALIDARG;
        // Here a name that does not fit is an error, while the wide interface cuts it in CopyName.
        return CopyAnsi(*text, name->Buffer, name->Size);
    }
};

// ---- ORB presets ----

constexpr char16_t kOrbKeyPrefix[] = u"ENV.";

// Row 7 gives "ENV.07" and row 12 "ENV.12". The two digits allow rows 0 to 99, and
// OrbEnvironmentOf reads the text back.
std::u16string OrbKey(DWORD environment)
{
    char16_t key[8] = u"ENV.";
    key[4] = static_cast<char16_t>(u'0' + environment / 10);
    key[5] = static_cast<char16_t>(u'0' + environment % 10);
    key[6] = 0;
    return key;
}

// "ENV.nn" with nn a driver row (00..14).
std::optional<DWORD> OrbEnvironmentOf(const std::u16string& key)
{
    // The exact length comes first, which makes the reads of key[4] and key[5] below valid.
    if (key.size() != 6 || key.compare(0, 4, kOrbKeyPrefix) != 0) return std::nullopt;
    if (key[4] < u'0' || key[4] > u'9' || key[5] < u'0' || key[5] > u'9') return std::nullopt;
    const DWORD row = static_cast<DWORD>((key[4] - u'0') * 10 + (key[5] - u'0'));
    // Two digits can name more rows than there are: "ENV.14" is the last one accepted and "ENV.15"
    // gives nothing.
    if (row >= kOrbEnvironmentCount) return std::nullopt;
    return row;
}

// The name counts from 1 while the key counts from 0, so "ENV.00" is shown as "Environment 1".
std::u16string OrbName(DWORD environment) { return Utf8ToUtf16Lossy("Environment " + std::to_string(environment + 1)); }

// What the wide entry and the 8-bit interface share, on wide keys.
template <class Primary> class OrbPresetFeature : public PresetFeature<Primary> {
public:
    // The events are fixed here, unlike those of the equaliser presets, because no scope changes
    // what this feature stands for.
    OrbPresetFeature(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : PresetFeature<Primary>(std::move(r), std::move(a), {KIVASPI_EVENT_ORB_PRESET, KIVASPI_EVENT_ACTIVITY_ORB})
    {}
    // Slots 10 to 12 are where the equaliser interfaces have Delete, Save and GetData. The ORB
    // presets are rows of the driver, so there is nothing to add or remove.
    HRESULT UnusedSlot10() override { return E_NOTIMPL; }
    HRESULT UnusedSlot11() override { return E_NOTIMPL; }
    HRESULT UnusedSlot12() override { return E_NOTIMPL; }
    // The presets follow the driver, whatever the scope: the scope is checked, nothing is kept.
    HRESULT SetPresetConfig(UINT allModes, UINT count, const GUID* modes, UINT, UINT, UINT) override
    {
        DCS_ENTER(13, Arg(DWORD(allModes)) + " " + Arg(DWORD(count)));
        return ScopeOfConfig(allModes, count, modes) ? S_OK : E_INVALIDARG;
    }

protected:
    HRESULT EntryAt(UINT index, UINT* kind, std::u16string* key) override
    {
        if (!kind) return E_POINTER;
        if (index >= kOrbEnvironmentCount) return KIVA_E_NO_MORE_ITEMS;
        *kind = 1;
        *key = OrbKey(index);
        return S_OK;
    }
    // The custom environment has no key.
    HRESULT ActiveKey(std::u16string* key) override
    {
        DWORD environment = 0;
        this->Card().GetDword(kOrbEnvironment, &environment);
        // The failure goes through ActiveInto unchanged, and the caller's key buffer is not
        // written.
        if (environment == kOrbCustomEnvironment) return E_FAIL;
        *key = OrbKey(environment);
        return S_OK;
    }
    HRESULT Activate(const std::u16string& key) override
    {
        const std::optional<DWORD> environment = OrbEnvironmentOf(key);
        if (!environment) return E_INVALIDARG;
        // The row is chosen before the presets are switched on, so switching on does not bring up
        // the former row. If the row is refused, the switch stays as it was.
        const HRESULT hr = this->Card().SetDword(kOrbEnvironment, *environment);
        return FAILED(hr) ? hr : SwitchPresets(true);
    }
    HRESULT NameOf(const std::u16string& key, std::u16string* name)
    {
        const std::optional<DWORD> environment = OrbEnvironmentOf(key);
        if (!environment) return E_INVALIDARG;
        *name = OrbName(*environment);
        return S_OK;
    }
    HRESULT ConfigureAt(UINT slot, const GUID& config)
    {
        // The slot is passed in for the log, as the wide entry has this method at 16 and the 8-bit
        // interface at 14.
        DCS_ENTER(slot, GuidToString(config));
        return config == KIVA_ORB_CONFIG ? S_OK : E_INVALIDARG;
    }
    HRESULT SwitchPresetsAt(UINT slot, bool on)
    {
        DCS_ENTER(slot);
        return SwitchPresets(on);
    }
    // Off also switches the environment off.
    HRESULT SwitchPresets(bool on)
    {
        HRESULT hr = this->Card().SetDword(kOrbPresetsOn, on ? 1 : 0);
        // The two directions are not alike: switching on leaves kOrbOn as it is, so On does not by
        // itself start the environment. If the first write fails, the second is not tried.
        if (SUCCEEDED(hr) && !on) hr = this->Card().SetDword(kOrbOn, 0);
        return hr;
    }
    HRESULT ActiveAt(UINT slot, DWORD* active)
    {
        DCS_ENTER(slot);
        if (!active) return E_POINTER;
        DWORD on = 0, environment = 0;
        this->Card().GetDword(kOrbPresetsOn, &on);
        // Read as well because the switch alone does not decide: with the presets on but the
        // custom environment chosen, the answer is 0.
        this->Card().GetDword(kOrbEnvironment, &environment);
        *active = on && environment != kOrbCustomEnvironment ? 1 : 0;
        return S_OK;
    }
};

class OrbPresetEntry final : public OrbPresetFeature<IKVORBPresetEntry> {
public:
    using OrbPresetFeature::OrbPresetFeature;

    HRESULT Enum(UINT index, UINT* kind, WCHAR key[kPresetKeyChars]) override { return EnumInto(index, kind, key); }
    HRESULT GetActive(WCHAR key[kPresetKeyChars]) override { return ActiveInto(key); }
    HRESULT SetActive(LPCWSTR key) override { return ActivateFrom(key); }
    HRESULT GetName(LPCWSTR key, WCHAR name[128]) override
    {
        if (!key || !name) return E_POINTER;
        DCS_ENTER(14, Utf16ToUtf8Lossy(key));
        std::u16string text;
        const HRESULT hr = NameOf(key, &text);
        return hr == S_OK ? CopyName(text, name) : hr;
    }
    HRESULT SetLanguage(LANGID language) override { return LanguageAt(15, language); }
    HRESULT SetORBConfig(GUID config) override { return ConfigureAt(16, config); }
    HRESULT On() override { return SwitchPresetsAt(17, true); }
    HRESULT Off() override { return SwitchPresetsAt(18, false); }
    HRESULT IsActive(DWORD* active) override { return ActiveAt(19, active); }
    HRESULT Version(DWORD* major, DWORD* minor) override
    {
        DCS_ENTER(20);
        // Both pointers are required, and neither is written when one is null.
        if (!major || !minor) return E_POINTER;
        *major = 2;
        *minor = 8192;
        return S_OK;
    }
};

// A list of exactly one entry: index 0 gives the object that holds the presets, and the end
// follows at index 1. The presets themselves are listed by that entry's Enum.
class OrbPresetList final : public FeatureObject<IKVORBPresetList> {
public:
    OrbPresetList(std::shared_ptr<Runtime> r, std::shared_ptr<Adapter> a)
        : FeatureObject(std::move(r), std::move(a), {KIVASPI_EVENT_ORB_PRESET, KIVASPI_EVENT_ACTIVITY_ORB})
    {}
    HRESULT UnusedSlot3() override { return E_NOTIMPL; }
    HRESULT UnusedSlot4() override { return E_NOTIMPL; }
    HRESULT UnusedSlot5() override { return E_NOTIMPL; }
    HRESULT UnusedSlot6() override { return E_NOTIMPL; }
    HRESULT GetEntry(UINT index, IUnknown** entry) override
    {
        DCS_ENTER(7, Arg(DWORD(index)));
        if (!entry) return E_POINTER;
        *entry = nullptr;
        // The entry was set to null above, so a caller that walks past the end does not keep a
        // stale pointer. Index 0 makes a new object at each call, and its reference belongs to the
        // caller.
        if (index > 0) return KIVA_E_NO_MORE_ITEMS;
        *entry = static_cast<IKVORBPresetEntry*>(new OrbPresetEntry(runtime_, adapter_));
        return S_OK;
    }
};

// The same operations as the wide entry, but at other places after slot 9: the configuration,
// switches and state come before the name and the language. The slot numbers passed on must follow
// this interface's order.
class OrbPresetsA final : public OrbPresetFeature<IKVORBPresetsA> {
public:
    using OrbPresetFeature::OrbPresetFeature;

    HRESULT Enum(UINT index, UINT* kind, KVKeyA* key) override { return EnumInto(index, kind, key); }
    HRESULT GetActive(KVKeyA* key) override { return ActiveInto(key); }
    HRESULT SetActive(const char* key) override { return ActivateFrom(key); }
    HRESULT SetORBConfig(GUID config) override { return ConfigureAt(14, config); }
    HRESULT On() override { return SwitchPresetsAt(15, true); }
    HRESULT Off() override { return SwitchPresetsAt(16, false); }
    HRESULT IsActive(DWORD* active) override { return ActiveAt(17, active); }
    HRESULT GetName(const char* key, KVNameA* name) override
    {
        if (!key || !name) return E_POINTER;
        DCS_ENTER(18, key);
        std::u16string text;
        const HRESULT hr = NameOf(FromAnsi(key), &text);
        return hr == S_OK ? CopyAnsi(text, name->Buffer, name->Size) : hr;
    }
    HRESULT SetLanguage(LANGID language) override { return LanguageAt(19, language); }
};

} // namespace

// The cast fixes the interface through which the object becomes an IUnknown, so the conversion
// stays clear even with several interface bases. The new object goes out with its creation
// reference, which the receiver has to release.
IUnknown* CreateEqPresetsW(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter)
{
    return static_cast<IKVEQPresetsW*>(new EqPresetsW(std::move(runtime), std::move(adapter)));
}
IUnknown* CreateEqPresetsA(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter)
{
    return static_cast<IKVEQPresetsA*>(new EqPresetsA(std::move(runtime), std::move(adapter)));
}
IUnknown* CreateOrbPresetList(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter)
{
    return static_cast<IKVORBPresetList*>(new OrbPresetList(std::move(runtime), std::move(adapter)));
}
IUnknown* CreateOrbPresetsA(std::shared_ptr<Runtime> runtime, std::shared_ptr<Adapter> adapter)
{
    return static_cast<IKVORBPresetsA*>(new OrbPresetsA(std::move(runtime), std::move(adapter)));
}

} // namespace dcs
