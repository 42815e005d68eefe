/*
 * Runs a mixer screen over Faderkit lines: a row of playback faders and one fader for the selected
 * recording input. AttachMixer reads the lines, then InitFaders spreads them over the faders,
 * shows them and collects those left over for the choice menus. User actions arrive through
 * OnCommand and the slider messages and go to the mixer; changes reported by the mixer come back
 * through OnScreenNotify. Faders are numbered from 1 and index the style's arrays at fader - 1,
 * while lines are numbered from 0. ReleaseMixer saves the user's chosen lines before it lets the
 * mixer go.
 */
#include "console/framework/classic_mixer_screen.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "console/framework/console_mgr_base.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/mixer.h"
#include "console/framework/reg_api.h"
#include "console/framework/zon_control_wp.h"
#include "outside/faderkit/faderkit_api.h"
#include "platform/base/wide_string.h"
#include "platform/mfc/menu.h"

namespace {

constexpr UINT kClassicTextChars = 260;
// Buffers are counted in characters, but the calls that fill them are given their size in bytes.
constexpr UINT kClassicLineNameChars = 64;

// Faderkit flags only switches with FADER_CTRL_ONOFF; a volume or mute control is usable while its line is.
bool ClassicUsable(const MixerCtrlInfo& control, bool lineActive)
{
    return lineActive && (control.controlType != FADER_CTRL_SWITCH || (control.flags & FADER_CTRL_ONOFF) != 0);
}

}  // namespace

void NoOpCallback(DWORD, void*) {}

BEGIN_MESSAGE_MAP(CClassicMixerScreenBase, CConsoleControlScreen)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnFaderChanging)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnFaderChanged)
END_MESSAGE_MAP()

CClassicMixerScreenBase::CClassicMixerScreenBase(const ClassicMixerStyle& style, UINT templateId, CWnd* parent)
    : CConsoleControlScreen(templateId, parent), m_style(style)
{}

CClassicMixerScreenBase::~CClassicMixerScreenBase() { ReleaseMixer(); }

void CClassicMixerScreenBase::UserActed()
{
    if (m_style.idleTimer) RestartIdleTimer();
}

// The record fader has the highest number; the ones below it are playback faders.
UINT CClassicMixerScreenBase::KindOfFader(UINT fader) const
{
    return fader == RecordFader() ? kMixerRecordingSources : kMixerPlaybackSources;
}

// An id of 0 in the style means that the fader lacks this control. The result is the fader's
// number, so 0 can stand for no match: an id found at index 2 gives fader 3.
UINT CClassicMixerScreenBase::FaderOfControl(const UINT (&ids)[kClassicMaxFaders], UINT id) const
{
    for (UINT i = 0; i < RecordFader(); ++i)
        if (ids[i] && ids[i] == id) return i + 1;
    return 0;
}

BOOL CClassicMixerScreenBase::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Notifications other than a click, whose code is 0, get id 0, match no fader and go on to the
    // base class.
    const UINT id = HIWORD(wParam) == 0 ? LOWORD(wParam) : 0;
    if (const UINT fader = id ? FaderOfControl(m_style.mutes, id) : 0) {
        OnMuteButton(fader);
        return TRUE;
    }
    if (const UINT fader = id ? FaderOfControl(m_style.choose, id) : 0) {
        if (fader == RecordFader()) OnChooseRecordInput(id);
        else OnChooseLine(fader, id);
        return TRUE;
    }
    if (const UINT fader = id ? FaderOfControl(m_style.options, id) : 0) {
        RunOptionsMenu(m_optionButtons[fader - 1], KindOfFader(fader), LineOfFader(fader));
        UserActed();
        return TRUE;
    }
    return CConsoleControlScreen::OnCommand(wParam, lParam);
}

BOOL CClassicMixerScreenBase::AttachMixer()
{
    auto* mixer = manager_ ? dynamic_cast<CMixer*>(manager_->FindControl(35)) : nullptr;
    if (!mixer) return FALSE;
    m_pMixer = mixer;
    if (!mixer->Refresh(kMixerPlaybackSources) || !mixer->Refresh(kMixerRecordingSources)) return FALSE;
    UINT selected = 0;
    m_recordInput = mixer->GetSelectedInput(&selected) ? selected : 0;
    return TRUE;
}

void CClassicMixerScreenBase::InitOptionButtons()
{
    for (UINT i = 0; i < RecordFader(); ++i)
        if (m_style.options[i]) m_optionButtons[i].Init(&m_engine, m_style.options[i], FALSE);
}

// The order matters: UpdateAllFaders and CollectOtherLines both read the m_faders that
// AssignFaders fills.
void CClassicMixerScreenBase::InitFaders()
{
    AssignFaders();
    UpdateAllFaders();
    CollectOtherLines();
}

UINT CClassicMixerScreenBase::LineOfFader(UINT fader) const
{
    if (fader == RecordFader()) return m_recordInput;
    // A playback fader beyond the assigned lines has none, and UpdateFader then shows it disabled.
    return fader >= 1 && fader <= m_faders.size() ? m_faders[fader - 1] : kNoLine;
}

// Compares without regard to case; the first match wins, and a line whose name cannot be read is
// passed over.
UINT CClassicMixerScreenBase::FindLineByDisplayName(LPCWSTR name)
{
    const UINT count = m_pMixer ? m_pMixer->CountItems(kMixerPlaybackSources) : 0;
    for (UINT line = 0; line < count; ++line) {
        WCHAR display[kClassicLineNameChars] = {};
        if (m_pMixer->GetLineName(kMixerPlaybackSources, line, display, sizeof display) && WideEqualNoCase(display, name)) return line;
    }
    // The name CD gets a second search by line class, for a card that calls that line something
    // else.
    if (WideEqualNoCase(name, u"CD")) return FindLineByClass(2);
    return kNoLine;
}

UINT CClassicMixerScreenBase::FindLineByClass(DWORD lineClass)
{
    const UINT count = m_pMixer ? m_pMixer->CountItems(kMixerPlaybackSources) : 0;
    for (UINT line = 0; line < count; ++line)
        if (const MixerLine* item = m_pMixer->GetItem(kMixerPlaybackSources, line); item && item->info.kind == lineClass) return line;
    return kNoLine;
}

// The key is the line's secondName, which is what SaveChosenLines stores.
UINT CClassicMixerScreenBase::FindLineByKey(LPCWSTR key)
{
    const UINT count = m_pMixer ? m_pMixer->CountItems(kMixerPlaybackSources) : 0;
    for (UINT line = 0; line < count; ++line)
        if (const MixerLine* item = m_pMixer->GetItem(kMixerPlaybackSources, line); item && WideEqualNoCase(item->info.secondName, key))
            return line;
    return kNoLine;
}

UINT CClassicMixerScreenBase::FindFaderOfLine(UINT line) const
{
    for (UINT i = 0; i < m_faders.size(); ++i)
        if (m_faders[i] == line) return i + 1;
    return 0;
}

void CClassicMixerScreenBase::AssignFaders()
{
    m_faders.clear();
    const UINT count = m_style.playbackFaders;
    for (UINT fader = 1; fader <= count; ++fader) {
        const std::u16string name = u"MixerF" + Utf8ToUtf16Lossy(std::to_string(fader));
        WCHAR text[kClassicTextChars] = {};
        CRegApi(HKEY_LOCAL_MACHINE).QueryString(m_style.registryKey, name.c_str(), u"", text, sizeof text, TRUE);
        // A missing value or an unknown name leaves no gap; the next line found takes that fader.
        if (!text[0]) continue;
        const UINT line = FindLineByDisplayName(text);
        if (line != kNoLine) m_faders.push_back(line);
    }
    if (m_faders.empty())
        for (DWORD lineClass : m_style.classOrder)
            if (const UINT line = FindLineByClass(lineClass); line != kNoLine) m_faders.push_back(line);
    const UINT lines = m_pMixer ? m_pMixer->CountItems(kMixerPlaybackSources) : 0;
    // Only line numbers below the fader count are used as fillers.
    const UINT n = std::min(lines, count);
    for (UINT line = 0; line < n && m_faders.size() < count; ++line)
        if (std::find(m_faders.begin(), m_faders.end(), line) == m_faders.end()) m_faders.push_back(line);
    // The class order can yield more lines than there are faders; the surplus is cut and ends up
    // among the other lines.
    if (m_faders.size() > count) m_faders.resize(count);
    RestoreChosenLines();
}

void CClassicMixerScreenBase::RestoreChosenLines()
{
    const char16_t* const values[2] = {u"Mixer1", u"Mixer2"};
    for (UINT k = 0; k < 2; ++k) {
        const size_t fader = m_style.chosenFaders[k];
        if (m_faders.size() < fader) return;
        WCHAR key[kClassicTextChars] = {};
        CRegApi(HKEY_CURRENT_USER).QueryString(m_style.registryKey, values[k], u"", key, sizeof key, TRUE);
        if (!key[0]) continue;
        const UINT line = FindLineByKey(key);
        if (line == kNoLine || line == 0) continue;
        const auto before = m_faders.begin() + static_cast<std::ptrdiff_t>(fader - 1);
        // A line already on an earlier fader stays there, so that it does not appear twice.
        if (std::find(m_faders.begin(), before, line) != before) continue;
        // The line may stand on the other chosen fader already: the two change places.
        const auto later = std::find(before + 1, m_faders.end(), line);
        if (later != m_faders.end()) *later = *before;
        *before = line;
    }
}

// Collects the playback lines on no fader; they are what the choice menus offer. Has to run after
// the faders are assigned.
void CClassicMixerScreenBase::CollectOtherLines()
{
    m_others.clear();
    const UINT lines = m_pMixer ? m_pMixer->CountItems(kMixerPlaybackSources) : 0;
    bool spare = false;
    for (UINT line = 0; line < lines; ++line)
        if (!FindFaderOfLine(line)) spare = true;
    // With no line to spare, the choice buttons lose their flag.
    for (UINT fader : m_style.chosenFaders) m_theme.SetButtonFlag1(m_style.choose[fader - 1], spare, TRUE);
    if (!spare) return;
    for (UINT line = 0; line < lines; ++line)
        if (!FindFaderOfLine(line)) m_others.push_back(line);
}

void CClassicMixerScreenBase::UpdateAllFaders()
{
    for (UINT fader = 1; fader <= m_style.playbackFaders; ++fader) UpdateFader(fader, LineOfFader(fader), FALSE);
    UpdateFader(RecordFader(), m_recordInput, FALSE);
    // The updates above pass FALSE for redraw, so the whole skin is painted once here.
    m_engine.Redraw();
}

UINT CClassicMixerScreenBase::CountControlsOfType(UINT kind, UINT line, DWORD type)
{
    UINT found = 0;
    const UINT count = m_pMixer ? m_pMixer->CountControls(kind, line) : 0;
    for (UINT i = 0; i < count; ++i)
        if (const MixerCtrlInfo* control = m_pMixer->GetControl(kind, line, i); control && control->controlType == type) ++found;
    return found;
}

// The level comes from m_pAccess by the line's name, not its number, hence the conversion to
// narrow text. Any failure makes LevelText leave out the decibel part.
BOOL CClassicMixerScreenBase::GetLineLevel(UINT kind, UINT line, float* level)
{
    if (!level || !m_pAccess || !m_pMixer) return FALSE;
    WCHAR name[kClassicLineNameChars] = {};
    if (!m_pMixer->GetLineName(kind, line, name, sizeof name)) return FALSE;
    const std::string ansi = Utf16ToUtf8Lossy(name);
    return SUCCEEDED(m_pAccess->GetLineLevel(kind == kMixerRecordingSources ? 1 : 0, ansi.c_str(), level));
}

CString CClassicMixerScreenBase::LevelText(UINT kind, UINT line, int position, int maximum)
{
    // A maximum of 0 shows 0 per cent.
    const int percent = maximum > 0 ? static_cast<int>(position * 100.0 / maximum + 0.5) : 0;
    float level = 0.0f;
    CString text;
    if (GetLineLevel(kind, line, &level)) {
        CString unit;
        unit.LoadString(m_style.unitString);
        text.Format(u"%d%% (%.1f%s)", percent, static_cast<double>(level), static_cast<LPCWSTR>(unit));
    } else {
        text.Format(u"%d%%", percent);
    }
    return text;
}

// Shows the given line on a fader without consulting m_faders or m_recordInput, so callers can
// show a new line before they record it there.
void CClassicMixerScreenBase::UpdateFader(UINT fader, UINT line, BOOL redraw)
{
    const UINT index = fader - 1;
    const UINT kind = KindOfFader(fader);
    const MixerLine* item = m_pMixer && line != kNoLine ? m_pMixer->GetItem(kind, line) : nullptr;
    ZonScrollBarWP slider;
    m_theme.AttachControl(slider, m_style.sliders[index]);
    // Without a line the fader's controls are disabled, and the slider keeps its last position.
    if (!item) {
        m_engine.EnableControl(FALSE, m_style.sliders[index], redraw);
        m_engine.EnableControl(FALSE, m_style.names[index], redraw);
        if (m_style.mutes[index]) m_engine.EnableControl(FALSE, m_style.mutes[index], redraw);
        if (m_style.choose[index]) m_engine.EnableControl(FALSE, m_style.choose[index], redraw);
        if (m_style.options[index]) m_theme.SetButtonFlag1(m_style.options[index], FALSE, redraw);
        if (fader == RecordFader()) UpdateRecordExtras(line, nullptr, redraw);
        return;
    }
    const bool active = (item->info.flags & FADER_LINE_ACTIVE) != 0;
    bool volumeEnabled = false;
    if (const MixerCtrlInfo* volume = m_pMixer->FindControlByType(kind, line, FADER_CTRL_VOLUME)) {
        // The slider runs over the control's own range, so its position is the volume value itself
        // and needs no conversion.
        const int maximum = static_cast<int>(volume->reference);
        slider.SetRange(0, maximum);
        slider.SetPos(static_cast<int>(volume->value));
        volumeEnabled = ClassicUsable(*volume, active);
        m_engine.EnableControl(volumeEnabled, m_style.sliders[index], redraw);
        const CString text = LevelText(kind, line, static_cast<int>(volume->value), maximum);
        slider.SetStep(5);
        slider.SetText30(text);
        slider.SetValueText(text);
    } else {
        // Without a volume control volumeEnabled stays false, which greys the line's name below as
        // well.
        m_engine.EnableControl(FALSE, m_style.sliders[index], redraw);
    }
    m_theme.SetLabelText(m_style.names[index], item->info.name, redraw);
    m_engine.EnableControl(volumeEnabled && active, m_style.names[index], redraw);
    if (m_style.mutes[index]) {
        const MixerCtrlInfo* mute = m_pMixer->FindControlByType(kind, line, FADER_CTRL_MUTE);
        if (mute) m_theme.SetButtonCheck(m_style.mutes[index], mute->value != 0);
        m_engine.EnableControl(mute && ClassicUsable(*mute, active), m_style.mutes[index], redraw);
    }
    if (m_style.choose[index]) m_engine.EnableControl(TRUE, m_style.choose[index], redraw);
    // The options menu lists switches, so its button is flagged just for lines that have at least
    // one.
    if (m_style.options[index]) m_theme.SetButtonFlag1(m_style.options[index], CountControlsOfType(kind, line, FADER_CTRL_SWITCH) > 0, redraw);
    if (fader == RecordFader()) UpdateRecordExtras(line, item, redraw);
}

void CClassicMixerScreenBase::OnMuteButton(UINT fader)
{
    const UINT line = LineOfFader(fader);
    if (m_pMixer && line != kNoLine) m_pMixer->SetLineMute(kMixerPlaybackSources, line, m_theme.GetButtonCheck(m_style.mutes[fader - 1]) ? 1 : 0);
    UserActed();
}

void CClassicMixerScreenBase::OnChooseLine(UINT fader, UINT button)
{
    // A fader with no line, or no spare lines, leaves nothing to exchange.
    if (fader > m_faders.size() || m_others.empty() || !m_pMixer) {
        UserActed();
        return;
    }
    CMenu menu;
    menu.CreatePopupMenu();
    // Menu ids start at 1 because a result of 0 means that nothing was chosen.
    for (UINT k = 0; k < m_others.size(); ++k) {
        const MixerLine* item = m_pMixer->GetItem(kMixerPlaybackSources, m_others[k]);
        menu.AppendMenu(MF_STRING, k + 1, item ? item->info.name : u"");
    }
    const LONG_PTR chosen = m_theme.ShowButtonMenu(this, &menu, button, FALSE, FALSE);
    if (chosen > 0 && static_cast<size_t>(chosen) <= m_others.size()) {
        const UINT k = static_cast<UINT>(chosen - 1);
        // Must come before the swap: afterwards m_others[k] holds the line that just left the
        // fader.
        UpdateFader(fader, m_others[k], TRUE);
        // The displaced line takes the chosen one's place in the menu. With faders 0, 1, 2 and
        // others 3, 4, picking the second entry for fader 2 gives faders 0, 4, 2 and others 3, 1.
        std::swap(m_faders[fader - 1], m_others[k]);
    }
    menu.DestroyMenu();
    UserActed();
}

void CClassicMixerScreenBase::OnChooseRecordInput(UINT button)
{
    if (!m_pMixer) return;
    CMenu menu;
    menu.CreatePopupMenu();
    const UINT count = m_pMixer->CountItems(kMixerRecordingSources);
    for (UINT line = 0; line < count; ++line) {
        if (line == m_recordInput) continue;
        if (const MixerLine* item = m_pMixer->GetItem(kMixerRecordingSources, line)) menu.AppendMenu(MF_STRING, line + 1, item->info.name);
    }
    const LONG_PTR chosen = m_theme.ShowButtonMenu(this, &menu, button, FALSE, FALSE);
    if (chosen > 0) {
        const UINT line = static_cast<UINT>(chosen - 1);
        UpdateFader(RecordFader(), line, TRUE);
        m_pMixer->SetSelectedInput(line, 1);
        m_recordInput = line;
    }
    menu.DestroyMenu();
    UserActed();
}

// Lists the line's switches with their present states and flips the one chosen.
void CClassicMixerScreenBase::RunOptionsMenu(CThmButtonCombo& button, UINT kind, UINT line)
{
    const BOOL dropped = button.IsDropped();
    button.ToggleDropped();
    // A click on a button whose menu was already down just toggles it back and opens no new menu.
    if (dropped || !m_pMixer || line == kNoLine) return;
    CMenu menu;
    menu.CreatePopupMenu();
    std::vector<const MixerCtrlInfo*> switches;
    const UINT count = m_pMixer->CountControls(kind, line);
    for (UINT i = 0; i < count; ++i) {
        const MixerCtrlInfo* control = m_pMixer->GetControl(kind, line, i);
        if (!control || control->controlType != FADER_CTRL_SWITCH) continue;
        // The menu id is the switch's place in this list, counted from 1, since other control
        // types are skipped and control indexes would not match.
        switches.push_back(control);
        menu.AppendMenu(MF_STRING | (control->value ? MF_CHECKED : 0), switches.size(), control->name);
    }
    // TPM_RETURNCMD makes the menu return the choice here instead of sending a command message.
    const LONG_PTR chosen = button.ShowMenu(this, &menu, FALSE, TPM_RETURNCMD);
    if (chosen > 0 && static_cast<size_t>(chosen) <= switches.size()) {
        const MixerCtrlInfo* control = switches[chosen - 1];
        m_pMixer->SetOnOff(control->controlId, control->value ? 0 : 1);
    }
    menu.DestroyMenu();
}

// The message carries a pointer to the theme control. Sliders that belong to no fader are passed
// to OnOtherSlider.
LRESULT CClassicMixerScreenBase::OnFader(WPARAM control, bool changing)
{
    ZonScrollBarWP bar;
    if (!control || !bar.Attach(reinterpret_cast<IThemeControl*>(control))) return 0;
    const UINT fader = FaderOfControl(m_style.sliders, bar.GetId());
    if (!fader) {
        OnOtherSlider(bar, changing);
        return 0;
    }
    const UINT line = LineOfFader(fader);
    if (!fader || line == kNoLine || !m_pMixer) return 0;
    const UINT kind = KindOfFader(fader);
    const int position = static_cast<int>(bar.GetPos());
    // The mixer's cached value is set too, so a later UpdateFader shows this position and not the
    // old one.
    if (MixerCtrlInfo* volume = m_pMixer->FindControlByType(kind, line, FADER_CTRL_VOLUME)) volume->value = static_cast<DWORD>(position);
    m_pMixer->SetLineVolume(kind, line, static_cast<DWORD>(position));
    int minimum = 0, maximum = 0;
    bar.GetRange(&minimum, &maximum);
    const CString text = LevelText(kind, line, position, maximum);
    if (changing) {
        bar.SetText30(text);
        UserActed();
    } else {
        bar.SetValueText(text);
    }
    return 0;
}

LRESULT CClassicMixerScreenBase::OnFaderChanging(WPARAM control, LPARAM) { return OnFader(control, true); }

LRESULT CClassicMixerScreenBase::OnFaderChanged(WPARAM control, LPARAM) { return OnFader(control, false); }

// Shows a volume reported by the mixer. The slider's range is kept from the last UpdateFader, and
// m_pMixer must be set, which OnScreenNotify checks.
void CClassicMixerScreenBase::RefreshFaderVolume(UINT fader, const MixerCtrlInfo& control)
{
    ZonScrollBarWP slider;
    if (!m_theme.AttachControl(slider, m_style.sliders[fader - 1])) return;
    slider.SetPos(static_cast<int>(control.value));
    int minimum = 0, maximum = 0;
    slider.GetRange(&minimum, &maximum);
    slider.SetText30(LevelText(KindOfFader(fader), LineOfFader(fader), static_cast<int>(control.value), maximum));
    const MixerLine* item = m_pMixer->GetItem(KindOfFader(fader), LineOfFader(fader));
    m_engine.EnableControl(ClassicUsable(control, item && (item->info.flags & FADER_LINE_ACTIVE)), m_style.sliders[fader - 1], TRUE);
}

void CClassicMixerScreenBase::OnControlChange(UINT kind, UINT line, const MixerCtrlInfo& control)
{
    // Another recording input was selected: the record fader moves to that line. The test against
    // m_recordInput skips a report of the input already shown.
    if (control.controlType == FADER_CTRL_SELECTOR) {
        if (line != m_recordInput) {
            UpdateFader(RecordFader(), line, TRUE);
            m_recordInput = line;
        }
        return;
    }
    if (kind == kMixerPlaybackSources) {
        const UINT fader = FindFaderOfLine(line);
        // Changes on a line that stands on no fader show nothing; its values are read when it is
        // put on one.
        if (!fader) return;
        if (control.controlType == FADER_CTRL_VOLUME) {
            RefreshFaderVolume(fader, control);
        } else if (control.controlType == FADER_CTRL_MUTE && m_style.mutes[fader - 1]) {
            m_theme.SetButtonCheck(m_style.mutes[fader - 1], control.value != 0);
            const MixerLine* item = m_pMixer->GetItem(kind, line);
            m_engine.EnableControl(ClassicUsable(control, item && (item->info.flags & FADER_LINE_ACTIVE)), m_style.mutes[fader - 1], TRUE);
        } else if (control.controlType == FADER_CTRL_SWITCH) {
            // Switches appear in the options menu, which reads their values as it opens, so
            // nothing on the fader changes.
            NoOpCallback(control.controlId, nullptr);
        }
    } else if (kind == kMixerRecordingSources && line == m_recordInput) {
        if (control.controlType == FADER_CTRL_VOLUME) RefreshFaderVolume(RecordFader(), control);
        else if (control.controlType == FADER_CTRL_SWITCH) NoOpCallback(control.controlId, nullptr);
    }
}

void CClassicMixerScreenBase::OnScreenNotify(UINT code, LPARAM p1, LPARAM p2, LPARAM p3)
{
    // Reports that arrive before the window, mixer and skin are ready are dropped.
    if (!GetSafeHwnd() || !m_pMixer || !m_theme.HasEngine()) return;
    if (code == kMixerLineChanged) return;
    // For a changed control p1 is the list's kind, p2 the line and p3 a pointer to the control's
    // data, used during this call and not kept.
    if (code == kMixerControlChanged && p3)
        OnControlChange(static_cast<UINT>(p1), static_cast<UINT>(p2), *reinterpret_cast<const MixerCtrlInfo*>(p3));
}

// TRUE disables the style's listed controls and FALSE enables them, the reverse of what the name
// suggests.
void CClassicMixerScreenBase::EnableControls(BOOL disable)
{
    m_controlsEnabled = !disable;
    for (size_t i = 0; i < m_style.screenControlCount; ++i) m_engine.EnableControl(!disable, m_style.screenControls[i], FALSE);
    m_engine.Redraw();
}

// Saves the key of the line on each chosen fader for the current user. It needs the mixer's lists
// and m_faders still filled.
void CClassicMixerScreenBase::SaveChosenLines()
{
    if (!m_pMixer) return;
    const char16_t* const values[2] = {u"Mixer1", u"Mixer2"};
    for (UINT k = 0; k < 2; ++k) {
        const UINT fader = m_style.chosenFaders[k];
        if (m_faders.size() < fader) return;
        if (const MixerLine* item = m_pMixer->GetItem(kMixerPlaybackSources, m_faders[fader - 1]))
            CRegApi(HKEY_CURRENT_USER).SetString(m_style.registryKey, values[k], item->info.secondName);
    }
}

// Saving comes first because the steps after it empty all that SaveChosenLines reads. A second
// call, as from the destructor, finds no mixer and saves nothing, so the stored choice is not
// overwritten.
void CClassicMixerScreenBase::ReleaseMixer()
{
    SaveChosenLines();
    m_faders.clear();
    m_others.clear();
    m_recordInput = 0;
    if (m_pMixer) {
        m_pMixer->ClearLists(kMixerPlaybackSources);
        m_pMixer->ClearLists(kMixerRecordingSources);
    }
    // The mixer was looked up through the manager, so the pointer is dropped here and not deleted.
    m_pMixer = nullptr;
    m_pAccess.Reset();
}
