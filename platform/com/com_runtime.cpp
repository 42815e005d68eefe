/*
 * Keeps one process-wide table of class objects and turns a class id into an object.
 * CoCreateInstance asks CoGetClassObject for a factory. That looks in the table first, and if
 * CLSCTX_INPROC_SERVER is allowed it goes on to the registry path, the loaded library and its
 * DllGetClassObject. Registration adds a counted reference under a cookie, which the matching
 * revoke gives back. Initialization only counts calls per thread, and no other function here
 * checks that count.
 */
#include "platform/com/com_runtime.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/com/server_libraries.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry_api.h"

namespace {

thread_local int apartmentCount = 0;

struct RegisteredClass {
    DWORD cookie;
    CLSID clsid;
    IUnknown* object;
};

// The lock guards classes and nextCookie; servers does its own locking, so libraries are loaded
// without holding this one.
struct Runtime {
    std::mutex lock;
    std::vector<RegisteredClass> classes;
    DWORD nextCookie = 1;
    ServerLibraries servers;
};

Runtime& State()
{
    static Runtime runtime;
    return runtime;
}

}  // namespace

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

// The thread's count before the call decides: 0 gives S_OK, 1 or more gives S_FALSE.
HRESULT CoInitializeEx(LPVOID, DWORD) { return apartmentCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize()
{
    // Stopping at 0 matters: at -1 the next first call would answer S_FALSE.
    if (apartmentCount > 0) --apartmentCount;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD, DWORD, LPDWORD cookie)
{
    if (!classObject || !cookie) return E_INVALIDARG;
    Runtime& runtime = State();
    std::lock_guard guard(runtime.lock);
    // The table's own reference, held until CoRevokeClassObject releases it.
    classObject->AddRef();
    *cookie = runtime.nextCookie++;
    runtime.classes.push_back({*cookie, clsid, classObject});
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie)
{
    IUnknown* object = nullptr;
    {
        Runtime& runtime = State();
        std::lock_guard guard(runtime.lock);
        for (auto it = runtime.classes.begin(); it != runtime.classes.end(); ++it) {
            if (it->cookie == cookie) {
                object = it->object;
                runtime.classes.erase(it);
                break;
            }
        }
    }
    if (!object) return E_INVALIDARG;
    // Released after the lock is dropped: a last Release can run the object's destructor, and
    // calling back into this run time would block on the non-recursive mutex.
    object->Release();
    return S_OK;
}

HRESULT GetInprocServerPath(REFCLSID clsid, std::u16string* path)
{
    if (!path) return E_POINTER;
    path->clear();
    const std::u16string subKey = u"CLSID\\" + GuidToWideString(clsid) + u"\\InprocServer32";
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return REGDB_E_CLASSNOTREG;
    WCHAR buffer[MAX_PATH + 1] = {};
    // The size is in bytes and leaves the last element of the zeroed buffer untouched, so the text
    // is terminated even when the value fills the rest.
    DWORD type = 0, size = MAX_PATH * sizeof(WCHAR);
    const LONG error = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    // Only a text value names a server; the buffer keeps one spare terminator for a value without one.
    if (error != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return REGDB_E_CLASSNOTREG;
    std::u16string text(buffer, size / sizeof(WCHAR));
    // Cuts at the first null, so a terminator counted in the stored size does not become part of
    // the path.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    if (!IsAbsoluteWindowsPath(text)) return REGDB_E_CLASSNOTREG;
    *path = std::move(text);
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID riid, LPVOID* object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    Runtime& runtime = State();
    {
        std::unique_lock guard(runtime.lock);
        for (const auto& c : runtime.classes) {
            if (c.clsid == clsid) {
                IUnknown* classObject = c.object;
                // Taken under the lock so that a concurrent revoke cannot destroy the object
                // before QueryInterface has run. Registered objects match whatever the context
                // says.
                classObject->AddRef();
                guard.unlock();
                const HRESULT hr = classObject->QueryInterface(riid, object);
                classObject->Release();
                return hr;
            }
        }
    }
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    std::u16string path;
    if (HRESULT hr = GetInprocServerPath(clsid, &path); FAILED(hr)) return hr;
    HMODULE module = runtime.servers.Load(path);
    if (!module) return CO_E_DLLNOTFOUND;
    auto getClassObject = reinterpret_cast<DllGetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
    if (!getClassObject) return CO_E_DLLNOTFOUND;
    return getClassObject(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, riid, object);
    // The factory is needed only for the call; the created object carries its own reference.
    factory->Release();
    return hr;
}

void CoFreeUnusedLibraries() { State().servers.FreeUnused(); }

