#pragma once
// Reference-counted kernel objects (threads, file objects, events made for user mode): a header sits in
// front of the body, as the object manager's header does, so a body pointer finds its count and type.
#include <new>
#include <utility>

#include "platform/base/interlocked.h"
#include "platform/wdm/kernel_types.h"

struct OBJECT_TYPE {
    const char* Name;
    void (*DeleteProcedure)(PVOID body); // runs before the body is destroyed, may be null
};
using POBJECT_TYPE = OBJECT_TYPE*;

namespace kernel_host {

struct alignas(16) ObjectHeader {
    volatile LONG PointerCount;
    POBJECT_TYPE Type;
    void (*Destroy)(PVOID body);
};
static_assert(sizeof(ObjectHeader) <= 32);
constexpr SIZE_T kObjectHeaderSpace = 32;

inline ObjectHeader* HeaderOfObject(PVOID body)
{
    return reinterpret_cast<ObjectHeader*>(static_cast<char*>(body) - kObjectHeaderSpace);
}

// A new object with one reference; the last dereference destroys it.
template <class T, class... Args>
T* NewObject(POBJECT_TYPE type, Args&&... args)
{
    void* raw = ::operator new(kObjectHeaderSpace + sizeof(T), std::align_val_t{32});
    auto* header = new (raw) ObjectHeader{1, type, nullptr};
    header->Destroy = [](PVOID body) {
        static_cast<T*>(body)->~T();
        ObjectHeader* h = HeaderOfObject(body);
        h->~ObjectHeader();
        ::operator delete(h, std::align_val_t{32});
    };
    return new (static_cast<char*>(raw) + kObjectHeaderSpace) T(std::forward<Args>(args)...);
}

inline POBJECT_TYPE TypeOfObject(PVOID body) { return HeaderOfObject(body)->Type; }
inline void ReferenceObject(PVOID body) { InterlockedIncrement(&HeaderOfObject(body)->PointerCount); }
inline void DereferenceObject(PVOID body)
{
    ObjectHeader* header = HeaderOfObject(body);
    if (InterlockedDecrement(&header->PointerCount) != 0) return;
    if (header->Type && header->Type->DeleteProcedure) header->Type->DeleteProcedure(body);
    header->Destroy(body);
}

} // namespace kernel_host
