/*
 * Shows and sets the per-channel speaker volume of a winmm mixer device through up to eight
 * sliders. OnInitDialog applies the skin, opens the mixer volume and lets Refresh read the speaker
 * configuration and the channel values. Slider messages go to WriteLevel, which changes one
 * channel in a freshly read record and writes the whole record back; mixer messages go to
 * OnVolumeChanged, which updates the positions. Both directions map sliders to channels through
 * SliderChannel, so they must keep using the same configuration. Each successful GetChannelVolumes
 * hands over an array that the caller deletes.
 */
#include "console/leisure/speaker_channel_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/thm_control_wp.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "console/leisure/speaker_endpoint_channel_screen.h"
#include "outside/faderkit/faderkit_api.h"
#include "platform/base/wide_string.h"

namespace {

constexpr UINT kChannelsBackButton = 24000;
constexpr UINT kChannelsBackLabel = 24001;
constexpr UINT kChannelsFootnote = 24002;
constexpr UINT kChannelsHeading = 30030;
// Label and slider ids are two adjacent runs, 30001 to 30008 and 30009 to 30016. Index i in both
// belongs to the same speaker, and EnableControls walks them as one range.
constexpr UINT kChannelsFirstLabel = 30001;
constexpr UINT kChannelsFirstSlider = 30009;
constexpr UINT kChannelsSliders = 8;
constexpr UINT kChannelsConfigurations = 10;

// A position's share of the slider's maximum, rounded to a whole percent.
CString ChannelsPercentOf(DWORD value, DWORD maximum)
{
    // A zero maximum gives 0% instead of a division by zero. Halves round away from zero, so 3 of
    // 8 (37.5) reads 38%.
    const long percent = maximum ? std::lround(static_cast<double>(value) * 100.0 / maximum) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%ld%%", percent);
    return CString(Utf8ToUtf16Lossy(text).c_str());
}

}  // namespace

CString ChannelPercentText(DWORD value, DWORD steps) { return ChannelsPercentOf(value, steps); }

BEGIN_MESSAGE_MAP(CSpeakerChannelScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kChannelsBackButton, OnBack)
    ON_COMMAND(kChannelsBackLabel, OnBack)
    ON_MESSAGE(MM_MIXM_LINE_CHANGE, OnLineChange)
    ON_MESSAGE(MM_MIXM_CONTROL_CHANGE, OnVolumeChanged)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnLevelChanging)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnLevelChanged)
END_MESSAGE_MAP()

CSpeakerChannelScreen::CSpeakerChannelScreen(CWnd* parent) : CLeisureScreen<6>(parent) {}

CSpeakerChannelScreen::~CSpeakerChannelScreen() { m_volume.Close(); }

BOOL CSpeakerChannelScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_controlsEnabled = TRUE;
    if (!ApplySkin() || !OpenVolume()) return FALSE;
    SetupControls();
    Refresh();
    StartIdleTimer();
    return TRUE;
}

BOOL CSpeakerChannelScreen::ApplySkin()
{
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    m_theme.SetEngine(&m_engine);
    if (m_theme.ApplyTheme(this, u"Leisure\\LeiAdv", language, FALSE)) return TRUE;
    // The plain theme name is the second try when the one in the Leisure folder does not apply.
    return m_theme.ApplyTheme(this, u"LeiAdv", language, FALSE);
}

BOOL CSpeakerChannelScreen::OpenVolume()
{
    // Without a manager the index stays 0, and that mixer device is opened.
    UINT index = 0;
    if (manager_) manager_->GetMixerDeviceIndex(0, &index);
    return m_volume.Open(index, m_hWnd) == MMSYSERR_NOERROR;
}

void CSpeakerChannelScreen::SetupControls()
{
    m_theme.SetLabelTextRes(kChannelsBackLabel, 186, TRUE);
    CString format, target, text;
    format.LoadString(170);
    target.LoadString(59);
    text.Format(format, static_cast<LPCWSTR>(target));
    m_theme.SetButtonText30(kChannelsBackButton, text);
    m_theme.SetLabelTextRes(kChannelsHeading, 163, TRUE);
    m_theme.SetLabelTextRes(kChannelsFootnote, 194, TRUE);
}

UINT CSpeakerChannelScreen::SliderChannel(UINT slider, UINT count) const
{
    return SpeakerSliderChannel(slider, m_configuration, count);
}

void CSpeakerChannelScreen::ShowChannelValues(const MasterChannelVolumes& record, BOOL setRange)
{
    const UINT sliders = std::min<UINT>(record.channels, kChannelsSliders);
    for (UINT i = 0; i < sliders; ++i) {
        ZonScrollBarWP bar;
        if (!m_theme.AttachControl(bar, kChannelsFirstSlider + i)) continue;
        // In configuration 1 with 8 channels, slider 2 shows values[4]; with 4 channels it shows
        // values[2].
        const DWORD value = record.values[SliderChannel(i, record.channels)];
        if (setRange) bar.SetRange(0, static_cast<int>(record.steps));
        bar.SetPos(static_cast<int>(value));
        if (setRange) bar.SetStep(5);
        const CString text = ChannelPercentText(value, record.steps);
        m_theme.SetButtonText30(kChannelsFirstSlider + i, text);
        bar.SetValueText(text);
    }
}

void CSpeakerChannelScreen::Refresh()
{
    if (!m_theme.HasEngine()) return;
    int configuration = kNoConfiguration;
    // A failed read is set back to kNoConfiguration, which makes ShowChannels return early, while
    // m_configuration keeps the last known value for the channel mapping.
    if (manager_ && GetSpeakerConfig(manager_->GetDeviceApi(), &configuration)) m_configuration = static_cast<UINT>(configuration);
    else configuration = kNoConfiguration;
    MasterChannelVolumes record{kMasterChannelVolumesSize, 0, 0, nullptr};
    if (m_volume.GetChannelVolumes(&record) == 0) {
        ShowChannelValues(record, TRUE);
        m_channelCount = record.channels;
        delete[] record.values;
    }
    ShowChannels(static_cast<UINT>(configuration), m_channelCount, FALSE);
}

void CSpeakerChannelScreen::ShowChannels(UINT configuration, UINT count, BOOL redraw)
{
    if (!m_theme.HasEngine() || configuration >= kChannelsConfigurations || count == 0) return;
    // Neither count may be exceeded: a six-speaker configuration on a two-channel line shows two
    // sliders.
    const UINT shown = std::min(count, SpeakerLayoutSliderCount(configuration));
    for (UINT i = 0; i < kChannelsSliders; ++i) {
        m_theme.SetLabelFlag1(kChannelsFirstLabel + i, i < shown, FALSE);
        m_theme.SetScrollBarFlag1(kChannelsFirstSlider + i, i < shown, FALSE);
    }
    CSpeakerEndpointChannelScreen::SetChannelPictures(m_theme, configuration);
    if (redraw) m_engine.Redraw();
}

BOOL CSpeakerChannelScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_controlsEnabled) EnableControls(TRUE);
        ShowWindow(SW_SHOW);
    } else {
        // Hiding only disables the controls; the window itself is not hidden here.
        EnableControls(FALSE);
    }
    return TRUE;
}

void CSpeakerChannelScreen::EnableControls(BOOL enable)
{
    m_controlsEnabled = enable;
    for (UINT id = kChannelsFirstLabel; id < kChannelsFirstSlider + kChannelsSliders; ++id) m_engine.EnableControl(enable, id, FALSE);
    m_engine.Redraw();
}

void CSpeakerChannelScreen::OnScreenNotify(UINT code, LPARAM p1, LPARAM, LPARAM record)
{
    if (!GetSafeHwnd()) return;
    // Code 5 carries the new configuration, so an unchanged one costs no refresh. Code 977 carries
    // a mixer record, whose control id is posted as the message winmm would send, so
    // OnVolumeChanged handles both sources.
    if (code == 5 && static_cast<UINT>(p1) != m_configuration) Refresh();
    else if (code == 977 && record)
        PostMessage(MM_MIXM_CONTROL_CHANGE, 0, static_cast<LPARAM>(reinterpret_cast<const MixerCtrlInfo*>(record)->controlId));
}

void CSpeakerChannelScreen::OnDestroy()
{
    CDialog::OnDestroy();
    StopIdleTimer();
    m_volume.Close();
    m_theme.Detach();
}

void CSpeakerChannelScreen::OnBack()
{
    PostGoToScreen(this, manager_ && manager_->IsCoreAudioPresent() ? kScreenSpeakerEndpoint : kScreenSpeakers, 0);
}

LRESULT CSpeakerChannelScreen::OnVolumeChanged(WPARAM, LPARAM controlId)
{
    UINT id = 0;
    // Changes of the device's other mixer controls arrive here too; only the volume's own control
    // id leads to a read.
    if (m_volume.GetControlId(&id) != 0 || static_cast<UINT>(controlId) != id) return 0;
    MasterChannelVolumes record{kMasterChannelVolumesSize, 0, 0, nullptr};
    if (m_volume.GetChannelVolumes(&record) != 0) return 0;
    ShowChannelValues(record, FALSE);
    delete[] record.values;
    return 0;
}

// Turns a slider's position into its channel's volume. The other channels are written back as just
// read, so only the one value changes. A control outside the eight sliders is ignored.
void CSpeakerChannelScreen::WriteLevel(WPARAM control, BOOL changing)
{
    ZonScrollBarWP bar;
    if (!control || !bar.Attach(reinterpret_cast<IThemeControl*>(control))) return;
    const UINT id = bar.GetId();
    if (id < kChannelsFirstSlider || id >= kChannelsFirstSlider + kChannelsSliders) return;
    int minimum = 0, maximum = 0;
    bar.GetRange(&minimum, &maximum);
    const int position = static_cast<int>(bar.GetPos());
    MasterChannelVolumes record{kMasterChannelVolumesSize, 0, 0, nullptr};
    if (m_volume.GetChannelVolumes(&record) != 0) return;
    const UINT channel = SliderChannel(id - kChannelsFirstSlider, record.channels);
    if (channel < record.channels) {
        // A negative position would wrap to a huge DWORD, so it is raised to 0.
        record.values[channel] = static_cast<DWORD>(std::max(position, 0));
        const CString text = ChannelsPercentOf(record.values[channel], static_cast<DWORD>(std::max(maximum, 0)));
        // While the slider moves, the text is set through the theme; once it settles, it becomes
        // the bar's value text.
        if (changing) m_theme.SetButtonText30(id, text);
        else bar.SetValueText(text);
        m_volume.SetChannelVolumes(record);
    }
    delete[] record.values;
}

LRESULT CSpeakerChannelScreen::OnLevelChanging(WPARAM control, LPARAM)
{
    WriteLevel(control, TRUE);
    RestartIdleTimer();
    return 0;
}

LRESULT CSpeakerChannelScreen::OnLevelChanged(WPARAM control, LPARAM)
{
    WriteLevel(control, FALSE);
    RestartIdleTimer();
    return 0;
}
