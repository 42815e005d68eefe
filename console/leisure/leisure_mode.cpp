#include "console/leisure/leisure_mode.h"

#include <cstring>
#include <new>

#include "console/framework/component_table.h"
#include "console/framework/console_adapter_mgr.h"
#include "console/framework/console_device_mgr.h"
#include "console/framework/device_utilities.h"
#include "console/framework/text_utilities.h"
#include "console/leisure/leisure_app.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/text.h"

namespace {

constexpr UINT kNameField = 256;  // characters of the records' device name fields
constexpr UINT kLongestId = 259;

const WCHAR kName[] = u"Leisure Mode Console";
const WCHAR kDescription[] = u"The Leisure Mode console manages audio resource in Movie&Music Audio Mode.";

// The record's wide name, or nullopt when it has no terminator within its field.
bool WideFieldText(const WCHAR* field, size_t size, std::u16string* out)
{
    for (size_t i = 0; i < size; ++i)
        if (field[i] == 0) {
            out->assign(field, i);
            return true;
        }
    return false;
}

}  // namespace

int AnsiToWideBuffer(WideBuffer* buffer, const char* text, size_t limit)
{
    if (!buffer || !text) return 0;
    const size_t length = strnlen(text, limit);
    if (length >= limit) return 0;
    if (buffer->capacity < length + 1) {
        FreeWideBuffer(buffer);
        buffer->text = new (std::nothrow) WCHAR[length + 1];
        if (!buffer->text) return 0;
        buffer->capacity = static_cast<UINT>(length + 1);
    }
    return MultiByteToWideChar(CP_ACP, 0, text, -1, buffer->text, static_cast<int>(buffer->capacity));
}

void FreeWideBuffer(WideBuffer* buffer)
{
    delete[] buffer->text;
    buffer->text = nullptr;
    buffer->capacity = 0;
}

CLeisureMode::CLeisureMode(IUnknown* outer) : CKVUnknown(outer) {}

CLeisureMode::~CLeisureMode() = default;

HRESULT CLeisureMode::NonDelegatingQueryInterface(REFIID riid, void** object)
{
    if (object && (IsEqualIID(riid, IID_IKVMode2) || IsEqualIID(riid, IID_IKVMode)))
        return GetInterface(static_cast<IKVMode2*>(&m_mode), object);
    return CKVUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CLeisureMode::GetInfo(KVPLUGININFO* info)
{
    if (!info) return E_POINTER;
    info->nVersionMajor = 2;
    info->nVersionMinor = 0;
    info->nVersionExtra = 1;
    return S_OK;
}

HRESULT CLeisureMode::Describe(KVDESCRIBECALLBACK callback, void* context)
{
    KVPLUGINDESCEX extra{};
    extra.cbSize = sizeof extra;
    extra.nOrder = 10;
    KVPLUGINDESC description{};
    description.cbSize = sizeof description;
    description.clsid = CLSID_LeisureModeConsole;
    description.pszName = kName;
    description.pszDescription = kDescription;
    description.pExtra = &extra;
    if (callback) callback(0, &description, context);
    return S_OK;
}

HRESULT CLeisureMode::Initialize(const std::u16string& coreAudioText, const std::u16string& deviceText)
{
    const bool coreAudio = IsCoreAudioPresent() != FALSE;
    if (coreAudio) {
        m_pManager = new CConsoleAdapterMgr(&m_config);
    } else {
        m_pManager = new CConsoleDeviceMgr(&m_config);
    }
    m_config.SetManager(m_pManager);

    WCHAR folder[MAX_PATH];
    if (CLeisureModeApp::GetModuleDirectory(folder, MAX_PATH)) {
        const std::u16string path = std::u16string(folder) + u"\\Leisuredesk.crl";
        LANGID language = 0;
        if (GetFileVersionLanguage(path.c_str(), &language) != 0) {
            delete m_pManager;
            m_pManager = nullptr;
            m_config.SetManager(nullptr);
            return E_FAIL;
        }
        m_pManager->SetLanguage(language);
    }

    const std::u16string& text = coreAudio ? coreAudioText : deviceText;
    if (!m_pManager->Init(text.c_str(), static_cast<UINT>(text.size()))) {
        delete m_pManager;
        m_pManager = nullptr;
        m_config.SetManager(nullptr);
        return E_FAIL;
    }
    m_bInitialized = TRUE;
    return S_OK;
}

HRESULT CLeisureMode::Create(const KVMODECREATE* record)
{
    if (!record) return E_INVALIDARG;
    if (m_bInitialized) return S_OK;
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

HRESULT CLeisureMode::CreateW(const KVMODECREATEW* record)
{
    if (!record) return E_INVALIDARG;
    if (m_bInitialized) return S_OK;
    std::u16string name;
    if (!WideFieldText(record->szDevice, kNameField, &name)) return E_INVALIDARG;
    // A missing id is empty; its length is the host's, bounded by the text itself and 259 characters.
    std::u16string id;
    if (record->pszDeviceId) {
        size_t length = 0;
        const size_t limit = std::min<size_t>(record->cchDeviceId, kLongestId);
        while (length < limit && record->pszDeviceId[length]) ++length;
        id.assign(record->pszDeviceId, length);
    }
    return Initialize(id, name);
}

HRESULT CLeisureMode::Destroy()
{
    if (m_bInitialized) {
        m_mode.Deactivate();
        if (m_pManager) {
            m_pManager->Term();
            delete m_pManager;
            m_pManager = nullptr;
            m_config.SetManager(nullptr);
        }
        if (m_pWnd) {
            if (m_pWnd->GetSafeHwnd()) m_pWnd->DestroyWindow();
            delete m_pWnd;
            m_pWnd = nullptr;
        }
        m_bInitialized = FALSE;
        m_bOpenMixer = FALSE;
    }
    return S_OK;
}

HRESULT CLeisureMode::Deactivate()
{
    if (m_pWnd) m_pWnd->StopDeviceHooks();
    if (m_pManager) m_pManager->CloseConsole();
    return S_OK;
}

HRESULT CLeisureMode::Show(HWND host)
{
    m_hHostWnd = host;
    if (!m_pWnd) {
        auto* wnd = new CLeisureModeWnd();
        if (m_bOpenMixer) wnd->GoToScreen(kScreenMixerClassic, m_pManager);
        if (!wnd->CreateConsole(this, m_pManager, host)) {
            delete wnd;
            return E_FAIL;
        }
        m_pWnd = wnd;
    }
    m_pWnd->ShowWindow(SW_SHOW);
    return S_OK;
}

BOOL CLeisureMode::WindowExists() const { return m_pWnd && ::IsWindow(m_pWnd->GetSafeHwnd()); }

HRESULT CLeisureMode::Command(UINT code, UINT* inout, LPARAM)
{
    switch (code) {
    case KVMODECMD_OPENMIXER:
        m_bOpenMixer = TRUE;
        if (WindowExists()) m_pWnd->GoToScreen(kScreenMixerClassic, m_pManager);
        return S_OK;
    case KVMODECMD_GETHWND:
        if (inout) *reinterpret_cast<HWND*>(inout) = WindowExists() ? m_pWnd->GetSafeHwnd() : nullptr;
        return S_OK;
    case KVMODECMD_SUSPEND:
    case KVMODECMD_RESUME:
        if (WindowExists()) m_pWnd->PauseIdleTimer(code == KVMODECMD_SUSPEND);
        return S_OK;
    case KVMODECMD_QUERY_MODECHANGE:
    case KVMODECMD_QUERY_CLOSE:
        if (!WindowExists()) return S_OK;
        return m_pWnd->QueryHostRequest(TRUE, code) ? S_OK : E_FAIL;
    case KVMODECMD_DEVICECHANGE: {
        if (!WindowExists()) return S_OK;
        const UINT_PTR value = CommandValue(inout);
        if (value == 0) return m_pWnd->QueryHostRequest(TRUE, code) ? S_OK : E_FAIL;
        if (value == 2) return m_pWnd->QueryHostRequest(FALSE, code) ? S_OK : E_FAIL;
        return S_OK;
    }
    default:
        return S_OK;
    }
}

HRESULT CLeisureMode::SetCallback(KVMODECALLBACK callback, void* context)
{
    if (!m_bInitialized) return E_FAIL;
    m_pfnHostCallback = callback;
    m_pHostContext = context;
    return S_OK;
}

HRESULT CLeisureMode::NotifyHost(UINT code)
{
    if (code < KVMODECB_OPENMODEPICKER || code > KVMODECB_CLOSE_READY || !m_pfnHostCallback) return S_FALSE;
    return m_pfnHostCallback(code, 0, 0, m_pHostContext);
}

// Every method makes the console library's module state current for its duration.
#define LEISURE_STATE() AFX_MANAGE_STATE(AfxGetStaticModuleState())

HRESULT CLeisureMode::ModeInterface::GetInfo(KVPLUGININFO* info) { LEISURE_STATE(); return owner_->GetInfo(info); }
HRESULT CLeisureMode::ModeInterface::Describe(KVDESCRIBECALLBACK callback, void* context) { LEISURE_STATE(); return owner_->Describe(callback, context); }
HRESULT CLeisureMode::ModeInterface::Create(const KVMODECREATE* record) { LEISURE_STATE(); return owner_->Create(record); }
HRESULT CLeisureMode::ModeInterface::Destroy() { LEISURE_STATE(); return owner_->Destroy(); }
HRESULT CLeisureMode::ModeInterface::Deactivate() { LEISURE_STATE(); return owner_->Deactivate(); }
HRESULT CLeisureMode::ModeInterface::Show(HWND host) { LEISURE_STATE(); return owner_->Show(host); }
HRESULT CLeisureMode::ModeInterface::DeviceChanged(const KVMODECREATE*) { LEISURE_STATE(); return S_OK; }
HRESULT CLeisureMode::ModeInterface::SysCommand(UINT, WPARAM, LPARAM) { LEISURE_STATE(); return S_OK; }
HRESULT CLeisureMode::ModeInterface::Command(UINT code, UINT* inout, LPARAM value) { LEISURE_STATE(); return owner_->Command(code, inout, value); }
HRESULT CLeisureMode::ModeInterface::SetCallback(KVMODECALLBACK callback, void* context) { LEISURE_STATE(); return owner_->SetCallback(callback, context); }
HRESULT CLeisureMode::ModeInterface::CreateW(const KVMODECREATEW* record) { LEISURE_STATE(); return owner_->CreateW(record); }
HRESULT CLeisureMode::ModeInterface::DeviceChangedW(const KVMODECREATEW*) { LEISURE_STATE(); return S_OK; }

HRESULT CreateLeisureMode(IUnknown* outer, INondelegatingUnknown** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    auto* mode = new (std::nothrow) CLeisureMode(outer);
    if (!mode) return E_OUTOFMEMORY;
    *object = mode;
    return S_OK;
}

const ComponentTableEntry ComponentTable[] = {
    {&CLSID_LeisureModeConsole, CreateLeisureMode, kName, u"CATEGORY_Mode2", nullptr, nullptr},
};
const UINT ComponentTableCount = 1;
