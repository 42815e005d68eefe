#pragma once
// Circular doubly linked list of untyped items, each with a signed priority. The list owns its nodes, never
// the items. The plain list is not thread-safe; CLockedPtrList takes its mutex around every change.
// Callers hold a CPtrListLock over each walk so the same walking code serves both.
#include "driver/core/base/mutex.h"
#include "driver/core/base/pool.h"

struct PtrListNode : PoolAllocated {
    PtrListNode* Previous;
    PtrListNode* Next;
    LONG Priority;
    PVOID Item;
};
static_assert(sizeof(PtrListNode) == 32);

class CPtrList : public PoolAllocated {
public:
    CPtrList() = default;
    CPtrList(const CPtrList&) = delete;
    CPtrList& operator=(const CPtrList&) = delete;
    virtual ~CPtrList();

    virtual ULONG GetCount();
    // False on an empty list (the item is then null); the priority is written only when asked for.
    virtual bool GetHead(PVOID* item, LONG* priority);
    virtual bool GetTail(PVOID* item, LONG* priority);
    // Priority 0, before the head, becoming the head.
    virtual bool AddHead(PVOID item);
    // Ascending signed priority; among equal priorities the newest comes first.
    virtual bool InsertByPriority(PVOID item, LONG priority);
    // Priority 0, before the head, becoming the tail.
    virtual bool AddTail(PVOID item);
    // Unlinks the first node holding the item.
    virtual bool Remove(PVOID item);
    virtual bool Lock();
    virtual bool Unlock();

protected:
    void RemoveAll();

    ULONG m_Count = 0;
    PtrListNode* m_Head = nullptr;  // meaningless while the count is 0

private:
    friend class CPtrListIterator;
    PtrListNode* NewNode(PVOID item, LONG priority);
    // Links node before next; on an empty list the node links to itself.
    void LinkBefore(PtrListNode* node, PtrListNode* next);
    void Unlink(PtrListNode* node);
};

class CLockedPtrList : public CPtrList {
public:
    ~CLockedPtrList() override;

    bool AddHead(PVOID item) override;
    bool InsertByPriority(PVOID item, LONG priority) override;
    bool AddTail(PVOID item) override;
    bool Remove(PVOID item) override;
    bool Lock() override;
    bool Unlock() override;

private:
    CMutex m_Mutex;
};

// Holds a list's lock (none for a plain list) from construction to the end of the scope, whatever path
// leaves it.
class CPtrListLock {
public:
    explicit CPtrListLock(CPtrList& list) : m_List(list) { m_List.Lock(); }
    ~CPtrListLock() { m_List.Unlock(); }
    CPtrListLock(const CPtrListLock&) = delete;
    CPtrListLock& operator=(const CPtrListLock&) = delete;

private:
    CPtrList& m_List;
};

// Walks a list forwards (Next, head to tail) or backwards (Previous, tail to head). Once a walk has passed
// its last node it keeps answering false. Both out-pointers are optional.
class CPtrListIterator : public PoolAllocated {
public:
    explicit CPtrListIterator(CPtrList* list) : m_List(list) {}

    virtual bool Previous(PVOID* item, LONG* priority);
    // The current node, or the head before the walk starts; false only on an empty list.
    virtual bool Current(PVOID* item, LONG* priority);
    virtual bool Next(PVOID* item, LONG* priority);

private:
    bool Report(PtrListNode* node, PVOID* item, LONG* priority);

    CPtrList* m_List;
    PtrListNode* m_Current = nullptr;  // none before the first step
    bool m_Finished = false;
};
