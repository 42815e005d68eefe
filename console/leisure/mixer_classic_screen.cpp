/*
 * Supplies a shared mixer base with this dialog's control ids and adds one feature of its own, the
 * switch that redirects a recording input to playback. On creation the skin comes first, then the
 * mixer, then the question whether the device can redirect, because the labels and the redirect
 * check build on those answers. The redirect state is not kept in a member: it is read back from
 * the session when the check is drawn. A start-up notice can also switch it, with or without a
 * window.
 */
#include "console/leisure/mixer_classic_screen.h"

#include <iterator>

#include "console/framework/console_mgr_base.h"
#include "console/framework/console_resource_app.h"
#include "console/framework/device_utilities.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/mixer.h"
#include "console/framework/program_launch.h"
#include "console/framework/reg_api.h"
#include "console/leisure/mixer_screen_common.h"
#include "console/leisure/redirect_settings.h"
#include "platform/base/wide_string.h"

namespace {

constexpr UINT kClassicRedirectButton = 30056;
constexpr UINT kClassicRedirectLabel = 30057;
constexpr UINT kClassicDisabledWithScreen[] = {30012, 30013, 30014, 30015, 30038, 30039, 30019, 30020, 30041, 30051, 30052,
                                               30053, 30054, 30055, 30056, 30005, 30006, 30007, 30008, 30035, 30036, 30037,
                                               30000, 30031, 30001, 30002, 30003, 30004, 30032, 30033, 30034, 30057};
constexpr UINT kClassicTextChars = 260;
constexpr UINT kClassicLineNameChars = 64;
// Stands for a StartUp value that is not stored, which keeps it apart from a stored 0; the
// redirect check treats both as off.
constexpr DWORD kClassicStartUpAbsent = 65535;
// The configuration number this screen writes and recognises as its own redirection; 0 is off, and
// other numbers belong to someone else.
constexpr DWORD kClassicMixerRedirectOn = 2;
constexpr UINT kClassicDeviceStartUpNotice = 101;

// The rows line up by fader, the last column being the recording fader, and 0 marks a control that
// a fader lacks. The fifth fader, for example, has slider 30035, name 30032, mute 30038,
// choose-line button 30019 and option button 30053.
const ClassicMixerStyle kLeisureMixerStyle{
    6,
    {30005, 30006, 30007, 30008, 30035, 30036, 30037},  // sliders
    {30001, 30002, 30003, 30004, 30032, 30033, 30034},  // names
    {30012, 30013, 30014, 30015, 30038, 30039, 0},      // mutes
    {0, 0, 0, 0, 30019, 30020, 30041},                  // choose-line buttons
    {0, 0, 30051, 30052, 30053, 30054, 30055},          // options
    {5, 6},
    {1, 4, 3, 2},
    kMixerRegistryKey,
    16,
    TRUE,
    kClassicDisabledWithScreen,
    std::size(kClassicDisabledWithScreen),
};

}  // namespace

BEGIN_MESSAGE_MAP(CMixerScreen, CClassicMixerScreenBase)
    ON_WM_DESTROY()
    ON_COMMAND(kClassicRedirectButton, OnRedirectButton)
END_MESSAGE_MAP()

CMixerScreen::CMixerScreen(CWnd* parent) : CClassicMixerScreenBase(kLeisureMixerStyle, kScreenTemplate, parent) {}

BOOL CMixerScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    if (!ApplyMixerThemeSection(m_theme, m_engine, this, manager_)) return FALSE;
    if (AttachMixer()) {
        AttachMixerAccess();
        // Asked only once a mixer is attached; otherwise the member stays FALSE and
        // IsRedirectableInput refuses each line.
        m_redirectCapable = IsRedirectCapable();
    }
    SetupControls();
    if (m_theme.HasEngine()) InitFaders();
    StartIdleTimer();
    return TRUE;
}

void CMixerScreen::OnDestroy()
{
    CDialog::OnDestroy();
    StopIdleTimer();
    ReleaseMixer();
    m_theme.Detach();
}

void CMixerScreen::AttachMixerAccess()
{
    IKVApi* device = manager_ ? manager_->GetDeviceApi() : nullptr;
    ComRef<IKVMixerAccess> access;
    if (device && SUCCEEDED(access.Received(device->GetFeature(IID_IKVMixerAccess, access.OutVoid()))) && access)
        m_pAccess = std::move(access);
}

BOOL CMixerScreen::IsRedirectCapable()
{
    IKVApi* device = manager_ ? manager_->GetDeviceApi() : nullptr;
    // Starts at a value other than 0, so a query that succeeds without writing an answer does not
    // pass for a capable device.
    DWORD value = 4;
    return device && QueryDeviceFeature(device, KIVA_KEY_REDIRECT, &value) && value == 0;
}

void CMixerScreen::SetupControls()
{
    SetMixerHeadings(m_theme, 30030, 30031);
    m_theme.SetLabelTextRes(30000, 85, TRUE);
    m_theme.SetButtonCaptionRes(kClassicRedirectLabel, 241);
    CString tip;
    tip.LoadString(28);
    for (UINT id : {30019u, 30020u, 30041u}) m_theme.SetButtonText30(id, tip);
    InitOptionButtons();
}

void CMixerScreen::UpdateRecordExtras(UINT line, const MixerLine* item, BOOL redraw)
{
    if (!item) {
        m_theme.SetButtonFlag1(kClassicRedirectButton, FALSE, redraw);
        m_theme.SetButtonFlag1(kClassicRedirectLabel, FALSE, redraw);
        return;
    }
    const BOOL redirectable = IsRedirectableInput(line);
    BOOL on = FALSE;
    const DWORD startUp = CRegApi(HKEY_CURRENT_USER).QueryDword(kRedirectKey, u"StartUp", kClassicStartUpAbsent, TRUE);
    // The tests run from cheap to costly: the session is read only for a redirectable line with a
    // nonzero StartUp. With StartUp missing the check is off even if the session reports on.
    const BOOL checked = redirectable && startUp != kClassicStartUpAbsent && startUp != 0 && ReadSessionOn(&on) && on;
    m_theme.SetButtonCheck(kClassicRedirectButton, checked);
    m_theme.SetButtonFlag1(kClassicRedirectButton, redirectable, redraw);
    m_theme.SetButtonFlag1(kClassicRedirectLabel, redirectable, redraw);
}

BOOL CMixerScreen::IsRedirectableInput(UINT line)
{
    CMixer* mixer = Mixer();
    if (!m_redirectCapable || !mixer) return FALSE;
    const MixerLine* item = mixer->GetItem(kMixerRecordingSources, line);
    if (!item) return FALSE;
    const DWORD type = item->info.lineType;
    if (type == 1 || type == 3 || type == 6) return FALSE;
    WCHAR name[kClassicLineNameChars] = {};
    // A line whose name cannot be read is accepted on its type alone. The buffer size is passed in
    // bytes, not characters.
    if (!mixer->GetLineName(kMixerRecordingSources, line, name, sizeof name)) return TRUE;
    for (const char16_t* excluded : {u"Tapin", u"Midi", u"Wave", u"WaveDS"})
        if (WideEqualNoCase(name, excluded)) return FALSE;
    return TRUE;
}

BOOL CMixerScreen::ReadSessionOn(BOOL* on) { return ReadRedirectSessionOn(manager_, kClassicMixerRedirectOn, on); }

void CMixerScreen::SetRedirection(BOOL on) { SwitchClassicRedirection(manager_, on, kClassicMixerRedirectOn); }

void CMixerScreen::OnRedirectButton()
{
    // The button's check is taken as the state the user wants.
    SetRedirection(m_theme.GetButtonCheck(kClassicRedirectButton) ? TRUE : FALSE);
    // The check shows the state the device holds now (unchanged when the program could not start).
    BOOL on = FALSE;
    m_theme.SetButtonCheck(kClassicRedirectButton, ReadSessionOn(&on) && on);
    RestartIdleTimer();
}

void CMixerScreen::OnScreenNotify(UINT code, LPARAM p1, LPARAM p2, LPARAM p3)
{
    if (code == kClassicDeviceStartUpNotice) {
        DWORD config = 0;
        if (!ReadRedirectDeviceConfig(manager_, &config)) return;
        // The notebook screen's redirection (its own "Config") is not the mixer's to switch off: the main
        // window tells that screen first, and this one would undo it.
        if (config != 0 && config != kClassicMixerRedirectOn) return;
        const BOOL on = config == kClassicMixerRedirectOn;
        // Only 0 and 2 get this far: 2 switches the redirection on and 0 switches it off. This
        // happens before the window test, so the notice works while the dialog does not exist.
        SetRedirection(on);
        if (GetSafeHwnd() && m_theme.HasEngine()) m_theme.SetButtonCheck(kClassicRedirectButton, on);
        return;
    }
    CClassicMixerScreenBase::OnScreenNotify(code, p1, p2, p3);
}

BOOL CMixerScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_controlsEnabled) EnableControls(FALSE);
        ShowWindow(SW_SHOW);
    } else {
        // EnableControls takes the hidden state, so TRUE goes with hiding. The window itself is
        // not hidden here; showing passes FALSE to undo this.
        EnableControls(TRUE);
    }
    return TRUE;
}
