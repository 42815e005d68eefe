#pragma once
// The classic headphone-volume popup: one dial over the mixer effects' two headphone values, shown by the
// main window beside its headphone button and hidden as soon as it loses activation.
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/leisure/leisure_screens.h"

class CKIVAMixerFx;

class CHeadphoneVolScreen final : public CHeadphoneVolumeScreenBase<kScreenClassicHeadphoneVolume> {
public:
    explicit CHeadphoneVolScreen(CWnd* parent = nullptr);
    ~CHeadphoneVolScreen() override;

    void GetScreenName(CString& name) override { name = u"HeadphoneVol"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeature(); }

    // The feature's callback (server thread): posts the mixer-effects event to the popup's window.
    static HRESULT OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    BOOL ApplySkin();
    BOOL AttachFeature();
    void SetupControls();
    void RefreshDial();
    void SetVolume(int value);
    BOOL ResumeNotify();
    void EnableControls(BOOL hidden);
    void ReleaseFeature();
    LRESULT OnKnobScroll(WPARAM, LPARAM);
    void OnToolTipText(NMHDR* header, LRESULT* result);
    LRESULT OnVolumeEvent(WPARAM, LPARAM);

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    CKIVAMixerFx* m_pFeature = nullptr;
    UINT m_cookie = 0;
    BOOL m_bShown = TRUE;
    // FALSE while the user drags the dial: the card's events then leave it alone.
    BOOL m_bFollow = TRUE;
};
