#pragma once
// The Leisure notebook playback screen: the card's playback redirected to the speakers of another device of
// the computer, switched on and off, and that device chosen by listening to a test wave on each candidate.
// On the endpoint model the console runs the redirection through Routekit's output monitoring; on the
// classic model the redirection program does, started with its switches.
#include <string>
#include <vector>

#include "console/framework/kiva_base.h"
#include "console/framework/play_mch_wav2.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/leisure/leisure_screens.h"

// A candidate of the target test: a render endpoint of another device.
struct RedirectTarget {
    std::u16string id;  // the core-audio endpoint id
    GUID guid;          // the endpoint GUID the test-tone player finds the device by
};

class CNotebookPlaybackScreen final : public CLeisureKeepingScreen<101, false, true> {
public:
    explicit CNotebookPlaybackScreen(CWnd* parent = nullptr);
    ~CNotebookPlaybackScreen() override;

    void GetScreenName(CString& name) override { name = u"Notebook Playback"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeature(); }
    // Code 100: the main window's redirection state, switched here whether or not the window exists.
    void OnScreenNotify(UINT code, LPARAM p1, LPARAM p2, LPARAM p3) override;

    // The feature's callback (server thread): its event is posted to the screen.
    static HRESULT OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    void OnRedirectCheck();
    void OnRedirectLabel();
    void OnTestButton();
    LRESULT OnRedirectEvent(WPARAM, LPARAM) { return 0; }
    DECLARE_MESSAGE_MAP()

private:
    BOOL CreateFeature();
    BOOL AdviseFeature();
    void UnadviseFeature();
    void ReleaseFeature();
    void SetupLabels();
    void RefreshControls();
    BOOL ReadRedirection(BOOL* on);
    void SetRedirection(BOOL on);
    void UpdateSessionConfig(BOOL on);
    BOOL GetSourceEndpointId(LPWSTR buffer, UINT chars);
    BOOL BuildTargetList(std::vector<RedirectTarget>& list);
    BOOL GetDefaultTarget(LPWSTR buffer, UINT chars);
    void RunTargetTest();
    void PlayTargetTestWave(const GUID* endpoint);
    void EnableTestButton(BOOL on);
    void EnableControls(BOOL disable);

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    BOOL m_controlsEnabled = TRUE;
    CKIVABase m_feature;  // the device's playback redirection (classic model)
    BOOL m_haveFeature = FALSE;
    UINT m_cookie = 0;
    CPlayMChWav2 m_player;
};
