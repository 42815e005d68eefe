#include "driver/control/listener_context.h"

#include "driver/control/effect_slot_host.h"
#include "driver/control/voice_params.h"

namespace {

template <class T> T* OwnerOf(PLIST_ENTRY entry) { return reinterpret_cast<OwnedListLink<T>*>(entry)->Owner; }

ULONG CountEntries(const LIST_ENTRY& head)
{
    ULONG count = 0;
    for (const LIST_ENTRY* entry = head.Flink; entry != &head; entry = entry->Flink) {
        ++count;
    }
    return count;
}

} // namespace

CListenerContext::CListenerContext(LONGLONG listenerId, CEffectSlotHost* host, CListenerContextList* list)
    : m_ListenerId(listenerId), m_SlotHost(host), m_List(list)
{
    InitializeListHead(&m_Voices);
    InitializeListHead(&m_Link.Entry);
    m_Link.Owner = this;
}

CListenerContext::~CListenerContext()
{
    CMutexLock lock(m_List->m_Lock);
    if (m_Listed) {
        m_List->Unlist(*this);
    }
    if (m_SlotHost == nullptr) {
        return;
    }
    // Only the slots this context claimed are released; the others refuse its id.
    for (ULONG i = 0; i < CEffectSlotHost::SlotCount; ++i) {
        m_SlotHost->GetSlot(i)->SetOwner(m_ListenerId, 0);
    }
    bool versionInUse = false;
    for (PLIST_ENTRY entry = m_List->m_Contexts.Flink; entry != &m_List->m_Contexts; entry = entry->Flink) {
        versionInUse = versionInUse || OwnerOf<CListenerContext>(entry)->GetApiVersion() > ApiVersionNone;
    }
    if (!versionInUse) {
        m_SlotHost->ApplyDefaultRouting(ApiVersionNone);
    }
}

bool CListenerContext::AddVoice(CVoiceParams& voice)
{
    CMutexLock lock(m_Mutex);
    // A voice joining a freed listener would keep the context alive with nobody able to reach it.
    if (m_Closed || !voice.AttachContext(*this)) {
        return false;
    }
    InsertTailList(&m_Voices, &voice.m_Link.Entry);
    return true;
}

void CListenerContext::RemoveVoice(CVoiceParams& voice)
{
    AddRef();
    {
        CMutexLock lock(m_Mutex);
        bool attachedHere;
        {
            CMutexLock voiceLock(voice.Lock);
            attachedHere = voice.m_Context == this;
        }
        // A Close on another thread may have detached it already.
        if (attachedHere) {
            RemoveEntryList(&voice.m_Link.Entry);
            InitializeListHead(&voice.m_Link.Entry);
            voice.DetachContext();
        }
    }
    Release();
}

void CListenerContext::Close()
{
    AddRef();
    {
        CMutexLock lock(m_Mutex);
        m_Closed = true;
        while (!IsListEmpty(&m_Voices)) {
            PLIST_ENTRY entry = RemoveHeadList(&m_Voices);
            InitializeListHead(entry);
            OwnerOf<CVoiceParams>(entry)->DetachContext();
        }
    }
    Release();
}

bool CListenerContextList::OtherUses(const CListenerContext& context, ULONG bit)
{
    for (PLIST_ENTRY entry = m_Contexts.Flink; entry != &m_Contexts; entry = entry->Flink) {
        const CListenerContext* other = OwnerOf<CListenerContext>(entry);
        if (other != &context && (other->GetVersionsUsed() & bit) != 0) {
            return true;
        }
    }
    return false;
}

ULONG CListenerContext::GetVoiceCount()
{
    CMutexLock lock(m_Mutex);
    return CountEntries(m_Voices);
}

void CListenerContext::SetApiVersion(ULONG version)
{
    if (m_ApiVersion.exchange(version) == version) {
        return;
    }
    const ULONG bit = version < 32 ? 1u << version : 0;
    if (bit != 0 && m_SlotHost != nullptr) {
        // The slots are the filter's: while another context uses the version they stay as its clients set
        // them, and a context joining only reads or changes them. The list lock orders two first uses.
        CMutexLock lock(m_List->m_Lock);
        if ((m_VersionsUsed.fetch_or(bit) & bit) == 0 && !m_List->OtherUses(*this, bit)) {
            m_SlotHost->ApplyDefaultRouting(version);
        }
    } else if (bit != 0) {
        m_VersionsUsed.fetch_or(bit);
    }
    ChangeMask.Mark(ApiVersionChanged);
}

void CListenerContext::TakeChanges()
{
    if ((ChangeMask.TakeChanges() & ListenerChanged) == 0) {
        return;
    }
    // Latched only with the context's bit, so what a batching client stored waits in the record's own mask.
    Listener.TakeChanges();
    const ULONG version = m_ApiVersion.load();
    if (version == ApiVersionOrb4) {
        Orb4.TakeChanges();
    } else if (version == ApiVersionOrb5) {
        Orb5.TakeChanges();
    }
    if (m_SlotHost == nullptr) {
        return;
    }
    switch (version) {
    case ApiVersionOrb1:
    case ApiVersionOrb2:
    case ApiVersionOrb3:
    case ApiVersionI3dl2:
        m_SlotHost->GetSlot(0)->MarkChanged();
        break;
    case ApiVersionOrb4:
    case ApiVersionOrb5:
        for (ULONG i = 0; i < CEffectSlotHost::SlotCount; ++i) {
            m_SlotHost->GetSlot(i)->MarkChanged();
        }
        break;
    default:
        break;
    }
}

CListenerContextList::CListenerContextList(CEffectSlotHost* host) : m_SlotHost(host)
{
    InitializeListHead(&m_Contexts);
}

CListenerContextList::~CListenerContextList()
{
    // Each context goes the way a freed listener goes: its voices detached, then the list's reference.
    for (;;) {
        CListenerContext* context;
        {
            CMutexLock lock(m_Lock);
            if (IsListEmpty(&m_Contexts)) {
                break;
            }
            context = OwnerOf<CListenerContext>(m_Contexts.Flink);
            Unlist(*context);
        }
        context->Close();
        context->Release();
    }
}

CListenerContext* CListenerContextList::FindListed(LONGLONG listenerId)
{
    for (PLIST_ENTRY entry = m_Contexts.Flink; entry != &m_Contexts; entry = entry->Flink) {
        CListenerContext* context = OwnerOf<CListenerContext>(entry);
        if (context->m_ListenerId == listenerId) {
            return context;
        }
    }
    return nullptr;
}

void CListenerContextList::Unlist(CListenerContext& context)
{
    RemoveEntryList(&context.m_Link.Entry);
    InitializeListHead(&context.m_Link.Entry);
    context.m_Listed = false;
}

CListenerContext* CListenerContextList::Find(LONGLONG listenerId)
{
    CMutexLock lock(m_Lock);
    CListenerContext* context = FindListed(listenerId);
    // A listed context holds the list's reference, so it cannot be mid-destruction here.
    if (context != nullptr) {
        context->AddRef();
    }
    return context;
}

LONG CListenerContextList::Add(LONGLONG listenerId)
{
    CMutexLock lock(m_Lock);
    // A second allocation of the same listener keeps its context: a duplicate could never be found.
    if (FindListed(listenerId) != nullptr) {
        return 1;
    }
    auto* context = new CListenerContext(listenerId, m_SlotHost, this);
    if (context == nullptr) {
        return 0;
    }
    context->AddRef(); // the list's, until the listener is freed
    InsertTailList(&m_Contexts, &context->m_Link.Entry);
    context->m_Listed = true;
    return 1;
}

LONG CListenerContextList::Remove(LONGLONG listenerId)
{
    CListenerContext* context;
    {
        CMutexLock lock(m_Lock);
        context = FindListed(listenerId);
        if (context == nullptr) {
            return 0;
        }
        Unlist(*context);
    }
    context->Close();
    // The list's reference: the context goes now, or when the last request thread that found it lets go.
    context->Release();
    return 1;
}

void CListenerContextList::UpdateAll()
{
    CMutexLock lock(m_Lock);
    for (PLIST_ENTRY entry = m_Contexts.Flink; entry != &m_Contexts; entry = entry->Flink) {
        OwnerOf<CListenerContext>(entry)->TakeChanges();
    }
}

ULONG CListenerContextList::GetCount()
{
    CMutexLock lock(m_Lock);
    return CountEntries(m_Contexts);
}
