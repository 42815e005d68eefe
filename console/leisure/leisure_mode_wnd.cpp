/*
 * Runs the leisure mode's main window: creates and skins it, swaps the control screens in its
 * screen area, and keeps it in step with the audio device. OnInitDialog starts the device hooks
 * before it fills the controls and shows the first screen, because the controls read from what the
 * hooks opened. Device callbacks end in posted messages, whose handlers reopen hooks or change
 * screen. Screen changes pass through SwitchToScreen, which keeps m_pCurrentScreen. A host request
 * to leave goes through QueryHostRequest, and RunPendingAction acts on the outcome it left in
 * m_pendingAction.
 */
#include "console/leisure/leisure_mode_wnd.h"

#include <string_view>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_advise.h"
#include "console/framework/mm_device.h"
#include "console/framework/mode_console.h"
#include "console/framework/spk_config.h"
#include "console/framework/system_menu.h"
#include "console/framework/text_utilities.h"
#include "console/leisure/leisure_mode.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/resources.h"

namespace {

constexpr UINT kSystemMenuText = 104;
constexpr UINT kWindowIcon = 3002;
constexpr UINT kModeChangeText = 150;
constexpr UINT kCloseText = 135;

constexpr UINT kMinimizeCommand = 5566;
constexpr UINT kForwardingCommand = 3714;
constexpr UINT kForwardedCommand = 3713;

// The controls EnableMainControls turns off and on: the three dials, then the others in this order.
constexpr UINT kMainDials[] = {20008, 20011, 20013};
constexpr UINT kMainControls[] = {20002, 20004, 20006, 20010, 20015, 8854, 57670, 3713,
                                  3714,  20003, 20009, 20005, 20012, 20014, 20007};

constexpr DWORD kFormFactorUnknown = 10;
constexpr DWORD kFormFactorSpdif = 8;

const char kFromName[] = "From";
const char kToName[] = "To";

// The wait cursor for the length of a switch.
class WaitCursorScope {
public:
    // SetCursor returns the cursor it replaces, and the destructor puts it back on each way out of
    // SwitchToScreen, a failed screen creation included.
    WaitCursorScope() : previous_(::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT_ID)))) {}
    ~WaitCursorScope() { ::SetCursor(previous_); }
    WaitCursorScope(const WaitCursorScope&) = delete;
    WaitCursorScope& operator=(const WaitCursorScope&) = delete;

private:
    HCURSOR previous_;
};

}  // namespace

// Only the classic mixer id is translated. With core audio the topology screen is chosen when the
// manager has a speaker endpoint, otherwise the endpoint screen; without a manager the system-wide
// check decides between classic and endpoint.
UINT MapMixerScreenId(UINT id, CConsoleMgrBase* manager)
{
    if (id != kScreenMixerClassic) return id;
    if (manager && !manager->IsCoreAudioPresent()) return id;
    if (!manager) return IsCoreAudioPresent() ? kScreenMixerEndpoint : id;
    return manager->GetSpeakerEndpoint() ? kScreenMixerTopology : kScreenMixerEndpoint;
}

// Configuration 0 gives the stereo screen, 5 the headphone screen, and 1 to 4 and 7 to 9 the
// surround screen. For 6 or an unknown number *screen is left as it was, so the caller must test
// the result.
BOOL ScreenForSpeakerConfig(int config, UINT* screen)
{
    switch (config) {
    case 0:
        *screen = kScreen3DStereo;
        return TRUE;
    case 5:
        *screen = kScreen3DHeadphone;
        return TRUE;
    case 1: case 2: case 3: case 4: case 7: case 8: case 9:
        *screen = kScreen3DSurround;
        return TRUE;
    default:
        return FALSE;
    }
}

// ---- the core-audio client ----

HRESULT CLeisureModeWnd::CMMNotify::OnDeviceStateChanged(LPCWSTR id, DWORD state)
{
    Forward(id, state == DEVICE_STATE_ACTIVE || state == DEVICE_STATE_UNPLUGGED);
    return S_OK;
}

HRESULT CLeisureModeWnd::CMMNotify::OnDeviceAdded(LPCWSTR id)
{
    Forward(id, TRUE);
    return S_OK;
}

HRESULT CLeisureModeWnd::CMMNotify::OnDeviceRemoved(LPCWSTR id)
{
    Forward(id, FALSE);
    return S_OK;
}

void CLeisureModeWnd::CMMNotify::Forward(LPCWSTR id, BOOL present)
{
    // The lock is held for the whole call, so Detach waits until a delivery has finished with the
    // window. OnEndpointNotify has to post rather than send: a send would wait for a window thread
    // that may itself be waiting in Detach.
    std::lock_guard lock(m_lock);
    if (m_pWnd) m_pWnd->OnEndpointNotify(id, present);
}

void CLeisureModeWnd::CMMNotify::Detach()
{
    std::lock_guard lock(m_lock);
    m_pWnd = nullptr;
}

// ---- structure, creation and routing ----

BEGIN_MESSAGE_MAP(CLeisureModeWnd, CDialog)
    ON_COMMAND(kMinimizeCommand, OnMinimizeCommand)
    ON_WM_SYSCOMMAND()
    ON_WM_DESTROY()
    ON_COMMAND(kSystemMenuButton, OnSystemMenuButton)
    ON_COMMAND(kHomeButton, OnHomeButton)
    ON_COMMAND(kHomeLabel, OnHomeButton)
    ON_COMMAND(kModeSwitchButton, OnModeSwitchButton)
    ON_COMMAND(kDeviceButton, OnDeviceButton)
    ON_COMMAND(kMuteButton, OnMuteButton)
    ON_COMMAND(kHeadphoneButton, OnHeadphoneVolumeButton)
    ON_COMMAND(kMenuButton, OnMenuButton)
    ON_COMMAND(kHelpCommand, OnHelp)
    ON_COMMAND(kHelpItem, OnHelp)
    ON_COMMAND(kAboutItem, OnAbout)
    ON_COMMAND(kSystemMenuDeviceItem, OnDeviceSelectCommand)
    ON_COMMAND(kForwardingCommand, OnForward3714)
    ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnKnobScroll)
    ON_NOTIFY(TTN_GETDISPINFOW, 0, OnThemeNotify)
    ON_MESSAGE(MM_MIXM_LINE_CHANGE, OnMixerLineChange)
    ON_MESSAGE(MM_MIXM_CONTROL_CHANGE, OnMixerControlChange)
    ON_MESSAGE(WM_CONSOLE_GOTOSCREEN, OnGoToScreen)
    ON_MESSAGE(WM_SCREEN_IDLE, OnScreenIdle)
    ON_MESSAGE(WM_CONSOLE_SPKCFG_EVENT, OnDeviceEvent2059)
    ON_MESSAGE(WM_CONSOLE_BITMATCH_EVENT, OnDeviceEvent2082)
    ON_MESSAGE(WM_CEPVOLUME_NOTIFY, OnMasterVolumeChange)
    ON_MESSAGE(WM_SCREEN_PART_CHANGE, OnToneControlChange)
    ON_MESSAGE(WM_CONSOLE_ENDPOINT_STATE, OnEndpointStateChange)
    ON_MESSAGE(WM_SCREEN_ENDPOINT_REMOVED, OnScreenEndpointMessage)
    ON_MESSAGE(WM_SCREEN_ENDPOINT_ADDED, OnScreenEndpointMessage)
END_MESSAGE_MAP()

CLeisureModeWnd::CLeisureModeWnd() : m_bCoreAudio(IsCoreAudioPresent())
{
    m_sink.SetCallback(OnDeviceEvent);
}

CLeisureModeWnd::~CLeisureModeWnd()
{
    // Also runs after an ordinary OnDestroy, so the stop methods must tolerate being called twice.
    StopDeviceHooks();
    // A window never destroyed still lets go of its core-audio client.
    ReleaseEndpointList();
}

void CLeisureModeWnd::ReleaseEndpointList()
{
    if (m_pEndpointNotify) {
        // Unregistering waits for a delivery under way; the client may still be held elsewhere, so it is
        // detached from the window and released, not deleted.
        if (m_pEndpoints) m_pEndpoints->RegisterNotify(m_pEndpointNotify.Get(), FALSE);
        m_pEndpointNotify->Detach();
        m_pEndpointNotify.Reset();
    }
    delete m_pEndpoints;
    m_pEndpoints = nullptr;
}

BOOL CLeisureModeWnd::CreateConsole(CLeisureMode* mode, CConsoleMgrBase* manager, HWND host)
{
    // These members are set before Create because Create runs OnInitDialog before it returns, and
    // that reads the manager for the language, the hooks and the first screen.
    m_pMode = mode;
    m_pManager = manager;
    m_hHostWnd = host;
    CopyInstanceId();
    if (!Create(kTemplateId, nullptr)) return FALSE;
    ModifyStyle(0xC10000, 0xA0000);
    CenterWindow();
    // The icon is the library's own, not the resource library's.
    m_hIcon = LoadIconW(AfxGetStaticModuleState()->m_hCurrentInstanceHandle, MAKEINTRESOURCEW(kWindowIcon));
    SetIcon(m_hIcon, TRUE);
    PrepareSystemMenu(this, kSystemMenuDeviceItem, kSystemMenuText);
    if (m_bCoreAudio) {
        // The list exists before its client is registered and goes only after the client is unregistered.
        m_pEndpoints = new CMMDevice(eAll, DEVICE_STATE_ACTIVE);
        m_pEndpoints->Create();
        // The client is made after Create, so m_hWnd already exists when the first endpoint
        // notification posts to it.
        m_pEndpointNotify = ComRef<CMMNotify>(new CMMNotify(this));
        m_pEndpoints->RegisterNotify(m_pEndpointNotify.Get(), TRUE);
    }
    return TRUE;
}

BOOL CLeisureModeWnd::OnInitDialog()
{
    CDialog::OnInitDialog();
    WCHAR title[256] = {};
    LoadStringW(AfxGetResourceHandle(), kCaptionText, title, 256);
    ::SetWindowTextW(m_hWnd, title);
    // Without a skin the window stays bare: no hooks, no controls, no screen.
    if (!ApplyTheme()) return FALSE;
    // The order matters: the hooks supply the volume source and the speaker configuration,
    // RefreshAllControls reads that volume source, and the first screen comes when the title area
    // is ready.
    StartDeviceHooks();
    InitTitleBarControls();
    RefreshAllControls();
    ShowFirstScreen();
    return TRUE;
}

BOOL CLeisureModeWnd::ApplyTheme()
{
    m_theme.SetEngine(&m_engine);
    // Without a manager the language is 1033, US English. The skin is looked for under the Leisure
    // folder first and then by its bare name.
    const LANGID language = m_pManager ? m_pManager->GetLanguage() : 1033;
    if (m_theme.ApplyTheme(this, u"Leisure\\LeiMode", language, TRUE)) return TRUE;
    return m_theme.ApplyTheme(this, u"LeiMode", language, TRUE);
}

void CLeisureModeWnd::OnDestroy()
{
    CDialog::OnDestroy();
    if (m_headphoneVol.GetSafeHwnd()) m_headphoneVol.DestroyWindow();
    if (m_headphoneEndpointVol.GetSafeHwnd()) m_headphoneEndpointVol.DestroyWindow();
    StopDeviceHooks();
    m_theme.Detach();
    m_hScreenArea = nullptr;
    m_pCurrentScreen = nullptr;
    ReleaseEndpointList();
}

void CLeisureModeWnd::WinHelp(DWORD_PTR data, UINT command)
{
    OpenHelp();
    CDialog::WinHelp(data, command);
}

void CLeisureModeWnd::OnMinimizeCommand() { ::PostMessageW(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0); }

void CLeisureModeWnd::OnForward3714() { ::PostMessageW(m_hWnd, WM_COMMAND, kForwardedCommand, 0); }

void CLeisureModeWnd::OnSysCommand(UINT command, LPARAM)
{
    if (RouteConsoleSysCommand(this, m_hHostWnd, command, kSystemMenuDeviceItem)) Default();
}

void CLeisureModeWnd::OnModeSwitchButton()
{
    if (m_pMode) m_pMode->NotifyHost(KVMODECB_OPENMODEPICKER);
}

// ---- screens and navigation ----

HWND CLeisureModeWnd::GetScreenAreaWindow()
{
    // The handle is cached after the first success. A failed lookup leaves it null, so the next
    // call tries again.
    if (m_hScreenArea) return m_hScreenArea;
    const LONG_PTR control = m_engine.GetControlObject(kScreenArea);
    if (!control) return nullptr;
    auto* area = reinterpret_cast<CWnd*>(reinterpret_cast<IThemeControl*>(control)->Command(ZON_GET_PARENT_WINDOW, 0, 0));
    m_hScreenArea = area ? area->m_hWnd : nullptr;
    return m_hScreenArea;
}

void CLeisureModeWnd::ShowFirstScreen()
{
    // No screen is current yet, so this switch runs without a transition, and the transition can
    // be attached afterwards. An earlier GoToScreen may have chosen the id.
    SwitchToScreen(m_pendingScreen, 0, 0, 0, FALSE);
    m_transition.Attach(m_engine.GetControl(kTransitionControl));
}

void CLeisureModeWnd::SetHomeFlags(BOOL away)
{
    m_theme.SetButtonFlag1(kHomeButton, away, FALSE);
    m_theme.SetLabelFlag1(kHomeLabel, away, FALSE);
}

// Makes the screen with this id current, creating its window when needed. TRUE also covers the
// case where it was already shown and force is off. When creation fails, the earlier screen stays
// current, except after a forced rebuild, which has already taken it down.
BOOL CLeisureModeWnd::SwitchToScreen(UINT id, UINT code, LPARAM value, LPARAM extra, BOOL force)
{
    // A console without a manager has no screens.
    if (!m_pManager) return FALSE;
    CConsoleControlScreen* target = m_pManager->FindScreen(id);
    if (!target) return FALSE;
    // The target hears the code and values before its window is created, and also when it is
    // already current and nothing else will happen.
    target->OnScreenSwitch(code, value, extra);
    if (target == m_pCurrentScreen) {
        if (!force) return TRUE;
        // A forced rebuild clears m_pCurrentScreen, so the code below creates the window afresh
        // and skips a transition from the screen to itself.
        m_pCurrentScreen->ShowScreen(FALSE);
        m_pCurrentScreen->DestroyWindow();
        m_pCurrentScreen = nullptr;
    }
    WaitCursorScope wait;
    HWND area = GetScreenAreaWindow();
    if (!target->GetSafeHwnd() && !target->CreateScreen(CWnd::FromHandle(area))) return FALSE;
    RECT client{};
    if (area) ::GetClientRect(area, &client);
    target->MoveWindow(&client, TRUE);
    if (m_pCurrentScreen) {
        // The transition gets both screens while both windows exist, so the old one is hidden and
        // destroyed only after Start. The flag is 1 when leaving the home screen.
        TransitionRequest request{sizeof(TransitionRequest), m_pCurrentScreen, kFromName, target, kToName,
                                  m_pCurrentScreen->GetScreenId() == kScreenHome ? 1u : 0u, this};
        m_transition.Start(reinterpret_cast<LPARAM>(&request));
        m_pCurrentScreen->ShowScreen(FALSE);
        m_pCurrentScreen->DestroyWindow();
    }
    target->ShowScreen(TRUE);
    m_pCurrentScreen = target;
    SetHomeFlags(id != kScreenHome);
    m_engine.Redraw();
    return TRUE;
}

void CLeisureModeWnd::GoToScreen(UINT id, CConsoleMgrBase* manager)
{
    // A busy screen drops the request; without a screen the id becomes the first screen.
    if (m_pCurrentScreen && m_pCurrentScreen->IsBusy()) return;
    m_pendingScreen = MapMixerScreenId(id, manager);
    if (m_pCurrentScreen) SwitchToScreen(m_pendingScreen, 0, 0, 0, FALSE);
}

void CLeisureModeWnd::NotifyScreen(UINT id, UINT code, LPARAM a, LPARAM b, LPARAM c)
{
    if (!m_pManager) return;
    // The call is direct, not posted, so a record passed by address is still valid while the
    // screen reads it. The screen need not be the current one.
    if (CConsoleControlScreen* screen = m_pManager->FindScreen(id)) screen->OnScreenNotify(code, a, b, c);
}

// Serves both as a message handler and as a direct call from the device events. The requester
// shapes what the target is told: the headphone endpoint screen gives code 5 with 2, the two
// speaker screens code 5 with 1, and kRequesterRecreate forces a rebuild.
LRESULT CLeisureModeWnd::OnGoToScreen(WPARAM targetParam, LPARAM requesterParam)
{
    const UINT target = static_cast<UINT>(targetParam);
    const UINT requester = static_cast<UINT>(requesterParam);
    UINT code = 0;
    LPARAM value = 0;
    BOOL force = FALSE;
    if (requester == kScreenHeadphoneEndpoint) {
        code = 5;
        value = 2;
    } else if (requester == kScreenSpeakerEndpoint || requester == kScreenSpeakers) {
        code = 5;
        value = 1;
    } else if (requester == kRequesterRecreate) {
        force = TRUE;
    }
    SwitchToScreen(target, code, value, 0, force);
    if (target == kScreenSpeakerChannels || target >= kScreen3DSurround)
        NotifyScreen(target, 5, m_speakerConfig, 0, 0);
    if (target == kScreenHome && m_pToggle) {
        DWORD state = 0;
        if (SUCCEEDED(m_pToggle->State(&state))) NotifyScreen(kScreenHome, 10, state, 0, 0);
    }
    return 0;
}

void CLeisureModeWnd::OnHomeButton()
{
    SwitchToScreen(kScreenHome, 0, 0, 0, FALSE);
    m_engine.Redraw();
}

LRESULT CLeisureModeWnd::OnScreenIdle(WPARAM, LPARAM)
{
    OnHomeButton();
    return 0;
}

LRESULT CLeisureModeWnd::OnDeviceEvent2059(WPARAM, LPARAM)
{
    if (!m_theme.HasEngine() || !m_pCurrentScreen) return 0;
    int number = 0;
    if (!GetSpeakerConfig(&number)) return 0;
    m_speakerConfig = number;
    const UINT current = m_pCurrentScreen->GetScreenId();
    // In this range the new configuration chooses the screen: with 5 it is kScreen3DHeadphone.
    // When that is already shown nothing is rebuilt, but OnScreenSwitch is called again.
    if (current >= kScreen3DHeadphone && current <= kScreen3DSurround) {
        // A configuration without a 3D screen of its own keeps the screen shown.
        UINT target = 0;
        if (ScreenForSpeakerConfig(number, &target)) OnGoToScreen(target, 0);
    } else if (current >= kScreenHolo3DHeadphone && current <= kScreen3DSurroundEndpoint) {
        OnGoToScreen(kScreenHolo3D, 0);
    } else if (current == kScreenHolo3D || current == kScreenSpeakerChannels || current == kScreenSpeakerEndpointChannels) {
        OnGoToScreen(current, 0);
    }
    return 0;
}

LRESULT CLeisureModeWnd::OnDeviceEvent2082(WPARAM, LPARAM)
{
    if (!m_theme.HasEngine()) return 0;
    if (!m_pCurrentScreen || m_pCurrentScreen->GetScreenId() != kScreenHome) OnGoToScreen(kScreenHome, 0);
    return 0;
}

void CLeisureModeWnd::OnHeadphoneVolumeButton()
{
    if (!m_pManager) return;
    CConsoleControlScreen* sub = m_pManager->FindEndpointByType(KSNODETYPE_HEADPHONES)
                                     ? static_cast<CConsoleControlScreen*>(&m_headphoneEndpointVol)
                                     : static_cast<CConsoleControlScreen*>(&m_headphoneVol);
    TogglePopupAtButton(sub, m_pManager, &m_engine, this, kHeadphoneButton);
}

// ---- host requests and device notifications ----

void CLeisureModeWnd::StartDeviceHooks()
{
    // A failed volume start only disables the volume controls; the speaker configuration and
    // feature hooks are still tried. The flag below is set last, and the mixer handlers ignore
    // messages until then.
    if (!StartVolumeHooks()) DisableVolumeControls();
    StartSpeakerConfigHook();
    int number = 0;
    m_speakerConfig = GetSpeakerConfig(&number) ? number : 0;
    StartFeatureHook();
    m_hooksStarted = TRUE;
}

void CLeisureModeWnd::StopDeviceHooks()
{
    m_bassId = m_trebleId = 65535;
    m_hooksStarted = FALSE;
    StopVolumeHooks();
    StopSpeakerConfigHook();
    StopFeatureHook();
}

BOOL CLeisureModeWnd::StartSpeakerConfigHook()
{
    if (!m_pManager) return FALSE;
    IKVApi* device = m_pManager->GetDeviceApi();
    IKVEndpoint* speakers = m_pManager->FindEndpointByType(KSNODETYPE_SPEAKER);
    UINT cookie = 0;
    auto* config =
        AttachWrapper<CSpkConfig2>([&](CSpkConfig2& w) { return w.Init(device, speakers); }, OnDeviceEvent, this, &cookie);
    if (!config) return FALSE;
    m_pSpkConfig = config;
    m_spkConfigCookie = cookie;
    return TRUE;
}

void CLeisureModeWnd::StopSpeakerConfigHook() { ReleaseWrapper(m_pSpkConfig, m_spkConfigCookie); }

// The feature is asked from one object: the S/PDIF endpoint, else the digital one, else the
// speaker, and the device itself only when none of the three exists. An endpoint that lacks the
// feature ends the search.
BOOL CLeisureModeWnd::StartFeatureHook()
{
    if (!m_pManager) return FALSE;
    IKVEndpoint* endpoint = m_pManager->FindEndpointByType(KSNODETYPE_SPDIF_INTERFACE);
    if (!endpoint) endpoint = m_pManager->FindEndpointByType(KSNODETYPE_DIGITAL_AUDIO_INTERFACE);
    if (!endpoint) endpoint = m_pManager->FindEndpointByType(KSNODETYPE_SPEAKER);
    ComRef<IKVBitMatchToggle> feature;
    HRESULT hr = E_FAIL;
    if (endpoint) {
        hr = feature.Received(endpoint->GetFeature(IID_IKVBitMatchToggle, feature.OutVoid()));
    } else if (IKVApi* device = m_pManager->GetDeviceApi()) {
        hr = feature.Received(device->GetFeature(IID_IKVBitMatchToggle, feature.OutVoid()));
    }
    if (FAILED(hr) || !feature) return FALSE;
    m_pToggle = std::move(feature);
    m_sink.SetCallback(OnDeviceEvent);
    m_toggleCookie = KivaAdvise(m_pToggle.Get(), &m_sink, this);
    return TRUE;
}

void CLeisureModeWnd::StopFeatureHook()
{
    if (!m_pToggle) return;
    // Unadvise needs the live object, so the reference is dropped only afterwards.
    KivaUnadvise(m_pToggle.Get(), &m_toggleCookie);
    m_pToggle.Reset();
}

BOOL CLeisureModeWnd::GetSpeakerConfig(int* number)
{
    if (!m_pSpkConfig) return FALSE;
    UINT index = 0;
    SpeakerConfigInfo info{};
    if (FAILED(m_pSpkConfig->GetCurrentIndex(&index)) || FAILED(m_pSpkConfig->GetConfigInfoAt(index, &info))) return FALSE;
    return SUCCEEDED(SpeakerConfigFromGuid(&info.guid, number)) ? TRUE : FALSE;
}

// The context is the window that was passed when the hooks subscribed. The callback enters the
// library from outside, so the MFC module state is set before other work, and posting moves the
// handling to the window's own thread.
HRESULT CLeisureModeWnd::OnDeviceEvent(ULONG event, ULONG param1, ULONG param2, void* context)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* window = static_cast<CLeisureModeWnd*>(context);
    if (!window) return S_OK;
    if (event == KIVASPI_EVENT_ACTIVITY_SPKCFG) PostDeviceEvent2059(window, param1, param2);
    else if (event == KIVASPI_EVENT_ACTIVITY_OUTPUTBITMATCH) PostDeviceEvent2082(window, param1, param2);
    return S_OK;
}

BOOL CLeisureModeWnd::PostDeviceEvent2059(CWnd* window, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessageW(window->GetSafeHwnd(), WM_CONSOLE_SPKCFG_EVENT, wParam, lParam);
}

BOOL CLeisureModeWnd::PostDeviceEvent2082(CWnd* window, WPARAM wParam, LPARAM lParam)
{
    return ::PostMessageW(window->GetSafeHwnd(), WM_CONSOLE_BITMATCH_EVENT, wParam, lParam);
}

void CLeisureModeWnd::CopyInstanceId()
{
    const WCHAR* id = m_pManager ? m_pManager->GetDeviceInstanceId() : nullptr;
    // The copy is guarded because OnEndpointNotify reads it from the notification's thread.
    std::lock_guard lock(m_instanceIdLock);
    WideCopyBounded(m_instanceId, 260, id ? id : u"");
}

// Decides whether an endpoint change concerns this console's device. Arrival and loss are treated
// alike, so the flag is not looked at.
void CLeisureModeWnd::OnEndpointNotify(LPCWSTR id, BOOL)
{
    if (!m_pManager || !m_pEndpoints || !id) return;
    WCHAR ours[260];
    {
        // The id is copied out so that this lock is not held during the device queries that
        // follow.
        std::lock_guard lock(m_instanceIdLock);
        WideCopyBounded(ours, 260, m_instanceId);
    }
    ComRef<IMMDevice> endpoint(m_pEndpoints->GetDevice(id));
    if (!endpoint) return;
    EDataFlow flow = eRender;
    WCHAR instance[260] = {};
    bool qualifies = false;
    if (MMGetDataFlow(endpoint.Get(), &flow) && MMGetDeviceInstanceId(endpoint.Get(), instance, 260) && ours[0] &&
        std::u16string_view(instance) == std::u16string_view(ours)) {
        DWORD formFactor = kFormFactorUnknown;
        if (!MMGetFormFactor(endpoint.Get(), &formFactor)) formFactor = kFormFactorUnknown;
        // A playback endpoint of the same device always counts, but a capture endpoint only when
        // it is S/PDIF: a change to a microphone is ignored, one to a digital input is reported.
        qualifies = flow == eRender || formFactor == kFormFactorSpdif;
    }
    endpoint.Reset();
    if (qualifies) ::PostMessageW(m_hWnd, WM_CONSOLE_ENDPOINT_STATE, static_cast<WPARAM>(flow), 0);
}

// A capture change at most rebuilds the home screen. A playback change renews what is tied to the
// device: the manager's device, volume hooks, speaker configuration, feature and popups. The final
// switch is posted, so it starts once this handler is done.
LRESULT CLeisureModeWnd::OnEndpointStateChange(WPARAM dataFlow, LPARAM)
{
    if (dataFlow == eCapture) {
        // The mixer screens watch their endpoints themselves.
        const UINT current = m_pCurrentScreen ? m_pCurrentScreen->GetScreenId() : 0;
        if (current != kScreenMixerTopology && current != kScreenMixerEndpoint)
            ::PostMessageW(m_hWnd, WM_CONSOLE_GOTOSCREEN, kScreenHome, kRequesterRecreate);
        return 0;
    }
    if (dataFlow != eRender) return 0;
    // ReopenDevice comes first because the instance id and the hooks below are read through the
    // manager.
    if (m_pManager) m_pManager->ReopenDevice();
    CopyInstanceId();
    StopVolumeHooks();
    EnableVolumeControls(StartVolumeHooks());
    StopSpeakerConfigHook();
    StartSpeakerConfigHook();
    int number = 0;
    m_speakerConfig = GetSpeakerConfig(&number) ? number : 65535;
    if (m_headphoneVol.GetSafeHwnd()) m_headphoneVol.DestroyWindow();
    if (m_headphoneEndpointVol.GetSafeHwnd()) m_headphoneEndpointVol.DestroyWindow();
    StopFeatureHook();
    StartFeatureHook();
    ::PostMessageW(m_hWnd, WM_CONSOLE_GOTOSCREEN, kScreenHome, kRequesterRecreate);
    return 0;
}

void CLeisureModeWnd::PauseIdleTimer(BOOL suspend)
{
    if (m_pCurrentScreen) m_pCurrentScreen->EnableIdleTimer(suspend ? FALSE : TRUE);
}

// Only the subscriptions are dropped. The speaker configuration object and the toggle stay alive
// so that ResumeDeviceNotifications can subscribe to them again.
void CLeisureModeWnd::SuspendDeviceNotifications()
{
    m_hooksStarted = FALSE;
    if (m_pSpkConfig && m_spkConfigCookie) {
        m_pSpkConfig->Unadvise(m_spkConfigCookie);
        m_spkConfigCookie = 0;
    }
    KivaUnadvise(m_pToggle.Get(), &m_toggleCookie);
}

BOOL CLeisureModeWnd::ResumeDeviceNotifications()
{
    m_hooksStarted = TRUE;
    // A cookie of zero means no subscription, so a second resume does not subscribe twice. The
    // result reports the speaker configuration alone, not the toggle.
    if (m_pSpkConfig && !m_spkConfigCookie) m_spkConfigCookie = m_pSpkConfig->Advise(OnDeviceEvent, this);
    if (m_pToggle && !m_toggleCookie) m_toggleCookie = KivaAdvise(m_pToggle.Get(), &m_sink, this);
    return m_spkConfigCookie ? TRUE : FALSE;
}

void CLeisureModeWnd::EnableVolumeControls(BOOL enable)
{
    ThmDialCtrlWP dial;
    if (m_theme.AttachDial(dial, kMasterDial)) dial.Enable(enable, FALSE);
    m_engine.EnableControl(enable, kMasterCaption, TRUE);
    m_engine.EnableControl(enable, kMuteButton, TRUE);
}

void CLeisureModeWnd::EnableMainControls(BOOL enable)
{
    for (UINT id : kMainDials) {
        ThmDialCtrlWP dial;
        if (m_theme.AttachDial(dial, id)) dial.Enable(enable, FALSE);
    }
    for (UINT id : kMainControls) m_engine.EnableControl(enable, id, FALSE);
    m_engine.Redraw();
}

// With ask set, the host's question suspends notifications and seeks the current screen's consent;
// without it, the question is withdrawn and the window restored. TRUE means that no action is left
// pending.
BOOL CLeisureModeWnd::QueryHostRequest(BOOL ask, UINT command)
{
    if (ask) {
        SuspendDeviceNotifications();
    } else {
        m_pendingAction = kPendingClose;
        ResumeDeviceNotifications();
    }
    // Without a current screen the answer counts as yes.
    BOOL screenAgrees = TRUE;
    if (m_pCurrentScreen) screenAgrees = m_pCurrentScreen->ShowScreen(ask ? FALSE : TRUE);
    // The first question turns the main controls off. While an action is already pending, a
    // repeated question skips this block, so the message is not shown twice; a withdrawal always
    // enters it, having just reset m_pendingAction.
    if (m_pendingAction == kPendingClose) {
        EnableMainControls(ask ? FALSE : TRUE);
        if (ask && (!screenAgrees || m_aboutBoxOpen)) {
            const bool close = command == KVMODECMD_QUERY_CLOSE;
            ShowResourceMessageBox(kCaptionText, close ? kCloseText : kModeChangeText, MB_ICONEXCLAMATION, m_hWnd);
            // The refusal is remembered as the callback code the host will get later: a close as
            // KVMODECB_CLOSE_READY, a mode or device change as KVMODECB_MODECHANGE_READY. Other
            // commands leave nothing pending.
            if (close) {
                m_pendingAction = KVMODECB_CLOSE_READY;
            } else if (command == KVMODECMD_QUERY_MODECHANGE || command == KVMODECMD_DEVICECHANGE) {
                m_pendingAction = KVMODECB_MODECHANGE_READY;
            }
        }
    }
    return m_pendingAction == kPendingClose ? TRUE : FALSE;
}

// Finishes what QueryHostRequest left: a remembered callback code goes to the host as it is, while
// kPendingClose, the resting value, posts a close to the host window.
void CLeisureModeWnd::RunPendingAction()
{
    switch (m_pendingAction) {
    case kPendingClose:
        ::PostMessageW(m_hHostWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case KVMODECB_MODECHANGE_READY:
    case KVMODECB_CLOSE_READY:
        if (m_pMode) m_pMode->NotifyHost(m_pendingAction);
        break;
    default:
        break;
    }
}
