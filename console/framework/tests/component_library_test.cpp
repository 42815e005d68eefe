// The probe component library, built by the project, registered, found, created and unloaded as the
// consoles are.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/framework/tests/probe/probe_component.h"
#include "outside/linkbase/linkbase.h"
#include "platform/com/com_runtime.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

namespace {

// Loads the probe library directly and registers it through its own export, so the tests can use
// the normal creation calls and still ask the library whether it may be unloaded. A failed
// assertion in SetUp skips the test body, but TearDown runs all the same.
class ComponentLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path_ = LinuxPathToWindows(PROBE_COMPONENT_PATH);
        library_ = LoadLibraryW(path_.c_str());
        ASSERT_NE(library_, nullptr);
        canUnloadNow_ = reinterpret_cast<DllCanUnloadNowFunction>(GetProcAddress(library_, "DllCanUnloadNow"));
        getClassObject_ = reinterpret_cast<DllGetClassObjectFunction>(GetProcAddress(library_, "DllGetClassObject"));
        auto registerServer = reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(library_, "DllRegisterServer"));
        ASSERT_TRUE(canUnloadNow_ && getClassObject_ && registerServer);
        ASSERT_EQ(registerServer(), S_OK);
    }
    void TearDown() override
    {
        // Libraries held by the creation calls go first and the fixture's own reference last,
        // because the two function pointers below lead into that library.
        KVFreeUnusedLibraries();
        FreeLibrary(library_);
    }

    // Exists before SetUp registers the component and lasts until after TearDown, so the
    // registration stays in the temporary registry throughout.
    TempRegistry registry_;
    std::u16string path_;
    HMODULE library_ = nullptr;
    DllCanUnloadNowFunction canUnloadNow_ = nullptr;
    DllGetClassObjectFunction getClassObject_ = nullptr;
};

}  // namespace

TEST_F(ComponentLibraryTest, RegisteredComponentIsFoundInItsCategoryWithItsName)
{
    // Without a buffer the call only reports the count. Checking that it is 1 matters before the
    // second call, because found has room for a single id.
    UINT count = 0;
    ASSERT_EQ(KVEnumComponents(u"Category_Studio", nullptr, &count), KVINTRFC_OK);  // registered as "CATEGORY_Studio"
    ASSERT_EQ(count, 1u);
    CLSID found{};
    ASSERT_EQ(KVEnumComponents(u"Category_Studio", &found, &count), KVINTRFC_OK);
    EXPECT_EQ(found, CLSID_ProbeComponent);
    WCHAR name[128];
    ASSERT_EQ(KVGetComponentFriendlyName(CLSID_ProbeComponent, name, 128, nullptr), KVINTRFC_OK);
    EXPECT_EQ(std::u16string(name), u"Framework Probe Component");
    std::u16string server;
    ASSERT_EQ(GetInprocServerPath(CLSID_ProbeComponent, &server), S_OK);
    EXPECT_EQ(server, path_);
}

TEST_F(ComponentLibraryTest, CreatedThroughItsFactoryAndUnloadableOnlyWhenNothingHoldsIt)
{
    IProbe* probe = nullptr;
    ASSERT_EQ(KVCreateInstance(CLSID_ProbeComponent, nullptr, 0, IID_IProbe, reinterpret_cast<void**>(&probe)),
              KVINTRFC_OK);
    EXPECT_EQ(probe->Bump(), 1);
    EXPECT_EQ(probe->Bump(), 2);
    // The living object alone must keep the library in memory.
    EXPECT_EQ(canUnloadNow_(), S_FALSE);

    // The library finds its own folder and loads the resource library beside it by absolute path.
    WCHAR folder[MAX_PATH];
    ASSERT_EQ(probe->GetFolder(folder, MAX_PATH), S_OK);
    // The folder is expected without its trailing backslash.
    EXPECT_EQ(std::u16string(folder), path_.substr(0, path_.find_last_of(u'\\')));
    WCHAR text[64];
    ASSERT_EQ(probe->LoadText(2, text, 64), S_OK);
    EXPECT_EQ(std::u16string(text), u"Probe component text");

    // A lock held through a class object keeps the library too.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(getClassObject_(CLSID_ProbeComponent, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    // The lock belongs to the library and not to this factory object: it outlasts the release of
    // the factory, and a second factory can undo it. An unbalanced LockServer(TRUE) would keep the
    // library loaded.
    factory->LockServer(TRUE);
    factory->Release();
    // This was the last reference to the object, so from here only the lock answers S_FALSE.
    EXPECT_EQ(probe->Release(), 0u);
    EXPECT_EQ(canUnloadNow_(), S_FALSE);
    ASSERT_EQ(getClassObject_(CLSID_ProbeComponent, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    factory->LockServer(FALSE);
    factory->Release();
    EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(ComponentLibraryTest, CoCreateInstanceUsesTheSameRegistration)
{
    IProbe* probe = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ProbeComponent, nullptr, CLSCTX_INPROC_SERVER, IID_IProbe,
                               reinterpret_cast<void**>(&probe)),
              S_OK);
    // A count that starts at 1 again shows that this is a new object with its own state.
    EXPECT_EQ(probe->Bump(), 1);
    probe->Release();
    CoFreeUnusedLibraries();

    auto unregisterServer = reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(library_, "DllUnregisterServer"));
    ASSERT_EQ(unregisterServer(), S_OK);
    // Creation goes by the registration: it fails now although the fixture still has the library
    // loaded.
    EXPECT_EQ(CoCreateInstance(CLSID_ProbeComponent, nullptr, CLSCTX_INPROC_SERVER, IID_IProbe,
                               reinterpret_cast<void**>(&probe)),
              REGDB_E_CLASSNOTREG);
    // Starts at a wrong value, so the 0 below must have been written by the call. An empty
    // category counts as success.
    UINT count = 5;
    EXPECT_EQ(KVEnumComponents(u"CATEGORY_Studio", nullptr, &count), KVINTRFC_OK);
    EXPECT_EQ(count, 0u);
}

TEST_F(ComponentLibraryTest, AggregationIsRefusedForAnythingButIUnknown)
{
    // An outer object on the stack, so its reference counts are fixed numbers and it is not
    // deleted. COM lets an aggregating caller ask for nothing but IUnknown at creation, so the
    // request for IID_IProbe has to fail.
    struct Outer final : IUnknown {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
    } outer;
    void* object = nullptr;
    EXPECT_EQ(KVCreateInstance(CLSID_ProbeComponent, &outer, 0, IID_IProbe, &object), KVINTRFC_FAILED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(canUnloadNow_(), S_OK);  // nothing was created
}
