/*
 * Implements the registry calls as a thin layer over a shared store that works on full key paths.
 * A handle is either one of four predefined roots or a pointer to a heap OpenKey, made by
 * NewHandle and released by RegCloseKey. Calls turn the handle into a path and rights with
 * Resolve, append a subkey with Join where one is taken, then ask the store and translate its
 * status with FromStatus. An open handle holds only a path and rights, so later calls look the key
 * up again by name.
 */
#include "platform/win32/registry_api.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/registry_store.h"

namespace {

constexpr DWORD kKeyMagic = 0x59454B52;  // "RKEY"

struct OpenKey {
    // Resolve refuses a handle whose object does not carry this value.
    DWORD magic = kKeyMagic;
    std::u16string path;
    // The rights asked for at open or create; the calls that read, set, delete or enumerate test
    // them bit by bit.
    REGSAM access = 0;
};

// Call this for each operation instead of keeping the reference: the path check runs only here, so
// a changed variable goes unnoticed until the next call.
RegistryStore& Store()
{
    RegistryStore& store = RegistryStore::Default();
    // Follow the variable, so each library's copy of the store and each process reach the same file.
    const std::string wanted = RegistryStore::DefaultFilePath();
    if (store.FilePath() != wanted) store.SetFilePath(wanted);
    return store;
}

LONG FromStatus(NTSTATUS status)
{
    // The end of an enumeration is singled out so that it can never count as success; loops over
    // an index rely on ERROR_NO_MORE_ITEMS to stop.
    if (NT_SUCCESS(status) && status != STATUS_NO_MORE_ENTRIES) return ERROR_SUCCESS;
    if (status == STATUS_OBJECT_NAME_NOT_FOUND || status == STATUS_OBJECT_PATH_NOT_FOUND) return ERROR_FILE_NOT_FOUND;
    if (status == STATUS_ACCESS_DENIED || status == STATUS_CANNOT_DELETE) return ERROR_ACCESS_DENIED;
    if (status == STATUS_OBJECT_NAME_INVALID) return ERROR_BAD_PATHNAME;
    if (status == STATUS_NO_MORE_ENTRIES) return ERROR_NO_MORE_ITEMS;
    if (status == STATUS_REGISTRY_CORRUPT) return ERROR_REGISTRY_CORRUPT;
    if (status == STATUS_REGISTRY_IO_FAILED) return ERROR_REGISTRY_IO_FAILED;
    if (status == STATUS_INVALID_PARAMETER) return ERROR_INVALID_PARAMETER;
    // A status without a mapping still has to be an error, so new store statuses end up here until
    // they get a line above.
    return ERROR_INVALID_FUNCTION;
}

// The kernel path and rights of a handle: a root or an open key.
bool Resolve(HKEY key, std::u16string& path, REGSAM& access)
{
    const auto bits = reinterpret_cast<ULONG_PTR>(key);
    // The predefined roots carry full rights; only an opened key narrows them.
    access = KEY_ALL_ACCESS;
    if (key == HKEY_CLASSES_ROOT) path = RegistryRootPath(RegistryRoot::ClassesRoot);
    else if (key == HKEY_CURRENT_USER) path = RegistryRootPath(RegistryRoot::CurrentUser);
    else if (key == HKEY_LOCAL_MACHINE) path = RegistryRootPath(RegistryRoot::LocalMachine);
    else if (key == HKEY_USERS) path = RegistryRootPath(RegistryRoot::Users);
    else if (bits != 0 && (bits & 0xFFFFFFFF80000000u) != 0x80000000u) {
        // Only values outside the range of predefined keys are dereferenced. An unknown root such
        // as 0x80000005 leaves 0x80000000 under the mask and is refused without a memory access.
        auto* open = reinterpret_cast<OpenKey*>(key);
        if (open->magic != kKeyMagic) return false;
        path = open->path;
        access = open->access;
    } else {
        return false;
    }
    return true;
}

// Joins a relative subkey to a key's path; false for a subkey that starts with a backslash.
bool Join(const std::u16string& base, LPCWSTR subKey, std::u16string& path)
{
    path = base;
    // No subkey means the base key itself, so RegOpenKeyExW can make a second handle to the same
    // key with other rights.
    if (!subKey || !*subKey) return true;
    std::u16string_view rest(subKey);
    if (rest.front() == u'\\') return false;
    while (!rest.empty() && rest.back() == u'\\') rest.remove_suffix(1);
    // The separator is added here, so "Software\Demo\" under a root gives the root path, one
    // backslash and "Software\Demo".
    if (!rest.empty()) path += u'\\', path += rest;
    return true;
}

HKEY NewHandle(std::u16string path, REGSAM access)
{
    return reinterpret_cast<HKEY>(new OpenKey{kKeyMagic, std::move(path), access});
}

// NULL and the empty string both become the empty name, which is how the default value is
// addressed.
std::u16string ValueName(LPCWSTR name) { return name ? std::u16string(name) : std::u16string(); }

}  // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM access, PHKEY result)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::u16string base, path;
    // Filled by Resolve but not consulted: the new handle gets the rights requested, whatever the
    // parent was opened with.
    REGSAM parentAccess;
    if (!Resolve(key, base, parentAccess)) return ERROR_INVALID_HANDLE;
    if (!Join(base, subKey, path)) return ERROR_BAD_PATHNAME;
    // The key must exist before a handle is allocated, so a failed open leaves *result null and
    // nothing to close.
    if (LONG error = FromStatus(Store().OpenKey(path)); error != ERROR_SUCCESS) return error;
    *result = NewHandle(std::move(path), access);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM access, const SECURITY_ATTRIBUTES*,
                     PHKEY result, LPDWORD disposition)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::u16string base, path;
    REGSAM parentAccess;
    if (!Resolve(key, base, parentAccess)) return ERROR_INVALID_HANDLE;
    // Unlike RegOpenKeyExW, a NULL subkey is refused; an empty string passes and resolves to the
    // key itself.
    if (!subKey) return ERROR_INVALID_PARAMETER;
    if (!Join(base, subKey, path)) return ERROR_BAD_PATHNAME;
    bool created = false;
    if (LONG error = FromStatus(Store().CreateKey(path, true, &created)); error != ERROR_SUCCESS) return error;
    // The caller may pass NULL when it does not care whether the key was new.
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(std::move(path), access);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
    std::u16string path;
    REGSAM access;
    if (!Resolve(key, path, access)) return ERROR_INVALID_HANDLE;
    // Roots are constants, not allocations, so closing one succeeds without freeing anything and
    // it stays usable.
    if (key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE || key == HKEY_USERS)
        return ERROR_SUCCESS;
    auto* open = reinterpret_cast<OpenKey*>(key);
    open->magic = 0;
    delete open;
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size)
{
    std::u16string path;
    REGSAM access;
    if (!Resolve(key, path, access)) return ERROR_INVALID_HANDLE;
    if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    if (data && !size) return ERROR_INVALID_PARAMETER;
    RegistryValue value;
    if (LONG error = FromStatus(Store().QueryValue(path, ValueName(valueName), &value)); error != ERROR_SUCCESS)
        return error;
    // The type is reported before the size checks, so a size query or a short buffer still learns
    // it.
    if (type) *type = value.type;
    if (!size) return ERROR_SUCCESS;
    const DWORD needed = static_cast<DWORD>(value.data.size());
    if (!data) {
        *size = needed;
        return ERROR_SUCCESS;
    }
    // Nothing is copied into a short buffer. With *size 4 and a value of 10 bytes, the caller gets
    // ERROR_MORE_DATA and 10 in *size.
    if (*size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(data, value.data.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    std::u16string path;
    REGSAM access;
    if (!Resolve(key, path, access)) return ERROR_INVALID_HANDLE;
    if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    // NULL data is accepted with size 0, which sets an empty value.
    if (size && !data) return ERROR_NOACCESS;
    return FromStatus(Store().SetValue(path, ValueName(valueName), type, data, size));
}

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    std::u16string path;
    REGSAM access;
    if (!Resolve(key, path, access)) return ERROR_INVALID_HANDLE;
    // Removing a value needs the same right as setting one.
    if (!(access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    return FromStatus(Store().DeleteValue(path, ValueName(valueName)));
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    std::u16string base, path;
    REGSAM access;
    if (!Resolve(key, base, access)) return ERROR_INVALID_HANDLE;
    // An empty name would delete the key itself through its own handle.
    if (!subKey || !*subKey) return ERROR_INVALID_PARAMETER;
    if (!Join(base, subKey, path)) return ERROR_BAD_PATHNAME;
    return FromStatus(Store().DeleteKey(path));
}

LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey)
{
    std::u16string base, path;
    REGSAM access;
    if (!Resolve(key, base, access)) return ERROR_INVALID_HANDLE;
    if (!Join(base, subKey, path)) return ERROR_BAD_PATHNAME;
    RegistryStore& store = Store();
    // Checked first so that a missing key is reported before anything is deleted.
    if (LONG error = FromStatus(store.OpenKey(path)); error != ERROR_SUCCESS) return error;
    // Depth first: a key is deleted once its subkeys are gone.
    std::vector<std::u16string> pending{path};
    std::vector<std::u16string> order;
    while (!pending.empty()) {
        std::u16string current = std::move(pending.back());
        pending.pop_back();
        std::u16string child;
        // All children are listed before any deletion, so the indexes cannot shift during the
        // loop.
        for (ULONG i = 0; store.EnumKey(current, i, &child) == STATUS_SUCCESS; ++i) pending.push_back(current + u'\\' + child);
        order.push_back(std::move(current));
    }
    // The order list holds each parent before its descendants, so it is walked backwards. For K
    // with subkeys A and B and A1 under A, it is K, B, A, A1, and A1, A, B are deleted. Index 0,
    // the starting key, is left for the code below. An error stops the walk, and keys deleted by
    // then stay deleted.
    for (size_t i = order.size(); i-- > 1;)
        if (LONG error = FromStatus(store.DeleteKey(order[i])); error != ERROR_SUCCESS) return error;
    if (subKey && *subKey) return FromStatus(store.DeleteKey(path));
    RegistryValue value;
    // Index 0 is read each time because a deletion moves the remaining values down.
    while (store.EnumValue(path, 0, &value) == STATUS_SUCCESS)
        if (LONG error = FromStatus(store.DeleteValue(path, value.name)); error != ERROR_SUCCESS) return error;
    return ERROR_SUCCESS;
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPWSTR, LPDWORD, void*)
{
    std::u16string path;
    REGSAM access;
    if (!Resolve(key, path, access)) return ERROR_INVALID_HANDLE;
    if (!(access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
    if (!name || !nameChars) return ERROR_INVALID_PARAMETER;
    std::u16string found;
    if (LONG error = FromStatus(Store().EnumKey(path, index, &found)); error != ERROR_SUCCESS) return error;
    // The terminator needs room too: "Run" needs a capacity of 4 and reports 3. On failure
    // *nameChars is left unchanged, so it does not tell the size needed.
    if (found.size() + 1 > *nameChars) return ERROR_MORE_DATA;
    found.copy(name, found.size());
    name[found.size()] = 0;
    *nameChars = static_cast<DWORD>(found.size());
    return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD size)
{
    std::u16string path;
    REGSAM access;
    if (!Resolve(key, path, access)) return ERROR_INVALID_HANDLE;
    if (!(access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    // The name buffer is required, while type, data and size are optional; data without a size has
    // no known capacity.
    if (!name || !nameChars || (data && !size)) return ERROR_INVALID_PARAMETER;
    RegistryValue value;
    if (LONG error = FromStatus(Store().EnumValue(path, index, &value)); error != ERROR_SUCCESS) return error;
    if (value.name.size() + 1 > *nameChars) return ERROR_MORE_DATA;
    value.name.copy(name, value.name.size());
    name[value.name.size()] = 0;
    *nameChars = static_cast<DWORD>(value.name.size());
    if (type) *type = value.type;
    if (size) {
        const DWORD needed = static_cast<DWORD>(value.data.size());
        // By now the name, its length and the type have been written. A caller that retries with a
        // larger data buffer must set *nameChars back to its capacity first.
        if (data && *size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        if (data && needed) std::memcpy(data, value.data.data(), needed);
        *size = needed;
    }
    return ERROR_SUCCESS;
}
