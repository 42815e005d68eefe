#include "console/leisure/mixer_classic_screen.h"

#include <algorithm>
#include <iterator>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/mixer.h"
#include "console/framework/reg_api.h"
#include "console/framework/zon_control_wp.h"
#include "console/leisure/mixer_screen_common.h"
#include "console/leisure/redirect_settings.h"
#include "outside/faderkit/faderkit_api.h"
#include "platform/base/wide_string.h"
#include "platform/mfc/menu.h"

namespace {

constexpr UINT kClassicFaderCount = 7;
constexpr UINT kClassicRecordFader = 7;
constexpr UINT kClassicSliders[kClassicFaderCount] = {30005, 30006, 30007, 30008, 30035, 30036, 30037};
constexpr UINT kClassicNames[kClassicFaderCount] = {30001, 30002, 30003, 30004, 30032, 30033, 30034};
constexpr UINT kClassicMutes[kClassicFaderCount] = {30012, 30013, 30014, 30015, 30038, 30039, 0};
constexpr UINT kClassicChoose[kClassicFaderCount] = {0, 0, 0, 0, 30019, 30020, 30041};
constexpr UINT kClassicOptions[kClassicFaderCount] = {0, 0, 30051, 30052, 30053, 30054, 30055};
constexpr UINT kClassicRedirectButton = 30056;
constexpr UINT kClassicRedirectLabel = 30057;
constexpr UINT kClassicDisabledWithScreen[] = {30012, 30013, 30014, 30015, 30038, 30039, 30019, 30020, 30041, 30051, 30052,
                                               30053, 30054, 30055, 30056, 30005, 30006, 30007, 30008, 30035, 30036, 30037,
                                               30000, 30031, 30001, 30002, 30003, 30004, 30032, 30033, 30034, 30057};
constexpr UINT kClassicPlaybackFaders = 6;
constexpr UINT kClassicTextChars = 260;
constexpr UINT kClassicLineNameChars = 64;
constexpr DWORD kClassicMixerRedirectOn = 2;
constexpr GUID kClassicRedirectKeyGuid{0x71BD9B30, 0x6996, 0x4BC9, {0x8E, 0xE3, 0xB7, 0x04, 0xCC, 0x0D, 0x82, 0x51}};
constexpr char16_t kClassicMixerDefaultsKey[] = u"SOFTWARE\\Tavrin Tech\\Tavrin Leisure Mode Console\\Mixer";
constexpr UINT kClassicDeviceStartUpNotice = 101;
constexpr UINT kClassicMixerLineChanged = 976;
constexpr UINT kClassicMixerControlChanged = 977;

// Faderkit flags only switches with FADER_CTRL_ONOFF; a volume or mute control is usable while its line is.
bool ClassicUsable(const MixerCtrlInfo& control, bool lineActive)
{
    return lineActive && (control.controlType != FADER_CTRL_SWITCH || (control.flags & FADER_CTRL_ONOFF) != 0);
}

UINT ClassicKindOfFader(UINT fader) { return fader == kClassicRecordFader ? kMixerRecordingSources : kMixerPlaybackSources; }

template <size_t N>
UINT ClassicFaderOfControl(const UINT (&ids)[N], UINT id)
{
    for (UINT i = 0; i < N; ++i)
        if (ids[i] && ids[i] == id) return i + 1;
    return 0;
}

}  // namespace

void NoOpCallback(DWORD, void*) {}

BOOL ReadMixerDefault(LPCWSTR name, LPWSTR buffer, UINT chars)
{
    if (!buffer || chars == 0) return FALSE;
    buffer[0] = 0;
    if (CRegApi(HKEY_LOCAL_MACHINE).QueryString(kClassicMixerDefaultsKey, name, u"", buffer, chars * sizeof(WCHAR), TRUE) && buffer[0])
        return TRUE;
    buffer[0] = 0;
    return FALSE;
}

BOOL WriteMixerChoice(LPCWSTR name, LPCWSTR keyName) { return WriteMixerValue(name, keyName); }

BEGIN_MESSAGE_MAP(CMixerScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(30041, OnChooseRecordInput)
    ON_COMMAND(30055, OnRecordOptions)
    ON_COMMAND(kClassicRedirectButton, OnRedirectButton)
    ON_COMMAND_RANGE(30012, 30015, OnMuteButton)
    ON_COMMAND_RANGE(30038, 30039, OnMuteButton)
    ON_COMMAND_RANGE(30019, 30020, OnChooseLine)
    ON_COMMAND_RANGE(30051, 30054, OnLineOptions)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnFaderChanging)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnFaderChanged)
END_MESSAGE_MAP()

CMixerScreen::CMixerScreen(CWnd* parent) : CLeisureScreen<35>(parent) {}

CMixerScreen::~CMixerScreen() { ReleaseDevice(); }

BOOL CMixerScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    if (!ApplyMixerThemeSection(m_theme, m_engine, this, manager_)) return FALSE;
    if (AttachMixer()) {
        AttachMixerAccess();
        m_redirectCapable = IsRedirectCapable();
    }
    SetupControls();
    if (m_theme.HasEngine()) {
        AssignFaders();
        UpdateAllFaders();
        CollectOtherLines();
    }
    StartIdleTimer();
    return TRUE;
}

void CMixerScreen::OnDestroy()
{
    CDialog::OnDestroy();
    StopIdleTimer();
    ReleaseDevice();
    m_theme.Detach();
}

BOOL CMixerScreen::AttachMixer()
{
    auto* mixer = manager_ ? dynamic_cast<CMixer*>(manager_->FindControl(35)) : nullptr;
    if (!mixer) return FALSE;
    m_pMixer = mixer;
    if (!mixer->Refresh(kMixerPlaybackSources) || !mixer->Refresh(kMixerRecordingSources)) return FALSE;
    UINT selected = 0;
    m_recordInput = mixer->GetSelectedInput(&selected) ? selected : 0;
    return TRUE;
}

void CMixerScreen::AttachMixerAccess()
{
    IKVApi* device = manager_ ? manager_->GetDeviceApi() : nullptr;
    void* access = nullptr;
    if (device && SUCCEEDED(device->GetFeature(IID_IKVMixerAccess, &access)) && access) m_pAccess = static_cast<IKVMixerAccess*>(access);
}

BOOL CMixerScreen::IsRedirectCapable()
{
    IKVApi* device = manager_ ? manager_->GetDeviceApi() : nullptr;
    DWORD value = 4;
    return device && QueryDeviceFeature(device, kClassicRedirectKeyGuid, &value) && value == 0;
}

void CMixerScreen::SetupControls()
{
    SetMixerHeadings(m_theme, 30030, 30031);
    m_theme.SetLabelTextRes(30000, 85, TRUE);
    m_theme.SetButtonCaptionRes(kClassicRedirectLabel, 241);
    CString tip;
    tip.LoadString(28);
    for (UINT id : {30019u, 30020u, 30041u}) m_theme.SetButtonText30(id, tip);
    for (UINT i = 0; i < std::size(m_options); ++i) m_options[i].Init(&m_engine, 30051 + i, FALSE);
}

UINT CMixerScreen::LineOfFader(UINT fader) const
{
    if (fader == kClassicRecordFader) return m_recordInput;
    return fader >= 1 && fader <= m_faders.size() ? m_faders[fader - 1] : kNoLine;
}

UINT CMixerScreen::FindLineByDisplayName(LPCWSTR name)
{
    const UINT count = m_pMixer ? m_pMixer->CountItems(kMixerPlaybackSources) : 0;
    for (UINT line = 0; line < count; ++line) {
        WCHAR display[kClassicLineNameChars] = {};
        if (m_pMixer->GetLineName(kMixerPlaybackSources, line, display, sizeof display) && WideEqualNoCase(display, name)) return line;
    }
    if (WideEqualNoCase(name, u"CD")) return FindLineByClass(2);
    return kNoLine;
}

UINT CMixerScreen::FindLineByClass(DWORD lineClass)
{
    const UINT count = m_pMixer ? m_pMixer->CountItems(kMixerPlaybackSources) : 0;
    for (UINT line = 0; line < count; ++line)
        if (const MixerLine* item = m_pMixer->GetItem(kMixerPlaybackSources, line); item && item->info.kind == lineClass) return line;
    return kNoLine;
}

UINT CMixerScreen::FindLineByKey(LPCWSTR key)
{
    const UINT count = m_pMixer ? m_pMixer->CountItems(kMixerPlaybackSources) : 0;
    for (UINT line = 0; line < count; ++line)
        if (const MixerLine* item = m_pMixer->GetItem(kMixerPlaybackSources, line); item && WideEqualNoCase(item->info.secondName, key))
            return line;
    return kNoLine;
}

UINT CMixerScreen::FindFaderOfLine(UINT line) const
{
    for (UINT i = 0; i < m_faders.size(); ++i)
        if (m_faders[i] == line) return i + 1;
    return 0;
}

void CMixerScreen::AssignFaders()
{
    m_faders.clear();
    for (const char16_t* name : {u"MixerF1", u"MixerF2", u"MixerF3", u"MixerF4", u"MixerF5", u"MixerF6"}) {
        WCHAR text[kClassicTextChars] = {};
        if (!ReadMixerDefault(name, text, kClassicTextChars)) continue;
        const UINT line = FindLineByDisplayName(text);
        if (line != kNoLine) m_faders.push_back(line);
    }
    if (m_faders.empty())
        for (DWORD lineClass : {1, 4, 3, 2})
            if (const UINT line = FindLineByClass(lineClass); line != kNoLine) m_faders.push_back(line);
    const UINT lines = m_pMixer ? m_pMixer->CountItems(kMixerPlaybackSources) : 0;
    const UINT n = std::min(lines, kClassicPlaybackFaders);
    for (UINT line = 0; line < n && m_faders.size() < kClassicPlaybackFaders; ++line)
        if (std::find(m_faders.begin(), m_faders.end(), line) == m_faders.end()) m_faders.push_back(line);
    if (m_faders.size() > kClassicPlaybackFaders) m_faders.resize(kClassicPlaybackFaders);
    RestoreChosenLines();
}

void CMixerScreen::RestoreChosenLines()
{
    struct Choice {
        const char16_t* value;
        size_t fader;
    };
    for (const Choice& choice : {Choice{u"Mixer1", 5}, Choice{u"Mixer2", 6}}) {
        if (m_faders.size() < choice.fader) return;
        std::u16string key;
        if (!ReadMixerValue(choice.value, &key)) continue;
        const UINT line = FindLineByKey(key.c_str());
        if (line == kNoLine || line == 0) continue;
        const auto before = m_faders.begin() + static_cast<std::ptrdiff_t>(choice.fader - 1);
        if (std::find(m_faders.begin(), before, line) != before) continue;
        // The line may stand on the other chosen fader already: the two change places.
        const auto later = std::find(before + 1, m_faders.end(), line);
        if (later != m_faders.end()) *later = *before;
        *before = line;
    }
}

void CMixerScreen::CollectOtherLines()
{
    m_others.clear();
    const UINT lines = m_pMixer ? m_pMixer->CountItems(kMixerPlaybackSources) : 0;
    bool spare = false;
    for (UINT line = 0; line < lines; ++line)
        if (!FindFaderOfLine(line)) spare = true;
    for (UINT id : {30019u, 30020u}) m_theme.SetButtonFlag1(id, spare, TRUE);
    if (!spare) return;
    for (UINT line = 0; line < lines; ++line)
        if (!FindFaderOfLine(line)) m_others.push_back(line);
}

void CMixerScreen::UpdateAllFaders()
{
    for (UINT fader = 1; fader <= kClassicPlaybackFaders; ++fader) UpdateFader(fader, LineOfFader(fader), FALSE);
    UpdateFader(kClassicRecordFader, m_recordInput, FALSE);
    m_engine.Redraw();
}

UINT CMixerScreen::CountControlsOfType(UINT kind, UINT line, DWORD type)
{
    UINT found = 0;
    const UINT count = m_pMixer ? m_pMixer->CountControls(kind, line) : 0;
    for (UINT i = 0; i < count; ++i)
        if (const MixerCtrlInfo* control = m_pMixer->GetControl(kind, line, i); control && control->controlType == type) ++found;
    return found;
}

BOOL CMixerScreen::GetLineLevel(UINT kind, UINT line, float* level)
{
    if (!level || !m_pAccess || !m_pMixer) return FALSE;
    WCHAR name[kClassicLineNameChars] = {};
    if (!m_pMixer->GetLineName(kind, line, name, sizeof name)) return FALSE;
    const std::string ansi = Utf16ToUtf8Lossy(name);
    return SUCCEEDED(m_pAccess->GetLineLevel(kind == kMixerRecordingSources ? 1 : 0, ansi.c_str(), level));
}

CString CMixerScreen::LevelText(UINT kind, UINT line, int position, int maximum)
{
    // A maximum of 0 shows 0 per cent.
    const int percent = maximum > 0 ? static_cast<int>(position * 100.0 / maximum + 0.5) : 0;
    float level = 0.0f;
    CString text;
    if (GetLineLevel(kind, line, &level)) {
        CString unit;
        unit.LoadString(16);
        text.Format(u"%d%% (%.1f%s)", percent, static_cast<double>(level), static_cast<LPCWSTR>(unit));
    } else {
        text.Format(u"%d%%", percent);
    }
    return text;
}

void CMixerScreen::UpdateFader(UINT fader, UINT line, BOOL redraw)
{
    const UINT index = fader - 1;
    const UINT kind = ClassicKindOfFader(fader);
    const MixerLine* item = m_pMixer && line != kNoLine ? m_pMixer->GetItem(kind, line) : nullptr;
    ZonScrollBarWP slider;
    m_theme.AttachControl(slider, kClassicSliders[index]);
    if (!item) {
        m_engine.EnableControl(FALSE, kClassicSliders[index], redraw);
        m_engine.EnableControl(FALSE, kClassicNames[index], redraw);
        if (kClassicMutes[index]) m_engine.EnableControl(FALSE, kClassicMutes[index], redraw);
        if (kClassicChoose[index]) m_engine.EnableControl(FALSE, kClassicChoose[index], redraw);
        if (kClassicOptions[index]) m_theme.SetButtonFlag1(kClassicOptions[index], FALSE, redraw);
        if (fader == kClassicRecordFader) {
            m_theme.SetButtonFlag1(kClassicRedirectButton, FALSE, redraw);
            m_theme.SetButtonFlag1(kClassicRedirectLabel, FALSE, redraw);
        }
        return;
    }
    const bool active = (item->info.flags & FADER_LINE_ACTIVE) != 0;
    bool volumeEnabled = false;
    if (const MixerCtrlInfo* volume = m_pMixer->FindControlByType(kind, line, FADER_CTRL_VOLUME)) {
        const int maximum = static_cast<int>(volume->reference);
        slider.SetRange(0, maximum);
        slider.SetPos(static_cast<int>(volume->value));
        volumeEnabled = ClassicUsable(*volume, active);
        m_engine.EnableControl(volumeEnabled, kClassicSliders[index], redraw);
        const CString text = LevelText(kind, line, static_cast<int>(volume->value), maximum);
        slider.SetStep(5);
        slider.SetText30(text);
        slider.SetValueText(text);
    } else {
        m_engine.EnableControl(FALSE, kClassicSliders[index], redraw);
    }
    m_theme.SetLabelText(kClassicNames[index], item->info.name, redraw);
    m_engine.EnableControl(volumeEnabled && active, kClassicNames[index], redraw);
    if (kClassicMutes[index]) {
        const MixerCtrlInfo* mute = m_pMixer->FindControlByType(kind, line, FADER_CTRL_MUTE);
        if (mute) m_theme.SetButtonCheck(kClassicMutes[index], mute->value != 0);
        m_engine.EnableControl(mute && ClassicUsable(*mute, active), kClassicMutes[index], redraw);
    }
    if (kClassicChoose[index]) m_engine.EnableControl(TRUE, kClassicChoose[index], redraw);
    if (kClassicOptions[index]) m_theme.SetButtonFlag1(kClassicOptions[index], CountControlsOfType(kind, line, FADER_CTRL_SWITCH) > 0, redraw);
    if (fader == kClassicRecordFader) {
        const BOOL redirectable = IsRedirectableInput(kind, line);
        BOOL on = FALSE;
        const DWORD startUp = ReadRedirectStartUp();
        const BOOL checked = redirectable && startUp != kRedirectStartUpAbsent && startUp != 0 && ReadSessionOn(&on) && on;
        m_theme.SetButtonCheck(kClassicRedirectButton, checked);
        m_theme.SetButtonFlag1(kClassicRedirectButton, redirectable, redraw);
        m_theme.SetButtonFlag1(kClassicRedirectLabel, redirectable, redraw);
    }
}

BOOL CMixerScreen::IsRedirectableInput(UINT kind, UINT line)
{
    if (!m_redirectCapable || kind != kMixerRecordingSources || !m_pMixer) return FALSE;
    const MixerLine* item = m_pMixer->GetItem(kind, line);
    if (!item) return FALSE;
    const DWORD type = item->info.lineType;
    if (type == 1 || type == 3 || type == 6) return FALSE;
    WCHAR name[kClassicLineNameChars] = {};
    if (!m_pMixer->GetLineName(kind, line, name, sizeof name)) return TRUE;
    for (const char16_t* excluded : {u"Tapin", u"Midi", u"Wave", u"WaveDS"})
        if (WideEqualNoCase(name, excluded)) return FALSE;
    return TRUE;
}

BOOL CMixerScreen::ReadSessionOn(BOOL* on) { return ReadRedirectSessionOn(manager_, kClassicMixerRedirectOn, on); }

void CMixerScreen::SetRedirection(BOOL on) { SwitchClassicRedirection(manager_, on, kClassicMixerRedirectOn); }

void CMixerScreen::OnMuteButton(UINT id)
{
    const UINT fader = ClassicFaderOfControl(kClassicMutes, id);
    const UINT line = LineOfFader(fader);
    if (m_pMixer && line != kNoLine) m_pMixer->SetLineMute(kMixerPlaybackSources, line, m_theme.GetButtonCheck(id) ? 1 : 0);
    RestartIdleTimer();
}

void CMixerScreen::OnChooseLine(UINT id)
{
    const UINT fader = id == 30019 ? 5 : 6;
    if (fader > m_faders.size() || m_others.empty() || !m_pMixer) {
        RestartIdleTimer();
        return;
    }
    CMenu menu;
    menu.CreatePopupMenu();
    for (UINT k = 0; k < m_others.size(); ++k) {
        const MixerLine* item = m_pMixer->GetItem(kMixerPlaybackSources, m_others[k]);
        menu.AppendMenu(MF_STRING, k + 1, item ? item->info.name : u"");
    }
    const LONG_PTR chosen = m_theme.ShowButtonMenu(this, &menu, id, FALSE, FALSE);
    if (chosen > 0 && static_cast<size_t>(chosen) <= m_others.size()) {
        const UINT k = static_cast<UINT>(chosen - 1);
        UpdateFader(fader, m_others[k], TRUE);
        std::swap(m_faders[fader - 1], m_others[k]);
    }
    menu.DestroyMenu();
    RestartIdleTimer();
}

void CMixerScreen::OnChooseRecordInput()
{
    if (!m_pMixer) return;
    CMenu menu;
    menu.CreatePopupMenu();
    const UINT count = m_pMixer->CountItems(kMixerRecordingSources);
    for (UINT line = 0; line < count; ++line) {
        if (line == m_recordInput) continue;
        if (const MixerLine* item = m_pMixer->GetItem(kMixerRecordingSources, line)) menu.AppendMenu(MF_STRING, line + 1, item->info.name);
    }
    const LONG_PTR chosen = m_theme.ShowButtonMenu(this, &menu, 30041, FALSE, FALSE);
    if (chosen > 0) {
        const UINT line = static_cast<UINT>(chosen - 1);
        UpdateFader(kClassicRecordFader, line, TRUE);
        m_pMixer->SetSelectedInput(line, 1);
        m_recordInput = line;
    }
    menu.DestroyMenu();
    RestartIdleTimer();
}

void CMixerScreen::RunOptionsMenu(CThmButtonCombo& button, UINT kind, UINT line)
{
    const BOOL dropped = button.IsDropped();
    button.ToggleDropped();
    if (dropped || !m_pMixer || line == kNoLine) return;
    CMenu menu;
    menu.CreatePopupMenu();
    std::vector<const MixerCtrlInfo*> switches;
    const UINT count = m_pMixer->CountControls(kind, line);
    for (UINT i = 0; i < count; ++i) {
        const MixerCtrlInfo* control = m_pMixer->GetControl(kind, line, i);
        if (!control || control->controlType != FADER_CTRL_SWITCH) continue;
        switches.push_back(control);
        menu.AppendMenu(MF_STRING | (control->value ? MF_CHECKED : 0), switches.size(), control->name);
    }
    const LONG_PTR chosen = button.ShowMenu(this, &menu, FALSE, TPM_RETURNCMD);
    if (chosen > 0 && static_cast<size_t>(chosen) <= switches.size()) {
        const MixerCtrlInfo* control = switches[chosen - 1];
        m_pMixer->SetOnOff(control->controlId, control->value ? 0 : 1);
    }
    menu.DestroyMenu();
}

void CMixerScreen::OnLineOptions(UINT id)
{
    const UINT fader = ClassicFaderOfControl(kClassicOptions, id);
    if (fader) RunOptionsMenu(m_options[id - 30051], kMixerPlaybackSources, LineOfFader(fader));
    RestartIdleTimer();
}

void CMixerScreen::OnRecordOptions()
{
    RunOptionsMenu(m_options[4], kMixerRecordingSources, m_recordInput);
    RestartIdleTimer();
}

void CMixerScreen::OnRedirectButton()
{
    SetRedirection(m_theme.GetButtonCheck(kClassicRedirectButton) ? TRUE : FALSE);
    // The check shows the state the device holds now (unchanged when the program could not start).
    BOOL on = FALSE;
    m_theme.SetButtonCheck(kClassicRedirectButton, ReadSessionOn(&on) && on);
    RestartIdleTimer();
}

LRESULT CMixerScreen::OnFader(WPARAM control, bool changing)
{
    ZonScrollBarWP bar;
    if (!control || !bar.Attach(reinterpret_cast<IThemeControl*>(control))) return 0;
    const UINT fader = ClassicFaderOfControl(kClassicSliders, bar.GetId());
    const UINT line = LineOfFader(fader);
    if (!fader || line == kNoLine || !m_pMixer) return 0;
    const UINT kind = ClassicKindOfFader(fader);
    const int position = static_cast<int>(bar.GetPos());
    if (MixerCtrlInfo* volume = m_pMixer->FindControlByType(kind, line, FADER_CTRL_VOLUME)) volume->value = static_cast<DWORD>(position);
    m_pMixer->SetLineVolume(kind, line, static_cast<DWORD>(position));
    int minimum = 0, maximum = 0;
    bar.GetRange(&minimum, &maximum);
    const CString text = LevelText(kind, line, position, maximum);
    if (changing) {
        bar.SetText30(text);
        RestartIdleTimer();
    } else {
        bar.SetValueText(text);
    }
    return 0;
}

LRESULT CMixerScreen::OnFaderChanging(WPARAM control, LPARAM) { return OnFader(control, true); }

LRESULT CMixerScreen::OnFaderChanged(WPARAM control, LPARAM) { return OnFader(control, false); }

void CMixerScreen::RefreshFaderVolume(UINT fader, const MixerCtrlInfo& control)
{
    ZonScrollBarWP slider;
    if (!m_theme.AttachControl(slider, kClassicSliders[fader - 1])) return;
    slider.SetPos(static_cast<int>(control.value));
    int minimum = 0, maximum = 0;
    slider.GetRange(&minimum, &maximum);
    slider.SetText30(LevelText(ClassicKindOfFader(fader), LineOfFader(fader), static_cast<int>(control.value), maximum));
    const MixerLine* item = m_pMixer->GetItem(ClassicKindOfFader(fader), LineOfFader(fader));
    m_engine.EnableControl(ClassicUsable(control, item && (item->info.flags & FADER_LINE_ACTIVE)), kClassicSliders[fader - 1], TRUE);
}

void CMixerScreen::OnControlChange(UINT kind, UINT line, const MixerCtrlInfo& control)
{
    if (control.controlType == FADER_CTRL_SELECTOR) {
        if (line != m_recordInput) {
            UpdateFader(kClassicRecordFader, line, TRUE);
            m_recordInput = line;
        }
        return;
    }
    if (kind == kMixerPlaybackSources) {
        const UINT fader = FindFaderOfLine(line);
        if (!fader) return;
        if (control.controlType == FADER_CTRL_VOLUME) {
            RefreshFaderVolume(fader, control);
        } else if (control.controlType == FADER_CTRL_MUTE && kClassicMutes[fader - 1]) {
            m_theme.SetButtonCheck(kClassicMutes[fader - 1], control.value != 0);
            const MixerLine* item = m_pMixer->GetItem(kind, line);
            m_engine.EnableControl(ClassicUsable(control, item && (item->info.flags & FADER_LINE_ACTIVE)), kClassicMutes[fader - 1], TRUE);
        } else if (control.controlType == FADER_CTRL_SWITCH) {
            NoOpCallback(control.controlId, nullptr);
        }
    } else if (kind == kMixerRecordingSources && line == m_recordInput) {
        if (control.controlType == FADER_CTRL_VOLUME) RefreshFaderVolume(kClassicRecordFader, control);
        else if (control.controlType == FADER_CTRL_SWITCH) NoOpCallback(control.controlId, nullptr);
    }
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
        SetRedirection(on);
        if (GetSafeHwnd() && m_theme.HasEngine()) m_theme.SetButtonCheck(kClassicRedirectButton, on);
        return;
    }
    if (!GetSafeHwnd() || !m_pMixer || !m_theme.HasEngine()) return;
    if (code == kClassicMixerLineChanged) return;
    if (code == kClassicMixerControlChanged && p3)
        OnControlChange(static_cast<UINT>(p1), static_cast<UINT>(p2), *reinterpret_cast<const MixerCtrlInfo*>(p3));
}

void CMixerScreen::EnableControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    for (UINT id : kClassicDisabledWithScreen) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
}

BOOL CMixerScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_controlsEnabled) EnableControls(FALSE);
        ShowWindow(SW_SHOW);
    } else {
        EnableControls(TRUE);
    }
    return TRUE;
}

void CMixerScreen::SaveChosenLines()
{
    if (!m_pMixer) return;
    for (UINT fader : {5u, 6u}) {
        if (m_faders.size() < fader) return;
        if (const MixerLine* item = m_pMixer->GetItem(kMixerPlaybackSources, m_faders[fader - 1]))
            WriteMixerChoice(fader == 5 ? u"Mixer1" : u"Mixer2", item->info.secondName);
    }
}

void CMixerScreen::ReleaseDevice()
{
    SaveChosenLines();
    m_faders.clear();
    m_others.clear();
    m_recordInput = 0;
    if (m_pMixer) {
        m_pMixer->ClearLists(kMixerPlaybackSources);
        m_pMixer->ClearLists(kMixerRecordingSources);
    }
    m_pMixer = nullptr;
    if (m_pAccess) m_pAccess->Release();
    m_pAccess = nullptr;
}
