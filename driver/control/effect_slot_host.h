#pragma once
// The filter's four shared effect slots. Each sits on one of the engine's effect-send buses: voices send
// into the bus, the slot's effect processes it and the bus mixes the effect's return into the main mix.
// A slot holds its effect object, the id that claimed it and the version-4 and version-5 slot blocks; the
// host owns the four slots and applies each API version's default set-up of them.
//
// Lock order: the listener-context list lock before a slot's mutex; a slot's mutex before its bus's mutex.
#include <atomic>

#include "driver/control/effect_slot_params.h"
#include "driver/core/base/mutex.h"
#include "driver/effects/slot_effect.h"
#include "driver/engine/param_client.h"
#include "platform/base/guid.h"

class CMixBus;
class CRenderEngine;

// Owner id of the driver's own default routing.
constexpr LONGLONG DefaultRoutingOwner = -1;

// The null GUID gives type 0 and each effect GUID its type; any other GUID gives false, type untouched.
bool EffectTypeFromGuid(ULONG& type, const GUID& guid);
// Type 0 gives the null GUID and 1 to 12 their GUIDs; any other type gives false, GUID untouched.
bool EffectGuidFromType(GUID& guid, ULONG type);

class CEffectSlot : public IParamModel, public PoolAllocated {
public:
    // On its send bus; a slot without a bus (the engine could not build it) loads no effect.
    explicit CEffectSlot(CMixBus* slotBus);
    virtual ~CEffectSlot();
    CEffectSlot(const CEffectSlot&) = delete;
    CEffectSlot& operator=(const CEffectSlot&) = delete;

    // Render thread, once per period: when the slot was marked changed, the effect takes its records'
    // changes and a changed block volume becomes the bus's return gain.
    virtual void Update();
    void UpdatePeriod(CParamClient&) override { Update(); }

    // Refused when another id owns the slot. The same type already loaded keeps its object; otherwise the
    // old effect goes and the new one (none for type 0) is built, attached and brought to the bus's state.
    bool LoadEffect(LONGLONG id, ULONG type);
    // Claims (claim non-zero) or releases the slot for `id`; refused when another id owns it.
    bool SetOwner(LONGLONG id, LONG claim);
    void ResetForVersion(ULONG version);
    // The effect with one more reference for the caller to release, or null. No mutex: a load that lets go
    // of the effect waits for the readers that may have found it.
    CSlotEffect* GetEffect();
    // Releases a reference GetEffect gave (null does nothing). When the slot let go of the effect
    // meanwhile, the last reference goes under the slot's mutex: the effect unlinks from the bus as it goes,
    // which must not meet a load linking the next one.
    void ReleaseEffect(CSlotEffect* effect);
    // Handlers: something of the slot changed; the render thread looks at it in its next period.
    void MarkChanged() { ChangeMask.Mark(1); }
    // Handlers: the return gain of all twelve channels, which the render thread gives the bus in its next
    // period (the bus's gains are the render thread's own).
    void RequestReturnGain(float gain);
    float RequestedReturnGain() const { return ReadParam(m_RequestedGain); }
    LONGLONG GetOwner() const { return OwnerId.load(); }

    CMixBus* const SlotBus;
    CMutex Mutex;  // the effect pointer, the effect's use and the owner's check-and-set
    CSlotEffect* Effect = nullptr;
    // The type of Effect (0 none), stored under Mutex as it changes and readable without it.
    std::atomic<ULONG> LoadedType{0};
    // 0 free, DefaultRoutingOwner, or the id of the claiming context or client.
    std::atomic<LONGLONG> OwnerId{0};
    static constexpr ULONG ReturnGainBit = 2;
    ParamChangeMask ChangeMask{1};  // bit 0: something of the slot changed; bit 1: a requested return gain
    Orb4FxSlotParams Orb4;
    Orb5FxSlotParams Orb5;

private:
    // All twelve output gains of the bus.
    void SetReturnGain(float gain);
    // Under Mutex, before the slot drops its reference: no reader can find the effect any more, and any
    // that found it holds its own reference.
    void Unpublish();

    // Effect as GetEffect reads it, and the GetEffect calls between finding it and taking their reference.
    std::atomic<CSlotEffect*> m_Published{nullptr};
    std::atomic<ULONG> m_Readers{0};

    float m_RequestedGain = 1.0f;
};

class CEffectSlotHost {
public:
    static constexpr ULONG SlotCount = 4;

    // Slot i on the engine's bus i, attached as that bus's parameter model.
    explicit CEffectSlotHost(CRenderEngine& engine);
    // Detaches every slot from its bus; the slots go with the host.
    ~CEffectSlotHost();
    CEffectSlotHost(const CEffectSlotHost&) = delete;
    CEffectSlotHost& operator=(const CEffectSlotHost&) = delete;

    // The default slot set-up of an API version, with the routing's own id throughout, so a slot that a
    // client or a context claimed is neither reloaded nor released.
    void ApplyDefaultRouting(ULONG version);

    CEffectSlot* GetSlot(ULONG index) { return index < SlotCount ? Slots[index] : nullptr; }

    CRenderEngine& Engine;
    CEffectSlot* Slots[SlotCount];

private:
    CEffectSlot m_Slots[SlotCount];
};
