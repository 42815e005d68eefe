/*
 * Finds, creates and controls the console component for a mode, and drives the animated change
 * between two console windows. EnumComponents fills the list, one of the Select methods sets
 * m_current, and CreateConsole builds that component with the names stored by SetDeviceNames. A
 * console is held through IKVMode2 where it offers that, otherwise through IKVMode; m_pMode is set
 * in both cases, so the common calls use it alone. Requests from the console come back through
 * HostCallback and are posted to the host window.
 */
#include "console/launcher/mode_console_mgr.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "console/framework/theme_library.h"
#include "outside/linkbase/linkbase.h"
#include "platform/base/wide_string.h"
#include "platform/win32/module.h"
#include "platform/win32/text.h"
#include "platform/win32/user32/user32.h"

// Ties a mode to a friendly name and a class id. Selection goes by the name, but GetCurrentMode
// goes by the class id, so both must belong to the same component; otherwise a selected console
// would report mode 0.
const KnownConsole kKnownConsoles[3] = {
    {2, u"Leisure Mode Console", &CLSID_LeisureModeConsole},
    {3, u"Studio Mode", &CLSID_StudioModeConsole},
    {4, u"Arcade Mode Console", &CLSID_ArcadeModeConsole},
};

namespace {

constexpr UINT kNameChars = 128;
const WCHAR* const kCategories[] = {u"CATEGORY_Mode2", u"CATEGORY_Mode"};

// A command result: negative results pass, others become S_OK.
HRESULT Passed(HRESULT hr) { return FAILED(hr) ? hr : S_OK; }

}  // namespace

CModeConsoleMgr::~CModeConsoleMgr() { ReleaseInterfaces(); }

void CModeConsoleMgr::ReleaseInterfaces()
{
    m_pMode2.Reset();
    m_pMode.Reset();
}

// Asks each category for its count, then fills one list. With counts 2 and 1 the list has 3
// entries and the second category starts at index 2. The old list is cleared first, so any failure
// leaves it empty.
HRESULT CModeConsoleMgr::EnumComponents()
{
    m_components.clear();
    UINT counts[2] = {};
    for (int i = 0; i < 2; ++i)
        if (KVEnumComponents(kCategories[i], nullptr, &counts[i]) != KVINTRFC_OK) counts[i] = 0;
    if (counts[0] + counts[1] == 0) return E_FAIL;
    std::vector<CLSID> list;
    try {
        list.resize(counts[0] + counts[1]);
    } catch (const std::bad_alloc&) {
        // The list cannot be had: an error, never an empty success.
        return E_OUTOFMEMORY;
    }
    UINT offset = 0;
    for (int i = 0; i < 2; ++i) {
        UINT count = counts[i];
        if (count && KVEnumComponents(kCategories[i], list.data() + offset, &count) != KVINTRFC_OK) return E_FAIL;
        offset += counts[i];
    }
    m_components = std::move(list);
    return S_OK;
}

BOOL CModeConsoleMgr::IsRegistered(const CLSID& clsid) const
{
    for (const CLSID& c : m_components)
        if (c == clsid) return TRUE;
    return FALSE;
}

// An id that is not in the list clears the selection; it does not keep the earlier one.
HRESULT CModeConsoleMgr::SelectComponent(const CLSID& clsid)
{
    if (m_current == clsid && clsid != GUID_NULL) return S_OK;
    if (IsRegistered(clsid)) {
        m_current = clsid;
        return S_OK;
    }
    m_current = GUID_NULL;
    return E_FAIL;
}

// The comparison ignores case. When no name matches, the current selection stays as it was.
HRESULT CModeConsoleMgr::SelectComponentByName(LPCWSTR name)
{
    for (const CLSID& clsid : m_components) {
        WCHAR found[kNameChars] = {};
        if (KVGetComponentFriendlyName(clsid, found, kNameChars, nullptr) == KVINTRFC_OK && lstrcmpiW(found, name) == 0)
            return SelectComponent(clsid);
    }
    return E_FAIL;
}

// Goes from mode to name to registered component: mode 3 looks for "Studio Mode" among the
// enumerated ones. A mode outside the table fails without changing the selection.
HRESULT CModeConsoleMgr::SelectComponentForMode(UINT mode)
{
    for (const KnownConsole& k : kKnownConsoles)
        if (k.mode == mode) {
            WCHAR name[kNameChars];
            WideCopyBounded(name, kNameChars, k.name);
            return SelectComponentByName(name);
        }
    return E_FAIL;
}

void CModeConsoleMgr::GetFriendlyName(LPWSTR buffer, UINT bytes)
{
    // The size comes in bytes, so 520 gives 260 characters. If the component has no readable name
    // the table's name is used, and if that fails too the buffer is left untouched.
    const UINT chars = bytes / sizeof(WCHAR);
    if (!buffer || chars == 0) return;
    if (KVGetComponentFriendlyName(m_current, buffer, chars, nullptr) == KVINTRFC_OK) return;
    for (const KnownConsole& k : kKnownConsoles)
        if (*k.clsid == m_current) WideCopyBounded(buffer, chars, k.name);
}

HRESULT CModeConsoleMgr::GetCurrentMode(UINT* mode)
{
    for (const KnownConsole& k : kKnownConsoles)
        if (*k.clsid == m_current) {
            *mode = k.mode;
            return S_OK;
        }
    *mode = 0;
    return S_FALSE;
}

void CModeConsoleMgr::FillWideRecord(KVMODECREATEW* record) const
{
    *record = KVMODECREATEW{};
    record->cbSize = sizeof *record;
    WideCopyBounded(record->szDevice, 256, m_deviceName);
    if (m_deviceId[0]) {
        // The record points into this object and does not copy the id, so it is valid only while
        // m_deviceId lives and stays unchanged. Without an id the pointer stays null.
        record->pszDeviceId = m_deviceId;
        record->cchDeviceId = static_cast<UINT>(WideLength(m_deviceId));
    }
}

void CModeConsoleMgr::FillNarrowRecord(KVMODECREATE* record, int characters) const
{
    *record = KVMODECREATE{};
    record->cbSize = sizeof *record;
    // The whole name converted, then at most characters bytes of it, never ending inside a character.
    char converted[4 * 260] = {};
    if (WideCharToMultiByte(CP_ACP, 0, m_deviceName, -1, converted, sizeof converted, nullptr, nullptr) <= 0) return;
    // With a limit of 127 and a two-byte character at bytes 126 and 127, the cut moves back from
    // 127 to 126, and the character is dropped whole. A name shorter than the limit ends at its
    // terminator and is not shortened.
    size_t cut = std::min(std::strlen(converted), static_cast<size_t>(characters));
    while (cut > 0 && (static_cast<unsigned char>(converted[cut]) & 0xC0) == 0x80) --cut;
    std::memcpy(record->szDevice, converted, cut);
    record->szDevice[cut] = 0;
}

// The old console is deactivated, destroyed and released before the new one is made, so the two
// never run side by side and a failure does not bring the old one back. The wide interface is
// tried first, and the narrow one only if no such object can be had.
HRESULT CModeConsoleMgr::CreateConsole()
{
    if (m_pMode) {
        m_pMode->Deactivate();
        m_pMode->Destroy();
    }
    ReleaseInterfaces();
    void* object = nullptr;
    if (KVCreateInstance(m_current, nullptr, 0, IID_IKVMode2, &object) == KVINTRFC_OK && object) {
        m_pMode2 = ComRef<IKVMode2>(static_cast<IKVMode2*>(object));
        // Both pointers now refer to the same object, which is why ReleaseInterfaces resets them
        // together.
        m_pMode = ComRef<IKVMode>::Share(m_pMode2.Get());
        KVMODECREATEW record;
        FillWideRecord(&record);
        const HRESULT hr = m_pMode2->CreateW(&record);
        if (FAILED(hr)) return hr;
    } else {
        object = nullptr;
        if (KVCreateInstance(m_current, nullptr, 0, IID_IKVMode, &object) != KVINTRFC_OK || !object) return E_FAIL;
        m_pMode = ComRef<IKVMode>(static_cast<IKVMode*>(object));
        KVMODECREATE record;
        FillNarrowRecord(&record, 127);
        const HRESULT hr = m_pMode->Create(&record);
        if (FAILED(hr)) return hr;
    }
    // The console keeps this as its context, so the manager must outlive it.
    const HRESULT hr = m_pMode->SetCallback(HostCallback, this);
    return FAILED(hr) ? hr : S_OK;
}

// The names are stored even without a console, for the next CreateConsole; a live console is told
// at once through the interface it was created with. Null counts as an empty string.
HRESULT CModeConsoleMgr::SetDeviceNames(LPCWSTR name, LPCWSTR id)
{
    WideCopyBounded(m_deviceName, 260, name ? name : u"");
    WideCopyBounded(m_deviceId, 260, id ? id : u"");
    if (m_pMode2) {
        KVMODECREATEW record;
        FillWideRecord(&record);
        return m_pMode2->DeviceChangedW(&record);
    }
    if (m_pMode) {
        KVMODECREATE record;
        FillNarrowRecord(&record, 255);
        return m_pMode->DeviceChanged(&record);
    }
    return S_OK;
}

HRESULT CModeConsoleMgr::ShowConsole() { return m_pMode ? Passed(m_pMode->Show(m_hostWnd)) : E_FAIL; }
HRESULT CModeConsoleMgr::DeactivateConsole() { return m_pMode ? Passed(m_pMode->Deactivate()) : E_FAIL; }
// Destroys the console but keeps its interfaces, whereas ReleaseConsole also deactivates it and
// lets them go.
HRESULT CModeConsoleMgr::DestroyConsole() { return m_pMode ? Passed(m_pMode->Destroy()) : E_FAIL; }

void CModeConsoleMgr::ReleaseConsole()
{
    if (m_pMode) {
        m_pMode->Deactivate();
        m_pMode->Destroy();
    }
    ReleaseInterfaces();
}

HRESULT CModeConsoleMgr::Command(UINT code, UINT* inout, LPARAM argument)
{
    return m_pMode ? m_pMode->Command(code, inout, argument) : E_FAIL;
}

HRESULT CModeConsoleMgr::GetConsoleHwnd(HWND* window)
{
    // For this command the pointer addresses a whole HWND, not a UINT, and the cast only fits the
    // common signature.
    return Command(KVMODECMD_GETHWND, reinterpret_cast<UINT*>(window), 0);
}

// The request is posted, not carried out here, so the console has returned from its callback
// before the host acts. That matters because a mode change can destroy the very console that
// called.
void CModeConsoleMgr::OnConsoleCallback(UINT code)
{
    UINT message = 0;
    switch (code) {
    case KVMODECB_OPENMODEPICKER: message = WM_DESK_OPENMODEPICKER; break;
    case KVMODECB_DEVICEBUTTON: message = WM_DESK_DEVICEBUTTON; break;
    case KVMODECB_MODECHANGE_READY: message = WM_DESK_DEVICEREQUESTDONE; break;
    case KVMODECB_CLOSE_READY: message = WM_DESK_CLOSEREQUESTDONE; break;
    default: return;
    }
    ::PostMessageW(m_hostWnd, message, 0, 0);
}

HRESULT CModeConsoleMgr::HostCallback(UINT code, WPARAM, LPARAM, void* context)
{
    if (context) static_cast<CModeConsoleMgr*>(context)->OnConsoleCallback(code);
    return S_OK;
}

// ---- window transition ----

CWindowTransition::~CWindowTransition() { End(); }

// Opens the transition library once and keeps its handle for later runs. If any step fails
// everything is undone, so the next call starts afresh.
BOOL CWindowTransition::Begin()
{
    if (m_handle) return TRUE;
    if (!m_module) m_module = LoadThemeLibrary(u"Wipekit.dll");
    if (m_module && !m_entry) m_entry = reinterpret_cast<Entry>(GetProcAddress(m_module, "CallWindowTransition"));
    if (m_entry) m_handle = m_entry(1, 0, 0, nullptr, nullptr);
    if (!m_handle) {
        if (m_module) FreeLibrary(m_module);
        m_module = nullptr;
        m_entry = nullptr;
        return FALSE;
    }
    return TRUE;
}

// All work goes through one entry point whose first argument picks the action: 1 opens a handle, 2
// closes it, 3 runs, 4 loads an effect, and 5 and 6 capture the old and new window.
BOOL CWindowTransition::LoadEffect(LPCWSTR file)
{
    if (!Begin()) return FALSE;
    return m_entry(4, m_handle, 0, nullptr, file) != 0 ? TRUE : FALSE;
}

// A handle exists only when m_entry was found, so testing the handle is enough; without one these
// calls return 0.
LONG_PTR CWindowTransition::Run(LONG_PTR argument) { return m_handle ? m_entry(3, m_handle, argument, nullptr, nullptr) : 0; }
LONG_PTR CWindowTransition::CaptureFrom(HWND window, LPCWSTR name) { return m_handle ? m_entry(5, m_handle, 0, window, name) : 0; }
LONG_PTR CWindowTransition::CaptureTo(HWND window, LPCWSTR name) { return m_handle ? m_entry(6, m_handle, 0, window, name) : 0; }

void CWindowTransition::End()
{
    // The handle is closed before the library is freed, since the entry point lies inside it.
    if (m_handle && m_entry) m_entry(2, m_handle, 0, nullptr, nullptr);
    m_handle = 0;
    if (m_module) FreeLibrary(m_module);
    m_module = nullptr;
    m_entry = nullptr;
}
