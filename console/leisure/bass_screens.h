#pragma once
// The Leisure console's two bass screens: bass management (on/off, the crossover to the subwoofer, the
// subwoofer gain switch and the subwoofer level) for configurations with a subwoofer, and bass boost
// (on/off, its level and its frequency) for those without one or for the headphones.
#include <memory>

#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/leisure/leisure_screens.h"

class CKIVABassBoost;
class CKIVABassManagement;
class CKIVAMixerFx;
class CKIVASubWooferGain;

class CBassManagementScreen final : public CLeisureScreen<7> {
public:
    explicit CBassManagementScreen(CWnd* parent = nullptr);
    ~CBassManagementScreen() override;

    void GetScreenName(CString& name) override { name = u"BassManagement"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeatures(); }

    // Both features' callback (server thread): only posts.
    static HRESULT OnFeatureEvent(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    void OnBassSwitch();
    void OnBassLabel();
    void OnGainSwitch();
    void OnGainLabel();
    void OnBack();
    LRESULT OnLevelChanging(WPARAM control, LPARAM);
    LRESULT OnLevelChanged(WPARAM control, LPARAM);
    LRESULT OnBassEvent(WPARAM code, LPARAM value);
    LRESULT OnMixerFxEvent(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void CreateFeatures();
    void ReleaseFeatures();
    void SetupControls();
    void Refresh();
    void ShowBassState();
    void ShowCrossover(BOOL setRange);
    BOOL ShowSubwooferLevel(BOOL setRange);
    void ShowSliderText(UINT slider, UINT label, const CString& text, BOOL caption, BOOL valueText);
    void EnableBassControls(BOOL on);
    void EnableControls(BOOL enable);
    void MoveSlider(WPARAM control, BOOL changing);

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    std::unique_ptr<CKIVABassManagement> m_pBass;
    UINT m_bassCookie = 0;
    std::unique_ptr<CKIVASubWooferGain> m_pGain;
    std::unique_ptr<CKIVAMixerFx> m_pMixerFx;
    UINT m_mixerFxCookie = 0;
    BOOL m_controlsEnabled = TRUE;
};

class CBassBoostScreen final : public CLeisureScreen<8> {
public:
    explicit CBassBoostScreen(CWnd* parent = nullptr);
    ~CBassBoostScreen() override;

    void GetScreenName(CString& name) override { name = u"BassBoost"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeature(); }
    // Code 5 names the screen that asked for this one: 2 the headphone endpoint screen.
    BOOL OnScreenSwitch(UINT code, LPARAM value, LPARAM extra) override;

    static HRESULT OnFeatureEvent(ULONG event, ULONG param1, ULONG param2, void* context);

    static constexpr LPARAM kFromHeadphones = 2;

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    void OnBoostSwitch();
    void OnBoostLabel();
    void OnBack();
    LRESULT OnLevelChanging(WPARAM control, LPARAM);
    LRESULT OnLevelChanged(WPARAM control, LPARAM);
    LRESULT OnBassEvent(WPARAM code, LPARAM value);
    DECLARE_MESSAGE_MAP()

private:
    void CreateFeature();
    void ReleaseFeature();
    void SetupControls();
    void Refresh();
    void ShowState();
    void ShowLevel(BOOL setRange);
    void ShowFrequency(BOOL setRange);
    void ShowSliderText(UINT slider, UINT label, const CString& text, BOOL caption, BOOL valueText);
    void EnableBoostControls(BOOL on);
    void EnableControls(BOOL enable);
    void MoveSlider(WPARAM control, BOOL changing);

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    LPARAM m_requester = 1;
    std::unique_ptr<CKIVABassBoost> m_pBoost;
    UINT m_cookie = 0;
    BOOL m_controlsEnabled = TRUE;
};
