/*
 * Implements a component framework on top of the registry: registration writes keys that listing,
 * naming and creation later read back. Key paths are built from CLSIDs and names, and registry
 * errors pass through one shared mapping to tagKVINTRFCRESULT. Creation goes from CLSID to library
 * path, library, class factory and object, and the libraries it loads sit in one shared store
 * until KVFreeUnusedLibraries is called. Saving and retrieving a property use the same path
 * builder, so they agree on where a value lives.
 */
#include "outside/linkbase/linkbase.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/com/server_libraries.h"
#include "platform/win32/module.h"

namespace {

constexpr const WCHAR* kCategoriesKey = u"Software\\Tavrin Tech\\Linkbase\\Categories";
constexpr const WCHAR* kMachinePropertiesKey = u"Software\\Tavrin Tech\\Linkbase\\Properties";
constexpr const WCHAR* kUserPropertiesKey = u"Software\\Tavrin Tech\\Component Installed";

// Codes without a case of their own become KVINTRFC_FAILED, so a caller for whom
// ERROR_NO_MORE_ITEMS or a missing key is a normal end has to test for it first.
tagKVINTRFCRESULT FromRegistry(LONG error)
{
    if (error == ERROR_SUCCESS) return KVINTRFC_OK;
    if (error == ERROR_FILE_NOT_FOUND) return KVINTRFC_NOT_REGISTERED;
    if (error == ERROR_ACCESS_DENIED) return KVINTRFC_ACCESS_DENIED;
    return KVINTRFC_FAILED;
}

// A name that becomes one registry key element: not empty, no backslash, not too long.
bool KeyElement(const WCHAR* text, size_t max = kRegistryMaxKeyNameChars)
{
    if (!text || !*text) return false;
    // Measuring up to max + 1 tells a name of exactly max characters from a longer one. For a
    // client name max is 63, so at most the 64 characters of szName are looked at and an
    // unterminated field is refused.
    const size_t n = WideLength(text, max + 1);
    return n <= max && std::u16string_view(text, n).find(u'\\') == std::u16string_view::npos;
}

LONG SetText(HKEY key, const WCHAR* name, std::u16string_view text)
{
    // The stored size counts the terminator, so "A" takes 4 bytes. The view does not include it,
    // which means the character just past text must be a readable zero; a view cut from the middle
    // of a string would not do.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

LONG WriteKey(HKEY root, const std::u16string& path, HKEY* key)
{
    return RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key,
                           nullptr);
}

std::u16string ClassKey(const CLSID& clsid) { return u"CLSID\\" + GuidToWideString(clsid); }

// Libraries loaded by KVCreateInstance, once each, until KVFreeUnusedLibraries lets them go.
ServerLibraries& LoadedLibraries()
{
    static ServerLibraries libraries;
    return libraries;
}

// Both scopes use the same layout below different roots. root and path are written only after the
// checks pass, and the client name has to be a single key element, or it could lead into another
// client's key.
tagKVINTRFCRESULT PropertyKey(const CLSID& object, const GUID& propertySet, const tagKVCLIENTID& client,
                              DWORD scope, HKEY* root, std::u16string* path)
{
    if (scope > 1) return KVINTRFC_BAD_ARGUMENT;
    if (!KeyElement(client.szName, 63)) return KVINTRFC_BAD_ARGUMENT;
    *root = scope == 1 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    *path = std::u16string(scope == 1 ? kUserPropertiesKey : kMachinePropertiesKey) + u"\\" + GuidToWideString(object) + u"\\" + GuidToWideString(propertySet) +
            u"\\" + client.szName;
    return KVINTRFC_OK;
}

}  // namespace

tagKVINTRFCRESULT KVRegisterServerEx(HINSTANCE module, const CLSID& clsid, const WCHAR* name, const WCHAR* category,
                                     const WCHAR* value5, const WCHAR* value6, BOOL)
{
    WCHAR path[MAX_PATH];
    if (!module) return KVINTRFC_BAD_MODULE;
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // GetModuleFileNameW returns the buffer size when it had to cut the path, so a length of
    // MAX_PATH means a shortened path that must not be registered.
    if (length == 0 || length >= MAX_PATH) return KVINTRFC_BAD_MODULE;
    if (!name || !*name || WideLength(name, 1024) >= 1024) return KVINTRFC_BAD_ARGUMENT;
    // The last check before the first write: a refused argument leaves the registry as it was.
    if (category && !KeyElement(category)) return KVINTRFC_BAD_ARGUMENT;

    HKEY key = nullptr;
    if (LONG error = WriteKey(HKEY_CLASSES_ROOT, ClassKey(clsid), &key); error != ERROR_SUCCESS)
        return FromRegistry(error);
    LONG error = SetText(key, nullptr, name);
    if (error == ERROR_SUCCESS && value5) error = SetText(key, u"Value5", value5);
    if (error == ERROR_SUCCESS && value6) error = SetText(key, u"Value6", value6);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS) return FromRegistry(error);

    if ((error = WriteKey(HKEY_CLASSES_ROOT, ClassKey(clsid) + u"\\InprocServer32", &key)) != ERROR_SUCCESS)
        return FromRegistry(error);
    error = SetText(key, nullptr, std::u16string_view(path, length));
    RegCloseKey(key);
    if (error != ERROR_SUCCESS) return FromRegistry(error);

    if (category) {
        const std::u16string entry = std::u16string(kCategoriesKey) + u"\\" + category + u"\\" + GuidToWideString(clsid);
        // The key's name carries the CLSID and no value is written, so the key is closed as soon
        // as it exists.
        if ((error = WriteKey(HKEY_LOCAL_MACHINE, entry, &key)) != ERROR_SUCCESS) return FromRegistry(error);
        RegCloseKey(key);
    }
    return KVINTRFC_OK;
}

tagKVINTRFCRESULT KVUnregisterServer(const CLSID& clsid, const WCHAR* category, const WCHAR*, const WCHAR*)
{
    if (category && !KeyElement(category)) return KVINTRFC_BAD_ARGUMENT;
    // Deleting the tree also takes InprocServer32. A missing key counts as done, so the category
    // entry is still removed when the CLSID key is already gone.
    LONG error = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey(clsid).c_str());
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return FromRegistry(error);
    if (category) {
        const std::u16string entry = std::u16string(kCategoriesKey) + u"\\" + category + u"\\" + GuidToWideString(clsid);
        error = RegDeleteTreeW(HKEY_LOCAL_MACHINE, entry.c_str());
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return FromRegistry(error);
    }
    return KVINTRFC_OK;
}

tagKVINTRFCRESULT KVEnumComponents(const WCHAR* category, CLSID* clsids, UINT* count)
{
    if (!count || !KeyElement(category)) return KVINTRFC_BAD_ARGUMENT;
    std::vector<CLSID> found;
    HKEY key = nullptr;
    const std::u16string path = std::u16string(kCategoriesKey) + u"\\" + category;
    LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key);
    if (error == ERROR_SUCCESS) {
        WCHAR name[kRegistryMaxKeyNameChars + 1];
        for (DWORD i = 0;; ++i) {
            // RegEnumKeyExW replaces chars with the length of the name found, so the full capacity
            // is set again on each pass.
            DWORD chars = kRegistryMaxKeyNameChars + 1;
            error = RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr);
            if (error != ERROR_SUCCESS) break;
            // An entry whose name is no CLSID is not a component.
            if (auto clsid = GuidFromString(std::u16string_view(name, chars))) found.push_back(*clsid);
        }
        RegCloseKey(key);
        // ERROR_NO_MORE_ITEMS is the normal end; with another code the list may be incomplete and
        // is not handed out.
        if (error != ERROR_NO_MORE_ITEMS) return FromRegistry(error);
    } else if (error != ERROR_FILE_NOT_FOUND) {
        return FromRegistry(error);
    }
    if (!clsids) {
        *count = static_cast<UINT>(found.size());
        return KVINTRFC_OK;
    }
    // *count is the capacity on the way in and the number found on the way out. With room for 1
    // and 2 found, nothing is copied and *count becomes 2.
    if (*count < found.size()) {
        *count = static_cast<UINT>(found.size());
        return KVINTRFC_MORE_DATA;
    }
    std::copy(found.begin(), found.end(), clsids);
    *count = static_cast<UINT>(found.size());
    return KVINTRFC_OK;
}

tagKVINTRFCRESULT KVCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD, REFIID riid, void** object)
{
    if (!object) return KVINTRFC_BAD_ARGUMENT;
    *object = nullptr;
    std::u16string path;
    if (FAILED(GetInprocServerPath(clsid, &path))) return KVINTRFC_NOT_REGISTERED;
    // The store keeps the library loaded after this function returns, as the new object's code
    // lives in it.
    HMODULE module = LoadedLibraries().Load(path);
    if (!module) return KVINTRFC_LOAD_FAILED;
    auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) return KVINTRFC_NO_ENTRY;
    IClassFactory* factory = nullptr;
    if (FAILED(getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) || !factory)
        return KVINTRFC_FAILED;
    const HRESULT hr = factory->CreateInstance(outer, riid, object);
    factory->Release();
    if (FAILED(hr)) {
        *object = nullptr;
        return KVINTRFC_FAILED;
    }
    return KVINTRFC_OK;
}

void KVFreeUnusedLibraries() { LoadedLibraries().FreeUnused(); }

tagKVINTRFCRESULT KVGetComponentFriendlyName(const CLSID& clsid, WCHAR* buffer, UINT size, UINT* needed)
{
    HKEY key = nullptr;
    if (LONG error = RegOpenKeyExW(HKEY_CLASSES_ROOT, ClassKey(clsid).c_str(), 0, KEY_READ, &key);
        error != ERROR_SUCCESS)
        return FromRegistry(error);
    DWORD type = 0, bytes = 0;
    LONG error = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes);
    std::vector<BYTE> data(bytes);
    if (error == ERROR_SUCCESS && bytes) error = RegQueryValueExW(key, nullptr, nullptr, &type, data.data(), &bytes);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS) return FromRegistry(error);
    if (type != REG_SZ && type != REG_EXPAND_SZ) return KVINTRFC_NOT_REGISTERED;
    std::u16string name(bytes / sizeof(WCHAR), u'\0');
    std::memcpy(name.data(), data.data(), name.size() * sizeof(WCHAR));
    // Cuts the name at its stored terminator: "Leisure Mode Console" is 42 bytes or 21 characters,
    // leaves a name of 20, and reports 21 as needed.
    name.resize(WideLength(name.c_str(), name.size()));
    if (needed) *needed = static_cast<UINT>(name.size() + 1);
    // size counts characters, not bytes. A null buffer is a way to ask for the size, since needed
    // is already set.
    if (!buffer || size < name.size() + 1) return KVINTRFC_MORE_DATA;
    name.copy(buffer, name.size());
    buffer[name.size()] = 0;
    return KVINTRFC_OK;
}

tagKVINTRFCRESULT KVSaveObjectPropertyValue(const CLSID& object, const GUID& propertySet, const tagKVCLIENTID& client,
                                            DWORD scope, const WCHAR* valueName, DWORD type, const void* data,
                                            DWORD size)
{
    HKEY root = nullptr;
    std::u16string path;
    if (auto result = PropertyKey(object, propertySet, client, scope, &root, &path); result != KVINTRFC_OK) return result;
    if (!valueName || !data) return KVINTRFC_BAD_ARGUMENT;
    DWORD registryType;
    // A number must be exactly 4 bytes and a string a whole number of 2-byte characters. The bytes
    // are stored as given, so a string's size has to include its terminator.
    if (type == KVPROPERTY_DWORD && size == 4) registryType = REG_DWORD;
    else if (type == KVPROPERTY_STRING && size % 2 == 0) registryType = REG_SZ;
    else return KVINTRFC_BAD_ARGUMENT;
    HKEY key = nullptr;
    if (LONG error = WriteKey(root, path, &key); error != ERROR_SUCCESS) return FromRegistry(error);
    const LONG error = RegSetValueExW(key, valueName, 0, registryType, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return FromRegistry(error);
}

tagKVINTRFCRESULT KVRetrieveObjectPropertyValue(const CLSID& object, const GUID& propertySet,
                                                const tagKVCLIENTID& client, DWORD scope, DWORD index,
                                                const WCHAR* valueName, DWORD* type, void* data, DWORD size,
                                                DWORD* needed)
{
    // Set at once, so a failed lookup reports 0 instead of a size left from an earlier call.
    if (needed) *needed = 0;
    HKEY root = nullptr;
    std::u16string path;
    if (auto result = PropertyKey(object, propertySet, client, scope, &root, &path); result != KVINTRFC_OK) return result;
    HKEY key = nullptr;
    if (LONG error = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key); error != ERROR_SUCCESS)
        return FromRegistry(error);
    std::u16string name;
    // index matters only without a name; the name found at that place is then looked up like a
    // given one.
    if (valueName) {
        name = valueName;
    } else {
        // The index-th value of the client, in the order they were first saved.
        WCHAR found[kRegistryMaxValueNameChars + 1];
        DWORD chars = kRegistryMaxValueNameChars + 1;
        const LONG error = RegEnumValueW(key, index, found, &chars, nullptr, nullptr, nullptr, nullptr);
        if (error != ERROR_SUCCESS) {
            RegCloseKey(key);
            return error == ERROR_NO_MORE_ITEMS ? KVINTRFC_NOT_REGISTERED : FromRegistry(error);
        }
        name.assign(found, chars);
    }
    DWORD storedType = 0, bytes = 0;
    LONG error = RegQueryValueExW(key, name.c_str(), nullptr, &storedType, nullptr, &bytes);
    if (error != ERROR_SUCCESS) {
        RegCloseKey(key);
        return FromRegistry(error);
    }
    // A stored type other than these two gets kind 0. Such a value can be read when the caller
    // asks for any type, but not when it asks for a certain one.
    const DWORD kind = storedType == REG_DWORD ? KVPROPERTY_DWORD : storedType == REG_SZ ? KVPROPERTY_STRING : 0;
    if (needed) *needed = bytes;
    if (type && *type && *type != kind) {
        RegCloseKey(key);
        return KVINTRFC_BAD_ARGUMENT;
    }
    if (type) *type = kind;
    if (!data || size < bytes) {
        RegCloseKey(key);
        return KVINTRFC_MORE_DATA;
    }
    DWORD got = size;
    error = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, static_cast<BYTE*>(data), &got);
    RegCloseKey(key);
    return FromRegistry(error);
}

tagKVINTRFCRESULT KVDeleteRegistryKey(HKEY key, const WCHAR* subKey)
{
    // RegDeleteTreeW without a subkey name would empty key itself, so a null or empty name is
    // turned away.
    if (!key || !subKey || !*subKey) return KVINTRFC_BAD_ARGUMENT;
    return FromRegistry(RegDeleteTreeW(key, subKey));
}
