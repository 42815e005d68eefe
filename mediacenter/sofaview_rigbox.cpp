// The control over the legacy Rigbox object: its binding, the ORB presets and level, the equaliser with its
// presets kept in the registry, and HOLO.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mediacenter/sofaview_ctrl.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/text.h"

namespace {

// Control calls arrive here once InitDriverRigbox has bound m_rigbox, and an empty m_rigbox is the
// sign of no binding that the feature methods test. The enumeration calls come first: they fill
// the name lists and ranges and register the notify window for changes. Later calls take indexes
// into those lists, with -1 meaning off. ORB, HOLO and level values live in the Rigbox object,
// while the equaliser's presets and the last one chosen are read from the registry and sent to the
// object as seven bands. UnAdviseRigbox takes the window registrations back.
constexpr char16_t kFactoryPresets[] = u"Software\\Tavrin Tech\\Tonecaster For Media Center\\Graphic EQ\\7 Bands\\Presets";
constexpr char16_t kUserPresets[] =
    u"Software\\Tavrin Tech\\Component Installed\\{695120D5-831C-4508-B04B-8CCE0214ED10}\\7 Bands\\Presets";
constexpr char16_t kLastPreset[] =
    u"Software\\Tavrin Tech\\Component Installed\\{695120D5-831C-4508-B04B-8CCE0214ED10}\\7 Bands\\Last Saved Preset";
constexpr char16_t kRigboxSeparator[] = u"~@~";
constexpr DWORD kNameChars = 256;
// These are the "Type" values of the last saved preset. Reading it back, just kCustom is told
// apart; the other two are both found by name.
enum : DWORD { kFactoryPreset = 0, kUserPreset = 1, kCustom = 2 };

constexpr RigboxProperty kEqSet{RIGBOX_SET_EQ, GUID_NULL, 0};
constexpr RigboxProperty kPreAmp{RIGBOX_SET_EQ, RIGBOX_ITEM_PREAMP, 0};
constexpr RigboxProperty kHoloSet{RIGBOX_SET_HOLO, GUID_NULL, 0};
constexpr RigboxProperty kStereoLevel{RIGBOX_PROP_HOLO_STEREO, GUID_NULL, 0};

// The band number travels as the item's last field, counted from 0, while the registry names its
// bands from 1.
RigboxProperty BandItem(long band) { return {RIGBOX_SET_EQ, RIGBOX_ITEM_BAND, static_cast<DWORD>(band)}; }
// The arguments are not in the order of the structure: enabled comes before the value there.
// RigValue(0, 2, 1) is value 0, mode 2, switched on.
RigboxValue RigValue(float value = 0, DWORD mode = 0, DWORD enabled = 0) { return {sizeof(RigboxValue), enabled, value, mode, 0}; }
// The mode tells the object what to do with the state: read, apply or switch off. The bands start
// zeroed, so a caller that applies must fill them in first.
RigboxEqState EqState(DWORD mode)
{
    RigboxEqState state{};
    state.size = sizeof state;
    state.bandCount = kRigboxBands;
    state.mode = mode;
    return state;
}

// The length is bounded by the field's size, so a name that fills its field without a terminator
// is not read past its end.
std::u16string Wide(const char* text, size_t room) { return Utf8ToUtf16Lossy(std::string_view(text, strnlen(text, room))); }

// The subkeys of a key in key order, with the longest name's length.
std::vector<std::u16string> PresetSubkeys(HKEY root, const char16_t* path, DWORD* longest)
{
    std::vector<std::u16string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        WCHAR name[kNameChars] = {};
        // RegEnumKeyExW replaces the buffer size with the name's length, so it is set again on
        // every pass. Key names have at most 255 characters, which leaves room for the terminator.
        DWORD chars = kNameChars;
        // The end of the subkeys also arrives as an error code, so it is what normally ends the
        // loop.
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, chars);
        *longest = std::max(*longest, chars);
    }
    RegCloseKey(key);
    return names;
}

std::u16string ReadPresetText(HKEY key, const char16_t* name)
{
    WCHAR text[kNameChars] = {};
    // One character is held back, so the zeroed buffer keeps a terminator even when the stored
    // text has none. A value over 510 bytes fails the read and comes back empty, as does one that
    // is not REG_SZ.
    DWORD type = 0, size = sizeof text - sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS || type != REG_SZ)
        return {};
    return std::u16string(text, WideLength(text, size / sizeof(WCHAR)));
}

LONG WritePresetText(HKEY key, const char16_t* name, const std::u16string& text)
{
    // The size is in bytes and takes in the terminator: "Jazz" is stored as (4 + 1) * 2 = 10
    // bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

LONG WritePresetWord(HKEY key, const char16_t* name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

bool ReadPresetWord(HKEY key, const char16_t* name, DWORD* value)
{
    // Type and size are both checked, so a value of another kind stored under the name is not
    // taken for a number.
    DWORD type = 0, size = sizeof *value;
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof *value;
}

// "Last Saved Preset" made (or opened) and given its three values.
LONG SaveLast(DWORD on, const std::u16string& name, DWORD type)
{
    // The key is created if it is missing, so the first preset ever chosen can be remembered too.
    // The result is that of opening or creating the key.
    HKEY key = nullptr;
    const LONG created = RegCreateKeyExW(HKEY_CURRENT_USER, kLastPreset, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (created != ERROR_SUCCESS) return created;
    WritePresetWord(key, u"OnOff", on);
    WritePresetText(key, u"Friendly Name", name);
    WritePresetWord(key, u"Type", type);
    RegCloseKey(key);
    return created;
}

// "Band 1" to "Band 7" of a preset key, each read with "%f"; the open result.
LONG ReadBands(HKEY root, const std::u16string& path, float* bands)
{
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key);
    // A key that does not open leaves the bands as the caller set them, so the caller must
    // initialise the array.
    if (opened != ERROR_SUCCESS) return opened;
    for (DWORD i = 0; i < kRigboxBands; ++i) {
        const std::string text = Utf16ToUtf8Lossy(ReadPresetText(key, (u"Band " + Utf8ToUtf16Lossy(std::to_string(i + 1))).c_str()));
        // A band that is missing or does not start with a number becomes 0: "3.5" gives 3.5, an
        // empty text gives 0.
        if (std::sscanf(text.c_str(), "%f", &bands[i]) != 1) bands[i] = 0;
    }
    RegCloseKey(key);
    return opened;
}

// A device name's part from the first "[" on, at most 31 characters; empty without "[".
std::string BracketTail(const std::string& name)
{
    // "Speakers [Card A]" gives "[Card A]". Both sides of the device comparison go through this
    // cut, so long names still match on the same 31 characters; two names without a bracket
    // compare equal as empty.
    const size_t open = name.find('[');
    return open == std::string::npos ? std::string() : name.substr(open, 31);
}

// The mixer's parameters are not part of the reverb's level.
bool IsMixer(const RigboxParameter& parameter)
{
    return std::string_view(parameter.name, strnlen(parameter.name, sizeof parameter.name)).find("Mixer") != std::string_view::npos;
}

// Bubble passes over neighbours, ignoring case, until a pass swaps nothing.
void SortStringArrayNoCase(std::vector<std::u16string>& list)
{
    // Only a strictly greater neighbour is swapped, so names that compare equal keep their order
    // and the loop ends; swapping equal ones would never settle. The early return also spares
    // empty and single lists the pass.
    if (list.size() < 2) return;
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = 0; i + 1 < list.size(); ++i)
            if (lstrcmpiW(list[i].c_str(), list[i + 1].c_str()) > 0) {
                std::swap(list[i], list[i + 1]);
                swapped = true;
            }
    }
}

}  // namespace

HRESULT CSofaviewCtrl::InitDriverRigbox()
{
    // A control that already holds the object keeps it, so calling this again is harmless and does
    // not disturb the registrations.
    if (m_rigbox) return S_OK;
    UnadviseAll();
    ReleaseBinding();
    HRESULT hr = m_rigbox.Received(CoCreateInstance(CLSID_Rigbox, nullptr, CLSCTX_INPROC_SERVER, IID_IRigbox, m_rigbox.OutVoid()));
    if (FAILED(hr)) return hr;
    DWORD index = 0;
    if (FAILED(hr = m_rigbox->GetFirstDevice(&index))) {
        // Without a device the object is dropped, so that a filled m_rigbox keeps meaning that a
        // device was found.
        m_rigbox = {};
        return hr;
    }
    const HWND window = m_notify.GetSafeHwnd();
    // With endpoint support the first device is taken as it is; the search by name below is for
    // systems without it.
    if (m_endpointSupport) {
        m_rigbox->SelectDevice(0);
        m_rigbox->RegisterWindow(window, 1);
        return S_OK;
    }
    const std::string wanted = BracketTail(Utf16ToUtf8Lossy(m_speakerId));
    // The loop ends in one of two ways: a device matches and hr is the result of selecting it, or
    // GetNextDevice fails and its error becomes the result.
    for (;;) {
        RigboxDeviceRecord record{};
        if (SUCCEEDED(m_rigbox->GetDeviceRecord(index, &record)) &&
            BracketTail(std::string(record.name, strnlen(record.name, sizeof record.name))) == wanted) {
            hr = m_rigbox->SelectDevice(index);
            break;
        }
        if (FAILED(hr = m_rigbox->GetNextDevice(index, &index))) break;
    }
    m_rigbox->RegisterWindow(window, 1);
    // No device of the preferred name: the object is let go, so the card is not half bound to it.
    if (FAILED(hr)) {
        m_rigbox->UnregisterWindow(window);
        m_rigbox = {};
    }
    return hr;
}

void CSofaviewCtrl::UnAdviseRigbox()
{
    // The caller must hold m_rigbox, since it is used here without a test, and the notify window
    // must still exist because its handle identifies the registrations. They were made by
    // InitDriverRigbox and by the ORB, HOLO and equaliser enumerations.
    const HWND window = m_notify.GetSafeHwnd();
    m_rigbox->UnregisterWindow(window);
    m_rigbox->UnregisterOrbWindow(window);
    const RigboxWindowRecord record{sizeof record, 0, window, 1};
    m_rigbox->UnregisterSetWindow(&kHoloSet, &record);
    m_rigbox->UnregisterSetWindow(&kEqSet, &record);
}

long CSofaviewCtrl::RigboxEnumORB()
{
    if (!m_rigbox) return E_FAIL;
    // Each enumeration lists the presets afresh: a second one does not run two lists together.
    m_orbNames.clear();
    DWORD count = 0;
    const HRESULT counted = m_rigbox->GetPresetCount(RIGBOX_CLASS_ORB, &count);
    if (FAILED(counted)) return counted;
    for (DWORD i = 0; i < count; ++i) {
        RigboxPresetRecord record{};
        if (SUCCEEDED(m_rigbox->GetPresetRecord(i, RIGBOX_CLASS_ORB, &record)))
            m_orbNames.push_back(Wide(record.name, sizeof record.name));
    }
    // After sorting, a place in m_orbNames is no longer the object's preset id. RigboxSetORBPreset
    // therefore turns the index into a name and asks the object for the id.
    SortStringArrayNoCase(m_orbNames);
    m_orbCount = static_cast<long>(count);
    const HRESULT registered = m_rigbox->RegisterOrbWindow(m_notify.GetSafeHwnd(), 1);
    // The level is shown as a percentage, whatever ranges the preset's own parameters have; the
    // level methods convert between the two.
    m_orbMin = 0;
    m_orbMax = 100.0f;
    m_orbStep = 0.1f;
    RigboxGetORBLevel();
    return registered;
}

long CSofaviewCtrl::RigboxGetORBActPreset()
{
    // The answer is -1 without an object, when the active preset cannot be read, and when its
    // class is one of the two that stand for off.
    if (!m_rigbox) return -1;
    RigboxPresetRecord record{};
    GUID presetClass{};
    if (FAILED(m_rigbox->GetActivePreset(&record, &presetClass)) || presetClass == RIGBOX_CLASS_OFF ||
        presetClass == RIGBOX_CLASS_OFF2)
        return m_orbIndex = -1;
    // Kept: the id the object finds stands as the index when no name matches.
    DWORD found = 0;
    m_rigbox->FindPreset(record.name, RIGBOX_CLASS_ORB, &found);
    long index = static_cast<long>(found);
    const std::u16string name = Wide(record.name, sizeof record.name);
    for (size_t i = 0; i < m_orbNames.size(); ++i)
        if (lstrcmpiW(m_orbNames[i].c_str(), name.c_str()) == 0) index = static_cast<long>(i);
    // The active preset may have changed since the last call, so the level kept in m_orbLevel is
    // refreshed along with the index.
    RigboxGetORBLevel();
    return m_orbIndex = index;
}

long CSofaviewCtrl::RigboxSetORBPreset(long index)
{
    if (!m_rigbox) return E_FAIL;
    HRESULT hr = E_FAIL;
    // -1 switches the effect off by activating preset 0 of the off class. An index outside the
    // list returns at once, before the level is read or the event fires.
    if (index == -1) {
        hr = m_rigbox->ActivatePreset(0, RIGBOX_CLASS_OFF);
    } else {
        if (index < 0 || static_cast<size_t>(index) >= m_orbNames.size()) return E_FAIL;
        const std::string name = Utf16ToUtf8Lossy(m_orbNames[static_cast<size_t>(index)]);
        DWORD id = 0;
        hr = m_rigbox->FindPreset(name.c_str(), RIGBOX_CLASS_ORB, &id);
        if (SUCCEEDED(hr)) hr = m_rigbox->ActivatePreset(id, RIGBOX_CLASS_ORB);
    }
    // Each preset carries its own parameters, so the level is read again before the event tells
    // the page about the change.
    RigboxGetORBLevel();
    FireEventValue(1, index);
    return hr;
}

float CSofaviewCtrl::RigboxGetORBLevel()
{
    if (!m_rigbox) return m_orbLevel;
    RigboxPresetRecord preset{};
    GUID presetClass{};
    if (FAILED(m_rigbox->GetActivePreset(&preset, &presetClass))) return m_orbLevel;
    // The count comes from the object, so it is capped at the size of the array before it is used
    // to index it.
    const DWORD count = std::min<DWORD>(preset.parameterCount, std::size(preset.parameters));
    for (DWORD p = 0; p < count; ++p) {
        const RigboxParameter& parameter = preset.parameters[p];
        if (IsMixer(parameter)) continue;
        RigboxRange range{sizeof range, 0, 0, 0, {}};
        float value = 0;
        if (FAILED(m_rigbox->GetParameterRange(&preset, p, RIGBOX_PROP_ORB_PARAMETER, &range)) ||
            FAILED(m_rigbox->GetParameter(&preset, p, RIGBOX_PROP_ORB_PARAMETER, &value)))
            continue;
        const float span = range.maximum - range.minimum;
        // The first parameter above zero that is not a mixer one decides the level. With a range
        // of 0 to 2 and a value of 0.5 it is 0.5 * 100 / 2 = 25. The span test also keeps the
        // division from a zero range.
        if (value > 0 && span > 0) {
            m_orbLevel = value * 100.0f / span;
            break;
        }
    }
    return m_orbLevel;
}

long CSofaviewCtrl::RigboxSetORBLevel(float level)
{
    if (!m_rigbox) return E_FAIL;
    RigboxPresetRecord preset{};
    GUID presetClass{};
    HRESULT hr = m_rigbox->GetActivePreset(&preset, &presetClass);
    if (FAILED(hr)) return hr;
    const DWORD count = std::min<DWORD>(preset.parameterCount, std::size(preset.parameters));
    // Every parameter but the mixer ones gets the same percentage of its own span: level 25 over a
    // range of 0 to 2 sets 25 * 2 * 0.01 = 0.5. One whose range cannot be read is passed over, but
    // a failed write ends the loop and is returned.
    for (DWORD p = 0; p < count && SUCCEEDED(hr); ++p) {
        const RigboxParameter& parameter = preset.parameters[p];
        if (IsMixer(parameter)) continue;
        RigboxRange range{sizeof range, 0, 0, 0, {}};
        if (FAILED(m_rigbox->GetParameterRange(&preset, p, RIGBOX_PROP_ORB_PARAMETER, &range))) continue;
        hr = m_rigbox->SetParameter(&preset, p, RIGBOX_PROP_ORB_PARAMETER, level * (range.maximum - range.minimum) * 0.01f);
    }
    return hr;
}

long CSofaviewCtrl::RigboxEnumEQ()
{
    if (!m_rigbox) return E_FAIL;
    // Each enumeration lists the presets afresh, so the last name matched is always one of the list.
    m_eqNames.clear();
    m_factoryKeys.clear();
    m_longestKey = 0;
    const std::vector<std::u16string> user = PresetSubkeys(HKEY_CURRENT_USER, kUserPresets, &m_longestKey);
    const std::vector<std::u16string> factory = PresetSubkeys(HKEY_LOCAL_MACHINE, kFactoryPresets, &m_longestKey);
    m_userCount = static_cast<long>(user.size());
    m_factoryCount = static_cast<long>(factory.size());
    m_eqCount = m_userCount + m_factoryCount;
    // User presets come first, then the factory ones. With 2 user and 5 factory presets, indexes 0
    // and 1 are the user's, 2 to 6 the factory's, and 7, equal to m_eqCount, stands for a custom
    // setting.
    m_eqNames = user;
    for (const std::u16string& key : factory) {
        HKEY h = nullptr;
        std::u16string name;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(kFactoryPresets) + u"\\" + key).c_str(), 0, KEY_READ, &h) ==
            ERROR_SUCCESS) {
            name = ReadPresetText(h, u"Friendly Name");
            RegCloseKey(h);
        }
        // The name is added even when it could not be read, so that m_eqNames and m_factoryKeys
        // stay in step and an index still leads to the right key.
        m_eqNames.push_back(name);
        m_factoryKeys.push_back(key);
    }
    RigboxEqState state = EqState(RIGBOX_EQ_READ);
    m_rigbox->SetProperty(&kEqSet, &state);
    RigboxRange range{sizeof range, 0, 0, 0, {}};
    const HRESULT ranged = m_rigbox->GetPropertyRange(&kPreAmp, &range);
    if (SUCCEEDED(ranged)) {
        m_preAmpMin = range.minimum;
        m_preAmpMax = range.maximum;
        m_preAmpStep = range.step;
    }
    const RigboxWindowRecord record{sizeof record, 0, m_notify.GetSafeHwnd(), 1};
    const HRESULT registered = m_rigbox->RegisterSetWindow(&kEqSet, &record);
    // The window is registered even when the pre-amplifier's range could not be read, but that
    // error is the one reported.
    return FAILED(ranged) ? ranged : registered;
}

long CSofaviewCtrl::RigboxGetEQActPreset()
{
    // The answer comes from the registry and the enumerated names, not from the object, so it
    // needs no binding. RigboxEnumEQ must have run for a name to be found.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kLastPreset, 0, KEY_READ, &key) != ERROR_SUCCESS) return m_eqIndex = -1;
    DWORD on = 0, type = 0;
    const bool hasOn = ReadPresetWord(key, u"OnOff", &on);
    ReadPresetWord(key, u"Type", &type);
    const std::u16string name = ReadPresetText(key, u"Friendly Name");
    RegCloseKey(key);
    if (!hasOn || on == 0) return m_eqIndex = -1;
    if (type == kCustom) return m_eqIndex = m_eqCount;
    // A saved name that is no longer in the list counts as a custom setting, one past the last
    // preset.
    long index = m_eqCount;
    for (size_t i = 0; i < m_eqNames.size(); ++i)
        if (lstrcmpiW(m_eqNames[i].c_str(), name.c_str()) == 0) index = static_cast<long>(i);
    return m_eqIndex = index;
}

long CSofaviewCtrl::RigboxSetEQPreset(long index)
{
    // Switching off clears just "OnOff", so the saved name and type stay. The key is opened, not
    // created. A failed send is reported ahead of the registry's result.
    if (index == -1) {
        HKEY key = nullptr;
        const LONG opened = RegOpenKeyExW(HKEY_CURRENT_USER, kLastPreset, 0, KEY_WRITE, &key);
        if (opened == ERROR_SUCCESS) {
            WritePresetWord(key, u"OnOff", 0);
            RegCloseKey(key);
        }
        if (!m_rigbox) return E_FAIL;
        RigboxEqState state = EqState(RIGBOX_EQ_OFF);
        const HRESULT sent = m_rigbox->SetProperty(&kEqSet, &state);
        return FAILED(sent) ? sent : opened;
    }
    // The place just past the list is the custom setting, which has no stored bands, so choosing
    // it succeeds and leaves the card alone.
    if (index >= 0 && static_cast<size_t>(index) == m_eqNames.size()) return 0;
    if (!m_rigbox) return E_FAIL;
    if (index < 0 || static_cast<size_t>(index) >= m_eqNames.size()) return E_FAIL;
    const std::u16string& name = m_eqNames[static_cast<size_t>(index)];
    float bands[kRigboxBands] = {};
    LONG opened = ERROR_FILE_NOT_FOUND;
    // An asterisk in the name marks a user preset. Its name is also its key, whereas a factory
    // preset shows a friendly name and is read through m_factoryKeys.
    if (name.find(u'*') == std::u16string::npos) {
        SaveLast(1, name, kFactoryPreset);
        // Kept: the factory key's place counts past the user presets, one less when the count is one more.
        const long at = m_eqCount == m_userCount + m_factoryCount + 1 ? index - m_userCount - 1 : index - m_userCount;
        // With 2 user and 5 factory presets, index 3 gives 3 - 2 = 1, the second factory key.
        if (at >= 0 && static_cast<size_t>(at) < m_factoryKeys.size())
            opened = ReadBands(HKEY_LOCAL_MACHINE, std::u16string(kFactoryPresets) + u"\\" + m_factoryKeys[static_cast<size_t>(at)],
                               bands);
    } else {
        SaveLast(1, name, kUserPreset);
        opened = ReadBands(HKEY_CURRENT_USER, std::u16string(kUserPresets) + u"\\" + name, bands);
    }
    RigboxEqState state = EqState(RIGBOX_EQ_APPLY);
    // The seven bands go out in one state instead of seven separate writes. Each carries its own
    // number in the mode field and is marked enabled.
    for (DWORD i = 0; i < kRigboxBands; ++i) state.bands[i] = RigValue(bands[i], i, 1);
    const HRESULT sent = m_rigbox->SetProperty(&kEqSet, &state);
    return FAILED(sent) ? sent : opened;
}

long CSofaviewCtrl::RigboxEnumEQBands()
{
    if (!m_rigbox) return E_FAIL;
    m_bandCount = static_cast<long>(kRigboxBands);
    RigboxEqState state = EqState(RIGBOX_EQ_READ);
    m_rigbox->SetProperty(&kEqSet, &state);
    // Each enumeration names the bands afresh.
    m_bandNames.clear();
    for (DWORD band = 0; band < kRigboxBands; ++band) {
        RigboxRange range{sizeof range, 0, 0, 0, {}};
        const RigboxProperty item = BandItem(static_cast<long>(band));
        if (FAILED(m_rigbox->GetPropertyRange(&item, &range))) continue;
        m_bandNames.push_back(Wide(range.name, sizeof range.name));
        // The bands share one set of limits, so the last band whose range could be read decides
        // them. A band that fails adds no name.
        m_bandMin = range.minimum;
        m_bandMax = range.maximum;
        m_bandStep = range.step;
    }
    const RigboxWindowRecord record{sizeof record, 0, m_notify.GetSafeHwnd(), 1};
    return m_rigbox->RegisterSetWindow(&kEqSet, &record);
}

float CSofaviewCtrl::RigboxGetEQBandVal(long band)
{
    if (!m_rigbox) return 0;
    const RigboxProperty item = BandItem(band);
    // The band is given twice, in the item and in the value's mode field, and the write below does
    // the same.
    RigboxValue value = RigValue(0, static_cast<DWORD>(band));
    m_rigbox->GetProperty(&item, &value);
    return value.value;
}

long CSofaviewCtrl::RigboxSetEQBandVal(long band, float level)
{
    if (!m_rigbox) return E_FAIL;
    // Moving a single band leaves the preset, so the setting is saved as custom with no name, and
    // RigboxGetEQActPreset then answers m_eqCount.
    SaveLast(1, u"", kCustom);
    const RigboxProperty item = BandItem(band);
    RigboxValue value = RigValue(level, static_cast<DWORD>(band));
    return m_rigbox->SetProperty(&item, &value);
}

float CSofaviewCtrl::RigboxGetEQPreAmp()
{
    if (!m_rigbox) return 0;
    RigboxValue value = RigValue();
    // A failed read falls back on the last value read. Without an object the answer is 0 instead.
    if (SUCCEEDED(m_rigbox->GetProperty(&kPreAmp, &value))) m_preAmp = value.value;
    return m_preAmp;
}

long CSofaviewCtrl::RigboxSetEQPreAmp(float level)
{
    if (!m_rigbox) return E_FAIL;
    // The saved preset is not touched here, so changing the pre-amplifier does not turn a preset
    // into a custom setting as moving a band does.
    RigboxValue value = RigValue(level);
    return m_rigbox->SetProperty(&kPreAmp, &value);
}

long CSofaviewCtrl::RigboxEnumHOLO()
{
    if (!m_rigbox) return E_FAIL;
    const RigboxWindowRecord record{sizeof record, 0, m_notify.GetSafeHwnd(), 1};
    m_rigbox->RegisterSetWindow(&kHoloSet, &record);
    // Each enumeration names the types afresh.
    m_holoTypes.clear();
    m_holoTypeCount = 0;
    // A mode counts as offered when the object can answer for it. Each such mode adds to the
    // count, and one that is switched on also marks the upmix as enabled.
    const auto mode = [&](DWORD m) {
        RigboxValue value = RigValue(0, m);
        if (FAILED(m_rigbox->GetProperty(&kHoloSet, &value))) return false;
        if (value.enabled) m_upmixEnabled = true;
        ++m_holoTypeCount;
        return true;
    };
    const bool surround = mode(1);
    if (surround) m_holoTypes += LoadText(26);
    // Kept: the separator leads each later type, so a type's place in the list is its index for SetHOLOType.
    const bool widening = mode(2);
    if (widening) m_holoTypes += kRigboxSeparator + LoadText(27);
    RigboxValue asked = RigValue(0, 4);
    const bool supported = SUCCEEDED(m_rigbox->QuerySupport(&kHoloSet, &asked));
    // Mode 4 is queried only after QuerySupport accepts it, so an unsupported one adds neither to
    // the count nor to the list.
    if (supported && mode(4)) m_holoTypes += kRigboxSeparator + LoadText(23);
    RigboxRange range{sizeof range, 0, 0, 0, {}};
    if (SUCCEEDED(m_rigbox->GetPropertyRange(&kStereoLevel, &range))) {
        m_stereoMin = range.minimum;
        m_stereoMax = range.maximum;
        m_stereoStep = range.step;
    } else {
        m_midbeam = false;
    }
    // The result is 1 only when none of the three modes is offered; one of them is enough for 0.
    return !surround && !widening && !supported ? 1 : 0;
}

long CSofaviewCtrl::RigboxGetHOLOCurrType()
{
    if (!m_rigbox) return m_holoType = -1;
    RigboxValue value = RigValue();
    if (FAILED(m_rigbox->GetProperty(&kHoloSet, &value)) || !value.enabled) return m_holoType = -1;
    // The object's modes are 1, 2 and 4, the page's indexes 0, 1 and 2. RigboxSetHOLOType makes
    // the same match the other way round, so the two must change together.
    switch (value.mode) {
    case 1: return m_holoType = 0;
    case 2: return m_holoType = 1;
    case 4: return m_holoType = 2;
    default: return m_holoType = -1;
    }
}

long CSofaviewCtrl::RigboxSetHOLOType(long index)
{
    if (!m_rigbox) return 1;
    RigboxValue value = RigValue();
    switch (index) {
    // The value was built with enabled at 0, so -1 sends mode 1 switched off. An index outside -1
    // to 2 returns 0 and sends nothing.
    case -1: value.mode = 1; break;
    case 0: value = RigValue(0, 1, 1); break;
    case 1: value = RigValue(0, 2, 1); break;
    case 2: value = RigValue(0, 4, 1); break;
    default: return 0;
    }
    const HRESULT hr = m_rigbox->SetProperty(&kHoloSet, &value);
    // The kept type and upmix flag follow the object: a refused write leaves them as they were.
    if (SUCCEEDED(hr)) {
        m_holoType = index;
        m_upmixEnabled = index != -1;
    }
    return hr;
}

float CSofaviewCtrl::RigboxGetHOLOStereo()
{
    if (!m_rigbox) return m_stereoLevel;
    RigboxValue value = RigValue();
    if (SUCCEEDED(m_rigbox->GetProperty(&kStereoLevel, &value))) m_stereoLevel = value.value;
    return m_stereoLevel;
}

long CSofaviewCtrl::RigboxSetHOLOStereo(float level)
{
    if (!m_rigbox) return E_FAIL;
    // The level is sent as given, and m_stereoLevel changes only when RigboxGetHOLOStereo reads it
    // back.
    RigboxValue value = RigValue(level);
    return m_rigbox->SetProperty(&kStereoLevel, &value);
}
