/*
 * Exercises the COM runtime through its public calls: apartment counting, class activation, task
 * memory, BSTR and variant ownership, and the text form of GUIDs. The activation tests reach one
 * class id by two routes, an InprocServer32 value written by SetServer and a class object
 * registered in the process. LocalFactory and LocalObject keep plain counters that a test can read
 * directly, so a leaked or surplus reference shows up as a wrong number.
 */
#include "platform/com/com_runtime.h"

#include <gtest/gtest.h>

#include "platform/com/guid_string.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/registry_api.h"

namespace {

inline constexpr CLSID CLSID_Local{0xA1B2C3D4, 0x0001, 0x0002, {1, 2, 3, 4, 5, 6, 7, 8}};

// A class object registered in the process, counting what it makes.
struct LocalObject final : IUnknown {
    // Starts at 1 for whoever declares the object. Release only lowers the number and deletes
    // nothing, so an instance can live on the stack or inside the factory.
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!IsEqualIID(riid, IID_IUnknown)) return *object = nullptr, E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};

struct LocalFactory final : IClassFactory {
    ULONG refs = 1;
    // One shared instance answers each creation, which lets a test compare the returned pointer
    // with its address.
    LocalObject made;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return *object = nullptr, E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override
    {
        if (outer) return CLASS_E_NOAGGREGATION;
        // The query adds the caller's reference: made.refs goes from 1 to 2, and the caller's
        // Release brings it back to 1.
        return made.QueryInterface(riid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

// Writes the unnamed value of the class's InprocServer32 key. The size is in bytes and counts the
// terminator of a text. The type is the caller's choice, so a test can store a value that is no
// string at all.
void SetServer(const CLSID& clsid, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    const std::u16string path = u"CLSID\\" + GuidToWideString(clsid) + u"\\InprocServer32";
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

}  // namespace

TEST(ComRuntime, ApartmentsCountTheirInitialisations)
{
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE is still a success and counts, so two CoUninitialize calls must balance the pair.
    // The later S_OK shows that the count went back to zero.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

TEST(ComRuntime, UnregisteredAndUnusableClassesAreNotRegistered)
{
    TempRegistry registry;
    // Starts non-null so that the check below proves a failed creation overwrites the out pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_Local, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    const DWORD number = 7;
    SetServer(CLSID_Local, REG_DWORD, &number, 4);  // not a path
    EXPECT_EQ(CoCreateInstance(CLSID_Local, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    SetServer(CLSID_Local, REG_SZ, u"Local.dll", 20);  // a bare name is never searched for
    EXPECT_EQ(CoCreateInstance(CLSID_Local, nullptr, CLSCTX_ALL, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
    // 24 characters and the terminator make 25 units, hence 50 bytes. A full path whose file is
    // missing gives a different error from an unusable registration.
    SetServer(CLSID_Local, REG_SZ, u"Z:\\nonexistent\\Local.dll", 50);
    EXPECT_EQ(CoCreateInstance(CLSID_Local, nullptr, CLSCTX_ALL, IID_IUnknown, &object), CO_E_DLLNOTFOUND);
}

TEST(ComRuntime, ClassObjectsOfTheProcessComeFirst)
{
    TempRegistry registry;
    LocalFactory factory;
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_Local, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EXPECT_EQ(factory.refs, 2u);
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Local, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    EXPECT_EQ(object, &factory.made);
    object->Release();
    EXPECT_EQ(factory.refs, 2u);  // the factory taken for the call was let go again
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(factory.refs, 1u);
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
}

TEST(TaskMemoryAndStrings, BstrCarriesItsLengthAndVariantsFreeWhatTheyOwn)
{
    BSTR text = SysAllocStringLen(u"ab\0cd", 5);  // may hold a NUL
    EXPECT_EQ(SysStringLen(text), 5u);
    EXPECT_EQ(SysStringByteLen(text), 10u);
    EXPECT_EQ(text[5], 0);
    EXPECT_EQ(SysStringLen(nullptr), 0u);

    VARIANT a, b;
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_BSTR;
    // The variant owns the string from here on; VariantClear frees it, so the test makes no
    // SysFreeString call.
    a.bstrVal = text;
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_NE(b.bstrVal, a.bstrVal);
    EXPECT_EQ(SysStringLen(b.bstrVal), 5u);
    EXPECT_EQ(VariantClear(&a), S_OK);
    EXPECT_EQ(a.vt, VT_EMPTY);
    EXPECT_EQ(VariantClear(&b), S_OK);

    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_LPWSTR;
    value.pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc(8));
    EXPECT_EQ(PropVariantClear(&value), S_OK);  // freed: the sanitizer build would report a leak
    EXPECT_EQ(value.vt, VT_EMPTY);
    value.vt = 0x0FFF;
    EXPECT_EQ(PropVariantClear(&value), DISP_E_BADVARTYPE);
}

TEST(GuidStrings, RegistryFormBothWays)
{
    const CLSID clsid{0x06DE7160, 0xFCD9, 0x40EE, {0xBD, 0x0C, 0x65, 0xFE, 0x5A, 0x70, 0xA6, 0x98}};
    WCHAR text[39];
    ASSERT_EQ(StringFromGUID2(clsid, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{06DE7160-FCD9-40EE-BD0C-65FE5A70A698}");
    // The text needs 38 characters and a terminator. One unit too few gives 0, and the comparison
    // further down relies on text still holding the earlier result.
    EXPECT_EQ(StringFromGUID2(clsid, text, 38), 0);
    CLSID back{};
    EXPECT_EQ(CLSIDFromString(u"{06de7160-fcd9-40ee-bd0c-65fe5a70a698}", &back), S_OK);
    EXPECT_EQ(back, clsid);
    EXPECT_EQ(CLSIDFromString(u"06DE7160-FCD9-40EE-BD0C-65FE5A70A698", &back), CO_E_CLASSSTRING);
    LPWSTR allocated = nullptr;
    ASSERT_EQ(StringFromCLSID(clsid, &allocated), S_OK);
    EXPECT_EQ(std::u16string(allocated), std::u16string(text));
    CoTaskMemFree(allocated);
}
