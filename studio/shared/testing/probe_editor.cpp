// For tests: an effects editor that logs what its host hands it and answers QueryState as told. Its library
// exports ProbeEditorCalls (hands over and forgets) and ProbeEditorAnswer (QueryState's answer).
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "console/framework/component_table.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/win32/module.h"
#include "studio/shared/kvsd_manager.h"

namespace {

// Guards g_calls and g_answer, which the editors and the exported functions share. It is not
// recursive, so a thread that holds it must not call Record.
std::mutex g_lock;
std::vector<std::string> g_calls;
HRESULT g_answer = S_OK;

void Record(const std::string& call)
{
    std::lock_guard lock(g_lock);
    g_calls.push_back(call);
}

// "slot <n>" for an effect slot of the card, else what the object is not.
std::string EffectText(IUnknown* effect)
{
    if (!effect) return "null";
    ComRef<IKVFeatureObject> object;
    // An object that is no source is logged as "object", as is a source whose GetInfo fails; one
    // whose Order is 3 becomes "slot 3".
    if (FAILED(object.Received(effect->QueryInterface(IID_IKVSource, object.OutVoid()))) || !object) return "object";
    FeatureInfo info{};
    const HRESULT hr = object->GetInfo(&info);
    return SUCCEEDED(hr) ? "slot " + std::to_string(info.Order) : "object";
}

std::string EndpointText(IKVEndpoint* endpoint)
{
    if (!endpoint) return "null";
    DWORD unused = 0;
    LPWSTR id = nullptr;
    std::string text = "endpoint";
    // Without S_OK and an id the text stays "endpoint". The id is freed after its text has been
    // converted, and also when a call that did not return S_OK left one set.
    if (endpoint->GetId(&unused, &id) == S_OK && id) text = Utf16ToUtf8Lossy(id);
    if (id) CoTaskMemFree(id);
    return text;
}

class CProbeEditor final : public CKVUnknown, public IKVSDEffectEditor {
public:
    explicit CProbeEditor(IUnknown* outer) : CKVUnknown(outer) {}
    ~CProbeEditor() override
    {
        // The references are dropped before the entry is written, so a test that reads "Deleted"
        // knows the editor no longer holds the device, endpoint or effect.
        endpoint_.Reset();
        device_.Reset();
        effect_.Reset();
        Record("Deleted");
    }

    // The IUnknown methods go to the owner, so references taken through the editor interface count
    // on the outer object when there is one.
    HRESULT QueryInterface(REFIID riid, void** object) override { return GetOwner()->QueryInterface(riid, object); }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override
    {
        if (object && IsEqualIID(riid, IID_IKVSDEffectEditor))
            return GetInterface(static_cast<IKVSDEffectEditor*>(this), object);
        return CKVUnknown::NonDelegatingQueryInterface(riid, object);
    }

    HRESULT GetInfo(KVPLUGININFO*) override { return S_OK; }
    HRESULT Describe(KVDESCRIBECALLBACK, void*) override { return S_OK; }
    // Both take over the caller's references.
    HRESULT SetDevice(IKVApi* device, IUnknown* effect) override
    {
        // With a device and an effect whose Order is 2 the entry reads "SetDevice device slot 2".
        Record("SetDevice " + std::string(device ? "device" : "null") + " " + EffectText(effect));
        Keep(&device_, device, effect);
        return S_OK;
    }
    HRESULT Show(BOOL show) override
    {
        Record("Show " + std::to_string(show));
        return S_OK;
    }
    HRESULT Reserved7(UINT_PTR) override { return S_OK; }
    HRESULT Reserved8(int, CString) override { return S_OK; }
    HRESULT Reserved9(UINT_PTR, UINT_PTR) override { return S_OK; }
    HRESULT QueryState(UINT code, UINT_PTR, UINT_PTR) override
    {
        // Record takes and frees the lock by itself, so it has to finish before the lock is taken
        // again for the answer.
        Record("QueryState " + std::to_string(code));
        std::lock_guard lock(g_lock);
        return g_answer;
    }
    HRESULT SetEndpoint(IKVEndpoint* endpoint, IUnknown* effect) override
    {
        Record("SetEndpoint " + EndpointText(endpoint) + " " + EffectText(effect));
        Keep(&endpoint_, endpoint, effect);
        return S_OK;
    }

private:
    // Takes over the given references without adding any, and drops those held before. SetDevice
    // and SetEndpoint share effect_, so it holds the effect of whichever came last, while the
    // device and the endpoint are kept side by side.
    template <typename T> void Keep(ComRef<T>* held, T* given, IUnknown* effect)
    {
        *held = ComRef<T>(given);
        effect_ = ComRef<IUnknown>(effect);
    }

    ComRef<IKVEndpoint> endpoint_;
    ComRef<IKVApi> device_;
    ComRef<IUnknown> effect_;
};

HRESULT CreateProbeEditor(IUnknown* outer, INondelegatingUnknown** object)
{
    *object = new (std::nothrow) CProbeEditor(outer);
    return *object ? S_OK : E_OUTOFMEMORY;
}

// Its constructor runs when the library is loaded and finds the module from the address of a
// function inside it. The unchanged-refcount flag keeps this lookup from holding the library in
// memory.
struct RecordModule {
    RecordModule()
    {
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&CreateProbeEditor), &ModuleInstance);
    }
} recordModule;

} // namespace

const ComponentTableEntry ComponentTable[] = {
    {&CLSID_StudioEffectEditor, CreateProbeEditor, u"Probe effects editor", nullptr, nullptr, nullptr},
};
// Must match the number of entries in ComponentTable.
const UINT ComponentTableCount = 1;

// Replaces what the caller's vector held. Taking and emptying the log happen under one lock, so a
// call recorded meanwhile lands in the next batch and is not lost.
extern "C" __attribute__((visibility("default"))) void ProbeEditorCalls(std::vector<std::string>* calls)
{
    std::lock_guard lock(g_lock);
    *calls = std::exchange(g_calls, {});
}
// The answer applies to all probe editors of this library and stays until it is set again; until
// the first call it is S_OK.
extern "C" __attribute__((visibility("default"))) void ProbeEditorAnswer(HRESULT answer)
{
    std::lock_guard lock(g_lock);
    g_answer = answer;
}
