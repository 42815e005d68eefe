/*
 * Keeps a mutex-guarded list of KS object pointers in which a node stands for one reference taken
 * by AddObject. RemoveObject takes out the node alone and leaves that reference to its caller,
 * while ReleaseAll gives up both. Reference and Snapshot add references of their own through
 * TryReference, which can refuse an object.
 */
#include "driver/core/ks_object_list.h"

#include "driver/core/ks_object.h"

CKsObjectList::~CKsObjectList()
{
    // Only the nodes go: the references were released by the device's tear-down.
    m_Mutex.Lock();
    PVOID item = nullptr;
    while (m_List.GetHead(&item, nullptr)) m_List.Remove(item);
    m_Mutex.Unlock();
}

NTSTATUS CKsObjectList::AddObject(CKsObject* object)
{
    m_Mutex.Lock();
    const bool added = m_List.AddTail(object);
    // Taken under the lock and after the node exists: a failed add leaves the count alone, and
    // ReleaseAll cannot drop a reference that has not been taken yet.
    if (added) object->AddRef();
    m_Mutex.Unlock();
    return added ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS CKsObjectList::RemoveObject(CKsObject* object)
{
    m_Mutex.Lock();
    const bool removed = m_List.Remove(object);
    m_Mutex.Unlock();
    return removed ? STATUS_SUCCESS : STATUS_NOT_FOUND;
}

CKsObject* CKsObjectList::Reference(PVOID fsContext)
{
    if (!fsContext) return nullptr;
    CKsObject* found = nullptr;
    m_Mutex.Lock();
    CPtrListIterator walk(&m_List);
    PVOID item = nullptr;
    // The address is compared before anything is read through it, so an fsContext that is not in
    // the list is not dereferenced.
    while (!found && walk.Next(&item, nullptr))
        if (item == fsContext && static_cast<CKsObject*>(item)->TryReference()) found = static_cast<CKsObject*>(item);
    m_Mutex.Unlock();
    return found;
}

ULONG CKsObjectList::Snapshot(CKsObject** objects, ULONG max)
{
    ULONG count = 0;
    m_Mutex.Lock();
    CPtrListIterator walk(&m_List);
    PVOID item = nullptr;
    // A refused object uses no slot, so the result can be smaller than GetCount.
    while (count < max && walk.Next(&item, nullptr))
        if (static_cast<CKsObject*>(item)->TryReference()) objects[count++] = static_cast<CKsObject*>(item);
    m_Mutex.Unlock();
    return count;
}

ULONG CKsObjectList::GetCount()
{
    m_Mutex.Lock();
    const ULONG count = m_List.GetCount();
    m_Mutex.Unlock();
    return count;
}

void CKsObjectList::ReleaseAll()
{
    // Unlink one at a time and release outside the walk: a destructor that runs here finds its node gone.
    for (;;) {
        PVOID item = nullptr;
        m_Mutex.Lock();
        const bool any = m_List.GetHead(&item, nullptr);
        if (any) m_List.Remove(item);
        m_Mutex.Unlock();
        if (!any) break;
        static_cast<CKsObject*>(item)->Release();
    }
}
