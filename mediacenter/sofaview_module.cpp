// The control library: its application object, the control's class factory and the four exports.
#include "mediacenter/sofaview_module.h"

#include "mediacenter/sofaview_ctrl.h"
#include "platform/mfc/win_app.h"
#include "platform/win32/module.h"

namespace {

// The host loads the library, DllMain keeps its instance handle in theApp, and the registry code
// reads that handle back through SofaviewInstance. Class requests and the unload question go
// straight to COleObjectFactory, while registration reaches theFactory through UpdateRegistryAll.
// The type library is handled before the classes in both directions, and the first failure ends
// the call with its own SELFREG code.
class CSofaviewApp : public CWinApp {};

CSofaviewApp theApp;

constexpr UINT kTypeNameString = 1000;
constexpr UINT kToolboxBitmap = 2000;

class CSofaviewFactory final : public COleObjectFactoryEx {
public:
    CSofaviewFactory() : COleObjectFactoryEx(CLSID_Sofaview, &CSofaviewCtrl::CreateObject, kSofaviewProgId) {}

    BOOL UpdateRegistry(BOOL registering) override
    {
        if (!registering) return AfxOleUnregisterClass(CLSID_Sofaview, kSofaviewProgId);
        // The type name comes from the resource library, as the control's texts do.
        HMODULE resources = nullptr;
        WCHAR path[1024] = {};
        const DWORD n = GetModuleFileNameW(SofaviewInstance(), path, 1024);
        // GetModuleFileNameW answers 0 on failure and the buffer size when the path was cut, so
        // both give an empty path and no resource library is loaded.
        std::u16string library = n && n < 1024 ? std::u16string(path, n) : std::u16string();
        const size_t slash = library.find_last_of(u'\\');
        if (slash != std::u16string::npos) resources = LoadLibraryW((library.substr(0, slash) + u"\\Sofaview.crl").c_str());
        const HINSTANCE previous = AfxGetResourceHandle();
        if (resources) AfxSetResourceHandle(resources);
        // The type name string and the toolbox bitmap are looked up by number, so the resource
        // handle must already point at the loaded library here.
        const BOOL done = AfxOleRegisterControlClass(SofaviewInstance(), CLSID_Sofaview, kSofaviewProgId, kTypeNameString,
                                                     kToolboxBitmap, afxRegInsertable | afxRegApartmentThreading,
                                                     kSofaviewMiscStatus, LIBID_SOFAVIEWLib, kSofaviewLibMajor,
                                                     kSofaviewLibMinor);
        // The previous handle goes back before FreeLibrary, or the process would be left with a
        // resource handle to an unloaded module.
        AfxSetResourceHandle(previous);
        if (resources) FreeLibrary(resources);
        return done;
    }
} theFactory;

}  // namespace

HINSTANCE SofaviewInstance() { return theApp.m_hInstance; }

extern "C" {

BOOL DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH) theApp.m_hInstance = instance;
    return TRUE;
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    return COleObjectFactory::GetClassObject(clsid, riid, object);
}

HRESULT DllCanUnloadNow() { return COleObjectFactory::CanUnloadNow(); }

HRESULT DllRegisterServer()
{
    if (!AfxOleRegisterTypeLib(SofaviewInstance(), LIBID_SOFAVIEWLib)) return SELFREG_E_TYPELIB;
    if (!COleObjectFactory::UpdateRegistryAll(TRUE)) return SELFREG_E_CLASS;
    return S_OK;
}

HRESULT DllUnregisterServer()
{
    if (!AfxOleUnregisterTypeLib(LIBID_SOFAVIEWLib, kSofaviewLibMajor, kSofaviewLibMinor)) return SELFREG_E_TYPELIB;
    if (!COleObjectFactory::UpdateRegistryAll(FALSE)) return SELFREG_E_CLASS;
    return S_OK;
}
}
