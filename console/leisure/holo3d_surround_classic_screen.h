#pragma once
// The Leisure 3D surround screen for layouts of more than two speakers: HOLO's switch, its two modes, its
// level as a percentage with a centre button, and the picture of the current layout. It drives the device's
// 3D feature on the classic model and the endpoint's HOLO 3D element on the endpoint model.
#include <memory>

#include "console/leisure/holo3d_screen.h"

class CKIVAPN3D;

// The sprite of a speaker configuration: 7, 6, 4 or 5 speakers.
LPCWSTR SurroundSpriteFile(int configuration);

class CVYR3DSurroundScreen final : public CHolo3DScreenOf<24> {
public:
    explicit CVYR3DSurroundScreen(CWnd* parent = nullptr);
    ~CVYR3DSurroundScreen() override;

    void GetScreenName(CString& name) override { name = u"VYR3D Surround"; }
    BOOL ShowScreen(BOOL show) override;
    void Uninitialize() override { ReleaseFeatures(); }
    // Code 5: the speaker configuration the main window switched to.
    void OnScreenNotify(UINT code, LPARAM value, LPARAM a, LPARAM b) override;

    // The classic feature's callback (server thread): only posts.
    static HRESULT OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    BOOL OnInitDialog() override;
    void EnableAllControls(BOOL disable) override;
    void OnDestroy();
    void OnEffectCheck();
    void OnEffectLabel();
    void OnModeFirst();
    void OnModeSecond();
    void OnLevelReset();
    LRESULT OnLevelChanging(WPARAM control, LPARAM);
    LRESULT OnLevelChanged(WPARAM control, LPARAM);
    LRESULT OnFeatureEvent(WPARAM code, LPARAM value);
    DECLARE_MESSAGE_MAP()

private:
    BOOL CreateFeatures();
    void ReleaseFeatures();
    BOOL HasFeature() const { return m_pFeature || m_pElement; }
    void SetupLabels();
    void RefreshControls();
    HRESULT ReadOn(BOOL* on);
    BOOL ShowOn();
    void ShowMode(DWORD mode);
    void ReadAndShowMode();
    void SetMode(UINT mode, BOOL second);
    BOOL ReadLevel(Holo3DLevel* level);
    void ShowLevel(BOOL setRange);
    void ShowSpeakerSprite();
    void EnableEffectControls(BOOL on, BOOL redraw);
    void MoveLevel(WPARAM control, BOOL changing);

    std::unique_ptr<CKIVAPN3D> m_pFeature;
    UINT m_featureCookie = 0;
    int m_configuration = 2;
};
