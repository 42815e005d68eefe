/*
 * Runs the launcher from start to exit. InitInstance settles which instance runs, opens a device,
 * selects the console for the device's mode and starts it; ExitInstance takes that down again. In
 * between, events drive the work: callbacks end in a message posted to m_hWindow, and the window
 * calls back into this class on its own thread. IsModeAvailable does not just test, it also
 * selects the component that StartConsole then creates, so it has to run first. The current device
 * manager is owned through m_pDevice, which is swapped under m_deviceLock.
 */
#include "console/launcher/desk_starter_app.h"

#include <string>

#include "console/framework/device_utilities.h"
#include "console/framework/mm_device.h"
#include "console/framework/program_launch.h"
#include "console/framework/text_utilities.h"
#include "console/launcher/desk_starter_wnd.h"
#include "console/launcher/single_instance.h"
#include "outside/routekit/routekit.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/module.h"
#include "platform/win32/resources.h"
#include "platform/win32/text.h"
#include "platform/winmm/mmsystem.h"

namespace {

// Values compared with parameter 1 of a device event. The last two bracket a mode change, and
// parameter 2 of the ending one tells how to go on (see OnDeviceModeEvent).
constexpr UINT kDeviceRemoved = 0x80000001;
constexpr UINT kModeChangeBegins = 0xC0001100;
constexpr UINT kModeChangeEnded = 0xC0001101;

// A failed query counts as no support, so the caller falls back to the wave device manager.
BOOL EndpointSupport()
{
    int supported = 0;
    return KVCheckForAudioEndpointSupport(&supported) == KV_ROUTE_OK && supported ? TRUE : FALSE;
}

int Box(UINT text, UINT flags, HWND owner) { return ShowResourceMessageBox(kStrTitle, text, flags, owner); }

}  // namespace

CDeskStarterApp::CDeskStarterApp() = default;

// The window object has to live until here because ExitInstance still asks it for its handle.
// After ReleaseDevice m_pDevice is null and its delete does nothing.
CDeskStarterApp::~CDeskStarterApp()
{
    delete m_pDeskWnd;
    delete m_pDevice;
}

BOOL CDeskStarterApp::RegisterWindowClass(LPCWSTR name)
{
    return RegisterDialogLikeClass(name, AfxGetInstanceHandle(), AfxFindResourceHandle(MAKEINTRESOURCEW(103), RT_GROUP_ICON));
}

BOOL CDeskStarterApp::InitInstance()
{
    AfxEnableControlContainer();
    Enable3dControls();

    m_resources = LoadProgramResources(u"Startdesk.crl");
    if (!m_resources) return FALSE;
    // Kept so that ExitInstance can put the earlier resource handle back once this library is
    // freed.
    m_previousResources = AfxGetResourceHandle();
    AfxSetResourceHandle(m_resources);
    LoadStringW(m_resources, kStrTitle, m_title, 260);

    CSwitchCommandLineInfo commandLine;
    ParseCommandLine(commandLine);
    const BOOL mixer = commandLine.Lookup(u"Mixer");
    const BOOL equalizer = commandLine.Lookup(u"Equalizer");
    const BOOL close = commandLine.Lookup(u"u");
    // Both of these switches end the program before the mutex, COM or a device is touched.
    if (commandLine.Lookup(u"WENStart")) {
        OnWENSwitch(TRUE);
        return FALSE;
    }
    if (commandLine.Lookup(u"WENStop")) {
        OnWENSwitch(FALSE);
        return FALSE;
    }

    RegisterWindowClass(kDeskWindowClass);

    // TRUE means that another instance holds the mutex. This one passes its request on to that
    // instance's window, if it has one yet, and ends in either case.
    if (CreateSingleInstanceMutex(u"KVDeskStarter", FALSE, &m_mutex)) {
        if (HWND running = FindWindowW(kDeskWindowClass, nullptr)) {
            if (close) {
                SendMessageW(running, WM_CLOSE, 0, 0);
            } else {
                PostMessageW(running, 1074, SC_RESTORE, 0);
                if (mixer) OpenMixer(running);
                else if (equalizer) OpenEqualizer(running);
            }
        }
        return FALSE;
    }
    // With no other instance running, a request to close has nothing to act on.
    if (close) return FALSE;

    // The result is remembered because only a successful CoInitialize, S_FALSE included, may be
    // balanced by CoUninitialize.
    m_coInitialized = SUCCEEDED(CoInitialize(nullptr));

    CAudioDeviceMgr* manager = nullptr;
    const BOOL endpoints = EndpointSupport();
    if (endpoints) {
        m_pEndpoints = new CMMDevice(eRender, kStateActiveOrUnplugged);
        if (!m_pEndpoints->Create()) {
            delete m_pEndpoints;
            m_pEndpoints = nullptr;
            Box(kStrNoDevice, MB_ICONEXCLAMATION, nullptr);
            return FALSE;
        }
        // Notifications can arrive from here on, before a device is open; OnEndpointNotify returns
        // at once while m_pDevice is null.
        m_pSink = ComRef<IMMNotificationClient>(new CEndpointNotifySink(this));
        m_pEndpoints->RegisterNotify(m_pSink.Get(), TRUE);
        manager = new CAdapterDeviceMgr();
    } else {
        if (waveOutGetNumDevs() == 0) {
            Box(kStrNoDevice, MB_ICONEXCLAMATION, nullptr);
            return FALSE;
        }
        manager = new CWaveDeviceMgr();
    }

    // Each pass tries the device chosen for this client. If it does not open, the user may choose
    // another and the loop tries again; it ends through a return once a device is open, or through
    // a break when the user declines or nothing can be selected.
    for (;;) {
        WCHAR device[kTextChars] = {};
        if (manager->GetClientDevice(device, kTextChars, kDeskClientName) && manager->Open(device, kDeskClientName)) {
            // From here m_pDevice owns the manager, so the returns below leave its release to
            // ExitInstance.
            SetDevice(manager);
            manager->Advise(DeviceEventCallback, this);
            // A device that cannot switch modes keeps these defaults: it gets the Leisure console,
            // and with a count of 0 OfferModePicker never offers the picker.
            UINT count = 0, mode = kModeLeisure;
            if (manager->SwitchMode(0)) {
                manager->GetModeCount(&count);
                manager->GetCurrentMode(&mode);
            }
            WCHAR id[kTextChars] = {}, name[kTextChars] = {};
            ReadEndpointId(manager, id);
            manager->GetDeviceName(name, kTextChars);
            // This fills the component list that IsModeAvailable searches and stores the names the
            // console is created with, so it must come before both.
            if (!CreateModeManager(id, name)) {
                Box(kStrNoConsole, MB_ICONEXCLAMATION, nullptr);
                return FALSE;
            }
            if (IsModeAvailable(mode)) {
                auto* wnd = new CDeskStarterWnd(this);
                m_pDeskWnd = wnd;
                m_pMainWnd = wnd;
                if (!wnd->CreateEx(0, kDeskWindowClass, m_title, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 0, 0,
                                   nullptr, nullptr))
                    return FALSE;
                // DeviceEventCallback drops events until this handle is set. StartConsole needs it
                // too, as the parent it gives the console.
                m_hWindow = wnd->GetSafeHwnd();
                const UINT command = equalizer ? KVMODECMD_OPENEQ : mixer ? KVMODECMD_OPENMIXER : KVMODECMD_START;
                if (StartConsole(command, nullptr, 0)) return TRUE;
            }
            OfferModePicker(count, nullptr);
            return FALSE;
        }
        if (endpoints) {
            KVAudioAdapterList adapters{};
            // The count has to be read before the list is released on the next line.
            const bool none = KVGetAudioAdaptersEx(0, kStateActiveOrUnplugged, &adapters) != KV_ROUTE_OK || adapters.count == 0;
            KVReleaseAudioDevice(&adapters);
            if (none) {
                Box(kStrNoDevice, MB_ICONEXCLAMATION, nullptr);
                break;
            }
        }
        if (Box(kStrDeviceNotOpened, MB_YESNO | MB_ICONEXCLAMATION, nullptr) != IDYES) break;
        if (!manager->LaunchDeviceSelection(kDeskClientName, m_title, TRUE)) {
            Box(kStrSelectionFailed, MB_ICONEXCLAMATION, nullptr);
            break;
        }
    }
    // Only the breaks lead here, and they happen before SetDevice, so the manager still belongs to
    // this function.
    if (m_pDevice != manager) delete manager;
    return FALSE;
}

// The order matters: the device goes first so that it reports no more events, then the console is
// destroyed while the window and COM still exist. The sink is unregistered before its reference is
// dropped, and COM is closed after the endpoint object is gone.
int CDeskStarterApp::ExitInstance()
{
    ReleaseDevice();
    TerminateConsole();
    if (m_pEndpoints) {
        m_pEndpoints->RegisterNotify(m_pSink.Get(), FALSE);
        m_pSink.Reset();
        delete m_pEndpoints;
        m_pEndpoints = nullptr;
    }
    // The window may already have been destroyed by the time this runs, so the handle is tested
    // first.
    if (m_pDeskWnd && ::IsWindow(m_pDeskWnd->GetSafeHwnd())) m_pDeskWnd->DestroyWindow();
    m_hWindow = nullptr;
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

// Keeps to one picker: a window already open is brought forward and restored, and the program is
// launched only when none is found.
BOOL CDeskStarterApp::ShowModePicker()
{
    if (HWND picker = FindWindowW(kModePickerWindowClass, nullptr)) {
        BringWindowToTop(picker);
        SetForegroundWindow(picker);
        ShowWindow(picker, SW_RESTORE);
        return TRUE;
    }
    return LaunchProgram(m_hWindow.load(), u"Pivotrun.exe", nullptr);
}

// A window stands for the launcher that should do the work, possibly in another process, and gets
// a message. With null the command goes straight to this process's own console.
void CDeskStarterApp::OpenMixer(HWND window)
{
    if (window) PostMessageW(window, WM_DESK_OPENMIXER, 0, 0);
    else SendConsoleCommand(KVMODECMD_OPENMIXER, nullptr, 0);
}

void CDeskStarterApp::OpenEqualizer(HWND window)
{
    if (window) PostMessageW(window, WM_DESK_OPENEQUALIZER, 0, 0);
    else SendConsoleCommand(KVMODECMD_OPENEQ, nullptr, 0);
}

BOOL CDeskStarterApp::GetDeviceModeCount(UINT* count) { return m_pDevice ? m_pDevice->GetModeCount(count) : FALSE; }
BOOL CDeskStarterApp::GetDeviceMode(UINT* mode) { return m_pDevice ? m_pDevice->GetCurrentMode(mode) : FALSE; }

BOOL CDeskStarterApp::ReopenDevice()
{
    if (!m_pDevice) return FALSE;
    if (!m_pDevice->Reopen()) return FALSE;
    // Closing withdrew the event registration; the reopened device reports its events again.
    m_pDevice->Advise(DeviceEventCallback, this);
    return TRUE;
}

void CDeskStarterApp::SetDevice(CAudioDeviceMgr* device)
{
    std::lock_guard lock(m_deviceLock);
    m_pDevice = device;
}

// The pointer is taken out under the lock and the device closed outside it. OnEndpointNotify holds
// the same lock while it reads, so it sees either a live device or null, never one being deleted.
// A second call finds null and does nothing, which lets OnDestroy, OnEndSession and ExitInstance
// all call it.
void CDeskStarterApp::ReleaseDevice()
{
    CAudioDeviceMgr* device = nullptr;
    {
        std::lock_guard lock(m_deviceLock);
        device = m_pDevice;
        m_pDevice = nullptr;
    }
    if (!device) return;
    device->Unadvise();
    device->Close();
    delete device;
}

BOOL CDeskStarterApp::ReadEndpointId(CAudioDeviceMgr* device, LPWSTR id)
{
    // Leaves an empty string, not old contents, when the read fails.
    id[0] = 0;
    return device->GetFirstEndpointId(id, kTextChars);
}

BOOL CDeskStarterApp::CreateModeManager(LPCWSTR id, LPCWSTR name)
{
    return SUCCEEDED(m_consoles.EnumComponents()) && SUCCEEDED(m_consoles.SetDeviceNames(name, id));
}

// Replaces the hosted console with one of the selected component. The old window is captured
// first, since CreateConsole destroys it; then the new console is created, given its command,
// parented and shown, and the transition runs from the old picture to the new. FALSE means that
// creating or showing failed.
BOOL CDeskStarterApp::StartConsole(UINT command, UINT* inout, LPARAM argument)
{
    WCHAR incoming[260] = {};
    // The size is passed in bytes: 520 for 260 characters. The buffer starts zeroed because
    // GetFriendlyName leaves it alone when it finds no name.
    m_consoles.GetFriendlyName(incoming, sizeof incoming);
    if (!m_lastConsoleName[0]) WideCopyBounded(m_lastConsoleName, 260, incoming);
    WCHAR outgoing[260];
    WideCopyBounded(outgoing, 260, m_lastConsoleName);

    HWND old = nullptr;
    bool prepared = false;
    if (m_consoles.HasConsole() && SUCCEEDED(m_consoles.GetConsoleHwnd(&old)) && ::IsWindow(old)) {
        const HWND main = m_hWindow.load();
        // The transition is skipped when the launcher or the old console is minimized.
        if (!(main && ::IsIconic(main)) && !::IsIconic(old)) {
            prepared = m_transition.LoadEffect(u"DeskStarter.bff") != FALSE;
            if (prepared) m_transition.CaptureFrom(old, outgoing);
        }
    } else {
        old = nullptr;
    }
    if (FAILED(m_consoles.CreateConsole())) return FALSE;
    SendConsoleCommand(command, inout, argument);
    m_consoles.SetParentWindow(m_hWindow.load());
    if (FAILED(m_consoles.ShowConsole())) return FALSE;
    HWND now = nullptr;
    // By now old no longer names a live window; it only records that there was one to capture.
    if (SUCCEEDED(m_consoles.GetConsoleHwnd(&now)) && now && old && prepared) {
        m_transition.CaptureTo(now, incoming);
        m_transition.Run(1);
    }
    WideCopyBounded(m_lastConsoleName, 260, incoming);
    // Makes sure the console ends up visible even if neither Show nor the transition left it so.
    if (now && !::IsWindowVisible(now)) {
        ::SetWindowLongW(now, GWL_STYLE, ::GetWindowLongW(now, GWL_STYLE) | WS_VISIBLE);
        ::ShowWindow(now, SW_SHOW);
    }
    return TRUE;
}

void CDeskStarterApp::OfferModePicker(UINT count, HWND owner)
{
    if (!GetAppPath(u"Pivotrun.exe").empty() && count > 1) {
        if (Box(kStrOfferPicker, MB_YESNO | MB_ICONEXCLAMATION, owner) == IDYES) ShowModePicker();
    } else {
        Box(kStrNoConsole, MB_ICONEXCLAMATION, owner);
    }
}

// ---- device and session events ----

HRESULT CDeskStarterApp::DeviceEventCallback(ULONG code, ULONG parameter1, ULONG parameter2, void* context)
{
    // The server's thread only hands the event to the window's thread, in order.
    auto* app = static_cast<CDeskStarterApp*>(context);
    // Other event codes are dropped. For example, parameter 1 0xC0001101 with parameter 2 equal to
    // 1 travels as lParam 0xC000110100000001, and the window's OnDeviceEvent splits it again.
    if (app && (code == KIVASPI_EVENT_ACTIVITY_MODE || code == KIVASPI_EVENT_DEVICE_REMOVED)) {
        if (HWND window = app->m_hWindow.load())
            PostMessageW(window, WM_DESK_DEVICEEVENT, code,
                         static_cast<LPARAM>((static_cast<ULONGLONG>(parameter1) << 32) | parameter2));
    }
    return 0;
}

void CDeskStarterApp::OnDeviceEvent(UINT code, UINT parameter1, UINT parameter2)
{
    if (code == KIVASPI_EVENT_DEVICE_REMOVED) OnDeviceRemoved(parameter1);
    else if (code == KIVASPI_EVENT_ACTIVITY_MODE) OnDeviceModeEvent(parameter1, parameter2);
}

void CDeskStarterApp::OnDeviceRemoved(UINT parameter1)
{
    // The console is asked first. If it refuses, nothing is posted here, and closing waits for its
    // later callback.
    if (parameter1 == kDeviceRemoved && TryConsoleCommand(KVMODECMD_QUERY_CLOSE))
        PostMessageW(m_hWindow.load(), WM_DESK_DEVICEGONE, 0, 0);
}

// The start of a change sends the console argument 0. An end with parameter 2 equal to 0 sends
// argument 2, which lets it carry on. An end with 1 compares the modes: Studio on both sides also
// carries on, while a device now in Arcade asks the console whether it may be replaced.
void CDeskStarterApp::OnDeviceModeEvent(UINT parameter1, UINT parameter2)
{
    if (parameter1 == kModeChangeBegins) {
        SendConsoleCommand(KVMODECMD_DEVICECHANGE, CommandArgument(0), 0);
    } else if (parameter1 == kModeChangeEnded && parameter2 == 0) {
        SendConsoleCommand(KVMODECMD_DEVICECHANGE, CommandArgument(2), 0);
    } else if (parameter1 == kModeChangeEnded && parameter2 == 1) {
        UINT device = 0, console = 0;
        GetDeviceMode(&device);
        GetConsoleMode(&console);
        if (device == console) {
            // The same mode again: the console suspended when the change began carries on.
            SendConsoleCommand(KVMODECMD_DEVICECHANGE, CommandArgument(2), 0);
        } else if (TryConsoleCommand(KVMODECMD_QUERY_MODECHANGE)) {
            PostMessageW(m_hWindow.load(), WM_DESK_MODECHANGED, 0, 0);
        } else {
            // The console refused for now. The window remembers the change as pending, so its next
            // SC_CLOSE switches the console and does not end the launcher.
            PostMessageW(m_hWindow.load(), WM_DESK_PENDINGCOMMAND, KVMODECMD_QUERY_MODECHANGE, 0);
        }
    }
}

void CDeskStarterApp::OnEndpointNotify(LPCWSTR id, BOOL ignore)
{
    if (ignore || !id) return;
    bool ours = false;
    {
        // Held across all three reads so that ReleaseDevice cannot delete the manager in the
        // middle of them.
        std::lock_guard lock(m_deviceLock);
        if (!m_pDevice) return;
        WCHAR known[kTextChars];
        for (auto read : {&CAudioDeviceMgr::GetSpeakerEndpointId, &CAudioDeviceMgr::GetHeadphoneEndpointId,
                          &CAudioDeviceMgr::GetSpdifEndpointId}) {
            known[0] = 0;
            if ((m_pDevice->*read)(known, kTextChars) && std::u16string_view(known) == std::u16string_view(id)) ours = true;
        }
    }
    if (ours) PostMessageW(m_hWindow.load(), WM_DESK_ENDPOINTGONE, 0, 0);
}

// Checks whether the open device is still the one chosen for this client. The choice may be stored
// as an endpoint id or as a name, so a match with either, ignoring case, is enough; otherwise the
// chosen device is opened in its place. FALSE makes the window ask the user what to do.
BOOL CDeskStarterApp::OnAudioDeviceChanged()
{
    if (!m_pDevice) return FALSE;
    WCHAR id[kTextChars] = {}, name[kTextChars] = {}, client[kTextChars] = {};
    const BOOL haveId = ReadEndpointId(m_pDevice, id);
    const BOOL haveName = m_pDevice->GetDeviceName(name, kTextChars);
    if (!m_pDevice->GetClientDevice(client, kTextChars, kDeskClientName)) return FALSE;
    if (!haveId || !haveName || (lstrcmpiW(id, client) != 0 && lstrcmpiW(name, client) != 0)) return ReinitDevice(client);
    return TRUE;
}

BOOL CDeskStarterApp::ReinitDevice(LPCWSTR device)
{
    if (!m_pDevice) return FALSE;
    CAudioDeviceMgr* fresh = nullptr;
    if (EndpointSupport()) {
        fresh = new CAdapterDeviceMgr();
        WCHAR ignored[kTextChars];
        fresh->GetClientDevice(ignored, kTextChars, kDeskClientName);
    } else {
        fresh = new CWaveDeviceMgr();
    }
    // The new device is opened before the old one is released, so a failed open leaves the current
    // device in use.
    if (!fresh->Open(device, kDeskClientName)) {
        delete fresh;
        return FALSE;
    }
    ReleaseDevice();
    SetDevice(fresh);
    fresh->Advise(DeviceEventCallback, this);
    WCHAR id[kTextChars] = {}, name[kTextChars] = {};
    ReadEndpointId(fresh, id);
    fresh->GetDeviceName(name, kTextChars);
    UINT mode = 0;
    // An open device that reports no mode is treated as Leisure. Mode 0 is in no entry of
    // kKnownConsoles, so it leads to the branch without a console.
    if (!fresh->GetCurrentMode(&mode)) mode = fresh->IsOpen() ? kModeLeisure : 0;
    m_consoles.SetDeviceNames(name, id);
    if (IsModeAvailable(mode)) {
        StartConsole(KVMODECMD_START, nullptr, 0);
        return TRUE;
    }
    DestroyConsole();
    UINT count = 0;
    fresh->GetModeCount(&count);
    OfferModePicker(count, nullptr);
    PostMessageW(m_hWindow.load(), WM_SYSCOMMAND, SC_CLOSE, 0);
    return FALSE;
}

void CDeskStarterApp::OnModeChanged()
{
    // Both modes are read before IsModeAvailable, which changes the selection that GetConsoleMode
    // reports. Equal modes end the call, so a repeated notice does not restart the console.
    UINT console = 0, device = 0;
    GetConsoleMode(&console);
    GetDeviceMode(&device);
    if (console == device) return;
    if (IsModeAvailable(device)) {
        if (StartConsole(KVMODECMD_START, nullptr, 0)) return;
    } else {
        DestroyConsole();
    }
    UINT count = 0;
    GetDeviceModeCount(&count);
    OfferModePicker(count, nullptr);
    PostMessageW(m_hWindow.load(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

void CDeskStarterApp::OnConsoleDeviceButton()
{
    if (!m_pDevice) return;
    UINT count = 0;
    if (m_pDevice->GetModeCount(&count)) {
        // A successful reset also turns the endpoint feature off and ends here. A device without a
        // mode count, or one whose reset failed, goes on to have the feature turned on.
        if (SUCCEEDED(m_pDevice->ResetCurrentMode())) {
            m_pDevice->SetEndpointFeatureOff();
            return;
        }
        ShowResourceMessageBox(kStrDeviceCaption, kStrResetFailed, MB_ICONEXCLAMATION, nullptr);
    }
    m_pDevice->QueryEndpointState();
    m_pDevice->SetEndpointFeatureOn();
}

BOOL CDeskStarterApp::SelectDeviceFromMenu()
{
    if (!m_pDevice) return FALSE;
    const BOOL selected = m_pDevice->LaunchDeviceSelection(kDeskClientName, m_title, TRUE);
    // The message leads to OnAudioDeviceChanged, which compares the open device with the new
    // choice.
    if (selected && IsCoreAudioPresent()) PostMessageW(m_hWindow.load(), WM_DESK_AUDIODEVICECHANGED, 0, 0);
    return selected;
}
