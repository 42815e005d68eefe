/*
 * Maps effect GUIDs to type numbers and runs the four effect slots on the engine's send buses.
 * Request threads load, claim and reset a slot under its mutex, while gain changes are left as
 * marked values for the render thread's Update, which alone touches the bus gains. The current
 * effect is also published through an atomic pointer and a reader count, so GetEffect can take a
 * reference without the mutex. The host joins slots to buses and applies each API version's
 * default set-up.
 */
#include "driver/control/effect_slot_host.h"

#include <iterator>
#include <thread>

#include "driver/interface/driver_property_sets.h"
#include "driver/engine/mix_bus.h"
#include "driver/engine/render_engine.h"

// A type number is the index of its GUID in this table, so both must have the same length.
static_assert(std::size(ORB_EffectGuids) == EffectTypeCount);

bool EffectTypeFromGuid(ULONG& type, const GUID& guid)
{
    for (ULONG t = 0; t < EffectTypeCount; ++t) {
        if (ORB_EffectGuids[t] == guid) {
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
    guid = ORB_EffectGuids[type];
    return true;
}

// ---- one slot ----

CEffectSlot::CEffectSlot(CMixBus* slotBus) : SlotBus(slotBus), Orb4(this), Orb5(this) {}

// Detaches before releasing, so the bus lets go of the effect's output first. Nothing waits for
// GetEffect readers here, so they must have finished before the slot is destroyed.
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

// Once the owner check has passed, a different type drops the old effect before the new one is
// built. A failed load therefore leaves the slot empty, not with its previous effect.
bool CEffectSlot::LoadEffect(LONGLONG id, ULONG type)
{
    CMutexLock lock(Mutex);
    const LONGLONG owner = OwnerId.load();
    if (owner != 0 && owner != id) {
        return false;
    }
    // The existing object keeps its parameters; a caller wanting defaults must reset it
    // afterwards.
    if (Effect != nullptr && Effect->GetType() == type) {
        return true;
    }
    if (Effect != nullptr) {
        // Unpublish must come first: after it no reader can pick up the pointer without holding a
        // reference. SlotBus needs no null test, because an effect is only ever loaded on a slot
        // with a bus.
        Unpublish();
        SlotBus->DetachEffect();
        Effect->Release();
        Effect = nullptr;
    }
    // Type 0 asks for an empty slot, so it succeeds with nothing to build.
    bool loaded = type == EffectTypeNone;
    if (type != EffectTypeNone && type < EffectTypeCount && SlotBus != nullptr) {
        CSlotEffect* effect = nullptr;
        {
            // The effect links onto the bus and reads its format, which the render thread replaces under
            // the bus's mutex at a period boundary.
            CMutexLock busLock(SlotBus->Mutex);
            effect = CreateSlotEffect(type, SlotBus->GetOutput(), SlotBus->GetSlotIndex(), SlotBus->GetPeriod());
        }
        if (effect != nullptr) {
            // This is the slot's own reference, given back below if attaching or setting the state
            // fails.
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
    // Published only after the effect is attached and in the bus's state, and before LoadedType,
    // so a non-zero type never runs ahead of the pointer.
    m_Published.store(Effect);
    LoadedType.store(Effect != nullptr ? Effect->GetType() : EffectTypeNone);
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
    // Any non-zero claim records the id; zero frees the slot. Both version blocks then note the
    // raw claim value, whichever version asked.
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
    // Taken only for the effect, which a concurrent load could otherwise release during the reset.
    CMutexLock lock(Mutex);
    if (Effect != nullptr) {
        Effect->ResetToDefaults(static_cast<LONG>(version));
    }
}

CSlotEffect* CEffectSlot::GetEffect()
{
    if (LoadedType.load() == EffectTypeNone) {
        return nullptr;
    }
    // Raised before the pointer is read. Unpublish clears the pointer before it reads the count,
    // so either it sees this reader and waits, or this reader sees null.
    m_Readers.fetch_add(1);
    CSlotEffect* effect = m_Published.load();
    if (effect != nullptr) {
        effect->AddRef();
    }
    // Release order makes the AddRef visible to Unpublish before the count is seen to fall.
    m_Readers.fetch_sub(1, std::memory_order_release);
    return effect;
}

void CEffectSlot::Unpublish()
{
    m_Published.store(nullptr);
    // A reader between finding the effect and its AddRef is a few instructions from done.
    while (m_Readers.load() != 0) {
        std::this_thread::yield();
    }
}

void CEffectSlot::ReleaseEffect(CSlotEffect* effect)
{
    if (effect == nullptr || effect->ReleaseUnlessLast()) {
        return;
    }
    CMutexLock lock(Mutex);
    effect->Release();
}

// Bit 1 alone sets the gain and returns without the mutex. With both bits (mask 3) the requested
// gain goes first, so a changed block volume overrides it.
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
    // Value first, then the mark: the other way round, the render thread could take the bit and
    // read the old gain.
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

// The body runs before m_Slots is destroyed, so no bus is left pointing at a dead slot.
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
    // Gives up only the routing's own claims; loaded effects stay where they are.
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
    // Loads the same two effects as version 4 but claims neither, so slots that were free stay
    // free for clients.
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
