/*
 * Lets a test act as the page that hosts the control. Calls go out through Call, which the typed
 * helpers wrap to check and unpack the result. Events come back through the sink that
 * SofaviewBinding connects in SetUp, and they gather there until Events() pumps this thread's
 * messages and takes them. A test that skips Events() before a change may therefore find older
 * events in its next batch.
 */
#pragma once
// A page's side of the control in the tests: the control created by its ProgID with an event sink connected,
// its methods called through IDispatch, and the events it fired heard once this thread pumps.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/framework/testing/server/device_server_fixture.h"
#include "outside/devicecontrol/dcs_test.h"
#include "platform/com/automation.h"
#include "platform/com/com_runtime.h"
#include "platform/win32/module.h"
#include "platform/win32/path_map.h"

namespace sofaview_test {

// The name is taken by value because GetIDsOfNames wants a writable pointer. The result is handed
// over uncleared, so a caller that gets a string must free it, as Text does.
inline VARIANT Call(IDispatch* d, std::u16string name, std::vector<VARIANT> args = {})
{
    LPOLESTR names[1] = {name.data()};
    DISPID id = 0;
    VARIANT r;
    VariantInit(&r);
    EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    // IDispatch expects the last argument first: {Arg(2), ArgFloat(3.0f)} is sent with 3.0 in
    // rgvarg[0] and 2 in rgvarg[1].
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    EXPECT_EQ(d->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, &r, nullptr, nullptr), S_OK);
    return r;
}

inline LONG Long(IDispatch* d, const std::u16string& name, std::vector<VARIANT> args = {})
{
    const VARIANT r = Call(d, name, std::move(args));
    EXPECT_EQ(r.vt, VT_I4);
    return r.lVal;
}

inline float Float(IDispatch* d, const std::u16string& name, std::vector<VARIANT> args = {})
{
    const VARIANT r = Call(d, name, std::move(args));
    EXPECT_EQ(r.vt, VT_R4);
    return r.fltVal;
}

inline std::u16string Text(IDispatch* d, const std::u16string& name, std::vector<VARIANT> args = {})
{
    VARIANT r = Call(d, name, std::move(args));
    EXPECT_EQ(r.vt, VT_BSTR);
    // The string is copied before VariantClear frees the BSTR, and a null BSTR counts as empty.
    std::u16string s = r.vt == VT_BSTR && r.bstrVal ? r.bstrVal : u"";
    VariantClear(&r);
    return s;
}

inline VARIANT Arg(LONG v)
{
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

// Starts from an initialised VARIANT and then changes both the type tag and the matching union
// member; the two must agree, since the receiver reads the member that vt names.
inline VARIANT ArgShort(SHORT v)
{
    VARIANT x = Arg(0);
    x.vt = VT_I2;
    x.iVal = v;
    return x;
}

inline VARIANT ArgFloat(float v)
{
    VARIANT x = Arg(0);
    x.vt = VT_R4;
    x.fltVal = v;
    return x;
}

// Used both to find the connection point and to answer the sink's QueryInterface, so it must equal
// the control's event interface id.
inline constexpr IID kEventsIid{0x6DF0C76E, 0x8E2C, 0x4261, {0xB5, 0xDB, 0xCE, 0x7A, 0x71, 0x67, 0xB0, 0x95}};

// The page's side of the events: each one heard with its first value (0 for an event without one).
struct Heard {
    DISPID Id;
    LONG Value;
};

// Records events instead of acting on them. It is a plain member of the fixture, so its lifetime
// is the fixture's and not governed by COM references.
class EventSink final : public IDispatch {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // The event interface is a dispinterface, so the same IDispatch pointer serves for it.
        if (riid != IID_IUnknown && riid != IID_IDispatch && riid != kEventsIid) return *object = nullptr, E_NOINTERFACE;
        *object = this;
        return S_OK;
    }
    // Fixed counts: releasing the sink never deletes it, which would be wrong for an object not
    // made with new.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override
    {
        LONG value = 0;
        // Events with no arguments, or whose rgvarg[0] is not a VT_I4, are recorded with 0.
        if (params && params->cArgs && params->rgvarg[0].vt == VT_I4) value = params->rgvarg[0].lVal;
        heard.push_back({id, value});
        return S_OK;
    }
    std::vector<Heard> heard;
};

// Builds on the device server fixture and leaves a registered, created and connected control in
// control_, not yet initialised with InitDriver.
class SofaviewBinding : public DeviceServerFixture {
protected:
    void SetUp() override
    {
        DeviceServerFixture::SetUp();
        module_ = LoadLibraryW(LinuxPathToWindows(SOFAVIEW_PATH).c_str());
        ASSERT_NE(module_, nullptr);
        const auto reg = reinterpret_cast<DllRegisterServerFunction>(GetProcAddress(module_, "DllRegisterServer"));
        ASSERT_TRUE(reg);
        // Registration must come before the ProgID lookup, which reads the entries it writes.
        ASSERT_EQ(reg(), S_OK);
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(u"SOFAVIEW.SofaviewCtrl.1", &clsid), S_OK);
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&control_)),
                  S_OK);
        IConnectionPointContainer* container = nullptr;
        ASSERT_EQ(control_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
        ASSERT_EQ(container->FindConnectionPoint(kEventsIid, &point_), S_OK);
        // The container was needed just to find the point; point_ is kept because Unadvise needs
        // it together with cookie_.
        container->Release();
        ASSERT_EQ(point_->Advise(&sink_, &cookie_), S_OK);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the sink is disconnected first, then the control goes, and the
        // library is unloaded once its objects are released. The null checks matter because
        // TearDown also runs when SetUp stopped at a failed assertion.
        if (point_) {
            point_->Unadvise(cookie_);
            point_->Release();
        }
        if (control_) control_->Release();
        DcsTest::Drain();
        if (module_) FreeLibrary(module_);
        DeviceServerFixture::TearDown();
    }
    // Core audio taken away: the system has no endpoints.
    void NoEndpoints()
    {
        // The qualified name is needed: this class has its own cookie_, the one for the event
        // connection, which hides the base's.
        CoRevokeClassObject(CoreAudioFixture::cookie_);
        CoreAudioFixture::cookie_ = 0;
    }
    // What the server delivered reaches the notification window, whose handlers fire on this thread.
    std::vector<Heard> Events()
    {
        // Pending deliveries are flushed and drained before the message loop, so that the messages
        // they post are already queued when it runs. PeekMessageW does not wait, so later ones are
        // left for the next call.
        CoreAudioSim_Flush();
        DcsTest::Drain();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        // Hands over the batch and leaves the sink empty, so an event is returned once.
        return std::exchange(sink_.heard, {});
    }

    HMODULE module_ = nullptr;
    IDispatch* control_ = nullptr;
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
    EventSink sink_;
};


// Cuts the control's list texts at "~@~". For "A~@~B" the separator is found at 1, the next search
// starts at 4, and the result is A and B. An empty text gives no entries, while a trailing
// separator gives a last empty one.
inline std::vector<std::u16string> Split(const std::u16string& list)
{
    std::vector<std::u16string> out;
    for (size_t at = 0; !list.empty();) {
        const size_t next = list.find(u"~@~", at);
        out.push_back(list.substr(at, next == std::u16string::npos ? std::u16string::npos : next - at));
        if (next == std::u16string::npos) break;
        at = next + 3;
    }
    return out;
}

}  // namespace sofaview_test
