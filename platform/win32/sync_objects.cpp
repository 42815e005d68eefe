#include "platform/win32/sync_objects.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wdm/object_manager.h"
#include "platform/win32/named_object_file.h"
#include "platform/win32/process.h"

namespace {

using Kind = NamedObjectFile::Kind;

OBJECT_TYPE g_mutantType{"Mutant", nullptr};
OBJECT_TYPE g_userEventType{"UserEvent", nullptr};

// How often a wait looks again at an object another process may change.
constexpr auto kPollInterval = std::chrono::milliseconds(1);

struct SyncObject {
    SyncObject(Kind kind, std::string key, std::unique_ptr<NamedObjectFile> file, bool manualReset)
        : ObjectKind(kind), Key(std::move(key)), File(std::move(file)), ManualReset(manualReset)
    {
    }
    ~SyncObject();

    const Kind ObjectKind;
    const std::string Key;  // the name's file name; empty for a private object
    const std::unique_ptr<NamedObjectFile> File;
    const bool ManualReset;
    std::mutex Lock;
    // Private events keep their state here, named ones in their file.
    bool Signalled = false;
    // Mutexes: the owning thread of this process and its recursion count.
    std::thread::id Owner;
    ULONG Recursion = 0;
};

// The named objects this process has open, so that every handle of one name is one object here too (a
// thread owning a mutex through one handle owns it through all).
struct Directory {
    std::mutex Lock;
    std::map<std::string, SyncObject*> Objects;
};

Directory& Names()
{
    static Directory* directory = new Directory;
    return *directory;
}

SyncObject::~SyncObject()
{
    if (Key.empty()) return;
    Directory& names = Names();
    std::lock_guard lock(names.Lock);
    auto it = names.Objects.find(Key);
    if (it != names.Objects.end() && it->second == this) names.Objects.erase(it);
}

// A reference to an object the directory still lists, unless its last reference is already gone (it is
// then on its way out and must not be revived).
bool TryReference(SyncObject* object)
{
    volatile LONG* count = &kernel_host::HeaderOfObject(object)->PointerCount;
    for (LONG seen = *count; seen > 0;) {
        const LONG before = InterlockedCompareExchange(count, seen + 1, seen);
        if (before == seen) return true;
        seen = before;
    }
    return false;
}

POBJECT_TYPE TypeOf(Kind kind) { return kind == Kind::Mutex ? &g_mutantType : &g_userEventType; }

HANDLE Fail(DWORD error)
{
    SetLastError(error);
    return nullptr;
}

HANDLE HandleFor(SyncObject* object, ACCESS_MASK access, DWORD lastError)
{
    HANDLE handle = nullptr;
    const NTSTATUS status = kernel_host::CreateHandle(object, access, UserMode, &handle);
    ObDereferenceObject(object);
    if (!NT_SUCCESS(status)) return Fail(RtlNtStatusToDosError(status));
    SetLastError(lastError);
    return handle;
}

// Creates (create) or opens the object of a name; returns it referenced, with the Win32 result in *error.
SyncObject* FindOrOpen(LPCWSTR name, Kind kind, bool create, bool manualReset, bool initialState, bool initialOwner,
                       DWORD* error)
{
    const std::optional<std::string> key = NamedObjectFile::FileNameOf(name, error);
    if (!key) return nullptr;
    Directory& names = Names();
    std::unique_lock lock(names.Lock);
    if (auto it = names.Objects.find(*key); it != names.Objects.end() && TryReference(it->second)) {
        SyncObject* found = it->second;
        if (found->ObjectKind != kind) {
            lock.unlock();  // the last reference may go here, and its destructor takes the directory's lock
            ObDereferenceObject(found);
            *error = ERROR_INVALID_HANDLE;
            return nullptr;
        }
        *error = ERROR_ALREADY_EXISTS;
        return found;
    }
    std::unique_ptr<NamedObjectFile> file =
        NamedObjectFile::Open(*key, kind, create, manualReset, initialState, initialOwner, error);
    if (!file) return nullptr;
    const bool owned = kind == Kind::Mutex && initialOwner && *error == ERROR_SUCCESS;
    const bool manual = file->ManualReset();
    auto* object = kernel_host::NewObject<SyncObject>(TypeOf(kind), kind, *key, std::move(file), manual);
    if (owned) {
        object->Owner = std::this_thread::get_id();
        object->Recursion = 1;
    }
    names.Objects[*key] = object;
    return object;
}

HANDLE Create(LPCWSTR name, Kind kind, bool manualReset, bool initialState, bool initialOwner, ACCESS_MASK access)
{
    if (!name || !*name) {
        auto* object = kernel_host::NewObject<SyncObject>(TypeOf(kind), kind, std::string(), nullptr, manualReset);
        object->Signalled = initialState;
        if (kind == Kind::Mutex && initialOwner) {
            object->Owner = std::this_thread::get_id();
            object->Recursion = 1;
        }
        return HandleFor(object, access, ERROR_SUCCESS);
    }
    DWORD error = ERROR_SUCCESS;
    SyncObject* object = FindOrOpen(name, kind, true, manualReset, initialState, initialOwner, &error);
    if (!object) return Fail(error);
    return HandleFor(object, access, error);
}

HANDLE OpenNamed(LPCWSTR name, Kind kind, ACCESS_MASK access)
{
    if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER);
    DWORD error = ERROR_SUCCESS;
    SyncObject* object = FindOrOpen(name, kind, false, false, false, false, &error);
    if (!object) return Fail(error);
    return HandleFor(object, access, ERROR_SUCCESS);
}

// References the object of a handle with the access asked for; null (last error set) when it is not one.
SyncObject* Reference(HANDLE handle, ACCESS_MASK access, Kind kind)
{
    PVOID object = nullptr;
    const NTSTATUS status = ObReferenceObjectByHandle(handle, access, TypeOf(kind), UserMode, &object, nullptr);
    if (!NT_SUCCESS(status)) {
        SetLastError(status == STATUS_OBJECT_TYPE_MISMATCH ? ERROR_INVALID_HANDLE : RtlNtStatusToDosError(status));
        return nullptr;
    }
    return static_cast<SyncObject*>(object);
}

// Whether a wait on the object would be satisfied now, without taking it (the caller holds its lock).
bool CanTake(SyncObject* object)
{
    if (object->ObjectKind == Kind::Event) return object->File ? object->File->TakeSignal(false) : object->Signalled;
    if (object->Recursion) return object->Owner == std::this_thread::get_id();
    return true;  // a named mutex's file may still refuse; Take then reports it
}

// Takes what a satisfied wait takes (an auto-reset event reset, a mutex owned); the caller holds its lock.
// WAIT_OBJECT_0 or WAIT_ABANDONED when taken, WAIT_TIMEOUT when not yet.
DWORD Take(SyncObject* object)
{
    if (object->ObjectKind == Kind::Event) {
        if (object->File) return object->File->TakeSignal(!object->ManualReset) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
        if (!object->Signalled) return WAIT_TIMEOUT;
        if (!object->ManualReset) object->Signalled = false;
        return WAIT_OBJECT_0;
    }
    const std::thread::id self = std::this_thread::get_id();
    if (object->Recursion && object->Owner == self) {
        ++object->Recursion;
        return WAIT_OBJECT_0;
    }
    if (object->Recursion) return WAIT_TIMEOUT;
    bool abandoned = false;
    if (object->File) {
        const std::optional<bool> taken = object->File->TryTakeOwnership();
        if (!taken) return WAIT_TIMEOUT;
        abandoned = *taken;
    }
    object->Owner = self;
    object->Recursion = 1;
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

// One look at the object.
DWORD TryWait(SyncObject* object)
{
    std::lock_guard lock(object->Lock);
    return Take(object);
}

DWORD WaitForSyncObject(SyncObject* object, DWORD milliseconds)
{
    using kernel_host::VirtualClock;
    const LONGLONG deadline = VirtualClock::Now() + static_cast<LONGLONG>(milliseconds) * 10000;
    kernel_host::PollingWaitScope waiting; // from here on the deadline is fixed: a test may advance the clock
    for (;;) {
        const DWORD result = TryWait(object);
        if (result != WAIT_TIMEOUT) return result;
        if (milliseconds != INFINITE && VirtualClock::Now() >= deadline) return WAIT_TIMEOUT;
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name)
{
    return Create(name, Kind::Mutex, false, false, initialOwner, MUTEX_ALL_ACCESS);
}

HANDLE OpenMutexW(DWORD desiredAccess, BOOL, LPCWSTR name) { return OpenNamed(name, Kind::Mutex, desiredAccess); }

BOOL ReleaseMutex(HANDLE mutex)
{
    SyncObject* object = Reference(mutex, 0, Kind::Mutex);
    if (!object) return FALSE;
    BOOL released = FALSE;
    {
        std::lock_guard lock(object->Lock);
        if (object->Recursion && object->Owner == std::this_thread::get_id()) {
            if (--object->Recursion == 0) {
                object->Owner = {};
                if (object->File) object->File->GiveUpOwnership();
            }
            released = TRUE;
        }
    }
    ObDereferenceObject(object);
    SetLastError(released ? ERROR_SUCCESS : ERROR_NOT_OWNER);
    return released;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    return Create(name, Kind::Event, manualReset, initialState, false, EVENT_ALL_ACCESS);
}

HANDLE OpenEventW(DWORD desiredAccess, BOOL, LPCWSTR name) { return OpenNamed(name, Kind::Event, desiredAccess); }

namespace {

BOOL ChangeEvent(HANDLE handle, bool signalled)
{
    // The kernel host's own events (made for user mode by its object manager) are set the same way.
    PVOID kernelEvent = nullptr;
    if (NT_SUCCESS(ObReferenceObjectByHandle(handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &kernelEvent,
                                             nullptr))) {
        if (signalled) KeSetEvent(static_cast<PKEVENT>(kernelEvent), IO_NO_INCREMENT, FALSE);
        else KeClearEvent(static_cast<PKEVENT>(kernelEvent));
        ObDereferenceObject(kernelEvent);
        return TRUE;
    }
    SyncObject* object = Reference(handle, EVENT_MODIFY_STATE, Kind::Event);
    if (!object) return FALSE;
    {
        std::lock_guard lock(object->Lock);
        if (object->File) object->File->SetSignal(signalled);
        else object->Signalled = signalled;
    }
    ObDereferenceObject(object);
    return TRUE;
}

}  // namespace

BOOL SetEvent(HANDLE event) { return ChangeEvent(event, true); }
BOOL ResetEvent(HANDLE event) { return ChangeEvent(event, false); }

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    PVOID object = nullptr;
    const NTSTATUS status = ObReferenceObjectByHandle(handle, SYNCHRONIZE, nullptr, UserMode, &object, nullptr);
    if (!NT_SUCCESS(status)) {
        SetLastError(RtlNtStatusToDosError(status));
        return WAIT_FAILED;
    }
    const POBJECT_TYPE type = kernel_host::TypeOfObject(object);
    DWORD result = WAIT_FAILED;
    if (type == &g_mutantType || type == &g_userEventType) {
        result = WaitForSyncObject(static_cast<SyncObject*>(object), milliseconds);
    } else if (type == *ExEventObjectType || type == *ExSemaphoreObjectType || IsProcessOrThreadObject(object)) {
        // Dispatcher objects: the kernel's wait, whose time-out runs on the same virtual clock.
        LARGE_INTEGER timeout{};
        timeout.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10000;
        const NTSTATUS waited =
            KeWaitForSingleObject(object, UserRequest, UserMode, FALSE, milliseconds == INFINITE ? nullptr : &timeout);
        result = static_cast<DWORD>(waited);  // STATUS_WAIT_0, STATUS_ABANDONED and STATUS_TIMEOUT are the WAIT_ values
    } else {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    ObDereferenceObject(object);
    return result;
}

namespace {

bool IsSyncObject(PVOID object)
{
    const POBJECT_TYPE type = kernel_host::TypeOfObject(object);
    return type == &g_mutantType || type == &g_userEventType;
}

bool IsDispatcherObject(PVOID object)
{
    const POBJECT_TYPE type = kernel_host::TypeOfObject(object);
    return type == *ExEventObjectType || type == *ExSemaphoreObjectType || IsProcessOrThreadObject(object);
}

// A wait of zero on a dispatcher object: WAIT_OBJECT_0 (taken) or WAIT_TIMEOUT.
DWORD TryDispatcher(PVOID object)
{
    LARGE_INTEGER now{};
    return static_cast<DWORD>(KeWaitForSingleObject(object, UserRequest, UserMode, FALSE, &now));
}

// Wait-all over user objects: every one is taken in the same look, or none. The locks go in address
// order so two waiters over the same objects cannot hold each other up.
DWORD TryTakeAll(std::vector<SyncObject*> objects)
{
    std::sort(objects.begin(), objects.end());
    std::vector<std::unique_lock<std::mutex>> locks;
    for (SyncObject* object : objects) locks.emplace_back(object->Lock);
    for (SyncObject* object : objects)
        if (!CanTake(object)) return WAIT_TIMEOUT;
    bool abandoned = false;
    for (SyncObject* object : objects) {
        const DWORD taken = Take(object);
        // Only a named mutex's file can refuse after CanTake; what was taken so far is given back.
        if (taken == WAIT_TIMEOUT) {
            for (SyncObject* back : objects) {
                if (back == object) break;
                if (back->ObjectKind == Kind::Mutex && --back->Recursion == 0) {
                    back->Owner = {};
                    if (back->File) back->File->GiveUpOwnership();
                } else if (back->ObjectKind == Kind::Event && !back->ManualReset) {
                    if (back->File) back->File->SetSignal(true);
                    else back->Signalled = true;
                }
            }
            return WAIT_TIMEOUT;
        }
        abandoned = abandoned || taken == WAIT_ABANDONED;
    }
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

DWORD WaitForObjects(const std::vector<PVOID>& objects, bool waitAll, DWORD milliseconds)
{
    using kernel_host::VirtualClock;
    const bool allDispatcher = std::all_of(objects.begin(), objects.end(), IsDispatcherObject);
    if (allDispatcher) {
        // The kernel's own wait blocks properly; its time-out runs on the same virtual clock.
        std::vector<PVOID> list = objects;
        std::vector<KWAIT_BLOCK> blocks(list.size());
        LARGE_INTEGER timeout{};
        timeout.QuadPart = -static_cast<LONGLONG>(milliseconds) * 10000;
        const NTSTATUS waited =
            KeWaitForMultipleObjects(static_cast<ULONG>(list.size()), list.data(), waitAll ? WaitAll : WaitAny,
                                     UserRequest, UserMode, FALSE, milliseconds == INFINITE ? nullptr : &timeout,
                                     blocks.data());
        return static_cast<DWORD>(waited);  // STATUS_WAIT_0 + i, STATUS_ABANDONED_WAIT_0 + i, STATUS_TIMEOUT
    }
    std::vector<SyncObject*> sync;
    if (waitAll) {
        // Taking every object at once needs them all under our own locks.
        for (PVOID object : objects) {
            if (!IsSyncObject(object)) {
                SetLastError(ERROR_NOT_SUPPORTED);
                return WAIT_FAILED;
            }
            sync.push_back(static_cast<SyncObject*>(object));
        }
    }
    const LONGLONG deadline = VirtualClock::Now() + static_cast<LONGLONG>(milliseconds) * 10000;
    kernel_host::PollingWaitScope waiting; // a wait like the kernel's: nothing but a signal or the clock ends it
    for (;;) {
        if (waitAll) {
            const DWORD result = TryTakeAll(sync);
            if (result != WAIT_TIMEOUT) return result;
        } else {
            for (size_t i = 0; i < objects.size(); ++i) {
                const DWORD result = IsSyncObject(objects[i]) ? TryWait(static_cast<SyncObject*>(objects[i]))
                                                                : TryDispatcher(objects[i]);
                if (result != WAIT_TIMEOUT) return result + static_cast<DWORD>(i);
            }
        }
        if (milliseconds != INFINITE && VirtualClock::Now() >= deadline) return WAIT_TIMEOUT;
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<PVOID> objects;
    auto release = [&] {
        for (PVOID object : objects) ObDereferenceObject(object);
    };
    for (DWORD i = 0; i < count; ++i) {
        PVOID object = nullptr;
        const NTSTATUS status = ObReferenceObjectByHandle(handles[i], SYNCHRONIZE, nullptr, UserMode, &object, nullptr);
        if (!NT_SUCCESS(status)) {
            release();
            SetLastError(RtlNtStatusToDosError(status));
            return WAIT_FAILED;
        }
        objects.push_back(object);
        if (!IsSyncObject(object) && !IsDispatcherObject(object)) {
            release();
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    // One object twice in a wait-all could never be taken twice at once.
    if (waitAll) {
        std::vector<PVOID> sorted = objects;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
            release();
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
    }
    const DWORD result = WaitForObjects(objects, waitAll != FALSE, milliseconds);
    release();
    return result;
}
