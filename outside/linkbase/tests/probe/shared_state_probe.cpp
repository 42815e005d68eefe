/*
 * A small in-process COM library whose object offers event handles, the clock, the last error and
 * class lookup, so that a caller can see these through calls made inside the library.
 * DllGetClassObject hands out the one static factory, the factory makes probes, and a count of
 * living probes decides what DllCanUnloadNow answers. A probe ends with its last Release.
 */
#include "outside/linkbase/tests/probe/shared_state_probe.h"

#include <atomic>

#include "platform/com/com_runtime.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/device_io.h"
#include "platform/win32/sync_objects.h"

namespace {

std::atomic<LONG> g_objects{0};

class Probe final : public ISharedStateProbe {
public:
    Probe() { ++g_objects; }
    ~Probe() { --g_objects; }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISharedStateProbe)) {
            *object = static_cast<ISharedStateProbe*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG Release() override
    {
        // The result of the decrement is kept, as refs_ cannot be read once the object is deleted.
        const LONG left = --refs_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // Manual reset and not signalled at first: once set, the event stays set until something
    // resets it.
    HANDLE CreateSignal() override { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    BOOL Signal(HANDLE event) override { return SetEvent(event); }
    BOOL Close(HANDLE object) override { return CloseHandle(object); }
    LONGLONG ClockNow() override { return kernel_host::VirtualClock::Now(); }
    DWORD LastError() override { return GetLastError(); }
    HRESULT FindClassObject(REFCLSID clsid, IUnknown** classObject) override
    {
        return CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, reinterpret_cast<void**>(classObject));
    }

private:
    std::atomic<LONG> refs_{1};
};

class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            // No AddRef is needed, since the factory is static and its counts are fixed numbers.
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Static: lives as long as the library.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        // A new probe starts with one reference, held here. QueryInterface adds the caller's and
        // the Release below drops this one, so an unknown riid takes the count from 1 to 0 and
        // destroys the probe.
        auto* probe = new Probe;
        const HRESULT hr = probe->QueryInterface(riid, object);
        probe->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_SharedStateProbe)) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, object);
}

// A living probe runs code from this library, so S_OK has to wait until the last one is gone.
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
