#pragma once
// The Leisure digital screen: the S/PDIF output's sample rate and the input's mode, each on a drop-down,
// and the "Digital IO" switch (a master-line control of the classic mixer, or the speakers' automatic-gain
// part on the endpoint model), following other programs' changes.
#include <memory>

#include "console/framework/part_role.h"
#include "console/framework/theme_engine_wp.h"
#include "console/framework/theme_util.h"
#include "console/framework/thm_button_combo.h"
#include "console/leisure/leisure_screens.h"

class CKIVASpdifIn;
class CKIVASpdifOut;

class CDigitalScreen final : public CLeisureScreen<50> {
public:
    explicit CDigitalScreen(CWnd* parent = nullptr);
    ~CDigitalScreen() override;

    void GetScreenName(CString& name) override { name = u"SPDIF"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeatures(); }
    void OnScreenNotify(UINT code, LPARAM p1, LPARAM p2, LPARAM p3) override;

    // The output's and input's callback (server thread): posts their events to the screen.
    static HRESULT OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    BOOL OnInitDialog() override;
    void OnDestroy();
    void OnSampleRateButton();
    void OnInputModeButton();
    void OnSwitchOn();
    void OnSwitchOff();
    LRESULT OnSwitchEvent(WPARAM partId, LPARAM);
    LRESULT OnSpdifEvent(WPARAM param1, LPARAM event);
    DECLARE_MESSAGE_MAP()

private:
    void AttachFeatures();
    void AttachDigitalIoSwitch();
    void ReleaseFeatures();
    void AdviseFeatures();
    void UnadviseFeatures();
    void SetupControls();
    void RefreshControls();
    void RefreshSampleRate();
    BOOL RefreshInputMode();
    void RefreshSwitch();
    void ShowSwitch(BOOL on);
    void Switch(BOOL on);
    UINT ChooseInputModeLabel();
    void EnableControls(BOOL disable);

    ThemeEngineWP m_engine;
    CThemeUtil m_theme{&m_engine};
    CThmButtonCombo m_rate;
    CThmButtonCombo m_mode;
    UINT m_modeBLabel = 143;
    std::unique_ptr<CKIVASpdifOut> m_pOut;
    BOOL m_outAdvised = FALSE;
    std::unique_ptr<CKIVASpdifIn> m_pIn;
    BOOL m_inAdvised = FALSE;
    // The switch: the classic mixer and its control's id, or the endpoint model's part.
    CMixer* m_pMixer = nullptr;
    DWORD m_switchId = 0;
    RoleSwitch m_part;
    BOOL m_controlsEnabled = TRUE;
};
