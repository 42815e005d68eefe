#include "driver/core/ks/ks_object_list.h"

#include "driver/core/ks/ks_object.h"

CKsObjectList::~CKsObjectList()
{
    // Only the nodes go: the references were released by the device's tear-down.
    CMutexLock hold(m_Mutex);
    PVOID item = nullptr;
    while (m_List.GetHead(&item, nullptr)) m_List.Remove(item);
}

NTSTATUS CKsObjectList::AddObject(CKsObject* object)
{
    CMutexLock hold(m_Mutex);
    const bool added = m_List.AddTail(object);
    if (added) object->AddRef();
    return added ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS CKsObjectList::RemoveObject(CKsObject* object)
{
    CMutexLock hold(m_Mutex);
    return m_List.Remove(object) ? STATUS_SUCCESS : STATUS_NOT_FOUND;
}

CKsObject* CKsObjectList::Reference(PVOID fsContext)
{
    if (!fsContext) return nullptr;
    CKsObject* found = nullptr;
    CMutexLock hold(m_Mutex);
    CPtrListIterator walk(&m_List);
    PVOID item = nullptr;
    while (!found && walk.Next(&item, nullptr))
        if (item == fsContext && static_cast<CKsObject*>(item)->TryReference()) found = static_cast<CKsObject*>(item);
    return found;
}

ULONG CKsObjectList::Snapshot(CKsObject** objects, ULONG max)
{
    ULONG count = 0;
    CMutexLock hold(m_Mutex);
    CPtrListIterator walk(&m_List);
    PVOID item = nullptr;
    while (count < max && walk.Next(&item, nullptr)) {
        auto* object = static_cast<CKsObject*>(item);
        // An object the device let go only serves the handles it still has.
        if (!object->m_DeviceReleased && object->TryReference()) objects[count++] = object;
    }
    return count;
}

ULONG CKsObjectList::GetCount()
{
    CMutexLock hold(m_Mutex);
    return m_List.GetCount();
}

void CKsObjectList::ReleaseAll()
{
    // Objects stay listed until their destructors unlink them: a close of a handle still open after the
    // tear-down must find its object to release the handle's reference. The mark lets the device's
    // reference go exactly once, however often the device is torn down. Releases are made outside the
    // walk, with a reference of our own, since a destructor run by them unlinks its node.
    for (;;) {
        CKsObject* object = nullptr;
        {
            CMutexLock hold(m_Mutex);
            CPtrListIterator walk(&m_List);
            PVOID item = nullptr;
            while (!object && walk.Next(&item, nullptr)) {
                auto* candidate = static_cast<CKsObject*>(item);
                if (!candidate->m_DeviceReleased && candidate->TryReference()) {
                    candidate->m_DeviceReleased = true;
                    object = candidate;
                }
            }
        }
        if (!object) break;
        object->Release();  // the device's
        object->Release();  // ours; may destroy it
    }
}
