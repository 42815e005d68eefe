/*
 * Provides an aggregatable COM object that counts calls, reports its library's folder and loads
 * strings from a resource library beside it. ComponentTable ties the class id to CreateProbe,
 * which passes the outer object on to the base. A static object records ModuleInstance at load
 * time, and both folder-based methods depend on it.
 */
#include "console/framework/tests/probe/probe_component.h"

#include <string>

#include "console/framework/component_table.h"
#include "console/framework/program_launch.h"
#include "platform/win32/module.h"
#include "platform/win32/resources.h"

namespace {

class CProbe final : public CKVUnknown, public IProbe {
public:
    explicit CProbe(IUnknown* outer) : CKVUnknown(outer) {}

    // The public IUnknown methods go to the owner, so an aggregated probe shares the outer
    // object's identity and count; the non-delegating query below is the one that knows IProbe.
    HRESULT QueryInterface(REFIID riid, void** object) override { return GetOwner()->QueryInterface(riid, object); }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override
    {
        if (object && IsEqualIID(riid, IID_IProbe)) return GetInterface(static_cast<IProbe*>(this), object);
        return CKVUnknown::NonDelegatingQueryInterface(riid, object);
    }

    LONG Bump() override { return ++m_bumps; }

    HRESULT GetFolder(WCHAR* buffer, UINT size) override
    {
        return GetModuleDirectory(ModuleInstance, buffer, size) ? S_OK : E_FAIL;
    }

    HRESULT LoadText(UINT id, WCHAR* buffer, int size) override
    {
        WCHAR folder[MAX_PATH];
        if (!GetModuleDirectory(ModuleInstance, folder, MAX_PATH)) return E_FAIL;
        const std::u16string path = std::u16string(folder) + u"\\ProbeComponent.crl";
        HMODULE resources = LoadLibraryW(path.c_str());
        if (!resources) return E_FAIL;
        const int length = LoadStringW(resources, id, buffer, size);
        // LoadStringW has already copied the text into the caller's buffer, so the library can go.
        FreeLibrary(resources);
        return length > 0 ? S_OK : E_FAIL;
    }

private:
    LONG m_bumps = 0;
};

HRESULT CreateProbe(IUnknown* outer, INondelegatingUnknown** object)
{
    *object = new CProbe(outer);
    return S_OK;
}

// The library records its own handle when it is loaded.
struct RecordModule {
    RecordModule()
    {
        // An address inside this library identifies it, and the unchanged count keeps it from
        // holding itself loaded.
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&CreateProbe), &ModuleInstance);
    }
} recordModule;

}  // namespace

const ComponentTableEntry ComponentTable[] = {
    {&CLSID_ProbeComponent, CreateProbe, u"Framework Probe Component", u"CATEGORY_Studio", nullptr, nullptr},
};
const UINT ComponentTableCount = 1;
