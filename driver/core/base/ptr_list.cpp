/*
 * Implements a circular list in which the head's Previous is the tail, so both ends are reached
 * without a tail pointer. Insertions go through LinkBefore and removals through Unlink, which keep
 * the links and the count in step; the inserting method decides whether the head of a non-empty
 * list moves. The locked variant wraps the changing calls in its mutex. The iterator takes no lock
 * and follows the links directly, so its caller must hold the list's lock for the whole walk and
 * must not remove the node it stands on.
 */
#include "driver/core/base/ptr_list.h"

CPtrList::~CPtrList() { RemoveAll(); }

void CPtrList::RemoveAll()
{
    while (m_Count) Unlink(m_Head);
}

PtrListNode* CPtrList::NewNode(PVOID item, LONG priority)
{
    auto* node = new PtrListNode;
    if (node) {
        node->Priority = priority;
        node->Item = item;
    }
    return node;
}

// Leaves the head of a non-empty list alone, so a node linked before the head becomes the tail
// unless the caller then moves m_Head.
void CPtrList::LinkBefore(PtrListNode* node, PtrListNode* next)
{
    if (m_Count == 0) {
        node->Previous = node->Next = node;
        m_Head = node;  // the stale head of an emptied list is never looked at
    } else {
        node->Next = next;
        node->Previous = next->Previous;
        next->Previous->Next = node;
        next->Previous = node;
    }
    ++m_Count;
}

void CPtrList::Unlink(PtrListNode* node)
{
    node->Previous->Next = node->Next;
    node->Next->Previous = node->Previous;
    if (node == m_Head) m_Head = node->Next;
    delete node;
    // The last node links to itself, so the head assignment above left m_Head on the node just
    // freed.
    if (--m_Count == 0) m_Head = nullptr;
}

ULONG CPtrList::GetCount() { return m_Count; }

bool CPtrList::GetHead(PVOID* item, LONG* priority)
{
    PtrListNode* node = m_Count ? m_Head : nullptr;
    if (item) *item = node ? node->Item : nullptr;
    if (node && priority) *priority = node->Priority;
    return node != nullptr;
}

bool CPtrList::GetTail(PVOID* item, LONG* priority)
{
    PtrListNode* node = m_Count ? m_Head->Previous : nullptr;
    if (item) *item = node ? node->Item : nullptr;
    if (node && priority) *priority = node->Priority;
    return node != nullptr;
}

bool CPtrList::AddHead(PVOID item)
{
    PtrListNode* node = NewNode(item, 0);
    if (!node) return false;
    // Sampled before linking, which raises the count; on an empty list LinkBefore sets the head
    // itself.
    const bool empty = m_Count == 0;
    LinkBefore(node, m_Head);
    if (!empty) m_Head = node;
    return true;
}

bool CPtrList::AddTail(PVOID item)
{
    PtrListNode* node = NewNode(item, 0);
    if (!node) return false;
    LinkBefore(node, m_Head);
    return true;
}

bool CPtrList::InsertByPriority(PVOID item, LONG priority)
{
    PtrListNode* node = NewNode(item, priority);
    if (!node) return false;
    if (m_Count == 0) {
        LinkBefore(node, nullptr);
    } else if (m_Head->Priority >= priority) {
        LinkBefore(node, m_Head);
        m_Head = node;
    } else {
        // With priorities 1, 3, 5, inserting 3 stops at the existing 3 and gives 1, new 3, 3, 5.
        // Inserting 9 comes round to the head, and linking before the head makes the node the
        // tail.
        PtrListNode* next = m_Head->Next;
        while (next != m_Head && next->Priority < priority) next = next->Next;
        LinkBefore(node, next);
    }
    return true;
}

bool CPtrList::Remove(PVOID item)
{
    PtrListNode* node = m_Head;
    for (ULONG i = 0; i < m_Count; ++i, node = node->Next) {
        if (node->Item == item) {
            Unlink(node);
            return true;
        }
    }
    return false;
}

bool CPtrList::Lock() { return true; }
bool CPtrList::Unlock() { return true; }

// The list is emptied here because m_Mutex is already destroyed when the base destructor runs.
CLockedPtrList::~CLockedPtrList()
{
    while (m_Count) {
        CMutexLock hold(m_Mutex);
        // The search starts at the head, so the head node goes even if its item is in the list
        // twice. The base method is named explicitly because the override would take the mutex
        // again.
        CPtrList::Remove(m_Head->Item);
    }
}

bool CLockedPtrList::AddHead(PVOID item)
{
    CMutexLock hold(m_Mutex);
    return CPtrList::AddHead(item);
}

bool CLockedPtrList::InsertByPriority(PVOID item, LONG priority)
{
    CMutexLock hold(m_Mutex);
    return CPtrList::InsertByPriority(item, priority);
}

bool CLockedPtrList::AddTail(PVOID item)
{
    CMutexLock hold(m_Mutex);
    return CPtrList::AddTail(item);
}

bool CLockedPtrList::Remove(PVOID item)
{
    CMutexLock hold(m_Mutex);
    return CPtrList::Remove(item);
}

bool CLockedPtrList::Lock()
{
    m_Mutex.Lock();
    return true;
}

bool CLockedPtrList::Unlock()
{
    m_Mutex.Unlock();
    return true;
}

bool CPtrListIterator::Report(PtrListNode* node, PVOID* item, LONG* priority)
{
    if (item) *item = node->Item;
    if (priority) *priority = node->Priority;
    return true;
}

bool CPtrListIterator::Next(PVOID* item, LONG* priority)
{
    if (m_List->m_Count == 0 || m_Finished) return false;
    if (!m_Current) {
        m_Current = m_List->m_Head;
    } else if (m_Current->Next == m_List->m_Head) {
        // The end is noticed before stepping, so m_Current stays on the last node and Current
        // still reports it after the walk.
        m_Finished = true;
        return false;
    } else {
        m_Current = m_Current->Next;
    }
    return Report(m_Current, item, priority);
}

bool CPtrListIterator::Previous(PVOID* item, LONG* priority)
{
    if (m_List->m_Count == 0 || m_Finished) return false;
    if (!m_Current) {
        m_Current = m_List->m_Head->Previous;
    } else if (m_Current == m_List->m_Head) {
        m_Finished = true;
        return false;
    } else {
        m_Current = m_Current->Previous;
    }
    return Report(m_Current, item, priority);
}

bool CPtrListIterator::Current(PVOID* item, LONG* priority)
{
    if (m_List->m_Count == 0) return false;
    return Report(m_Current ? m_Current : m_List->m_Head, item, priority);
}
