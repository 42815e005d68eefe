#pragma once
// The headphone endpoint's volume panel: a dial and a mute button over the headphones' endpoint volume,
// following others' changes; the main window's headphone button shows it as a popup that hides itself when
// it loses activation.
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/leisure/leisure_screens.h"

class CEPVolume;

class CHeadphoneEndpointVolScreen final : public CHeadphoneVolumeScreenBase<296> {
public:
    static constexpr UINT kLabel = 55001;
    static constexpr UINT kDial = 55002;
    static constexpr UINT kMuteButton = 24000;

    explicit CHeadphoneEndpointVolScreen(CWnd* parent = nullptr);
    ~CHeadphoneEndpointVolScreen() override;

    void GetScreenName(CString& name) override { name = u"Headphone Endpoint Volume"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseVolume(); }

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDestroy();
    void OnMuteButton();
    LRESULT OnKnobScroll(WPARAM dial, LPARAM request);
    void OnTooltip(NMHDR* header, LRESULT* result);
    LRESULT OnVolumeNotify(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    BOOL InitVolume();
    void ReleaseVolume();
    void Refresh();
    void SetVolume(int position);
    void EnableAllControls(BOOL disable);

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    BOOL m_controlsEnabled = TRUE;
    BOOL m_notDragging = TRUE;  // FALSE while the user drags the dial
    ComRef<CEPVolume> m_pVolume;
};
