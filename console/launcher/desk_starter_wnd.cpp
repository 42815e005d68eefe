/*
 * Receives what happens around the launcher and turns it into calls on CDeskStarterApp. Private
 * messages, many of them posted from callbacks, arrive through the message map, so the work runs
 * on the window's thread after the poster has returned. Power, session and shutdown notices become
 * console commands. The one state kept here is m_pending, which decides whether SC_CLOSE ends the
 * program or first carries out a postponed mode change.
 */
#include "console/launcher/desk_starter_wnd.h"

#include "console/framework/system_menu.h"
#include "console/framework/text_utilities.h"
#include "console/launcher/desk_starter_app.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/module.h"
#include "platform/win32/resources.h"

namespace {

// Event values of WM_POWERBROADCAST and, for the last two, reasons of WM_WTSSESSION_CHANGE. Other
// values reach only the default handling.
constexpr UINT kPowerSuspend = 4;
constexpr UINT kPowerStandby = 5;
constexpr UINT kPowerResumeSuspend = 7;
constexpr UINT kPowerResumeStandby = 8;
constexpr UINT kConsoleDisconnect = 2;
constexpr UINT kRemoteDisconnect = 4;

// The message map names the registered message by a variable; each window registers it again.
const UINT g_audioDeviceChanged = RegisterWindowMessageW(u"KVWINMSG_AudioDeviceChanged");

}  // namespace

// ---- session notifications ----

CSessionNotify::CSessionNotify()
{
    // A system library: loaded by its name, and nothing happens where it does not exist.
    m_module = LoadLibraryW(u"WTSAPI32.DLL");
}

CSessionNotify::~CSessionNotify()
{
    if (m_module) FreeLibrary(m_module);
}

void CSessionNotify::Register(HWND window, DWORD flags)
{
    if (!m_module) return;
    // The function is looked up on first use and then kept. If the library or the export is
    // absent, the call does nothing.
    if (!m_register) m_register = reinterpret_cast<BOOL (*)(HWND, DWORD)>(GetProcAddress(m_module, "WTSRegisterSessionNotification"));
    if (m_register) m_register(window, flags);
}

BOOL CSessionNotify::Unregister(HWND window)
{
    if (!m_module) return FALSE;
    if (!m_unregister) m_unregister = reinterpret_cast<BOOL (*)(HWND)>(GetProcAddress(m_module, "WTSUnRegisterSessionNotification"));
    return m_unregister ? m_unregister(window) : FALSE;
}

// ---- the window ----

BEGIN_MESSAGE_MAP(CDeskStarterWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_SYSCOMMAND()
    ON_WM_CLOSE()
    ON_WM_SETFOCUS()
    ON_WM_DESTROY()
    ON_WM_QUERYENDSESSION()
    ON_WM_ENDSESSION()
    ON_WM_POWERBROADCAST()
    ON_WM_WTSSESSION_CHANGE()
    ON_MESSAGE(WM_DESK_RESTORE, OnRestore)
    ON_MESSAGE(WM_DESK_OPENMODEPICKER, OnOpenModePicker)
    ON_MESSAGE(WM_DESK_MODECHANGED, OnModeChanged)
    ON_MESSAGE(WM_DESK_OPENMIXER, OnOpenMixer)
    ON_MESSAGE(WM_DESK_OPENEQUALIZER, OnOpenEqualizer)
    ON_MESSAGE(WM_DESK_DEVICEBUTTON, OnDeviceButton)
    ON_MESSAGE(WM_DESK_DEVICEGONE, OnDeviceGone)
    ON_MESSAGE(WM_DESK_DEVICEREQUESTDONE, OnModeChanged)
    ON_MESSAGE(WM_DESK_CLOSEREQUESTDONE, OnCloseRequestDone)
    ON_MESSAGE(WM_DESK_PENDINGCOMMAND, OnPendingCommand)
    ON_MESSAGE(WM_DESK_ENDPOINTGONE, OnEndpointGone)
    ON_MESSAGE(WM_DESK_SELECTDEVICE, OnSelectDevice)
    ON_MESSAGE(WM_DESK_AUDIODEVICECHANGED, OnAudioDeviceChanged)
    ON_MESSAGE(WM_DESK_DEVICEEVENT, OnDeviceEvent)
    ON_REGISTERED_MESSAGE(g_audioDeviceChanged, OnAudioDeviceChanged)
END_MESSAGE_MAP()

CDeskStarterWnd::CDeskStarterWnd(CDeskStarterApp* app)
    : m_app(app), m_audioDeviceChanged(RegisterWindowMessageW(u"KVWINMSG_AudioDeviceChanged"))
{
}

// The default handling runs first, and its result is returned whatever becomes of the menu and the
// session registration.
int CDeskStarterWnd::OnCreate(CREATESTRUCTW*)
{
    const int result = static_cast<int>(Default());
    PrepareSystemMenu(this, kSelectDeviceItem, kStrSelectDeviceItem);
    m_session.Register(m_hWnd, 0);
    return result;
}

void CDeskStarterWnd::OnSysCommand(UINT command, LPARAM)
{
    // Windows uses the low four bits of a system command itself, so they are masked off. An own
    // item therefore needs them clear: kSelectDeviceItem is 32, or 0x20, and passes the mask
    // unchanged.
    switch (command & 0xFFF0) {
    case SC_CLOSE:
        // A postponed mode change uses up this one close: the console is switched and the mark
        // cleared. With nothing pending, the quit message ends the loop and leaves the teardown to
        // ExitInstance. Neither path reaches Default, so the window is not destroyed here.
        if (m_pending == KVMODECMD_QUERY_MODECHANGE) {
            PostMessage(WM_DESK_MODECHANGED, 0, 0);
            m_pending = kNothingPending;
        } else {
            ::PostQuitMessage(0);
        }
        return;
    case kSelectDeviceItem:
        SelectDevice();
        if (IsIconic()) PostMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        break;
    case SC_RESTORE:
        // Only the menu is adjusted here; the break lets Default do the restoring.
        ShowSystemMenuState(this, FALSE);
        break;
    default:
        break;
    }
    Default();
}

// This window shows nothing of its own, so keyboard focus is handed on to the console.
void CDeskStarterWnd::OnSetFocus(CWnd*)
{
    HWND console = nullptr;
    if (m_app->GetConsoleWindow(&console) && console) ::SetFocus(console);
}

void CDeskStarterWnd::OnDestroy()
{
    Default();
    m_session.Unregister(m_hWnd);
    // Does nothing during a normal exit, where ExitInstance has already released the device; it
    // matters when the window is destroyed some other way.
    m_app->ReleaseDevice();
}

void CDeskStarterWnd::OnEndSession(BOOL ending)
{
    // FALSE means that the shutdown was called off, and everything stays as it is.
    if (!ending) return;
    m_app->DeactivateConsole();
    m_app->ReleaseDevice();
    // Deactivating keeps the console's interface, so this command still reaches it.
    m_app->SendConsoleCommand(KVMODECMD_ENDSESSION, nullptr, 0);
}

UINT CDeskStarterWnd::OnPowerBroadcast(UINT event, LPARAM)
{
    if (event == kPowerSuspend || event == kPowerStandby) m_app->SendConsoleCommand(KVMODECMD_SUSPEND, nullptr, 0);
    else if (event == kPowerResumeSuspend || event == kPowerResumeStandby) m_app->SendConsoleCommand(KVMODECMD_RESUME, nullptr, 0);
    return static_cast<UINT>(Default());
}

void CDeskStarterWnd::OnSessionChange(UINT reason, UINT)
{
    // Only disconnects are passed on to the console; reconnecting, locking and logging on are not.
    if (reason == kConsoleDisconnect || reason == kRemoteDisconnect) m_app->SendConsoleCommand(KVMODECMD_SESSIONCHANGE, nullptr, 0);
    Default();
}

LRESULT CDeskStarterWnd::OnRestore(WPARAM wParam, LPARAM)
{
    // Anything but SC_RESTORE in wParam is ignored. The console's window is brought forward, not
    // this one.
    if (wParam != SC_RESTORE) return 0;
    HWND console = nullptr;
    if (!m_app->GetConsoleWindow(&console) || !console) return 0;
    if (::IsIconic(console)) ::ShowWindow(console, SW_RESTORE);
    ::BringWindowToTop(console);
    ::SetForegroundWindow(console);
    ::SetActiveWindow(console);
    return 0;
}

LRESULT CDeskStarterWnd::OnOpenModePicker(WPARAM, LPARAM)
{
    m_app->ShowModePicker();
    return 0;
}

LRESULT CDeskStarterWnd::OnModeChanged(WPARAM, LPARAM)
{
    m_app->OnModeChanged();
    return 0;
}

LRESULT CDeskStarterWnd::OnOpenMixer(WPARAM, LPARAM)
{
    m_app->SendConsoleCommand(KVMODECMD_OPENMIXER, nullptr, 0);
    return 0;
}

LRESULT CDeskStarterWnd::OnOpenEqualizer(WPARAM, LPARAM)
{
    m_app->SendConsoleCommand(KVMODECMD_OPENEQ, nullptr, 0);
    return 0;
}

LRESULT CDeskStarterWnd::OnDeviceButton(WPARAM, LPARAM)
{
    m_app->OnConsoleDeviceButton();
    return 0;
}

// Leaves the launcher running without a device: the console is deactivated but not destroyed, and
// later calls find m_pDevice null.
LRESULT CDeskStarterWnd::OnDeviceGone(WPARAM, LPARAM)
{
    m_app->DeactivateConsole();
    m_app->ReleaseDevice();
    ShowResourceMessageBox(kStrTitle, kStrDeviceGone, MB_ICONEXCLAMATION, m_hWnd);
    return 0;
}

LRESULT CDeskStarterWnd::OnCloseRequestDone(WPARAM, LPARAM)
{
    PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
}

// Stores the request that the next SC_CLOSE looks at. OnDeviceModeEvent posts
// KVMODECMD_QUERY_MODECHANGE here when the console refuses to be replaced at once.
LRESULT CDeskStarterWnd::OnPendingCommand(WPARAM wParam, LPARAM)
{
    m_pending = static_cast<UINT>(wParam);
    return 0;
}

LRESULT CDeskStarterWnd::OnEndpointGone(WPARAM, LPARAM)
{
    // Reopening comes first, because an endpoint can vanish while its device is still usable. Only
    // when that fails is the console asked to close.
    if (m_app->ReopenDevice()) return 0;
    if (!m_app->TryConsoleCommand(KVMODECMD_QUERY_CLOSE)) return 0;  // the console calls back with code 5
    return OnDeviceGone(0, 0);
}

LRESULT CDeskStarterWnd::OnSelectDevice(WPARAM, LPARAM)
{
    m_app->SelectDeviceFromMenu();
    return 0;
}

BOOL CDeskStarterWnd::SelectDevice() { return m_app->SelectDeviceFromMenu(); }

// Serves both the registered message and the private one. When the app cannot settle on a device,
// the user either selects another, which may post this message again, or the launcher closes.
LRESULT CDeskStarterWnd::OnAudioDeviceChanged(WPARAM, LPARAM)
{
    if (m_app->OnAudioDeviceChanged()) return 0;
    if (ShowResourceMessageBox(kStrTitle, kStrDeviceUnusable, MB_YESNO | MB_ICONEXCLAMATION, m_hWnd) == IDYES)
        SelectDevice();
    else
        PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
}

LRESULT CDeskStarterWnd::OnDeviceEvent(WPARAM wParam, LPARAM lParam)
{
    // Made unsigned before the shift, so a parameter 1 with its top bit set, such as 0x80000001,
    // comes out unchanged.
    const auto packed = static_cast<ULONGLONG>(lParam);
    m_app->OnDeviceEvent(static_cast<UINT>(wParam), static_cast<UINT>(packed >> 32), static_cast<UINT>(packed & 0xFFFFFFFFu));
    return 0;
}
