#pragma once
// The settings of the maker's control sets that survive a restart: their fields, one table that names
// each persisted value with its registry type, range and capability gate, the read at filter
// construction and the write-through of a change to the filter's state key.
#include <array>
#include <cstddef>

#include "driver/core/base/mutex.h"
#include "driver/core/device/supported_devices.h"
#include "driver/core/base/unicode_string.h"
#include "driver/interface/stored_values.h"
#include "platform/base/windows_types.h"

// The global reverb record: 28 words in the reverb parameter order, defaults of environment 0.
struct GlobalReverbBlock {
    ULONG Environment = 0;
    float EnvironmentSize = 21.6f;
    float EnvironmentDiffusion = 1.0f;
    LONG Room = -790;
    LONG RoomHF = -476;
    LONG RoomLF = 0;
    float DecayTime = 4.32f;
    float DecayHFRatio = 0.59f;
    float DecayLFRatio = 1.0f;
    LONG Reflections = -789;
    float ReflectionsDelay = 0.02f;
    float ReflectionsPan[3] = {0.0f, 0.0f, 0.0f};
    LONG Reverb = -289;
    float ReverbDelay = 0.03f;
    float ReverbPan[3] = {0.0f, 0.0f, 0.0f};
    float EchoTime = 0.25f;
    float EchoDepth = 0.0f;
    float ModulationTime = 0.25f;
    float ModulationDepth = 0.0f;
    float AirAbsorptionHF = -5.0f;
    float HFReference = 5000.0f;
    float LFReference = 250.0f;
    float RoomRolloffFactor = 0.0f;
    ULONG Flags = 0x3F;
};
static_assert(sizeof(GlobalReverbBlock) == 112);

// Every persisted setting, at its default.
struct ControlValues {
    ULONG DolbyDecodeEnable = 0;
    ULONG DolbyDecodePrologic = 2;
    ULONG DolbyDecodeEx = 0;
    ULONG DolbyDecodeDynamicRangeComp = 1;
    ULONG DolbyDecodeSpeakerRemap = 0;
    ULONG DtsDecodeEnable = 0;
    ULONG DtsDecodeEs = 2;
    ULONG DtsDecodeSpeakerRemap = 0;
    ULONG EqualiserEnable = 0;
    LONG EqualiserPreampLevel = 0;
    LONG EqualiserBandLevel[10] = {};
    ULONG BassBoostEnable = 0;
    LONG BassBoostLevel = 0;
    ULONG BassBoostFrequency = 10;
    ULONG BassManagementEnable = 0;
    ULONG BassManagementFrequency = 10;
    LONG BassManagementSubwooferLevel = 0;
    ULONG GlintizerEnable = 0;
    ULONG GlintizerPercentage = 0;
    ULONG StereoUpmixEnable[3] = {}; // per output mode: headphone, stereo, multichannel
    LONG StereoUpmixFocus[3] = {};
    ULONG StereoDuplicationEnable = 0;
    LONG StereoDuplicationFocus = 0;
    ULONG GlobalReverbEnable = 0;
    LONG GlobalReverbLevel = -6000;
    GlobalReverbBlock GlobalReverb;
    ULONG SpeakerConfiguration = 3;
    LONG SpeakerGeometry = 20;
    ULONG SpeakerIgnoreDSConfiguration = 1;
};

// What a stored value must be to be taken: the handlers' ranges.
enum class StateCheck : BYTE {
    Range,    // integer within Min..Max
    Real,     // single float within FMin..FMax (NaN never is)
    Finite,   // three finite single floats
    Geometry, // -1 (headphones) or 20
    Any,      // any 32-bit value
};

constexpr BYTE kNoGate = 0xFF;

struct StateValueInfo {
    PCWSTR Name;
    ULONG Offset;   // of the field in ControlValues
    ULONG Type;     // REG_DWORD or REG_BINARY
    ULONG Size;     // 4, or 12 for a vector
    BYTE Gate;      // capability byte that gates it, kNoGate for none
    BYTE OtherGate; // a second byte that opens the gate as well, or kNoGate
    StateCheck Check;
    LONG Min, Max;
    float FMin, FMax;
};

extern const std::array<StateValueInfo, kStateValueCount> StateValueTable;

inline const StateValueInfo& InfoOf(StateValue value) { return StateValueTable[static_cast<ULONG>(value)]; }

// Whether the device's capabilities let this value be read and written.
bool StateValueGateOpen(const StateValueInfo& info, const CapabilityRecord& capabilities);
// Whether the value's field holds what its handler would accept.
bool StateValueValid(const StateValueInfo& info, const void* field);

// Opens (creating, with any missing parent) the key and writes one value; a key that does not open writes
// nothing. Returns the status of the open or the write.
NTSTATUS WriteRegistryValue(const CUnicodeString& keyPath, PCWSTR name, ULONG type, const void* data, ULONG size);

// What a store did: whether the value changed, and the status of writing it through. A changed value the
// key did not take is live until the driver stops; the request that set it fails with Saved.
struct StoreResult {
    bool Changed = false;
    NTSTATUS Saved = STATUS_SUCCESS;
    explicit operator bool() const { return Changed; }
};

// The control values of one filter with their state key.
class CControlState {
public:
    CControlState() = default;
    CControlState(const CControlState&) = delete;
    CControlState& operator=(const CControlState&) = delete;

    // The key's full path ("...\Orvinta\State\<filter>"); nothing is read or written while it is empty.
    void SetKeyPath(const CUnicodeString& path) { m_KeyPath.Assign(path); }
    const CUnicodeString& KeyPath() const { return m_KeyPath; }

    // Once, at construction, over the defaults: every value whose gate is open, in table order. A value
    // missing, longer than its field or outside its handler's range leaves the field as it was; a shorter
    // one replaces only the field's first bytes (and is then checked as a whole).
    void Read(const CapabilityRecord& capabilities);

    // Stores a value and, when it changed (or `always`), writes it through, both under one lock so the key
    // always ends with what memory holds. `data` holds the field's size.
    StoreResult Store(StateValue value, const void* data, bool always = false);
    // Stores `count` consecutive values from a record laid out as their fields (the global reverb block),
    // and writes the changed ones through with the key opened once. Bit i of the result: value first + i
    // changed. `saved`, when given, gets the first failure of the writes.
    ULONGLONG StoreRecord(StateValue first, ULONG count, const void* record, NTSTATUS* saved = nullptr);
    // Copies a field out under the same lock (a vector is never seen half stored).
    void Load(StateValue value, void* data);
    // Stores a value in memory only (a setting another control mirrors); true when it changed.
    bool Keep(StateValue value, const void* data);
    // Every value at once, under the same lock.
    ControlValues Snapshot();

    // Writes one value under its own name, type and size with the key opened for it.
    NTSTATUS WriteThrough(StateValue value);

    ControlValues Values;

private:
    BYTE* FieldOf(StateValue value) { return reinterpret_cast<BYTE*>(&Values) + InfoOf(value).Offset; }

    CUnicodeString m_KeyPath;
    CMutex m_StoreMutex; // store and write-through of one value; never held while calling out elsewhere
};
