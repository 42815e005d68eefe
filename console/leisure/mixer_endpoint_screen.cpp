/*
 * Shows the card's capture endpoints on up to three strips and plays monitored inputs through one
 * chosen render endpoint. Three numberings meet here: the index of a capture endpoint, the slot
 * that holds it in m_stripEndpoints, and the strip of controls that draws the slot, which depends
 * on how many endpoints there are. Painting goes from slot to strip, while handlers go from
 * control id to strip, slot and endpoint. Level and description events repaint one slot; a change
 * in the set of inputs deals all slots anew. The chosen output lives in the registry and is read
 * again at each use.
 */
#include "console/leisure/mixer_endpoint_screen.h"

#include <algorithm>

#include "console/framework/console_mgr_base.h"
#include "console/framework/ep_volume.h"
#include "console/framework/mm_device.h"
#include "console/framework/program_launch.h"
#include "console/framework/reg_api.h"
#include "console/framework/zon_control_wp.h"
#include "console/leisure/leisure_event_contexts.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "outside/routekit/routekit.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_ref.h"
#include "platform/ks/ks_guids.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/text.h"

namespace endpoint_mixer {

// The control ids of one strip. StripOfControl takes a pointer to one of these members, so one
// search serves the sliders, the source buttons, the switch buttons and the monitor buttons.
struct StripControls {
    UINT label, source, switches, slider, hidden, monitor;
};
// The ids follow no fixed step: 33007 is the background, so the first monitor button is 33008
// while the other rows run on without a gap. Look ids up here instead of computing them from the
// strip number.
constexpr StripControls kStripIds[CMixerEndpointScreen::kStrips] = {
    {33003, 33002, 33004, 33005, 33006, 33008},
    {33010, 33009, 33011, 33012, 33013, 33014},
    {33016, 33015, 33017, 33018, 33019, 33020},
};
constexpr UINT kRecordTitle = 33000;
constexpr UINT kRecordHeading = 33001;
constexpr UINT kBackground = 33007;
constexpr UINT kOutputLabel = 33021;
constexpr UINT kOutputButton = 33022;
constexpr UINT kNoTargetText = 104;
constexpr UINT kOutputText = 227;
constexpr UINT kMonitorText = 241;
// The one query number that HasSwitchControls answers; any other gives FALSE.
constexpr UINT kQuerySwitches = 8;
constexpr DWORD kMonitorAll = 0xFFFFFFFF;
// Unplugged inputs count as present and get a strip, but their monitor state is not queried until
// they are active.
constexpr DWORD kPresent = DEVICE_STATE_ACTIVE | DEVICE_STATE_UNPLUGGED;
constexpr LONG_PTR kRecordLevelStep = 5;
constexpr WCHAR kMonitorValue[] = u"MixerMonitor";

// Handed over both when the model is built and when an endpoint arrives later, so the two cases
// share one test.
bool IsUsableRecordingPath(const CTopologyEndpoint& endpoint)
{
    const CTopologyPath* path = RecordingPath(&endpoint);
    return path && CollectPathToNode(path).CanCarryStrip();
}

// The strip a control of the column belongs to; kStrips when none.
UINT StripOfControl(UINT StripControls::*column, UINT id)
{
    for (UINT s = 0; s < CMixerEndpointScreen::kStrips; ++s)
        if (kStripIds[s].*column == id) return s;
    // One past the last valid strip, so it must not index kStripIds or m_levels. Id 33011 in the
    // switches column gives 1; the same id in the slider column gives this value.
    return CMixerEndpointScreen::kStrips;
}

// The last mux part of an endpoint's recording path, by its local id; FALSE when none.
BOOL RecordingMuxId(const CTopologyEndpoint* endpoint, UINT* localId)
{
    CTopologyPart* mux = FindPartBySubType(RecordingPath(endpoint), KSNODETYPE_MUX);
    return mux && mux->part && mux->GetLocalId(localId);
}

bool AnyRenderActive()
{
    CMMDevice renders(eRender, DEVICE_STATE_ACTIVE);
    return renders.Create() && renders.GetCount() > 0;
}

std::u16string MonitorTarget()
{
    WCHAR target[260] = {};
    CMixerEndpointScreen::ReadMonitorTarget(target, 260);
    return target;
}

}  // namespace endpoint_mixer

using namespace endpoint_mixer;

// Slots fill from 0, but one endpoint is drawn on strip 1, and two on strips 0 and 2; from three
// on, slot and strip are equal. The unused slots take the strips left over, so going through all
// slots still reaches each strip once, and empty ones get cleared.
UINT StripOfSlot(UINT slot, UINT count)
{
    if (count == 1) return slot == 0 ? 1 : slot == 1 ? 0 : slot;
    if (count == 2) return slot == 1 ? 2 : slot == 2 ? 1 : slot;
    return slot;
}

// The mapping swaps two strips at most, so it is its own inverse.
UINT SlotOfStrip(UINT strip, UINT count) { return StripOfSlot(strip, count); }

// Also asked about inputs: RefreshStrip passes the id of a capture endpoint, UpdateControls that
// of the monitor output. The name is optional and is written only when the answer is TRUE; a null
// or empty id is refused before the lookup.
BOOL IsEndpointActive(LPCWSTR id, LPWSTR name, UINT chars)
{
    CMMDevice devices(eRender, DEVICE_STATE_ACTIVE);
    if (!id || !id[0] || !devices.Create()) return FALSE;
    const ComRef<IMMDevice> device(devices.GetDevice(id));
    if (!device || !MMIsActive(device.Get())) return FALSE;
    if (name) MMGetFriendlyName(device.Get(), name, chars);
    return TRUE;
}

BOOL CMixerEndpointScreen::ReadMonitorTarget(LPWSTR buffer, UINT chars)
{
    // The size goes in as bytes, so 260 characters of two bytes become 520. A stored but empty
    // value counts as no target.
    return CRegApi(HKEY_CURRENT_USER).QueryString(kMixerRegistryKey, kMonitorValue, u"", buffer, chars * sizeof(WCHAR), TRUE) &&
           buffer[0];
}

BOOL CMixerEndpointScreen::WriteMonitorTarget(LPCWSTR id) { return WriteMixerValue(kMonitorValue, id); }

// Single buttons use the range macro because it passes the control id to the handler, which
// ON_COMMAND does not; the handler needs the id to find its strip.
BEGIN_MESSAGE_MAP(CMixerEndpointScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND_RANGE(33002, 33002, OnSourceButton)
    ON_COMMAND_RANGE(33009, 33009, OnSourceButton)
    ON_COMMAND_RANGE(33015, 33015, OnSourceButton)
    ON_COMMAND_RANGE(33004, 33004, OnSwitchMenuButton)
    ON_COMMAND_RANGE(33011, 33011, OnSwitchMenuButton)
    ON_COMMAND_RANGE(33017, 33017, OnSwitchMenuButton)
    ON_COMMAND_RANGE(33008, 33008, OnMonitorButton)
    ON_COMMAND_RANGE(33014, 33014, OnMonitorButton)
    ON_COMMAND_RANGE(33020, 33020, OnMonitorButton)
    ON_COMMAND(33022, OnMonitorOutputButton)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnScrollChanged)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnScrollTracking)
    ON_MESSAGE(WM_SCREEN_PART_CHANGE, OnPartControlChange)
    ON_MESSAGE(WM_CEPVOLUME_NOTIFY, OnEndpointVolumeNotify)
    ON_MESSAGE(WM_SCREEN_ENDPOINT_ADDED, OnEndpointAdded)
    ON_MESSAGE(WM_SCREEN_ENDPOINT_REMOVED, OnEndpointRemoved)
    ON_MESSAGE(CMixerDeviceWatch::WM_DESCRIPTION_CHANGED, OnDescriptionChanged)
END_MESSAGE_MAP()

CMixerEndpointScreen::CMixerEndpointScreen(CWnd* parent)
    : CCaptureMixerScreenBase(kScreenTemplate, parent, kLeisureMixerEventContext, TRUE, true)
{
    for (CChannelDbLevel& level : m_levels) level.linear = TRUE;
}

CMixerEndpointScreen::~CMixerEndpointScreen()
{
    StopDeviceModel();
    for (CChannelDbLevel& level : m_levels) level.Release();
}

BOOL CMixerEndpointScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_active = TRUE;
    m_theme.SetEngine(&m_engine);
    // Without the skin the device model is not started, and UpdateControls would have no engine to
    // draw with.
    if (!m_theme.ApplyTheme(this, u"Leisure\\LeiMixRec", manager_ ? manager_->GetLanguage() : 1033, FALSE)) return FALSE;
    StartDeviceModel();
    WCHAR target[260] = {};
    // With no stored output the current default render endpoint is saved as the target, trying the
    // console, multimedia and communications roles in turn. If none exists nothing is stored, and
    // UpdateControls shows the no-target text.
    if (!ReadMonitorTarget(target, 260)) {
        CMMDevice renders(eRender, DEVICE_STATE_ACTIVE);
        renders.Create();
        ComRef<IMMDevice> device(renders.GetDefaultEndpoint(eConsole));
        if (!device) device = ComRef<IMMDevice>(renders.GetDefaultEndpoint(eMultimedia));
        if (!device) device = ComRef<IMMDevice>(renders.GetDefaultEndpoint(eCommunications));
        if (device && MMGetDeviceId(device.Get(), target, 260)) WriteMonitorTarget(target);
    }
    SetLabels();
    UpdateControls();
    StartIdleTimer();
    return TRUE;
}

void CMixerEndpointScreen::OnScreenNotify(UINT code, LPARAM value, LPARAM, LPARAM)
{
    if (code != 101) return;
    // Comes before the window test because the monitors are switched even without a window; only
    // the button checks need one.
    SetAllMonitors(value != 0);
    if (!GetSafeHwnd() || !m_theme.HasEngine()) return;
    for (const StripControls& strip : kStripIds) m_theme.SetButtonCheck(strip.monitor, value != 0);
}

// --- the model

void CMixerEndpointScreen::BuildDeviceModel()
{
    CMMDevice renders(eRender, kPresent);
    CMMDevice captures(eCapture, kPresent);
    renders.Create();
    captures.Create();
    WCHAR cardId[260] = {};
    if (manager_) manager_->GetEndpointId(0, cardId, 260, 0);
    WCHAR instance[260] = {};
    bool found = false;
    for (UINT i = 0, count = renders.GetCount(); i < count && !found && cardId[0]; ++i) {
        const ComRef<IMMDevice> device(renders.Item(i));
        WCHAR id[260] = {};
        if (!device || !MMGetDeviceId(device.Get(), id, 260) || lstrcmpiW(id, cardId) != 0) continue;
        // The card's inputs are found through the device instance its render endpoint shares with
        // them, so an endpoint without an instance id cannot serve as the starting point.
        found = MMGetDeviceInstanceId(device.Get(), instance, 260) && instance[0];
    }
    if (found) AddCaptureEndpoints(captures, instance, IsUsableRecordingPath);
    PublishCaptureIds();
    // Must follow the adding of endpoints, since it walks the list they are kept in. When the card
    // was not found the list of ids is still published.
    RegisterChangeNotify(TRUE);
}

void CMixerEndpointScreen::ReleaseDeviceModel()
{
    // These vectors hold positions in m_captureEndpoints and mean nothing once that is cleared.
    // The registrations are undone in between, while the endpoints they refer to still exist.
    m_stripEndpoints.clear();
    m_spareEndpoints.clear();
    RegisterChangeNotify(FALSE);
    m_captureEndpoints.clear();
}

void CMixerEndpointScreen::RegisterChangeNotify(BOOL on)
{
    for (const auto& endpoint : m_captureEndpoints) WatchCapture(endpoint.get(), on);
}

void CMixerEndpointScreen::WatchCapture(CTopologyEndpoint* endpoint, BOOL on)
{
    // An endpoint is watched in one way only: through the last volume part of its recording path,
    // or through its endpoint volume when it has no path. The first kind of change is handled by
    // OnPartControlChange, the second by OnEndpointVolumeNotify. Calling this with FALSE takes the
    // same branch, so it undoes what TRUE did.
    if (const CTopologyPath* path = RecordingPath(endpoint))
        WatchPart(CollectPathToNode(path).LastPartWith(IID_IAudioVolumeLevel), m_hWnd, on, m_eventContext);
    else if (endpoint->epVolume)
        endpoint->epVolume->Register(on);
}

// --- monitoring

std::vector<std::u16string> CMixerEndpointScreen::CardCaptureIds() const
{
    // Asks Windows afresh instead of using m_captureEndpoints, because OnScreenNotify needs the
    // list even when there is no window and so no model.
    std::vector<std::u16string> ids;
    WCHAR cardId[260] = {};
    if (manager_) manager_->GetEndpointId(0, cardId, 260, 0);
    CMMDevice devices(eCapture, kPresent);
    if (!devices.Create()) return ids;
    // The default input stands in only when the manager names no endpoint. An id that is given but
    // not found ends in an empty list, so another device's inputs are not touched.
    ComRef<IMMDevice> card(cardId[0] ? devices.GetDevice(cardId) : devices.GetDefaultEndpoint(eConsole));
    if (!card && !cardId[0]) card = ComRef<IMMDevice>(devices.GetDefaultEndpoint(eMultimedia));
    WCHAR instance[260] = {};
    if (!card || !MMGetDeviceInstanceId(card.Get(), instance, 260)) return ids;
    for (UINT i = 0, count = devices.GetCount(); i < count; ++i) {
        const ComRef<IMMDevice> device(devices.Item(i));
        WCHAR theirs[260] = {}, id[260] = {};
        // Inputs belong to the card when their device instance equals that of the endpoint found
        // above, ignoring case.
        if (device && MMGetDeviceInstanceId(device.Get(), theirs, 260) && lstrcmpiW(theirs, instance) == 0 &&
            MMGetDeviceId(device.Get(), id, 260))
            ids.emplace_back(id);
    }
    return ids;
}

void CMixerEndpointScreen::SetAllMonitors(BOOL on)
{
    WCHAR target[260] = {};
    // Without a stored output there is nothing to start or stop, so the inputs are left alone.
    if (!ReadMonitorTarget(target, 260)) return;
    for (const std::u16string& id : CardCaptureIds()) {
        if (on) KVStartGlobalMonitorAudioInputEndpoint(id.c_str(), target, kMonitorAll);
        else KVStopGlobalMonitorAudioInputEndpoint(id.c_str(), target);
    }
}

void CMixerEndpointScreen::MoveMonitors(LPCWSTR newTarget, LPCWSTR oldTarget)
{
    for (const std::u16string& id : CardCaptureIds()) {
        // Starts at 0, so an input whose status is not reported is handled as not monitored.
        int on = 0;
        KVGetGlobalMonitorAudioInputEndpointStatus(id.c_str(), oldTarget, &on);
        if (on) {
            // The old route is stopped before the new one starts, so the input is not sent to both
            // outputs at once.
            KVStopGlobalMonitorAudioInputEndpoint(id.c_str(), oldTarget);
            KVStartGlobalMonitorAudioInputEndpoint(id.c_str(), newTarget, kMonitorAll);
        } else {
            // Carries the off state over too: a monitor still running on the new output from
            // earlier is stopped, so the input stays silent there as it was on the old one.
            KVStopGlobalMonitorAudioInputEndpoint(id.c_str(), newTarget);
        }
    }
}

// Inputs behind one selector are heard one at a time. Core audio hands out a new part object for each
// query, so the selector is known by its local id.
void CMixerEndpointScreen::StopSharedMuxMonitors(UINT endpoint)
{
    UINT mux = 0;
    // An input without a selector shares it with nobody, so nothing has to stop.
    if (!RecordingMuxId(Capture(endpoint), &mux)) return;
    const std::u16string target = MonitorTarget();
    for (UINT e = 0; e < CaptureCount(); ++e) {
        UINT theirs = 0;
        if (e == endpoint || !RecordingMuxId(Capture(e), &theirs) || theirs != mux) continue;
        KVStopGlobalMonitorAudioInputEndpoint(Capture(e)->endpointId, target.c_str());
        // The check is cleared only if the stopped input is on a strip; a spare endpoint has no
        // button, but its monitor has been stopped all the same.
        for (UINT slot = 0; slot < m_stripEndpoints.size(); ++slot)
            if (m_stripEndpoints[slot] == e) m_theme.SetButtonCheck(kStripIds[StripOfSlot(slot, CaptureCount())].monitor, FALSE);
    }
}

// --- notifications

LRESULT CMixerEndpointScreen::OnPartControlChange(WPARAM, LPARAM changed)
{
    if (!m_listening) return 0;
    // The pointer serves only as an identity to compare with the parts of the known paths; it is
    // not read through.
    const auto* part = reinterpret_cast<const CTopologyPart*>(changed);
    for (UINT e = 0; e < CaptureCount(); ++e) {
        const CTopologyPath* path = RecordingPath(Capture(e));
        // Searched from the end because the watched volume part is the last of its kind on the
        // path.
        if (!path || std::find(path->Parts().rbegin(), path->Parts().rend(), part) == path->Parts().rend()) continue;
        const auto slot = std::find(m_stripEndpoints.begin(), m_stripEndpoints.end(), e);
        if (slot != m_stripEndpoints.end()) RefreshStripLevel(static_cast<UINT>(slot - m_stripEndpoints.begin()), e, TRUE);
        // The owner has been found, so the search ends even when it is a spare endpoint with no
        // strip to refresh.
        break;
    }
    return 0;
}

LRESULT CMixerEndpointScreen::OnEndpointVolumeNotify(WPARAM, LPARAM volume)
{
    for (UINT e = 0; e < CaptureCount(); ++e) {
        // An endpoint without an endpoint volume yields 0 here, so a message carrying 0 would
        // match it; the second test rules that out.
        if (reinterpret_cast<LPARAM>(Capture(e)->epVolume.Get()) != volume || !volume) continue;
        const auto slot = std::find(m_stripEndpoints.begin(), m_stripEndpoints.end(), e);
        if (slot != m_stripEndpoints.end()) RefreshStrip(static_cast<UINT>(slot - m_stripEndpoints.begin()), e, TRUE);
        break;
    }
    return 0;
}

LRESULT CMixerEndpointScreen::OnEndpointAdded(WPARAM flow, LPARAM)
{
    if (flow == eCapture) {
        // A new input can change the number of endpoints and with it the strip of each slot, so
        // everything is dealt again. A new output only affects the output button.
        if (TakeAddedEndpoint(IsUsableRecordingPath)) UpdateControls();
    } else if (flow == eRender && CaptureCount() > 0 && AnyRenderActive()) {
        EnableMonitorOutput(TRUE);
    }
    return 0;
}

LRESULT CMixerEndpointScreen::OnEndpointRemoved(WPARAM flow, LPARAM)
{
    if (flow == eCapture) {
        if (TakeRemovedEndpoint()) UpdateControls();
    } else if (flow == eRender && CaptureCount() > 0 && !AnyRenderActive()) {
        // The output button goes off only when the last active output is gone; removing one of
        // several leaves it as it is.
        EnableMonitorOutput(FALSE);
    }
    return 0;
}

LRESULT CMixerEndpointScreen::OnDescriptionChanged(WPARAM, LPARAM)
{
    for (UINT e : TakeDescriptions()) {
        const auto slot = std::find(m_stripEndpoints.begin(), m_stripEndpoints.end(), e);
        if (slot != m_stripEndpoints.end()) RefreshStrip(static_cast<UINT>(slot - m_stripEndpoints.begin()), e, TRUE);
    }
    return 0;
}

// --- the strips

void CMixerEndpointScreen::SetLabels()
{
    SetMixerHeadings(m_theme, kRecordTitle, kRecordHeading);
    m_theme.SetLabelTextRes(kOutputLabel, kOutputText, FALSE);
    for (const StripControls& strip : kStripIds) m_theme.SetButtonText30Res(strip.monitor, kMonitorText);
}

void CMixerEndpointScreen::UpdateControls()
{
    if (!m_theme.HasEngine()) return;
    m_stripEndpoints.clear();
    m_spareEndpoints.clear();
    // The first three endpoints take the slots and the rest become spares: with five, slots hold
    // 0, 1 and 2, and the spares are 3 and 4. A line chosen earlier with a source button is lost
    // here.
    for (UINT e = 0; e < std::min(CaptureCount(), kStrips); ++e) m_stripEndpoints.push_back(e);
    RefreshAllStrips();
    for (UINT e = static_cast<UINT>(m_stripEndpoints.size()); e < CaptureCount(); ++e) m_spareEndpoints.push_back(e);
    WCHAR target[260] = {}, name[260] = {};
    if (ReadMonitorTarget(target, 260) && IsEndpointActive(target, name, 260)) {
        m_theme.SetButtonCaption(kOutputButton, name);
        m_theme.SetButtonText30(kOutputButton, name);
    } else {
        m_theme.SetButtonCaptionRes(kOutputButton, kNoTargetText);
        m_theme.SetButtonText30Res(kOutputButton, kNoTargetText);
        // Has to follow RefreshAllStrips, which sets the state of the monitor buttons from their
        // inputs and knows nothing of a missing output.
        for (const StripControls& strip : kStripIds) m_engine.EnableControl(FALSE, strip.monitor, FALSE);
    }
    EnableMonitorOutput(CaptureCount() > 0 && AnyRenderActive());
    // The calls above pass FALSE for redraw where they take one, so the screen is painted once,
    // here.
    m_engine.Redraw();
}

void CMixerEndpointScreen::EnableMonitorOutput(BOOL enable)
{
    m_engine.EnableControl(enable, kOutputLabel, FALSE);
    m_engine.EnableControl(enable, kOutputButton, FALSE);
}

void CMixerEndpointScreen::RefreshAllStrips()
{
    // Goes over all three slots, used or not. A slot without an endpoint is passed kNone, which
    // makes RefreshStrip clear its strip.
    for (UINT slot = 0; slot < kStrips; ++slot)
        RefreshStrip(slot, slot < m_stripEndpoints.size() ? m_stripEndpoints[slot] : kNone, FALSE);
}

// Paints one strip from the endpoint given. The index is passed in and not looked up from the
// slot, because OnSourceButton draws the new endpoint before it updates the lists.
void CMixerEndpointScreen::RefreshStrip(UINT slot, UINT index, BOOL redraw)
{
    if (slot >= kStrips) return;
    const UINT n = CaptureCount();
    const StripControls& ids = kStripIds[StripOfSlot(slot, n)];
    ZonScrollBarWP slider;
    ZonLabelWP label;
    ZonButtonWP hidden, source, monitor, switches;
    m_theme.AttachControl(label, ids.label);
    m_theme.AttachControl(slider, ids.slider);
    m_theme.AttachControl(hidden, ids.hidden);
    m_theme.AttachControl(source, ids.source);
    m_theme.AttachControl(monitor, ids.monitor);
    m_theme.AttachControl(switches, ids.switches);
    CTopologyEndpoint* endpoint = index == kNone ? nullptr : Capture(index);
    const CTopologyPath* path = RecordingPath(endpoint);
    // The recording path has priority; the endpoint volume is used only when there is no path.
    CEPVolume* volume = endpoint && !path ? endpoint->epVolume.Get() : nullptr;
    const bool present = path || volume;
    const bool active = present && IsEndpointActive(endpoint->endpointId, nullptr, 0);
    // Choosing a source makes sense only when there are more endpoints than strips.
    m_theme.SetButtonFlag1(ids.source, n > kStrips, FALSE);
    // When there are no inputs at all, only flag 4 of the slider is cleared and its flag 1 is left
    // alone; with at least one input, an empty strip loses flag 1.
    if (n == 0) slider.SetStateFlag4(present, FALSE);
    else slider.SetStateFlag1(present, FALSE);
    label.SetStateFlag1(present, FALSE);
    for (UINT id : {ids.hidden, ids.monitor, ids.switches}) m_theme.SetButtonFlag1(id, present, FALSE);
    monitor.SetStateFlag4(active, FALSE);
    if (!present) {
        if (redraw) m_engine.Redraw();
        return;
    }
    SetBackground(n, redraw);
    const UINT strip = StripOfSlot(slot, n);
    int position = 0;
    BOOL enabled = FALSE;
    // Turns false for a path without a volume control; the slider then gets no range, position or
    // text.
    bool level = true;
    if (path) {
        if (IUnknown* control = CollectPathToNode(path).LastControl(IID_IAudioVolumeLevel)) {
            // The level is stored under the strip, not the slot, because OnScroll knows only the
            // strip of the slider that moved.
            enabled = ReadVolumeLevel(&m_levels[strip], control, TRUE);
            if (enabled) GetPartLevelPercent(&m_levels[strip], &position);
        } else {
            level = false;
            slider.SetStateFlag4(FALSE, FALSE);
        }
    } else {
        float scalar = 0.0f;
        if (volume->endpointVolume) {
            if (volume->levelMode == 0) {
                enabled = SUCCEEDED(volume->endpointVolume->GetMasterVolumeLevelScalar(&scalar));
                // Adding 0.5 rounds to the nearest percent: a scalar of 0.456 becomes 46.1 and is
                // cut to 46.
                if (enabled) position = static_cast<int>(scalar * 100.0f + 0.5f);
            } else if (volume->rangeMax != volume->rangeMin) {
                // Reached only when the range has a width, because the next step divides by it.
                // With a range of -60 to 0, a level of -15 gives 45 * 100 / 60, which is position
                // 75.
                enabled = SUCCEEDED(volume->endpointVolume->GetMasterVolumeLevel(&scalar));
                if (enabled) position = static_cast<int>((scalar - volume->rangeMin) * 100.0f / (volume->rangeMax - volume->rangeMin) + 0.5f);
            }
        }
    }
    if (level) {
        slider.SetRange(0, 100);
        slider.SetPos(enabled ? position : 0);
        slider.SetStateFlag4(enabled, FALSE);
        slider.SetStep(kRecordLevelStep);
        const CString text = SliderPercentText(enabled ? position : 0);
        slider.SetText30(text);
        slider.SetValueText(text);
    }
    label.SetText(endpoint->deviceDesc, TRUE);
    // Was set along with the other buttons above and is cleared again here, so this control has
    // flag 1 off in both cases.
    m_theme.SetButtonFlag1(ids.hidden, FALSE, FALSE);
    m_theme.SetButtonFlag1(ids.switches, HasSwitchControls(kQuerySwitches, index, 7), FALSE);
    int on = 0;
    const std::u16string target = MonitorTarget();
    // Only an active input is asked; for the others the value stays 0 and the button is unchecked.
    if (active) KVGetGlobalMonitorAudioInputEndpointStatus(endpoint->endpointId, target.c_str(), &on);
    m_theme.SetButtonCheck(ids.monitor, active && on);
    if (redraw) m_engine.Redraw();
}

// The lighter update for part changes: it moves one slider and its text and leaves the label,
// buttons and monitor state alone. Endpoints without a path or volume control are skipped, as
// their changes come through OnEndpointVolumeNotify.
void CMixerEndpointScreen::RefreshStripLevel(UINT slot, UINT index, BOOL redraw)
{
    if (slot >= kStrips) return;
    const UINT strip = StripOfSlot(slot, CaptureCount());
    const CTopologyPath* path = RecordingPath(Capture(index));
    IUnknown* control = path ? CollectPathToNode(path).LastControl(IID_IAudioVolumeLevel) : nullptr;
    ZonScrollBarWP slider;
    if (!control || !m_theme.AttachControl(slider, kStripIds[strip].slider)) return;
    int position = 0;
    ReadVolumeLevel(&m_levels[strip], control, TRUE);
    GetPartLevelPercent(&m_levels[strip], &position);
    slider.SetPos(position);
    const CString text = SliderPercentText(position);
    slider.SetText30(text);
    slider.SetValueText(text);
    if (redraw) m_engine.Redraw();
}

void CMixerEndpointScreen::SetBackground(UINT count, BOOL redraw)
{
    WCHAR folder[MAX_PATH] = {};
    if (!GetModuleDirectory(AfxGetStaticModuleState()->m_hCurrentInstanceHandle, folder, MAX_PATH)) return;
    // One and two endpoints have their own pictures, matching the strips that StripOfSlot picks
    // for them; any other count uses the third.
    const WCHAR* picture = count == 1 ? u"\\Theme\\Leisure\\Spr_RecAdvBG01.bmp"
                           : count == 2 ? u"\\Theme\\Leisure\\Spr_RecAdvBG02.bmp"
                                        : u"\\Theme\\Leisure\\Spr_RecAdvBG03.bmp";
    m_theme.LabelCommand5(kBackground, (std::u16string(folder) + picture).c_str(), redraw);
}

void CMixerEndpointScreen::EnableAllControls(BOOL disable)
{
    // The argument is the reverse of the method's name: TRUE disables.
    m_active = !disable;
    // Relies on the screen's ids being consecutive from 33000 to 33022; a control added outside
    // that range would be missed. The heading and the background keep their state.
    for (UINT id = kRecordTitle; id <= kOutputButton; ++id)
        if (id != kRecordHeading && id != kBackground) m_engine.EnableControl(!disable, id, FALSE);
    m_engine.Redraw();
}

BOOL CMixerEndpointScreen::HasSwitchControls(UINT query, UINT index, UINT) const
{
    const CTopologyPath* path = query == kQuerySwitches ? RecordingPath(Capture(index)) : nullptr;
    return path && CollectPathToNode(path).HasSwitches();
}

UINT CMixerEndpointScreen::EndpointOfStrip(UINT strip) const
{
    // With one endpoint, strip 1 gives slot 0. The value kStrips that StripOfControl returns for
    // an unknown id maps to itself and lies beyond the slots, so callers get kNone without testing
    // for it first.
    const UINT slot = SlotOfStrip(strip, CaptureCount());
    return slot < m_stripEndpoints.size() ? m_stripEndpoints[slot] : kNone;
}

// --- the handlers

LRESULT CMixerEndpointScreen::OnScroll(WPARAM control, bool changed)
{
    ZonScrollBarWP bar;
    if (!control || !bar.Attach(reinterpret_cast<IThemeControl*>(control))) return 0;
    const UINT strip = StripOfControl(&StripControls::slider, bar.GetId());
    if (strip == kStrips) return 0;
    const int position = static_cast<int>(bar.GetPos());
    CTopologyEndpoint* endpoint = Capture(EndpointOfStrip(strip));
    if (endpoint && endpoint->epVolume) {
        CEPVolume* volume = endpoint->epVolume.Get();
        if (volume->endpointVolume) {
            // The reverse of the calculation in RefreshStrip: position 75 becomes a scalar of
            // 0.75, or -15 in a range of -60 to 0. The event context passed along lets the change
            // callback recognise changes made here.
            if (volume->levelMode == 0)
                volume->endpointVolume->SetMasterVolumeLevelScalar(position * 0.01f, &volume->ownEventContext);
            else
                volume->endpointVolume->SetMasterVolumeLevel(volume->rangeMin + (volume->rangeMax - volume->rangeMin) * position * 0.01f,
                                                             &volume->ownEventContext);
        }
    } else {
        // Works on the level that RefreshStrip or RefreshStripLevel last read for this strip.
        m_levels[strip].SetLevel(position, &m_eventContext);
    }
    ShowSliderText(bar, position, changed);
    return 0;
}

LRESULT CMixerEndpointScreen::OnScrollChanged(WPARAM control, LPARAM) { return OnScroll(control, true); }
LRESULT CMixerEndpointScreen::OnScrollTracking(WPARAM control, LPARAM) { return OnScroll(control, false); }

void CMixerEndpointScreen::OnSourceButton(UINT id)
{
    const UINT strip = StripOfControl(&StripControls::source, id);
    // Spares exist only with more than three endpoints, and then strip and slot are the same
    // number, so the strip can index m_stripEndpoints directly below.
    if (m_spareEndpoints.empty() || strip >= m_stripEndpoints.size()) return;
    CMenu menu;
    menu.CreatePopupMenu();
    // Commands start at 1 because 0 means that nothing was chosen. A spare without a path is left
    // out, yet the others keep their own number, so command - 1 still finds the right spare.
    for (size_t k = 0; k < m_spareEndpoints.size(); ++k)
        if (const CTopologyPath* path = RecordingPath(Capture(m_spareEndpoints[k])))
            menu.AppendMenu(MF_STRING, k + 1, CollectPathToNode(path).name);
    const LONG_PTR command = m_theme.ShowButtonMenu(this, &menu, id, FALSE, FALSE);
    if (command > 0 && static_cast<size_t>(command) <= m_spareEndpoints.size()) {
        const UINT chosen = m_spareEndpoints[command - 1];
        RefreshStrip(strip, chosen, TRUE);
        // The two endpoints trade places, so each stays in exactly one list. If strip 0 shows 0
        // and the spares are 3 and 4, command 2 puts 4 on the strip and leaves 3 and 0 as spares.
        m_spareEndpoints[command - 1] = m_stripEndpoints[strip];
        m_stripEndpoints[strip] = chosen;
    }
    RestartIdleTimer();
    menu.DestroyMenu();
}

void CMixerEndpointScreen::OnSwitchMenuButton(UINT id)
{
    const UINT endpoint = EndpointOfStrip(StripOfControl(&StripControls::switches, id));
    if (endpoint == kNone) return;
    CMenu menu;
    menu.CreatePopupMenu();
    const PathRun run = CollectPathToNode(RecordingPath(Capture(endpoint)));
    std::vector<UINT> localIds;
    if (HasSwitchControls(kQuerySwitches, endpoint, 7)) localIds = FillSwitchMenu(run, menu);
    // The menu is shown while the arguments are evaluated, after it has been filled; the local ids
    // returned by the filling go along with the command. The event context marks the change as
    // this screen's own.
    ApplySwitchChoice(run, menu, localIds, m_theme.ShowButtonMenu(this, &menu, id, FALSE, FALSE), m_eventContext);
    RestartIdleTimer();
    menu.DestroyMenu();
}

void CMixerEndpointScreen::OnMonitorButton(UINT id)
{
    const BOOL checked = m_theme.GetButtonCheck(id) ? TRUE : FALSE;
    const UINT endpoint = EndpointOfStrip(StripOfControl(&StripControls::monitor, id));
    if (endpoint == kNone) return;
    const std::u16string target = MonitorTarget();
    const LPCWSTR capture = Capture(endpoint)->endpointId;
    if (checked) {
        // Done before the start, so that two inputs of one selector are not monitored together.
        // Switching off needs no such step.
        StopSharedMuxMonitors(endpoint);
        KVStartGlobalMonitorAudioInputEndpoint(capture, target.c_str(), kMonitorAll);
    } else {
        KVStopGlobalMonitorAudioInputEndpoint(capture, target.c_str());
    }
    RestartIdleTimer();
}

void CMixerEndpointScreen::OnMonitorOutputButton()
{
    CMMDevice renders(eRender, DEVICE_STATE_ACTIVE);
    renders.Create();
    // Read before the menu opens, because the old output is needed after the registry value has
    // been replaced.
    const std::u16string previous = MonitorTarget();
    CMenu menu;
    menu.CreatePopupMenu();
    std::vector<std::u16string> ids;
    for (UINT i = 0, count = renders.GetCount(); i < count; ++i) {
        const ComRef<IMMDevice> device(renders.Item(i));
        WCHAR id[260] = {}, name[260] = {};
        if (device) {
            MMGetDeviceId(device.Get(), id, 260);
            MMGetFriendlyName(device.Get(), name, 260);
        }
        // Added even when the device could not be opened, to keep this list in step with the menu,
        // where item i + 1 stands for entry i.
        ids.emplace_back(id);
        menu.AppendMenu(MF_STRING | (previous == id ? MF_CHECKED : MF_UNCHECKED), i + 1, name);
    }
    const LONG_PTR command = m_theme.ShowButtonMenu(this, &menu, kOutputButton, TRUE, FALSE);
    if (command > 0 && static_cast<size_t>(command) <= ids.size()) {
        const std::u16string& chosen = ids[command - 1];
        m_theme.SetButtonText30Res(kOutputButton, kNoTargetText);
        // Stored before the strips are refreshed, since RefreshStrip reads the target back to find
        // out which inputs are monitored.
        WriteMonitorTarget(chosen.c_str());
        // Choosing the current output again would only stop and restart the running monitors, so
        // they are moved for a different one only.
        if (chosen != previous) {
            MoveMonitors(chosen.c_str(), previous.c_str());
            RefreshAllStrips();
        }
    }
    RestartIdleTimer();
    menu.DestroyMenu();
}
