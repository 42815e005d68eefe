// The server's two classes: their factories, and their registration in this process.
#include <atomic>

#include "outside/devicecontrol/class_factory.h"
#include "outside/devicecontrol/com_object.h"
#include "outside/devicecontrol/dcs_test.h"
#include "platform/com/com_runtime.h"

namespace dcs {

namespace {

// LockServer calls outstanding over all factories, as each GetServerClassObject call makes a
// factory of its own.
std::atomic<LONG> g_locks{0};

class Factory final : public IClassFactory {
public:
    explicit Factory(const CLSID& clsid) : clsid_(clsid) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        const ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        if (clsid_ == CLSID_KIVAEndpointEnum) {
            // The endpoint model exists only where core audio does, so the server agrees with the consoles.
            if (!CoreAudioPresent()) return CLASS_E_CLASSNOTAVAILABLE;
            return CreateEndpointEnum(Runtime::Acquire(), riid, object);
        }
        // Only the two classes GetServerClassObject lets through can be in clsid_, so whatever is
        // not the endpoint enumerator is the device enumerator.
        return CreateDeviceEnum(Runtime::Acquire(), riid, object);
    }
    HRESULT LockServer(BOOL lock) override
    {
        g_locks += lock ? 1 : -1;
        return S_OK;
    }

private:
    const CLSID clsid_;
    // Starts at 1 for the creator, who has to release that reference.
    std::atomic<ULONG> refs_{1};
};

DWORD g_cookies[2];

} // namespace

HRESULT GetServerClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_KIVAServer && clsid != CLSID_KIVAEndpointEnum) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new Factory(clsid);
    const HRESULT hr = factory->QueryInterface(riid, object);
    // Drops the creator's reference. After a successful QueryInterface the caller's reference
    // keeps the factory alive; after a refused one this deletes it, and object stays null.
    factory->Release();
    return hr;
}

// A client's lock counts even when no runtime exists, and a live runtime counts without any lock.
bool ServerInUse() { return g_locks > 0 || Runtime::Current() != nullptr; }

} // namespace dcs

HRESULT DcsRegisterClassObjects()
{
    const CLSID* classes[] = {&CLSID_KIVAServer, &CLSID_KIVAEndpointEnum};
    for (int i = 0; i < 2; ++i) {
        IClassFactory* factory = nullptr;
        dcs::GetServerClassObject(*classes[i], IID_IClassFactory, reinterpret_cast<void**>(&factory));
        const HRESULT hr = CoRegisterClassObject(*classes[i], factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &dcs::g_cookies[i]);
        // COM holds its own reference while the class is registered, so the local one is given up
        // whether or not the registration succeeded.
        factory->Release();
        // Stops at the first failure. A class registered before it stays so, with its cookie kept
        // for DcsRevokeClassObjects.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

void DcsRevokeClassObjects()
{
    for (DWORD& cookie : dcs::g_cookies)
        if (cookie) {
            CoRevokeClassObject(cookie);
            // Zero marks a cookie as not registered, so a second call, or one after a partial
            // registration, passes over it.
            cookie = 0;
        }
}
