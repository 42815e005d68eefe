#pragma once
// The Leisure Glintizer screen: the enhancement's switch, its amount as a percentage and a button that
// puts the amount in the middle of its range, following other clients' changes.
#include <memory>

#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/leisure/leisure_screens.h"

class CKIVAPdp;

constexpr UINT WM_SCREEN_PDP_EVENT = WM_APP + 750;

class CVYRPremiumScreen final : public CLeisureScreen<55> {
public:
    explicit CVYRPremiumScreen(CWnd* parent = nullptr);
    ~CVYRPremiumScreen() override;

    void GetScreenName(CString& name) override { name = u"VYR Premium"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeature(); }

    // The feature's callback (server thread): only posts.
    static HRESULT OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    void OnEnableCheck();
    void OnEnableLabel();
    void OnCentre();
    LRESULT OnAmountChanging(WPARAM control, LPARAM);
    LRESULT OnAmountChanged(WPARAM control, LPARAM);
    LRESULT OnFeatureEvent(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    BOOL ApplySkin();
    BOOL CreateFeature();
    void ReleaseFeature();
    void SetupLabels();
    void RefreshControls(BOOL setRange);
    BOOL ShowState();
    void EnableAmountControls(BOOL on);
    void EnableControls(BOOL disable);
    void MoveAmount(WPARAM control, BOOL changing);

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    std::unique_ptr<CKIVAPdp> m_pFeature;
    UINT m_cookie = 0;
    BOOL m_controlsEnabled = TRUE;
};
