// The legacy device-control object over state kept in the registry store: the card's devices, its ORB
// presets with their parameters, the equaliser and HOLO. A change is posted to the windows registered by
// every other object of the process; each call is logged.
#include "outside/rigbox/rigbox.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "outside/card/card_identity.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/user32/message_queue.h"

namespace {

// Both keys are opened under HKEY_LOCAL_MACHINE. The settings are values of the first; the device
// names are values of its subkey.
constexpr char16_t kStateKey[] = u"Software\\Tavrin Tech\\Rigbox";
constexpr char16_t kDevicesKey[] = u"Software\\Tavrin Tech\\Rigbox\\Devices";

// Limits of one preset parameter. SetParameter clamps to Minimum and Maximum; Step is only
// reported by GetParameterRange and values are not rounded to it.
struct ParameterRange {
    const char* Name;
    float Minimum, Maximum, Step;
};
// Every ORB preset has these parameters; the mixer's is not part of the reverb's level.
constexpr ParameterRange kParameters[] = {
    {"Mixer Dry Level", 0.0f, 1.0f, 0.01f},
    {"Reverb Level", 0.0f, 1.0f, 0.01f},
    {"Decay Time", 0.1f, 10.0f, 0.1f},
};
// Sizes the Values of each preset and bounds the parameter indexes, so it has to equal the number
// of entries in kParameters.
constexpr DWORD kParameterCount = 3;

// A preset as it is before anything is stored for it. Id is also part of the registry names of its
// parameters, so values stored under one Id are not found under another.
struct PresetValues {
    DWORD Id;
    const char* Name;
    // In the order of kParameters: the 7.0 of preset 21 is its Decay Time.
    float Values[kParameterCount];
};
// The ORB presets, in the object's own order.
constexpr PresetValues kPresets[] = {
    {21, "Stadium", {0.7f, 0.6f, 7.0f}},
    {22, "bathroom", {0.8f, 0.3f, 1.2f}},
    {23, "Concert Hall", {0.7f, 0.5f, 3.5f}},
    {24, "Arena", {0.6f, 0.55f, 5.0f}},
    {25, "cave", {0.5f, 0.8f, 8.0f}},
};

// Indexed by band number, the same number that ends the registry names "EQ Band 0", "EQ Band 1"
// and so on.
constexpr const char* kBandNames[kRigboxBands] = {"60 Hz", "150 Hz", "400 Hz", "1 kHz", "2.4 kHz", "6 kHz", "15 kHz"};
// The pre-amp and the bands share this limit in both directions: values from -12 to 12 are kept,
// others are clamped.
constexpr float kBandLimit = 12.0f;
constexpr float kBandStep = 0.5f;
constexpr float kStereoMaximum = 100.0f;
// HOLO modes the object answers: 1 and 2 always, 4 where the card supports it (as it does by default).
constexpr DWORD kHoloModes = 1 | 2 | 4;

// What a window wants to hear about. A change is posted only to windows registered for its own
// kind.
enum class Kind { Device, Orb, Eq, Holo };

// One window of one object for one kind of change. Owner is the address of the Rigbox, used for
// comparison and never followed.
struct Registration {
    const void* Owner;
    Kind What;
    HWND Window;
};

// Guards the registrations and the log. It is not recursive, so Log must not be called by code
// that already holds it; the methods therefore log before they call Register or Unregister.
std::mutex g_lock;
std::vector<Registration> g_registrations;
std::vector<std::string> g_log;
// COM's cookie for the registered factory; 0 means that none is registered.
DWORD g_cookie = 0;

void Log(std::string entry)
{
    std::lock_guard lock(g_lock);
    g_log.push_back(std::move(entry));
}

// Text beyond 511 characters is cut off, since snprintf keeps the last byte of the buffer for the
// terminator.
std::string Format(const char* format, auto... args)
{
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

std::string GuidText(REFGUID guid) { return Utf16ToUtf8Lossy(GuidToWideString(guid)); }

// Log text of a property. The more exact matches come first: a band or the pre-amp also has the
// equaliser's set and would otherwise be logged as plain "EQ". Unknown sets appear as their GUID,
// and a null property is accepted because callers log before they check it.
std::string PropertyText(const RigboxProperty* p)
{
    if (!p) return "null";
    if (p->set == RIGBOX_SET_EQ && p->item == RIGBOX_ITEM_BAND) return Format("EQ.Band[%u]", p->index);
    if (p->set == RIGBOX_SET_EQ && p->item == RIGBOX_ITEM_PREAMP) return "EQ.PreAmp";
    if (p->set == RIGBOX_SET_EQ) return "EQ";
    if (p->set == RIGBOX_SET_HOLO) return "HOLO";
    if (p->set == RIGBOX_PROP_HOLO_STEREO) return "HOLO.Stereo";
    return GuidText(p->set);
}

// Classes other than these two are logged as their GUID.
std::string ClassText(REFGUID c)
{
    if (c == RIGBOX_CLASS_ORB) return "ORB";
    if (c == RIGBOX_CLASS_OFF) return "Off";
    return GuidText(c);
}

// The object's state in the registry store: DWORDs and floats (their bits) under one key.
DWORD ReadWord(const char16_t* name, DWORD fallback)
{
    // Reading does not create the key: without it, the fallback is the answer.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return fallback;
    DWORD type = 0, value = 0, size = sizeof value;
    // A value of another type or length counts as absent, so a damaged entry gives the fallback
    // and not a half-filled number.
    const bool ok = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
                    type == REG_DWORD && size == sizeof value;
    RegCloseKey(key);
    return ok ? value : fallback;
}

// Creates the key on the first write. Failing to open it is always E_ACCESSDENIED, whatever the
// cause; a failed write keeps its own error code.
HRESULT WriteWord(const char16_t* name, DWORD value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_ACCESSDENIED;
    const LONG set = RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return set == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(set);
}

// The fallback travels through ReadWord as bits too, so a missing value comes back exactly as it
// was passed in. memcpy moves the bits without converting: 1.0 is 0x3F800000, not 1.
float ReadFloat(const std::u16string& name, float fallback)
{
    DWORD bits = 0;
    std::memcpy(&bits, &fallback, sizeof bits);
    bits = ReadWord(name.c_str(), bits);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Stores the bit pattern as a DWORD, for example 0x3F000000 for 0.5, which is the form ReadFloat
// expects.
HRESULT WriteFloat(const std::u16string& name, float value)
{
    DWORD bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return WriteWord(name.c_str(), bits);
}

// Numbered(u"Device ", 3) gives "Device 3".
std::u16string Numbered(const char16_t* name, DWORD n) { return name + Utf8ToUtf16Lossy(std::to_string(n)); }

// The devices: "Device 0", "Device 1", ... under the devices key; the card alone when none is named.
std::vector<std::string> Devices()
{
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDevicesKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        // Counts up until a name is missing, so a gap ends the list: with "Device 0", "Device 1"
        // and "Device 3" present, two devices are found.
        for (DWORD i = 0;; ++i) {
            WCHAR text[256] = {};
            // One WCHAR less than the buffer holds is offered. The last one stays zero and ends
            // the text even when the stored string has no terminator.
            DWORD type = 0, size = sizeof text - sizeof(WCHAR);
            if (RegQueryValueExW(key, Numbered(u"Device ", i).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
                    ERROR_SUCCESS ||
                type != REG_SZ)
                break;
            names.push_back(Utf16ToUtf8Lossy(text));
        }
        RegCloseKey(key);
    }
    // The list is therefore never empty, and device 0 always exists.
    if (names.empty()) names.push_back(Utf16ToUtf8Lossy(kSimCardName));
    return names;
}

// Null for an unknown id; callers also use this as their test of an id from outside.
const PresetValues* PresetById(DWORD id)
{
    for (const PresetValues& p : kPresets)
        if (p.Id == id) return &p;
    return nullptr;
}

// The ORB's active preset: "ORB On" 0 is the effect-off class.
bool OrbOn() { return ReadWord(u"ORB On", 1) != 0; }
// Without a stored value this is entry 2 of the table, id 23. The stored number is not checked
// here, so callers look it up with PresetById.
DWORD OrbPreset() { return ReadWord(u"ORB Preset", kPresets[2].Id); }

// A stored value wins over the preset's default. Preset 21 with parameter 2 reads "ORB 21
// Parameter 2" and falls back to 7.0. SetParameter builds the same name on its own, so the two
// have to be changed together.
float ParameterValue(DWORD preset, DWORD parameter)
{
    const PresetValues* values = PresetById(preset);
    const float fallback = values && parameter < kParameterCount ? values->Values[parameter] : 0.0f;
    return ReadFloat(u"ORB " + Utf8ToUtf16Lossy(std::to_string(preset)) + u" Parameter " +
                         Utf8ToUtf16Lossy(std::to_string(parameter)),
                     fallback);
}

// Fills a caller's record with the values in force now, not the defaults. Clearing it first leaves
// no old content in the fields that are not written.
void FillPreset(const PresetValues& preset, RigboxPresetRecord* record)
{
    std::memset(record, 0, sizeof *record);
    // The field's size bounds the copy, so a longer name is cut and still terminated.
    std::snprintf(record->name, sizeof record->name, "%s", preset.Name);
    record->id = preset.Id;
    record->parameterCount = kParameterCount;
    for (DWORD i = 0; i < kParameterCount; ++i) {
        std::snprintf(record->parameters[i].name, sizeof record->parameters[i].name, "%s", kParameters[i].Name);
        record->parameters[i].value = ParameterValue(preset.Id, i);
    }
}

// A band that was never set is flat, 0.
float Band(DWORD band) { return ReadFloat(Numbered(u"EQ Band ", band), 0.0f); }

// The caller states the size of its structure in the structure itself; a null pointer or another
// size is rejected before any other field is read.
bool ValidValue(const void* value) { return value && static_cast<const RigboxValue*>(value)->size == sizeof(RigboxValue); }
bool ValidState(const void* value) { return value && static_cast<const RigboxEqState*>(value)->size == sizeof(RigboxEqState); }

// The object behind IRigbox. It keeps no settings of its own: each call reads or writes the
// registry, so all objects see the same state at once. What belongs to a single object is its
// reference count and its window registrations. Methods first log their slot number ("m5" is slot
// 5) and then check their arguments, so rejected calls are logged as well.
class Rigbox final : public IRigbox {
public:
    Rigbox() = default;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IRigbox) return E_NOINTERFACE;
        *object = static_cast<IRigbox*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        // The count is kept in a local because the members are gone after the delete.
        const ULONG left = --refs_;
        if (!left) {
            // Its registrations must go first: a new object could get the same address and would
            // then be taken for their owner.
            Forget();
            delete this;
        }
        return left;
    }

    HRESULT GetFirstDevice(DWORD* index) override
    {
        Log("m5");
        if (!index) return E_POINTER;
        *index = 0;
        return S_OK;
    }
    // Steps through the devices: with two of them, index 0 gives 1 and index 1 gives E_FAIL, which
    // ends the walk.
    HRESULT GetNextDevice(DWORD index, DWORD* next) override
    {
        Log(Format("m6 %u", index));
        if (!next) return E_POINTER;
        // Widened before adding, so that with a 64-bit size_t the largest DWORD does not wrap to 0
        // and pass as valid.
        if (static_cast<size_t>(index) + 1 >= Devices().size()) return E_FAIL;
        *next = index + 1;
        return S_OK;
    }
    HRESULT GetDeviceRecord(DWORD index, RigboxDeviceRecord* record) override
    {
        Log(Format("m8 %u", index));
        if (!record) return E_POINTER;
        // The list is read anew on each call, so an index is checked against the devices named at
        // this moment.
        const std::vector<std::string> devices = Devices();
        if (index >= devices.size()) return E_INVALIDARG;
        std::memset(record, 0, sizeof *record);
        std::snprintf(record->name, sizeof record->name, "%s", devices[index].c_str());
        return S_OK;
    }
    // Stores the choice only; unlike the other setters it posts no message to any window.
    HRESULT SelectDevice(DWORD index) override
    {
        Log(Format("m9 %u", index));
        if (index >= Devices().size()) return E_INVALIDARG;
        return WriteWord(u"Selected Device", index);
    }
    // The flags are logged and have no other effect.
    HRESULT RegisterWindow(HWND window, DWORD flags) override
    {
        Log(Format("m10 %u", flags));
        return Register(Kind::Device, window);
    }
    HRESULT UnregisterWindow(HWND window) override
    {
        Log("m11");
        return Unregister(Kind::Device, window);
    }
    HRESULT GetSpeakerConfig(DWORD* config) override
    {
        Log("m12");
        if (!config) return E_POINTER;
        *config = ReadWord(u"Speakers", 0);
        return S_OK;
    }
    HRESULT SetSpeakerConfig(DWORD config) override
    {
        Log(Format("m13 %u", config));
        // The number is stored as given, and windows registered by other objects for device
        // changes are told.
        return Changed(WriteWord(u"Speakers", config), Kind::Device, RIGBOX_MSG_SPEAKERS);
    }

    HRESULT GetParameterRange(const RigboxPresetRecord* preset, DWORD parameter, REFGUID property, RigboxRange* range) override
    {
        // A null preset is logged as id 0, because logging comes before the pointer check.
        Log(Format("m28 %u %u", preset ? preset->id : 0, parameter));
        if (!preset || !range) return E_POINTER;
        // The count comes from the caller's record, so it is capped at the table's own. The
        // preset's id plays no part, since all presets share the same ranges.
        if (property != RIGBOX_PROP_ORB_PARAMETER || parameter >= std::min(preset->parameterCount, kParameterCount))
            return E_INVALIDARG;
        *range = {sizeof *range, kParameters[parameter].Minimum, kParameters[parameter].Maximum, kParameters[parameter].Step, {}};
        std::snprintf(range->name, sizeof range->name, "%s", kParameters[parameter].Name);
        return S_OK;
    }
    // Only the id is taken from the record. The value is read from the registry, so an older
    // record still gets the current one.
    HRESULT GetParameter(const RigboxPresetRecord* preset, DWORD parameter, REFGUID property, float* value) override
    {
        Log(Format("m56 %u %u", preset ? preset->id : 0, parameter));
        if (!preset || !value) return E_POINTER;
        if (property != RIGBOX_PROP_ORB_PARAMETER || !PresetById(preset->id) || parameter >= kParameterCount) return E_INVALIDARG;
        *value = ParameterValue(preset->id, parameter);
        return S_OK;
    }
    HRESULT SetParameter(const RigboxPresetRecord* preset, DWORD parameter, REFGUID property, float value) override
    {
        Log(Format("m57 %u %u %g", preset ? preset->id : 0, parameter, value));
        if (!preset) return E_POINTER;
        if (property != RIGBOX_PROP_ORB_PARAMETER || !PresetById(preset->id) || parameter >= kParameterCount) return E_INVALIDARG;
        const ParameterRange& range = kParameters[parameter];
        // A value outside the range is not an error: a Decay Time of 12 is stored as 10, one of 0
        // as 0.1.
        const float kept = std::min(std::max(value, range.Minimum), range.Maximum);
        const std::u16string name = u"ORB " + Utf8ToUtf16Lossy(std::to_string(preset->id)) + u" Parameter " +
                                    Utf8ToUtf16Lossy(std::to_string(parameter));
        return Changed(WriteFloat(name, kept), Kind::Orb, RIGBOX_MSG_ORB);
    }
    HRESULT RegisterOrbWindow(HWND window, DWORD flags) override
    {
        Log(Format("m63 %u", flags));
        return Register(Kind::Orb, window);
    }
    HRESULT UnregisterOrbWindow(HWND window) override
    {
        Log("m64");
        return Unregister(Kind::Orb, window);
    }
    // Another class than ORB has no presets; that is a count of 0 with success, not an error.
    HRESULT GetPresetCount(REFGUID presetClass, DWORD* count) override
    {
        Log("m65 " + ClassText(presetClass));
        if (!count) return E_POINTER;
        *count = presetClass == RIGBOX_CLASS_ORB ? static_cast<DWORD>(std::size(kPresets)) : 0;
        return S_OK;
    }
    // Takes a position in the table, not an id: index 0 gives the preset with id 21.
    HRESULT GetPresetRecord(DWORD index, REFGUID presetClass, RigboxPresetRecord* record) override
    {
        Log(Format("m67 %u ", index) + ClassText(presetClass));
        if (!record) return E_POINTER;
        if (presetClass != RIGBOX_CLASS_ORB || index >= std::size(kPresets)) return E_INVALIDARG;
        FillPreset(kPresets[index], record);
        return S_OK;
    }
    HRESULT GetActivePreset(RigboxPresetRecord* record, GUID* presetClass) override
    {
        Log("m69");
        if (!record || !presetClass) return E_POINTER;
        const PresetValues* active = PresetById(OrbPreset());
        // Off and a stored id that no preset has are answered alike: an empty record with the off
        // class, and success.
        if (!OrbOn() || !active) {
            std::memset(record, 0, sizeof *record);
            *presetClass = RIGBOX_CLASS_OFF;
            return S_OK;
        }
        FillPreset(*active, record);
        *presetClass = RIGBOX_CLASS_ORB;
        return S_OK;
    }
    HRESULT ActivatePreset(DWORD id, REFGUID presetClass) override
    {
        Log(Format("m70 %u ", id) + ClassText(presetClass));
        // Switching off ignores the id and leaves "ORB Preset" as it was, so the chosen preset is
        // still stored.
        if (presetClass == RIGBOX_CLASS_OFF || presetClass == RIGBOX_CLASS_OFF2)
            return Changed(WriteWord(u"ORB On", 0), Kind::Orb, RIGBOX_MSG_ORB);
        if (presetClass != RIGBOX_CLASS_ORB || !PresetById(id)) return E_INVALIDARG;
        // The preset is written before the switch, so a failed first write does not turn the ORB
        // on with the old preset.
        HRESULT hr = WriteWord(u"ORB Preset", id);
        if (SUCCEEDED(hr)) hr = WriteWord(u"ORB On", 1);
        return Changed(hr, Kind::Orb, RIGBOX_MSG_ORB);
    }
    HRESULT FindPreset(const char* name, REFGUID presetClass, DWORD* id) override
    {
        // The null check stands before the log here because the entry includes the name.
        if (!name || !id) {
            Log("m71");
            return E_POINTER;
        }
        // Reads no further than the size of a record's name field, so a name without a terminator
        // in that space is not overrun.
        const std::string wanted(name, strnlen(name, sizeof(RigboxPresetRecord::name)));
        Log("m71 " + wanted + " " + ClassText(presetClass));
        if (presetClass != RIGBOX_CLASS_ORB) return E_INVALIDARG;
        // The comparison is exact, including case: "cave" is found, "Cave" is not and ends in
        // E_FAIL.
        for (const PresetValues& p : kPresets)
            if (wanted == p.Name) return *id = p.Id, S_OK;
        return E_FAIL;
    }

    HRESULT QuerySupport(const RigboxProperty* property, RigboxValue* value) override
    {
        Log("m104 " + PropertyText(property) + (ValidValue(value) ? Format(" mode %u", value->mode) : std::string()));
        if (!property || !ValidValue(value)) return E_INVALIDARG;
        // One supported bit is enough here: with modes 1, 2 and 4 supported, mode 3 passes and
        // mode 8 does not. SetProperty is stricter and takes a single mode.
        if (property->set == RIGBOX_SET_HOLO) return (value->mode & Modes()) && value->mode ? S_OK : E_NOTIMPL;
        return property->set == RIGBOX_SET_EQ || property->set == RIGBOX_PROP_HOLO_STEREO ? S_OK : E_NOTIMPL;
    }
    HRESULT SetProperty(const RigboxProperty* property, void* value) override
    {
        // The whole equaliser (item GUID_NULL) comes as a RigboxEqState, which the size check for
        // a RigboxValue below would reject. SetEq makes its own log entry.
        if (property && property->set == RIGBOX_SET_EQ && property->item == GUID_NULL) return SetEq(value);
        // The cast alone reads nothing; the fields of v are used only once valid is known to be
        // true.
        auto* v = static_cast<RigboxValue*>(value);
        const bool valid = property && ValidValue(value);
        Log("m105 " + PropertyText(property) +
            (!valid ? std::string()
             : property->set == RIGBOX_SET_HOLO ? Format(" enabled %u mode %u", v->enabled, v->mode)
                                                : Format(" %g", v->value)));
        if (!valid) return E_INVALIDARG;
        // Pre-amp and bands are clamped, not refused: 20 is stored as 12.
        if (property->set == RIGBOX_SET_EQ && property->item == RIGBOX_ITEM_PREAMP)
            return Changed(WriteFloat(u"EQ PreAmp", Clamp(v->value, -kBandLimit, kBandLimit)), Kind::Eq, RIGBOX_MSG_EQ);
        if (property->set == RIGBOX_SET_EQ && property->item == RIGBOX_ITEM_BAND) {
            if (property->index >= kRigboxBands) return E_INVALIDARG;
            return Changed(WriteFloat(Numbered(u"EQ Band ", property->index), Clamp(v->value, -kBandLimit, kBandLimit)),
                           Kind::Eq, RIGBOX_MSG_EQ);
        }
        if (property->set == RIGBOX_SET_HOLO) {
            // Exactly one mode must be named. Anything else is a bad argument, while a proper mode
            // the card lacks is E_NOTIMPL.
            if (v->mode != 1 && v->mode != 2 && v->mode != 4) return E_INVALIDARG;
            if (!(v->mode & Modes())) return E_NOTIMPL;
            // The mode goes first, so that HOLO is not switched on in the old mode when writing
            // the new one fails.
            HRESULT hr = WriteWord(u"HOLO Mode", v->mode);
            if (SUCCEEDED(hr)) hr = WriteWord(u"HOLO Enabled", v->enabled ? 1 : 0);
            return Changed(hr, Kind::Holo, RIGBOX_MSG_HOLO);
        }
        if (property->set == RIGBOX_PROP_HOLO_STEREO)
            return Changed(WriteFloat(u"HOLO Stereo", Clamp(v->value, 0.0f, kStereoMaximum)), Kind::Holo, RIGBOX_MSG_HOLO);
        return E_NOTIMPL;
    }
    HRESULT GetProperty(const RigboxProperty* property, void* value) override
    {
        Log("m106 " + PropertyText(property) +
            (property && property->set == RIGBOX_SET_HOLO && ValidValue(value)
                 ? Format(" mode %u", static_cast<RigboxValue*>(value)->mode)
                 : std::string()));
        if (!property) return E_INVALIDARG;
        // As in SetProperty, the whole equaliser has a structure of its own and is handled before
        // the RigboxValue check.
        if (property->set == RIGBOX_SET_EQ && property->item == GUID_NULL) {
            if (!ValidState(value)) return E_INVALIDARG;
            ReadEq(static_cast<RigboxEqState*>(value));
            return S_OK;
        }
        if (!ValidValue(value)) return E_INVALIDARG;
        auto* v = static_cast<RigboxValue*>(value);
        // The comma stores the value first and then returns S_OK; the same form is used for the
        // stereo level below.
        if (property->set == RIGBOX_SET_EQ && property->item == RIGBOX_ITEM_PREAMP) return v->value = ReadFloat(u"EQ PreAmp", 0), S_OK;
        if (property->set == RIGBOX_SET_EQ && property->item == RIGBOX_ITEM_BAND) {
            if (property->index >= kRigboxBands) return E_INVALIDARG;
            v->value = Band(property->index);
            // The band's number is returned in mode, the field in which SetEq expects it.
            v->mode = property->index;
            return S_OK;
        }
        if (property->set == RIGBOX_SET_HOLO) {
            const DWORD current = ReadWord(u"HOLO Mode", 1), on = ReadWord(u"HOLO Enabled", 0);
            // Mode 0 asks which mode is set and whether HOLO is on. Any other mode asks whether
            // that one is active: with mode 2 set and on, asking for 2 gives enabled 1 and asking
            // for 1 gives 0.
            if (v->mode == 0) {
                v->enabled = on;
                v->mode = current;
                return S_OK;
            }
            // Unlike SetProperty, an unsupported mode and a malformed one both give E_FAIL here.
            if (!(v->mode & Modes()) || (v->mode != 1 && v->mode != 2 && v->mode != 4)) return E_FAIL;
            v->enabled = on && current == v->mode ? 1 : 0;
            return S_OK;
        }
        if (property->set == RIGBOX_PROP_HOLO_STEREO) return v->value = ReadFloat(u"HOLO Stereo", 50.0f), S_OK;
        return E_NOTIMPL;
    }
    HRESULT GetPropertyRange(const RigboxProperty* property, RigboxRange* range) override
    {
        Log("m107 " + PropertyText(property));
        // The equaliser's range is filled in before the property is known, as the pre-amp and the
        // bands differ only in name. A call that fails after this check has therefore still
        // written to the record.
        if (!property || !range) return E_INVALIDARG;
        *range = {sizeof *range, -kBandLimit, kBandLimit, kBandStep, {}};
        if (property->set == RIGBOX_SET_EQ && property->item == RIGBOX_ITEM_PREAMP) {
            std::snprintf(range->name, sizeof range->name, "Pre-Amp");
            return S_OK;
        }
        if (property->set == RIGBOX_SET_EQ && property->item == RIGBOX_ITEM_BAND) {
            if (property->index >= kRigboxBands) return E_INVALIDARG;
            std::snprintf(range->name, sizeof range->name, "%s", kBandNames[property->index]);
            return S_OK;
        }
        if (property->set == RIGBOX_PROP_HOLO_STEREO) {
            *range = {sizeof *range, 0.0f, kStereoMaximum, 1.0f, "Stereo Level"};
            return S_OK;
        }
        return E_NOTIMPL;
    }
    HRESULT RegisterSetWindow(const RigboxProperty* set, const RigboxWindowRecord* record) override
    {
        Log("m108 " + PropertyText(set));
        // The record's size is checked before its window is used. Only the set decides what is
        // registered; the property's item is not looked at.
        if (!set || !record || record->size != sizeof *record) return E_INVALIDARG;
        if (set->set == RIGBOX_SET_EQ) return Register(Kind::Eq, record->window);
        if (set->set == RIGBOX_SET_HOLO) return Register(Kind::Holo, record->window);
        return E_NOTIMPL;
    }
    HRESULT UnregisterSetWindow(const RigboxProperty* set, const RigboxWindowRecord* record) override
    {
        Log("m109 " + PropertyText(set));
        if (!set || !record || record->size != sizeof *record) return E_INVALIDARG;
        if (set->set == RIGBOX_SET_EQ) return Unregister(Kind::Eq, record->window);
        if (set->set == RIGBOX_SET_HOLO) return Unregister(Kind::Holo, record->window);
        return E_NOTIMPL;
    }

    // Slots without behaviour of their own. Each logs its number and answers E_NOTIMPL, so the
    // call log shows when a program reaches one of them.
    HRESULT Unused3() override { return Unused(3); }
    HRESULT Unused4() override { return Unused(4); }
    HRESULT Unused7() override { return Unused(7); }
    HRESULT Unused14() override { return Unused(14); }
    HRESULT Unused15() override { return Unused(15); }
    HRESULT Unused16() override { return Unused(16); }
    HRESULT Unused17() override { return Unused(17); }
    HRESULT Unused18() override { return Unused(18); }
    HRESULT Unused19() override { return Unused(19); }
    HRESULT Unused20() override { return Unused(20); }
    HRESULT Unused21() override { return Unused(21); }
    HRESULT Unused22() override { return Unused(22); }
    HRESULT Unused23() override { return Unused(23); }
    HRESULT Unused24() override { return Unused(24); }
    HRESULT Unused25() override { return Unused(25); }
    HRESULT Unused26() override { return Unused(26); }
    HRESULT Unused27() override { return Unused(27); }
    HRESULT Unused29() override { return Unused(29); }
    HRESULT Unused30() override { return Unused(30); }
    HRESULT Unused31() override { return Unused(31); }
    HRESULT Unused32() override { return Unused(32); }
    HRESULT Unused33() override { return Unused(33); }
    HRESULT Unused34() override { return Unused(34); }
    HRESULT Unused35() override { return Unused(35); }
    HRESULT Unused36() override { return Unused(36); }
    HRESULT Unused37() override { return Unused(37); }
    HRESULT Unused38() override { return Unused(38); }
    HRESULT Unused39() override { return Unused(39); }
    HRESULT Unused40() override { return Unused(40); }
    HRESULT Unused41() override { return Unused(41); }
    HRESULT Unused42() override { return Unused(42); }
    HRESULT Unused43() override { return Unused(43); }
    HRESULT Unused44() override { return Unused(44); }
    HRESULT Unused45() override { return Unused(45); }
    HRESULT Unused46() override { return Unused(46); }
    HRESULT Unused47() override { return Unused(47); }
    HRESULT Unused48() override { return Unused(48); }
    HRESULT Unused49() override { return Unused(49); }
    HRESULT Unused50() override { return Unused(50); }
    HRESULT Unused51() override { return Unused(51); }
    HRESULT Unused52() override { return Unused(52); }
    HRESULT Unused53() override { return Unused(53); }
    HRESULT Unused54() override { return Unused(54); }
    HRESULT Unused55() override { return Unused(55); }
    HRESULT Unused58() override { return Unused(58); }
    HRESULT Unused59() override { return Unused(59); }
    HRESULT Unused60() override { return Unused(60); }
    HRESULT Unused61() override { return Unused(61); }
    HRESULT Unused62() override { return Unused(62); }
    HRESULT Unused66() override { return Unused(66); }
    HRESULT Unused68() override { return Unused(68); }
    HRESULT Unused72() override { return Unused(72); }
    HRESULT Unused73() override { return Unused(73); }
    HRESULT Unused74() override { return Unused(74); }
    HRESULT Unused75() override { return Unused(75); }
    HRESULT Unused76() override { return Unused(76); }
    HRESULT Unused77() override { return Unused(77); }
    HRESULT Unused78() override { return Unused(78); }
    HRESULT Unused79() override { return Unused(79); }
    HRESULT Unused80() override { return Unused(80); }
    HRESULT Unused81() override { return Unused(81); }
    HRESULT Unused82() override { return Unused(82); }
    HRESULT Unused83() override { return Unused(83); }
    HRESULT Unused84() override { return Unused(84); }
    HRESULT Unused85() override { return Unused(85); }
    HRESULT Unused86() override { return Unused(86); }
    HRESULT Unused87() override { return Unused(87); }
    HRESULT Unused88() override { return Unused(88); }
    HRESULT Unused89() override { return Unused(89); }
    HRESULT Unused90() override { return Unused(90); }
    HRESULT Unused91() override { return Unused(91); }
    HRESULT Unused92() override { return Unused(92); }
    HRESULT Unused93() override { return Unused(93); }
    HRESULT Unused94() override { return Unused(94); }
    HRESULT Unused95() override { return Unused(95); }
    HRESULT Unused96() override { return Unused(96); }
    HRESULT Unused97() override { return Unused(97); }
    HRESULT Unused98() override { return Unused(98); }
    HRESULT Unused99() override { return Unused(99); }
    HRESULT Unused100() override { return Unused(100); }
    HRESULT Unused101() override { return Unused(101); }
    HRESULT Unused102() override { return Unused(102); }
    HRESULT Unused103() override { return Unused(103); }

private:
    static float Clamp(float v, float low, float high) { return std::min(std::max(v, low), high); }
    // The store can narrow the supported modes: a "HOLO Modes" of 3 takes mode 4 away.
    static DWORD Modes() { return ReadWord(u"HOLO Modes", kHoloModes); }

    HRESULT Unused(int slot)
    {
        Log(Format("m%d", slot));
        return E_NOTIMPL;
    }

    // Fills the band count and, for each band, its value, its number and the switch "EQ On", which
    // is one setting common to all bands. The state's size and mode stay as the caller set them.
    static void ReadEq(RigboxEqState* state)
    {
        state->bandCount = kRigboxBands;
        for (DWORD i = 0; i < kRigboxBands; ++i)
            state->bands[i] = {sizeof(RigboxValue), ReadWord(u"EQ On", 0), Band(i), i, 0};
    }

    // Handles the whole equaliser; the state's mode chooses between switching off, reading and
    // applying. The structure is also output: a read fills it for the caller.
    HRESULT SetEq(void* value)
    {
        if (!ValidState(value)) {
            Log("m105 EQ");
            return E_INVALIDARG;
        }
        auto* state = static_cast<RigboxEqState*>(value);
        std::string entry = Format("m105 EQ mode %u", state->mode);
        if (state->mode == RIGBOX_EQ_APPLY) {
            entry += " bands";
            // The log runs before the count is checked below, so it is capped here to stay within
            // the bands array.
            for (DWORD i = 0; i < std::min(state->bandCount, kRigboxBands); ++i) entry += Format(" %g", state->bands[i].value);
        }
        Log(entry);
        switch (state->mode) {
        // Only the switch changes; the stored band values remain.
        case RIGBOX_EQ_OFF: return Changed(WriteWord(u"EQ On", 0), Kind::Eq, RIGBOX_MSG_EQ);
        case RIGBOX_EQ_READ: ReadEq(state); return S_OK;
        case RIGBOX_EQ_APPLY: {
            if (state->bandCount > kRigboxBands) return E_INVALIDARG;
            // All band numbers are checked before the first write, so a state with one bad number
            // changes nothing.
            for (DWORD i = 0; i < state->bandCount; ++i)
                if (state->bands[i].mode >= kRigboxBands) return E_INVALIDARG;
            HRESULT hr = S_OK;
            // The entry's mode names the band, not its place in the array: entry 0 with mode 4 and
            // value 20 writes 12 to "EQ Band 4". The loop stops at the first failed write, and
            // bands written before it keep their new values.
            for (DWORD i = 0; i < state->bandCount && SUCCEEDED(hr); ++i)
                hr = WriteFloat(Numbered(u"EQ Band ", state->bands[i].mode), Clamp(state->bands[i].value, -kBandLimit, kBandLimit));
            // Switched on only after all the bands are stored.
            if (SUCCEEDED(hr)) hr = WriteWord(u"EQ On", 1);
            return Changed(hr, Kind::Eq, RIGBOX_MSG_EQ);
        }
        default: return E_INVALIDARG;
        }
    }

    HRESULT Register(Kind what, HWND window)
    {
        if (!window) return E_INVALIDARG;
        std::lock_guard lock(g_lock);
        // A window registered again for the same changes is told once.
        for (const Registration& r : g_registrations)
            if (r.Owner == this && r.What == what && r.Window == window) return S_OK;
        g_registrations.push_back({this, what, window});
        return S_OK;
    }
    HRESULT Unregister(Kind what, HWND window)
    {
        std::lock_guard lock(g_lock);
        // All three fields must match, so the same window stays registered for other kinds and for
        // other objects.
        const auto mine = [&](const Registration& r) { return r.Owner == this && r.What == what && r.Window == window; };
        const auto end = std::remove_if(g_registrations.begin(), g_registrations.end(), mine);
        // Has to be worked out before the erase, which invalidates the iterator. Nothing found is
        // S_FALSE, still a success code.
        const bool found = end != g_registrations.end();
        g_registrations.erase(end, g_registrations.end());
        return found ? S_OK : S_FALSE;
    }
    // Drops this object's registrations of all kinds; called by the last Release.
    void Forget()
    {
        std::lock_guard lock(g_lock);
        std::erase_if(g_registrations, [&](const Registration& r) { return r.Owner == this; });
    }
    // A change made: the windows other objects registered for it are told; the result passes through.
    HRESULT Changed(HRESULT hr, Kind what, UINT message)
    {
        // A failed write is not announced to anyone.
        if (FAILED(hr)) return hr;
        // The windows are copied under the lock and the messages posted after it is released, so
        // that posting does not hold up other objects. The caller's own windows are left out,
        // since it already knows of the change.
        std::vector<HWND> windows;
        {
            std::lock_guard lock(g_lock);
            for (const Registration& r : g_registrations)
                if (r.Owner != this && r.What == what) windows.push_back(r.Window);
        }
        for (HWND window : windows) PostMessageW(window, message, 0, 0);
        return hr;
    }

    // Starts at 1, the creator's own reference, which CreateInstance gives back once
    // QueryInterface has taken the caller's.
    std::atomic<ULONG> refs_{1};
};

// Makes Rigbox objects for COM. Its own lifetime follows the same counting.
class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* box = new Rigbox;
        // The count goes from 1 to 2 here and back to 1 with Release, leaving the caller as sole
        // owner. If the interface is unknown it stays at 1, and Release deletes the new object.
        const HRESULT hr = box->QueryInterface(riid, object);
        box->Release();
        return hr;
    }
    // There is nothing to lock, because DllCanUnloadNow never lets the library go.
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    std::atomic<ULONG> refs_{1};
};

// Asks the dynamic linker which file holds this function's own address; that is the library
// itself, wherever it was loaded from. An empty result means that the path is unknown.
std::u16string OwnPath()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnPath), &info) || !info.dli_fname) return {};
    return LinuxPathToWindows(info.dli_fname);
}

}  // namespace

// COM finds this by name, so it has to be visible outside the library. The new factory's count is
// handled as in CreateInstance: a failed QueryInterface leaves nothing behind.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_Rigbox) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new Factory;
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

// Nothing here counts the live objects, so the answer is always that the library is still in use.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_FALSE; }

// Writes the library's path as the default value of the class's InprocServer32 key, where COM
// looks for the file to load.
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()
{
    const std::u16string path = OwnPath();
    if (path.empty()) return E_FAIL;
    const std::u16string subKey = u"CLSID\\" + GuidToWideString(CLSID_Rigbox) + u"\\InprocServer32";
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_ACCESSDENIED;
    // The null name means the key's default value. The length is in bytes and includes the
    // terminator: a path of 10 characters is 22 bytes.
    const LONG set = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                    static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return set == ERROR_SUCCESS ? S_OK : E_ACCESSDENIED;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()
{
    // Removes the class's key with all below it. The result is not looked at, so unregistering
    // twice succeeds as well.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + GuidToWideString(CLSID_Rigbox)).c_str());
    return S_OK;
}

// Puts the factory into COM's class table of this process, so the class can be created without the
// registry entry. A second call while registered does nothing.
HRESULT RigboxRegisterClassObject()
{
    if (g_cookie) return S_OK;
    IClassFactory* factory = nullptr;
    // Cannot fail on the class or the interface, since both are ones this library answers to; the
    // result is therefore not checked.
    DllGetClassObject(CLSID_Rigbox, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    const HRESULT hr = CoRegisterClassObject(CLSID_Rigbox, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &g_cookie);
    // Gives up the local reference; the class table holds its own while the class is registered.
    factory->Release();
    return hr;
}

// May be called without a registration. Clearing the cookie allows the class to be registered
// again.
void RigboxRevokeClassObject()
{
    if (g_cookie) CoRevokeClassObject(g_cookie);
    g_cookie = 0;
}

namespace RigboxTest {

// Returns a copy made under the lock, which later calls do not change.
std::vector<std::string> CallLog()
{
    std::lock_guard lock(g_lock);
    return g_log;
}

// The log belongs to the process and outlives the objects, so it keeps growing until it is emptied
// here.
void ClearCallLog()
{
    std::lock_guard lock(g_lock);
    g_log.clear();
}

}  // namespace RigboxTest
