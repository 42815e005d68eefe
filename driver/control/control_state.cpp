/*
 * Maps persisted settings to byte offsets in ControlValues through one table, and moves them
 * between memory and the filter's registry key. Read runs first and overlays the defaults with the
 * stored values that pass their gate and check. After that Store and StoreRecord change fields and
 * write them through, Keep changes memory alone, and WriteThrough saves what memory already holds.
 * These later calls, like Load and Snapshot, share m_StoreMutex; Read does not take it. Gates and
 * ranges are applied only in Read, so whoever stores a value has to have checked it beforehand.
 */
#include "driver/control/control_state.h"

#include <cmath>
#include <cstring>

#include "driver/core/base/reg_key.h"
#include "platform/wdm/zw_registry.h"

namespace {

constexpr ACCESS_MASK kStateReadAccess = 0x20019;  // KEY_READ
constexpr ACCESS_MASK kStateWriteAccess = 0x20006; // KEY_WRITE

#define SPX_FIELD(f) static_cast<ULONG>(offsetof(ControlValues, f))
// Table offsets count from the start of ControlValues, so a reverb field needs the block's own
// offset added. The block follows 38 four-byte words and starts at 152; DecayTime lies 24 bytes
// into it, which gives 176.
#define SPX_REVERB(f) static_cast<ULONG>(offsetof(ControlValues, GlobalReverb) + offsetof(GlobalReverbBlock, f))

// The second gate comes last so that it can default to kNoGate; Flag has to pass its limits 0 and
// 1 ahead of it.
constexpr StateValueInfo Int(PCWSTR name, ULONG offset, BYTE gate, LONG min, LONG max, BYTE other = kNoGate)
{
    return {name, offset, REG_DWORD, 4, gate, other, StateCheck::Range, min, max, 0.0f, 0.0f};
}
constexpr StateValueInfo Flag(PCWSTR name, ULONG offset, BYTE gate, BYTE other = kNoGate)
{
    return Int(name, offset, gate, 0, 1, other);
}
// The float's four bytes are stored raw as REG_BINARY. The zero integer limits are placeholders:
// StateCheck::Real looks at FMin and FMax alone.
constexpr StateValueInfo Real(PCWSTR name, ULONG offset, float min, float max)
{
    return {name, offset, REG_BINARY, 4, kGlobalReverbGate, kNoGate, StateCheck::Real, 0, 0, min, max};
}
constexpr StateValueInfo Vector(PCWSTR name, ULONG offset)
{
    return {name, offset, REG_BINARY, 12, kGlobalReverbGate, kNoGate, StateCheck::Finite, 0, 0, 0.0f, 0.0f};
}
constexpr StateValueInfo Reverb(PCWSTR name, ULONG offset, LONG min, LONG max)
{
    return Int(name, offset, kGlobalReverbGate, min, max);
}

// Array elements are addressed by adding bytes, not indexes, to these bases: band 3 is kBand + 12.
constexpr ULONG kBand = SPX_FIELD(EqualiserBandLevel);
constexpr ULONG kUpmixEnable = SPX_FIELD(StereoUpmixEnable);
constexpr ULONG kUpmixFocus = SPX_FIELD(StereoUpmixFocus);

} // namespace

// The order is binding: InfoOf uses the StateValue number as the index, so an entry that moves
// without its enumerator redirects reads and writes to another setting. Consecutive entries handed
// to StoreRecord must also have offsets no lower than that of the first. A missing entry would
// still compile and leave a zeroed one with a null name at the end.
const std::array<StateValueInfo, kStateValueCount> StateValueTable{{
    Flag(u"DolbyDecodeEnable", SPX_FIELD(DolbyDecodeEnable), kDolbyGate),
    Int(u"DolbyDecodePrologic", SPX_FIELD(DolbyDecodePrologic), kDolbyGate, 0, 2),
    Int(u"DolbyDecodeEx", SPX_FIELD(DolbyDecodeEx), kDolbyGate, 0, 2),
    Int(u"DolbyDecodeDynamicRangeComp", SPX_FIELD(DolbyDecodeDynamicRangeComp), kDolbyGate, 0, 2),
    Int(u"DolbyDecodeSpeakerRemap", SPX_FIELD(DolbyDecodeSpeakerRemap), kDolbyGate, 0, 2),
    Flag(u"DTSDecodeEnable", SPX_FIELD(DtsDecodeEnable), kDtsGate),
    Int(u"DTSDecodeEs", SPX_FIELD(DtsDecodeEs), kDtsGate, 0, 2),
    Int(u"DTSDecodeSpeakerRemap", SPX_FIELD(DtsDecodeSpeakerRemap), kDtsGate, 0, 2),
    Flag(u"EqualiserEnable", SPX_FIELD(EqualiserEnable), kEqualiserGate),
    Int(u"EqualiserPreampLevel", SPX_FIELD(EqualiserPreampLevel), kEqualiserGate, -2400, 0),
    Int(u"EqualiserBandLevel[0]", kBand + 0, kEqualiserGate, -1200, 1200),
    Int(u"EqualiserBandLevel[1]", kBand + 4, kEqualiserGate, -1200, 1200),
    Int(u"EqualiserBandLevel[2]", kBand + 8, kEqualiserGate, -1200, 1200),
    Int(u"EqualiserBandLevel[3]", kBand + 12, kEqualiserGate, -1200, 1200),
    Int(u"EqualiserBandLevel[4]", kBand + 16, kEqualiserGate, -1200, 1200),
    Int(u"EqualiserBandLevel[5]", kBand + 20, kEqualiserGate, -1200, 1200),
    Int(u"EqualiserBandLevel[6]", kBand + 24, kEqualiserGate, -1200, 1200),
    Int(u"EqualiserBandLevel[7]", kBand + 28, kEqualiserGate, -1200, 1200),
    Int(u"EqualiserBandLevel[8]", kBand + 32, kEqualiserGate, -1200, 1200),
    Int(u"EqualiserBandLevel[9]", kBand + 36, kEqualiserGate, -1200, 1200),
    Flag(u"BassBoostEnable", SPX_FIELD(BassBoostEnable), kBassBoostGate),
    Int(u"BassBoostLevel", SPX_FIELD(BassBoostLevel), kBassBoostGate, 0, 1200),
    Int(u"BassBoostFrequency", SPX_FIELD(BassBoostFrequency), kBassBoostGate, 10, 200),
    Flag(u"BassManagementEnable", SPX_FIELD(BassManagementEnable), kBassManagementGate),
    Int(u"BassManagementFrequency", SPX_FIELD(BassManagementFrequency), kBassManagementGate, 10, 200),
    Int(u"BassManagementSubwooferLevel", SPX_FIELD(BassManagementSubwooferLevel), kBassManagementGate, 0, 2000),
    Flag(u"GlintizerEnable", SPX_FIELD(GlintizerEnable), kGlintizerGate),
    Int(u"GlintizerPercentage", SPX_FIELD(GlintizerPercentage), kGlintizerGate, 0, 100),
    Flag(u"PanorellStereoUpmixEnable[Headphone]", kUpmixEnable + 0, kDuplicationGate, kUpmixGate),
    Flag(u"PanorellStereoUpmixEnable[Stereo]", kUpmixEnable + 4, kDuplicationGate, kUpmixGate),
    Flag(u"PanorellStereoUpmixEnable[Multichannel]", kUpmixEnable + 8, kDuplicationGate, kUpmixGate),
    Int(u"PanorellStereoUpmixFocus[Headphone]", kUpmixFocus + 0, kDuplicationGate, -100, 100, kUpmixGate),
    Int(u"PanorellStereoUpmixFocus[Stereo]", kUpmixFocus + 4, kDuplicationGate, -100, 100, kUpmixGate),
    Int(u"PanorellStereoUpmixFocus[Multichannel]", kUpmixFocus + 8, kDuplicationGate, -100, 100, kUpmixGate),
    Flag(u"PanorellStereoDuplicationEnable", SPX_FIELD(StereoDuplicationEnable), kDuplicationGate, kUpmixGate),
    Int(u"PanorellStereoDuplicationFocus", SPX_FIELD(StereoDuplicationFocus), kDuplicationGate, -100, 100, kUpmixGate),
    Flag(u"GlobalReverbEnable", SPX_FIELD(GlobalReverbEnable), kGlobalReverbGate),
    Reverb(u"GlobalReverbLevel", SPX_FIELD(GlobalReverbLevel), -6000, 1200),
    Reverb(u"GlobalReverbEnvironment", SPX_REVERB(Environment), 0, 15),
    Real(u"GlobalReverbEnvironmentSize", SPX_REVERB(EnvironmentSize), 1.0f, 100.0f),
    Real(u"GlobalReverbEnvironmentDiffusion", SPX_REVERB(EnvironmentDiffusion), 0.0f, 1.0f),
    Reverb(u"GlobalReverbRoom", SPX_REVERB(Room), -10000, 0),
    Reverb(u"GlobalReverbRoomHF", SPX_REVERB(RoomHF), -10000, 0),
    Reverb(u"GlobalReverbRoomLF", SPX_REVERB(RoomLF), -10000, 0),
    Real(u"GlobalReverbDecayTime", SPX_REVERB(DecayTime), 0.1f, 20.0f),
    Real(u"GlobalReverbDecayHFRatio", SPX_REVERB(DecayHFRatio), 0.1f, 2.0f),
    Real(u"GlobalReverbDecayLFRatio", SPX_REVERB(DecayLFRatio), 0.1f, 2.0f),
    Reverb(u"GlobalReverbReflections", SPX_REVERB(Reflections), -10000, 1000),
    Real(u"GlobalReverbReflectionsDelay", SPX_REVERB(ReflectionsDelay), 0.0f, 0.3f),
    Vector(u"GlobalReverbReflectionsPan", SPX_REVERB(ReflectionsPan)),
    Reverb(u"GlobalReverbReverb", SPX_REVERB(Reverb), -10000, 2000),
    Real(u"GlobalReverbReverbDelay", SPX_REVERB(ReverbDelay), 0.0f, 0.1f),
    Vector(u"GlobalReverbReverbPan", SPX_REVERB(ReverbPan)),
    Real(u"GlobalReverbEchoTime", SPX_REVERB(EchoTime), 0.075f, 0.25f),
    Real(u"GlobalReverbEchoDepth", SPX_REVERB(EchoDepth), 0.0f, 1.0f),
    Real(u"GlobalReverbModulationTime", SPX_REVERB(ModulationTime), 0.04f, 4.0f),
    Real(u"GlobalReverbModulationDepth", SPX_REVERB(ModulationDepth), 0.0f, 1.0f),
    Real(u"GlobalReverbAirAbsorptionHF", SPX_REVERB(AirAbsorptionHF), -100.0f, 0.0f),
    Real(u"GlobalReverbHFReference", SPX_REVERB(HFReference), 1000.0f, 20000.0f),
    Real(u"GlobalReverbLFReference", SPX_REVERB(LFReference), 20.0f, 1000.0f),
    Real(u"GlobalReverbRoomRolloffFactor", SPX_REVERB(RoomRolloffFactor), 0.0f, 10.0f),
    Reverb(u"GlobalReverbFlags", SPX_REVERB(Flags), 0, 255),
    {u"SpeakerConfiguration", SPX_FIELD(SpeakerConfiguration), REG_DWORD, 4, kNoGate, kNoGate, StateCheck::Any, 0, 0,
     0.0f, 0.0f},
    {u"SpeakerGeometry", SPX_FIELD(SpeakerGeometry), REG_DWORD, 4, kNoGate, kNoGate, StateCheck::Geometry, 0, 0, 0.0f,
     0.0f},
    Flag(u"SpeakerIgnoreDSConfiguration", SPX_FIELD(SpeakerIgnoreDSConfiguration), kNoGate),
}};

#undef SPX_FIELD
#undef SPX_REVERB

// A gate is a byte offset into the capability record, and any nonzero byte there opens it. The
// upmix and duplication entries name two gates, so a device with either capability gets them.
bool StateValueGateOpen(const StateValueInfo& info, const CapabilityRecord& capabilities)
{
    if (info.Gate == kNoGate) return true;
    const auto* bytes = reinterpret_cast<const BYTE*>(&capabilities);
    // The kNoGate test must come before the lookup, or 0xFF would be used as an offset into the
    // record.
    return bytes[info.Gate] != 0 || (info.OtherGate != kNoGate && bytes[info.OtherGate] != 0);
}

// The field may be a plain byte buffer with no alignment, as in Read, so values are copied out
// before they are compared.
bool StateValueValid(const StateValueInfo& info, const void* field)
{
    LONG word = 0;
    float real = 0.0f;
    switch (info.Check) {
    case StateCheck::Range:
        std::memcpy(&word, field, sizeof(word));
        // The comparison is signed for unsigned fields too: a stored 0xFFFFFFFF reads as -1 and
        // fails a flag's range of 0 to 1.
        return word >= info.Min && word <= info.Max;
    case StateCheck::Real:
        std::memcpy(&real, field, sizeof(real));
        return real >= info.FMin && real <= info.FMax; // false for NaN
    case StateCheck::Finite:
        for (ULONG i = 0; i < 3; ++i) {
            std::memcpy(&real, static_cast<const BYTE*>(field) + i * sizeof(float), sizeof(real));
            if (!std::isfinite(real)) return false;
        }
        return true;
    case StateCheck::Geometry:
        std::memcpy(&word, field, sizeof(word));
        return word == -1 || word == 20;
    case StateCheck::Any:
        return true;
    }
    // Reached only when Check holds no listed enumerator; such a value is refused.
    return false;
}

NTSTATUS WriteRegistryValue(const CUnicodeString& keyPath, PCWSTR name, ULONG type, const void* data, ULONG size)
{
    // An empty path is an error here, whereas Store tests for it first and reports success for a
    // change kept in memory only.
    if (!keyPath.Length) return STATUS_UNSUCCESSFUL;
    CRegKey key;
    NTSTATUS status = key.Create(keyPath, kStateWriteAccess);
    if (!NT_SUCCESS(status)) return status;
    const CUnicodeString valueName(name, CUnicodeString::kMeasure);
    if (!valueName.Length) return STATUS_INSUFFICIENT_RESOURCES;
    return key.SetValue(valueName, data, size, type);
}

// Fields are written without the mutex, so this must finish before another thread can reach the
// object.
void CControlState::Read(const CapabilityRecord& capabilities)
{
    if (!m_KeyPath.Length) return;
    CRegKey key;
    // Without a key to open, as before anything was saved, the defaults simply stay.
    if (!NT_SUCCESS(key.Open(m_KeyPath, kStateReadAccess))) return;
    for (ULONG i = 0; i < kStateValueCount; ++i) {
        const StateValueInfo& info = StateValueTable[i];
        if (!StateValueGateOpen(info, capabilities)) continue;
        const CUnicodeString name(info.Name, CUnicodeString::kMeasure);
        // Twelve bytes hold the largest entry, a vector of three floats.
        BYTE stored[12] = {};
        ULONG length = 0;
        if (!name.Length || !NT_SUCCESS(key.QueryValue(name, stored, info.Size, &length)) || length > info.Size)
            continue;
        BYTE candidate[12];
        BYTE* field = reinterpret_cast<BYTE*>(&Values) + info.Offset;
        // The candidate starts as the current field, so a short stored value is judged together
        // with the bytes it leaves alone. With GlobalReverbLevel at -6000 (0xFFFFE890), a single
        // stored byte 00 makes 0xFFFFE800, which is -6144; that is below the minimum, and the
        // field keeps -6000.
        std::memcpy(candidate, field, info.Size);
        std::memcpy(candidate, stored, length);
        // A value its handler would refuse never reaches a node: the field keeps what it had.
        if (StateValueValid(info, candidate)) std::memcpy(field, candidate, info.Size);
    }
}

// The value is taken as it comes, without a gate or range check.
StoreResult CControlState::Store(StateValue value, const void* data, bool always)
{
    const StateValueInfo& info = InfoOf(value);
    CMutexLock hold(m_StoreMutex);
    BYTE* field = FieldOf(value);
    StoreResult result;
    // Bytes are compared, not numbers: 0.0f and -0.0f count as a change, while a NaN with the same
    // bits does not.
    result.Changed = std::memcmp(field, data, info.Size) != 0;
    // With `always` an equal value is written as well, but Changed stays false, so the result
    // still tells whether the setting moved.
    if (!result.Changed && !always) return result;
    std::memcpy(field, data, info.Size);
    if (m_KeyPath.Length) result.Saved = WriteRegistryValue(m_KeyPath, info.Name, info.Type, field, info.Size);
    return result;
}

// Works in two passes under one lock: the first updates memory and notes the changes as bits, the
// second writes just those values. An unchanged record therefore never opens the key.
ULONGLONG CControlState::StoreRecord(StateValue first, ULONG count, const void* record, NTSTATUS* saved)
{
    if (saved) *saved = STATUS_SUCCESS;
    const ULONG start = static_cast<ULONG>(first);
    // The result has 64 bits, one for each value. A range that does not fit stores nothing and
    // returns 0, with `saved` left at success.
    if (count > 64 || start + count > kStateValueCount) return 0;
    const ULONG base = StateValueTable[start].Offset;
    const auto* bytes = static_cast<const BYTE*>(record);
    CMutexLock hold(m_StoreMutex);
    ULONGLONG changed = 0;
    for (ULONG i = 0; i < count; ++i) {
        const StateValueInfo& info = StateValueTable[start + i];
        BYTE* field = reinterpret_cast<BYTE*>(&Values) + info.Offset;
        // Subtracting the first entry's offset gives the position in the record: with Environment
        // (152) as the first value, DecayTime (176) is read from byte 24.
        if (std::memcmp(field, bytes + (info.Offset - base), info.Size) == 0) continue;
        std::memcpy(field, bytes + (info.Offset - base), info.Size);
        changed |= 1ull << i;
    }
    if (!changed || !m_KeyPath.Length) return changed;
    CRegKey key;
    NTSTATUS status = key.Create(m_KeyPath, kStateWriteAccess);
    // The first failure ends the writing. Later changed values are then live in memory but not in
    // the key, and their bits are still set in the result.
    for (ULONG i = 0; i < count && NT_SUCCESS(status); ++i) {
        if (!(changed & (1ull << i))) continue;
        const StateValueInfo& info = StateValueTable[start + i];
        const CUnicodeString name(info.Name, CUnicodeString::kMeasure);
        if (name.Length)
            status = key.SetValue(name, reinterpret_cast<BYTE*>(&Values) + info.Offset, info.Size, info.Type);
    }
    if (saved) *saved = status;
    return changed;
}

// The caller's buffer must hold the entry's full size: 4 bytes, or 12 for a vector.
void CControlState::Load(StateValue value, void* data)
{
    CMutexLock hold(m_StoreMutex);
    std::memcpy(data, FieldOf(value), InfoOf(value).Size);
}

// The key keeps its older value, so that is what the next Read finds unless a later call saves
// this one.
bool CControlState::Keep(StateValue value, const void* data)
{
    CMutexLock hold(m_StoreMutex);
    BYTE* field = FieldOf(value);
    if (std::memcmp(field, data, InfoOf(value).Size) == 0) return false;
    std::memcpy(field, data, InfoOf(value).Size);
    return true;
}

ControlValues CControlState::Snapshot()
{
    CMutexLock hold(m_StoreMutex);
    // The returned copy is made before the lock's destructor runs, so no store can fall in the
    // middle of it.
    return Values;
}

// Writes without comparing, which suits a value that Keep has already put in memory. The lock
// stays held during the write so that the field cannot change under it. An empty key path gives
// STATUS_UNSUCCESSFUL.
NTSTATUS CControlState::WriteThrough(StateValue value)
{
    const StateValueInfo& info = InfoOf(value);
    CMutexLock hold(m_StoreMutex);
    return WriteRegistryValue(m_KeyPath, info.Name, info.Type, FieldOf(value), info.Size);
}
