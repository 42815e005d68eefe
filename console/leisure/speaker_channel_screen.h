#pragma once
// The Leisure console's speaker channel levels of the classic device: one slider per channel of the winmm
// mixer's speaker volume, as many as the speaker configuration has speakers, each setting its channel.
#include "console/framework/master_vol_ex.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/leisure/leisure_screens.h"

// A channel value in steps as the "%d%%" text of its share of the step count (0% when there are none).
CString ChannelPercentText(DWORD value, DWORD steps);

class CSpeakerChannelScreen final : public CLeisureScreen<6> {
public:
    explicit CSpeakerChannelScreen(CWnd* parent = nullptr);
    ~CSpeakerChannelScreen() override;

    void GetScreenName(CString& name) override { name = u"Notebook Playback"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { m_volume.Close(); }
    void OnScreenNotify(UINT code, LPARAM p1, LPARAM p2, LPARAM record) override;

    static constexpr UINT kNoConfiguration = 65535;

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    void OnBack();
    LRESULT OnLineChange(WPARAM, LPARAM) { return 0; }
    LRESULT OnVolumeChanged(WPARAM, LPARAM controlId);
    LRESULT OnLevelChanging(WPARAM control, LPARAM);
    LRESULT OnLevelChanged(WPARAM control, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    BOOL ApplySkin();
    BOOL OpenVolume();
    void SetupControls();
    void Refresh();
    // Each shown slider at its channel's value; the range and step too when asked.
    void ShowChannelValues(const MasterChannelVolumes& record, BOOL setRange);
    void ShowChannels(UINT configuration, UINT count, BOOL redraw);
    // The channel a slider shows: on quad and 4.0 side over 8 or more channels the third and fourth show
    // channels 4 and 5.
    UINT SliderChannel(UINT slider, UINT count) const;
    void WriteLevel(WPARAM control, BOOL changing);
    void EnableControls(BOOL enable);

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    CMasterVolEx m_volume;
    UINT m_configuration = kNoConfiguration;
    UINT m_channelCount = 0;
    BOOL m_controlsEnabled = TRUE;
};
