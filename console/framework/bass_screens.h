#pragma once
// The consoles' two bass screens, one implementation each: bass management (on/off, the crossover to the
// subwoofer, the subwoofer gain switch and, on some consoles, a subwoofer level) for configurations with a
// subwoofer, and bass boost (on/off, its level and its frequency) for those without one. A style gives each
// console's skin, control ids, strings and the endpoint of the feature.
#include <memory>

#include "console/framework/console_control_screen.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"

class CKIVABassBoost;
class CKIVABassManagement;
class CKIVAMixerFx;
class CKIVASubWooferGain;
struct IKVEndpoint;

constexpr UINT WM_SCREEN_BASS_EVENT = WM_APP + 795;

struct BassManagementStyle {
    const WCHAR* section;
    const WCHAR* fallbackSection;  // tried when section does not apply; nullptr: none
    // The feature on the manager's first endpoint, else on the speakers (else the digital output).
    BOOL firstEndpoint;
    UINT onSwitch, onLabel, onText;
    UINT crossoverSlider, crossoverText, crossoverHeading, crossoverHeadingText;
    UINT gainSwitch, gainLabel;
    UINT gainFormat;    // a format of an integer (the gain's top) and a text (the decibel unit)
    BOOL gainWhole;     // the top's integer part, else the nearest integer
    BOOL gainDisabled;  // a gain that cannot be read disables its switch and label, else hides them
    // The mixer effects' subwoofer level; 0: none (no mixer-effects feature).
    UINT levelSlider, levelText, levelHeading, levelHeadingText;
    UINT title, titleText;  // 0: none
    UINT hiddenScrollBar;   // hidden at set-up; 0: none
    UINT dbText, hzText;
};

struct BassBoostStyle {
    const WCHAR* section;
    const WCHAR* fallbackSection;
    BOOL firstEndpoint;
    // Without its skin or its feature the screen is not set up: OnInitDialog FALSE.
    BOOL needsFeature;
    UINT onSwitch, onLabel, onText;
    UINT levelSlider, levelText, levelHeading, levelHeadingText;
    const WCHAR* levelHeadingSuffix;  // after the heading's string; nullptr: none
    UINT frequencySlider, frequencyText, frequencyHeading, frequencyHeadingText;
    UINT title, titleText;
    UINT dbText, hzText;
};

class CBassManagementScreenBase : public CConsoleControlScreen {
public:
    CBassManagementScreenBase(const BassManagementStyle& style, UINT templateId, CWnd* parent);
    ~CBassManagementScreenBase() override;

    void GetScreenName(CString& name) override { name = u"BassManagement"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeatures(); }

    // Both features' callback (server thread): only posts.
    static HRESULT OnFeatureEvent(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // The console's own texts after the screen's.
    virtual void SetupMoreControls() {}
    void OnDestroy();
    LRESULT OnLevelChanging(WPARAM control, LPARAM);
    LRESULT OnLevelChanged(WPARAM control, LPARAM);
    LRESULT OnBassEvent(WPARAM code, LPARAM value);
    LRESULT OnMixerFxEvent(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};

private:
    void OnBassSwitch();
    void OnGainSwitch();
    void CreateFeatures();
    void ReleaseFeatures();
    void SetupControls();
    void Refresh();
    void ShowBassState();
    void ShowCrossover(BOOL setRange);
    BOOL ShowSubwooferLevel(BOOL setRange);
    void EnableBassControls(BOOL on);
    void EnableControls(BOOL enable);
    void MoveSlider(WPARAM control, BOOL changing);

    const BassManagementStyle& m_style;
    std::unique_ptr<CKIVABassManagement> m_pBass;
    UINT m_bassCookie = 0;
    std::unique_ptr<CKIVASubWooferGain> m_pGain;
    std::unique_ptr<CKIVAMixerFx> m_pMixerFx;
    UINT m_mixerFxCookie = 0;
    BOOL m_controlsEnabled = TRUE;
};

class CBassBoostScreenBase : public CConsoleControlScreen {
public:
    CBassBoostScreenBase(const BassBoostStyle& style, UINT templateId, CWnd* parent);
    ~CBassBoostScreenBase() override;

    void GetScreenName(CString& name) override { name = u"BassBoost"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeature(); }

    static HRESULT OnFeatureEvent(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    virtual void SetupMoreControls() {}
    // The endpoint of the feature, by the style; a console may choose another first.
    virtual IKVEndpoint* FeatureEndpoint();
    void OnDestroy();
    LRESULT OnLevelChanging(WPARAM control, LPARAM);
    LRESULT OnLevelChanged(WPARAM control, LPARAM);
    LRESULT OnBassEvent(WPARAM code, LPARAM value);
    DECLARE_MESSAGE_MAP()

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};

private:
    void OnBoostSwitch();
    BOOL CreateFeature();
    void ReleaseFeature();
    void SetupControls();
    void Refresh();
    void ShowState();
    void ShowLevel(BOOL setRange);
    void ShowFrequency(BOOL setRange);
    void EnableBoostControls(BOOL on);
    void EnableControls(BOOL enable);
    void MoveSlider(WPARAM control, BOOL changing);

    const BassBoostStyle& m_style;
    std::unique_ptr<CKIVABassBoost> m_pBoost;
    UINT m_cookie = 0;
    BOOL m_controlsEnabled = TRUE;
};
