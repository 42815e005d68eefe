/*
 * Runs a mixer of playback strips and one recording strip over a card's audio topology.
 * BuildDeviceModel finds the speaker and capture endpoints, FillStrips gives paths to the strips
 * and draws them, and ReleaseDeviceModel saves the choices and drops the model. Strips hold
 * positions, not pointers: m_stripPaths and m_sparePaths index the paths of m_speaker,
 * m_recordSource indexes m_captureEndpoints. User input goes through OnCommand and OnScroll to the
 * audio controls, while outside changes arrive as window messages that end in RefreshStrip or
 * RefreshMutes. RefreshStrip also loads m_levels, which OnScroll writes through, so it has to run
 * before a slider can act.
 */
#include "console/framework/topology_mixer_screen.h"

#include <algorithm>
#include <cstdio>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/ep_volume.h"
#include "console/framework/feature_screen_messages.h"
#include "console/framework/mm_device.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/menu.h"
#include "platform/win32/text.h"

namespace topology_mixer {

constexpr UINT kPathKindSpeaker = 4;
constexpr UINT kPathKindCapture = 8;
constexpr LONG_PTR kStripLevelStep = 5;

// The condition given to AddCaptureEndpoints and TakeAddedEndpoint, so endpoints are judged alike
// at start and on arrival.
bool HasAnyPath(const CTopologyEndpoint& endpoint) { return endpoint.paths.GetCount() > 0; }

// The returned pointer carries the reference that QueryInterface added, so the caller must release
// it; both callers hold it in a ComRef. Null when the run has no mute control or the query fails.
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
    // A failed read leaves the check as it was, since muted would then be just its initial FALSE;
    // the button is disabled instead.
    if (read) button.SetCheck(muted);
    button.SetStateFlag4(read, FALSE);
}

}  // namespace topology_mixer

using namespace topology_mixer;

BEGIN_MESSAGE_MAP(CTopologyMixerScreenBase, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_MESSAGE(WM_ZONSCROLL_B201, OnScrollChanged)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnScrollTracking)
    ON_MESSAGE(WM_SCREEN_PART_CHANGE, OnPartControlChange)
    ON_MESSAGE(WM_CEPVOLUME_NOTIFY, OnEndpointVolumeNotify)
    ON_MESSAGE(WM_SCREEN_ENDPOINT_ADDED, OnEndpointAdded)
    ON_MESSAGE(WM_SCREEN_ENDPOINT_REMOVED, OnEndpointRemoved)
    ON_MESSAGE(CMixerDeviceWatch::WM_DESCRIPTION_CHANGED, OnDescriptionChanged)
END_MESSAGE_MAP()

CTopologyMixerScreenBase::CTopologyMixerScreenBase(const TopologyMixerStyle& style, UINT templateId, CWnd* parent)
    : CCaptureMixerScreenBase(templateId, parent, *style.eventContext, style.idleTimer, false), m_style(style)
{
    for (CChannelDbLevel& level : m_levels) level.linear = TRUE;
}

CTopologyMixerScreenBase::~CTopologyMixerScreenBase()
{
    // Has to happen here: once this destructor is done, the ReleaseDeviceModel and WatchCapture
    // overrides and the members they use no longer exist for the base class.
    StopDeviceModel();
    for (CChannelDbLevel& level : m_levels) level.Release();
}

// Looks an id up in one column of the style. Id 0 marks an absent control and so never matches,
// even against a 0 entry. Not found is kTopologyMaxStrips (7), one past the last possible strip.
UINT CTopologyMixerScreenBase::StripOf(const UINT (&column)[kTopologyMaxStrips], UINT id, UINT strips) const
{
    for (UINT s = 0; s < strips; ++s)
        if (id && column[s] == id) return s;
    return kTopologyMaxStrips;
}

BOOL CTopologyMixerScreenBase::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // A high word of 0 means a button click or a menu command. Other notifications get id 0, which
    // matches no strip, and fall through to the base class.
    const UINT id = HIWORD(wParam) == 0 ? LOWORD(wParam) : 0;
    // The recording strip comes after the playback strips, so the count includes it. Mutes are
    // searched over the playback strips alone, because the recording strip's mute entry is not
    // operated here.
    const UINT strips = RecordStrip() + 1;
    if (const UINT strip = StripOf(m_style.mutes, id, m_style.playbackStrips); strip < kTopologyMaxStrips) {
        OnMuteButton(strip);
        return TRUE;
    }
    if (const UINT strip = StripOf(m_style.choose, id, strips); strip < kTopologyMaxStrips) {
        if (strip == RecordStrip()) OnRecordSourceButton();
        else OnSourceButton(strip);
        return TRUE;
    }
    if (const UINT strip = StripOf(m_style.options, id, strips); strip < kTopologyMaxStrips) {
        OnSwitchMenu(strip);
        return TRUE;
    }
    return CConsoleControlScreen::OnCommand(wParam, lParam);
}

// --- the model

void CTopologyMixerScreenBase::BuildDeviceModel()
{
    // Unplugged endpoints are included, so a card with nothing in its jacks still gets its strips.
    CMMDevice captures(eCapture, DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED);
    CMMDevice renders(eRender, DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED);
    captures.Create();
    renders.Create();
    WCHAR speakerId[260] = {};
    IKVEndpoint* speakers = manager_ && m_style.speakerByType ? manager_->FindEndpointByType(KSNODETYPE_SPEAKER) : nullptr;
    // Endpoint 0 stands in when no speaker is wanted or found, or when its id can't be had.
    // Without a manager speakerId stays empty, the loop below does not run and no endpoint is
    // taken.
    if ((!speakers || !GetComObjectIdString(speakers, speakerId, 260) || !speakerId[0]) && manager_)
        manager_->GetEndpointId(0, speakerId, 260, 0);
    WCHAR instance[260] = {};
    bool found = false;
    for (UINT i = 0, count = renders.GetCount(); i < count && !found && speakerId[0]; ++i) {
        const ComRef<IMMDevice> device(renders.Item(i));
        WCHAR id[260] = {};
        if (!device || !MMGetDeviceId(device.Get(), id, 260) || lstrcmpiW(id, speakerId) != 0) continue;
        // Set before the paths are looked at: a matching device without paths still ends the
        // search and still lets the capture endpoints be added.
        found = true;
        // The instance id is how the capture endpoints of the same card are picked out below.
        MMGetDeviceInstanceId(device.Get(), instance, 260);
        auto endpoint = std::make_unique<CTopologyEndpoint>();
        endpoint->Create(device.Get(), eRender, TRUE);
        // Without paths m_speaker stays null, which the other methods test for. CollectParts
        // doesn't test it, so it is called only after the assignment.
        if (endpoint->paths.GetCount() > 0) {
            m_speaker = std::move(endpoint);
            CollectParts();
        }
    }
    if (found) AddCaptureEndpoints(captures, instance, HasAnyPath);
    PublishCaptureIds();
    // Comes after both the speaker and the capture endpoints are in place, as it walks the two of
    // them to find what to watch.
    RegisterChangeNotify(TRUE);
    m_recordSource = 0;
}

void CTopologyMixerScreenBase::ReleaseDeviceModel()
{
    // The order matters. Saving needs the strip paths, the source and the endpoints, so it goes
    // first; the notifications must be taken off while the endpoints and their parts still exist.
    SaveSelections();
    m_stripPaths.clear();
    m_sparePaths.clear();
    m_recordSource = 0;
    RegisterChangeNotify(FALSE);
    m_captureEndpoints.clear();
    m_speaker.reset();
    m_candidatePaths.clear();
}

// Walks from the last path to the first, so the candidates stand in descending order. With paths 0
// to 4, where path 1 can't carry a strip, the list is 4, 3, 2, 0 and strip 0 starts with path 4.
void CTopologyMixerScreenBase::CollectParts()
{
    m_candidatePaths.clear();
    for (size_t p = m_speaker->paths.GetCount(); p-- > 0;)
        if (CollectPathToNode(m_speaker->paths.GetAt(p)).CanCarryStrip()) m_candidatePaths.push_back(static_cast<UINT>(p));
}

void CTopologyMixerScreenBase::InitStripPaths()
{
    if (m_speaker) {
        // With fewer candidates than strips m_stripPaths is shorter than the strip count: 3
        // candidates for 5 strips give 3 entries. Code that takes a strip number must therefore
        // check it against the size.
        const size_t strips = std::min<size_t>(m_style.playbackStrips, m_candidatePaths.size());
        m_stripPaths.assign(m_candidatePaths.begin(), m_candidatePaths.begin() + static_cast<std::ptrdiff_t>(strips));
    }
    // Runs after the default assignment, because a kept choice replaces an entry that must already
    // be there.
    LoadSelections();
}

void CTopologyMixerScreenBase::LoadSelections()
{
    std::u16string name;
    UINT index = 0;
    // Looks at the strips to the left of the given one, not at that strip itself, so a path that
    // is already its default does not count as shown.
    const auto shownBefore = [this](UINT path, size_t strip) {
        return std::find(m_stripPaths.begin(), m_stripPaths.begin() + static_cast<std::ptrdiff_t>(strip), path) !=
               m_stripPaths.begin() + static_cast<std::ptrdiff_t>(strip);
    };
    const LPCWSTR values[] = {u"Mixer1", u"Mixer2"};
    for (size_t i = 0; i < 2; ++i) {
        const UINT strip = m_style.chosenStrips[i];
        // The size test comes first because it keeps both the search in shownBefore and the
        // assignment inside the vector. A missing value, an unknown name or a path shown further
        // left leaves the default in place.
        if (m_stripPaths.size() > strip && ReadMixerKeyValue(m_style.registryKey, values[i], &name) &&
            FindPathByName(name, &index) && !shownBefore(index, strip))
            m_stripPaths[strip] = index;
    }
    if (ReadMixerKeyValue(m_style.registryKey, u"MixerRec1", &name) && FindCaptureEndpointByName(name, &index))
        m_recordSource = index;
}

// Compares the run's name, the same text SaveSelections writes. If several paths share a name, the
// one with the highest index wins. On failure *index is left untouched.
BOOL CTopologyMixerScreenBase::FindPathByName(const std::u16string& name, UINT* index) const
{
    if (!m_speaker) return FALSE;
    for (size_t p = m_speaker->paths.GetCount(); p-- > 0;)
        if (name == CollectPathToNode(m_speaker->paths.GetAt(p)).name) {
            *index = static_cast<UINT>(p);
            return TRUE;
        }
    return FALSE;
}

BOOL CTopologyMixerScreenBase::FindCaptureEndpointByName(const std::u16string& name, UINT* index) const
{
    for (size_t e = m_captureEndpoints.size(); e-- > 0;) {
        const CTopologyEndpoint* endpoint = m_captureEndpoints[e].get();
        const CTopologyPath* path = RecordingPath(endpoint);
        // An endpoint without a recording path goes by its device description. SaveSelections
        // makes the same choice, and the two must stay alike or a kept source is no longer found.
        if (name == (path ? path->name : endpoint->deviceDesc)) {
            *index = static_cast<UINT>(e);
            return TRUE;
        }
    }
    return FALSE;
}

void CTopologyMixerScreenBase::SaveSelections()
{
    if (m_speaker && m_speaker->paths.GetCount() > 0) {
        const LPCWSTR values[] = {u"Mixer1", u"Mixer2"};
        for (size_t i = 0; i < 2; ++i) {
            const UINT strip = m_style.chosenStrips[i];
            const CTopologyPath* path = strip < m_stripPaths.size() ? SpeakerPath(m_stripPaths[strip]) : nullptr;
            // A strip without a path writes nothing, so the choice kept earlier in the registry
            // survives a session in which the strip was empty.
            if (!path) continue;
            const PathRun run = CollectPathToNode(path);
            if (!run.parts.empty()) WriteMixerKeyValue(m_style.registryKey, values[i], run.name);
        }
    }
    if (const CTopologyEndpoint* source = Capture(m_recordSource)) {
        const CTopologyPath* path = RecordingPath(source);
        WriteMixerKeyValue(m_style.registryKey, u"MixerRec1", path ? path->name : source->deviceDesc);
    }
}

void CTopologyMixerScreenBase::RebuildControlLists()
{
    m_sparePaths.clear();
    // The choose buttons are shown just when some candidate is left over, as there is nothing to
    // pick otherwise.
    const BOOL spares = m_candidatePaths.size() != m_stripPaths.size();
    for (UINT strip : m_style.chosenStrips) m_theme.SetButtonFlag1(m_style.choose[strip], spares, TRUE);
    if (!spares) return;
    // InitStripPaths never gives out more strips than there are candidates, so this can't wrap
    // below zero. Example: 6 candidates and 4 strips leave at most 2 spares.
    const size_t wanted = m_candidatePaths.size() - m_stripPaths.size();
    for (UINT path : m_candidatePaths) {
        if (m_sparePaths.size() >= wanted) break;
        if (std::find(m_stripPaths.begin(), m_stripPaths.end(), path) == m_stripPaths.end()) m_sparePaths.push_back(path);
    }
}

// Watches the speaker's paths whether shown or not, so a strip can switch to a spare path without
// registering anew. Turning off repeats the same walk, so it needs the same endpoints as turning
// on.
void CTopologyMixerScreenBase::RegisterChangeNotify(BOOL on)
{
    if (m_speaker)
        for (size_t p = m_speaker->paths.GetCount(); p-- > 0;) {
            const PathRun run = CollectPathToNode(m_speaker->paths.GetAt(p));
            WatchPart(run.LastPartWith(IID_IAudioVolumeLevel), m_hWnd, on, m_eventContext);
            WatchPart(run.LastPartWith(IID_IAudioMute), m_hWnd, on, m_eventContext);
        }
    for (size_t e = m_captureEndpoints.size(); e-- > 0;) WatchCapture(m_captureEndpoints[e].get(), on);
}

void CTopologyMixerScreenBase::WatchCapture(CTopologyEndpoint* endpoint, BOOL on)
{
    // An endpoint with a recording path is followed through its volume and mute parts, one without
    // through its endpoint volume. RefreshStrip picks the source of the level in the same order.
    if (const CTopologyPath* path = RecordingPath(endpoint)) {
        const PathRun run = CollectPathToNode(path);
        WatchPart(run.LastPartWith(IID_IAudioVolumeLevel), m_hWnd, on, m_eventContext);
        WatchPart(run.LastPartWith(IID_IAudioMute), m_hWnd, on, m_eventContext);
    } else if (endpoint->epVolume) {
        endpoint->epVolume->Register(on);
    }
}

// Takes a path index, not a strip number; a strip's index is in m_stripPaths. Null while there is
// no speaker endpoint.
CTopologyPath* CTopologyMixerScreenBase::SpeakerPath(UINT index) const { return m_speaker ? m_speaker->paths.GetAt(index) : nullptr; }

// --- notifications

LRESULT CTopologyMixerScreenBase::OnPartControlChange(WPARAM, LPARAM changed)
{
    if (!m_listening) return 0;
    const auto* part = reinterpret_cast<const CTopologyPart*>(changed);
    if (m_speaker)
        for (size_t p = m_speaker->paths.GetCount(); p-- > 0;) {
            // The message brings just the part, so the path it belongs to is found by comparing
            // pointers.
            const std::vector<CTopologyPart*>& parts = m_speaker->paths.GetAt(p)->Parts();
            if (std::find(parts.rbegin(), parts.rend(), part) == parts.rend()) continue;
            if (const_cast<CTopologyPart*>(part)->FindControl(IID_IAudioMute)) {
                // The search stops at the first path found, so the mutes of the other strips are
                // refreshed too, in case they share the part.
                RefreshMutes();
            } else {
                const auto shown = std::find(m_stripPaths.begin(), m_stripPaths.end(), static_cast<UINT>(p));
                // The position in m_stripPaths is the strip number. A change on a path that no
                // strip shows needs no drawing.
                if (shown != m_stripPaths.end()) RefreshStrip(static_cast<UINT>(shown - m_stripPaths.begin()), static_cast<UINT>(p), TRUE);
            }
            return 0;
        }
    for (size_t e = 0; e < m_captureEndpoints.size(); ++e) {
        const CTopologyPath* path = RecordingPath(m_captureEndpoints[e].get());
        if (!path) continue;
        const std::vector<CTopologyPart*>& parts = path->Parts();
        if (std::find(parts.rbegin(), parts.rend(), part) == parts.rend()) continue;
        // Other capture endpoints are watched too, but the strip shows just the chosen one.
        if (e == m_recordSource) RefreshStrip(RecordStrip(), static_cast<UINT>(e), TRUE);
        break;
    }
    return 0;
}

LRESULT CTopologyMixerScreenBase::OnEndpointVolumeNotify(WPARAM, LPARAM)
{
    RefreshStrip(RecordStrip(), m_recordSource, TRUE);
    return 0;
}

LRESULT CTopologyMixerScreenBase::OnEndpointAdded(WPARAM flow, LPARAM)
{
    if (flow != eCapture || !TakeAddedEndpoint(HasAnyPath)) return 0;
    // m_recordSource is a position in m_captureEndpoints and may mean a different endpoint once
    // the list has changed, so the strip goes back to the first one.
    m_recordSource = 0;
    RefreshStrip(RecordStrip(), 0, TRUE);
    return 0;
}

LRESULT CTopologyMixerScreenBase::OnEndpointRemoved(WPARAM flow, LPARAM)
{
    if (flow != eCapture || !TakeRemovedEndpoint()) return 0;
    // The chosen endpoint may be the one that went, or may have moved in the list. If none is
    // left, the strip is drawn as empty.
    m_recordSource = 0;
    RefreshStrip(RecordStrip(), 0, TRUE);
    return 0;
}

LRESULT CTopologyMixerScreenBase::OnDescriptionChanged(WPARAM, LPARAM)
{
    for (UINT e : TakeDescriptions())
        if (e == m_recordSource) RefreshStrip(RecordStrip(), m_recordSource, TRUE);
    return 0;
}

// --- the strips

void CTopologyMixerScreenBase::InitSwitchMenus()
{
    for (UINT strip = 0; strip <= RecordStrip(); ++strip)
        if (m_style.options[strip]) m_switchMenus[strip].Init(&m_engine, m_style.options[strip], FALSE);
}

void CTopologyMixerScreenBase::FillStrips()
{
    // The paths come first, since the refresh draws them. The spares come last, because what is
    // left over depends on the choices LoadSelections restored.
    InitStripPaths();
    RefreshAllStrips();
    RebuildControlLists();
}

void CTopologyMixerScreenBase::EnableAllControls(BOOL disable)
{
    // The parameter is inverted: TRUE disables the screen and clears m_active.
    m_active = !disable;
    for (size_t i = 0; i < m_style.screenControlCount; ++i) m_engine.EnableControl(!disable, m_style.screenControls[i], FALSE);
    m_engine.Redraw();
}

// Draws one strip from the index given: a path of the speaker for a playback strip, a position in
// m_captureEndpoints for the recording strip. It does not store the index, so callers update
// m_stripPaths or m_recordSource themselves. Redraw is FALSE when several strips are filled and
// drawn together afterwards.
void CTopologyMixerScreenBase::RefreshStrip(UINT strip, UINT index, BOOL redraw)
{
    if (strip > RecordStrip()) return;
    ZonScrollBarWP slider;
    ZonLabelWP name;
    ZonButtonWP mute;
    m_theme.AttachControl(slider, m_style.sliders[strip]);
    m_theme.AttachControl(name, m_style.names[strip]);
    if (m_style.mutes[strip]) m_theme.AttachControl(mute, m_style.mutes[strip]);
    const bool playback = strip < m_style.playbackStrips;
    CTopologyPath* path = nullptr;
    CTopologyEndpoint* capture = nullptr;
    CEPVolume* volume = nullptr;
    if (playback) {
        path = SpeakerPath(index);
    } else {
        capture = Capture(index);
        path = RecordingPath(capture);
        // The endpoint volume is the fallback for a capture endpoint without a recording path; at
        // most one of path and volume is set.
        if (!path && capture) volume = capture->epVolume.Get();
        // With a single capture endpoint there is no other source to choose.
        m_theme.SetButtonFlag1(m_style.choose[strip], m_captureEndpoints.size() >= 2, FALSE);
    }
    const bool present = path || volume;
    const UINT switchId = m_style.options[strip];
    const bool hasSwitch = switchId != 0;
    slider.SetStateFlag4(present, FALSE);
    name.SetStateFlag1(present, FALSE);
    mute.SetStateFlag4(present, FALSE);
    if (hasSwitch) m_theme.SetButtonFlag1(switchId, present, FALSE);
    if (present) {
        const PathRun run = CollectPathToNode(path);
        int position = 0;
        BOOL enabled = FALSE;
        bool level = true;
        // Three cases: a level control on the path, the volume of the endpoint, or neither. In the
        // last the slider is disabled, yet the name stays visible, because a path may have a mute
        // or switches without a level.
        if (IUnknown* control = path ? run.LastControl(IID_IAudioVolumeLevel) : nullptr) {
            // Also loads m_levels[strip] from this control, so that a later move of the slider
            // acts on the path shown now.
            enabled = ReadVolumeLevel(&m_levels[strip], control, TRUE);
            if (enabled) GetPartLevelPercent(&m_levels[strip], &position);
        } else if (volume) {
            float scalar = 0.0f;
            enabled = volume->endpointVolume && SUCCEEDED(volume->endpointVolume->GetMasterVolumeLevelScalar(&scalar));
            // The scalar runs from 0 to 1; adding 0.5 rounds to the nearest percent. 0.376 becomes
            // 38.1 and is cut to 38.
            if (enabled) position = static_cast<int>(scalar * 100.0f + 0.5f);
        } else {
            level = false;
            slider.SetStateFlag4(FALSE, FALSE);
        }
        if (level) {
            slider.SetRange(0, 100);
            slider.SetPos(position);
            // When reading failed the slider stands at 0 and is disabled, so it can't be dragged
            // from a made-up position.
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
        // Narrows the setting made above: the strip is present, but its menu button stays visible
        // only if the path has switches.
        if (hasSwitch) m_theme.SetButtonFlag1(switchId, FindControlPath(playback ? kPathKindSpeaker : kPathKindCapture, index), FALSE);
    }
    if (redraw) m_engine.Redraw();
}

void CTopologyMixerScreenBase::RefreshAllStrips()
{
    for (UINT s = 0; s < m_stripPaths.size(); ++s) RefreshStrip(s, m_stripPaths[s], FALSE);
    for (UINT s = static_cast<UINT>(m_stripPaths.size()); s < m_style.playbackStrips; ++s) {
        // Strips past the assigned paths are hidden, or drawn with ~0u, an index meant to match no
        // path, which disables the slider and mute and hides the name.
        if (m_style.hideEmptyStrips) ShowStrip(s, FALSE, FALSE);
        else RefreshStrip(s, ~0u, FALSE);
    }
    RefreshStrip(RecordStrip(), m_recordSource, FALSE);
    m_engine.Redraw();
}

void CTopologyMixerScreenBase::ShowStrip(UINT strip, BOOL show, BOOL redraw)
{
    if (strip > RecordStrip()) return;
    m_theme.SetScrollBarFlag1(m_style.sliders[strip], show, FALSE);
    m_theme.SetLabelFlag1(m_style.names[strip], show, FALSE);
    // An id of 0 means the strip has no such control.
    for (UINT id : {m_style.mutes[strip], m_style.choose[strip], m_style.options[strip]})
        if (id) m_theme.SetButtonFlag1(id, show, FALSE);
    if (redraw) m_engine.Redraw();
}

void CTopologyMixerScreenBase::RefreshMutes()
{
    for (UINT s = 0; s < m_stripPaths.size(); ++s) RefreshMute(s, m_stripPaths[s], FALSE);
    m_engine.Redraw();
}

void CTopologyMixerScreenBase::RefreshMute(UINT strip, UINT path, BOOL redraw)
{
    if (strip >= m_style.playbackStrips || !m_style.mutes[strip]) return;
    ZonButtonWP mute;
    m_theme.AttachControl(mute, m_style.mutes[strip]);
    const CTopologyPath* found = SpeakerPath(path);
    const PathRun run = CollectPathToNode(found);
    // A null run makes ShowMute disable the button.
    ShowMute(mute, found ? &run : nullptr);
    if (redraw) m_engine.Redraw();
}

// The kind decides what the index means: a path of the speaker or a position among the capture
// endpoints. Any other kind gives FALSE.
BOOL CTopologyMixerScreenBase::FindControlPath(UINT kind, UINT index) const
{
    const CTopologyPath* path = kind == kPathKindSpeaker ? SpeakerPath(index)
                                : kind == kPathKindCapture ? RecordingPath(Capture(index))
                                                           : nullptr;
    return path && CollectPathToNode(path).HasSwitches();
}

// --- the handlers

LRESULT CTopologyMixerScreenBase::OnScroll(WPARAM control, bool changed)
{
    ZonScrollBarWP bar;
    if (!control || !bar.Attach(reinterpret_cast<IThemeControl*>(control))) return 0;
    const UINT strip = StripOf(m_style.sliders, bar.GetId(), RecordStrip() + 1);
    // A slider outside the strips belongs to the derived console, which gets it through
    // OnOtherSlider.
    if (strip == kTopologyMaxStrips) {
        OnOtherSlider(bar, changed);
        return 0;
    }
    const int position = static_cast<int>(bar.GetPos());
    CTopologyEndpoint* source = strip == RecordStrip() ? Capture(m_recordSource) : nullptr;
    if (source && source->epVolume) {
        // Slider percent back to a scalar, 45 giving 0.45. The event context travels with the
        // change notification, by which a listener can tell its own changes from others'.
        if (IAudioEndpointVolume* volume = source->epVolume->endpointVolume.Get())
            volume->SetMasterVolumeLevelScalar(position * 0.01f, &source->epVolume->ownEventContext);
    } else {
        // Writes through the level that RefreshStrip last loaded for this strip.
        m_levels[strip].SetLevel(position, &m_eventContext);
    }
    ShowSliderText(bar, position, changed);
    return 0;
}

LRESULT CTopologyMixerScreenBase::OnScrollChanged(WPARAM control, LPARAM) { return OnScroll(control, true); }
LRESULT CTopologyMixerScreenBase::OnScrollTracking(WPARAM control, LPARAM) { return OnScroll(control, false); }

void CTopologyMixerScreenBase::OnMuteButton(UINT strip)
{
    const CTopologyPath* path = strip < m_stripPaths.size() ? SpeakerPath(m_stripPaths[strip]) : nullptr;
    const ComRef<IAudioMute> mute(path ? MuteOf(CollectPathToNode(path)) : nullptr);
    if (mute) {
        ZonButtonWP button;
        m_theme.AttachControl(button, m_style.mutes[strip]);
        // The check is taken as the wanted mute state, not as the one to invert, so the button
        // must already have flipped itself when its command arrives.
        const BOOL state = button.GetCheck() ? TRUE : FALSE;
        if (SUCCEEDED(mute->SetMute(state, &m_eventContext))) RefreshMutes();
    }
    UserActed();
}

void CTopologyMixerScreenBase::OnSourceButton(UINT strip)
{
    if (!m_speaker || strip >= m_stripPaths.size()) return;
    CMenu menu;
    menu.CreatePopupMenu();
    // Commands are numbered from 1, which keeps 0 free for a menu closed without a choice.
    for (size_t i = 0; i < m_sparePaths.size(); ++i)
        menu.AppendMenu(MF_STRING, i + 1, CollectPathToNode(SpeakerPath(m_sparePaths[i])).name);
    const LONG_PTR command = m_theme.ShowButtonMenu(this, &menu, m_style.choose[strip], FALSE, FALSE);
    if (command > 0 && static_cast<size_t>(command) <= m_sparePaths.size()) {
        // Has to precede the swap, after which this slot holds the strip's old path. The swap
        // keeps the spare list at its length: a strip on path 5 with spares 2 and 7, given command
        // 2, ends on 7 with spares 2 and 5.
        RefreshStrip(strip, m_sparePaths[command - 1], TRUE);
        std::swap(m_stripPaths[strip], m_sparePaths[command - 1]);
    }
    UserActed();
    menu.DestroyMenu();
}

void CTopologyMixerScreenBase::OnRecordSourceButton()
{
    CMenu menu;
    menu.CreatePopupMenu();
    // The current source is left out, but the numbers still follow the list position. With source
    // 1 of three endpoints the menu has commands 1 and 3, and 3 leads to index 2.
    for (size_t i = 0; i < m_captureEndpoints.size(); ++i)
        if (i != m_recordSource) menu.AppendMenu(MF_STRING, i + 1, m_captureEndpoints[i]->deviceDesc);
    const LONG_PTR command = m_theme.ShowButtonMenu(this, &menu, m_style.choose[RecordStrip()], FALSE, FALSE);
    if (command > 0 && static_cast<size_t>(command) <= m_captureEndpoints.size()) {
        RefreshStrip(RecordStrip(), static_cast<UINT>(command - 1), TRUE);
        m_recordSource = static_cast<UINT>(command - 1);
    }
    UserActed();
    menu.DestroyMenu();
}

void CTopologyMixerScreenBase::OnSwitchMenu(UINT strip)
{
    CThmButtonCombo& combo = m_switchMenus[strip];
    // A click while the menu is down just closes it.
    if (combo.IsDropped()) {
        combo.ToggleDropped();
        UserActed();
        return;
    }
    combo.ToggleDropped();
    const bool playback = strip < RecordStrip();
    const CTopologyPath* path = nullptr;
    UINT kind = kPathKindCapture, index = m_recordSource;
    if (playback) {
        kind = kPathKindSpeaker;
        // A strip without a path gets the index that matches none, so its menu is left without
        // switches.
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
    // With TPM_RETURNCMD the menu returns the chosen command instead of sending it to the window.
    // It is shown while the arguments are evaluated, so the choice is known before
    // ApplySwitchChoice starts; run must live until then.
    ApplySwitchChoice(run, menu, localIds, combo.ShowMenu(this, &menu, FALSE, TPM_RETURNCMD), m_eventContext);
    UserActed();
    menu.DestroyMenu();
}
