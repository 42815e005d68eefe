/*
 * Runs the monitoring switch, the playback or recording choice and the level meters of one page. A
 * layout table decides which device channel each meter shows, and a level for a channel goes to
 * the meter holding that channel. In playback mode a timer polls the device's channel objects; in
 * recording mode the page tells its notify window to start monitoring instead. The controls
 * themselves hold the current choice once they are built, and the stored setting stands in for
 * them before that. Nearly everything waits for Build, and the scale texts are written once after
 * each refresh of the meters.
 */
#include "studio/outputs/monitor_tab_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/mfc/module_state.h"
#include "studio/shared/component_settings.h"
#include "studio/shared/kiva_feature_list.h"
#include "studio/shared/kvsd_manager.h"
#include "studio/shared/studio_device.h"

namespace {

constexpr UINT kRecordTimer = 26004;
constexpr UINT kSwitchLabelId = 26001;
constexpr UINT kPlaybackLabelId = 26003;
constexpr UINT kRecordingLabelId = 26005;
// FindChannels takes the first feature object that reports this type as the parent of the channel
// objects.
constexpr DWORD kLevelsFeatureType = 6;
constexpr float kLowestMeterDb = -72.0f;
inline constexpr WCHAR kMonitorSection[] = u"Studio\\MoniTabP";
inline constexpr WCHAR kMonitorValue[] = u"Monitor";

// The name string of each device channel (0: none).
constexpr UINT kChannelNames[kMonitorChannels] = {74, 75, 76, 82, 77, 78, 0, 0, 79, 80, 81, 0, 0, 0, 0, 0, 0, 0};

// A null configuration marks the fallback row, and slot -1 leaves its meter unused. In the
// KIVA_SPKCFG_FIVE_ONE row, for example, meter 0 stays hidden, meter 1 shows channel 0 and meter 2
// shows channel 2.
struct LayoutRow {
    const GUID* configuration;
    int slots[kMonitorMeters];
};
// Meter k shows the channel of its slot; the last row is every other layout, stereo among them.
const LayoutRow kLayouts[] = {
    {&KIVA_SPKCFG_SEVEN_ONE, {0, 2, 1, 4, 5, 9, 10, 3}},
    {&KIVA_SPKCFG_SIX_ONE, {0, 2, 1, 4, 8, 5, 3, -1}},
    {&KIVA_SPKCFG_SIX_ONE_SIDE, {0, 2, 1, 9, 10, 8, 3, -1}},
    {&KIVA_SPKCFG_FIVE_ONE, {-1, 0, 2, 1, 4, 5, 3, -1}},
    {&KIVA_SPKCFG_FIVE_ONE_SIDE, {-1, 0, 2, 1, 9, 10, 3, -1}},
    {&KIVA_SPKCFG_QUAD, {-1, -1, 0, 1, 4, 5, -1, -1}},
    {&KIVA_SPKCFG_QUAD_SIDE, {-1, -1, 0, 1, 9, 10, -1, -1}},
    {nullptr, {-1, -1, -1, 0, 1, -1, -1, -1}},
};

CComponentSettings OutputsSettings()
{
    CComponentSettings settings;
    settings.clsid = CLSID_StudioOutputs;
    return settings;
}

// Widening char by char is enough because the formatted number is plain ASCII; snprintf cuts a
// longer text to 31 characters.
CString Number(const char* format, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    std::u16string wide;
    for (const char* c = text; *c; ++c) wide += static_cast<char16_t>(*c);
    return CString(wide.c_str());
}

CString Integer(int value)
{
    const std::string text = std::to_string(value);
    return CString(std::u16string(text.begin(), text.end()).c_str());
}

}  // namespace

// Two straight lines that meet at 67 percent: there the first gives 67 * 20 / 67 = 20 and the
// second 0 + 20 = 20. So 50 percent shows as 14, 80 as 1040 / 33 + 20 = 51, and 100 as 2640 / 33 +
// 20 = 100. Change both lines together, or the meter jumps at the joint.
int MonitorMeterValue(int percent)
{
    if (percent <= 67) return percent * 20 / 67;
    return (percent * 80 - 5360) / 33 + 20;
}

// The command range covers the three buttons and their three labels, so a click on a label reaches
// OnControl just like one on its button.
BEGIN_MESSAGE_MAP(CMonitorTabPage, COutputsPage)
    ON_WM_TIMER()
    ON_WM_SHOWWINDOW()
    ON_WM_DESTROY()
    ON_COMMAND_RANGE(26000, 26005, OnControl)
    ON_MESSAGE(WM_OUTPUTSPAGE_BUILD, OnBuild)
    ON_MESSAGE(WM_OUTPUTSPAGE_REFRESH, OnRefreshMessage)
END_MESSAGE_MAP()

CMonitorTabPage::CMonitorTabPage() { slots_.fill(-1); }

CMonitorTabPage::~CMonitorTabPage() { ReleaseChannels(); }

// The first call builds the controls, later ones stop the timers and drop the old device's
// channels. The new device's channels are not looked up here but in SetMonitorValue, which runs
// when the page is shown.
BOOL CMonitorTabPage::Attach(CStudioDevice* device)
{
    if (built_) Detach();
    else Build();
    device_ = device;
    return TRUE;
}

// Stops polling before the channel objects are released. device_ stays set until Attach replaces
// it or OnDestroy clears it.
BOOL CMonitorTabPage::Detach()
{
    if (built_ && m_hWnd) {
        KillTimer(kMonitorTimer);
        KillTimer(kRecordTimer);
    }
    ReleaseChannels();
    return TRUE;
}

// Changes only the look: the checks, the slots, the channels and the timer stay as they are.
void CMonitorTabPage::Reset()
{
    if (!built_) return;
    for (ThmMeterCtrlWP& meter : meters_) meter.SetValue(0);
    for (ZonLabelWP& name : names_) name.SetStateFlag4(FALSE, TRUE);
    switch_.SetStateFlag4(FALSE, TRUE);
    playback_.SetStateFlag4(FALSE, TRUE);
    recording_.SetStateFlag4(FALSE, TRUE);
    switchLabel_.SetStateFlag4(FALSE, TRUE);
    playbackLabel_.SetStateFlag4(FALSE, TRUE);
    recordingLabel_.SetStateFlag4(FALSE, TRUE);
}

LRESULT CMonitorTabPage::OnBuild(WPARAM, LPARAM)
{
    Build();
    return 0;
}

// Can be called repeatedly: it does nothing without a window or once built. When the theme fails
// to load, built_ stays FALSE and a later call tries again with the same theme host.
void CMonitorTabPage::Build()
{
    if (built_ || !m_hWnd) return;
    if (!theme_) theme_ = std::make_unique<CThemeHost>();
    const CString folder = CComponentSettings::GetModuleFolder(AfxGetInstanceHandle());
    const CString path(folder.Str() + u"\\Studiodesk.crl");
    if (!theme_->LoadTheme(this, path, kMonitorSection, 2)) return;
    theme_->AttachButton(&switch_, kMonitorSwitchId);
    theme_->AttachButton(&playback_, kMonitorPlaybackId);
    theme_->AttachButton(&recording_, kMonitorRecordingId);
    theme_->AttachLabel(&switchLabel_, kSwitchLabelId, 71);
    theme_->AttachLabel(&playbackLabel_, kPlaybackLabelId, 72);
    theme_->AttachLabel(&recordingLabel_, kRecordingLabelId, 73);
    for (UINT k = 0; k < kMonitorMeters; ++k) {
        theme_->AttachLabel(&names_[k], kMonitorNameFirst + k, 0);
        LONG_PTR object = 0;
        // The theme hands back the control as a CWnd pointer in an integer; the meter then
        // attaches to that window's handle, or to null when there is none.
        theme_->GetControlObject(&object, kMonitorMeterFirst + k);
        auto* window = reinterpret_cast<CWnd*>(object);
        meters_[k].Attach(0, 0, window ? window->m_hWnd : nullptr, 0);
        meters_[k].SetRange(0, 100);
        theme_->AttachLabel(&seconds_[k], kMonitorSecondFirst + k, 0);
        seconds_[k].SetStateFlag1(FALSE, TRUE);
        for (UINT s = 0; s < 4; ++s) {
            // Four scale ids follow each other per meter: meter 2, text 3 is 26051 + 8 + 3 =
            // 26062. Flag 1 stays off until RefreshMeters turns it on for the meters in use.
            theme_->AttachLabel(&scales_[k][s], kMonitorScaleFirst + 4 * k + s, 0);
            scales_[k][s].SetStateFlag1(FALSE, TRUE);
        }
    }
    built_ = TRUE;
}

// Detach comes first because it kills the timers only while built_ and the window are still there.
// Clearing built_ lets a new window be built again.
void CMonitorTabPage::OnDestroy()
{
    Detach();
    if (theme_) theme_->Close();
    theme_.reset();
    device_ = nullptr;
    built_ = FALSE;
    monitoring_ = FALSE;
    COutputsPage::OnDestroy();
}

void CMonitorTabPage::SetSpeakerConfig(GUID configuration, BOOL whatYouHear)
{
    if (!built_) return;
    configuration_ = configuration;
    whatYouHear_ = whatYouHear;
    RefreshMeters();
}

// The first range given after a refresh wins, since scalesWritten_ blocks later ones. For -72 to 0
// the texts are 0, -12, -24 and -72; MonitorMeterValue puts these levels near 100, 60, 20 and 0 on
// the meter.
void CMonitorTabPage::SetMeterRange(int low, int high)
{
    if (!built_ || scalesWritten_) return;
    const int span = high - low;
    const CString texts[4] = {Integer(high), Integer(low + span * 5 / 6), Integer(low + span * 2 / 3), Integer(low)};
    for (UINT k = 0; k < kMonitorMeters; ++k) {
        meters_[k].SetRange(0, 100);
        WriteScales(k, texts);
    }
    scalesWritten_ = TRUE;
}

void CMonitorTabPage::WriteScales(UINT meter, const CString (&texts)[4])
{
    for (UINT s = 0; s < 4; ++s) scales_[meter][s].SetText(texts[s], TRUE);
}

// A channel that no meter shows is ignored, so callers need not know the layout.
void CMonitorTabPage::SetMeterLevel(int channel, int percent)
{
    if (!built_) return;
    for (UINT k = 0; k < kMonitorMeters; ++k) {
        if (slots_[k] != channel) continue;
        meters_[k].SetValue(0);
        meters_[k].SetValue(MonitorMeterValue(percent));
        return;
    }
}

LRESULT CMonitorTabPage::OnRefreshMessage(WPARAM, LPARAM)
{
    RefreshMeters();
    return 0;
}

void CMonitorTabPage::RefreshMeters()
{
    if (!built_ || configuration_ == GUID_NULL) return;
    // Recording is shown as stereo whatever the speakers are. Stereo has no row of its own and
    // falls to the last one: channels 0 and 1 on meters 3 and 4.
    const GUID shown = playback_.GetCheck() ? configuration_ : KIVA_SPKCFG_STEREO;
    for (UINT k = 0; k < kMonitorMeters; ++k) {
        meters_[k].Show(FALSE);
        names_[k].SetStateFlag1(FALSE, TRUE);
        seconds_[k].SetStateFlag1(FALSE, TRUE);
        for (ZonLabelWP& scale : scales_[k]) {
            scale.SetText(u"", TRUE);
            scale.SetStateFlag1(FALSE, TRUE);
        }
    }
    slots_.fill(-1);
    const LayoutRow* row = &kLayouts[std::size(kLayouts) - 1];
    for (const LayoutRow& candidate : kLayouts)
        if (candidate.configuration && *candidate.configuration == shown) {
            row = &candidate;
            break;
        }
    for (UINT k = 0; k < kMonitorMeters; ++k) {
        const int channel = row->slots[k];
        slots_[k] = channel;
        if (channel < 0) continue;
        CString name;
        if (kChannelNames[channel]) name.LoadString(kChannelNames[channel]);
        names_[k].SetText(name, TRUE);
        names_[k].SetStateFlag1(TRUE, TRUE);
        seconds_[k].SetStateFlag1(TRUE, TRUE);
        for (ZonLabelWP& scale : scales_[k]) scale.SetStateFlag1(TRUE, TRUE);
        meters_[k].SetValue(0);
        meters_[k].Show(TRUE);
    }
    // The scale texts were blanked above, so the next level read or range given has to write them
    // again.
    scalesWritten_ = FALSE;
}

void CMonitorTabPage::OnShowWindow(BOOL show, UINT status)
{
    COutputsPage::OnShowWindow(show, status);
    SetActive(show);
}

// Showing the page restores the stored choice, with 1 as the starting value for the read. Hiding
// it saves the choice first and then stops whichever source feeds the meters; the checks stay, so
// the saved value still says what was running.
void CMonitorTabPage::SetActive(BOOL active)
{
    if (!built_) return;
    CComponentSettings settings = OutputsSettings();
    if (active) {
        DWORD value = 1;
        settings.ReadDword(kMonitorValue, &value);
        SetMonitorValue(static_cast<int>(value));
        return;
    }
    int value = 0;
    if (GetMonitorValue(&value)) settings.SaveDword(kMonitorValue, static_cast<DWORD>(value));
    monitoring_ = switch_.GetCheck() ? TRUE : FALSE;
    if (!monitoring_) return;
    if (playback_.GetCheck()) PlaybackMeters(false);
    else TellMonitor(0);
}

// Once built, the answer comes from the checks: switch off is 0 whatever is chosen, switch on is 1
// with playback checked and else 2. Before that it comes from the stored setting, with FALSE when
// that cannot be read.
BOOL CMonitorTabPage::GetMonitorValue(int* value)
{
    if (!value) return FALSE;
    if (built_ && m_hWnd) {
        *value = !switch_.GetCheck() ? 0 : playback_.GetCheck() ? 1 : 2;
        return TRUE;
    }
    DWORD stored = 0;
    CComponentSettings settings = OutputsSettings();
    if (settings.ReadDword(kMonitorValue, &stored) != 0) return FALSE;
    *value = static_cast<int>(stored);
    return TRUE;
}

void CMonitorTabPage::SetMonitorValue(int value)
{
    if (!built_ || !m_hWnd) {
        CComponentSettings settings = OutputsSettings();
        settings.SaveDword(kMonitorValue, static_cast<DWORD>(value));
        return;
    }
    switch_.SetCheck(value != 0);
    // This still acts on the previous playbackChosen_; the call to OnPlayback or OnRecording at
    // the end settles the new choice.
    OnSwitch();
    // Without a levels object in the device playback cannot be metered, so recording is checked
    // and both choices lose flag 1.
    if (!FindChannels()) {
        playback_.SetCheck(FALSE);
        playback_.SetStateFlag1(FALSE, TRUE);
        playbackLabel_.SetStateFlag1(FALSE, TRUE);
        recording_.SetCheck(TRUE);
        recording_.SetStateFlag1(FALSE, TRUE);
        recordingLabel_.SetStateFlag1(FALSE, TRUE);
        return;
    }
    // Value 0 carries no choice, so the last one is kept; playbackChosen_ starts FALSE, which
    // makes that recording at first.
    if (value == 1 || (value == 0 && playbackChosen_)) OnPlayback();
    else OnRecording();
}

void CMonitorTabPage::OnControl(UINT id)
{
    switch (id) {
    case kSwitchLabelId:
        // The label has no check of its own, so it flips the switch's here; OnSwitch takes the
        // check as it finds it.
        switch_.SetCheck(switch_.GetCheck() ? FALSE : TRUE);
        [[fallthrough]];
    case kMonitorSwitchId:
        OnSwitch();
        break;
    case kMonitorPlaybackId:
    case kPlaybackLabelId:
        OnPlayback();
        break;
    case kMonitorRecordingId:
    case kRecordingLabelId:
        OnRecording();
        break;
    default:
        break;
    }
}

// Call it after the checks are set, because GetMonitorValue reads the value from them.
void CMonitorTabPage::StoreValue()
{
    int value = 0;
    CComponentSettings settings = OutputsSettings();
    if (GetMonitorValue(&value)) settings.SaveDword(kMonitorValue, static_cast<DWORD>(value));
}

void CMonitorTabPage::OnSwitch()
{
    StoreValue();
    const BOOL on = switch_.GetCheck() ? TRUE : FALSE;
    // Each branch starts at most one source and stops the other: the page's timer for playback,
    // the notify window's monitoring for recording.
    if (on && playbackChosen_) {
        PlaybackMeters(true);
        TellMonitor(0);
    } else if (on) {
        PlaybackMeters(false);
        TellMonitor(1);
    } else {
        PlaybackMeters(false);
        TellMonitor(0);
    }
    if (!on)
        for (ThmMeterCtrlWP& meter : meters_) meter.SetValue(0);
    for (ZonLabelWP& name : names_) name.SetStateFlag4(on, TRUE);
    playback_.SetStateFlag4(on, TRUE);
    playbackLabel_.SetStateFlag4(on, TRUE);
    recording_.SetStateFlag4(on, TRUE);
    recordingLabel_.SetStateFlag4(on, TRUE);
}

// The checks come first since both StoreValue and RefreshMeters read them. With the switch off the
// choice is only remembered and shown, and no timer starts.
void CMonitorTabPage::OnPlayback()
{
    playback_.SetCheck(TRUE);
    recording_.SetCheck(FALSE);
    playbackChosen_ = TRUE;
    StoreValue();
    if (switch_.GetCheck()) PlaybackMeters(true);
    TellMonitor(0);
    RefreshMeters();
}

void CMonitorTabPage::OnRecording()
{
    recording_.SetCheck(TRUE);
    playback_.SetCheck(FALSE);
    playbackChosen_ = FALSE;
    StoreValue();
    PlaybackMeters(false);
    TellMonitor(switch_.GetCheck() ? 1 : 0);
    RefreshMeters();
}

void CMonitorTabPage::PlaybackMeters(bool on)
{
    if (on) {
        // Killing the timer first restarts the full interval. At 128 ms the channels are read
        // about eight times a second.
        KillTimer(kMonitorTimer);
        SetTimer(kMonitorTimer, kMonitorTimerMs, nullptr);
        if (!scalesWritten_)
            for (ThmMeterCtrlWP& meter : meters_) {
                meter.SetRange(0, 100);
                meter.SetValue(0);
            }
        return;
    }
    if (built_) KillTimer(kMonitorTimer);
    for (ThmMeterCtrlWP& meter : meters_) meter.SetValue(0);
}

void CMonitorTabPage::TellMonitor(WPARAM start)
{
    // SendMessageW returns only after the notify window has handled the message, so its handler
    // can call back into this page in the meantime.
    if (notify_) ::SendMessageW(notify_, WM_KVSD_SETMONITOR, start, 0);
}

void CMonitorTabPage::ReleaseChannels()
{
    for (auto& channel : channels_) channel.Reset();
    found_ = FALSE;
}

// Searches the feature list for the levels object, then sorts its metered channels into channels_
// by their device number. Both walks end at the first index that fails. FALSE means there is no
// device, no feature list or no levels object.
BOOL CMonitorTabPage::FindChannels()
{
    ReleaseChannels();
    // Tells a ReadChannels loop that is still running that its channels have been replaced.
    ++channelGeneration_;
    if (!device_) return FALSE;
    CKIVAFeatureList list;
    if (!list.Init(device_->GetDevice(), device_->GetEndpoint()) || !list.List()) return FALSE;
    ComRef<IKVFeatureObject> levels;
    for (UINT index = 0;; ++index) {
        ComRef<IUnknown> feature;
        if (FAILED(feature.Received(list.List()->FeatureAt(index, feature.Out())))) break;
        ComRef<IKVFeatureObject> object;
        if (FAILED(feature->QueryInterface(IID_IKVSource, object.OutVoid()))) continue;
        DWORD type = 0;
        if (SUCCEEDED(object->GetType(&type)) && type == kLevelsFeatureType) {
            levels = std::move(object);
            break;
        }
    }
    if (!levels) return FALSE;
    for (UINT index = 0;; ++index) {
        ComRef<IUnknown> part;
        if (FAILED(part.Received(levels->GetSubObject(index, part.Out())))) break;
        ComRef<IKVMonitorChannel> channel;
        if (FAILED(part->QueryInterface(IID_IKVMonitorChannel, channel.OutVoid()))) continue;
        DWORD number = 0, present = 0;
        if (FAILED(channel->GetChannel(&number)) || FAILED(channel->HasMeter(&present)) || !present) continue;
        // Channels the page has no slot for are the device's mistake: they are left out.
        if (number >= kMonitorChannels) continue;
        // When two parts report the same number, the later one replaces the earlier.
        channels_[number] = std::move(channel);
        found_ = TRUE;
    }
    return TRUE;
}

void CMonitorTabPage::OnTimer(UINT_PTR id)
{
    if (id != kMonitorTimer || !built_) return;
    ReadChannels();
}

void CMonitorTabPage::ReadChannels()
{
    // The calls in the loop leave this function, and a new FindChannels during one of them would
    // release the channel objects; the changed generation then ends the loop.
    const UINT generation = channelGeneration_;
    for (UINT channel = 0; channel < kMonitorChannels; ++channel) {
        if (generation != channelGeneration_) return;
        IKVMonitorChannel* object = channels_[channel].Get();
        if (!object) continue;
        float low = 0, high = 0, value = 0;
        if (FAILED(object->MeterRange(&low, &high)) || FAILED(object->MeterValue(&value))) continue;
        // A range of -96 to 0 is shown as -72 to 0. The test that follows keeps the division below
        // from a zero span when the whole range lies at or under the floor.
        low = std::max(low, kLowestMeterDb);
        // A level without range shows nothing.
        if (!(high > low)) continue;
        if (!scalesWritten_) {
            const CString texts[4] = {Number("%.0f", high), Number("%.0f", low + (high - low) * 0.8333333),
                                      Number("%.0f", low + (high - low) * 0.6666667), Number("%.0f", low)};
            for (UINT k = 0; k < kMonitorMeters; ++k)
                if (slots_[k] == static_cast<int>(channel)) WriteScales(k, texts);
        }
        // Clamping keeps the percent within 0 to 100, also for levels below the raised floor. In
        // -72 to 0 a level of -18 gives 54 / 72 = 75 percent, which the meter shows as 39.
        value = std::clamp(value, low, high);
        const double percent = (value - low) / (high - low) * 100.0;
        SetMeterLevel(static_cast<int>(channel), static_cast<int>(std::round(percent)));
    }
    // Set after the loop, not inside it, so that each channel giving a range writes its own scale
    // in the same pass. The early return leaves it unset for the next tick.
    scalesWritten_ = TRUE;
}
