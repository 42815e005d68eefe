#pragma once
// What the consoles' 3D screens share: the card's HOLO 3D element found on an endpoint's processing list,
// its level as slider positions, and a screen base that hears the element's events on its window and
// stops hearing them while it is hidden.
#include "console/framework/console_control_screen.h"
#include "console/framework/notify_handler.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "outside/devicecontrol/kiva_interfaces.h"
#include "platform/com/com_ref.h"

class CConsoleMgrBase;

// A float rounded halves away from zero, then truncated.
int RoundHalfAway(float value);

// The element's level as slider positions: FALSE when the element has no usable range (no step, or both
// ends on one position), so nothing divides by it.
struct Holo3DLevel {
    float step = 0.0f;
    int minimum = 0;
    int maximum = 0;
    int position = 0;
    BOOL levelRead = FALSE;  // the position is the element's level
};
BOOL ReadHolo3DRange(IKVHOLO3* element, Holo3DLevel* level);
// The position's text: the slider's minimum shows 100%, its maximum 0%.
CString Holo3DPercentText(const Holo3DLevel& level, int position);

// The endpoint's processing list and the list's HOLO 3D element, both or neither. FALSE when the endpoint
// does not give the list; TRUE with both NULL without an endpoint or without the element.
BOOL FindHolo3DElementOn(IKVEndpoint* endpoint, ComRef<IKVUpmixList>& list, ComRef<IKVHOLO3>& element);
// The same on the manager's first endpoint of these node types, in order; FALSE without a manager.
BOOL FindHolo3DElement(CConsoleMgrBase* manager, const GUID* const* nodeTypes, size_t count, ComRef<IKVUpmixList>& list,
                       ComRef<IKVHOLO3>& element);

// The label shows the picture file under the module's theme folder ("...\Theme" + underRoot), else the one
// under its default theme ("...\Theme\Default" + underDefault); nothing for a path that does not fit.
void ShowThemePicture(CThemeUtil& theme, UINT label, LPCWSTR underRoot, LPCWSTR underDefault);

// Posts WM_SCREEN_FEATURE_EVENT with the two values to the screen's window (from the server's thread); the
// result of the post.
BOOL PostAppMessage740(CWnd* screen, WPARAM param1, LPARAM param2);

// The skin, the card's HOLO 3D element with the sink that posts its events to the screen's window, and how
// a screen is shown and hidden. A hidden screen stops hearing the element and takes its controls away;
// shown again, it hears the element again and gives them back.
class CHolo3DScreenBase : public CConsoleControlScreen {
public:
    CHolo3DScreenBase(UINT templateId, CWnd* parent) : CConsoleControlScreen(templateId, parent) {}
    BOOL ShowScreen(BOOL show) override;

    // The sink's handler: the card's upmix events go to the screen's window.
    static HRESULT ThreeDFeatureCallback(CHolo3DScreenBase* owner, ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    virtual void EnableAllControls(BOOL disable) = 0;
    // What a screen stops before it stops hearing the element.
    virtual void OnHiding() {}
    // What a screen sets again once its controls are back.
    virtual void OnShown() {}
    // The element found (or none) is kept and heard.
    void KeepElement(ComRef<IKVHOLO3> element);
    void ReleaseElement();
    // State A (the 3D processing on) as the element reads it; FALSE without an element.
    BOOL ElementStateA();
    // The level slider at the level (its range and step set too when setRange), captioned with its
    // percentage, and with it as value text too when valueText.
    void ShowLevelSlider(UINT slider, const Holo3DLevel& level, BOOL setRange, BOOL valueText);
    void SetLevelSliderText(UINT slider, const CString& text, BOOL caption, BOOL value);
    // The moved slider (a theme control's handle) written to the element as its level and its percentage
    // shown; FALSE when it is not the level slider or the element has no usable level.
    BOOL WriteLevelSlider(UINT slider, WPARAM barParam, BOOL caption, BOOL value);
    // The processing switched on or off through the list, when there is one.
    static void SwitchUpmixList(IKVUpmixList* list, BOOL on);

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    BOOL m_controlsEnabled = TRUE;
    ComRef<IKVHOLO3> m_pElement;
    UINT m_cookie = 0;
    CNotifyHandler<CHolo3DScreenBase> m_sink{this, ThreeDFeatureCallback};
};
