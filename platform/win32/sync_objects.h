#pragma once
// Mutexes and events for user mode, and the waits on every waitable handle (these, processes, threads and
// the kernel host's events and semaphores). A named mutex or event is one object for every process of the
// machine (see named_object_file.h); handles are closed with CloseHandle through the one handle table.
// Time-outs run on the virtual clock.
#include "platform/wdm/object_manager.h"  // EVENT_MODIFY_STATE, EVENT_ALL_ACCESS
#include "platform/win32/device_io.h"

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

constexpr DWORD MUTEX_MODIFY_STATE = 0x0001;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;
constexpr LONG ERROR_NOT_OWNER = 288;

// A name of NULL or "" makes a private object. An existing name gives a handle to the existing object with
// ERROR_ALREADY_EXISTS (initialOwner, manualReset and initialState are then ignored); a new one gives
// ERROR_SUCCESS. A name held by an object of the other kind fails with ERROR_INVALID_HANDLE.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
HANDLE OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Any: the first signalled object in array order gives WAIT_OBJECT_0 + its index (WAIT_ABANDONED + index for
// an abandoned mutex). All: every object is taken in one step, or none. A wait-all that mixes the kernel
// host's dispatcher objects with mutexes and events of this layer fails with ERROR_NOT_SUPPORTED.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
