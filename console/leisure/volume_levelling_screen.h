/*
 * Declares a themed screen that owns one CAGC object; CreateFeature and ReleaseFeature are its
 * pair for acquiring and releasing it, and Uninitialize lets outside code trigger the release.
 */
#pragma once
// The Leisure RLA screen: two exclusive buttons that switch the card's volume levelling on or off, following
// other clients' changes.
#include <memory>

#include "console/framework/feature_screen_messages.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/leisure/leisure_screens.h"

class CAGC;

class CVYRVolumeScreen final : public CLeisureScreen<25> {
public:
    explicit CVYRVolumeScreen(CWnd* parent = nullptr);
    // Needs a definition where CAGC is a complete type, because unique_ptr cannot delete the
    // forward-declared class.
    ~CVYRVolumeScreen() override;

    void GetScreenName(CString& name) override { name = u"VYRVolume"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeature(); }

    static HRESULT OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    void OnRLAOn();
    void OnRLAOff();
    LRESULT OnAGCEvent(WPARAM code, LPARAM value);
    DECLARE_MESSAGE_MAP()

private:
    BOOL CreateFeature();
    void ReleaseFeature();
    void RefreshControls();
    void ShowOn(BOOL on);
    void Switch(BOOL on);
    void EnableControls(BOOL disable);

    // Must stay declared before m_theme, which takes its address and is destroyed before it.
    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    std::unique_ptr<CAGC> m_pFeature;
    UINT m_cookie = 0;
    BOOL m_controlsEnabled = TRUE;
};
