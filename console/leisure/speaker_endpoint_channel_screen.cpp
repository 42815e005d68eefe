/*
 * Shows and sets the channel levels of the speaker endpoint through Core Audio, on sliders that
 * run from 0 to 100. Levels are in decibels while positions are a linear share of the amplitude
 * range, so two helpers convert both ways. OnInitDialog opens the endpoint volume, then InitLayout
 * picks the visible controls and RefreshLevels reads the channel count and levels; a volume
 * notification calls RefreshLevels again. WriteLevel carries slider moves to the endpoint.
 * CSpeakerChannelScreen also uses the slider count, the slider mapping and SetChannelPictures, so
 * a change to them reaches that screen too.
 */
#include "console/leisure/speaker_endpoint_channel_screen.h"

#include <algorithm>
#include <cmath>

#include "console/framework/console_mgr_base.h"
#include "console/framework/device_utilities.h"
#include "console/framework/ep_volume.h"
#include "console/framework/zon_control_wp.h"
#include "console/leisure/leisure_event_contexts.h"
#include "console/leisure/leisure_mode_wnd.h"
#include "platform/base/wide_string.h"
#include "platform/com/com_runtime.h"
#include "platform/ks/ks_guids.h"

namespace {

constexpr UINT kChannelBackButton = 24000;
constexpr UINT kChannelBackLabel = 24001;
constexpr UINT kChannelNote = 24002;
constexpr UINT kChannelTitle = 30030;
constexpr UINT kFirstSpeakerLabel = 30001;
// Slider i and label i belong to the same speaker, so kSpeakerNames and the loops below use one
// index from 0 to 7 for both id runs.
constexpr UINT kFirstLevelSlider = 30009;
constexpr UINT kLevelSliders = 8;
constexpr UINT kSpeakerScreen = 200;
constexpr UINT kBackFormat = 170;
constexpr UINT kBackTarget = 109;
constexpr UINT kChannelLabelTexts[][2] = {{kChannelBackLabel, 186}, {kChannelTitle, 163}, {kChannelNote, 194}};
constexpr UINT kVolumeIdChars = 260;
constexpr LONG_PTR kLevelStep = 5;
constexpr UINT kLayouts = 10;
constexpr UINT kLayoutUnnamed = 6;

// Speaker names of each layout in slider order (0: the label keeps its text).
constexpr UINT kSpeakerNames[kLayouts][kLevelSliders] = {
    {195, 196},                               // stereo
    {197, 198, 202, 203},                     // quad
    {197, 198, 199, 204, 202, 203},           // 5.1
    {197, 198, 199, 204, 202, 203, 205},      // 6.1
    {197, 198, 199, 204, 202, 203, 200, 201}, // 7.1
    {195, 196},                               // headphones
    {},                                       // no names of its own
    {197, 198, 200, 201},                     // 4.0 side
    {197, 198, 199, 204, 200, 201},           // 5.1 side
    {197, 198, 199, 204, 200, 201, 205},      // 6.1 side
};

bool IsFourSpeakerLayout(UINT layout) { return layout == 1 || layout == 7; }

}  // namespace

UINT SpeakerLayoutSliderCount(UINT layout)
{
    switch (layout) {
    case 0:
    case 5: return 2;
    case 1:
    case 7: return 4;
    case 2:
    case 8: return 6;
    case 3:
    case 9: return 7;
    // Layouts 4 and 6 and any unknown number get all eight sliders.
    default: return kLevelSliders;
    }
}

// Decibels become amplitude by 10^(db / 20), then a share of the range, rounded by adding 0.5.
// With a range of 0 to 1, -20 dB is amplitude 0.1 and gives position 10. On FALSE, position is
// left untouched.
BOOL ChannelLevelToPosition(float db, float minAmplitude, float maxAmplitude, int* position)
{
    // Equal ends would divide by zero.
    if (maxAmplitude == minAmplitude) return FALSE;
    *position = static_cast<int>((std::pow(10.0, db * 0.05) - minAmplitude) * 100.0 / (maxAmplitude - minAmplitude) + 0.5);
    return TRUE;
}

BOOL ChannelPositionToLevel(int position, float minAmplitude, float maxAmplitude, float minDb, float maxDb, float* db)
{
    if (maxAmplitude == minAmplitude) return FALSE;
    const double amplitude = minAmplitude + (maxAmplitude - minAmplitude) * position * 0.01;
    // With minAmplitude 0, position 0 gives a logarithm of minus infinity, which the clamp below
    // turns into minDb. Position 50 in a range of 0 to 1 gives amplitude 0.5, about -6.02 dB.
    float level = static_cast<float>(20.0 * std::log10(amplitude));
    if (level < minDb) level = minDb;
    if (level > maxDb) level = maxDb;
    *db = level;
    return TRUE;
}

UINT SpeakerSliderChannel(UINT slider, UINT layout, UINT channelCount)
{
    // With eight or more channels, sliders 2 and 3 of a four-speaker layout stand for channels 4
    // and 5; with four channels each slider keeps its own number. Reading and writing must both
    // follow this, or a slider would set a channel other than the one it shows.
    if (IsFourSpeakerLayout(layout) && channelCount >= 8 && (slider == 2 || slider == 3)) return slider + 2;
    return slider;
}

BEGIN_MESSAGE_MAP(CSpeakerEndpointChannelScreen, CConsoleControlScreen)
    ON_WM_DESTROY()
    ON_COMMAND(kChannelBackButton, OnBackButton)
    ON_COMMAND(kChannelBackLabel, OnBackButton)
    ON_MESSAGE(WM_ZONSCROLL_B201, OnSliderNotify)
    ON_MESSAGE(WM_ZONSCROLL_B202, OnSliderNotify2)
    ON_MESSAGE(WM_CEPVOLUME_NOTIFY, OnVolumeChange)
END_MESSAGE_MAP()

CSpeakerEndpointChannelScreen::CSpeakerEndpointChannelScreen(CWnd* parent) : CLeisureScreen<295>(parent) {}

CSpeakerEndpointChannelScreen::~CSpeakerEndpointChannelScreen() { ReleaseEndpointVolume(); }

BOOL CSpeakerEndpointChannelScreen::OnInitDialog()
{
    CConsoleControlScreen::OnInitDialog();
    m_active = TRUE;
    m_theme.SetEngine(&m_engine);
    const LANGID language = manager_ ? manager_->GetLanguage() : 1033;
    if (!m_theme.ApplyTheme(this, u"Leisure\\LeiAdv", language, FALSE) || !CreateEndpointVolume()) return FALSE;
    InitControls();
    InitLayout();
    StartIdleTimer();
    return TRUE;
}

void CSpeakerEndpointChannelScreen::OnDestroy()
{
    CDialog::OnDestroy();
    StopIdleTimer();
    ReleaseEndpointVolume();
    m_theme.Detach();
}

BOOL CSpeakerEndpointChannelScreen::ShowScreen(BOOL show)
{
    if (!GetSafeHwnd()) return TRUE;
    if (show) {
        if (!m_active) EnableAllControls(FALSE);
        ShowWindow(SW_SHOW);
    } else {
        EnableAllControls(TRUE);
    }
    return TRUE;
}

BOOL CSpeakerEndpointChannelScreen::OnScreenSwitch(UINT code, LPARAM value, LPARAM)
{
    if (code == 5) LayoutChanged(value);
    return TRUE;
}

void CSpeakerEndpointChannelScreen::OnScreenNotify(UINT code, LPARAM value, LPARAM, LPARAM)
{
    if (code == 5) LayoutChanged(value);
}

void CSpeakerEndpointChannelScreen::LayoutChanged(LPARAM value)
{
    if (static_cast<UINT>(value) == m_layout) return;
    ShowChannelControls(static_cast<UINT>(value), m_channelCount, FALSE);
    // Stored before RefreshLevels, which picks the channels of sliders 2 and 3 by m_layout. A
    // layout of 10 or more changes no visible control, yet is stored too.
    m_layout = static_cast<UINT>(value);
    RefreshLevels();
}

BOOL CSpeakerEndpointChannelScreen::CreateEndpointVolume()
{
    if (!manager_) return FALSE;
    WCHAR id[kVolumeIdChars] = {};
    IKVEndpoint* speakers = manager_->FindEndpointByType(KSNODETYPE_SPEAKER);
    // No speaker endpoint: a screen that shows nothing rather than none.
    if (!speakers || !GetComObjectIdString(speakers, id, kVolumeIdChars)) return TRUE;
    // The same context GUID goes with SetChannelVolumeLevel in WriteLevel. Core Audio returns it
    // with the change notification, which lets a listener tell this screen's own changes from
    // others.
    m_pVolume = OpenEndpointVolume(id, kLeisureSpeakerChannelEventContext, 1, 1, m_hWnd, WM_CEPVOLUME_NOTIFY);
    if (!m_pVolume) return FALSE;
    return TRUE;
}

void CSpeakerEndpointChannelScreen::ReleaseEndpointVolume() { CloseEndpointVolume(m_pVolume); }

void CSpeakerEndpointChannelScreen::InitControls()
{
    CString target;
    target.LoadString(kBackTarget);
    CString text;
    text.Format(kBackFormat, static_cast<LPCWSTR>(target));
    m_theme.SetButtonText30(kChannelBackButton, text);
    for (const auto& [id, string] : kChannelLabelTexts) m_theme.SetLabelTextRes(id, string, TRUE);
}

void CSpeakerEndpointChannelScreen::InitLayout()
{
    if (m_theme.HasEngine()) {
        IKVEndpoint* speakers = manager_ ? manager_->FindEndpointByType(KSNODETYPE_SPEAKER) : nullptr;
        int layout = 0;
        if (speakers && GetSpeakerConfig(speakers, &layout)) {
            // The full slider count serves as the limit because RefreshLevels, which reads the
            // channel count, runs only afterwards.
            ShowChannelControls(static_cast<UINT>(layout), kLevelSliders, FALSE);
            m_layout = static_cast<UINT>(layout);
        }
    }
    RefreshLevels();
}

void CSpeakerEndpointChannelScreen::ShowChannelControls(UINT layout, UINT channelLimit, BOOL redraw)
{
    if (!m_theme.HasEngine() || layout >= kLayouts || channelLimit == 0) return;
    // A 5.1 layout on a two-channel endpoint shows two sliders.
    const UINT shown = std::min(SpeakerLayoutSliderCount(layout), channelLimit);
    for (UINT i = 0; i < kLevelSliders; ++i) {
        m_theme.SetLabelFlag1(kFirstSpeakerLabel + i, i < shown, FALSE);
        m_theme.SetScrollBarFlag1(kFirstLevelSlider + i, i < shown, FALSE);
    }
    SetChannelPictures(m_theme, layout);
    if (redraw) m_engine.Redraw();
}

void CSpeakerEndpointChannelScreen::SetChannelPictures(CThemeUtil& theme, UINT layout)
{
    // Layouts past the table are turned away before they index it, and the labels of the unnamed
    // layout keep their text.
    if (layout >= kLayouts || layout == kLayoutUnnamed) return;
    for (UINT i = 0; i < kLevelSliders; ++i)
        if (kSpeakerNames[layout][i]) theme.SetLabelTextRes(kFirstSpeakerLabel + i, kSpeakerNames[layout][i], TRUE);
}

// A range whose two ends are one amplitude maps no position: the sliders stay out of reach.
BOOL CSpeakerEndpointChannelScreen::HasAmplitudeRange() const
{
    return m_pVolume && m_pVolume->linearMax != m_pVolume->linearMin;
}

void CSpeakerEndpointChannelScreen::RefreshLevels()
{
    if (!m_pVolume) return;
    m_channelCount = 0;
    // A failed call counts as no channels, and the sliders then keep what they last showed.
    if (!m_pVolume->endpointVolume || FAILED(m_pVolume->endpointVolume->GetChannelCount(&m_channelCount))) m_channelCount = 0;
    if (m_channelCount == 0) return;
    if (!HasAmplitudeRange()) {
        // Without a range no position can be worked out, so the sliders are disabled instead of
        // showing a false level.
        for (UINT i = 0; i < kLevelSliders; ++i) m_engine.EnableControl(FALSE, kFirstLevelSlider + i, FALSE);
        m_engine.Redraw();
        return;
    }
    // Channels past the eighth have no slider.
    for (UINT c = 0; c < m_channelCount && c < kLevelSliders; ++c) ShowChannelLevel(c, c, TRUE);
    // The loop above gave sliders 2 and 3 their range along with channels 2 and 3. This second
    // pass replaces position and text with those of channels 4 and 5, matching
    // SpeakerSliderChannel.
    if (IsFourSpeakerLayout(m_layout) && m_channelCount >= 8) {
        ShowChannelLevel(4, 2, FALSE);
        ShowChannelLevel(5, 3, FALSE);
    }
}

BOOL CSpeakerEndpointChannelScreen::ShowChannelLevel(UINT channel, UINT slider, BOOL setRange)
{
    float level = 0.0f;
    // A level that cannot be read or mapped returns before the bar is touched.
    if (FAILED(m_pVolume->endpointVolume->GetChannelVolumeLevel(channel, &level))) return FALSE;
    int position = 0;
    if (!ChannelLevelToPosition(level, m_pVolume->linearMin, m_pVolume->linearMax, &position)) return FALSE;
    ZonScrollBarWP bar;
    if (!m_theme.AttachControl(bar, kFirstLevelSlider + slider)) return FALSE;
    if (setRange) bar.SetRange(0, 100);
    bar.SetPos(position);
    if (setRange) bar.SetStep(kLevelStep);
    const CString text = SliderPercentText(position);
    bar.SetText30(text);
    bar.SetValueText(text);
    return TRUE;
}

// Returns the slider's id, or 0 when the control is not one of the eight, which callers take as a
// sign to skip the text. The id comes back even when no level could be written, so the text still
// follows the slider.
UINT CSpeakerEndpointChannelScreen::WriteLevel(WPARAM control, int* position)
{
    ZonScrollBarWP bar;
    if (!control || !bar.Attach(reinterpret_cast<IThemeControl*>(control))) return 0;
    const UINT id = bar.GetId();
    if (id < kFirstLevelSlider || id >= kFirstLevelSlider + kLevelSliders) return 0;
    *position = static_cast<int>(bar.GetPos());
    const UINT channel = SpeakerSliderChannel(id - kFirstLevelSlider, m_layout, m_channelCount);
    float level = 0.0f;
    if (m_pVolume && m_pVolume->endpointVolume &&
        ChannelPositionToLevel(*position, m_pVolume->linearMin, m_pVolume->linearMax, m_pVolume->rangeMin, m_pVolume->rangeMax, &level))
        m_pVolume->endpointVolume->SetChannelVolumeLevel(channel, level, &kLeisureSpeakerChannelEventContext);
    return id;
}

LRESULT CSpeakerEndpointChannelScreen::OnSliderNotify(WPARAM control, LPARAM)
{
    int position = 0;
    if (const UINT id = WriteLevel(control, &position)) m_theme.SetButtonText30(id, SliderPercentText(position));
    RestartIdleTimer();
    return 0;
}

LRESULT CSpeakerEndpointChannelScreen::OnSliderNotify2(WPARAM control, LPARAM)
{
    int position = 0;
    if (const UINT id = WriteLevel(control, &position)) {
        ZonScrollBarWP bar;
        if (m_theme.AttachControl(bar, id)) bar.SetValueText(SliderPercentText(position));
    }
    return 0;
}

LRESULT CSpeakerEndpointChannelScreen::OnVolumeChange(WPARAM, LPARAM)
{
    // The message's parameters are not used: the channels that have a slider are all read again.
    RefreshLevels();
    return 0;
}

void CSpeakerEndpointChannelScreen::OnBackButton() { PostGoToScreen(this, kSpeakerScreen); }

// The parameter is inverted: TRUE disables and FALSE enables, and m_active holds the opposite.
void CSpeakerEndpointChannelScreen::EnableAllControls(BOOL disable)
{
    m_active = !disable;
    // An open volume without an amplitude range keeps its sliders disabled even when the screen is
    // shown again, in line with RefreshLevels. With no volume they follow the labels.
    const BOOL levels = !m_pVolume || HasAmplitudeRange();
    for (UINT i = 0; i < kLevelSliders; ++i) {
        m_engine.EnableControl(!disable, kFirstSpeakerLabel + i, FALSE);
        m_engine.EnableControl(!disable && levels, kFirstLevelSlider + i, FALSE);
    }
    m_engine.Redraw();
}
