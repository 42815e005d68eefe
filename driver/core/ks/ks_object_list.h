#pragma once
// The device's list of its own KS objects; the device holds one reference on each object in it.
// Every walk holds the list's mutex and hands out references of its own, and an object whose count has
// already reached zero (its destructor waits for the mutex to unlink it) is never handed out, so no
// walker can see an object freed under it.
#include "driver/core/base/mutex.h"
#include "driver/core/base/ptr_list.h"

class CKsObject;

class CKsObjectList {
public:
    CKsObjectList() = default;
    CKsObjectList(const CKsObjectList&) = delete;
    CKsObjectList& operator=(const CKsObjectList&) = delete;
    ~CKsObjectList();

    // Appends the object and takes the device's reference on it; STATUS_UNSUCCESSFUL without a node.
    NTSTATUS AddObject(CKsObject* object);
    // Unlinks the object (its reference is not released here); STATUS_NOT_FOUND when absent.
    NTSTATUS RemoveObject(CKsObject* object);
    // The object whose address is fsContext, with a reference the caller releases; null when none.
    CKsObject* Reference(PVOID fsContext);
    // References up to max live objects the device still holds, in list order; the caller releases each.
    ULONG Snapshot(CKsObject** objects, ULONG max);
    ULONG GetCount();
    // Releases the device's reference on every object still holding it (which may destroy it); an object
    // kept alive by an open handle stays listed until that handle's close.
    void ReleaseAll();

private:
    CPtrList m_List;
    // Owner re-entrant: an object destroyed by a release made under the lock unlinks itself.
    CMutex m_Mutex;
};
