/*
 * A COM mode console that writes the calls of interest into a text log and answers partly from
 * flags the test sets. Log, callback and flags belong to the library rather than to an object, so
 * they outlive any one console. A test lets the host drive the console, then takes the log through
 * one exported function; another plays the opposite direction and calls the host back.
 */
#include "console/launcher/testing/probe/probe_mode_console.h"

#include <mutex>
#include <new>
#include <utility>

#include "console/framework/component_table.h"
#include "console/framework/mode_console.h"
#include "platform/base/wide_string.h"
#include "platform/win32/module.h"
#include "platform/win32/user32/user32.h"

namespace {

// Guards the log and the callback with its context, which must be stored and read as a pair.
std::mutex g_lock;
std::vector<std::string> g_calls;
KVMODECALLBACK g_callback = nullptr;
void* g_context = nullptr;
BOOL g_refuse = FALSE;
BOOL g_olderOnly = FALSE;

void Record(const std::string& call)
{
    std::lock_guard lock(g_lock);
    g_calls.push_back(call);
}

std::string Text(const WCHAR* text) { return text ? Utf16ToUtf8Lossy(text) : std::string("(null)"); }

class CProbeMode final : public CKVUnknown, public IKVMode2 {
public:
    explicit CProbeMode(IUnknown* outer) : CKVUnknown(outer) {}
    ~CProbeMode() override
    {
        // Covers a host that releases the console without Destroy; Destroy clears window_, so the
        // window is not destroyed twice.
        if (window_) DestroyWindow(window_);
    }

    // Identity and lifetime go through the owner, as COM aggregation requires; the nondelegating
    // form below answers for the object itself.
    HRESULT QueryInterface(REFIID riid, void** object) override { return GetOwner()->QueryInterface(riid, object); }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override
    {
        // One IKVMode2 pointer serves both IIDs. With g_olderOnly set, the newer IID falls through
        // to the base class, which makes the host work with IKVMode alone.
        if (object && (IsEqualIID(riid, IID_IKVMode) || (IsEqualIID(riid, IID_IKVMode2) && !g_olderOnly)))
            return GetInterface(static_cast<IKVMode2*>(this), object);
        return CKVUnknown::NonDelegatingQueryInterface(riid, object);
    }

    HRESULT GetInfo(KVPLUGININFO*) override { return S_OK; }
    HRESULT Describe(KVDESCRIBECALLBACK, void*) override { return S_OK; }
    HRESULT Create(const KVMODECREATE* record) override
    {
        Record("Create " + std::string(record->szDevice) + " size=" + std::to_string(record->cbSize));
        return S_OK;
    }
    HRESULT CreateW(const KVMODECREATEW* record) override
    {
        Record("CreateW " + Text(record->szDevice) + " id=" + Text(record->pszDeviceId) + " cch=" +
               std::to_string(record->cchDeviceId) + " size=" + std::to_string(record->cbSize));
        return S_OK;
    }
    HRESULT Destroy() override
    {
        Record("Destroy");
        if (window_) DestroyWindow(window_);
        window_ = nullptr;
        return S_OK;
    }
    HRESULT Deactivate() override
    {
        Record("Deactivate");
        return S_OK;
    }
    HRESULT Show(HWND host) override
    {
        Record(std::string("Show ") + (host ? "host" : "none"));
        // Created on the first Show and reused until Destroy. The system dialog class needs no
        // registration, and the host window is only logged, not made the parent.
        if (!window_) window_ = CreateWindowExW(0, u"#32770", u"Probe console", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        ShowWindow(window_, SW_SHOW);
        return S_OK;
    }
    HRESULT DeviceChanged(const KVMODECREATE* record) override
    {
        Record("DeviceChanged " + std::string(record->szDevice));
        return S_OK;
    }
    HRESULT SysCommand(UINT, WPARAM, LPARAM) override { return S_OK; }
    HRESULT Command(UINT code, UINT* inout, LPARAM) override
    {
        if (code == KVMODECMD_GETHWND) {
            // The UINT pointer stands for an HWND here, so the caller must supply room for a whole
            // handle. Before the first Show the answer is S_OK with a null window. The query
            // returns early and stays out of the log.
            if (inout) *reinterpret_cast<HWND*>(inout) = window_;
            return S_OK;
        }
        Record("Command " + std::to_string(code) + " " + std::to_string(CommandValue(inout)));
        // The refusal comes after the logging, so a test sees the question even when the answer is
        // E_FAIL.
        if ((code == KVMODECMD_QUERY_MODECHANGE || code == KVMODECMD_QUERY_CLOSE) && g_refuse) return E_FAIL;
        return S_OK;
    }
    HRESULT SetCallback(KVMODECALLBACK callback, void* context) override
    {
        Record("SetCallback");
        std::lock_guard lock(g_lock);
        g_callback = callback;
        g_context = context;
        return S_OK;
    }
    HRESULT DeviceChangedW(const KVMODECREATEW* record) override
    {
        Record("DeviceChangedW " + Text(record->szDevice) + " id=" + Text(record->pszDeviceId));
        return S_OK;
    }

private:
    HWND window_ = nullptr;
};

// The nothrow form turns a failed allocation into E_OUTOFMEMORY instead of an exception crossing
// the COM boundary.
HRESULT CreateProbeMode(IUnknown* outer, INondelegatingUnknown** object)
{
    *object = new (std::nothrow) CProbeMode(outer);
    return *object ? S_OK : E_OUTOFMEMORY;
}

// Its constructor runs while the library loads and finds the library's own handle from the address
// of a function inside it. The reference count is left unchanged, or the library would keep itself
// loaded.
struct RecordModule {
    RecordModule()
    {
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&CreateProbeMode), &ModuleInstance);
    }
} recordModule;

}  // namespace

// Built twice: as the Studio console of the older category, and as the Arcade console of the newer one.
const ComponentTableEntry ComponentTable[] = {
#ifdef PROBE_MODE_ARCADE
    {&CLSID_ArcadeModeConsole, CreateProbeMode, u"Arcade Mode Console", u"CATEGORY_Mode2", nullptr, nullptr},
#else
    {&CLSID_StudioModeConsole, CreateProbeMode, u"Studio Mode", u"CATEGORY_Mode", nullptr, nullptr},
#endif
};
const UINT ComponentTableCount = 1;

extern "C" __attribute__((visibility("default"))) void ProbeModeCalls(std::vector<std::string>* calls)
{
    std::lock_guard lock(g_lock);
    *calls = std::exchange(g_calls, {});
}

extern "C" __attribute__((visibility("default"))) HRESULT ProbeModeNotifyHost(UINT code)
{
    // Both values are copied under the lock and the call is made after it is released: a host that
    // answers by calling a logged method would otherwise block on the same non-recursive mutex.
    KVMODECALLBACK callback = nullptr;
    void* context = nullptr;
    {
        std::lock_guard lock(g_lock);
        callback = g_callback;
        context = g_context;
    }
    return callback ? callback(code, 0, 0, context) : E_FAIL;
}

extern "C" __attribute__((visibility("default"))) void ProbeModeSetRefusal(BOOL refuse) { g_refuse = refuse; }
extern "C" __attribute__((visibility("default"))) void ProbeModeSetOlderOnly(BOOL olderOnly) { g_olderOnly = olderOnly; }
