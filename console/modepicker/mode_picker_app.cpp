/*
 * Runs the picker's whole life inside InitInstance: claim the single instance, open the card, show
 * the modal dialog, switch the mode, then close or raise the launcher. Every path there returns
 * FALSE, so MFC skips the message loop and goes on to ExitInstance, which undoes the setup. The
 * current device manager is put in place by SetDevice and taken away by ReleaseDevice, both under
 * m_idLock together with the speaker id that OnEndpointNotify reads. Device and endpoint callbacks
 * do not touch the dialog; they post messages to its window.
 */
#include "console/modepicker/mode_picker_app.h"

#include <string>
#include <string_view>
#include <vector>

#include "console/framework/mm_device.h"
#include "console/framework/program_launch.h"
#include "console/framework/reg_api.h"
#include "console/framework/text_utilities.h"
#include "console/launcher/desk_starter_app.h"
#include "console/launcher/mode_console_mgr.h"
#include "console/launcher/single_instance.h"
#include "console/modepicker/mode_picker_dlg.h"
#include "outside/linkbase/linkbase.h"
#include "outside/routekit/routekit.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/module.h"
#include "platform/win32/resources.h"
#include "platform/win32/text.h"
#include "platform/winmm/mmsystem.h"

namespace {

constexpr UINT kDeviceRemoved = 0x80000001;
// Must equal kModeEventEnded in the dialog's source: the callback posts this value as wParam and
// OnModeChanged compares it with its own constant.
constexpr UINT kModeChangeEnded = 0xC0001101;

int Box(UINT text, UINT flags, HWND owner) { return ShowResourceMessageBox(kStrPickerTitle, text, flags, owner); }

}  // namespace

CModePickerApp::CModePickerApp() = default;

// ExitInstance has normally left the pointer null through ReleaseDevice, and deleting null does
// nothing.
CModePickerApp::~CModePickerApp() { delete m_pDevice; }

BOOL CModePickerApp::RegisterWindowClass(LPCWSTR name, HINSTANCE module) { return RegisterDialogLikeClass(name, module, module); }

// Depends on m_endpoints, so InitInstance must have probed for endpoint support first. The caller
// owns the result until it hands it to SetDevice.
CAudioDeviceMgr* CModePickerApp::NewDeviceManager() const
{
    if (m_endpoints) return new CAdapterDeviceMgr();
    return new CWaveDeviceMgr();
}

BOOL CModePickerApp::InitInstance()
{
    AfxEnableControlContainer();
    Enable3dControls();

    m_resources = LoadProgramResources(u"Pivotrun.crl");
    if (!m_resources) return FALSE;
    // Kept so that ExitInstance can put the old handle back. From here on the dialog's texts come
    // from the loaded library.
    m_previousResources = AfxGetResourceHandle();
    AfxSetResourceHandle(m_resources);
    LoadStringW(m_resources, kStrPickerTitle, m_title, 260);

    CSwitchCommandLineInfo commandLine;
    ParseCommandLine(commandLine);
    // With the u switch the program only asks a running picker to close; it shows no dialog of its
    // own.
    const BOOL close = commandLine.Lookup(u"u");

    RegisterWindowClass(kModePickerWindowClass, m_resources);

    // A true result means another instance holds the name. Its window may not exist yet, for
    // example while it is still opening the card, and then this instance just exits.
    if (CreateSingleInstanceMutex(u"KVModePicker", FALSE, &m_mutex)) {
        if (HWND running = FindWindowW(kModePickerWindowClass, nullptr)) {
            if (close) {
                SendMessageW(running, WM_CLOSE, 0, 0);
            } else {
                if (IsIconic(running)) ShowWindow(running, SW_RESTORE);
                BringWindowToTop(running);
                SetForegroundWindow(running);
            }
        }
        return FALSE;
    }
    if (close) return FALSE;

    if (waveOutGetNumDevs() == 0) {
        Box(kStrNoWaveDevice, MB_ICONEXCLAMATION, nullptr);
        return FALSE;
    }

    // Remembered because CoUninitialize may only balance a successful CoInitialize; S_FALSE counts
    // as success here and needs balancing too.
    m_coInitialized = SUCCEEDED(CoInitialize(nullptr));
    int supported = 0;
    m_endpoints = KVCheckForAudioEndpointSupport(&supported) == KV_ROUTE_OK && supported ? TRUE : FALSE;
    if (m_endpoints) {
        // The list only serves notifications. If Create fails it is dropped and the null pointer
        // tells ExitInstance there is nothing to unregister, while m_endpoints still selects the
        // adapter manager.
        m_pEndpointList = new CMMDevice(eRender, kStateActiveOrUnplugged);
        if (m_pEndpointList->Create()) {
            m_pSink = ComRef<IMMNotificationClient>(new CEndpointNotifySink(this));
            m_pEndpointList->RegisterNotify(m_pSink.Get(), TRUE);
        } else {
            delete m_pEndpointList;
            m_pEndpointList = nullptr;
        }
    }

    CAudioDeviceMgr* manager = NewDeviceManager();
    // Repeats until the client's device opens, tells its mode and reports at least one mode. Each
    // failure offers the device selection, and a completed selection leads to another try with the
    // same manager. The manager is still a local here, so both ways out must delete it.
    for (;;) {
        WCHAR device[kTextChars] = {};
        UINT mode = 0, count = 0;
        if (manager->GetClientDevice(device, kTextChars, kDeskClientName) && manager->Open(device, kDeskClientName) &&
            manager->GetCurrentMode(&mode) && manager->GetModeCount(&count) && count > 0)
            break;
        if (Box(kStrDeviceNotUsable, MB_YESNO | MB_ICONEXCLAMATION, nullptr) != IDYES) {
            delete manager;
            return FALSE;
        }
        if (!manager->LaunchDeviceSelection(kDeskClientName, m_title, TRUE)) {
            Box(kStrPickerSelectionFailed, MB_ICONEXCLAMATION, nullptr);
            delete manager;
            return FALSE;
        }
    }
    // Ownership passes to the application, and device callbacks can arrive from now on.
    SetDevice(manager);

    UINT mode = 0;
    BOOL console = TRUE;
    // FALSE covers a cancel as well as a failure: the card keeps its mode and the launcher is left
    // alone.
    if (!RunModeDialog(&mode, &console)) return FALSE;
    if (!console) {
        CloseDeskStarter(SC_CLOSE);
    } else if (!IsModeRegistered(mode)) {
        console = FALSE;
        CloseDeskStarter(SC_CLOSE);
    }
    // The manager can be gone by now, since the dialog releases it on device loss or at the end of
    // the session.
    if (m_pDevice) m_pDevice->SwitchMode(mode);
    if (console) {
        // Closes the card before the launcher is raised or started, so the picker no longer holds
        // it then.
        ReleaseDevice();
        ShowDeskStarter();
    }
    return FALSE;
}

int CModePickerApp::ExitInstance()
{
    // Order matters: the device goes first, the sink is unregistered before its reference and the
    // list are dropped, and COM is shut down only after its objects are released.
    ReleaseDevice();
    if (m_pEndpointList) {
        m_pEndpointList->RegisterNotify(m_pSink.Get(), FALSE);
        m_pSink.Reset();
        delete m_pEndpointList;
        m_pEndpointList = nullptr;
    }
    if (m_resources) {
        FreeLibrary(m_resources);
        m_resources = nullptr;
        AfxSetResourceHandle(m_previousResources);
    }
    CloseHandleIfSet(m_mutex);
    m_mutex = nullptr;
    if (m_coInitialized) CoUninitialize();
    m_coInitialized = FALSE;
    return CWinApp::ExitInstance();
}

// Returns TRUE only after OK; on every other way out the two outputs stay untouched.
BOOL CModePickerApp::RunModeDialog(UINT* mode, BOOL* console)
{
    UINT current = 0;
    if (!GetDeviceMode(&current)) return FALSE;
    CModePickerDlg::ReadView(&m_view);
    // A missing value reads as 0xFFFF and counts as TRUE, so only a stored 0 clears the box.
    BOOL consoleFlag = CRegApi(HKEY_CURRENT_USER).QueryDword(kPickerKey, u"Console", 0xFFFF, TRUE) == 0 ? FALSE : TRUE;
    for (;;) {
        CModePickerDlg dialog(this);
        dialog.SetView(m_view);
        dialog.SetSelectedMode(current);
        dialog.SetConsoleFlag(consoleFlag);
        if (!dialog.FillModes()) return FALSE;
        const INT_PTR result = dialog.DoModal();
        if (result == IDOK) {
            *mode = dialog.GetSelectedMode();
            *console = dialog.GetConsoleFlag();
            return TRUE;
        }
        // A layout switch also ends the dialog with IDCANCEL; the changed view tells it from a
        // real cancel. With m_view 0, a dialog returning view 1 leads to another round, one
        // returning 0 ends the run.
        if (result != IDCANCEL || dialog.GetView() == m_view) return FALSE;
        // The user switched the layout: the same dialog again in the other one, the mode as the device has it.
        m_view = dialog.GetView();
        consoleFlag = dialog.GetConsoleFlag();
        if (!GetDeviceMode(&current)) return FALSE;
    }
}

void CModePickerApp::ShowDeskStarter()
{
    if (HWND launcher = FindWindowW(kDeskWindowClass, nullptr)) {
        if (IsIconic(launcher)) ShowWindow(launcher, SW_RESTORE);
        BringWindowToTop(launcher);
        SetForegroundWindow(launcher);
        return;
    }
    LaunchProgram(m_pMainWnd ? m_pMainWnd->GetSafeHwnd() : nullptr, u"Startdesk.exe", nullptr);
}

void CModePickerApp::CloseDeskStarter(UINT code)
{
    HWND launcher = FindWindowW(kDeskWindowClass, nullptr);
    if (launcher && code == SC_CLOSE) SendMessageW(launcher, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Finds the dialog by window class, so callers on other threads need no pointer to it and do not
// wait. Without a window the message is dropped.
void CModePickerApp::PostToModePicker(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (HWND picker = FindWindowW(kModePickerWindowClass, nullptr)) PostMessageW(picker, message, wParam, lParam);
}

// Only runs the selection; the dialog has to call ReopenDevice afterwards to move to the new
// device.
BOOL CModePickerApp::SelectDevice()
{
    if (!m_pDevice) return FALSE;
    return m_pDevice->LaunchDeviceSelection(kDeskClientName, m_title, TRUE);
}

BOOL CModePickerApp::IsModeRegistered(UINT mode)
{
    const CLSID* wanted = nullptr;
    for (const KnownConsole& known : kKnownConsoles)
        if (known.mode == mode) wanted = known.clsid;
    if (!wanted) return FALSE;
    UINT count = 0;
    if (KVEnumComponents(u"CATEGORY_Mode2", nullptr, &count) != KVINTRFC_OK || count == 0) return FALSE;
    std::vector<CLSID> list(count);
    // The second call may change count. The loop below is bounded by both numbers, so a count of 2
    // after a first 3 reads two entries, and a larger one never runs past the vector.
    if (KVEnumComponents(u"CATEGORY_Mode2", list.data(), &count) != KVINTRFC_OK) return FALSE;
    for (UINT i = 0; i < count && i < list.size(); ++i)
        if (list[i] == *wanted) return TRUE;
    return FALSE;
}

BOOL CModePickerApp::GetDeviceMode(UINT* mode) { return m_pDevice ? m_pDevice->GetCurrentMode(mode) : FALSE; }

UINT CModePickerApp::GetDeviceModeCount()
{
    UINT count = 0;
    if (!m_pDevice || !m_pDevice->GetModeCount(&count)) return 0;
    return count;
}

BOOL CModePickerApp::GetDeviceModeAt(UINT index, UINT* mode) { return m_pDevice ? m_pDevice->GetModeAt(index, mode) : FALSE; }

// Overwrites the pointer without freeing it, so an earlier manager must have gone through
// ReleaseDevice. The id is fetched before the lock is taken, which keeps the locked part to plain
// copying.
void CModePickerApp::SetDevice(CAudioDeviceMgr* device)
{
    WCHAR id[kTextChars] = {};
    if (device) device->GetSpeakerEndpointId(id, kTextChars);
    {
        std::lock_guard lock(m_idLock);
        m_pDevice = device;
        WideCopyBounded(m_speakerId, kTextChars, id);
    }
    if (device) device->Advise(ModePickerDeviceCallback, this);
}

// Detaches the manager under the lock and tears it down outside it, so the endpoint thread never
// waits for the device to close. A repeated call finds null and returns.
void CModePickerApp::ReleaseDevice()
{
    CAudioDeviceMgr* device = nullptr;
    {
        std::lock_guard lock(m_idLock);
        device = m_pDevice;
        m_pDevice = nullptr;
        m_speakerId[0] = 0;
    }
    if (!device) return;
    device->Unadvise();
    device->Close();
    delete device;
}

BOOL CModePickerApp::ReopenDevice()
{
    if (!m_pDevice) return FALSE;
    WCHAR id[kTextChars] = {}, name[kTextChars] = {}, client[kTextChars] = {};
    const BOOL haveId = m_pDevice->GetSpeakerEndpointId(id, kTextChars);
    const BOOL haveName = m_pDevice->GetDeviceName(name, kTextChars);
    const BOOL haveClient = m_pDevice->GetClientDevice(client, kTextChars, kDeskClientName);
    // The client's setting may match by endpoint id or by device name, ignoring case; either means
    // the right device is already open and nothing is replaced.
    if (haveId && haveName && haveClient && (lstrcmpiW(id, client) == 0 || lstrcmpiW(name, client) == 0)) return TRUE;

    // The new manager is opened completely before the old one is released, so a failure leaves the
    // current device in use.
    CAudioDeviceMgr* fresh = NewDeviceManager();
    WCHAR device[kTextChars] = {};
    UINT mode = 0;
    if (!fresh->GetClientDevice(device, kTextChars, kDeskClientName) || !fresh->Open(device, kDeskClientName) ||
        !fresh->GetCurrentMode(&mode)) {
        delete fresh;
        return FALSE;
    }
    ReleaseDevice();
    SetDevice(fresh);
    return TRUE;
}

void CModePickerApp::OnEndpointNotify(LPCWSTR id, BOOL ignore)
{
    // The core-audio thread compares with the id copied for it, never with the manager itself.
    if (ignore || !id) return;
    bool ours = false;
    {
        std::lock_guard lock(m_idLock);
        ours = m_speakerId[0] && std::u16string_view(m_speakerId) == std::u16string_view(id);
    }
    if (ours) PostToModePicker(WM_PICKER_DEVICEGONE, 0, 0);
}

// Filters driver events and posts the two the dialog handles; other codes and parameters are
// ignored.
HRESULT CModePickerApp::ModePickerDeviceCallback(ULONG code, ULONG parameter1, ULONG parameter2, void*)
{
    if (code == KIVASPI_EVENT_DEVICE_REMOVED && parameter1 == kDeviceRemoved) {
        PostToModePicker(WM_PICKER_DEVICEGONE, 0, 0);
    } else if (code == KIVASPI_EVENT_ACTIVITY_MODE && parameter1 == kModeChangeEnded && parameter2 == 1) {
        PostToModePicker(WM_PICKER_MODECHANGED, kModeChangeEnded, 1);
    }
    return 0;
}
