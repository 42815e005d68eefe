/*
 * Checks that a library loaded at run time works with the same handles, last error, virtual clock
 * and COM class table as the program that loaded it. The fixture registers the probe library,
 * creates its object through Linkbase and hands the pointer to each test, which changes a state on
 * one side and reads it back on the other. TearDown releases that object before it asks for unused
 * libraries to be freed.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "outside/linkbase/linkbase.h"
#include "outside/linkbase/tests/probe/shared_state_probe.h"
#include "platform/com/com_runtime.h"
#include "platform/registry/temp_registry.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/device_io.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"
#include "platform/win32/sync_objects.h"

namespace {

inline constexpr CLSID CLSID_ProgramClass{0x5a3c1e09, 0x41d2, 0x4b6e, {0x9c, 0x21, 0x6f, 0x30, 0x8d, 0x17, 0xa4, 0x52}};

// A class object the program registers in its own class table.
class ProgramFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a local of the test that uses it, so the count is only kept and never deletes
    // the object.
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
    LONG refs = 1;
};

// The probe library is loaded the way consoles are: registered, then created through Linkbase.
class SharedStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HMODULE module = LoadLibraryW(LinuxPathToWindows(SHARED_STATE_PROBE_PATH).c_str());
        ASSERT_NE(module, nullptr);
        ASSERT_EQ(KVRegisterServerEx(module, CLSID_SharedStateProbe, u"Shared State Probe", nullptr, nullptr, nullptr,
                                     TRUE),
                  KVINTRFC_OK);
        // This module handle served the registration alone; the probe is created next from its
        // CLSID.
        FreeLibrary(module);
        ASSERT_EQ(KVCreateInstance(CLSID_SharedStateProbe, nullptr, CLSCTX_INPROC_SERVER, IID_ISharedStateProbe,
                                   reinterpret_cast<void**>(&probe_)),
                  KVINTRFC_OK);
        ASSERT_NE(probe_, nullptr);
    }
    void TearDown() override
    {
        // TearDown runs even when an assertion ended SetUp early, so the pointer may still be null
        // here.
        if (probe_) probe_->Release();
        KVFreeUnusedLibraries();
    }

    TempRegistry registry_;
    ISharedStateProbe* probe_ = nullptr;
};

TEST_F(SharedStateTest, AHandleMadeOnEitherSideWorksOnTheOther)
{
    // Manual reset (TRUE) keeps the event signalled after a wait; not signalled at first (FALSE)
    // makes the wait before Signal time out.
    HANDLE programs = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(programs, nullptr);
    EXPECT_EQ(WaitForSingleObject(programs, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(probe_->Signal(programs));
    EXPECT_EQ(WaitForSingleObject(programs, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(probe_->Close(programs));
    // Closed by the library, the handle is gone for the program too.
    EXPECT_FALSE(SetEvent(programs));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    HANDLE libraries = probe_->CreateSignal();
    ASSERT_NE(libraries, nullptr);
    EXPECT_EQ(WaitForSingleObject(libraries, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(libraries));
    EXPECT_EQ(WaitForSingleObject(libraries, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(libraries));
    EXPECT_FALSE(probe_->Signal(libraries));
}

TEST_F(SharedStateTest, TheLibraryReadsTheProgramsLastError)
{
    SetLastError(0x1234);
    EXPECT_EQ(probe_->LastError(), 0x1234u);
    // The library's own failure is what the program reads next.
    EXPECT_FALSE(probe_->Signal(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(SharedStateTest, OneClockMovesForBoth)
{
    // With the clock moved by hand, no time passes between the two reads, so they can be compared
    // for equality.
    kernel_host::ManualClockScope manual;
    const LONGLONG before = probe_->ClockNow();
    EXPECT_EQ(before, kernel_host::VirtualClock::Now());
    kernel_host::VirtualClock::Advance(std::chrono::seconds(90));
    // The clock counts units of 100 ns: 90 s times 10,000,000 is 900,000,000.
    EXPECT_EQ(probe_->ClockNow(), before + 900000000);
}

TEST_F(SharedStateTest, TheLibraryFindsAClassTheProgramRegistered)
{
    ASSERT_EQ(CoInitializeEx(nullptr, 0), S_OK);
    ProgramFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_ProgramClass, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    IUnknown* found = nullptr;
    EXPECT_EQ(probe_->FindClassObject(CLSID_ProgramClass, &found), S_OK);
    // The very pointer that was registered comes back, so both sides look into one class table.
    EXPECT_EQ(found, static_cast<IUnknown*>(&factory));
    if (found) found->Release();
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // Once the program revokes the class, the library must fail to find it as well.
    EXPECT_NE(probe_->FindClassObject(CLSID_ProgramClass, &found), S_OK);
    CoUninitialize();
}

}  // namespace
