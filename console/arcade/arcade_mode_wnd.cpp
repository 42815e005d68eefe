/*
 * Runs the console's main window: two panes of screens, each with its tabs, over the features the
 * card offers. On creation it attaches the feature wrappers, and each feature whose state can be
 * read adds a screen to m_upperList, whose order decides which tab shows it. Tab clicks, host
 * requests and speaker changes all end in SwitchPaneScreen, which swaps the screen of one pane.
 * Device events come in on a callback, are posted to the window, and there make it read the state
 * again. Before a close or mode change the host asks through QueryHostRequest, which silences the
 * events until the host goes on.
 */
#include "console/arcade/arcade_mode_wnd.h"

#include <algorithm>
#include <iterator>

#include "console/arcade/arcade_mode.h"
#include "console/framework/console_control_screen.h"
#include "console/framework/kiva_eq.h"
#include "console/framework/kiva_mixer.h"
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
constexpr UINT kSystemMenuText = 66;

// Controls of the skin and the strings they show.
constexpr UINT kTitleLabel = 20015;
constexpr UINT kVolumeLabel = 20009;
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
constexpr UINT kUpperPaneLabel = 28005;
constexpr UINT kUpperTransition = 55555;
// The upper tabs by list index.
constexpr UINT kUpperTabs[] = {28000, 28010, 28001, 28002};
constexpr UINT k3DTab = 28000;
constexpr UINT kLastUpperTab = 28002;

// Upper-pane screens.
constexpr UINT kScreen3DHeadphones = 20;
constexpr UINT kScreen3DStereo = 21;
constexpr UINT kScreen3DSurround = 22;
constexpr UINT kScreen3DSurroundX = 23;
constexpr UINT kScreen3DLast = 24;
constexpr UINT kScreenEnhancement = 55;
constexpr UINT kScreenHolo3D = 250;
constexpr UINT kScreenEndpoint3DFirst = 255;
constexpr UINT kScreenEndpoint3DLast = 257;
// What the 3D screen is told of the speaker configuration.
constexpr UINT kNotifySpeakerConfig = 5;

// Tab texts.
constexpr UINT k3DText = 3;
constexpr UINT kEqualizerText = 4;
constexpr UINT kEnhancementCaption = 74;
constexpr UINT kEnhancementText = 39;
constexpr UINT kMixerText = 122;

// The features' notifications, posted from the server's thread.
constexpr UINT WM_ARCADE_3D_EVENT = WM_APP + 740;
constexpr UINT WM_ARCADE_PDP_EVENT = WM_APP + 750;
constexpr UINT WM_ARCADE_EQ_EVENT = WM_APP + 760;
// Values of an event's first parameter that make the window read the feature's state again; other
// values are ignored.
constexpr ULONG k3DStateEvents[] = {0x80000202, 0xC0000901, 0xC0000905};
constexpr ULONG kEqStateEvents[] = {0x80000202, 0x80000100};

bool Is3DScreen(UINT id) { return id >= kScreen3DHeadphones && id <= kScreen3DLast; }
bool IsEndpoint3DScreen(UINT id) { return id >= kScreenEndpoint3DFirst && id <= kScreenEndpoint3DLast; }
// Screens whose tab also carries an on/off mark, kept in bit 2 of the button's check state. The
// mixer screens are not among them.
bool IsIndicatorScreen(UINT id)
{
    return Is3DScreen(id) || (id >= kScreenHolo3D && id <= kScreenEndpoint3DLast) || id == kScreenEnhancement ||
           id == kArcadeScreenEqualizer;
}

// The 3D screen for a speaker configuration; "other" keeps the stereo one.
UINT ThreeDScreenFor(int config)
{
    // The numbers are those SpeakerConfigFromGuid yields: 1 opens screen 22, 4 opens 23, 5 opens
    // 20, and 0 or 6 falls to 21.
    switch (config) {
    case 1:
    case 7: return kScreen3DSurround;
    case 2:
    case 3:
    case 4:
    case 8:
    case 9: return kScreen3DSurroundX;
    case 5: return kScreen3DHeadphones;
    default: return kScreen3DStereo;
    }
}

// The up-mix feature's second activity event.
constexpr ULONG kUpmixEvent2 = 2063;

template <size_t N>
bool OneOf(ULONG value, const ULONG (&list)[N])
{
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

const WCHAR kSettingsKey[] = u"SOFTWARE\\Tavrin Tech\\Tavrin Arcade Mode Console";
const WCHAR kLowerTabValue[] = u"LowerTab";
const WCHAR kUpperTabValue[] = u"UpperTab";
// Returned by the registry query when no tab was saved, so it must differ from every screen id.
constexpr DWORD kNoTab = 0xFFFF;

// What closing the window does: ask the host to close it, or tell it a refused request may go on.
constexpr UINT kPendingClose = SC_CLOSE;
constexpr UINT kModeChangeRefusedText = 106;
constexpr UINT kCloseRefusedText = 92;
// The controls a host request turns off while it is asked, and the volume dial.
const UINT kMainControls[] = {20004, 20006, 20010, 28000, 28001, 28004, 28002, 28003, 28010, 8854, 57670, 20011, 28013, 20009};

const char kFromName[] = "From";
const char kToName[] = "To";

// Speaker configurations with side or rear surrounds and a centre: the bass tab shows bass management.
bool HasBassManagement(int config) { return config == 2 || config == 3 || config == 4 || config == 8 || config == 9; }

}  // namespace

BEGIN_MESSAGE_MAP(CArcadeModeWnd, CDialog)
    ON_WM_DESTROY()
    ON_COMMAND(kSpeakersTab, OnSpeakersTab)
    ON_COMMAND(kBassTab, OnBassTab)
    ON_COMMAND(28000, On3DTab)
    ON_COMMAND(28010, OnSecondTab)
    ON_COMMAND(28001, OnThirdTab)
    ON_COMMAND(28002, OnFourthTab)
    ON_COMMAND(kArcadeMuteButton, OnMuteButton)
    ON_COMMAND(kHeadphoneButton, OnHeadphoneButton)
    ON_COMMAND(kModeButton, OnModeSwitchButton)
    ON_COMMAND(kDecoderButton, OnDeviceButton)
    ON_COMMAND(kSystemMenuButton, OnSystemMenuButton)
    ON_COMMAND(kMenuButton, OnMenuButton)
    ON_COMMAND(kHelpCommand, OnHelp)
    ON_COMMAND(kHelpItem, OnHelp)
    ON_COMMAND(kAboutItem, OnAbout)
    ON_COMMAND(kSettingsButton, OnSettings)
    ON_COMMAND(kSystemMenuItem, OnSystemItem)
    ON_COMMAND(kMinimizeCommand, OnMinimizeCommand)
    ON_WM_SYSCOMMAND()
    ON_MESSAGE(MM_MIXM_LINE_CHANGE, OnMixerLineChange)
    ON_MESSAGE(MM_MIXM_CONTROL_CHANGE, OnMixerControlChange)
    ON_MESSAGE(WM_ARCADE_SPKCFG_EVENT, OnSpeakerConfigEvent)
    ON_MESSAGE(WM_ARCADE_GOTOSCREEN, OnGoToScreen)
    ON_MESSAGE(WM_ARCADE_NOTIFYSCREEN21, OnNotifyScreen21)
    ON_MESSAGE(WM_ARCADE_NOTIFYSCREEN30, OnNotifyScreen30)
    ON_MESSAGE(WM_ARCADE_NOTIFYSCREEN55, OnNotifyScreen55)
    ON_MESSAGE(WM_ARCADE_3D_EVENT, On3DEvent)
    ON_MESSAGE(WM_ARCADE_PDP_EVENT, OnEnhancementEvent)
    ON_MESSAGE(WM_ARCADE_EQ_EVENT, OnEqualizerEvent)
    ON_MESSAGE(WM_ARCADE_VOLUME_EVENT, OnMasterVolumeChange)
    ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnKnobScroll)
    ON_NOTIFY(TTN_GETDISPINFOW, 0, OnToolTipText)
END_MESSAGE_MAP()

CArcadeModeWnd::CArcadeModeWnd()
    : CDialog(kTemplateId, nullptr), m_pendingAction(kPendingClose), m_bCoreAudio(IsCoreAudioPresent())
{
}

// Stops the hooks again in case the window was never created or destroyed; after OnDestroy there
// is nothing left to release.
CArcadeModeWnd::~CArcadeModeWnd() { StopDeviceHooks(); }

// The mode, manager and host are stored before Create, because OnInitDialog runs inside it and
// already needs the manager for the skin's language, the features and the screens.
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

// The order matters: the texts and indicators look their tabs up in the list BuildPaneLists fills,
// and the first tabs need both that list and the speaker configuration hook.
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
    SetIndicatorsAndTabTexts();
    ShowFirstTabs();
    return TRUE;
}

// Tries the plain skin name first and the one under "Arcade" only when that fails; without a
// manager the language is 1033.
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
    // With core audio the dial moves the endpoint's volume, otherwise the mixer's master line, so
    // its label differs.
    m_theme.SetLabelTextRes(kVolumeLabel, m_bCoreAudio ? kSpeakersVolumeText : kMasterVolumeText, TRUE);
    m_theme.SetButtonCaptionRes(kSpeakersTab, kSpeakersText);
    m_theme.SetButtonText30Res(kSpeakersTab, kSpeakerConfigurationText);
    m_theme.SetButtonText30Res(kModeButton, kModeText);
    m_theme.SetButtonText30Res(kHeadphoneButton, kHeadphonesText);
    m_theme.SetButtonText30Res(kDecoderButton, kDecoderText);
    m_theme.SetButtonFlag1(kHeadphoneButton, HeadphoneVolumeAvailable(), TRUE);
    ShowModeSwitch();
}

// Probes the device with a temporary wrapper. With neither endpoint nor device there is nothing to
// probe and the answer is TRUE; a wrapper that cannot be initialized gives FALSE.
BOOL CArcadeModeWnd::HeadphoneVolumeAvailable()
{
    IKVEndpoint* endpoint = m_pManager ? m_pManager->GetEndpoint(0) : nullptr;
    IKVApi* device = m_pManager ? m_pManager->GetDeviceApi() : nullptr;
    if (!endpoint && !device) return TRUE;
    CKIVAMixerFx mixerFx;
    if (!mixerFx.Init(device, endpoint)) return FALSE;
    DWORD value = 0;
    // The result of this first call is ignored; only the second one decides.
    mixerFx.CallFeature4x2(kMixerFxHeadphoneA, &value);
    return SUCCEEDED(mixerFx.CallFeature4x2(kMixerFxHeadphoneB, &value)) ? TRUE : FALSE;
}

// Gives a caption and an indicator to the tab of each feature whose state can be read. The tab is
// looked up each time, since a missing feature moves the later ones forward: without enhancement,
// the equalizer takes the second tab instead of the third.
void CArcadeModeWnd::SetIndicatorsAndTabTexts()
{
    RefreshVolumeDial(TRUE);
    RefreshMuteButton();
    BOOL on = FALSE;
    if (Read3DState(&on)) {
        UINT tab = FindUpperTab(kScreen3DStereo);
        if (!tab) tab = FindUpperTab(kScreenHolo3D);
        SetIndicator(tab, on);
        m_theme.SetButtonCaptionRes(tab, k3DText);
        m_theme.SetButtonText30Res(tab, k3DText);
    }
    if (ReadEnhancementState(&on)) {
        const UINT tab = FindUpperTab(kScreenEnhancement);
        SetIndicator(tab, on);
        m_theme.SetButtonCaptionRes(tab, kEnhancementCaption);
        m_theme.SetButtonText30Res(tab, kEnhancementText);
    }
    if (ReadEqualizerState(&on)) {
        const UINT tab = FindUpperTab(kArcadeScreenEqualizer);
        SetIndicator(tab, on);
        m_theme.SetButtonCaptionRes(tab, kEqualizerText);
        m_theme.SetButtonText30Res(tab, kEqualizerText);
    }
    // The mixer's tab exists only when the volume hook started, and it has no on/off state to
    // show.
    if (m_pMixer || m_pEPVolume) {
        const UINT tab = FindUpperTab(m_bCoreAudio ? kArcadeScreenMixerTopology : kArcadeScreenMixer);
        m_theme.SetButtonCaptionRes(tab, kMixerText);
        m_theme.SetButtonText30Res(tab, kMixerText);
    }
    // Tabs beyond the list have no screen: with two entries, 28001 and 28002 lose flag 1.
    for (size_t i = m_upperList.size(); i < std::size(kUpperTabs); ++i) m_theme.SetButtonFlag1(kUpperTabs[i], FALSE, TRUE);
}

// Accepts only the mixer and the equalizer, and turns the mixer into its topology screen with core
// audio. Before the window is created this just records the wish; ShowFirstTabs prefers it to the
// saved tab.
void CArcadeModeWnd::GoToScreen(UINT id)
{
    if (id != kArcadeScreenMixer && id != kArcadeScreenEqualizer) return;
    if (id == kArcadeScreenMixer && m_bCoreAudio) id = kArcadeScreenMixerTopology;
    m_upperId = id;
    // No screen yet, or one that is busy: the id is kept but nothing is switched.
    if (!m_pUpperScreen || m_pUpperScreen->IsBusy()) return;
    ActivateUpperTab(FindUpperTab(id));
}

// Also makes an open settings dialog give up its own features, which StopHooks does not reach.
void CArcadeModeWnd::StopDeviceHooks()
{
    StopHooks();
    if (m_settings.GetSafeHwnd()) m_settings.ReleaseFeatures();
}

// Releases the wrappers for good, unlike UnadviseHooks, which keeps them for ReadviseHooks. The
// flag goes first, so that mixer messages still in the queue are dropped by their handlers.
void CArcadeModeWnd::StopHooks()
{
    m_bHooksActive = FALSE;
    StopVolumeHook();
    StopSpeakerConfigHook();
    m_3D.Release();
    ReleaseWrapper(m_pPdp, m_pdpCookie);
    ReleaseWrapper(m_pEq, m_eqCookie);
}

void CArcadeModeWnd::OnDestroy()
{
    const CRegApi user(HKEY_CURRENT_USER);
    // A zero id means no screen was chosen, and the value saved earlier stays. A 3D id is saved as
    // shown, for example 23, and opens the first tab again whatever the speakers are by then.
    if (m_upperId) user.SetDword(kSettingsKey, kUpperTabValue, m_upperId);
    if (m_lowerId) user.SetDword(kSettingsKey, kLowerTabValue, m_lowerId);
    if (m_headphoneVol.GetSafeHwnd()) m_headphoneVol.DestroyWindow();
    StopHooks();
    // The screens come from the manager, so the pointers are dropped and not deleted. The pane
    // handles are forgotten too, so that PaneWindow would look them up afresh.
    m_pUpperScreen = nullptr;
    m_pLowerScreen = nullptr;
    m_hUpperPaneWindow = nullptr;
    m_hLowerPaneWindow = nullptr;
    CDialog::OnDestroy();
}

// The callback of all the feature wrappers, with the window as its context. It touches no window
// state and only posts, so the handlers run on the window's own thread; the event's two parameters
// become wParam and lParam. Events outside the list are answered with S_OK and forgotten.
HRESULT CArcadeModeWnd::OnDeviceEvent(ULONG event, ULONG param1, ULONG param2, void* context)
{
    auto* window = static_cast<CArcadeModeWnd*>(context);
    if (!window) return S_OK;
    UINT message = 0;
    switch (event) {
    case KIVASPI_EVENT_ACTIVITY_UPMIX:
    case kUpmixEvent2: message = WM_ARCADE_3D_EVENT; break;
    case KIVASPI_EVENT_ACTIVITY_SPKCFG: message = WM_ARCADE_SPKCFG_EVENT; break;
    case KIVASPI_EVENT_ACTIVITY_GRAPHIC_EQ: message = WM_ARCADE_EQ_EVENT; break;
    case KIVASPI_EVENT_ACTIVITY_PDP: message = WM_ARCADE_PDP_EVENT; break;
    default: return S_OK;
    }
    ::PostMessageW(window->GetSafeHwnd(), message, param1, param2);
    return S_OK;
}

// The members are set only after the wrapper has attached, so a failure leaves no half-made hook
// behind.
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

// Goes from the current index to its record and from the record's GUID to a configuration number.
// A failure at any step gives FALSE, and callers then keep the configuration they had.
BOOL CArcadeModeWnd::ReadSpeakerConfig(int* config)
{
    if (!m_pSpkConfig) return FALSE;
    UINT index = 0;
    SpeakerConfigInfo info{};
    return SUCCEEDED(m_pSpkConfig->GetCurrentIndex(&index)) && SUCCEEDED(m_pSpkConfig->GetConfigInfoAt(index, &info)) &&
           SUCCEEDED(SpeakerConfigFromGuid(&info.guid, config));
}

// Attaches each feature and keeps it only if its state can be read; otherwise its wrapper is
// released and it gets no tab. The order of the push_back calls is the order of the tabs: a card
// with 3D, equalizer and mixer but no enhancement shows them on 28000, 28010 and 28001.
void CArcadeModeWnd::BuildPaneLists()
{
    if (StartSpeakerConfigHook()) ReadSpeakerConfig(&m_speakerConfig);
    IKVApi* device = m_pManager ? m_pManager->GetDeviceApi() : nullptr;
    IKVEndpoint* endpoint = m_pManager ? m_pManager->GetEndpoint(0) : nullptr;
    BOOL on = FALSE;
    if (m_3D.Attach(device, endpoint, OnDeviceEvent, this)) {
        if (Read3DState(&on)) m_upperList.push_back(m_bCoreAudio ? kScreenHolo3D : kScreen3DStereo);
        else m_3D.Release();
    }
    m_pPdp = AttachWrapper<CKIVAPdp>([&](CKIVAPdp& w) { return w.Init(device, endpoint); }, OnDeviceEvent, this, &m_pdpCookie);
    if (ReadEnhancementState(&on)) m_upperList.push_back(kScreenEnhancement);
    else ReleaseWrapper(m_pPdp, m_pdpCookie);
    m_pEq = AttachWrapper<CKIVAEQ>([&](CKIVAEQ& w) { return w.Init(device, endpoint); }, OnDeviceEvent, this, &m_eqCookie);
    if (ReadEqualizerState(&on)) m_upperList.push_back(kArcadeScreenEqualizer);
    else ReleaseWrapper(m_pEq, m_eqCookie);
    if (StartVolumeHook()) {
        m_upperList.push_back(m_bCoreAudio ? kArcadeScreenMixerTopology : kArcadeScreenMixer);
    } else {
        // With no volume to control, the dial, its label and the mute button are disabled and no
        // mixer tab is added.
        ThmDialCtrlWP dial;
        if (m_theme.AttachDial(dial, kArcadeVolumeDial)) dial.Enable(FALSE, FALSE);
        for (UINT id : {kVolumeLabel, kArcadeMuteButton}) m_engine.EnableControl(FALSE, id, TRUE);
    }
    m_lowerList = {kArcadeScreenSpeakers, HasBassManagement(m_speakerConfig) ? kArcadeScreenBassManagement : kArcadeScreenBassBoost};
    // From here on the mixer's change messages are acted on.
    m_bHooksActive = TRUE;
}

// One readable state out of the two is enough; only when both fail does the feature count as
// absent.
BOOL CArcadeModeWnd::Read3DState(BOOL* on) const
{
    HRESULT first = E_FAIL, second = E_FAIL;
    return m_3D.Read(&first, &second, on) && (SUCCEEDED(first) || SUCCEEDED(second));
}

// FALSE means the feature is missing or unreadable, not that it is off; "on" is then left as it
// was.
BOOL CArcadeModeWnd::ReadEnhancementState(BOOL* on) const
{
    DWORD state = 0;
    if (!m_pPdp || FAILED(m_pPdp->CallFeature5(&state))) return FALSE;
    *on = state ? TRUE : FALSE;
    return TRUE;
}

BOOL CArcadeModeWnd::ReadEqualizerState(BOOL* on) const
{
    DWORD state = 0;
    if (!m_pEq || FAILED(m_pEq->CallFeature12(&state))) return FALSE;
    *on = state ? TRUE : FALSE;
    return TRUE;
}

// Returns the button that shows a screen, or 0 when none does. Callers use the 0 to skip the
// button or to tell that a screen is not one of the upper pane's.
UINT CArcadeModeWnd::FindUpperTab(UINT id) const
{
    if (m_upperList.empty()) return 0;
    // The five 3D screens share the first tab, whichever of them the list names; so 23 is found
    // although the list holds 21.
    if (Is3DScreen(id)) return kUpperTabs[0];
    for (size_t i = 0; i < m_upperList.size() && i < std::size(kUpperTabs); ++i) {
        const UINT entry = m_upperList[i];
        // The list holds 250 for core audio, while the endpoint 3D screens have ids 255 to 257;
        // they belong to the same tab.
        if (entry == id || (entry == kScreenHolo3D && IsEndpoint3DScreen(id))) return kUpperTabs[i];
    }
    return 0;
}

bool CArcadeModeWnd::IsIndicatorTab(UINT tab) const
{
    for (size_t i = 0; i < m_upperList.size() && i < std::size(kUpperTabs); ++i)
        if (kUpperTabs[i] == tab) return IsIndicatorScreen(m_upperList[i]);
    return false;
}

// Marks a tab as selected without losing its on/off mark. A zero tab or a button missing from the
// skin is passed over.
void CArcadeModeWnd::SelectTab(UINT tab, bool selected)
{
    ZonButtonWP button;
    if (!tab || !m_theme.AttachControl(button, tab)) return;
    if (!IsIndicatorTab(tab)) {
        button.Command0(selected ? 1 : 0);
        return;
    }
    // Bit 1 is the selection and bit 2 the feature's state: selecting a tab at 2 gives 3, and
    // leaving it gives 2 again.
    const LONG_PTR state = button.GetCheck();
    button.Command0(selected ? state | 1 : state & ~1);
}

// Changes only the on/off mark and ignores tabs without one, so the selection survives.
void CArcadeModeWnd::SetIndicator(UINT tab, bool on)
{
    ZonButtonWP button;
    if (!tab || !IsIndicatorTab(tab) || !m_theme.AttachControl(button, tab)) return;
    LONG_PTR state = button.GetCheck();
    // The tests keep a repeated call from counting twice: on takes 1 to 3 and leaves 3 alone; off
    // takes 3 to 1 and leaves 1 alone.
    if (on && !(state & 2)) state += 2;
    else if (!on && state > 1) state -= 2;
    button.Command0(state);
}

LRESULT CArcadeModeWnd::SetScreenIndicator(UINT screenId, bool on)
{
    SetIndicator(FindUpperTab(screenId), on);
    return 0;
}

// Turns a button id into its index. Any id other than the first three, 0 included, goes to the
// last index.
void CArcadeModeWnd::ActivateUpperTab(UINT tab)
{
    for (size_t i = 0; i + 1 < std::size(kUpperTabs); ++i) {
        if (kUpperTabs[i] == tab) {
            OnUpperTab(i);
            return;
        }
    }
    OnUpperTab(std::size(kUpperTabs) - 1);
}

// Shows the screen of one upper tab. An index beyond the list gives screen 0, and the tabs change
// only after the switch has succeeded, so a failure leaves the old tab marked.
void CArcadeModeWnd::OnUpperTab(size_t index)
{
    const UINT tab = kUpperTabs[index];
    UINT target = index < m_upperList.size() ? m_upperList[index] : 0;
    int config = m_speakerConfig;
    // The first tab's 3D screen depends on the speakers, so the configuration is read anew at each
    // click; if that fails, the pane stays as it is. The screen for core audio, 250, is outside
    // this range and is shown as listed.
    if (tab == k3DTab && Is3DScreen(target)) {
        if (!ReadSpeakerConfig(&config)) return;
        m_speakerConfig = config;
        target = ThreeDScreenFor(config);
    }
    // Read before the switch, which replaces m_pUpperScreen.
    const UINT before = m_pUpperScreen ? m_pUpperScreen->GetScreenId() : 0;
    if (!SwitchPaneScreen(target, TRUE, FALSE)) return;
    m_upperId = target;
    SelectTab(tab, true);
    if (before != target) {
        // The tab of the screen shown before, unless the clicked tab showed it.
        const UINT old = FindUpperTab(before);
        if (old != tab) SelectTab(old, false);
    }
    // Sent even when the screen stayed the same: configurations 2 and 3 both use screen 23, and
    // without this it would not learn of the change.
    if (tab == k3DTab && m_pUpperScreen)
        m_pUpperScreen->OnScreenNotify(kNotifySpeakerConfig, target == kScreenHolo3D ? 0 : config, 0, 0);
}

// Opens one screen in each pane. For the upper one, a screen asked for through GoToScreen comes
// first, then the one saved in the registry, then the first in the list.
void CArcadeModeWnd::ShowFirstTabs()
{
    const CRegApi user(HKEY_CURRENT_USER);
    UINT upper = m_upperId;
    if (!upper) upper = user.QueryDword(kSettingsKey, kUpperTabValue, kNoTab, TRUE);
    if (upper == kNoTab) upper = m_upperList.empty() ? 0 : m_upperList[0];
    UINT tab = FindUpperTab(upper);
    // A remembered screen no tab shows (the card lost a feature) opens the first tab.
    if (!tab && !m_upperList.empty()) tab = kUpperTabs[0];
    ActivateUpperTab(tab);
    UINT lower = m_lowerId;
    if (!lower) lower = user.QueryDword(kSettingsKey, kLowerTabValue, kNoTab, TRUE);
    // Either saved bass screen only means the bass tab; OnBassTab picks the one that fits the
    // current speakers.
    if (lower == kArcadeScreenBassManagement || lower == kArcadeScreenBassBoost) {
        OnBassTab();
    } else {
        OnSpeakersTab();
    }
    // Attached last, as the first screens replace nothing and so start no transition.
    m_upperTransition.Attach(m_engine.GetControl(kUpperTransition));
    m_lowerTransition.Attach(m_engine.GetControl(kLowerTransition));
}

// Needs a readable speaker configuration; without one the click has no effect.
void CArcadeModeWnd::OnSpeakersTab()
{
    int config = 0;
    if (!ReadSpeakerConfig(&config)) return;
    m_speakerConfig = config;
    if (!SwitchPaneScreen(kArcadeScreenSpeakers, FALSE, FALSE)) return;
    m_lowerId = kArcadeScreenSpeakers;
    ZonButtonWP speakers, bass;
    m_theme.AttachControl(speakers, kSpeakersTab);
    m_theme.AttachControl(bass, kBassTab);
    speakers.Command0(1);
    // Clears only the selection bit and leaves the bass tab's other bits as they are.
    bass.Command0(bass.GetCheck() & ~1);
}

// Chooses between bass boost and bass management by the speakers present now, so the same tab may
// show another screen than last time.
void CArcadeModeWnd::OnBassTab()
{
    int config = 0;
    if (!ReadSpeakerConfig(&config)) return;
    m_speakerConfig = config;
    // Configurations 0, 1, 5 and 7 get bass boost, the others bass management: a change from 1 to
    // 3 replaces the screen.
    const bool boost = config == 0 || config == 1 || config == 5 || config == 7;
    const UINT target = boost ? kArcadeScreenBassBoost : kArcadeScreenBassManagement;
    if (!SwitchPaneScreen(target, FALSE, FALSE)) return;
    m_lowerId = target;
    ZonButtonWP speakers, bass;
    m_theme.AttachControl(speakers, kSpeakersTab);
    m_theme.AttachControl(bass, kBassTab);
    bass.Command0(bass.GetCheck() | 1);
    speakers.Command0(0);
}

// Runs the tab handlers again, as they read the new configuration and swap the screen if another
// one fits. Panes showing something unrelated to the speakers are left alone.
LRESULT CArcadeModeWnd::OnSpeakerConfigEvent(WPARAM, LPARAM)
{
    if (Is3DScreen(m_upperId) || IsEndpoint3DScreen(m_upperId)) OnUpperTab(0);
    if (m_lowerId == kArcadeScreenBassManagement || m_lowerId == kArcadeScreenBassBoost) OnBassTab();
    return 0;
}

HWND CArcadeModeWnd::PaneWindow(BOOL upper)
{
    // The window over a label covers that label only: the lower pane's could not show the upper pane's screens.
    HWND& pane = upper ? m_hUpperPaneWindow : m_hLowerPaneWindow;
    // Looked up once per pane and kept until OnDestroy; a failed lookup is not kept and is tried
    // again next time.
    if (pane) return pane;
    const LONG_PTR control = m_engine.GetControlObject(upper ? kUpperPaneLabel : kLowerPaneLabel);
    if (!control) return nullptr;
    auto* parent = reinterpret_cast<CWnd*>(reinterpret_cast<IThemeControl*>(control)->Command(ZON_GET_PARENT_WINDOW, 0, 0));
    pane = parent ? parent->m_hWnd : nullptr;
    return pane;
}

void CArcadeModeWnd::OnHeadphoneButton()
{
    if (m_pManager) TogglePopupAtButton(&m_headphoneVol, m_pManager, &m_engine, this, kHeadphoneButton);
}

// A screen that has an upper tab goes to the upper pane, any other to the lower.
LRESULT CArcadeModeWnd::OnGoToScreen(WPARAM target, LPARAM)
{
    const UINT id = static_cast<UINT>(target);
    SwitchPaneScreen(id, FindUpperTab(id) ? TRUE : FALSE, FALSE);
    return 0;
}

// The message only says that something changed; the state itself is read from the device. Without
// an engine context there is no skin to update.
LRESULT CArcadeModeWnd::On3DEvent(WPARAM event, LPARAM)
{
    BOOL on = FALSE;
    if (m_engine.EngineContext() && OneOf(static_cast<ULONG>(event), k3DStateEvents) && Read3DState(&on))
        SetScreenIndicator(kScreen3DStereo, on);
    return 0;
}

LRESULT CArcadeModeWnd::OnEnhancementEvent(WPARAM, LPARAM)
{
    BOOL on = FALSE;
    if (m_engine.EngineContext() && ReadEnhancementState(&on)) SetScreenIndicator(kScreenEnhancement, on);
    return 0;
}

LRESULT CArcadeModeWnd::OnEqualizerEvent(WPARAM event, LPARAM)
{
    BOOL on = FALSE;
    if (m_engine.EngineContext() && OneOf(static_cast<ULONG>(event), kEqStateEvents) && ReadEqualizerState(&on))
        SetScreenIndicator(kArcadeScreenEqualizer, on);
    return 0;
}

// Replaces the screen of one pane. The target is found, created if it has no window, and fitted to
// the pane's label before the old one goes, so a failure up to that point returns FALSE with the
// old screen still in place.
BOOL CArcadeModeWnd::SwitchPaneScreen(UINT id, BOOL upper, BOOL force)
{
    CConsoleControlScreen*& current = upper ? m_pUpperScreen : m_pLowerScreen;
    CConsoleControlScreen* old = current;
    CConsoleControlScreen* target = m_pManager ? m_pManager->FindScreen(id) : nullptr;
    if (!target) return FALSE;
    // Already shown counts as success, so callers still update their tabs and ids.
    if (target == old && !force) return TRUE;
    if (!target->GetSafeHwnd() && !target->CreateScreen(CWnd::FromHandle(PaneWindow(upper)))) return FALSE;
    ZonLabelWP pane;
    m_theme.AttachControl(pane, upper ? kUpperPaneLabel : kLowerPaneLabel);
    RECT rect{};
    pane.GetRect(&rect);
    // The label's rectangle is in the window's coordinates; the screen sits in the pane's own window.
    ::MapWindowPoints(m_hWnd, ::GetParent(target->GetSafeHwnd()), reinterpret_cast<POINT*>(&rect), 2);
    target->MoveWindow(&rect, TRUE);
    if (old) {
        // The transition is given both screens, so it must start while the old one still has its
        // window.
        TransitionRequest request{sizeof(TransitionRequest), old, kFromName, target, kToName, 1, this};
        (upper ? m_upperTransition : m_lowerTransition).Start(reinterpret_cast<LPARAM>(&request));
        old->ShowScreen(FALSE);
        old->DestroyWindow();
    }
    target->ShowScreen(TRUE);
    current = target;
    return TRUE;
}

// Ends the notifications but keeps the wrappers, so that the states can still be read and
// ReadviseHooks can resume. A zeroed cookie marks a wrapper as not advised.
void CArcadeModeWnd::UnadviseHooks()
{
    auto unadvise = [](CKIVABase* wrapper, UINT& cookie) {
        if (wrapper && cookie) wrapper->Unadvise(cookie);
        cookie = 0;
    };
    unadvise(m_pSpkConfig, m_spkConfigCookie);
    unadvise(m_pPdp, m_pdpCookie);
    unadvise(m_pEq, m_eqCookie);
    m_3D.Unadvise();
    m_bHooksActive = FALSE;
}

// Advises only wrappers whose cookie is 0, so a call without an earlier UnadviseHooks does not
// register the window twice.
void CArcadeModeWnd::ReadviseHooks()
{
    m_bHooksActive = TRUE;
    auto readvise = [this](CKIVABase* wrapper, UINT& cookie) {
        if (wrapper && !cookie) cookie = wrapper->Advise(OnDeviceEvent, this);
    };
    readvise(m_pSpkConfig, m_spkConfigCookie);
    readvise(m_pPdp, m_pdpCookie);
    readvise(m_pEq, m_eqCookie);
    m_3D.Readvise();
}

// Each control is changed without a redraw of its own; the single Redraw at the end shows them
// all.
void CArcadeModeWnd::EnableMainControls(BOOL enable)
{
    ThmDialCtrlWP dial;
    if (m_theme.AttachDial(dial, kArcadeVolumeDial)) dial.Enable(enable, FALSE);
    for (UINT id : kMainControls) m_engine.EnableControl(enable, id, FALSE);
    m_engine.Redraw();
}

// With ask set, the host wants to close or change the mode: events stop, the screens are hidden
// and the controls turned off. FALSE refuses, and m_pendingAction then holds the notice to send
// once the obstacle is gone. Without ask the host goes on, and everything is put back.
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
    const BOOL upperAgrees = m_pUpperScreen ? m_pUpperScreen->ShowScreen(!ask) : TRUE;
    // Both panes are told before either answer is weighed, so a refusal by the upper one does not
    // leave the lower one uninformed.
    const BOOL lowerAgrees = m_pLowerScreen ? m_pLowerScreen->ShowScreen(!ask) : TRUE;
    // While a refusal is pending, asking again changes no controls, shows no second message and
    // returns FALSE.
    if (m_pendingAction == kPendingClose) {
        EnableMainControls(!ask);
        // An open about box or settings dialog refuses just as a disagreeing screen does.
        if (ask && (!(upperAgrees && lowerAgrees) || m_bAboutBoxOpen || m_settings.GetSafeHwnd())) {
            const bool close = command == KVMODECMD_QUERY_CLOSE;
            ShowResourceMessageBox(kCaptionText, close ? kCloseRefusedText : kModeChangeRefusedText, MB_ICONEXCLAMATION, m_hWnd);
            m_pendingAction = close ? KVMODECB_CLOSE_READY : KVMODECB_MODECHANGE_READY;
        }
    }
    return m_pendingAction == kPendingClose;
}

// With nothing refused, this asks the host window to close. After a refusal it sends the stored
// notice instead, for example KVMODECB_CLOSE_READY after a refused close; the pending value stays
// until QueryHostRequest is called without ask.
void CArcadeModeWnd::RunPendingAction()
{
    if (m_pendingAction == kPendingClose) {
        ::PostMessageW(m_hHostWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (m_pMode) {
        m_pMode->NotifyHost(m_pendingAction);
    }
}
