#pragma once
// One context per DirectSound 3D listener that a client allocated on the filter's 3D node, keyed by the
// listener id of its requests. A context keeps the API version its client uses, the voices heard through
// its listener, and hands its changes to the effect slots once per period.
//
// Lifetime: the list holds one reference from the listener's allocation to its release, each attached voice
// holds one, and Find hands out one more that the caller releases. So a context lives while its client holds
// the listener, even when its last voice goes, and nothing a request thread found is freed under it.
// Destruction unlinks the context under the list lock, and the render thread's per-period pass runs under the
// same lock, so the pass never reaches a context that is being freed.
//
// Lock order: the list lock, then a context's mutex, then a voice's lock, then an effect slot's mutex.
#include <atomic>

#include "driver/control/context_params.h"
#include "driver/control/ds3d_listener_params.h"
#include "driver/control/parameter_record.h"
#include "driver/core/base/mutex.h"
#include "driver/core/base/ref_object.h"
#include "driver/engine/param_client.h"
#include "platform/wdm/kernel_types.h"

class CEffectSlotHost;
class CListenerContext;
class CListenerContextList;
class CVoiceParams;

// 0 none, 1 to 3 ORB versions 1 to 3, 4 and 5 ORB versions 4 and 5, 6 I3DL2.
enum ApiVersion : ULONG {
    ApiVersionNone = 0,
    ApiVersionOrb1 = 1,
    ApiVersionOrb2 = 2,
    ApiVersionOrb3 = 3,
    ApiVersionOrb4 = 4,
    ApiVersionOrb5 = 5,
    ApiVersionI3dl2 = 6,
};

// An intrusive list node that knows its owner; the entry comes first so a list entry is the node.
template <class T> struct OwnedListLink {
    LIST_ENTRY Entry;
    T* Owner;
};

class CListenerContext : public CRefObject {
public:
    // Change bits: 0 listener or environment, 1 API version.
    static constexpr ULONG ListenerChanged = 1;
    static constexpr ULONG ApiVersionChanged = 2;

    CListenerContext(LONGLONG listenerId, CEffectSlotHost* host, CListenerContextList* list);
    // Reached when the last reference goes: unlinks from the list, releases the slots it claimed and,
    // when no remaining context uses a version, returns the slots to the version-0 routing.
    ~CListenerContext() override;

    // Under the context mutex: links the voice and attaches it (the voice takes a reference). Refused for a
    // voice already attached to a context, and for a context whose listener was freed.
    bool AddVoice(CVoiceParams& voice);
    // Unlinks and detaches the voice when it is still attached here.
    void RemoveVoice(CVoiceParams& voice);
    // The listener was freed: detaches every voice, and no voice can join afterwards.
    void Close();
    // The first use of a version applies its default slot routing, unless another context uses it already.
    void SetApiVersion(ULONG version);
    // Render thread, under the list lock.
    void TakeChanges();

    LONGLONG GetListenerId() const { return m_ListenerId; }
    ULONG GetApiVersion() const { return m_ApiVersion.load(); }
    ULONG GetVersionsUsed() const { return m_VersionsUsed.load(); }
    ULONG GetVoiceCount();
    // The filter's effect slots, or null for a context made without them.
    CEffectSlotHost* GetSlotHost() const { return m_SlotHost; }
    // Request threads: the listener's values changed.
    void MarkChanged(ULONG bits) { ChangeMask.Mark(bits); }

    // Request threads: a listener or buffer change is announced to the renderer unless the client batches.
    void AnnounceUnlessBatching()
    {
        if (Batch.load() == 0) {
            ChangeMask.Mark(ListenerChanged);
        }
    }

    ParamChangeMask ChangeMask{ListenerChanged | ApiVersionChanged};
    Ds3dListenerParams Listener;
    // Non-zero while the client batches its listener and buffer changes; any value is stored.
    std::atomic<ULONG> Batch{0};
    // The context values of versions 4 and 5; each is taken only while the context is on its version.
    Orb4ContextParams Orb4;
    Orb5ContextParams Orb5;

private:
    friend class CListenerContextList;

    const LONGLONG m_ListenerId;
    CEffectSlotHost* const m_SlotHost;
    CMutex m_Mutex; // the voice list and the closed flag
    LIST_ENTRY m_Voices;
    std::atomic<ULONG> m_ApiVersion{ApiVersionNone};
    std::atomic<ULONG> m_VersionsUsed{0};
    bool m_Closed = false; // under m_Mutex
    CListenerContextList* const m_List;
    OwnedListLink<CListenerContext> m_Link;
    bool m_Listed = false; // under the list lock: reachable by Find
};

class CListenerContextList : public IParamModel, public PoolAllocated {
public:
    explicit CListenerContextList(CEffectSlotHost* host);
    // Closes and drops the contexts still listed, so none outlives the filter.
    virtual ~CListenerContextList();
    CListenerContextList(const CListenerContextList&) = delete;
    CListenerContextList& operator=(const CListenerContextList&) = delete;

    // The context of `listenerId` with one reference for the caller to release, or null.
    CListenerContext* Find(LONGLONG listenerId);
    // 1 when the id has a context afterwards (a new one, or the one it already had), 0 when the allocation
    // failed.
    LONG Add(LONGLONG listenerId);
    // 1 when a context was found and closed, else 0.
    LONG Remove(LONGLONG listenerId);
    // Render thread, once per period.
    virtual void UpdateAll();
    void UpdatePeriod(CParamClient&) override { UpdateAll(); }

    ULONG GetCount();

private:
    friend class CListenerContext;

    // Under m_Lock: the listed context of the id, or null.
    CListenerContext* FindListed(LONGLONG listenerId);
    // Under m_Lock: unlinks a context that Find must no longer return.
    void Unlist(CListenerContext& context);
    // Under m_Lock: whether a listed context other than this one has used the version of the bit.
    bool OtherUses(const CListenerContext& context, ULONG bit);

    LIST_ENTRY m_Contexts;
    CMutex m_Lock;
    CEffectSlotHost* const m_SlotHost;
};
