#pragma once
// The Leisure console's speaker channel levels: one slider per speaker of the current layout, each setting
// the volume of its channel of the card's speaker endpoint. Its own writes carry an event context of its
// own, so only other programs' changes come back to it.
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/leisure/leisure_screens.h"

class CEPVolume;

// How many sliders a speaker layout uses (2 for stereo and headphones up to 8).
UINT SpeakerLayoutSliderCount(UINT layout);
// The endpoint channel a slider shows: on the four-speaker layouts of an endpoint with 8 or more channels
// the third and fourth sliders show channels 4 and 5.
UINT SpeakerSliderChannel(UINT slider, UINT layout, UINT channelCount);

// A level in dB as a slider position 0..100, linear in amplitude between the range's two amplitudes, and a
// position as the level it sets, kept inside [minDb, maxDb]. FALSE when the two amplitudes are one, which
// maps no position.
BOOL ChannelLevelToPosition(float db, float minAmplitude, float maxAmplitude, int* position);
BOOL ChannelPositionToLevel(int position, float minAmplitude, float maxAmplitude, float minDb, float maxDb, float* db);

class CSpeakerEndpointChannelScreen final : public CLeisureScreen<295> {
public:
    explicit CSpeakerEndpointChannelScreen(CWnd* parent = nullptr);
    ~CSpeakerEndpointChannelScreen() override;

    void GetScreenName(CString& name) override { name = u"CSpeakerEndpointChannelScreen"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseEndpointVolume(); }
    BOOL OnScreenSwitch(UINT code, LPARAM value, LPARAM extra) override;
    void OnScreenNotify(UINT code, LPARAM value, LPARAM a, LPARAM b) override;

    static constexpr UINT kNoLayout = 65535;
    // The names of a layout's speakers on the channel labels 30001 to 30008 of a screen's skin.
    static void SetChannelPictures(CThemeUtil& theme, UINT layout);

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    void OnBackButton();
    LRESULT OnSliderNotify(WPARAM control, LPARAM);
    LRESULT OnSliderNotify2(WPARAM control, LPARAM);
    LRESULT OnVolumeChange(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    BOOL CreateEndpointVolume();
    void ReleaseEndpointVolume();
    void InitControls();
    void InitLayout();
    void LayoutChanged(LPARAM value);
    void ShowChannelControls(UINT layout, UINT channelLimit, BOOL redraw);
    void RefreshLevels();
    BOOL ShowChannelLevel(UINT channel, UINT slider, BOOL setRange);
    // Writes the slider's position to its channel; the slider's id, or 0 when it is none of the eight.
    UINT WriteLevel(WPARAM control, int* position);
    BOOL HasAmplitudeRange() const;
    void EnableAllControls(BOOL disable);

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    BOOL m_active = TRUE;
    UINT m_layout = kNoLayout;
    UINT m_channelCount = 0;
    ComRef<CEPVolume> m_pVolume;
};
