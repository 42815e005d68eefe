#pragma once
// The headphone-volume popup the consoles' main windows keep: one dial over the mixer effects' two
// headphone values, shown beside the window's headphone button and hidden as soon as it loses activation.
// Each console gives its dialog, skin sections, endpoint and label.
#include "console/framework/console_control_screen.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"

class CConsoleMgrBase;
class CKIVAMixerFx;

// A main window's popup screen on its button: made on first use; hidden when shown, else shown topmost with
// its lower-right corner at the button's centre.
void TogglePopupAtButton(CConsoleControlScreen* popup, CConsoleMgrBase* manager, ThemeEngineWP* engine, CWnd* owner,
                         UINT buttonId);

// The mixer effects' event, posted from the server's thread.
constexpr UINT WM_SCREEN_MIXERFX_EVENT = WM_APP + 800;

struct HeadphoneVolStyle {
    UINT templateId;
    LPCWSTR firstSkin;   // tried first
    LPCWSTR secondSkin;  // when the first cannot be applied
    BOOL endpointZero;   // the manager's endpoint 0, else its speakers (else headphones) endpoint
    UINT labelText;      // string of label 55001
    BOOL leisureControls;  // hides button 24000 and sets the dial's mode 80
};

class CHeadphoneVolPopup : public CConsoleControlScreen {
public:
    static constexpr UINT kId = 100;

    CHeadphoneVolPopup(const HeadphoneVolStyle& style, CWnd* parent);
    ~CHeadphoneVolPopup() override;

    UINT GetScreenId() override { return kId; }
    void GetScreenName(CString& name) override { name = u"HeadphoneVol"; }
    BOOL CreateScreen(CWnd* parent) override { return Create(m_style.templateId, parent); }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeature(); }

    // The feature's callback (server thread): posts the mixer-effects event to the popup's window.
    static HRESULT OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

    // The dial at the larger of the two headphone values.
    void RefreshDial();

    // FALSE while the user drags the dial: the card's events then leave it alone.
    BOOL m_bFollow = TRUE;

private:
    BOOL ApplySkin();
    BOOL AttachFeature();
    void SetupControls();
    void SetVolume(int value);
    BOOL ResumeNotify();
    void StopNotify();
    void EnableControls(BOOL hidden);
    void ReleaseFeature();
    LRESULT OnKnobScroll(WPARAM, LPARAM);
    void OnToolTipText(NMHDR* header, LRESULT* result);
    LRESULT OnVolumeEvent(WPARAM, LPARAM);

    const HeadphoneVolStyle& m_style;
    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    CKIVAMixerFx* m_pFeature = nullptr;
    UINT m_cookie = 0;
    BOOL m_bShown = TRUE;
};
