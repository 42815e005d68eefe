/*
 * A component library with one Studio plug-in, whose calls mostly add a line of text to a log and
 * return S_OK. Creation goes through ComponentTable, whose entry points to CreateProbePlugin; a
 * test reaches the same globals through the exported functions at the end. Those prepare what
 * later calls do, such as a failed creation, a refused query or a state to return, and hand over
 * the log. The globals belong to the library, so its instances share them.
 */
#include "studio/shared/testing/probe_plugin.h"

#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "console/framework/component_table.h"
#include "platform/base/wide_string.h"
#include "platform/win32/module.h"
#include "platform/win32/user32/user32.h"
#include "studio/shared/kvsd_manager.h"

namespace {

#ifdef PROBE_PLUGIN_OUTPUTS
const CLSID& kClsid = CLSID_StudioOutputs;
const WCHAR kName[] = u"Probe outputs";
#else
const CLSID& kClsid = CLSID_StudioInputs;
const WCHAR kName[] = u"Probe inputs";
#endif

// Guards the log, the prepared state, the creation countdown and the live count. It is not
// recursive, so code that holds it must not call Record.
std::mutex g_lock;
std::vector<std::string> g_calls;
BOOL g_refuse = FALSE;
std::optional<std::string> g_state;
int g_failCreation = 0;
int g_live = 0;

void Record(const std::string& call)
{
    std::lock_guard lock(g_lock);
    g_calls.push_back(call);
}

// Gives the first two fields only: GUID_NULL becomes "00000000-0000".
std::string GuidText(const GUID* guid)
{
    if (!guid) return "(null)";
    char text[40];
    snprintf(text, sizeof text, "%08X-%04X", guid->Data1, guid->Data2);
    return text;
}

class CProbePlugin final : public CKVUnknown, public IKVSDPlugin {
public:
    explicit CProbePlugin(IUnknown* outer) : CKVUnknown(outer)
    {
        std::lock_guard lock(g_lock);
        ++g_live;
    }
    ~CProbePlugin() override
    {
        // Record takes g_lock itself, so it runs before the guard below; the other way round the
        // destructor would deadlock.
        if (pane_) DestroyWindow(pane_);
        Record("Deleted");
        std::lock_guard lock(g_lock);
        --g_live;
    }

    // The interface's own IUnknown calls go to the owner, while the non-delegating query below
    // answers for this object. COM aggregation needs the two kept apart.
    HRESULT QueryInterface(REFIID riid, void** object) override { return GetOwner()->QueryInterface(riid, object); }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override
    {
        if (object && IsEqualIID(riid, IID_IKVSDPlugin)) return GetInterface(static_cast<IKVSDPlugin*>(this), object);
        return CKVUnknown::NonDelegatingQueryInterface(riid, object);
    }

    HRESULT GetInfo(KVPLUGININFO*) override { return S_OK; }
    HRESULT Describe(KVDESCRIBECALLBACK callback, void* context) override
    {
        Record("Describe");
        KVPLUGINDESC description{};
        description.cbSize = sizeof description;
        description.guidReserved = kClsid;
        description.clsid = kClsid;
        description.pszName = kName;
        // The description is a local variable, so the callback must copy the fields it wants to
        // keep.
        if (callback) callback(0, &description, context);
        return S_OK;
    }
    HRESULT Initialise(const GUID* hostGuid, KVSDCLIENTNAME clientName, UINT hostFlag) override
    {
        Record("Initialise " + GuidText(hostGuid) + " " + Utf16ToUtf8Lossy(clientName.szName) + " " +
               std::to_string(hostFlag));
        return S_OK;
    }
    HRESULT SetDevice(CStudioDevice* device) override
    {
        Record(std::string("SetDevice ") + (device ? "device" : "null"));
        return S_OK;
    }
    HRESULT ReleaseDevice() override
    {
        Record("ReleaseDevice");
        return S_OK;
    }
    HRESULT GetRect(RECT* rect) override
    {
        if (rect) *rect = rect_;
        return S_OK;
    }
    HRESULT SetRect(int left, int top, int right, int bottom) override
    {
        rect_ = RECT{left, top, right, bottom};
        // The rectangle holds edges but MoveWindow wants a size: 10, 20, 110, 70 gives a pane 100
        // wide and 50 high. It reaches the pane only if CreateWindow came first.
        if (pane_) MoveWindow(pane_, left, top, right - left, bottom - top, FALSE);
        Record("SetRect " + std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) + " " +
               std::to_string(bottom));
        return S_OK;
    }
    HRESULT CreateWindow(BOOL create, CWnd* parent) override
    {
        Record("CreateWindow " + std::to_string(create));
        // A second call keeps the existing pane, and FALSE is merely logged. Without WS_VISIBLE
        // the pane stays hidden until Show, and its 10 by 10 size lasts until SetRect.
        if (create && !pane_ && parent)
            pane_ = CreateWindowExW(0, u"Static", kName, WS_CHILD, 0, 0, 10, 10, parent->GetSafeHwnd(), nullptr,
                                    nullptr, nullptr);
        return S_OK;
    }
    HRESULT Show(BOOL show) override
    {
        Record("Show " + std::to_string(show));
        if (pane_) ShowWindow(pane_, show ? SW_SHOW : SW_HIDE);
        return S_OK;
    }
    HRESULT GetState(KVSDSTATE* state) override
    {
        Record("GetState");
        std::lock_guard lock(g_lock);
        // With no prepared state the caller's record is left as it was, still with S_OK. The count
        // includes the terminator, so a state of 4 characters gives 5.
        if (state && g_state) {
            state->text = CString(Utf8ToUtf16Lossy(*g_state));
            state->cchText = static_cast<UINT>(state->text.GetLength() + 1);
        }
        return S_OK;
    }
    HRESULT SetState(KVSDSTATE state) override
    {
        // This is logged and not kept: what GetState returns comes from ProbePluginSetState.
        Record("SetState " + std::to_string(state.cchText) + " " + Utf16ToUtf8Lossy(static_cast<LPCWSTR>(state.text)));
        return S_OK;
    }
    HRESULT Command(UINT code, UINT_PTR value, UINT third) override
    {
        if (code == KVSDCMD_QUERY_MODECHANGE || code == KVSDCMD_QUERY_CLOSE) {
            Record("Command " + std::to_string(code));
            // For these two queries value is the address of the caller's answer, and writing 0
            // there refuses. The address is left out of the log because it differs between runs.
            if (value && g_refuse) *reinterpret_cast<UINT*>(value) = 0;
            return S_OK;
        }
        char text[64];
        snprintf(text, sizeof text, "Command %X %zu %u", code, static_cast<size_t>(value), third);
        Record(text);
        return S_OK;
    }
    HRESULT SetOptions(UINT, UINT) override { return S_OK; }

private:
    RECT rect_{};
    HWND pane_ = nullptr;
};

HRESULT CreateProbePlugin(IUnknown* outer, INondelegatingUnknown** object)
{
    {
        // The inner scope gives up the lock before the constructor takes it again. With the
        // countdown at 3, two creations succeed, the third fails and later ones succeed, since 0
        // means no failure is planned.
        std::lock_guard lock(g_lock);
        if (g_failCreation > 0 && --g_failCreation == 0) return E_OUTOFMEMORY;
    }
    *object = new (std::nothrow) CProbePlugin(outer);
    return *object ? S_OK : E_OUTOFMEMORY;
}

struct RecordModule {
    RecordModule()
    {
        // Runs while the library loads and finds the module by the address of one of its own
        // functions. The reference count stays unchanged, so the library does not keep itself
        // loaded.
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&CreateProbePlugin), &ModuleInstance);
    }
} recordModule;

} // namespace

const ComponentTableEntry ComponentTable[] = {
    {&kClsid, CreateProbePlugin, kName, u"CATEGORY_Studio", nullptr, nullptr},
};
const UINT ComponentTableCount = 1;

// C linkage keeps the names unmangled, so that GetProcAddress finds them by their plain spelling.
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

PROBE_EXPORT void ProbePluginCalls(std::vector<std::string>* calls)
{
    std::lock_guard lock(g_lock);
    *calls = std::exchange(g_calls, {});
}
PROBE_EXPORT void ProbePluginSetRefusal(BOOL refuse)
{
    std::lock_guard lock(g_lock);
    g_refuse = refuse;
}
PROBE_EXPORT void ProbePluginSetState(const char* state)
{
    std::lock_guard lock(g_lock);
    // The text is copied, so the caller's buffer may go afterwards. An empty string is still a
    // state, unlike null.
    g_state = state ? std::optional<std::string>(state) : std::nullopt;
}
PROBE_EXPORT void ProbePluginFailCreation(int nth)
{
    std::lock_guard lock(g_lock);
    g_failCreation = nth;
}
PROBE_EXPORT int ProbePluginLiveCount()
{
    std::lock_guard lock(g_lock);
    return g_live;
}
