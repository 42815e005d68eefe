/*
 * Implements the registry calls as a table of handles in front of RegistryStore::Default().
 * Opening or creating resolves the name to a full path, asks the store, and issues a handle that
 * remembers the path and the granted rights. Later calls copy that record, check the right they
 * need, check the arguments and pass the path to the store. The table's lock is held only for the
 * table itself, not during store calls.
 */
#include "platform/wdm/zw_registry.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/registry/registry_store.h"

namespace {

// The object's address is the handle. Its fields are not changed once it is in the table, and the
// table owns it until ZwClose.
struct KeyObject {
    std::u16string path;
    ACCESS_MASK access;
};

// Guards the set and the lifetime of the objects in it: one may be read only while this is held.
std::mutex g_handlesLock;
std::unordered_set<KeyObject*> g_handles;
// Atomic because ZwClose reads it without the lock.
std::atomic<kernel_host::CloseHandleRoutine> g_nonKeyClose{nullptr};

// Copies the handle's key under the lock: another thread may close the handle meanwhile.
bool CopyKey(HANDLE handle, KeyObject* out)
{
    std::lock_guard lock(g_handlesLock);
    // Compares the pointer value only, so a stale or foreign handle is rejected without being
    // dereferenced.
    auto it = g_handles.find(static_cast<KeyObject*>(handle));
    if (it == g_handles.end()) return false;
    *out = **it;
    return true;
}

// Replaces the generic bits by key rights and keeps the specific ones: GENERIC_READ | DELETE
// becomes KEY_READ | DELETE. MAXIMUM_ALLOWED is granted as full access.
ACCESS_MASK MapGenericAccess(ACCESS_MASK access)
{
    ACCESS_MASK mapped = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    if (access & (GENERIC_READ | GENERIC_EXECUTE)) mapped |= KEY_READ;
    if (access & GENERIC_WRITE) mapped |= KEY_WRITE;
    if (access & (GENERIC_ALL | MAXIMUM_ALLOWED)) mapped |= KEY_ALL_ACCESS;
    return mapped;
}

// Checks a counted string that came from the caller: even length inside a present buffer.
bool ToView(PCUNICODE_STRING name, std::u16string_view* view)
{
    // Length 0 passes even with a null Buffer and yields an empty name.
    if (!name || name->Length % 2 != 0 || (name->Length > 0 && !name->Buffer)) return false;
    *view = std::u16string_view(name->Buffer, name->Length / sizeof(WCHAR));
    return true;
}

// Builds the full path in one of two ways: an absolute name as it stands, or the root handle's
// path with a relative name added. The root's access rights are not consulted.
NTSTATUS ResolvePath(POBJECT_ATTRIBUTES attributes, std::u16string* path)
{
    if (!attributes || attributes->Length != sizeof(OBJECT_ATTRIBUTES)) return STATUS_INVALID_PARAMETER;
    std::u16string_view name;
    if (!ToView(attributes->ObjectName, &name)) return STATUS_OBJECT_NAME_INVALID;
    if (!attributes->RootDirectory) {
        if (name.empty() || name[0] != u'\\') return STATUS_OBJECT_NAME_INVALID;
        *path = name;
        return STATUS_SUCCESS;
    }
    KeyObject root;
    if (!CopyKey(attributes->RootDirectory, &root)) return STATUS_INVALID_HANDLE;
    // An absolute name contradicts a root directory, so the pair is refused.
    if (!name.empty() && name[0] == u'\\') return STATUS_OBJECT_NAME_INVALID;
    *path = root.path;
    // Root \Registry\Machine\Parent and name Child give \Registry\Machine\Parent\Child. An empty
    // name means the root key itself, which yields a second handle to it.
    if (!name.empty()) *path += u"\\" + std::u16string(name);
    return STATUS_SUCCESS;
}

NTSTATUS NewHandle(PHANDLE keyHandle, std::u16string path, ACCESS_MASK access)
{
    // A key may be named with one trailing backslash; names relative to it are joined with one.
    if (path.size() > 1 && path.back() == u'\\') path.pop_back();
    // Allocated before the lock is taken, to keep the locked part short. The generic rights are
    // mapped here once, so later checks compare specific bits only.
    auto* key = new KeyObject{std::move(path), MapGenericAccess(access)};
    std::lock_guard lock(g_handlesLock);
    g_handles.insert(key);
    *keyHandle = key;
    return STATUS_SUCCESS;
}

// All bits in needed must be granted, not just one of them. The copy in out is filled even when
// access is denied.
NTSTATUS KeyFor(HANDLE handle, ACCESS_MASK needed, KeyObject* out)
{
    if (!CopyKey(handle, out)) return STATUS_INVALID_HANDLE;
    return (out->access & needed) == needed ? STATUS_SUCCESS : STATUS_ACCESS_DENIED;
}

// Works only for an alignment that is a power of two: for 26 and 4, 29 with the low two bits
// cleared is 28.
constexpr ULONG AlignUp(ULONG value, ULONG alignment) { return (value + alignment - 1) & ~(alignment - 1); }

} // namespace

// The handle is nulled before the other checks, so the caller finds null after any later failure.
// The key must exist in the store before a handle is issued.
NTSTATUS ZwOpenKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes)
{
    if (!keyHandle) return STATUS_INVALID_PARAMETER;
    *keyHandle = nullptr;
    std::u16string path;
    if (NTSTATUS status = ResolvePath(objectAttributes, &path); !NT_SUCCESS(status)) return status;
    if (NTSTATUS status = RegistryStore::Default().OpenKey(path); !NT_SUCCESS(status)) return status;
    return NewHandle(keyHandle, std::move(path), desiredAccess);
}

// The unnamed parameters are accepted and ignored. The disposition is written only once the store
// has succeeded, and may be null.
NTSTATUS ZwCreateKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                     ULONG /*titleIndex*/, PUNICODE_STRING /*className*/, ULONG /*createOptions*/,
                     PULONG disposition)
{
    if (!keyHandle) return STATUS_INVALID_PARAMETER;
    *keyHandle = nullptr;
    std::u16string path;
    if (NTSTATUS status = ResolvePath(objectAttributes, &path); !NT_SUCCESS(status)) return status;
    bool created = false;
    if (NTSTATUS status = RegistryStore::Default().CreateKey(path, false, &created); !NT_SUCCESS(status))
        return status;
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return NewHandle(keyHandle, std::move(path), desiredAccess);
}

// Looks the value up first and then lays it out in the class asked for. In each class the needed
// size is stored before the buffer is measured, so a caller can ask with length 0, allocate, and
// ask again; the value may have grown in between, so the second call can also overflow.
NTSTATUS ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName,
                         KEY_VALUE_INFORMATION_CLASS keyValueInformationClass, PVOID keyValueInformation,
                         ULONG length, PULONG resultLength)
{
    KeyObject key;
    if (NTSTATUS status = KeyFor(keyHandle, KEY_QUERY_VALUE, &key); !NT_SUCCESS(status)) return status;
    std::u16string_view name;
    if (!ToView(valueName, &name)) return STATUS_OBJECT_NAME_INVALID;
    if (!resultLength || (length > 0 && !keyValueInformation)) return STATUS_INVALID_PARAMETER;
    *resultLength = 0;
    RegistryValue value;
    if (NTSTATUS status = RegistryStore::Default().QueryValue(key.path, name, &value); !NT_SUCCESS(status))
        return status;

    const ULONG dataLength = static_cast<ULONG>(value.data.size());
    // In bytes, and taken from the name the store returned, not from the caller's string.
    const ULONG nameLength = static_cast<ULONG>(value.name.size() * sizeof(WCHAR));
    auto* out = static_cast<BYTE*>(keyValueInformation);
    ULONG fixed, required;
    switch (keyValueInformationClass) {
    case KeyValuePartialInformation: {
        fixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
        required = fixed + dataLength;
        *resultLength = required;
        if (length < fixed) return STATUS_BUFFER_TOO_SMALL;
        // The trailing {0} fills the one-element array, which the copy of fixed bytes leaves out.
        // Building the header aside also spares writing through a buffer that may be unaligned or
        // shorter than the structure.
        KEY_VALUE_PARTIAL_INFORMATION header{0, value.type, dataLength, {0}};
        std::memcpy(out, &header, fixed);
        if (length < required) return STATUS_BUFFER_OVERFLOW;
        // Skipped for empty data, where data() may be null and memcpy must not be given a null
        // pointer.
        if (dataLength) std::memcpy(out + fixed, value.data.data(), dataLength);
        return STATUS_SUCCESS;
    }
    case KeyValueBasicInformation: {
        fixed = offsetof(KEY_VALUE_BASIC_INFORMATION, Name);
        required = fixed + nameLength;
        *resultLength = required;
        if (length < fixed) return STATUS_BUFFER_TOO_SMALL;
        KEY_VALUE_BASIC_INFORMATION header{0, value.type, nameLength, {0}};
        std::memcpy(out, &header, fixed);
        if (length < required) return STATUS_BUFFER_OVERFLOW;
        if (nameLength) std::memcpy(out + fixed, value.name.data(), nameLength);
        return STATUS_SUCCESS;
    }
    case KeyValueFullInformation: {
        fixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
        // The data starts on a ULONG boundary after the name: with a 6-byte name 20 + 6 = 26
        // becomes 28.
        const ULONG dataOffset = AlignUp(fixed + nameLength, sizeof(ULONG));
        required = dataOffset + dataLength;
        *resultLength = required;
        if (length < fixed) return STATUS_BUFFER_TOO_SMALL;
        KEY_VALUE_FULL_INFORMATION header{0, value.type, dataOffset, dataLength, nameLength, {0}};
        std::memcpy(out, &header, fixed);
        if (length < required) return STATUS_BUFFER_OVERFLOW;
        if (nameLength) std::memcpy(out + fixed, value.name.data(), nameLength);
        // Clears the gap between name and data, 2 bytes in that example, so the caller gets no
        // leftover bytes there.
        std::memset(out + fixed + nameLength, 0, dataOffset - fixed - nameLength);
        if (dataLength) std::memcpy(out + dataOffset, value.data.data(), dataLength);
        return STATUS_SUCCESS;
    }
    }
    *resultLength = 0;
    // An unknown class gets here only after the lookup, so a missing value reports its own status
    // first.
    return STATUS_INVALID_PARAMETER;
}

NTSTATUS ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG /*titleIndex*/, ULONG type, PVOID data,
                       ULONG dataSize)
{
    KeyObject key;
    if (NTSTATUS status = KeyFor(keyHandle, KEY_SET_VALUE, &key); !NT_SUCCESS(status)) return status;
    std::u16string_view name;
    if (!ToView(valueName, &name)) return STATUS_OBJECT_NAME_INVALID;
    // A null pointer is fine for an empty value, but not with a size.
    if (dataSize > 0 && !data) return STATUS_INVALID_PARAMETER;
    return RegistryStore::Default().SetValue(key.path, name, type, data, dataSize);
}

// Needs the same right as setting a value; there is no separate one for deleting.
NTSTATUS ZwDeleteValueKey(HANDLE keyHandle, PUNICODE_STRING valueName)
{
    KeyObject key;
    if (NTSTATUS status = KeyFor(keyHandle, KEY_SET_VALUE, &key); !NT_SUCCESS(status)) return status;
    std::u16string_view name;
    if (!ToView(valueName, &name)) return STATUS_OBJECT_NAME_INVALID;
    return RegistryStore::Default().DeleteValue(key.path, name);
}

// Removes the key from the store but not the handle from the table, so the caller still has to
// call ZwClose.
NTSTATUS ZwDeleteKey(HANDLE keyHandle)
{
    KeyObject key;
    if (NTSTATUS status = KeyFor(keyHandle, DELETE, &key); !NT_SUCCESS(status)) return status;
    return RegistryStore::Default().DeleteKey(key.path);
}

NTSTATUS ZwClose(HANDLE handle)
{
    {
        std::lock_guard lock(g_handlesLock);
        auto it = g_handles.find(static_cast<KeyObject*>(handle));
        if (it != g_handles.end()) {
            // Freeing and erasing happen under one lock, so CopyKey cannot find a pointer to a
            // freed object.
            delete *it;
            g_handles.erase(it);
            return STATUS_SUCCESS;
        }
    }
    // Called after the lock is released, so the routine may itself use registry calls. The pointer
    // is loaded once, so it cannot turn null between the test and the call.
    if (auto routine = g_nonKeyClose.load()) return routine(handle);
    return STATUS_INVALID_HANDLE;
}

namespace kernel_host {

void SetNonKeyCloseRoutine(CloseHandleRoutine routine) { g_nonKeyClose.store(routine); }

// True only for the moment of the lookup; another thread may close the handle right after.
bool IsRegistryKeyHandle(HANDLE handle)
{
    KeyObject key;
    return CopyKey(handle, &key);
}

// Counts the open key handles of the whole process, which lets tests detect leaks.
SIZE_T OpenRegistryKeyHandles()
{
    std::lock_guard lock(g_handlesLock);
    return g_handles.size();
}

} // namespace kernel_host
