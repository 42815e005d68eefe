#pragma once
// The OLE control subset: COleControl (IDispatch over a dispatch map, events fired through its one
// connection point to every connected sink, an interface map for more interfaces), the class factory
// COleObjectFactory (COleObjectFactoryEx) with the module's list of factories, and the Afx registration
// calls of a control library.
#include <atomic>
#include <initializer_list>
#include <map>
#include <type_traits>

#include "platform/com/automation.h"
#include "platform/mfc/cmd_target.h"

class COleControl;

// One method of the dispatch map; invoke converts the arguments (rgvarg holds them last first), calls the
// member and puts its result into the result variant (when the caller gave one).
using AFX_DISPATCH_THUNK = HRESULT (*)(COleControl* control, DISPPARAMS* params, VARIANT* result, UINT* argError);
struct AFX_DISPMAP_ENTRY {
    const char16_t* name;  // null ends the map
    DISPID id;
    AFX_DISPATCH_THUNK invoke;
};

namespace afx_dispatch {

template <typename T> struct Arg;
template <> struct Arg<long> {
    static constexpr VARTYPE vt = VT_I4;
    static long Get(const VARIANT& v) { return v.lVal; }
};
template <> struct Arg<short> {
    static constexpr VARTYPE vt = VT_I2;
    static short Get(const VARIANT& v) { return v.iVal; }
};
template <> struct Arg<float> {
    static constexpr VARTYPE vt = VT_R4;
    static float Get(const VARIANT& v) { return v.fltVal; }
};

inline void PutResult(VARIANT* out, long v) { out->vt = VT_I4, out->lVal = v; }
inline void PutResult(VARIANT* out, float v) { out->vt = VT_R4, out->fltVal = v; }
inline void PutResult(VARIANT* out, BSTR v) { out->vt = VT_BSTR, out->bstrVal = v; }

template <auto Member> struct Thunk;
template <typename C, typename R, typename... A, R (C::*Member)(A...)> struct Thunk<Member> {
    static HRESULT Invoke(COleControl* control, DISPPARAMS* params, VARIANT* result, UINT* argError)
    {
        constexpr UINT count = sizeof...(A);
        if (!params || params->cArgs != count) return DISP_E_BADPARAMCOUNT;
        VARIANT converted[count + 1];
        for (auto& v : converted) VariantInit(&v);
        constexpr VARTYPE types[count + 1] = {Arg<A>::vt..., VT_EMPTY};
        for (UINT i = 0; i < count; ++i) {
            // Argument i sits at rgvarg[count - 1 - i].
            if (FAILED(VariantChangeType(&converted[i], &params->rgvarg[count - 1 - i], 0, types[i]))) {
                if (argError) *argError = count - 1 - i;
                return DISP_E_TYPEMISMATCH;
            }
        }
        return Call(static_cast<C*>(control), converted, result, std::index_sequence_for<A...>{});
    }

    template <size_t... I>
    static HRESULT Call(C* self, VARIANT* args, VARIANT* result, std::index_sequence<I...>)
    {
        if constexpr (std::is_void_v<R>) {
            (self->*Member)(Arg<A>::Get(args[I])...);
        } else {
            R value = (self->*Member)(Arg<A>::Get(args[I])...);
            if (result) {
                VariantInit(result);
                PutResult(result, value);
            } else if constexpr (std::is_same_v<R, BSTR>) {
                SysFreeString(value);
            }
        }
        return S_OK;
    }
};

}  // namespace afx_dispatch

#define DECLARE_DISPATCH_MAP() \
protected:                     \
    const AFX_DISPMAP_ENTRY* GetDispatchMap() const override;

#define BEGIN_DISPATCH_MAP(theClass) \
    const AFX_DISPMAP_ENTRY* theClass::GetDispatchMap() const \
    {                                                         \
        using ThisClass = theClass;                           \
        static const AFX_DISPMAP_ENTRY entries[] = {
#define DISP_FUNCTION_ID(name, id, member) {u"" name, id, &afx_dispatch::Thunk<&ThisClass::member>::Invoke},
#define END_DISPATCH_MAP()  \
    {nullptr, 0, nullptr}}; \
    return entries;         \
    }

// The event map: names and DISPIDs of the events the control fires (for the host's and tools' reading).
struct AFX_EVENTMAP_ENTRY {
    const char16_t* name;  // null ends the map
    DISPID id;
};
#define DECLARE_EVENT_MAP() \
protected:                  \
    const AFX_EVENTMAP_ENTRY* GetEventMap() const override;
#define BEGIN_EVENT_MAP(theClass) \
    const AFX_EVENTMAP_ENTRY* theClass::GetEventMap() const \
    {                                                       \
        static const AFX_EVENTMAP_ENTRY entries[] = {
#define EVENT_CUSTOM_ID(name, id) {u"" name, id},
#define END_EVENT_MAP() \
    {nullptr, 0}};      \
    return entries;     \
    }

class COleControl : public CCmdTarget, public IDispatch, public IConnectionPointContainer {
public:
    COleControl();
    ~COleControl() override;
    COleControl(const COleControl&) = delete;
    COleControl& operator=(const COleControl&) = delete;

    // The control's dispatch interface and event interface.
    void InitializeIIDs(const IID* dispatch, const IID* events);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetTypeInfoCount(UINT* count) override;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   UINT* argError) override;

    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // Calls the event on every connected sink, with the arguments in order; a sink's failure does not stop
    // the others.
    void FireEvent(DISPID id, std::initializer_list<VARIANT> args);
    // The number of sinks connected.
    size_t ConnectedSinks() const { return sinks_.size(); }

    // The framework's control flags (windowless activation among them).
    static constexpr DWORD windowlessActivate = 0x10;
    virtual DWORD GetControlFlags() { return 0; }
    // The control's persistent version (high word major, low word minor).
    virtual DWORD GetControlVersion() const { return 0x10000; }

protected:
    virtual const AFX_DISPMAP_ENTRY* GetDispatchMap() const = 0;
    virtual const AFX_EVENTMAP_ENTRY* GetEventMap() const = 0;
    // The interface map: further interfaces the control answers (AddRef'd), null for none.
    virtual IUnknown* QueryExtraInterface(REFIID riid);
    // The control's type library and the type information of its dispatch interface.
    virtual HRESULT GetTypeLib(ITypeLib** lib) = 0;

private:
    class EventPoint;

    std::atomic<ULONG> refs_{1};
    IID dispatch_{};
    IID events_{};
    EventPoint* point_;
    std::map<DWORD, IDispatch*> sinks_;
    DWORD nextCookie_ = 1;
};

// A value for FireEvent.
inline VARIANT AfxEventArg(long value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// The module's class factories: each is constructed statically and listed for DllGetClassObject and the
// registration of every class.
class COleObjectFactory : public IClassFactory {
public:
    using Creator = COleControl* (*)();
    COleObjectFactory(REFCLSID clsid, Creator create, LPCWSTR progId);
    virtual ~COleObjectFactory();

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override;
    HRESULT LockServer(BOOL lock) override;

    const CLSID& GetClassID() const { return clsid_; }
    LPCWSTR GetProgID() const { return progId_; }
    // Writes (TRUE) or removes (FALSE) the class's registry entries.
    virtual BOOL UpdateRegistry(BOOL registering) = 0;

    // Over the module's factories: the one for the class, all registered or unregistered.
    static HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** object);
    static BOOL UpdateRegistryAll(BOOL registering);
    // S_OK when no object of the module's factories lives and no lock is held.
    static HRESULT CanUnloadNow();

private:
    CLSID clsid_;
    Creator create_;
    LPCWSTR progId_;
    COleObjectFactory* next_;
};
using COleObjectFactoryEx = COleObjectFactory;

// Objects alive in the module (controls count themselves), for CanUnloadNow.
void AfxOleLockApp();
void AfxOleUnlockApp();

// Registration flags of AfxOleRegisterControlClass.
constexpr int afxRegInsertable = 0x1;
constexpr int afxRegApartmentThreading = 0x2;

// HKCR "CLSID\{...}" with its type name (string typeNameId of the resource module), "InprocServer32" (the
// module's path; "ThreadingModel" Apartment with afxRegApartmentThreading), "ProgID", "Control",
// "Insertable", "ToolboxBitmap32" ("<path>, <bitmapId>"), "MiscStatus" ("0", and "1" = the status),
// "TypeLib" and "Version"; and the ProgID's own key with its "CLSID".
BOOL AfxOleRegisterControlClass(HINSTANCE instance, REFCLSID clsid, LPCWSTR progId, UINT typeNameId, UINT bitmapId,
                                int flags, DWORD miscStatus, REFGUID libid, WORD major, WORD minor);
// Removes both keys (a missing key is no failure).
BOOL AfxOleUnregisterClass(REFCLSID clsid, LPCWSTR progId);
// Registers the type library in the module's TYPELIB resource, which must be libid.
BOOL AfxOleRegisterTypeLib(HINSTANCE instance, REFGUID libid);
BOOL AfxOleUnregisterTypeLib(REFGUID libid, WORD major, WORD minor);
