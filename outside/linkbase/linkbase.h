#pragma once
// Linkbase, the maker's component framework: registration of component libraries by CLSID, friendly
// name and category, creation through the library's class factory, and a property store per component
// and client. Every call returns a tagKVINTRFCRESULT, 0 meaning success.
//
// Where it keeps things: HKEY_CLASSES_ROOT "CLSID\{clsid}" (default value: the friendly name) with
// "InprocServer32" (default value: the library's absolute path); categories under HKEY_LOCAL_MACHINE
// "Software\Tavrin Tech\Linkbase\Categories\<category>\{clsid}" (category names compare without regard
// to case, as key names do); the user's properties (scope 1) under HKEY_CURRENT_USER
// "Software\Tavrin Tech\Component Installed\{clsid}\{property set}\<client>", so that deleting a
// component's key there forgets its settings, and the machine's (scope 0) under HKEY_LOCAL_MACHINE
// "Software\Tavrin Tech\Linkbase\Properties\{clsid}\{property set}\<client>".
#include "platform/com/unknown.h"
#include "platform/win32/registry_api.h"

enum tagKVINTRFCRESULT : int {
    KVINTRFC_OK = 0,
    KVINTRFC_FAILED = 1,          // the registry or the component refused, for another reason
    KVINTRFC_NOT_REGISTERED = 2,  // no such component, value or key
    KVINTRFC_LOAD_FAILED = 3,     // the component's library cannot be loaded
    KVINTRFC_NO_ENTRY = 4,        // the library lacks DllGetClassObject
    KVINTRFC_MORE_DATA = 5,       // the caller's buffer is too small; the size needed is reported
    KVINTRFC_BAD_MODULE = 6,      // the module handle names no loaded library
    KVINTRFC_BAD_ARGUMENT = 12,   // a missing or malformed argument
    KVINTRFC_ACCESS_DENIED = 14,  // the registry refused the write
};

// Who reads or writes a property: the client name, terminated within the field.
struct tagKVCLIENTID {
    WCHAR szName[64];
};

// value5 and value6 are kept with the registration when given. The flag is accepted; a registration
// always replaces an earlier one of the same CLSID.
tagKVINTRFCRESULT KVRegisterServerEx(HINSTANCE module, const CLSID& clsid, const WCHAR* name, const WCHAR* category,
                                     const WCHAR* value5, const WCHAR* value6, BOOL flag);
// Removes the registration and its category entry; a CLSID that is not registered is no error.
tagKVINTRFCRESULT KVUnregisterServer(const CLSID& clsid, const WCHAR* category, const WCHAR* value3,
                                     const WCHAR* value4);

// With a NULL array writes the number of components of the category; with an array of *count entries
// fills them (KVINTRFC_MORE_DATA and the number needed when there are more). A category nobody
// registered has 0 components.
tagKVINTRFCRESULT KVEnumComponents(const WCHAR* category, CLSID* clsids, UINT* count);
// Loads the component's library when needed (through its DllGetClassObject) and creates the object.
tagKVINTRFCRESULT KVCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, REFIID riid, void** object);
// Frees every library loaded by KVCreateInstance whose DllCanUnloadNow answers S_OK.
void KVFreeUnusedLibraries();
// The friendly name, terminated; KVINTRFC_MORE_DATA and the characters needed (with the terminator)
// when the buffer is too small.
tagKVINTRFCRESULT KVGetComponentFriendlyName(const CLSID& clsid, WCHAR* buffer, UINT size, UINT* needed);

constexpr DWORD KVPROPERTY_DWORD = 1;   // 4 bytes
constexpr DWORD KVPROPERTY_STRING = 2;  // wide text with its terminator

tagKVINTRFCRESULT KVSaveObjectPropertyValue(const CLSID& object, const GUID& propertySet, const tagKVCLIENTID& client,
                                            DWORD scope, const WCHAR* valueName, DWORD type, const void* data,
                                            DWORD size);
// A value by name, or the index-th value when the name is NULL. *type is the type asked for (0: any) and
// the type found; *needed (when given) is the size of the value, also when the buffer is too small.
tagKVINTRFCRESULT KVRetrieveObjectPropertyValue(const CLSID& object, const GUID& propertySet,
                                                const tagKVCLIENTID& client, DWORD scope, DWORD index,
                                                const WCHAR* valueName, DWORD* type, void* data, DWORD size,
                                                DWORD* needed);
// Deletes the subkey of key with everything below it.
tagKVINTRFCRESULT KVDeleteRegistryKey(HKEY key, const WCHAR* subKey);
