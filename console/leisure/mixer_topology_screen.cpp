#include "console/leisure/mixer_topology_screen.h"

#include <algorithm>
#include <cstdio>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/ep_volume.h"
#include "console/framework/mm_device.h"
#include "console/framework/zon_control_wp.h"
#include "console/leisure/leisure_event_contexts.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/ks/ks_guids.h"
#include "platform/win32/text.h"

namespace topology_mixer {

constexpr UINT kSliders[CMixerTopologyScreen::kStrips] = {30005, 30006, 30007, 30008, 30035, 30036, 30037};
constexpr UINT kNames[CMixerTopologyScreen::kStrips] = {30001, 30002, 30003, 30004, 30032, 30033, 30034};
// Strip 6 has its source button where the others have their mute.
constexpr UINT kMutes[CMixerTopologyScreen::kStrips] = {30012, 30013, 30014, 30015, 30038, 30039, 30041};
constexpr UINT kTitle = 30030;
constexpr UINT kHeading = 30031;
constexpr UINT kNote = 30000;
constexpr UINT kHiddenControls[] = {30056, 30057};
constexpr UINT kSourceText = 28;
constexpr UINT kNoteText = 85;
constexpr UINT kPathKindSpeaker = 4;
constexpr UINT kPathKindCapture = 8;
constexpr LONG_PTR kStripLevelStep = 5;
// Every control the screen enables and disables with itself.
constexpr UINT kStripControls[] = {30012, 30013, 30014, 30015, 30038, 30039, 30019, 30020, 30041, 30051, 30052,
                                   30053, 30054, 30055, 30005, 30006, 30007, 30008, 30035, 30036, 30037, 30000,
                                   30031, 30001, 30002, 30003, 30004, 30032, 30033, 30034};

// The strip of a control in a column; kStrips when it is not there.
UINT StripOf(const UINT (&column)[CMixerTopologyScreen::kStrips], UINT id, UINT strips)
{
    for (UINT s = 0; s < strips; ++s)
        if (column[s] == id) return s;
    return CMixerTopologyScreen::kStrips;
}

bool HasAnyPath(const CTopologyEndpoint& endpoint) { return endpoint.paths.GetCount() > 0; }

IAudioMute* MuteOf(const PathRun& run)
{
    IUnknown* control = run.LastControl(IID_IAudioMute);
    IAudioMute* mute = nullptr;
    if (!control || FAILED(control->QueryInterface(IID_IAudioMute, reinterpret_cast<void**>(&mute)))) return nullptr;
    return mute;
}

// A mute button's check and its enabled bit from the run's last mute part.
void ShowMute(ZonButtonWP& button, const PathRun* run)
{
    const ComRef<IAudioMute> mute(run ? MuteOf(*run) : nullptr);
    BOOL muted = FALSE;
    const bool read = mute && SUCCEEDED(mute->GetMute(&muted));
    if (read) button.SetCheck(muted);
    button.SetStateFlag4(read, FALSE);
}

}  // namespace topology_mixer

using namespace topology_mixer;

BEGIN_MESSAGE_MAP(CMixerTopologyScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND_RANGE(30012, 30015, OnMuteButton)
    ON_COMMAND_RANGE(30038, 30039, OnMuteButton)
    ON_COMMAND_RANGE(30019, 30020, OnSourceButton)
    ON_COMMAND(30041, OnRecordSourceButton)
    ON_COMMAND_RANGE(30051, 30054, OnSwitchMenuButton)
    ON_COMMAND(30055, OnRecordSwitchMenuButton)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnScrollChanged)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnScrollTracking)
    ON_MESSAGE(WM_SCREEN_PART_CHANGE, OnPartControlChange)
    ON_MESSAGE(WM_CEPVOLUME_NOTIFY, OnEndpointVolumeNotify)
    ON_MESSAGE(WM_SCREEN_ENDPOINT_ADDED, OnEndpointAdded)
    ON_MESSAGE(WM_SCREEN_ENDPOINT_REMOVED, OnEndpointRemoved)
    ON_MESSAGE(CMixerDeviceWatch::WM_DESCRIPTION_CHANGED, OnDescriptionChanged)
END_MESSAGE_MAP()

CMixerTopologyScreen::CMixerTopologyScreen(CWnd* parent) : CMixerScreenBase<36>(parent)
{
    for (CChannelDbLevel& level : m_levels) level.linear = TRUE;
}

CMixerTopologyScreen::~CMixerTopologyScreen()
{
    StopDeviceModel();
    for (CChannelDbLevel& level : m_levels) level.Release();
}

BOOL CMixerTopologyScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_active = TRUE;
    if (!ApplyMixerThemeSection(m_theme, m_engine, this, manager_)) return FALSE;
    StartDeviceModel();
    SetLabels();
    if (m_theme.HasEngine()) {
        InitStripPaths();
        RefreshAllStrips();
        RebuildControlLists();
    }
    StartIdleTimer();
    return TRUE;
}

// --- the model

void CMixerTopologyScreen::StartDeviceModel()
{
    if (!m_watch.Started()) m_watch.Start(m_hWnd, manager_ ? manager_->GetDeviceInstanceId() : nullptr, false);
    BuildTopology();
    m_listening = TRUE;
}

void CMixerTopologyScreen::StopDeviceModel()
{
    m_watch.Stop();
    m_listening = FALSE;
    ReleaseTopology();
}

void CMixerTopologyScreen::BuildTopology()
{
    CMMDevice captures(eCapture, DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED);
    CMMDevice renders(eRender, DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED);
    captures.Create();
    renders.Create();
    WCHAR speakerId[260] = {};
    IKVEndpoint* speakers = manager_ ? manager_->FindEndpointByType(KSNODETYPE_SPEAKER) : nullptr;
    if ((!speakers || !GetComObjectIdString(speakers, speakerId, 260) || !speakerId[0]) && manager_)
        manager_->GetEndpointId(0, speakerId, 260, 0);
    WCHAR instance[260] = {};
    bool found = false;
    for (UINT i = 0, count = renders.GetCount(); i < count && !found && speakerId[0]; ++i) {
        const ComRef<IMMDevice> device(renders.Item(i));
        WCHAR id[260] = {};
        if (!device || !MMGetDeviceId(device.Get(), id, 260) || lstrcmpiW(id, speakerId) != 0) continue;
        found = true;
        MMGetDeviceInstanceId(device.Get(), instance, 260);
        auto endpoint = std::make_unique<CTopologyEndpoint>();
        endpoint->Create(device.Get(), eRender, TRUE);
        if (endpoint->paths.GetCount() > 0) {
            m_speaker = std::move(endpoint);
            CollectParts();
        }
    }
    if (found) {
        for (UINT i = 0, count = captures.GetCount(); i < count; ++i) {
            const ComRef<IMMDevice> device(captures.Item(i));
            WCHAR theirs[260] = {};
            if (!device || !MMGetDeviceInstanceId(device.Get(), theirs, 260) || lstrcmpW(theirs, instance) != 0) continue;
            if (CTopologyEndpoint* endpoint = MakeCaptureEndpoint(device.Get(), HasAnyPath, m_hWnd))
                m_captureEndpoints.emplace_back(endpoint);
        }
    }
    PublishCaptureIds();
    RegisterChangeNotify(TRUE);
    m_recordSource = 0;
}

void CMixerTopologyScreen::ReleaseTopology()
{
    SaveSelections();
    m_stripPaths.clear();
    m_sparePaths.clear();
    m_recordSource = 0;
    RegisterChangeNotify(FALSE);
    m_captureEndpoints.clear();
    m_speaker.reset();
    m_candidatePaths.clear();
}

void CMixerTopologyScreen::CollectParts()
{
    m_candidatePaths.clear();
    for (size_t p = m_speaker->paths.GetCount(); p-- > 0;)
        if (CollectPathToNode(m_speaker->paths.GetAt(p)).CanCarryStrip()) m_candidatePaths.push_back(static_cast<UINT>(p));
}

void CMixerTopologyScreen::InitStripPaths()
{
    if (m_speaker) {
        const size_t strips = std::min<size_t>(kPlaybackStrips, m_candidatePaths.size());
        m_stripPaths.assign(m_candidatePaths.begin(), m_candidatePaths.begin() + static_cast<std::ptrdiff_t>(strips));
    }
    LoadSelections();
}

void CMixerTopologyScreen::LoadSelections()
{
    std::u16string name;
    UINT index = 0;
    const auto shownBefore = [this](UINT path, size_t strip) {
        return std::find(m_stripPaths.begin(), m_stripPaths.begin() + static_cast<std::ptrdiff_t>(strip), path) !=
               m_stripPaths.begin() + static_cast<std::ptrdiff_t>(strip);
    };
    if (m_stripPaths.size() >= 5 && ReadMixerValue(u"Mixer1", &name) && FindPathByName(name, &index) && !shownBefore(index, 4))
        m_stripPaths[4] = index;
    if (m_stripPaths.size() >= 6 && ReadMixerValue(u"Mixer2", &name) && FindPathByName(name, &index) && !shownBefore(index, 5))
        m_stripPaths[5] = index;
    if (ReadMixerValue(u"MixerRec1", &name) && FindCaptureEndpointByName(name, &index)) m_recordSource = index;
}

BOOL CMixerTopologyScreen::FindPathByName(const std::u16string& name, UINT* index) const
{
    if (!m_speaker) return FALSE;
    for (size_t p = m_speaker->paths.GetCount(); p-- > 0;)
        if (name == CollectPathToNode(m_speaker->paths.GetAt(p)).name) {
            *index = static_cast<UINT>(p);
            return TRUE;
        }
    return FALSE;
}

BOOL CMixerTopologyScreen::FindCaptureEndpointByName(const std::u16string& name, UINT* index) const
{
    for (size_t e = m_captureEndpoints.size(); e-- > 0;) {
        const CTopologyEndpoint* endpoint = m_captureEndpoints[e].get();
        const CTopologyPath* path = RecordingPath(endpoint);
        if (name == (path ? path->name : endpoint->deviceDesc)) {
            *index = static_cast<UINT>(e);
            return TRUE;
        }
    }
    return FALSE;
}

void CMixerTopologyScreen::SaveSelections()
{
    if (m_speaker && m_speaker->paths.GetCount() > 0) {
        const LPCWSTR values[] = {u"Mixer1", u"Mixer2"};
        for (size_t strip = 4; strip < m_stripPaths.size() && strip < kPlaybackStrips; ++strip) {
            const CTopologyPath* path = SpeakerPath(m_stripPaths[strip]);
            if (!path) continue;
            const PathRun run = CollectPathToNode(path);
            if (!run.parts.empty()) WriteMixerValue(values[strip - 4], run.name);
        }
    }
    if (const CTopologyEndpoint* source = Capture(m_recordSource)) {
        const CTopologyPath* path = RecordingPath(source);
        WriteMixerValue(u"MixerRec1", path ? path->name : source->deviceDesc);
    }
}

void CMixerTopologyScreen::RebuildControlLists()
{
    m_sparePaths.clear();
    const BOOL spares = m_candidatePaths.size() != m_stripPaths.size();
    m_theme.SetButtonFlag1(30019, spares, TRUE);
    m_theme.SetButtonFlag1(30020, spares, TRUE);
    if (!spares) return;
    const size_t wanted = m_candidatePaths.size() - m_stripPaths.size();
    for (UINT path : m_candidatePaths) {
        if (m_sparePaths.size() >= wanted) break;
        if (std::find(m_stripPaths.begin(), m_stripPaths.end(), path) == m_stripPaths.end()) m_sparePaths.push_back(path);
    }
}

void CMixerTopologyScreen::RegisterChangeNotify(BOOL on)
{
    if (m_speaker)
        for (size_t p = m_speaker->paths.GetCount(); p-- > 0;) {
            const PathRun run = CollectPathToNode(m_speaker->paths.GetAt(p));
            WatchPart(run.LastPartWith(IID_IAudioVolumeLevel), m_hWnd, on);
            WatchPart(run.LastPartWith(IID_IAudioMute), m_hWnd, on);
        }
    for (size_t e = m_captureEndpoints.size(); e-- > 0;) WatchCapture(m_captureEndpoints[e].get(), on);
}

void CMixerTopologyScreen::WatchCapture(CTopologyEndpoint* endpoint, BOOL on)
{
    if (const CTopologyPath* path = RecordingPath(endpoint)) {
        const PathRun run = CollectPathToNode(path);
        WatchPart(run.LastPartWith(IID_IAudioVolumeLevel), m_hWnd, on);
        WatchPart(run.LastPartWith(IID_IAudioMute), m_hWnd, on);
    } else if (endpoint->epVolume) {
        endpoint->epVolume->Register(on);
    }
}

CTopologyPath* CMixerTopologyScreen::SpeakerPath(UINT index) const { return m_speaker ? m_speaker->paths.GetAt(index) : nullptr; }

// --- notifications

LRESULT CMixerTopologyScreen::OnPartControlChange(WPARAM, LPARAM changed)
{
    if (!m_listening) return 0;
    const auto* part = reinterpret_cast<const CTopologyPart*>(changed);
    if (m_speaker)
        for (size_t p = m_speaker->paths.GetCount(); p-- > 0;) {
            const std::vector<CTopologyPart*>& parts = m_speaker->paths.GetAt(p)->Parts();
            if (std::find(parts.rbegin(), parts.rend(), part) == parts.rend()) continue;
            if (const_cast<CTopologyPart*>(part)->FindControl(IID_IAudioMute)) {
                RefreshMutes();
            } else {
                const auto shown = std::find(m_stripPaths.begin(), m_stripPaths.end(), static_cast<UINT>(p));
                if (shown != m_stripPaths.end()) RefreshStrip(static_cast<UINT>(shown - m_stripPaths.begin()), static_cast<UINT>(p), TRUE);
            }
            return 0;
        }
    for (size_t e = 0; e < m_captureEndpoints.size(); ++e) {
        const CTopologyPath* path = RecordingPath(m_captureEndpoints[e].get());
        if (!path) continue;
        const std::vector<CTopologyPart*>& parts = path->Parts();
        if (std::find(parts.rbegin(), parts.rend(), part) == parts.rend()) continue;
        if (e == m_recordSource) RefreshStrip(kRecordStrip, static_cast<UINT>(e), TRUE);
        break;
    }
    return 0;
}

LRESULT CMixerTopologyScreen::OnEndpointVolumeNotify(WPARAM, LPARAM)
{
    RefreshStrip(kRecordStrip, m_recordSource, TRUE);
    return 0;
}

LRESULT CMixerTopologyScreen::OnEndpointAdded(WPARAM flow, LPARAM)
{
    if (flow != eCapture || !TakeAddedEndpoint(HasAnyPath)) return 0;
    m_recordSource = 0;
    RefreshStrip(kRecordStrip, 0, TRUE);
    return 0;
}

LRESULT CMixerTopologyScreen::OnEndpointRemoved(WPARAM flow, LPARAM)
{
    if (flow != eCapture || !TakeRemovedEndpoint()) return 0;
    m_recordSource = 0;
    RefreshStrip(kRecordStrip, 0, TRUE);
    return 0;
}

LRESULT CMixerTopologyScreen::OnDescriptionChanged(WPARAM, LPARAM)
{
    for (UINT e : TakeDescriptions())
        if (e == m_recordSource) RefreshStrip(kRecordStrip, m_recordSource, TRUE);
    return 0;
}

// --- the strips

void CMixerTopologyScreen::SetLabels()
{
    SetMixerHeadings(m_theme, kTitle, kHeading);
    m_theme.SetLabelTextRes(kNote, kNoteText, TRUE);
    for (UINT id : {30019u, 30020u, 30041u}) m_theme.SetButtonText30Res(id, kSourceText);
    for (UINT strip = 2; strip < kStrips; ++strip) {
        UINT id = 0;
        ChannelToControlIdB(strip, &id);
        (strip == kRecordStrip ? m_recordSwitchMenu : m_switchMenus[strip - 2]).Init(&m_engine, id, FALSE);
    }
    for (UINT id : kHiddenControls) m_theme.SetButtonFlag1(id, FALSE, FALSE);
}

void CMixerTopologyScreen::EnableAllControls(BOOL disable)
{
    m_active = !disable;
    for (UINT id : kStripControls) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
}

void CMixerTopologyScreen::RefreshStrip(UINT strip, UINT index, BOOL redraw)
{
    if (strip >= kStrips) return;
    ZonScrollBarWP slider;
    ZonLabelWP name;
    ZonButtonWP mute;
    m_theme.AttachControl(slider, kSliders[strip]);
    m_theme.AttachControl(name, kNames[strip]);
    m_theme.AttachControl(mute, kMutes[strip]);
    const bool playback = strip < kPlaybackStrips;
    CTopologyPath* path = nullptr;
    CTopologyEndpoint* capture = nullptr;
    CEPVolume* volume = nullptr;
    if (playback) {
        path = SpeakerPath(index);
    } else {
        capture = Capture(index);
        path = RecordingPath(capture);
        if (!path && capture) volume = capture->epVolume;
        m_theme.SetButtonFlag1(30041, m_captureEndpoints.size() >= 2, FALSE);
    }
    const bool present = path || volume;
    UINT switchId = 0;
    const bool hasSwitch = ChannelToControlIdB(strip, &switchId);
    slider.SetStateFlag4(present, FALSE);
    name.SetStateFlag1(present, FALSE);
    mute.SetStateFlag4(present, FALSE);
    if (hasSwitch) m_theme.SetButtonFlag1(switchId, present, FALSE);
    if (present) {
        const PathRun run = CollectPathToNode(path);
        int position = 0;
        BOOL enabled = FALSE;
        bool level = true;
        if (IUnknown* control = path ? run.LastControl(IID_IAudioVolumeLevel) : nullptr) {
            enabled = ReadVolumeLevel(&m_levels[strip], control, TRUE);
            if (enabled) GetPartLevelPercent(&m_levels[strip], &position);
        } else if (volume) {
            float scalar = 0.0f;
            enabled = volume->endpointVolume && SUCCEEDED(volume->endpointVolume->GetMasterVolumeLevelScalar(&scalar));
            if (enabled) position = static_cast<int>(scalar * 100.0f + 0.5f);
        } else {
            level = false;
            slider.SetStateFlag4(FALSE, FALSE);
        }
        if (level) {
            slider.SetRange(0, 100);
            slider.SetPos(position);
            slider.SetStateFlag4(enabled, FALSE);
            slider.SetStep(kStripLevelStep);
            const CString text = SliderPercentText(position);
            slider.SetText30(text);
            slider.SetValueText(text);
        }
        if (playback) {
            name.SetText(run.name, FALSE);
            ShowMute(mute, &run);
        } else {
            name.SetText(capture->deviceDesc, FALSE);
        }
        if (hasSwitch) m_theme.SetButtonFlag1(switchId, FindControlPath(playback ? kPathKindSpeaker : kPathKindCapture, index), FALSE);
    }
    if (redraw) m_engine.Redraw();
}

void CMixerTopologyScreen::RefreshAllStrips()
{
    for (UINT s = 0; s < m_stripPaths.size(); ++s) RefreshStrip(s, m_stripPaths[s], FALSE);
    for (UINT s = static_cast<UINT>(m_stripPaths.size()); s < kPlaybackStrips; ++s) ShowStrip(s, FALSE, FALSE);
    RefreshStrip(kRecordStrip, m_recordSource, FALSE);
    m_engine.Redraw();
}

void CMixerTopologyScreen::ShowStrip(UINT strip, BOOL show, BOOL redraw)
{
    if (strip >= kStrips) return;
    m_theme.SetScrollBarFlag1(kSliders[strip], show, FALSE);
    m_theme.SetLabelFlag1(kNames[strip], show, FALSE);
    m_theme.SetButtonFlag1(kMutes[strip], show, FALSE);
    UINT id = 0;
    if (ChannelToControlIdA(strip, &id)) m_theme.SetButtonFlag1(id, show, FALSE);
    if (ChannelToControlIdB(strip, &id)) m_theme.SetButtonFlag1(id, show, FALSE);
    if (redraw) m_engine.Redraw();
}

void CMixerTopologyScreen::RefreshMutes()
{
    for (UINT s = 0; s < m_stripPaths.size(); ++s) RefreshMute(s, m_stripPaths[s], FALSE);
    m_engine.Redraw();
}

void CMixerTopologyScreen::RefreshMute(UINT strip, UINT path, BOOL redraw)
{
    if (strip >= kPlaybackStrips) return;
    ZonButtonWP mute;
    m_theme.AttachControl(mute, kMutes[strip]);
    const CTopologyPath* found = SpeakerPath(path);
    const PathRun run = CollectPathToNode(found);
    ShowMute(mute, found ? &run : nullptr);
    if (redraw) m_engine.Redraw();
}

BOOL CMixerTopologyScreen::FindControlPath(UINT kind, UINT index) const
{
    const CTopologyPath* path = kind == kPathKindSpeaker ? SpeakerPath(index)
                                : kind == kPathKindCapture ? RecordingPath(Capture(index))
                                                           : nullptr;
    return path && CollectPathToNode(path).HasSwitches();
}

// --- the handlers

LRESULT CMixerTopologyScreen::OnScroll(WPARAM control, bool changed)
{
    ZonScrollBarWP bar;
    if (!control || !bar.Attach(reinterpret_cast<IThemeControl*>(control))) return 0;
    const UINT strip = StripOf(kSliders, bar.GetId(), kStrips);
    if (strip == kStrips) return 0;
    const int position = static_cast<int>(bar.GetPos());
    CTopologyEndpoint* source = strip == kRecordStrip ? Capture(m_recordSource) : nullptr;
    if (source && source->epVolume) {
        if (IAudioEndpointVolume* volume = source->epVolume->endpointVolume)
            volume->SetMasterVolumeLevelScalar(position * 0.01f, &source->epVolume->ownEventContext);
    } else {
        m_levels[strip].SetLevel(position, &kLeisureMixerEventContext);
    }
    ShowSliderText(bar, position, changed);
    return 0;
}

LRESULT CMixerTopologyScreen::OnScrollChanged(WPARAM control, LPARAM) { return OnScroll(control, true); }
LRESULT CMixerTopologyScreen::OnScrollTracking(WPARAM control, LPARAM) { return OnScroll(control, false); }

void CMixerTopologyScreen::OnMuteButton(UINT id)
{
    const UINT strip = StripOf(kMutes, id, kPlaybackStrips);
    const CTopologyPath* path = strip < m_stripPaths.size() ? SpeakerPath(m_stripPaths[strip]) : nullptr;
    const ComRef<IAudioMute> mute(path ? MuteOf(CollectPathToNode(path)) : nullptr);
    if (mute) {
        ZonButtonWP button;
        m_theme.AttachControl(button, id);
        const BOOL state = button.GetCheck() ? TRUE : FALSE;
        if (SUCCEEDED(mute->SetMute(state, &kLeisureMixerEventContext))) RefreshMutes();
    }
    RestartIdleTimer();
}

void CMixerTopologyScreen::OnSourceButton(UINT id)
{
    UINT strip = 0;
    if (!m_speaker || !ControlIdToChannelA(id, &strip) || strip >= m_stripPaths.size()) return;
    CMenu menu;
    menu.CreatePopupMenu();
    for (size_t i = 0; i < m_sparePaths.size(); ++i)
        menu.AppendMenu(MF_STRING, i + 1, CollectPathToNode(SpeakerPath(m_sparePaths[i])).name);
    const LONG_PTR command = m_theme.ShowButtonMenu(this, &menu, id, FALSE, FALSE);
    if (command > 0 && static_cast<size_t>(command) <= m_sparePaths.size()) {
        RefreshStrip(strip, m_sparePaths[command - 1], TRUE);
        std::swap(m_stripPaths[strip], m_sparePaths[command - 1]);
    }
    RestartIdleTimer();
    menu.DestroyMenu();
}

void CMixerTopologyScreen::OnRecordSourceButton()
{
    CMenu menu;
    menu.CreatePopupMenu();
    for (size_t i = 0; i < m_captureEndpoints.size(); ++i)
        if (i != m_recordSource) menu.AppendMenu(MF_STRING, i + 1, m_captureEndpoints[i]->deviceDesc);
    const LONG_PTR command = m_theme.ShowButtonMenu(this, &menu, 30041, FALSE, FALSE);
    if (command > 0 && static_cast<size_t>(command) <= m_captureEndpoints.size()) {
        RefreshStrip(kRecordStrip, static_cast<UINT>(command - 1), TRUE);
        m_recordSource = static_cast<UINT>(command - 1);
    }
    RestartIdleTimer();
    menu.DestroyMenu();
}

void CMixerTopologyScreen::OnSwitchMenuButton(UINT id)
{
    UINT strip = 0;
    if (ControlIdToChannelB(id, &strip) && strip < kRecordStrip) OnSwitchMenu(strip, m_switchMenus[strip - 2]);
}

void CMixerTopologyScreen::OnRecordSwitchMenuButton() { OnSwitchMenu(kRecordStrip, m_recordSwitchMenu); }

void CMixerTopologyScreen::OnSwitchMenu(UINT strip, CThmButtonCombo& combo)
{
    if (combo.IsDropped()) {
        combo.ToggleDropped();
        RestartIdleTimer();
        return;
    }
    combo.ToggleDropped();
    const bool playback = strip < kRecordStrip;
    const CTopologyPath* path = nullptr;
    UINT kind = kPathKindCapture, index = m_recordSource;
    if (playback) {
        kind = kPathKindSpeaker;
        index = strip < m_stripPaths.size() ? m_stripPaths[strip] : ~0u;
        path = SpeakerPath(index);
    } else {
        path = RecordingPath(Capture(index));
    }
    CMenu menu;
    menu.CreatePopupMenu();
    const PathRun run = CollectPathToNode(path);
    std::vector<UINT> localIds;
    if (path && FindControlPath(kind, index)) localIds = FillSwitchMenu(run, menu);
    ApplySwitchChoice(run, menu, localIds, combo.ShowMenu(this, &menu, FALSE, TPM_RETURNCMD));
    RestartIdleTimer();
    menu.DestroyMenu();
}
