#pragma once
// The consoles' Glintizer screen, one implementation: the enhancement's switch, its amount as a percentage
// (the slider's position itself) and a button that puts the amount in the middle of its range, following
// other clients' changes. A style gives each console's skin, control ids, strings and what it tells its
// main window.
#include <memory>

#include "console/framework/console_control_screen.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"

class CKIVAPdp;
struct IKVApi;
struct IKVEndpoint;

constexpr UINT WM_SCREEN_PDP_EVENT = WM_APP + 750;

struct PremiumStyle {
    const WCHAR* name;
    const WCHAR* section;
    const WCHAR* fallbackSection;  // tried when section does not apply
    BOOL withDevice;               // the feature of the manager's device when its endpoint has none
    UINT onSwitch, onLabel, onText;
    UINT lowLabel, lowText, highLabel, highText;
    UINT amountSlider, centreButton;
    UINT title, titleText, heading, headingText;  // 0: none
    BOOL idleTimer;                               // the screens' idle timer, restarted by the user's actions
    BOOL centreValueText;                         // the centre button writes the slider's value text too
    // Posted to the main window (the screen's grand-parent) after every click on the switch, with the state
    // the feature holds afterwards (1 or 0); 0: none.
    UINT switchMessage;
};

class CPremiumScreenBase : public CConsoleControlScreen {
public:
    CPremiumScreenBase(const PremiumStyle& style, UINT templateId, CWnd* parent);
    ~CPremiumScreenBase() override;

    void GetScreenName(CString& name) override { name = m_style.name; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeature(); }

    // The feature's callback (server thread): only posts.
    static HRESULT OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // The endpoint of the feature: the manager's first; a console may choose another.
    virtual IKVEndpoint* FeatureEndpoint();
    void OnDestroy();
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
    // The switch and the amount group as the feature holds them; FALSE (switch disabled, state 0) unread.
    BOOL ShowState(DWORD* state);
    void EnableAmountControls(BOOL on);
    void EnableControls(BOOL disable);
    void OnEnableCheck();
    void OnEnableLabel();
    void OnCentre();
    void MoveAmount(WPARAM control, BOOL changing);
    void UserActed();

    const PremiumStyle& m_style;
    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    std::unique_ptr<CKIVAPdp> m_pFeature;
    UINT m_cookie = 0;
    BOOL m_controlsEnabled = TRUE;
};
