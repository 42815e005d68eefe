#include "console/arcade/arcade_mode_wnd.h"

#include "console/arcade/arcade_mode.h"
#include "console/framework/console_control_screen.h"
#include "console/framework/console_mgr_base.h"
#include "console/framework/reg_api.h"
#include "console/framework/spk_config.h"
#include "console/framework/zon_control_wp.h"
#include "console/framework/device_utilities.h"
#include "console/framework/mode_console.h"
#include "console/framework/text_utilities.h"
#include "console/framework/system_menu.h"
#include "platform/mfc/module_state.h"
#include "platform/mfc/string.h"
#include "platform/win32/resources.h"

namespace {

constexpr UINT kTemplateId = 101;
constexpr UINT kWindowIcon = 4001;
constexpr UINT kCaptionText = 1;
constexpr UINT kSystemMenuItem = 32;
constexpr UINT kSystemMenuText = 66;

// Controls of the skin and the strings they show.
constexpr UINT kTitleLabel = 20015;
constexpr UINT kVolumeLabel = 20009;
constexpr UINT kModeButton = 20004;
constexpr UINT kDecoderButton = 20006;
constexpr UINT kHeadphoneButton = 20011;
constexpr UINT kSpeakersTab = 28003;
constexpr UINT kSpeakersVolumeText = 129;
constexpr UINT kMasterVolumeText = 77;
constexpr UINT kSpeakersText = 5;
constexpr UINT kSpeakerConfigurationText = 59;
constexpr UINT kModeText = 94;
constexpr UINT kHeadphonesText = 84;
constexpr UINT kDecoderText = 83;
constexpr UINT kBassTab = 28004;
constexpr UINT kLowerPaneLabel = 28006;
constexpr UINT kLowerTransition = 55556;

const WCHAR kSettingsKey[] = u"SOFTWARE\\Tavrin Tech\\Tavrin Arcade Mode Console";
const WCHAR kLowerTabValue[] = u"LowerTab";
constexpr DWORD kNoTab = 0xFFFF;

// What closing the window does: ask the host to close it, or tell it a refused request may go on.
constexpr UINT kPendingClose = SC_CLOSE;
constexpr UINT kModeChangeRefusedText = 106;
constexpr UINT kCloseRefusedText = 92;
// The controls a host request turns off while it is asked, and the volume dial.
const UINT kMainControls[] = {20004, 20006, 20010, 28000, 28001, 28004, 28002, 28003, 28010, 8854, 57670, 20011, 28013, 20009};
constexpr UINT kVolumeDial = 20008;

const char kFromName[] = "From";
const char kToName[] = "To";

// Speaker configurations with side or rear surrounds and a centre: the bass tab shows bass management.
bool HasBassManagement(int config) { return config == 2 || config == 3 || config == 4 || config == 8 || config == 9; }

}  // namespace

BEGIN_MESSAGE_MAP(CArcadeModeWnd, CDialog)
    ON_WM_DESTROY()
    ON_COMMAND(kSpeakersTab, OnSpeakersTab)
    ON_COMMAND(kBassTab, OnBassTab)
    ON_MESSAGE(WM_ARCADE_SPKCFG_EVENT, OnSpeakerConfigEvent)
END_MESSAGE_MAP()

CArcadeModeWnd::CArcadeModeWnd()
    : CDialog(kTemplateId, nullptr), m_pendingAction(kPendingClose), m_bCoreAudio(IsCoreAudioPresent())
{
}

CArcadeModeWnd::~CArcadeModeWnd() { StopSpeakerConfigHook(); }

BOOL CArcadeModeWnd::CreateConsole(CArcadeMode* mode, CConsoleMgrBase* manager, HWND host)
{
    m_pMode = mode;
    m_pManager = manager;
    m_hHostWnd = host;
    if (!Create(kTemplateId, nullptr)) return FALSE;
    ModifyStyle(0xC10000, 0xA0000);
    CenterWindow();
    // The icon is the library's own, not the resource library's.
    m_hIcon = LoadIconW(AfxGetStaticModuleState()->m_hCurrentInstanceHandle, MAKEINTRESOURCEW(kWindowIcon));
    SetIcon(m_hIcon, TRUE);
    PrepareSystemMenu(this, kSystemMenuItem, kSystemMenuText);
    return TRUE;
}

BOOL CArcadeModeWnd::OnInitDialog()
{
    CDialog::OnInitDialog();
    WCHAR title[256] = {};
    LoadStringW(AfxGetResourceHandle(), kCaptionText, title, 256);
    ::SetWindowTextW(m_hWnd, title);
    // Without a skin the window stays bare: no pane lists, texts or screens.
    if (!ApplyTheme()) return FALSE;
    BuildPaneLists();
    SetControlTexts();
    ShowFirstTabs();
    return TRUE;
}

BOOL CArcadeModeWnd::ApplyTheme()
{
    const LANGID language = m_pManager ? m_pManager->GetLanguage() : 1033;
    if (m_theme.ApplyTheme(this, u"ArMode", language, TRUE)) return TRUE;
    return m_theme.ApplyTheme(this, u"Arcade\\ArMode", language, TRUE);
}

void CArcadeModeWnd::SetControlTexts()
{
    CString title;
    title.LoadString(kCaptionText);
    title.MakeUpper();
    m_theme.SetLabelText(kTitleLabel, title, TRUE);
    m_theme.SetLabelTextRes(kVolumeLabel, m_bCoreAudio ? kSpeakersVolumeText : kMasterVolumeText, TRUE);
    m_theme.SetButtonCaptionRes(kSpeakersTab, kSpeakersText);
    m_theme.SetButtonText30Res(kSpeakersTab, kSpeakerConfigurationText);
    m_theme.SetButtonText30Res(kModeButton, kModeText);
    m_theme.SetButtonText30Res(kHeadphoneButton, kHeadphonesText);
    m_theme.SetButtonText30Res(kDecoderButton, kDecoderText);
}

void CArcadeModeWnd::GoToScreen(UINT id)
{
    if (id != kArcadeScreenMixer && id != kArcadeScreenEqualizer) return;
    if (id == kArcadeScreenMixer && m_bCoreAudio) id = kArcadeScreenMixerTopology;
    m_upperId = id;
}

void CArcadeModeWnd::StopDeviceHooks()
{
    m_bHooksActive = FALSE;
    StopSpeakerConfigHook();
}

void CArcadeModeWnd::OnDestroy()
{
    if (m_lowerId) CRegApi(HKEY_CURRENT_USER).SetDword(kSettingsKey, kLowerTabValue, m_lowerId);
    StopDeviceHooks();
    m_pLowerScreen = nullptr;
    m_hScreenParent = nullptr;
    CDialog::OnDestroy();
}

HRESULT CArcadeModeWnd::OnDeviceEvent(ULONG event, ULONG param1, ULONG param2, void* context)
{
    auto* window = static_cast<CArcadeModeWnd*>(context);
    if (window && event == KIVASPI_EVENT_ACTIVITY_SPKCFG)
        ::PostMessageW(window->GetSafeHwnd(), WM_ARCADE_SPKCFG_EVENT, param1, param2);
    return S_OK;
}

BOOL CArcadeModeWnd::StartSpeakerConfigHook()
{
    if (!m_pManager) return FALSE;
    IKVApi* device = m_pManager->GetDeviceApi();
    IKVEndpoint* endpoint = m_pManager->GetEndpoint(0);
    UINT cookie = 0;
    auto* config =
        AttachWrapper<CSpkConfig2>([&](CSpkConfig2& w) { return w.Init(device, endpoint); }, OnDeviceEvent, this, &cookie);
    if (!config) return FALSE;
    m_pSpkConfig = config;
    m_spkConfigCookie = cookie;
    return TRUE;
}

void CArcadeModeWnd::StopSpeakerConfigHook() { ReleaseWrapper(m_pSpkConfig, m_spkConfigCookie); }

BOOL CArcadeModeWnd::ReadSpeakerConfig(int* config)
{
    if (!m_pSpkConfig) return FALSE;
    UINT index = 0;
    SpeakerConfigInfo info{};
    return SUCCEEDED(m_pSpkConfig->GetCurrentIndex(&index)) && SUCCEEDED(m_pSpkConfig->GetConfigInfoAt(index, &info)) &&
           SUCCEEDED(SpeakerConfigFromGuid(&info.guid, config));
}

void CArcadeModeWnd::BuildPaneLists()
{
    if (StartSpeakerConfigHook()) ReadSpeakerConfig(&m_speakerConfig);
    m_lowerList = {kArcadeScreenSpeakers, HasBassManagement(m_speakerConfig) ? kArcadeScreenBassManagement : kArcadeScreenBassBoost};
    m_bHooksActive = TRUE;
}

void CArcadeModeWnd::ShowFirstTabs()
{
    UINT lower = m_lowerId;
    if (!lower) lower = CRegApi(HKEY_CURRENT_USER).QueryDword(kSettingsKey, kLowerTabValue, kNoTab, TRUE);
    if (lower == kArcadeScreenBassManagement || lower == kArcadeScreenBassBoost) {
        OnBassTab();
    } else {
        OnSpeakersTab();
    }
    m_lowerTransition.Attach(m_engine.GetControl(kLowerTransition));
}

void CArcadeModeWnd::OnSpeakersTab()
{
    int config = 0;
    if (!ReadSpeakerConfig(&config)) return;
    m_speakerConfig = config;
    if (!SwitchLowerScreen(kArcadeScreenSpeakers, FALSE)) return;
    m_lowerId = kArcadeScreenSpeakers;
    ZonButtonWP speakers, bass;
    m_theme.AttachControl(speakers, kSpeakersTab);
    m_theme.AttachControl(bass, kBassTab);
    speakers.Command0(1);
    bass.Command0(bass.GetCheck() & ~1);
}

void CArcadeModeWnd::OnBassTab()
{
    int config = 0;
    if (!ReadSpeakerConfig(&config)) return;
    m_speakerConfig = config;
    const bool boost = config == 0 || config == 1 || config == 5 || config == 7;
    const UINT target = boost ? kArcadeScreenBassBoost : kArcadeScreenBassManagement;
    if (!SwitchLowerScreen(target, FALSE)) return;
    m_lowerId = target;
    ZonButtonWP speakers, bass;
    m_theme.AttachControl(speakers, kSpeakersTab);
    m_theme.AttachControl(bass, kBassTab);
    bass.Command0(bass.GetCheck() | 1);
    speakers.Command0(0);
}

LRESULT CArcadeModeWnd::OnSpeakerConfigEvent(WPARAM, LPARAM)
{
    if (m_lowerId == kArcadeScreenBassManagement || m_lowerId == kArcadeScreenBassBoost) OnBassTab();
    return 0;
}

HWND CArcadeModeWnd::ScreenParent()
{
    if (m_hScreenParent) return m_hScreenParent;
    const LONG_PTR control = m_engine.GetControlObject(kLowerPaneLabel);
    if (!control) return nullptr;
    auto* parent = reinterpret_cast<CWnd*>(reinterpret_cast<IThemeControl*>(control)->Command(ZON_GET_PARENT_WINDOW, 0, 0));
    m_hScreenParent = parent ? parent->m_hWnd : nullptr;
    return m_hScreenParent;
}

BOOL CArcadeModeWnd::SwitchLowerScreen(UINT id, BOOL force)
{
    CConsoleControlScreen* old = m_pLowerScreen;
    CConsoleControlScreen* target = m_pManager ? m_pManager->FindScreen(id) : nullptr;
    if (!target) return FALSE;
    if (target == old && !force) return TRUE;
    if (!target->GetSafeHwnd() && !target->CreateScreen(CWnd::FromHandle(ScreenParent()))) return FALSE;
    ZonLabelWP pane;
    m_theme.AttachControl(pane, kLowerPaneLabel);
    RECT rect{};
    pane.GetRect(&rect);
    // The pane's place is the window's; the screens sit in the skin's area window.
    ::MapWindowPoints(m_hWnd, ::GetParent(target->GetSafeHwnd()), reinterpret_cast<POINT*>(&rect), 2);
    target->MoveWindow(&rect, TRUE);
    if (old) {
        TransitionRequest request{sizeof(TransitionRequest), old, kFromName, target, kToName, 1, this};
        m_lowerTransition.Start(reinterpret_cast<LPARAM>(&request));
        old->ShowScreen(FALSE);
        old->DestroyWindow();
    }
    target->ShowScreen(TRUE);
    m_pLowerScreen = target;
    return TRUE;
}

void CArcadeModeWnd::UnadviseHooks()
{
    if (m_pSpkConfig && m_spkConfigCookie) m_pSpkConfig->Unadvise(m_spkConfigCookie);
    m_spkConfigCookie = 0;
    m_bHooksActive = FALSE;
}

void CArcadeModeWnd::ReadviseHooks()
{
    m_bHooksActive = TRUE;
    if (m_pSpkConfig && !m_spkConfigCookie) m_spkConfigCookie = m_pSpkConfig->Advise(OnDeviceEvent, this);
}

void CArcadeModeWnd::EnableMainControls(BOOL enable)
{
    ThmDialCtrlWP dial;
    if (m_theme.AttachDial(dial, kVolumeDial)) dial.Enable(enable, FALSE);
    for (UINT id : kMainControls) m_engine.EnableControl(enable, id, FALSE);
    m_engine.Redraw();
}

BOOL CArcadeModeWnd::QueryHostRequest(BOOL ask, UINT command)
{
    if (ask) {
        UnadviseHooks();
    } else {
        // Going on after a refusal: closing the window asks the host to close it again.
        m_pendingAction = kPendingClose;
        ReadviseHooks();
    }
    // A pane without a screen agrees.
    const BOOL lowerAgrees = m_pLowerScreen ? m_pLowerScreen->ShowScreen(!ask) : TRUE;
    if (m_pendingAction == kPendingClose) {
        EnableMainControls(!ask);
        if (ask && !lowerAgrees) {
            const bool close = command == KVMODECMD_QUERY_CLOSE;
            ShowResourceMessageBox(kCaptionText, close ? kCloseRefusedText : kModeChangeRefusedText, MB_ICONEXCLAMATION, m_hWnd);
            m_pendingAction = close ? KVMODECB_CLOSE_READY : KVMODECB_MODECHANGE_READY;
        }
    }
    return m_pendingAction == kPendingClose;
}

void CArcadeModeWnd::RunPendingAction()
{
    if (m_pendingAction == kPendingClose) {
        ::PostMessageW(m_hHostWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (m_pMode) {
        m_pMode->NotifyHost(m_pendingAction);
    }
}
