#include "driver/control/effect_slot_host.h"

#include "driver/engine/mix_bus.h"
#include "driver/engine/render_engine.h"

namespace {

// The published environmental-audio effect GUIDs, indexed by effect type; 0 is the empty slot.
constexpr GUID EffectGuids[EffectTypeCount] = {
    GUID_NULL,
    {0xBFB7A01E, 0x7825, 0x4039, {0x92, 0x7F, 0x03, 0xAA, 0xBD, 0xA0, 0xC5, 0x60}},  // ORB_AGCCOMPRESSOR_EFFECT
    {0xEC3130C0, 0xAC7A, 0x11D2, {0x88, 0xDD, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}},  // ORB_AUTOWAH_EFFECT
    {0xDE6D6FE0, 0xAC79, 0x11D2, {0x88, 0xDD, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}},  // ORB_CHORUS_EFFECT
    {0x975A4CE0, 0xAC7E, 0x11D2, {0x88, 0xDD, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}},  // ORB_DISTORTION_EFFECT
    {0x0E9F1BC0, 0xAC82, 0x11D2, {0x88, 0xDD, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}},  // ORB_ECHO_EFFECT
    {0x65F94CE0, 0x9793, 0x11D3, {0x93, 0x9D, 0x00, 0xC0, 0xF0, 0x2D, 0xD6, 0xF0}},  // ORB_EQUALIZER_EFFECT
    {0xA70007C0, 0x07D2, 0x11D3, {0x9B, 0x1E, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}},  // ORB_FLANGER_EFFECT
    {0xDC3E1880, 0x9212, 0x11D3, {0x93, 0x9D, 0x00, 0xC0, 0xF0, 0x2D, 0xD6, 0xF0}},  // ORB_FREQUENCYSHIFTER_EFFECT
    {0xE7905100, 0xAFB2, 0x11D2, {0x88, 0xDD, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}},  // ORB_PITCHSHIFTER_EFFECT
    {0x0CF95C8F, 0xA3CC, 0x4849, {0xB0, 0xB6, 0x83, 0x2E, 0xCC, 0x18, 0x22, 0xDF}},  // ORB_REVERB_EFFECT
    {0x0B89FE60, 0xAFB5, 0x11D2, {0x88, 0xDD, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}},  // ORB_RINGMODULATOR_EFFECT
    {0xE41CF10C, 0x3383, 0x11D2, {0x88, 0xDD, 0x00, 0xA0, 0x24, 0xD1, 0x3C, 0xE1}},  // ORB_VOCALMORPHER_EFFECT
};

}  // namespace

bool EffectTypeFromGuid(ULONG& type, const GUID& guid)
{
    for (ULONG t = 0; t < EffectTypeCount; ++t) {
        if (EffectGuids[t] == guid) {
            type = t;
            return true;
        }
    }
    return false;
}

bool EffectGuidFromType(GUID& guid, ULONG type)
{
    if (type >= EffectTypeCount) {
        return false;
    }
    guid = EffectGuids[type];
    return true;
}

// ---- one slot ----

CEffectSlot::CEffectSlot(CMixBus* slotBus) : SlotBus(slotBus), Orb4(this), Orb5(this) {}

CEffectSlot::~CEffectSlot()
{
    if (Effect != nullptr) {
        if (SlotBus != nullptr) {
            SlotBus->DetachEffect();
        }
        Effect->Release();
        Effect = nullptr;
    }
}

bool CEffectSlot::LoadEffect(LONGLONG id, ULONG type)
{
    CMutexLock lock(Mutex);
    const LONGLONG owner = OwnerId.load();
    if (owner != 0 && owner != id) {
        return false;
    }
    if (Effect != nullptr && Effect->GetType() == type) {
        return true;
    }
    if (Effect != nullptr) {
        SlotBus->DetachEffect();
        Effect->Release();
        Effect = nullptr;
    }
    bool loaded = type == EffectTypeNone;
    if (type != EffectTypeNone && type < EffectTypeCount && SlotBus != nullptr) {
        CSlotEffect* effect =
            CreateSlotEffect(type, SlotBus->GetOutput(), SlotBus->GetSlotIndex(), SlotBus->GetPeriod());
        if (effect != nullptr) {
            effect->AddRef();
            if (SlotBus->AttachEffect(effect->GetProcessorOutput())) {
                if (NT_SUCCESS(effect->GetProcessor().SetState(SlotBus->State.load()))) {
                    Effect = effect;
                    loaded = true;
                } else {
                    SlotBus->DetachEffect();
                }
            }
            if (!loaded) {
                effect->Release();
            }
        }
    }
    const ULONG shown = loaded ? type : EffectTypeNone;
    Orb4.SetLoadedEffect(shown);
    Orb5.SetLoadedEffect(shown);
    return loaded;
}

bool CEffectSlot::SetOwner(LONGLONG id, LONG claim)
{
    // Under the slot mutex, so two clients claiming at once cannot both pass the check.
    CMutexLock lock(Mutex);
    const LONGLONG owner = OwnerId.load();
    if (owner != 0 && owner != id) {
        return false;
    }
    OwnerId.store(claim != 0 ? id : 0);
    Orb4.NoteLock(claim);
    Orb5.NoteLock(claim);
    return true;
}

void CEffectSlot::ResetForVersion(ULONG version)
{
    switch (version) {
    case 1:
    case 2:
    case 3:
    case 6:
        // On the request thread: the bus's gains are the render thread's, so it sets them next period.
        RequestReturnGain(1.0f);
        break;
    case 4:
        Orb4.SetDefaults();
        break;
    case 5:
        Orb5.SetDefaults();
        break;
    default:
        break;
    }
    CMutexLock lock(Mutex);
    if (Effect != nullptr) {
        Effect->ResetToDefaults(static_cast<LONG>(version));
    }
}

CSlotEffect* CEffectSlot::GetEffect()
{
    CMutexLock lock(Mutex);
    if (Effect != nullptr) {
        Effect->AddRef();
    }
    return Effect;
}

void CEffectSlot::Update()
{
    const ULONG changes = ChangeMask.TakeChanges();
    if ((changes & ReturnGainBit) != 0) {
        SetReturnGain(ReadParam(m_RequestedGain));
    }
    if ((changes & 1) == 0) {
        return;
    }
    CMutexLock lock(Mutex);
    if (Effect != nullptr) {
        Effect->ApplyChanges();
    }
    // Version 4 first, so a volume change of both versions in one period ends with the version-5 gain.
    if (Orb4.TakeChanges() & FxSlotVolumeBit) {
        SetReturnGain(Orb4.Gain);
    }
    if (Orb5.TakeChanges() & FxSlotVolumeBit) {
        SetReturnGain(Orb5.Gain);
    }
}

void CEffectSlot::RequestReturnGain(float gain)
{
    WriteParam(m_RequestedGain, gain);
    ChangeMask.Mark(ReturnGainBit);
}

void CEffectSlot::SetReturnGain(float gain)
{
    if (SlotBus != nullptr) {
        for (ULONG p = 0; p < RenderBufferChannels; ++p) {
            SlotBus->SetOutputGain(p, gain);
        }
    }
}

// ---- the host ----

CEffectSlotHost::CEffectSlotHost(CRenderEngine& engine)
    : Engine(engine),
      m_Slots{CEffectSlot(engine.GetBus(0)), CEffectSlot(engine.GetBus(1)), CEffectSlot(engine.GetBus(2)),
              CEffectSlot(engine.GetBus(3))}
{
    for (ULONG i = 0; i < SlotCount; ++i) {
        Slots[i] = &m_Slots[i];
        if (CMixBus* bus = engine.GetBus(i)) {
            bus->AttachModel(Slots[i]);
        }
    }
}

CEffectSlotHost::~CEffectSlotHost()
{
    for (ULONG i = 0; i < SlotCount; ++i) {
        if (CMixBus* bus = Slots[i]->SlotBus) {
            bus->DetachModel(Slots[i]);
        }
    }
}

void CEffectSlotHost::ApplyDefaultRouting(ULONG version)
{
    constexpr LONGLONG id = DefaultRoutingOwner;
    switch (version) {
    case 0:
        for (CEffectSlot* slot : Slots) {
            slot->SetOwner(id, 0);
        }
        break;
    case 1:
    case 2:
    case 3:
    case 6:
        Slots[0]->LoadEffect(id, EffectTypeReverb);
        Slots[0]->SetOwner(id, 1);
        Slots[0]->ResetForVersion(version);
        break;
    case 4:
        Slots[0]->LoadEffect(id, EffectTypeReverb);
        Slots[0]->SetOwner(id, 1);
        Slots[0]->ResetForVersion(4);
        Slots[1]->LoadEffect(id, EffectTypeChorus);
        Slots[1]->SetOwner(id, 1);
        Slots[1]->ResetForVersion(4);
        Slots[2]->ResetForVersion(4);
        Slots[3]->ResetForVersion(4);
        break;
    case 5:
        Slots[0]->LoadEffect(id, EffectTypeReverb);
        Slots[0]->ResetForVersion(5);
        Slots[1]->LoadEffect(id, EffectTypeChorus);
        Slots[1]->ResetForVersion(5);
        Slots[2]->ResetForVersion(5);
        Slots[3]->ResetForVersion(5);
        break;
    default:
        break;
    }
}
