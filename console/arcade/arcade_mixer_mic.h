#pragma once
// The microphone section of the Arcade console's two mixers: the volume levelling on/off, the environmental
// reverb on/off with its level, and the microphone mix, which can be moved only while the reverb is on.
#include <memory>

#include "console/framework/feature_screen_messages.h"
#include "console/framework/kiva_mixer.h"
#include "console/framework/kiva_orb.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"

class CWnd;
class ZonScrollBarWP;
struct IKVApi;
struct IKVEndpoint;

namespace arcade {

// The microphone mix's title, slider and percentage, enabled or not.
void EnableMicMixControls(ThemeEngineWP& engine, BOOL enable, BOOL redraw);

class CMixerMicSection {
public:
    CMixerMicSection(ThemeEngineWP& engine, CThemeUtil& theme) : m_engine(engine), m_theme(theme) {}
    ~CMixerMicSection();
    CMixerMicSection(const CMixerMicSection&) = delete;
    CMixerMicSection& operator=(const CMixerMicSection&) = delete;

    // The features' callback (server thread): posts the screen window (context) the section's messages.
    static HRESULT OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context);

    // The three features on the device and endpoint, each kept only when it works and is advised to screen.
    void Attach(IKVApi* device, IKVEndpoint* endpoint, CWnd* screen);
    // The labels of the switches and the microphone mix's title.
    void SetupLabels();
    // The switches, the level and the microphone mix as the features hold them.
    void Refresh();
    // 30021, 30022, 30031, 30009; FALSE for other ids.
    BOOL OnCommand(UINT id);
    // 30011 and 30018 moved; FALSE for other sliders.
    BOOL OnSlider(ZonScrollBarWP& slider, bool changing);
    void OnAGCEvent(WPARAM code, LPARAM value);
    void OnEnvironmentEvent(WPARAM code, LPARAM value);
    void OnMicMixEvent();
    // Shown again: the features advised where no registration is held; hidden: every registration ended.
    void Advise();
    void Unadvise();
    void Release();

private:
    void EnableEnvironmentControls(BOOL enable, BOOL redraw);
    void HideEnvironment(BOOL redraw);
    // The environment's level at its slider and texts.
    void ShowEnvironmentLevel(BOOL setRange);
    void ShowMicMix(BOOL setRange);
    void ShowEnvironmentState(BOOL on);
    BOOL ReadEnvironmentState(BOOL* on) const;
    void OnLevellingSwitch();
    void OnEnvironmentSwitch();

    ThemeEngineWP& m_engine;
    CThemeUtil& m_theme;
    CWnd* m_screen = nullptr;
    std::unique_ptr<CAGC> m_pAgc;
    UINT m_agcCookie = 0;
    std::unique_ptr<CKIVAORBEnvironment> m_pEnvironment;
    UINT m_environmentCookie = 0;
    std::unique_ptr<CKIVAORBMicMix> m_pMicMix;
    UINT m_micMixCookie = 0;
    // The microphone mix's range can show a percentage (its maximum above its minimum).
    BOOL m_micMixRange = FALSE;
};

}  // namespace arcade
