// The four exports of the server library, and its registration: HKEY_CLASSES_ROOT "CLSID\{...}\InprocServer32"
// names this library for both classes.
#include <dlfcn.h>

#include <string>

#include "outside/devicecontrol/class_factory.h"
#include "platform/win32/path_map.h"
#include "platform/win32/registry_api.h"

namespace {

// Asks the dynamic loader which library holds this function's own address, so the path is the one
// the library was really loaded from. An empty text means the lookup failed, which
// DllRegisterServer turns into E_FAIL before it touches the registry.
std::u16string OwnPath()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnPath), &info) || !info.dli_fname) return {};
    return LinuxPathToWindows(info.dli_fname);
}

LONG SetText(HKEY key, const WCHAR* name, const std::u16string& text)
{
    // The registry wants the size in bytes and, for REG_SZ, with the terminator counted: "Both"
    // gives (4 + 1) * 2 = 10 bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    return dcs::GetServerClassObject(clsid, riid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return dcs::ServerInUse() ? S_FALSE : S_OK; }

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()
{
    const std::u16string path = OwnPath();
    if (path.empty()) return E_FAIL;
    for (const CLSID* clsid : {&CLSID_KIVAServer, &CLSID_KIVAEndpointEnum}) {
        const std::u16string subKey = u"CLSID\\" + GuidToWideString(*clsid) + u"\\InprocServer32";
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) != ERROR_SUCCESS)
            return E_ACCESSDENIED;
        // A null value name writes the key's default value, which is where COM looks for the
        // library's path.
        LONG result = SetText(key, nullptr, path);
        if (result == ERROR_SUCCESS) result = SetText(key, u"ThreadingModel", u"Both");
        // Closed before the result is looked at, so a failed write does not leave the key open.
        RegCloseKey(key);
        if (result != ERROR_SUCCESS) return E_ACCESSDENIED;
    }
    return S_OK;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()
{
    // Deleting the tree at the class key takes InprocServer32 with it.
    for (const CLSID* clsid : {&CLSID_KIVAServer, &CLSID_KIVAEndpointEnum})
        RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + GuidToWideString(*clsid)).c_str());
    return S_OK;
}
