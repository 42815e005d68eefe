/*
 * Implements the COM side of a control: dispatch by map, event connections, class factories and
 * registry entries. A factory links itself into a module-wide list when constructed; a class
 * request walks that list, and the factory found creates a control and queries it for the wanted
 * interface. Calls then go through the control's dispatch map, and events go out to the sinks held
 * in its cookie map. Live controls and server locks are counted apart, and both must be zero
 * before the module may unload.
 */
#include "platform/mfc/ole_control.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/wide_string.h"
#include "platform/com/guid_string.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/module.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/resources.h"

namespace {

std::atomic<LONG> liveObjects{0};
std::atomic<LONG> serverLocks{0};
// Constant initialisation sets this before the constructors of static objects run, so factories in
// other source files can link themselves in whatever their order.
COleObjectFactory* firstFactory = nullptr;

bool SetText(const std::u16string& key, LPCWSTR name, const std::u16string& value)
{
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    // The byte count takes in the closing null that REG_SZ data needs: "Apartment" is 9
    // characters, so (9 + 1) * 2 = 20 bytes. A null name writes the key's default value.
    const LONG r = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(h);
    return r == ERROR_SUCCESS;
}

bool MakeKey(const std::u16string& key)
{
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

std::u16string ModulePath(HINSTANCE instance)
{
    WCHAR path[1024];
    const DWORD n = GetModuleFileNameW(instance, path, 1024);
    // A path that does not fit comes back as the full buffer size, so 1024 counts as failure just
    // like 0 and gives an empty string.
    return n && n < 1024 ? std::u16string(path, n) : std::u16string();
}

}  // namespace

// The control's one connection point: its event interface.
class COleControl::EventPoint final : public IConnectionPoint {
public:
    explicit EventPoint(COleControl* owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
            *object = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives as long as the control.
    ULONG AddRef() override { return owner_->AddRef(); }
    ULONG Release() override { return owner_->Release(); }
    HRESULT GetConnectionInterface(IID* iid) override
    {
        if (!iid) return E_POINTER;
        *iid = owner_->events_;
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override
    {
        if (!container) return E_POINTER;
        owner_->AddRef();
        *container = owner_;
        return S_OK;
    }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (!sink || !cookie) return E_POINTER;
        *cookie = 0;
        void* events = nullptr;
        // The reference this query returns is the one the map keeps; Unadvise or the control's
        // destructor gives it up. The cast below starts from void*, so the event interface must be
        // one that derives from IDispatch.
        if (FAILED(sink->QueryInterface(owner_->events_, &events)) || !events) return CONNECT_E_CANNOTCONNECT;
        *cookie = owner_->nextCookie_++;
        owner_->sinks_[*cookie] = static_cast<IDispatch*>(events);
        return S_OK;
    }
    HRESULT Unadvise(DWORD cookie) override
    {
        auto found = owner_->sinks_.find(cookie);
        if (found == owner_->sinks_.end()) return CONNECT_E_NOCONNECTION;
        IDispatch* sink = found->second;
        // Leave the map first, so a call back into the control from the sink's Release no longer
        // finds the entry.
        owner_->sinks_.erase(found);
        sink->Release();
        return S_OK;
    }

private:
    COleControl* owner_;
};

COleControl::COleControl() : point_(new EventPoint(this)) { AfxOleLockApp(); }

COleControl::~COleControl()
{
    for (auto& [cookie, sink] : sinks_) sink->Release();
    delete point_;
    AfxOleUnlockApp();
}

void COleControl::InitializeIIDs(const IID* dispatch, const IID* events)
{
    if (dispatch) dispatch_ = *dispatch;
    if (events) events_ = *events;
}

HRESULT COleControl::QueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    // IUnknown is reached by way of IDispatch because the control has two IUnknown bases; the same
    // pointer each time keeps COM identity.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == dispatch_) {
        *object = static_cast<IDispatch*>(this);
    } else if (riid == IID_IConnectionPointContainer) {
        *object = static_cast<IConnectionPointContainer*>(this);
    } else if (IUnknown* extra = QueryExtraInterface(riid)) {
        *object = extra;
        // The extra interface came with its reference added, so the AddRef below must be skipped.
        return S_OK;
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG COleControl::AddRef() { return ++refs_; }

ULONG COleControl::Release()
{
    // Kept in a local, since refs_ is gone once the object is deleted.
    const ULONG left = --refs_;
    if (!left) delete this;
    return left;
}

IUnknown* COleControl::QueryExtraInterface(REFIID) { return nullptr; }

HRESULT COleControl::GetTypeInfoCount(UINT* count)
{
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT COleControl::GetTypeInfo(UINT index, LCID, ITypeInfo** info)
{
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    ITypeLib* lib = nullptr;
    const HRESULT hr = GetTypeLib(&lib);
    if (FAILED(hr)) return hr;
    const HRESULT found = lib->GetTypeInfoOfGuid(dispatch_, info);
    lib->Release();
    return found;
}

HRESULT COleControl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (!names || !ids || count == 0) return E_INVALIDARG;
    // Every slot gets a defined value before the lookup can fail: for a known method with one
    // argument name, ids[0] is the method's id, ids[1] stays DISPID_UNKNOWN and the result is
    // DISP_E_UNKNOWNNAME.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (!names[0]) return DISP_E_UNKNOWNNAME;
    for (const AFX_DISPMAP_ENTRY* e = GetDispatchMap(); e->name; ++e) {
        if (!WideEqualNoCase(e->name, names[0])) continue;
        ids[0] = e->id;
        // Named arguments are not taken.
        return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT COleControl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                            UINT* argError)
{
    // Only methods are served, so a pure property read or write fails here; a call flagged as both
    // method and property read passes.
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (params && params->cNamedArgs) return DISP_E_PARAMNOTFOUND;
    for (const AFX_DISPMAP_ENTRY* e = GetDispatchMap(); e->name; ++e)
        if (e->id == id) return e->invoke(this, params, result, argError);
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT COleControl::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    if (!point) return E_POINTER;
    *point = nullptr;
    if (iid != events_) return CONNECT_E_NOCONNECTION;
    point_->AddRef();
    *point = point_;
    return S_OK;
}

void COleControl::FireEvent(DISPID id, std::initializer_list<VARIANT> args)
{
    // Arguments go last first, as Invoke takes them.
    std::vector<VARIANT> reversed(args.begin(), args.end());
    // For an event fired with (1, 2, 3), rgvarg[0] is 3. The variants are shallow copies and
    // nothing here clears them, so strings in them stay the caller's to free.
    std::reverse(reversed.begin(), reversed.end());
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // A sink may disconnect while it handles the event: walk a copy, each held for its call.
    std::vector<IDispatch*> sinks;
    for (auto& [cookie, sink] : sinks_) {
        sink->AddRef();
        sinks.push_back(sink);
    }
    // A sink may drop the last outside reference to the control. This one keeps it alive through
    // the loop, and the Release at the end may delete it, so no member may be used after that.
    AddRef();
    for (IDispatch* sink : sinks) {
        sink->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        sink->Release();
    }
    Release();
}

COleObjectFactory::COleObjectFactory(REFCLSID clsid, Creator create, LPCWSTR progId)
    : clsid_(clsid), create_(create), progId_(progId), next_(firstFactory)
{
    firstFactory = this;
}

COleObjectFactory::~COleObjectFactory()
{
    // Walks the links rather than the nodes, so the head and a middle entry are unlinked by the
    // same assignment.
    for (COleObjectFactory** p = &firstFactory; *p; p = &(*p)->next_)
        if (*p == this) {
            *p = next_;
            break;
        }
}

HRESULT COleObjectFactory::QueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        // No AddRef: the factory is a static object and its count is a fixed value.
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT COleObjectFactory::CreateInstance(IUnknown* outer, REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    COleControl* made = create_();
    if (!made) return E_OUTOFMEMORY;
    // The new control starts with one reference. A successful query makes it two and the Release
    // leaves the caller's one; a failed query leaves one, and the Release destroys the control.
    const HRESULT hr = made->QueryInterface(riid, object);
    made->Release();
    return hr;
}

HRESULT COleObjectFactory::LockServer(BOOL lock)
{
    lock ? ++serverLocks : --serverLocks;
    return S_OK;
}

HRESULT COleObjectFactory::GetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    for (COleObjectFactory* f = firstFactory; f; f = f->next_)
        if (f->clsid_ == clsid) return f->QueryInterface(riid, object);
    return CLASS_E_CLASSNOTAVAILABLE;
}

BOOL COleObjectFactory::UpdateRegistryAll(BOOL registering)
{
    for (COleObjectFactory* f = firstFactory; f; f = f->next_)
        if (!f->UpdateRegistry(registering)) return FALSE;
    return TRUE;
}

// Factories are not counted, so a client that holds nothing but a factory keeps the module loaded
// through LockServer.
HRESULT COleObjectFactory::CanUnloadNow() { return liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE; }

void AfxOleLockApp() { ++liveObjects; }
void AfxOleUnlockApp() { --liveObjects; }

BOOL AfxOleRegisterControlClass(HINSTANCE instance, REFCLSID clsid, LPCWSTR progId, UINT typeNameId, UINT bitmapId,
                                int flags, DWORD miscStatus, REFGUID libid, WORD major, WORD minor)
{
    const std::u16string path = ModulePath(instance);
    if (path.empty() || !progId) return FALSE;
    WCHAR typeName[256] = {};
    // The name comes from the current resource module, not from instance. The buffer starts
    // zeroed, so a missing string registers an empty name.
    LoadStringW(AfxGetResourceHandle(), typeNameId, typeName, 256);
    const std::u16string key = u"CLSID\\" + GuidToWideString(clsid);
    const std::u16string server = key + u"\\InprocServer32";
    const std::u16string status = std::u16string(Utf8ToUtf16Lossy(std::to_string(miscStatus)));
    const std::u16string bitmap = path + u", " + Utf8ToUtf16Lossy(std::to_string(bitmapId));
    const std::u16string version = Utf8ToUtf16Lossy(std::to_string(major) + "." + std::to_string(minor));
    bool ok = SetText(key, nullptr, typeName) && SetText(server, nullptr, path) && SetText(key + u"\\ProgID", nullptr, progId) &&
              MakeKey(key + u"\\Control") && SetText(key + u"\\ToolboxBitmap32", nullptr, bitmap) &&
              SetText(key + u"\\MiscStatus", nullptr, u"0") && SetText(key + u"\\MiscStatus\\1", nullptr, status) &&
              SetText(key + u"\\TypeLib", nullptr, GuidToWideString(libid)) && SetText(key + u"\\Version", nullptr, version) &&
              SetText(progId, nullptr, typeName) && SetText(std::u16string(progId) + u"\\CLSID", nullptr, GuidToWideString(clsid));
    if (ok && (flags & afxRegApartmentThreading)) ok = SetText(server, u"ThreadingModel", u"Apartment");
    if (ok && (flags & afxRegInsertable)) ok = MakeKey(key + u"\\Insertable") && MakeKey(std::u16string(progId) + u"\\Insertable");
    return ok;
}

BOOL AfxOleUnregisterClass(REFCLSID clsid, LPCWSTR progId)
{
    const LONG a = RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + GuidToWideString(clsid)).c_str());
    // Both deletions run before either result is judged, so trouble with one key does not keep the
    // other.
    const LONG b = progId ? RegDeleteTreeW(HKEY_CLASSES_ROOT, progId) : ERROR_SUCCESS;
    auto fine = [](LONG r) { return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND; };
    return fine(a) && fine(b);
}

BOOL AfxOleRegisterTypeLib(HINSTANCE instance, REFGUID libid)
{
    const std::u16string path = ModulePath(instance);
    ITypeLib* lib = nullptr;
    if (path.empty() || FAILED(LoadTypeLib(path.c_str(), &lib))) return FALSE;
    TLIBATTR* attr = nullptr;
    // A library whose identifier differs from libid is not registered. The attributes belong to
    // lib and must go back to it before it is released.
    bool ok = SUCCEEDED(lib->GetLibAttr(&attr)) && attr->guid == libid;
    if (attr) lib->ReleaseTLibAttr(attr);
    ok = ok && SUCCEEDED(RegisterTypeLib(lib, path.c_str(), nullptr));
    lib->Release();
    return ok;
}

BOOL AfxOleUnregisterTypeLib(REFGUID libid, WORD major, WORD minor)
{
    return SUCCEEDED(UnRegisterTypeLib(libid, major, minor, 0, SYS_WIN32));
}
