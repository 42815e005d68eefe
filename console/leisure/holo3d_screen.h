#pragma once
// The Leisure console's HOLO 3D screen: switches the card's stereo upmix on and off, sets and resets its
// level with a slider, and leads to the 3D screen of the current output. The walk to the upmix element and
// the level's slider positions are shared with the 3D endpoint screens.
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/leisure/leisure_screens.h"
#include "console/leisure/notify_handler.h"
#include "outside/devicecontrol/kiva_interfaces.h"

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
};
BOOL ReadHolo3DRange(IKVHOLO3* element, Holo3DLevel* level);
// The position's text: the slider's minimum shows 100%, its maximum 0%.
CString Holo3DPercentText(const Holo3DLevel& level, int position);

// The first endpoint of the manager of these node types, in order; its processing list and the list's
// HOLO 3D element, both or neither. FALSE when the walk fails (no manager, no list on the endpoint found);
// TRUE with both NULL when there is no such endpoint or no element.
BOOL FindHolo3DElement(CConsoleMgrBase* manager, const GUID* const* nodeTypes, size_t count, IKVUpmixList** list,
                       IKVHOLO3** element);

// Posts WM_SCREEN_FEATURE_EVENT with the two values to the screen's window (from the server's thread); the
// result of the post.
BOOL PostAppMessage740(CWnd* screen, WPARAM param1, LPARAM param2);

// The 3D screens' common part: the skin, the card's HOLO 3D element with the sink that posts its events to
// the screen's window, and how a screen is shown and hidden. A hidden screen stops hearing the element and
// takes its controls away; shown again, it hears the element again and gives them back.
class CHolo3DScreenBase : public CConsoleControlScreen {
public:
    explicit CHolo3DScreenBase(CWnd* parent) : CConsoleControlScreen(kScreenTemplate, parent) {}
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog104(this, parent); }
    BOOL Initialize(CConsoleMgrBase* manager) override { return ForwardScreenInitialize(this, manager); }
    BOOL ShowScreen(BOOL show) override;

    // The sink's handler: the card's upmix events go to the screen's window.
    static HRESULT OnNotify(CHolo3DScreenBase* owner, ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    virtual void EnableAllControls(BOOL disable) = 0;
    // What a screen stops before it stops hearing the element.
    virtual void OnHiding() {}
    // The element found (or none) is kept and heard.
    void KeepElement(IKVHOLO3* element);
    void ReleaseElement();
    // State A (the 3D processing on) as the element reads it; FALSE without an element.
    BOOL ElementStateA();

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    BOOL m_controlsEnabled = TRUE;
    IKVHOLO3* m_pElement = nullptr;
    UINT m_cookie = 0;
    CNotifyHandler<CHolo3DScreenBase> m_sink{this, OnNotify};
};

template <UINT Id>
class CHolo3DScreenOf : public CHolo3DScreenBase {
public:
    using CHolo3DScreenBase::CHolo3DScreenBase;
    static constexpr UINT kId = Id;
    UINT GetScreenId() override { return Id; }
};

class CVelaHOLO3DScreen final : public CHolo3DScreenOf<250> {
public:
    explicit CVelaHOLO3DScreen(CWnd* parent = nullptr);
    ~CVelaHOLO3DScreen() override;

    void GetScreenName(CString& name) override { name = u"VYR3D HOLO3D Setting"; }
    void Uninitialize() override { ReleaseFeatures(); }
    void OnScreenNotify(UINT code, LPARAM value, LPARAM a, LPARAM b) override;

protected:
    BOOL OnInitDialog() override;
    void EnableAllControls(BOOL disable) override;
    void OnDestroy();
    void OnPowerButton();
    void OnPowerLabel();
    void OnResetLevel();
    void OnHeadphoneScreenButton();
    void OnOutputScreenButton();
    LRESULT OnScrollChanged(WPARAM bar, LPARAM);
    LRESULT OnScrollTracking(WPARAM bar, LPARAM);
    LRESULT OnFeatureEvent(WPARAM code, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    BOOL InitFeatures();
    void ReleaseFeatures();
    void Refresh();
    BOOL ReadState();
    void ShowState(BOOL on);
    void ShowLevel(const Holo3DLevel& level, BOOL setRange);
    void SetLevelText(const CString& text, BOOL caption, BOOL value);
    // Writes the slider's position to the element; FALSE when it is not the level slider or there is no level.
    BOOL WriteLevel(WPARAM bar, BOOL caption, BOOL value);
    void EnableLevelControls(BOOL on);

    IKVUpmixList* m_pList = nullptr;
    int m_speakerConfig = 2;
};
