// The main window's title bar: the system-menu, mode-switch, device and menu buttons, help, the about box,
// the logo of the card's decoders and the state of the headphone-volume button.
#include <string>

#include "console/framework/about_box_loader.h"
#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/program_launch.h"
#include "console/framework/reg_api.h"
#include "console/framework/system_menu.h"
#include "console/framework/theme_string.h"
#include "console/leisure/leisure_app.h"
#include "console/leisure/leisure_mode.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "console/leisure/redirect_settings.h"
#include "platform/base/wide_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/menu.h"
#include "platform/win32/files.h"
#include "platform/win32/resources.h"

namespace {

constexpr UINT kHomeText = 2;
constexpr UINT kAboutText = 99;
constexpr UINT kHelpText = 100;
constexpr UINT kVolumeText = 114;
constexpr UINT kSpeakerVolumeText = 240;
constexpr UINT kDeviceButtonText = 121;
constexpr UINT kHeadphoneButtonText = 122;
constexpr UINT kHomeButtonText = 129;
constexpr UINT kModeSwitchButtonText = 137;
constexpr UINT kLogoString1 = 9700;
constexpr UINT kLogoString2 = 9701;

constexpr UINT kCodeRedirectStartUp = 100;
constexpr UINT kCodeStateRefresh = 101;

// Passed as the default of the registry reads, so a stored 65535 counts as no value too.
constexpr DWORD kAbsent = 65535;
const WCHAR kStartUp[] = u"StartUp";

// The generic feature whose value 0 means the card shows its decoders' logos.
constexpr GUID kLogoFeatureKey{0xF09A3BBF, 0x385F, 0x476F, {0xB0, 0x81, 0x03, 0x92, 0x41, 0xBB, 0xF5, 0x0F}};

// Decoder kinds: bit 0 Dolby, bit 1 DTS.
constexpr UINT kLogoNone = 0;
// A card with both has 1 | 2 = 3, which has no constant of its own, so a test for a single kind
// does not match it.
constexpr UINT kLogoDolby = 1;
constexpr UINT kLogoDts = 2;

// Text longer than 255 characters is cut, and a missing string gives an empty one, as the buffer
// starts zeroed.
std::u16string LoadResourceText(UINT id)
{
    WCHAR text[256] = {};
    LoadStringW(AfxGetResourceHandle(), id, text, 256);
    return text;
}

// The library's folder followed by a name; empty when the folder cannot be had.
std::u16string InLibraryFolder(const char16_t* name)
{
    WCHAR folder[MAX_PATH] = {};
    if (!CLeisureModeApp::GetModuleDirectory(folder, MAX_PATH) || !folder[0]) return {};
    return std::u16string(folder) + name;
}

}  // namespace

void CLeisureModeWnd::InitTitleBarControls()
{
    m_theme.SetLabelText(kTitleLabel, WideUpperAscii(LoadResourceText(kCaptionText)).c_str(), TRUE);
    m_theme.SetLabelTextRes(kHomeLabel, kHomeText, FALSE);
    m_theme.SetLabelTextRes(kMasterCaption, m_bCoreAudio ? kSpeakerVolumeText : kVolumeText, TRUE);
    m_theme.SetButtonText30Res(kHomeButton, kHomeButtonText);
    m_theme.SetButtonText30Res(kHeadphoneButton, kHeadphoneButtonText);
    m_theme.SetButtonText30Res(kModeSwitchButton, kModeSwitchButtonText);
    m_theme.SetButtonText30Res(kDeviceButton, kDeviceButtonText);
    SetHomeFlags(FALSE);
    const std::u16string picker = GetAppPath(u"Pivotrun.exe");
    // Mode switching is offered only when the picker program's path is known, the file exists and
    // the manager's device state is above 1; the button and its label follow the same result.
    const BOOL canSwitch = !picker.empty() && GetFileAttributesW(picker.c_str()) != INVALID_FILE_ATTRIBUTES && HasSeveralModes();
    m_theme.SetButtonFlag1(kModeSwitchButton, canSwitch, FALSE);
    m_theme.SetLabelFlag1(kModeSwitchLabel, canSwitch, FALSE);
}

BOOL CLeisureModeWnd::HasSeveralModes() { return m_pManager && m_pManager->GetDeviceState() > 1; }

// The value is written only on TRUE; when the setting is absent the caller's variable stays as it
// was.
BOOL CLeisureModeWnd::ReadRedirectStartUpMachine(DWORD* value)
{
    const DWORD read = CRegApi(HKEY_LOCAL_MACHINE).QueryDword(kRedirectKey, kStartUp, kAbsent, TRUE);
    if (read == kAbsent) return FALSE;
    *value = read;
    return TRUE;
}

BOOL CLeisureModeWnd::ReadRedirectStartUpUser(DWORD* value)
{
    const DWORD read = CRegApi(HKEY_CURRENT_USER).QueryDword(kRedirectKey, kStartUp, kAbsent, FALSE);
    if (read == kAbsent) return FALSE;
    *value = read;
    return TRUE;
}

BOOL CLeisureModeWnd::WriteRedirectStartUpUser(DWORD value)
{
    return CRegApi(HKEY_CURRENT_USER).SetDword(kRedirectKey, kStartUp, value);
}

// The user's own value serves only as a gate: without one nothing is written and the result is
// FALSE. Otherwise the machine's value, or 0 when there is none, takes its place, so user 1 with
// no machine value ends as 0 in both the registry and out. out may be null and is set only after
// the write succeeds.
BOOL CLeisureModeWnd::SyncRedirectStartUp(DWORD* out)
{
    DWORD user = 0;
    if (!ReadRedirectStartUpUser(&user)) return FALSE;
    // The machine's setting is the user's too: copied over it on every press.
    DWORD value = 0;
    if (!ReadRedirectStartUpMachine(&value)) value = 0;
    if (!WriteRedirectStartUpUser(value)) return FALSE;
    if (out) *out = value;
    return TRUE;
}

// The setting is synchronised first, so the notebook screen is sent the value just written; the
// host hears of the press last. With core audio the endpoint mixer is refreshed whatever the sync
// gave, while the classic mixer is refreshed only when it succeeded.
void CLeisureModeWnd::OnDeviceButton()
{
    DWORD value = 0;
    if (SyncRedirectStartUp(&value)) {
        NotifyScreen(kScreenNotebookPlayback, kCodeRedirectStartUp, value, 0, 0);
        if (!m_bCoreAudio) NotifyScreen(kScreenMixerClassic, kCodeStateRefresh, 0, 0, 0);
    }
    if (m_bCoreAudio) NotifyScreen(kScreenMixerEndpoint, kCodeStateRefresh, 0, 0, 0);
    if (m_pMode) m_pMode->NotifyHost(KVMODECB_DEVICEBUTTON);
}

void CLeisureModeWnd::OnSystemMenuButton() { TrackSystemMenuAtButton(&m_engine, this, kSystemMenuButton); }

// Posted rather than sent, so this handler returns without waiting for the host's window to act on
// it.
void CLeisureModeWnd::OnDeviceSelectCommand() { ::PostMessageW(m_hHostWnd, WM_SYSCOMMAND, kSystemMenuDeviceItem, 0); }

void CLeisureModeWnd::OnMenuButton()
{
    TrackHelpAboutMenuAtButton(&m_engine, this, kMenuButton, kHelpItem, kHelpText, kAboutItem, kAboutText);
}

void CLeisureModeWnd::OnHelp() { OpenHelp(); }

void CLeisureModeWnd::OpenHelp()
{
    const std::u16string help = InLibraryFolder(u"\\Help\\LeiMode.chm");
    // The path needs room for its terminator within MAX_PATH; a longer one opens nothing.
    if (help.empty() || help.size() >= MAX_PATH) return;
    LaunchProgram(nullptr, help.c_str(), nullptr);
}

void CLeisureModeWnd::OnAbout()
{
    CAboutBoxLoader about(u"Desk Starter");
    about.SetOwner(m_hWnd);
    CThemeString strings;
    strings.SetLanguage(m_pManager ? m_pManager->GetLanguage() : 1033);
    // Both strings must load non-empty in the chosen language for a logo pair to be picked;
    // otherwise a and b stay 0.
    const bool logoStrings = !strings.LoadString(kLogoString1).empty() && !strings.LoadString(kLogoString2).empty();
    // Only the library's own folder: never a copy found elsewhere on the search path.
    const std::u16string resources = InLibraryFolder(u"\\LMAbout.crl");
    if (!resources.empty()) about.LoadResourceLibrary(resources.c_str());
    // Without a manager there is no kind to show; a card without decoders shows the same pair as one with both.
    WORD a = 0, b = 0;
    UINT kind = kLogoNone;
    if (logoStrings && m_pManager) {
        GetDecoderLogoKind(&kind);
        switch (kind) {
        case kLogoDolby: a = 1; b = 1; break;
        case kLogoDts: a = 21; b = 1; break;
        default: a = 1; b = 2; break;
        }
    }
    // TRUE for as long as Show runs; the resource library is unloaded only after it returns.
    m_aboutBoxOpen = TRUE;
    about.Show(a, b, 0, 0, 0, u"");
    about.Unload();
    m_aboutBoxOpen = FALSE;
}

// Asks the device interface when there is one, else the speaker endpoint, or the headphones when
// there are no speakers. Only the return values of the two queries count; the on state they take
// is not looked at. Dolby and DTS together give 3. Without a manager kind is left untouched, so
// callers set it to kLogoNone first.
BOOL CLeisureModeWnd::GetDecoderLogoKind(UINT* kind)
{
    if (!m_pManager) return FALSE;
    IKVApi* device = m_pManager->GetDeviceApi();
    IKVEndpoint* endpoint = m_pManager->FindEndpointByType(KSNODETYPE_SPEAKER);
    if (!endpoint) endpoint = m_pManager->FindEndpointByType(KSNODETYPE_HEADPHONES);
    BOOL on = FALSE;
    const BOOL dolby = device ? GetDolbyState(device, &on) : GetDolbyState(endpoint, &on);
    const BOOL dts = device ? GetDtsState(device, &on) : GetDtsState(endpoint, &on);
    *kind = (dolby ? kLogoDolby : 0) | (dts ? kLogoDts : 0);
    return *kind != kLogoNone;
}

BOOL CLeisureModeWnd::IsLogoFeatureOn()
{
    if (!m_pManager) return FALSE;
    // Starts at a value other than 0, since 0 is what means on; the result also needs a successful
    // read.
    DWORD value = 4;
    BOOL read = FALSE;
    if (IKVEndpoint* first = m_pManager->GetEndpoint(0)) read = QueryParentFeature(first, kLogoFeatureKey, &value);
    else read = QueryDeviceFeature(m_pManager->GetDeviceApi(), kLogoFeatureKey, &value);
    return read && value == 0;
}

// Picks the picture from the audio model, the logo feature and the decoder kind. With core audio
// the feature is tested first, so a card with it off gets the no-logo picture whatever its
// decoders. In the classic model the feature matters only when there are no decoders; DTS alone
// gets its picture either way.
void CLeisureModeWnd::LoadLogoSprites()
{
    const BOOL logoOn = IsLogoFeatureOn();
    UINT kind = kLogoNone;
    GetDecoderLogoKind(&kind);
    const char16_t* sprite = nullptr;
    if (m_bCoreAudio) {
        if (!logoOn) sprite = u"\\Leisure\\Sprite_NoLogo.bmp";
        else if (kind == kLogoDts) sprite = u"\\Leisure\\Sprite_3TechLogo02.bmp";
        else if (kind == kLogoNone) sprite = u"\\Leisure\\Sprite_2TechLogo02.bmp";
        else sprite = u"\\Leisure\\Sprite_3TechLogo03.bmp";
    } else if (kind == kLogoDts) {
        sprite = u"\\Leisure\\Sprite_3TechLogo.bmp";
    } else if (kind == kLogoNone) {
        sprite = logoOn ? u"\\Leisure\\Sprite_2TechLogo.bmp" : u"\\Leisure\\Sprite_NoLogo.bmp";
    }
    // The classic model shows no picture for a card with Dolby.
    if (!sprite) return;
    WCHAR folder[MAX_PATH] = {};
    std::u16string path;
    if (CThemeUtil::GetThemeRootDirectory(AfxGetStaticModuleState()->m_hCurrentInstanceHandle, folder, MAX_PATH))
        path = std::u16string(folder) + sprite;
    m_theme.LabelCommand5(kLogoLabel, path.c_str(), FALSE);
    m_theme.SetLabelFlag1(kLogoLabel, TRUE, TRUE);
}

// A headphone endpoint is enough on its own. Otherwise a mixer is bound to the speaker endpoint,
// or to the device interface if that fails, and asked about the feature.
BOOL CLeisureModeWnd::HasHeadphoneVolume()
{
    if (!m_pManager) return FALSE;
    if (m_pManager->FindEndpointByType(KSNODETYPE_HEADPHONES)) return TRUE;
    CKIVAMixerFx mixerFx;
    BOOL bound = FALSE;
    if (IKVEndpoint* speakers = m_pManager->FindEndpointByType(KSNODETYPE_SPEAKER)) bound = mixerFx.Init(nullptr, speakers);
    if (!bound) bound = mixerFx.Init(m_pManager->GetDeviceApi(), nullptr);
    if (!bound) return FALSE;
    DWORD value = 0;
    mixerFx.CallFeature(4, kMixerFxHeadphoneA, &value);
    // Success of this call is the whole answer; the value it reads is not used.
    const BOOL has = SUCCEEDED(mixerFx.CallFeature(4, kMixerFxHeadphoneB, &value));
    mixerFx.Detach();
    return has;
}
