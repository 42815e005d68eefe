/*
 * Exercises a control's automation interface, its events and its class factory through a small
 * control with four methods and one event. Calls enter through IDispatch, first by name and then
 * by id, and the dispatch map converts VARIANT arguments to the C++ parameter types and the result
 * back. Events leave through a connection point to sinks that record them. The factory test
 * creates an object, watches the unload answer change with it, then writes and removes the class's
 * registry entries.
 */
#include "platform/mfc/ole_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/wide_string.h"
#include "platform/com/guid_string.h"
#include "platform/registry/temp_registry.h"
#include "platform/win32/registry_api.h"

namespace {

// These ids differ only in their first field, which is enough to tell them apart; kOther is the
// one that nothing here implements.
inline constexpr IID kProbeDispatch{0x5A5A0001, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr IID kProbeEvents{0x5A5A0002, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr CLSID kProbeClass{0x5A5A0003, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr GUID kProbeLib{0x5A5A0004, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr IID kOther{0x5A5A0005, 0, 0, {1, 1, 1, 1, 1, 1, 1, 1}};

class ProbeControl : public COleControl {
public:
    // The second id is the one FindConnectionPoint must accept for this control's events.
    ProbeControl() { InitializeIIDs(&kProbeDispatch, &kProbeEvents); }
    // The two parameter types differ so that the map has to convert each argument to its own type.
    long Add(long a, short b) { return a + b; }
    float Half(float v) { return v / 2; }
    // The new BSTR passes to the caller, who frees it with VariantClear on the result.
    BSTR Echo(long n) { return SysAllocString(Utf8ToUtf16Lossy(std::to_string(n)).c_str()); }
    long Fire(long v)
    {
        // Two different values let a sink check the argument order: Fire(5) sends 5, then 10.
        FireEvent(1, {AfxEventArg(v), AfxEventArg(v * 2)});
        return 0;
    }

    DECLARE_DISPATCH_MAP()
    DECLARE_EVENT_MAP()

protected:
    HRESULT GetTypeLib(ITypeLib**) override { return E_NOTIMPL; }
};

// The number in each entry is the id that Invoke takes. Names match without regard to case, as the
// call to "add" shows.
BEGIN_DISPATCH_MAP(ProbeControl)
DISP_FUNCTION_ID("Add", 1, Add)
DISP_FUNCTION_ID("Half", 2, Half)
DISP_FUNCTION_ID("Echo", 3, Echo)
DISP_FUNCTION_ID("Fire", 4, Fire)
END_DISPATCH_MAP()

BEGIN_EVENT_MAP(ProbeControl)
EVENT_CUSTOM_ID("Changed", 1)
END_EVENT_MAP()

// An event sink that records what it hears.
struct Sink final : IDispatch {
    // Starts at 1 for the test's own hold on a stack object. Release only counts and does not
    // delete, so a return to 1 means the control has given back its references.
    ULONG refs = 1;
    std::vector<std::pair<DISPID, std::vector<LONG>>> heard;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // The events interface is called through IDispatch, so the same pointer serves all three
        // ids. On refusal the out pointer is set to null, as COM requires.
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != kProbeEvents) return *object = nullptr, E_NOINTERFACE;
        *object = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override
    {
        std::vector<LONG> args;
        // DISPPARAMS holds arguments last first, so walking down from the end restores call order:
        // {10, 5} is recorded as {5, 10}. Testing before the decrement keeps the unsigned index
        // from wrapping when there are no arguments.
        for (UINT i = p->cArgs; i-- > 0;) args.push_back(p->rgvarg[i].lVal);
        heard.emplace_back(id, args);
        return S_OK;
    }
};

// Looks the name up and then invokes by id, as a script host does. The caller gives arguments in
// reverse, so Add(40, 2) is {Double(2), Double(40)}. A failed lookup is returned without calling
// Invoke.
HRESULT Call(IDispatch* d, const char16_t* name, std::vector<VARIANT> argsLastFirst, VARIANT* result)
{
    // GetIDsOfNames takes writable strings, so the literal is copied first.
    std::u16string n = name;
    LPOLESTR names[1] = {n.data()};
    DISPID id = 0;
    HRESULT hr = d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    if (FAILED(hr)) return hr;
    DISPPARAMS params{argsLastFirst.data(), nullptr, static_cast<UINT>(argsLastFirst.size()), 0};
    UINT argError = 0;
    return d->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, result, nullptr, &argError);
}

VARIANT Long(LONG v)
{
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

VARIANT Double(double v)
{
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_R8;
    x.dblVal = v;
    return x;
}

COleControl* MakeProbe() { return new ProbeControl; }

}  // namespace

TEST(COleControl, DispatchMapConvertsArgumentsAndResults)
{
    // The test owns the object's first reference. Release returning 0 at the end shows that
    // neither the good nor the failed calls kept one.
    IDispatch* d = new ProbeControl;
    VARIANT r;
    VariantInit(&r);
    // Script numbers come as doubles; Add(40, 2) takes them as long and short.
    ASSERT_EQ(Call(d, u"add", {Double(2), Double(40)}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_I4);
    EXPECT_EQ(r.lVal, 42);
    // The long 3 becomes the float 3.0, and half of it returns as a VT_R4 of 1.5.
    ASSERT_EQ(Call(d, u"Half", {Long(3)}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_R4);
    EXPECT_FLOAT_EQ(r.fltVal, 1.5f);
    ASSERT_EQ(Call(d, u"Echo", {Long(77)}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(r.bstrVal), u"77");
    VariantClear(&r);

    EXPECT_EQ(Call(d, u"Jump", {}, &r), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(Call(d, u"Add", {Long(1)}, &r), DISP_E_BADPARAMCOUNT);
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"many");
    EXPECT_EQ(Call(d, u"Half", {text}, &r), DISP_E_TYPEMISMATCH);
    VariantClear(&text);
    // Last first, so 1e12 is the short parameter b. It is out of range, and the call must fail
    // rather than pass a cut-down number.
    EXPECT_EQ(Call(d, u"Add", {Double(1e12), Long(1)}, &r), DISP_E_TYPEMISMATCH);
    // The parameters are null here, so the unknown id has to be rejected before they are read.
    EXPECT_EQ(d->Invoke(99, GUID_NULL, 0, DISPATCH_METHOD, nullptr, &r, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(d->Release(), 0u);
}

TEST(COleControl, EventsReachEveryConnectedSinkUntilItDisconnects)
{
    auto* control = new ProbeControl;
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(kOther, &point), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(kProbeEvents, &point), S_OK);
    Sink a, b;
    DWORD ca = 0, cb = 0;
    ASSERT_EQ(point->Advise(&a, &ca), S_OK);
    ASSERT_EQ(point->Advise(&b, &cb), S_OK);
    // Distinct cookies let Unadvise remove one sink and leave the other connected.
    EXPECT_NE(ca, cb);
    VARIANT r;
    ASSERT_EQ(Call(control, u"Fire", {Long(5)}, &r), S_OK);
    ASSERT_EQ(a.heard.size(), 1u);
    EXPECT_EQ(a.heard[0].first, 1);
    EXPECT_EQ(a.heard[0].second, (std::vector<LONG>{5, 10}));
    EXPECT_EQ(b.heard.size(), 1u);
    ASSERT_EQ(point->Unadvise(ca), S_OK);
    EXPECT_EQ(point->Unadvise(ca), CONNECT_E_NOCONNECTION);
    // Only b is still connected, so its count goes to 2 while a stays at 1.
    control->Fire(6);
    EXPECT_EQ(a.heard.size(), 1u);
    EXPECT_EQ(b.heard.size(), 2u);
    EXPECT_EQ(a.refs, 1u);
    point->Release();
    container->Release();
    // b is still connected at this point, so destroying the control has to release it.
    EXPECT_EQ(control->Release(), 0u);
    EXPECT_EQ(b.refs, 1u);  // the control let its sink go
}

TEST(COleObjectFactory, CreatesRegistersAndCountsObjects)
{
    // Declared first, so it is in place before the factory and outlives it.
    TempRegistry registry;
    struct Factory : COleObjectFactory {
        Factory() : COleObjectFactory(kProbeClass, &MakeProbe, u"PROBE.ProbeCtrl.1") {}
        // UpdateRegistryAll reaches this override with TRUE to register and FALSE to unregister.
        BOOL UpdateRegistry(BOOL registering) override
        {
            return registering ? AfxOleRegisterControlClass(AfxGetInstanceHandle(), kProbeClass, GetProgID(), 1000, 2000,
                                                            afxRegInsertable | afxRegApartmentThreading, 0x20491, kProbeLib, 1, 0)
                               : AfxOleUnregisterClass(kProbeClass, GetProgID());
        }
    } factory;
    IClassFactory* cf = nullptr;
    ASSERT_EQ(COleObjectFactory::GetClassObject(kProbeClass, IID_IClassFactory, reinterpret_cast<void**>(&cf)), S_OK);
    EXPECT_EQ(COleObjectFactory::GetClassObject(kOther, IID_IClassFactory, reinterpret_cast<void**>(&cf)),
              CLASS_E_CLASSNOTAVAILABLE);
    IDispatch* d = nullptr;
    ASSERT_EQ(factory.CreateInstance(nullptr, kProbeDispatch, reinterpret_cast<void**>(&d)), S_OK);
    // The live object holds the library in memory; releasing it turns the answer into S_OK.
    EXPECT_EQ(COleObjectFactory::CanUnloadNow(), S_FALSE);
    d->Release();
    EXPECT_EQ(COleObjectFactory::CanUnloadNow(), S_OK);

    ASSERT_TRUE(COleObjectFactory::UpdateRegistryAll(TRUE));
    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID(u"PROBE.ProbeCtrl.1", &found), S_OK);
    EXPECT_EQ(found, kProbeClass);
    HKEY h = nullptr;
    const std::u16string key = u"CLSID\\" + GuidToWideString(kProbeClass);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, (key + u"\\MiscStatus\\1").c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
    WCHAR text[64] = {};
    DWORD size = sizeof text;
    ASSERT_EQ(RegQueryValueExW(h, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    // The status bits are stored as decimal text: 0x20491 is 131072 + 1169 = 132241.
    EXPECT_EQ(std::u16string(text), u"132241");
    RegCloseKey(h);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, (key + u"\\InprocServer32").c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
    // The previous query replaced size with the bytes it returned, 14 for "132241" and its
    // terminator. "Apartment" needs 20, so without this reset the next query would fail.
    size = sizeof text;
    ASSERT_EQ(RegQueryValueExW(h, u"ThreadingModel", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"Apartment");
    RegCloseKey(h);
    // Only the key's presence matters; it comes from the afxRegInsertable flag.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, (key + u"\\Insertable").c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
    RegCloseKey(h);

    ASSERT_TRUE(COleObjectFactory::UpdateRegistryAll(FALSE));
    EXPECT_EQ(CLSIDFromProgID(u"PROBE.ProbeCtrl.1", &found), CO_E_CLASSSTRING);
    EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
}
