#include "driver/control/global_reverb.h"

#include <cstddef>
#include <cstring>

#include "driver/control/control_sets.h"
#include "driver/control/filter_context.h"
#include "driver/control/reverb_slot_effect.h"
#include "driver/control/voice_pin.h"
#include "platform/ks/ks_types.h"

using namespace control_events;

namespace {

constexpr ReverbValues Row(ULONG env, float size, float diffusion, LONG room, LONG roomHF, float decay, float hfRatio,
                           LONG reflections, float reflectionsDelay, LONG reverb, float reverbDelay, float echoTime,
                           float echoDepth, float modTime, float modDepth, float airAbsorption)
{
    return ReverbValues{env,         size,        diffusion,        room,     roomHF,   0,           decay,
                        hfRatio,     1.0f,        reflections,      reflectionsDelay,   NoPan,       reverb,
                        reverbDelay, NoPan,       echoTime,         echoDepth,          modTime,     modDepth,
                        airAbsorption, 5000.0f,   250.0f,           0.0f,     0x3F};
}

// The record is persisted field by field as the control state's block, which has the reverb record's layout.
static_assert(sizeof(GlobalReverbBlock) == sizeof(ReverbValues));
static_assert(offsetof(GlobalReverbBlock, ReflectionsPan) == offsetof(ReverbValues, ReflectionsPan));
static_assert(offsetof(GlobalReverbBlock, ReverbPan) == offsetof(ReverbValues, ReverbPan));
static_assert(offsetof(GlobalReverbBlock, Flags) == offsetof(ReverbValues, Flags));

// Field i of the record is persisted value kFirstField + i and answers on id i + 2.
constexpr StateValue kFirstField = StateValue::GlobalReverbEnvironment;
constexpr ULONG kFieldCount =
    static_cast<ULONG>(StateValue::GlobalReverbFlags) - static_cast<ULONG>(kFirstField) + 1;
static_assert(kFieldCount == GlobalReverbLastId - GlobalReverbRecordId);

StateValue FieldValue(ULONG i) { return static_cast<StateValue>(static_cast<ULONG>(kFirstField) + i); }
ULONG FieldOffset(ULONG i) { return InfoOf(FieldValue(i)).Offset - InfoOf(kFirstField).Offset; }
ULONG FieldSize(ULONG i) { return InfoOf(FieldValue(i)).Size; }
ULONG FieldList(ULONG i) { return kGlobalReverbRecord + 1 + i; }

// Floats differ when they compare unequal or unordered (so -0 over 0 is no change), integers by their bits.
bool FieldDiffers(ULONG i, const BYTE* stored, const BYTE* value)
{
    if (InfoOf(FieldValue(i)).Check == StateCheck::Range) return std::memcmp(stored, value, sizeof(LONG)) != 0;
    for (ULONG at = 0; at < FieldSize(i); at += sizeof(float)) {
        float a = 0.0f;
        float b = 0.0f;
        std::memcpy(&a, stored + at, sizeof(a));
        std::memcpy(&b, value + at, sizeof(b));
        if (ParamDiffers(a, b)) return true;
    }
    return false;
}

ReverbValues StoredRecord(CFilterContext& filter)
{
    const ControlValues values = filter.State().Snapshot();
    ReverbValues record;
    std::memcpy(&record, &values.GlobalReverb, sizeof(record));
    return record;
}

// Each check is the persisted value's own range, so what is taken is what a restart reads back; the pans
// must be finite, since a non-finite direction would reach the engine and the state key.
bool RecordValid(const ReverbValues& record)
{
    const auto* bytes = reinterpret_cast<const BYTE*>(&record);
    for (ULONG i = 0; i < kFieldCount; ++i)
        if (!StateValueValid(InfoOf(FieldValue(i)), bytes + FieldOffset(i))) return false;
    return true;
}

// Stores the fields of `wanted` that differ from the stored ones (the key opened once), signals each
// changed field's list and, when any changed, the whole record's. The status of writing them through.
NTSTATUS StoreFields(CFilterContext& filter, const ReverbValues& wanted)
{
    ReverbValues merged = StoredRecord(filter);
    auto* to = reinterpret_cast<BYTE*>(&merged);
    const auto* from = reinterpret_cast<const BYTE*>(&wanted);
    for (ULONG i = 0; i < kFieldCount; ++i)
        if (FieldDiffers(i, to + FieldOffset(i), from + FieldOffset(i)))
            std::memcpy(to + FieldOffset(i), from + FieldOffset(i), FieldSize(i));
    NTSTATUS saved = STATUS_SUCCESS;
    const ULONGLONG changed = filter.State().StoreRecord(kFirstField, kFieldCount, &merged, &saved);
    for (ULONG i = 0; i < kFieldCount; ++i)
        if (changed & (1ull << i)) filter.SignalEventList(FieldList(i));
    if (changed) filter.SignalEventList(kGlobalReverbRecord);
    return saved;
}

// One field (not the environment): a changed value makes the record custom.
NTSTATUS SetField(CFilterContext& filter, ULONG i, const BYTE* value)
{
    const StateValue field = FieldValue(i);
    if (!StateValueValid(InfoOf(field), value)) return STATUS_UNSUCCESSFUL;
    BYTE stored[12] = {};
    filter.State().Load(field, stored);
    if (!FieldDiffers(i, stored, value)) return STATUS_SUCCESS;
    NTSTATUS saved = filter.State().Store(field, value).Saved;
    filter.SignalEventList(FieldList(i));
    ULONG environment = 0;
    filter.State().Load(kFirstField, &environment);
    if (environment != GlobalReverbCustomEnvironment) {
        const ULONG custom = GlobalReverbCustomEnvironment;
        const NTSTATUS customSaved = filter.State().Store(kFirstField, &custom).Saved;
        if (NT_SUCCESS(saved)) saved = customSaved;
        filter.SignalEventList(FieldList(0));
    }
    filter.SignalEventList(kGlobalReverbRecord);
    return saved;
}

NTSTATUS SetRequest(CFilterContext& filter, ULONG id, const BYTE* value)
{
    if (id == GlobalReverbRecordId) {
        ReverbValues record;
        std::memcpy(&record, value, sizeof(record));
        if (!RecordValid(record)) return STATUS_UNSUCCESSFUL;
        return StoreFields(filter, record);
    }
    if (id == GlobalReverbEnvironmentId) {
        ULONG environment = 0;
        std::memcpy(&environment, value, sizeof(environment));
        // 15 names a custom record, which has no row.
        if (environment >= GlobalReverbPresetCount) return STATUS_UNSUCCESSFUL;
        return StoreFields(filter, GlobalReverbPresetTable[environment]);
    }
    return SetField(filter, id - GlobalReverbEnvironmentId, value);
}

// The record into the slot's reverb, under the slot's mutex so two requests never run the record's
// re-scaling at once. False when the slot holds no reverb.
bool ApplyRecordToSlot(CEffectSlot& slot, const ReverbValues& record)
{
    CMutexLock lock(slot.Mutex);
    CSlotEffect* effect = slot.GetEffect();
    if (!effect) return false;
    auto* reverb = effect->GetType() == EffectTypeReverb ? dynamic_cast<CReverbSlotEffect*>(effect) : nullptr;
    if (reverb) {
        reverb->Orb3.SetAll(record);
        slot.MarkChanged();
    }
    effect->Release();
    return reverb != nullptr;
}

void SetReturnLevel(CEffectSlot& slot, LONG level)
{
    slot.RequestReturnGain(MillibelsToGain(level));
    slot.MarkChanged();
}

LONG StoredLevel(CFilterContext& filter)
{
    LONG level = 0;
    filter.State().Load(StateValue::GlobalReverbLevel, &level);
    return level;
}

// The voice pins' list holds client streams; every entry is a voice pin.
template <class Visit>
void ForEachVoicePin(CLockedPtrList& pins, Visit visit)
{
    CPtrListIterator walk(&pins);
    PVOID item = nullptr;
    for (bool more = walk.Next(&item, nullptr); more; more = walk.Next(&item, nullptr))
        visit(*static_cast<CVoicePin*>(static_cast<CClientStream*>(item)));
}

// The API version of the pin's listener context, 0 for none.
ULONG VersionOf(CVoicePin& pin)
{
    CListenerContext* context = pin.VoiceParams.GetContext();
    if (!context) return ApiVersionNone;
    const ULONG version = context->GetApiVersion();
    context->Release();
    return version;
}

} // namespace

const ReverbValues GlobalReverbPresetTable[GlobalReverbPresetCount] = {
    Row(0, 21.6f, 1.0f, -790, -476, 4.32f, 0.59f, -789, 0.02f, -289, 0.03f, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f),
    Row(1, 7.7f, 1.0f, -1190, 0, 14.69f, 1.54f, 790, 0.089f, -10000, 0.076f, 0.075f, 0.3f, 0.04f, 0.0f, -5.0f),
    Row(2, 1.4f, 1.0f, -370, -1200, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f),
    Row(3, 10.0f, 0.8f, 0, -1020, 5.9f, 0.7f, -4660, 0.048f, 140, 0.048f, 0.2f, 0.09f, 0.128f, 0.0f, -9.0f),
    Row(4, 10.0f, 0.5f, 0, -490, 2.03f, 0.5f, -7120, 0.023f, -330, 0.044f, 0.213f, 0.05f, 0.208f, 0.0f, -7.0f),
    Row(5, 10.0f, 0.72f, 0, -1500, 2.32f, 0.7f, -5830, 0.032f, -720, 0.037f, 0.192f, 0.07f, 0.128f, 0.0f, -5.0f),
    Row(6, 19.6f, 1.0f, -390, -500, 3.92f, 0.7f, -1230, 0.02f, -2, 0.029f, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f),
    Row(7, 10.0f, 0.8f, 0, -390, 1.45f, 0.72f, 310, 0.025f, -910, 0.012f, 0.25f, 0.0f, 1.67f, 0.0f, -5.0f),
    Row(8, 10.0f, 0.4f, 0, -1500, 17.01f, 0.91f, 790, 0.111f, 1070, 0.05f, 0.25f, 0.0f, 0.042f, 0.413f, -5.0f),
    Row(9, 10.0f, 0.9f, -600, -390, 4.25f, 0.41f, -120, 0.05f, 830, 0.021f, 0.099f, 0.0f, 0.2f, 0.086f, -5.0f),
    Row(10, 10.0f, 1.0f, -600, -530, 1.26f, 0.7f, -170, 0.006f, 720, 0.093f, 0.25f, 0.0f, 0.057f, 0.0f, -5.0f),
    Row(11, 2.5f, 1.0f, -1360, -6000, 0.5f, 0.1f, -1376, 0.003f, -11, 0.004f, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f),
    Row(12, 31.0f, 0.95f, 0, -300, 6.2f, 1.06f, -816, 0.083f, -1090, 0.011f, 0.25f, 0.0f, 0.395f, 0.0f, -5.0f),
    Row(13, 2.0f, 0.9f, 0, -440, 0.4f, 0.83f, -1620, 0.002f, 430, 0.003f, 0.25f, 0.0f, 0.25f, 0.0f, -5.0f),
    Row(14, 10.0f, 1.0f, -20, -340, 2.0f, 0.7f, -660, 0.01f, 540, 0.015f, 0.128f, 0.0f, 0.128f, 0.0f, -5.0f),
};

NTSTATUS GlobalReverbRecordRequest(PropertyRequest* request, CFilterContext& filter)
{
    const ULONG id = request->Item->Id;
    if (id < GlobalReverbRecordId || id > GlobalReverbLastId) return STATUS_UNSUCCESSFUL;
    if (request->PropertyLength < sizeof(KSPROPERTY)) return STATUS_UNSUCCESSFUL;
    const ULONG size = id == GlobalReverbRecordId ? sizeof(ReverbValues) : FieldSize(id - GlobalReverbEnvironmentId);
    if (!request->Value || request->ValueLength < size) return STATUS_UNSUCCESSFUL;
    auto* value = static_cast<BYTE*>(request->Value);
    if (request->Flags & KSPROPERTY_TYPE_GET) {
        if (id == GlobalReverbRecordId) {
            const ReverbValues record = StoredRecord(filter);
            std::memcpy(value, &record, sizeof(record));
        } else {
            filter.State().Load(FieldValue(id - GlobalReverbEnvironmentId), value);
        }
        request->ValueLength = size;
    } else if (request->Flags & KSPROPERTY_TYPE_SET) {
        // A copy: the request's buffer may change while it is checked and stored.
        BYTE wanted[sizeof(ReverbValues)];
        std::memcpy(wanted, value, size);
        const NTSTATUS status = SetRequest(filter, id, wanted);
        if (!NT_SUCCESS(status)) return status;
    } else {
        return STATUS_UNSUCCESSFUL;
    }
    ApplyGlobalReverbRecord(filter);
    return STATUS_SUCCESS;
}

void ApplyGlobalReverbLevel(CFilterContext& filter)
{
    if (!filter.GlobalReverbActive()) return;
    if (CEffectSlot* slot = filter.SlotHost().GetSlot(0)) SetReturnLevel(*slot, StoredLevel(filter));
}

void ApplyGlobalReverbRecord(CFilterContext& filter)
{
    if (!filter.GlobalReverbActive()) return;
    if (CEffectSlot* slot = filter.SlotHost().GetSlot(0)) ApplyRecordToSlot(*slot, StoredRecord(filter));
}

void ReevaluateGlobalReverb(CFilterContext& filter)
{
    ULONG enable = 0;
    filter.State().Load(StateValue::GlobalReverbEnable, &enable);
    filter.SetGlobalReverbActive(enable);
}

// Lock order: the graph mutex, the voice-pin list, then (inside the slot calls) the slot's mutex.
void CFilterContext::SetGlobalReverbActive(ULONG on)
{
    CMutexLock graph(m_GraphMutex);
    const ULONG wanted = on != 0 ? 1 : 0;
    if (wanted == m_GlobalReverbActive.load()) return;
    m_GlobalReverbActive.store(wanted);
    CPtrListLock pins(m_VoicePins);
    if (wanted) {
        bool environmental = false;
        ForEachVoicePin(m_VoicePins, [&](CVoicePin& pin) { environmental |= VersionOf(pin) != ApiVersionNone; });
        CEffectSlot* slot = m_SlotHost.GetSlot(0);
        bool active = !environmental && slot->LoadEffect(DefaultRoutingOwner, EffectTypeReverb);
        if (active) {
            CSlotEffect* effect = slot->GetEffect();
            active = effect && effect->GetType() == EffectTypeReverb;
            if (active) {
                m_SlotHost.ApplyDefaultRouting(ApiVersionOrb3);
                active = ApplyRecordToSlot(*slot, StoredRecord(*this));
            }
            if (active) {
                SetReturnLevel(*slot, StoredLevel(*this));
                ForEachVoicePin(m_VoicePins, [](CVoicePin& pin) {
                    pin.VoiceParams.Levels.SetSendLevel(0, GlobalReverbSendLevel);
                });
            }
            slot->ReleaseEffect(effect);
        }
        if (!active) m_GlobalReverbActive.store(0);
    } else {
        // Voices of an environmental context keep the sends their context gives them; the others fall back to
        // slot 0's default send.
        const LONG level = DefaultSendLevel(0);
        ForEachVoicePin(m_VoicePins, [level](CVoicePin& pin) {
            if (VersionOf(pin) == ApiVersionNone) pin.VoiceParams.Levels.SetSendLevel(0, level);
        });
    }
}

// Lock order as above.
void CFilterContext::SetDefaultSendLevel(ULONG slot, LONG level)
{
    if (slot >= VoicePinLevels::SendCount) return;
    CMutexLock graph(m_GraphMutex);
    m_DefaultSendLevel[slot].store(level);
    if (slot == 0 && m_GlobalReverbActive.load()) return;
    CPtrListLock pins(m_VoicePins);
    ForEachVoicePin(m_VoicePins, [slot, level](CVoicePin& pin) {
        if (VersionOf(pin) == ApiVersionNone) pin.VoiceParams.Levels.SetSendLevel(slot, level);
    });
}
