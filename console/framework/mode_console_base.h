#pragma once
// What every mode-console object shares: its IKVMode2 face, the manager it opens on the host's device,
// the main window it shows and the host's callback. The console supplies its names and constants, the
// language of its manager, its window and its own commands.
#include <algorithm>
#include <new>
#include <string>

#include "console/framework/console_adapter_mgr.h"
#include "console/framework/console_device_mgr.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kv_unknown.h"
#include "console/framework/mode_console.h"
#include "console/framework/mode_interface.h"
#include "console/framework/text_utilities.h"
#include "platform/win32/user32/window.h"

// Console names kClsid, kName, kDescription, kOrder, kLongestId (characters of a device id read),
// kChecksRecordSize and kDeviceChangeQuery (the request its window is asked on a device change), and
// defines ApplyLanguage() (false fails the creation), NewWindow() (null fails the show) and
// ForgetRequests() (on destruction).
template <class Console, class Wnd, class Config>
class CModeConsoleBase : public CKVUnknown {
public:
    explicit CModeConsoleBase(IUnknown* outer) : CKVUnknown(outer) {}

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override
    {
        if (object && (IsEqualIID(riid, IID_IKVMode2) || IsEqualIID(riid, IID_IKVMode)))
            return GetInterface(static_cast<IKVMode2*>(&Face()), object);
        return CKVUnknown::NonDelegatingQueryInterface(riid, object);
    }
    HRESULT Init() override { return S_OK; }

    // Used by the main window: codes 1 to 5 reach the host's callback.
    HRESULT NotifyHost(UINT code)
    {
        if (code < KVMODECB_OPENMODEPICKER || code > KVMODECB_CLOSE_READY || !m_pfnHostCallback) return S_FALSE;
        return m_pfnHostCallback(code, 0, 0, m_pHostContext);
    }

    BOOL IsInitialized() const { return m_bInitialized; }
    CConsoleMgrBase* Manager() const { return m_pManager; }
    Wnd* Window() const { return m_pWnd; }
    IKVMode2* Mode() { return &Face(); }

protected:
    friend class ModeInterfaceOf<Console>;

    HRESULT GetInfo(KVPLUGININFO* info) { return ModeInterfaceVersion(info); }

    HRESULT Describe(KVDESCRIBECALLBACK callback, void* context)
    {
        KVPLUGINDESCEX extra{};
        extra.cbSize = sizeof extra;
        extra.nOrder = Console::kOrder;
        KVPLUGINDESC description{};
        description.cbSize = sizeof description;
        description.clsid = Console::kClsid;
        description.pszName = Console::kName;
        description.pszDescription = Console::kDescription;
        description.pExtra = &extra;
        if (callback) callback(0, &description, context);
        return S_OK;
    }

    HRESULT Create(const KVMODECREATE* record)
    {
        if (!Readable(record)) return E_INVALIDARG;
        if (m_bInitialized || m_pManager) return S_OK;
        // The name is read within its field only; one without a terminator there is no name.
        WideBuffer buffer;
        if (AnsiToWideBuffer(&buffer, record->szDevice, kNameField) <= 0) {
            FreeWideBuffer(&buffer);
            return E_INVALIDARG;
        }
        const std::u16string name(buffer.text);
        FreeWideBuffer(&buffer);
        return Initialize(name, name);
    }

    HRESULT CreateW(const KVMODECREATEW* record)
    {
        if (!Readable(record)) return E_INVALIDARG;
        if (m_bInitialized || m_pManager) return S_OK;
        std::u16string name;
        if (!WideFieldText(record->szDevice, kNameField, &name)) return E_INVALIDARG;
        // A missing id is empty; its length is the host's, bounded by the text itself and the console's
        // longest id.
        std::u16string id;
        if (record->pszDeviceId) {
            size_t length = 0;
            const size_t limit = std::min<size_t>(record->cchDeviceId, Console::kLongestId);
            while (length < limit && record->pszDeviceId[length]) ++length;
            id.assign(record->pszDeviceId, length);
        }
        return Initialize(id, name);
    }

    HRESULT Destroy()
    {
        if (m_bInitialized) {
            Face().Deactivate();
            if (m_pManager) {
                m_pManager->Term();
                DropManager();
            }
            if (m_pWnd) {
                if (m_pWnd->GetSafeHwnd()) m_pWnd->DestroyWindow();
                delete m_pWnd;
                m_pWnd = nullptr;
            }
            m_bInitialized = FALSE;
            self().ForgetRequests();
        }
        return S_OK;
    }

    HRESULT Deactivate()
    {
        if (m_pWnd) m_pWnd->StopDeviceHooks();
        if (m_pManager) m_pManager->CloseConsole();
        return S_OK;
    }

    HRESULT Show(HWND host)
    {
        m_hHostWnd = host;
        if (!m_pWnd) {
            Wnd* wnd = self().NewWindow();
            if (!wnd) return E_FAIL;
            if (!wnd->CreateConsole(&self(), m_pManager, host)) {
                delete wnd;
                return E_FAIL;
            }
            m_pWnd = wnd;
        }
        m_pWnd->ShowWindow(SW_SHOW);
        return S_OK;
    }

    // The commands every console answers alike; the console's own Command handles the rest first.
    HRESULT Command(UINT code, UINT* inout, LPARAM)
    {
        switch (code) {
        case KVMODECMD_GETHWND:
            if (inout) *reinterpret_cast<HWND*>(inout) = WindowExists() ? m_pWnd->GetSafeHwnd() : nullptr;
            return S_OK;
        case KVMODECMD_QUERY_MODECHANGE:
        case KVMODECMD_QUERY_CLOSE:
            if (!WindowExists()) return S_OK;
            return m_pWnd->QueryHostRequest(TRUE, code) ? S_OK : E_FAIL;
        case KVMODECMD_DEVICECHANGE: {
            if (!WindowExists()) return S_OK;
            const UINT_PTR value = CommandValue(inout);
            if (value == 0) return m_pWnd->QueryHostRequest(TRUE, Console::kDeviceChangeQuery) ? S_OK : E_FAIL;
            if (value == 2) return m_pWnd->QueryHostRequest(FALSE, Console::kDeviceChangeQuery) ? S_OK : E_FAIL;
            return S_OK;
        }
        default:
            return S_OK;
        }
    }

    HRESULT SetCallback(KVMODECALLBACK callback, void* context)
    {
        if (!m_bInitialized) return E_FAIL;
        m_pfnHostCallback = callback;
        m_pHostContext = context;
        return S_OK;
    }

    // A device change and system commands need nothing of the console.
    HRESULT DeviceChanged(const KVMODECREATE*) { return S_OK; }
    HRESULT DeviceChangedW(const KVMODECREATEW*) { return S_OK; }
    HRESULT SysCommand(UINT, WPARAM, LPARAM) { return S_OK; }

    BOOL WindowExists() const { return m_pWnd && ::IsWindow(m_pWnd->GetSafeHwnd()); }

    // Bound to the console by Face(): while the base is being made the console is not yet one.
    ModeInterfaceOf<Console> m_mode{nullptr};
    BOOL m_bInitialized = FALSE;
    HWND m_hHostWnd = nullptr;
    Wnd* m_pWnd = nullptr;
    Config m_config;
    CConsoleMgrBase* m_pManager = nullptr;

private:
    static constexpr UINT kNameField = 256;  // characters of the records' device name fields

    Console& self() { return static_cast<Console&>(*this); }
    ModeInterfaceOf<Console>& Face()
    {
        m_mode.Bind(&self());
        return m_mode;
    }

    template <class Record>
    static bool Readable(const Record* record)
    {
        return record && (!Console::kChecksRecordSize || record->cbSize >= sizeof *record);
    }

    // The first initialisation: the manager opens the first text with core audio, the second without.
    // A manager that cannot open the device is dropped, so a later create tries again.
    HRESULT Initialize(const std::u16string& coreAudioText, const std::u16string& deviceText)
    {
        const bool coreAudio = IsCoreAudioPresent() != FALSE;
        if (coreAudio) {
            m_pManager = new (std::nothrow) CConsoleAdapterMgr(&m_config);
        } else {
            m_pManager = new (std::nothrow) CConsoleDeviceMgr(&m_config);
        }
        if (!m_pManager) return E_OUTOFMEMORY;
        m_config.SetManager(m_pManager);
        if (!self().ApplyLanguage()) {
            DropManager();
            return E_FAIL;
        }
        const std::u16string& text = coreAudio ? coreAudioText : deviceText;
        if (!m_pManager->Init(text.c_str(), static_cast<UINT>(text.size()))) {
            DropManager();
            return E_FAIL;
        }
        m_bInitialized = TRUE;
        return S_OK;
    }

    void DropManager()
    {
        delete m_pManager;
        m_pManager = nullptr;
        m_config.SetManager(nullptr);
    }

    KVMODECALLBACK m_pfnHostCallback = nullptr;
    void* m_pHostContext = nullptr;
};

// The component table's create function of a mode console.
template <class Console>
HRESULT CreateModeConsole(IUnknown* outer, INondelegatingUnknown** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    auto* mode = new (std::nothrow) Console(outer);
    if (!mode) return E_OUTOFMEMORY;
    *object = mode;
    return S_OK;
}
