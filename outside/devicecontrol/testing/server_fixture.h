#pragma once
// The server in this process over a fresh registry store, on a manual clock, with sinks that record.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "outside/card/testing/published_card.h"
#include "outside/devicecontrol/card_source.h"
#include "outside/devicecontrol/dcs_test.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "outside/devicecontrol/testing/notify_sinks.h"
#include "platform/com/com_runtime.h"
#include "platform/registry/temp_registry.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

// Stands in for the core-audio enumerator's class until the endpoint model needs its answers.
class CoreAudioClassStub final : public IClassFactory {
public:
    // Answers any interface id with the same pointer, so a caller may use the result only as
    // IUnknown or IClassFactory.
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = this;
        return S_OK;
    }
    // The counts are constants because the fixture owns the stub as a member. Release never
    // deletes it, so its registration has to be revoked before the fixture is destroyed.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override
    {
        *object = static_cast<IUnknown*>(this);
        return S_OK;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

class ServerTest : public ::testing::Test {
protected:
    card_testing::PublishedCardNode publishedCard_;  // the card core audio and winmm learn from the device tree
    void SetUp() override
    {
        CoInitialize(nullptr);
        // A failure here leaves SetUp at once; gtest then skips the test body but still runs
        // TearDown.
        ASSERT_EQ(DcsRegisterClassObjects(), S_OK);
        static const CLSID kMMDeviceEnumerator{0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
        CoRegisterClassObject(kMMDeviceEnumerator, &coreAudio_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &coreAudioCookie_);
    }
    void TearDown() override
    {
        // Runs while the class objects are still registered and COM is still initialised; the
        // steps after it take both away.
        DcsTest::Reset();
        CoRevokeClassObject(coreAudioCookie_);
        DcsRevokeClassObjects();
        CoUninitialize();
    }

    // Creates the server through COM, so the registered class object is exercised too. A failure
    // is recorded without stopping the test, which is why callers check for null.
    IKVDeviceEnum* OpenServer()
    {
        IKVDeviceEnum* server = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_KIVAServer, nullptr, CLSCTX_INPROC_SERVER, IID_IKVDeviceEnum,
                                   reinterpret_cast<void**>(&server)),
                  S_OK);
        return server;
    }
    IKVEndpointEnum* OpenEndpoints()
    {
        IKVEndpointEnum* endpoints = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_KIVAEndpointEnum, nullptr, CLSCTX_INPROC_SERVER, IID_IKVEndpointEnum,
                                   reinterpret_cast<void**>(&endpoints)),
                  S_OK);
        return endpoints;
    }
    // The first device of a server.
    static IKVApi* FirstDevice(IKVDeviceEnum* server)
    {
        IKVApi* device = nullptr;
        // Reset puts the cursor before the first device, so one Next is needed before GetCurrent
        // has anything to return.
        server->Reset();
        EXPECT_EQ(server->Next(), S_OK);
        EXPECT_EQ(server->GetCurrent(&device), S_OK);
        return device;
    }
    template <class I>
    static I* Feature(IKVApi* device, const IID& iid)
    {
        I* feature = nullptr;
        EXPECT_EQ(device->GetFeature(iid, reinterpret_cast<void**>(&feature)), S_OK);
        return feature;
    }
    // The source pointer is released at once. The registration outlives it and is reached later by
    // cookie, through a newly queried source.
    static UINT Advise(IUnknown* feature, INotifySink* sink, void* context = nullptr)
    {
        INotifySource* source = nullptr;
        EXPECT_EQ(feature->QueryInterface(IID_INotifySource, reinterpret_cast<void**>(&source)), S_OK);
        UINT cookie = 0;
        EXPECT_EQ(source->Advise(context, &cookie, sink), S_OK);
        source->Release();
        return cookie;
    }
    // Unlike Advise, records no failure: an object without a notification source simply yields
    // E_NOINTERFACE, and the caller judges the result.
    static HRESULT Source(IUnknown* feature, const std::function<HRESULT(INotifySource*)>& call)
    {
        INotifySource* source = nullptr;
        if (FAILED(feature->QueryInterface(IID_INotifySource, reinterpret_cast<void**>(&source)))) return E_NOINTERFACE;
        const HRESULT hr = call(source);
        source->Release();
        return hr;
    }

    TempRegistry registry_;
    kernel_host::ManualClockScope manual_;
    CoreAudioClassStub coreAudio_;
    DWORD coreAudioCookie_ = 0;
};

// The installed server library, a runtime of its own in this process (as another program would have).
struct InstalledServer {
    InstalledServer()
    {
        module = LoadLibraryW(LinuxPathToWindows(DEVICECONTROL_PATH).c_str());
        if (!module) return;
        registerServer = reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(module, "DllRegisterServer"));
        getClassObject = reinterpret_cast<DllGetClassObjectFunction>(GetProcAddress(module, "DllGetClassObject"));
    }
    // Objects from Open run code inside the module, so they must be released before this struct
    // goes away.
    ~InstalledServer()
    {
        if (module) FreeLibrary(module);
    }
    // Returns null when the library did not load, the export is absent or the factory is refused.
    IKVDeviceEnum* Open()
    {
        IClassFactory* factory = nullptr;
        if (!getClassObject || FAILED(getClassObject(CLSID_KIVAServer, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
            return nullptr;
        IKVDeviceEnum* server = nullptr;
        factory->CreateInstance(nullptr, IID_IKVDeviceEnum, reinterpret_cast<void**>(&server));
        factory->Release();
        return server;
    }
    HMODULE module = nullptr;
    DllRegisterServerFunction registerServer = nullptr;
    DllGetClassObjectFunction getClassObject = nullptr;
};
