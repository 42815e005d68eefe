#pragma once
// The legacy device-control object of the older cards: the card's devices, the ORB reverb presets and
// their parameters, and the equaliser and HOLO properties, each change told to the windows other clients
// registered. Its state lives in the registry store, so every program sees the same card.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/win32/win32_types.h"

inline constexpr CLSID CLSID_Rigbox{0xFAE606E5, 0xD573, 0x11D2, {0x8D, 0xD4, 0x00, 0xA0, 0xC9, 0x8E, 0x9F, 0xB1}};
inline constexpr IID IID_IRigbox{0x52CE05C9, 0xFD69, 0x4329, {0xA5, 0x3E, 0x3A, 0xA2, 0xE5, 0xF0, 0xEC, 0xEC}};

// Preset classes: the ORB's reverb presets; effect off (and a second class that also means off).
inline constexpr GUID RIGBOX_CLASS_ORB{0xC3DBA0E1, 0x2502, 0x11D4, {0xB7, 0xE6, 0x00, 0xA0, 0xC9, 0x8E, 0x4E, 0x8F}};
inline constexpr GUID RIGBOX_CLASS_OFF{0xC3DBA0E0, 0x2502, 0x11D4, {0xB7, 0xE6, 0x00, 0xA0, 0xC9, 0x8E, 0x4E, 0x8F}};
inline constexpr GUID RIGBOX_CLASS_OFF2{0xC3DBA0E2, 0x2502, 0x11D4, {0xB7, 0xE6, 0x00, 0xA0, 0xC9, 0x8E, 0x4E, 0x8F}};
// The ORB preset parameters' property.
inline constexpr GUID RIGBOX_PROP_ORB_PARAMETER{0xF54667C0, 0x5122, 0x11D3, {0x86, 0x8A, 0x00, 0x00, 0xE8, 0x4E, 0x5B, 0x10}};
// The equaliser's property set and its items.
inline constexpr GUID RIGBOX_SET_EQ{0x880D1E85, 0x1BB5, 0x11D6, {0xBC, 0x8A, 0x00, 0xAA, 0x00, 0xA3, 0xAF, 0x32}};
inline constexpr GUID RIGBOX_ITEM_PREAMP{0xCA6148CB, 0xD754, 0x4342, {0x8A, 0xF7, 0x83, 0xB9, 0x85, 0x83, 0xE6, 0x65}};
inline constexpr GUID RIGBOX_ITEM_BAND{0x1D31721E, 0x9048, 0x4B0C, {0xB6, 0xB7, 0x3B, 0xB5, 0xB1, 0x2E, 0x23, 0x65}};
// HOLO: its set (enabled and mode) and its stereo level.
inline constexpr GUID RIGBOX_SET_HOLO{0x880D1E82, 0x1BB5, 0x11D6, {0xBC, 0x8A, 0x00, 0xAA, 0x00, 0xA3, 0xAF, 0x32}};
inline constexpr GUID RIGBOX_PROP_HOLO_STEREO{0x7C758560, 0x304D, 0x11D6, {0xBC, 0x8A, 0x00, 0xAA, 0x00, 0xA3, 0xAF, 0x32}};

// The messages a registered window is posted when another client changes the card.
enum : UINT {
    RIGBOX_MSG_SPEAKERS = 9219,  // windows of RegisterWindow
    RIGBOX_MSG_ORB = 9220,       // windows of RegisterOrbWindow
    RIGBOX_MSG_HOLO = 13315,     // windows registered for the HOLO set
    RIGBOX_MSG_EQ = 13440,       // windows registered for the equaliser set
};

inline constexpr DWORD kRigboxBands = 7;

struct RigboxDeviceRecord {
    BYTE reserved[96];
    char name[256];  // @96: the device's name, 8-bit
    BYTE rest[196];
};
static_assert(sizeof(RigboxDeviceRecord) == 548 && offsetof(RigboxDeviceRecord, name) == 96);

struct RigboxParameter {
    char name[40];
    float value;
    DWORD reserved;
};

struct RigboxPresetRecord {
    char name[128];  // first: the preset's name, 8-bit
    DWORD id;
    DWORD parameterCount;
    RigboxParameter parameters[52];
};
static_assert(sizeof(RigboxPresetRecord) == 2632);

// What a property call is about: a set or property, and for an item of a set the item and its index.
struct RigboxProperty {
    GUID set;
    GUID item;  // GUID_NULL for the set or property itself
    DWORD index;
};

// A property's value. HOLO set: enabled and mode (a mode asked about in GetProperty: whether it is there,
// and enabled when it is the one on); a level: value; a band: value and index.
struct RigboxValue {
    DWORD size;  // 20
    DWORD enabled;
    float value;
    DWORD mode;  // the HOLO mode (1, 2, 4), or the band
    DWORD reserved;
};
static_assert(sizeof(RigboxValue) == 20);

// The equaliser's whole state, set or read on its set.
struct RigboxEqState {
    DWORD size;  // 260
    RigboxValue bands[kRigboxBands];
    DWORD bandCount;  // 7
    DWORD mode;       // 0 off, 1 apply the bands, 2 read
    BYTE reserved[108];
};
static_assert(sizeof(RigboxEqState) == 260);
enum : DWORD { RIGBOX_EQ_OFF = 0, RIGBOX_EQ_APPLY = 1, RIGBOX_EQ_READ = 2 };

// A range, with the name of what it is the range of (a band's name).
struct RigboxRange {
    DWORD size;
    float minimum;
    float maximum;
    float step;
    char name[32];
};

struct RigboxWindowRecord {
    DWORD size;  // sizeof
    DWORD reserved;
    HWND window;
    DWORD flags;  // 1
};

struct IRigbox : IUnknown {
    virtual HRESULT Unused3() = 0;
    virtual HRESULT Unused4() = 0;
    virtual HRESULT GetFirstDevice(DWORD* index) = 0;  // 5
    virtual HRESULT GetNextDevice(DWORD index, DWORD* next) = 0;  // 6
    virtual HRESULT Unused7() = 0;
    virtual HRESULT GetDeviceRecord(DWORD index, RigboxDeviceRecord* record) = 0;  // 8
    virtual HRESULT SelectDevice(DWORD index) = 0;  // 9
    virtual HRESULT RegisterWindow(HWND window, DWORD flags) = 0;  // 10
    virtual HRESULT UnregisterWindow(HWND window) = 0;  // 11
    virtual HRESULT GetSpeakerConfig(DWORD* config) = 0;  // 12
    virtual HRESULT SetSpeakerConfig(DWORD config) = 0;  // 13
    virtual HRESULT Unused14() = 0;
    virtual HRESULT Unused15() = 0;
    virtual HRESULT Unused16() = 0;
    virtual HRESULT Unused17() = 0;
    virtual HRESULT Unused18() = 0;
    virtual HRESULT Unused19() = 0;
    virtual HRESULT Unused20() = 0;
    virtual HRESULT Unused21() = 0;
    virtual HRESULT Unused22() = 0;
    virtual HRESULT Unused23() = 0;
    virtual HRESULT Unused24() = 0;
    virtual HRESULT Unused25() = 0;
    virtual HRESULT Unused26() = 0;
    virtual HRESULT Unused27() = 0;
    virtual HRESULT GetParameterRange(const RigboxPresetRecord* preset, DWORD parameter, REFGUID property, RigboxRange* range) = 0;  // 28
    virtual HRESULT Unused29() = 0;
    virtual HRESULT Unused30() = 0;
    virtual HRESULT Unused31() = 0;
    virtual HRESULT Unused32() = 0;
    virtual HRESULT Unused33() = 0;
    virtual HRESULT Unused34() = 0;
    virtual HRESULT Unused35() = 0;
    virtual HRESULT Unused36() = 0;
    virtual HRESULT Unused37() = 0;
    virtual HRESULT Unused38() = 0;
    virtual HRESULT Unused39() = 0;
    virtual HRESULT Unused40() = 0;
    virtual HRESULT Unused41() = 0;
    virtual HRESULT Unused42() = 0;
    virtual HRESULT Unused43() = 0;
    virtual HRESULT Unused44() = 0;
    virtual HRESULT Unused45() = 0;
    virtual HRESULT Unused46() = 0;
    virtual HRESULT Unused47() = 0;
    virtual HRESULT Unused48() = 0;
    virtual HRESULT Unused49() = 0;
    virtual HRESULT Unused50() = 0;
    virtual HRESULT Unused51() = 0;
    virtual HRESULT Unused52() = 0;
    virtual HRESULT Unused53() = 0;
    virtual HRESULT Unused54() = 0;
    virtual HRESULT Unused55() = 0;
    virtual HRESULT GetParameter(const RigboxPresetRecord* preset, DWORD parameter, REFGUID property, float* value) = 0;  // 56
    virtual HRESULT SetParameter(const RigboxPresetRecord* preset, DWORD parameter, REFGUID property, float value) = 0;  // 57
    virtual HRESULT Unused58() = 0;
    virtual HRESULT Unused59() = 0;
    virtual HRESULT Unused60() = 0;
    virtual HRESULT Unused61() = 0;
    virtual HRESULT Unused62() = 0;
    virtual HRESULT RegisterOrbWindow(HWND window, DWORD flags) = 0;  // 63
    virtual HRESULT UnregisterOrbWindow(HWND window) = 0;  // 64
    virtual HRESULT GetPresetCount(REFGUID presetClass, DWORD* count) = 0;  // 65
    virtual HRESULT Unused66() = 0;
    virtual HRESULT GetPresetRecord(DWORD index, REFGUID presetClass, RigboxPresetRecord* record) = 0;  // 67
    virtual HRESULT Unused68() = 0;
    virtual HRESULT GetActivePreset(RigboxPresetRecord* record, GUID* presetClass) = 0;  // 69
    virtual HRESULT ActivatePreset(DWORD id, REFGUID presetClass) = 0;  // 70
    virtual HRESULT FindPreset(const char* name, REFGUID presetClass, DWORD* id) = 0;  // 71
    virtual HRESULT Unused72() = 0;
    virtual HRESULT Unused73() = 0;
    virtual HRESULT Unused74() = 0;
    virtual HRESULT Unused75() = 0;
    virtual HRESULT Unused76() = 0;
    virtual HRESULT Unused77() = 0;
    virtual HRESULT Unused78() = 0;
    virtual HRESULT Unused79() = 0;
    virtual HRESULT Unused80() = 0;
    virtual HRESULT Unused81() = 0;
    virtual HRESULT Unused82() = 0;
    virtual HRESULT Unused83() = 0;
    virtual HRESULT Unused84() = 0;
    virtual HRESULT Unused85() = 0;
    virtual HRESULT Unused86() = 0;
    virtual HRESULT Unused87() = 0;
    virtual HRESULT Unused88() = 0;
    virtual HRESULT Unused89() = 0;
    virtual HRESULT Unused90() = 0;
    virtual HRESULT Unused91() = 0;
    virtual HRESULT Unused92() = 0;
    virtual HRESULT Unused93() = 0;
    virtual HRESULT Unused94() = 0;
    virtual HRESULT Unused95() = 0;
    virtual HRESULT Unused96() = 0;
    virtual HRESULT Unused97() = 0;
    virtual HRESULT Unused98() = 0;
    virtual HRESULT Unused99() = 0;
    virtual HRESULT Unused100() = 0;
    virtual HRESULT Unused101() = 0;
    virtual HRESULT Unused102() = 0;
    virtual HRESULT Unused103() = 0;
    virtual HRESULT QuerySupport(const RigboxProperty* property, RigboxValue* value) = 0;  // 104
    virtual HRESULT SetProperty(const RigboxProperty* property, void* value) = 0;  // 105
    virtual HRESULT GetProperty(const RigboxProperty* property, void* value) = 0;  // 106
    virtual HRESULT GetPropertyRange(const RigboxProperty* property, RigboxRange* range) = 0;  // 107
    virtual HRESULT RegisterSetWindow(const RigboxProperty* set, const RigboxWindowRecord* record) = 0;  // 108
    virtual HRESULT UnregisterSetWindow(const RigboxProperty* set, const RigboxWindowRecord* record) = 0;  // 109

protected:
    ~IRigbox() = default;
};

// The object's class in this process only (as CoRegisterClassObject): for tests and spatifex-sofaview --rigbox.
extern "C" HRESULT RigboxRegisterClassObject();
extern "C" void RigboxRevokeClassObject();

namespace RigboxTest {
// Every call made of any object so far: "mN arguments".
std::vector<std::string> CallLog();
void ClearCallLog();
}  // namespace RigboxTest
