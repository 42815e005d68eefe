#pragma once
// The device's list of its own KS objects; the device holds one reference on each object in it.
// Every walk holds the list's mutex and hands out references of its own, and an object whose count has
// already reached zero (its destructor waits for the mutex to unlink it) is never handed out, so no
// walker can see an object freed under it.
#include "driver/core/mutex.h"
#include "driver/core/ptr_list.h"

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
    // References up to max live objects in list order; the caller releases each.
    ULONG Snapshot(CKsObject** objects, ULONG max);
    ULONG GetCount();
    // Unlinks every object, then releases the device's reference on each (which may destroy it).
    void ReleaseAll();

private:
    CPtrList m_List;
    // Owner re-entrant: an object destroyed by a release made under the lock unlinks itself.
    CMutex m_Mutex;
};
