/*
 * Switches the redirection of this card's playback to another device's speakers, and lets the user
 * choose the target by ear. SetRedirection and ReadRedirection each split on m_bCoreAudio: when
 * set, they work on a source and a target endpoint id through Routekit; otherwise they use the
 * classic redirection settings. The target is the stored one, or else the first entry of
 * BuildTargetList. On the classic path the check box also depends on the device feature that
 * CreateFeature attaches, whose events reach the window as posted messages.
 */
#include "console/leisure/notebook_playback_screen.h"

#include <algorithm>

#include "console/framework/console_mgr_base.h"
#include "console/framework/console_resource_app.h"
#include "console/framework/device_utilities.h"
#include "console/framework/mm_device.h"
#include "console/framework/program_launch.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "console/leisure/redirect_settings.h"
#include "outside/routekit/routekit.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/module.h"
#include "platform/win32/resources.h"
#include "platform/win32/user32/message_box.h"

namespace {

constexpr UINT kNbsTitle = 32050;
constexpr UINT kNbsText = 28106;
constexpr UINT kNbsCheck = 32001;
constexpr UINT kNbsCheckLabel = 32002;
constexpr UINT kNbsTestButton = 30089;
// The notify code by which OnScreenNotify is told to switch the redirection; other codes are
// ignored there.
constexpr UINT kNbsRedirectCode = 100;
// Used for endpoint ids, device instance ids and folder paths alike, terminator included.
constexpr UINT kNbsIdChars = 260;
constexpr UINT kNbsTextChars = 1024;
constexpr DWORD kNbsConfigOn = 1;
constexpr DWORD kNbsMonitorValue = 0xFFFFFFFF;
constexpr DWORD kNbsMonitorFlag = 1;

// The test dialogue's boxes.
constexpr UINT kNbsNotice = MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND;
constexpr UINT kNbsStart = MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND;
constexpr UINT kNbsQuestion = MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND;
// These string ids belong to the library that RedirectTexts opens, not to the console's own
// resources.
constexpr UINT kNbsStartText = 3;
constexpr UINT kNbsHeardText = 4;
constexpr UINT kNbsChosenText = 5;
constexpr UINT kNbsNextText = 6;
constexpr UINT kNbsNoneText = 7;

// The redirection program's resource library, beside the console library and opened as data only.
class RedirectTexts {
public:
    RedirectTexts()
    {
        WCHAR folder[kNbsIdChars] = {};
        if (!CConsoleResourceApp::GetModuleDirectory(folder, kNbsIdChars)) return;
        // On failure module_ stays null, which Loaded() reports and the destructor allows for.
        module_ = LoadLibraryW((std::u16string(folder) + u"\\KVWEN.crl").c_str());
    }
    ~RedirectTexts()
    {
        if (module_) FreeLibrary(module_);
    }
    // A copy would free the same module a second time.
    RedirectTexts(const RedirectTexts&) = delete;
    RedirectTexts& operator=(const RedirectTexts&) = delete;
    bool Loaded() const { return module_ != nullptr; }
    // Check Loaded() first: with a null module LoadStringW searches the running program's own
    // resources. An id that isn't found gives an empty string, because the buffer starts zeroed.
    std::u16string Text(UINT id) const
    {
        WCHAR text[kNbsTextChars] = {};
        LoadStringW(module_, id, text, kNbsTextChars);
        return text;
    }

private:
    HMODULE module_ = nullptr;
};

}  // namespace

BEGIN_MESSAGE_MAP(CNotebookPlaybackScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kNbsCheck, OnRedirectCheck)
    ON_COMMAND(kNbsTestButton, OnTestButton)
    ON_COMMAND(kNbsCheckLabel, OnRedirectLabel)
    ON_MESSAGE(WM_SCREEN_REDIRECT_EVENT, OnRedirectEvent)
END_MESSAGE_MAP()

CNotebookPlaybackScreen::CNotebookPlaybackScreen(CWnd* parent) : CLeisureKeepingScreen<101, false, true>(parent) {}

// Also covers a screen that goes away without OnDestroy having run; m_haveFeature keeps the
// feature from being detached twice.
CNotebookPlaybackScreen::~CNotebookPlaybackScreen() { ReleaseFeature(); }

// The context is the screen pointer given to Advise, so the subscription must end before the
// screen does. The event is only posted on, which leaves the handling to the window's own message
// loop.
HRESULT CNotebookPlaybackScreen::OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* screen = static_cast<CNotebookPlaybackScreen*>(context);
    if (screen && event == KIVASPI_EVENT_2114) ::PostMessageW(screen->GetSafeHwnd(), WM_SCREEN_REDIRECT_EVENT, param1, param2);
    return S_OK;
}

BOOL CNotebookPlaybackScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    // The Leisure section is tried first and the plain one second. With neither, the feature is
    // not attached and no timer runs.
    if (!m_theme.ApplyTheme(this, u"Leisure\\LeiNBS", language, FALSE) && !m_theme.ApplyTheme(this, u"LeiNBS", language, FALSE))
        return FALSE;
    // Must come before RefreshControls, which reads m_haveFeature. The result is not needed here,
    // since the core audio path works without the feature.
    CreateFeature();
    SetupLabels();
    RefreshControls();
    StartIdleTimer();
    return TRUE;
}

void CNotebookPlaybackScreen::OnDestroy()
{
    CDialog::OnDestroy();
    StopIdleTimer();
    ReleaseFeature();
    m_theme.Detach();
}

BOOL CNotebookPlaybackScreen::CreateFeature()
{
    if (!manager_) return FALSE;
    // A card with a speaker, headphone or S/PDIF endpoint of its own gets no device feature. TRUE
    // is returned all the same, so callers must look at m_haveFeature to know whether one is
    // attached.
    if (manager_->FindEndpointByType(KSNODETYPE_SPEAKER) || manager_->FindEndpointByType(KSNODETYPE_HEADPHONES) ||
        manager_->FindEndpointByType(KSNODETYPE_SPDIF_INTERFACE))
        return TRUE;
    IKVApi* device = manager_->GetDeviceApi();
    if (!device) return FALSE;
    ComRef<IUnknown> feature;
    if (FAILED(feature.Received(device->GetFeature(IID_IKVRedirect, feature.OutVoid()))) || !feature) return FALSE;
    m_haveFeature = m_feature.AttachInterface(feature.Get());
    // The local reference is given up here; from now on the feature is reached through m_feature.
    feature.Reset();
    if (!m_haveFeature) return FALSE;
    m_cookie = m_feature.Advise(OnFeatureNotify, this);
    return TRUE;
}

BOOL CNotebookPlaybackScreen::AdviseFeature()
{
    // Subscribes again after the screen was hidden. A cookie still held means the subscription is
    // alive, and a second one would deliver each event twice.
    if (!m_cookie && m_haveFeature) m_cookie = m_feature.Advise(OnFeatureNotify, this);
    return m_cookie != 0;
}

void CNotebookPlaybackScreen::UnadviseFeature() { ScreenUnadviseFeature(&m_feature, m_cookie); }

void CNotebookPlaybackScreen::ReleaseFeature()
{
    // The subscription is ended first, while m_feature is still attached.
    UnadviseFeature();
    if (m_haveFeature) m_feature.Detach();
    m_haveFeature = FALSE;
}

void CNotebookPlaybackScreen::SetupLabels()
{
    m_theme.SetLabelTextRes(kNbsTitle, 157, TRUE);
    m_theme.SetLabelTextRes(kNbsText, 155, TRUE);
    m_theme.SetLabelTextRes(kNbsCheckLabel, 156, TRUE);
    m_theme.SetButtonCaptionRes(kNbsTestButton, 53);
}

void CNotebookPlaybackScreen::RefreshControls()
{
    if (!m_theme.HasEngine()) return;
    BOOL on = FALSE;
    if (m_bCoreAudio) {
        ReadRedirection(&on);
    } else if (!m_haveFeature) {
        // Without the feature the classic redirection can't be switched from here, so the check
        // box, its label and the test button are all disabled.
        for (UINT id : {kNbsCheck, kNbsTestButton, kNbsCheckLabel}) m_engine.EnableControl(FALSE, id, FALSE);
        return;
    } else {
        DWORD state = 0;
        const HRESULT hr = m_feature.CallFeature8(&state);
        // E_NOTIMPL only means that the feature doesn't report its state, so the stored settings
        // decide alone. Any other failure disables the check box and leaves it clear.
        if (FAILED(hr) && hr != E_NOTIMPL) {
            m_engine.EnableControl(FALSE, kNbsCheck, FALSE);
        } else {
            if (SUCCEEDED(hr)) on = state != 0;
            // A stored start-up value overrides the feature's state, and when it is on, the
            // session's value has the last word. With state 1 and start-up 0 the box is clear;
            // with start-up 1 it shows the session's value, or is clear if that can't be read.
            // Without a start-up value the feature's state stands.
            if (ReadRedirection(&on) && on && !ReadRedirectSessionOn(manager_, kNbsConfigOn, &on)) on = FALSE;
        }
    }
    m_theme.SetButtonCheck(kNbsCheck, on);
    EnableTestButton(on);
}

// FALSE means that no state could be read. *on then keeps the caller's value, except when the
// Routekit query itself fails, which sets it to FALSE. Callers should therefore initialise it.
BOOL CNotebookPlaybackScreen::ReadRedirection(BOOL* on)
{
    if (m_bCoreAudio) {
        WCHAR source[kNbsIdChars] = {}, target[kNbsIdChars] = {};
        if (!GetSourceEndpointId(source, kNbsIdChars)) return FALSE;
        // The same choice of target as in SetRedirection; the two must agree, or the box would
        // show the state of another route.
        if (!ReadRedirectRenderEp(target, kNbsIdChars) && !GetDefaultTarget(target, kNbsIdChars)) return FALSE;
        int state = 0;
        if (KVGetGlobalMonitorAudioOutputEndpointStatus(source, target, &state) != KV_ROUTE_OK) {
            *on = FALSE;
            return FALSE;
        }
        *on = state;
        return TRUE;
    }
    const DWORD startUp = ReadRedirectStartUp();
    if (startUp == kRedirectStartUpAbsent) return FALSE;
    *on = startUp;
    return TRUE;
}

// Starts or stops the route to the target stored at the moment of the call. To change targets,
// stop first and store the new id afterwards, as RunTargetTest does.
void CNotebookPlaybackScreen::SetRedirection(BOOL on)
{
    if (!m_bCoreAudio) {
        UpdateSessionConfig(on);
        return;
    }
    WCHAR source[kNbsIdChars] = {}, target[kNbsIdChars] = {};
    if (!GetSourceEndpointId(source, kNbsIdChars)) return;
    // Without a stored target or a candidate there is nowhere to send the playback: nothing is started.
    if (!ReadRedirectRenderEp(target, kNbsIdChars) && !GetDefaultTarget(target, kNbsIdChars)) return;
    if (on) KVStartGlobalMonitorAudioOutputEndpoint(source, target, kNbsMonitorValue, kNbsMonitorFlag);
    else KVStopGlobalMonitorAudioOutputEndpoint(source, target);
}

void CNotebookPlaybackScreen::UpdateSessionConfig(BOOL on) { SwitchClassicRedirection(manager_, on, kNbsConfigOn); }

// Finds the endpoint whose playback is redirected. The card's speaker endpoint is taken if there
// is one, provided it offers the redirect feature; otherwise the render endpoints of the card's
// device are searched.
BOOL CNotebookPlaybackScreen::GetSourceEndpointId(LPWSTR buffer, UINT chars)
{
    if (!manager_) return FALSE;
    if (IKVEndpoint* speakers = manager_->FindEndpointByType(KSNODETYPE_SPEAKER)) {
        {
            ComRef<IUnknown> feature;
            // The feature is only asked for to see that it exists, and is released at the end of
            // this block.
            if (FAILED(feature.Received(speakers->GetFeature(IID_IKVRedirect, feature.OutVoid()))) || !feature) return FALSE;
        }
        return GetComObjectIdString(speakers, buffer, chars);
    }
    WCHAR own[kNbsIdChars] = {};
    if (!manager_->GetEndpointId(0, own, kNbsIdChars, 0)) return FALSE;
    // The render endpoints of that endpoint's device, in every state: the one whose knob is set is the source.
    CMMDevice all(eRender, DEVICE_STATE_ACTIVE | DEVICE_STATE_DISABLED | DEVICE_STATE_NOTPRESENT | DEVICE_STATE_UNPLUGGED);
    WCHAR device[kNbsIdChars] = {};
    if (const ComRef<IMMDevice> endpoint{all.GetDevice(own)}) MMGetDeviceInstanceId(endpoint.Get(), device, kNbsIdChars);
    BOOL found = FALSE;
    // An empty device id means that the instance couldn't be read; the loop is then skipped and
    // the result is FALSE.
    for (UINT i = 0; !found && device[0]; ++i) {
        const ComRef<IMMDevice> endpoint(all.Item(i));
        if (!endpoint) break;
        WCHAR instance[kNbsIdChars] = {};
        BOOL marked = FALSE;
        if (MMGetDeviceInstanceId(endpoint.Get(), instance, kNbsIdChars) && std::u16string_view(instance) == device &&
            MMGetBoolProperty(endpoint.Get(), PKEY_Endpoint_JackKnob, &marked) && marked)
            found = MMGetDeviceId(endpoint.Get(), buffer, chars);
    }
    return found;
}

// Collects the active speaker endpoints that belong to another device, so that playback is not
// sent back to its own card. Each entry keeps the GUID for the test wave and the id for Routekit.
// FALSE always comes with an empty list.
BOOL CNotebookPlaybackScreen::BuildTargetList(std::vector<RedirectTarget>& list)
{
    list.clear();
    CMMDevice active(eRender, DEVICE_STATE_ACTIVE);
    if (!active.Create() || active.GetCount() == 0) return FALSE;
    const WCHAR* own = manager_ ? manager_->GetDeviceInstanceId() : nullptr;
    WCHAR source[kNbsIdChars] = {};
    // The id itself is not used below; without a source there is nothing to redirect, so no
    // targets are offered.
    if (!GetSourceEndpointId(source, kNbsIdChars)) return FALSE;
    for (UINT i = 0;; ++i) {
        const ComRef<IMMDevice> endpoint(active.Item(i));
        if (!endpoint) break;
        GUID subType{};
        WCHAR instance[kNbsIdChars] = {};
        if (MMGetConnectedPartSubType(endpoint.Get(), &subType) && subType == KSNODETYPE_SPEAKER &&
            MMGetDeviceInstanceId(endpoint.Get(), instance, kNbsIdChars) &&
            std::u16string_view(instance) != std::u16string_view(own ? own : u"")) {
            RedirectTarget target{};
            WCHAR id[kNbsIdChars] = {};
            if (MMGetDeviceId(endpoint.Get(), id, kNbsIdChars) && MMGetEndpointGuid(endpoint.Get(), &target.guid)) {
                target.id = id;
                list.push_back(target);
            }
        }
    }
    return !list.empty();
}

BOOL CNotebookPlaybackScreen::GetDefaultTarget(LPWSTR buffer, UINT chars)
{
    std::vector<RedirectTarget> list;
    if (!chars || !BuildTargetList(list)) return FALSE;
    // Leaves room for the terminator: a buffer of 260 takes at most 259 characters, and a longer
    // id is cut. A size of 0 was refused above, as chars - 1 would wrap round.
    const size_t length = std::min<size_t>(list.front().id.size(), chars - 1);
    std::copy_n(list.front().id.begin(), length, buffer);
    buffer[length] = 0;
    return TRUE;
}

void CNotebookPlaybackScreen::OnRedirectCheck()
{
    if (!m_bCoreAudio && !m_haveFeature) return;
    const BOOL on = m_theme.GetButtonCheck(kNbsCheck) != 0;
    SetRedirection(on);
    EnableTestButton(on);
    RestartIdleTimer();
}

void CNotebookPlaybackScreen::OnRedirectLabel()
{
    if (!m_bCoreAudio && !m_haveFeature) return;
    // A click on the label doesn't move the check box, so it is flipped here before
    // OnRedirectCheck reads it.
    m_theme.SetButtonCheck(kNbsCheck, m_theme.GetButtonCheck(kNbsCheck) == 0);
    OnRedirectCheck();
}

void CNotebookPlaybackScreen::OnTestButton()
{
    // The test's message boxes may stay open for long, so the idle timer rests until they are
    // done.
    StopIdleTimer();
    RunTargetTest();
    RestartIdleTimer();
}

// Plays the test wave on one candidate after another until the user hears it. The classic path
// leaves the whole test to the redirection program.
void CNotebookPlaybackScreen::RunTargetTest()
{
    if (!m_bCoreAudio) {
        LaunchRedirectProgram(u"/Test");
        return;
    }
    const RedirectTexts texts;
    // Without the program's texts there is nothing to ask the user.
    if (!texts.Loaded()) return;
    CString caption;
    caption.LoadString(1);
    const auto box = [&](UINT text, UINT style) { return MessageBoxW(m_hWnd, texts.Text(text).c_str(), caption, style); };
    std::vector<RedirectTarget> list;
    if (!BuildTargetList(list)) {
        box(kNbsNoneText, kNbsNotice);
        return;
    }
    if (box(kNbsStartText, kNbsStart) != IDOK) return;
    // Points into list, which must stay unchanged until the id has been written.
    const RedirectTarget* chosen = nullptr;
    // With two candidates, the answers No (not heard), Yes (try the next) and Yes (heard) choose
    // list[1]. After a No on the last candidate there is no next one to offer, and the loop ends
    // with nothing chosen.
    for (size_t i = 0; i < list.size() && !chosen; ++i) {
        PlayTargetTestWave(&list[i].guid);
        if (box(kNbsHeardText, kNbsQuestion) == IDYES) chosen = &list[i];
        else if (i + 1 == list.size() || box(kNbsNextText, kNbsQuestion) != IDYES) break;
    }
    if (!chosen) {
        box(kNbsNoneText, kNbsNotice);
        return;
    }
    // The old route must be stopped before the new id is stored, because SetRedirection looks the
    // target up again and would otherwise stop the new route and leave the old one running.
    // OnRedirectCheck then starts the new route if the box is ticked.
    SetRedirection(FALSE);
    WriteRedirectRenderEp(chosen->id.c_str());
    OnRedirectCheck();
    box(kNbsChosenText, kNbsNotice);
}

void CNotebookPlaybackScreen::PlayTargetTestWave(const GUID* endpoint)
{
    WCHAR folder[kNbsIdChars] = {};
    // Without the launcher's folder there is no wave to play.
    if (!GetLauncherInstallFolder(folder, sizeof folder)) return;
    // Opened anew for each candidate, since the endpoint is given to Open.
    m_player.Open(m_hWnd, nullptr, endpoint, folder);
    const std::u16string wave = std::u16string(folder) + u"\\WaveFile\\WENTest.wav";
    m_player.QueueFile(wave.c_str());
    m_player.PlayNext();
}

void CNotebookPlaybackScreen::EnableTestButton(BOOL on) { m_engine.EnableControl(on, kNbsTestButton, TRUE); }

// The parameter is reversed: TRUE disables. The new state is kept so that ShowScreen can tell a
// screen coming back from one already in use.
void CNotebookPlaybackScreen::EnableControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    // The controls are changed one by one and the skin is redrawn once at the end.
    for (UINT id : {kNbsCheck, kNbsTestButton, kNbsText, kNbsCheckLabel}) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
}

BOOL CNotebookPlaybackScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        // True only after an earlier hide; a screen already in use keeps its subscription and
        // control states.
        if (!m_controlsEnabled) {
            AdviseFeature();
            EnableControls(FALSE);
        }
        ShowWindow(SW_SHOW);
    } else {
        // Hiding ends the subscription and disables the controls; the window itself is not hidden
        // here.
        UnadviseFeature();
        EnableControls(TRUE);
    }
    return TRUE;
}

void CNotebookPlaybackScreen::OnScreenNotify(UINT code, LPARAM p1, LPARAM, LPARAM)
{
    if (code != kNbsRedirectCode) return;
    // The redirection is switched even when the screen has no window; the check box and test
    // button follow only when window and skin exist.
    SetRedirection(p1 != 0);
    if (GetSafeHwnd() && m_theme.HasEngine()) {
        m_theme.SetButtonCheck(kNbsCheck, p1 != 0);
        EnableTestButton(p1 != 0);
    }
}
