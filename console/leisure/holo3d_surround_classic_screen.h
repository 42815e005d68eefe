#pragma once
// The Leisure 3D surround screen for layouts of more than two speakers: HOLO's switch, its two modes, its
// level as a percentage with a centre button, and the picture of the current layout. It drives the device's
// 3D feature on the classic model and the endpoint's HOLO 3D element on the endpoint model.
#include <memory>

#include "console/leisure/holo3d_screen.h"

class CKIVAPN3D;

// The sprite of a speaker configuration: 7, 6, 4 or 5 speakers.
LPCWSTR SurroundSpriteFile(int configuration);

// The classic 3D screens' feature: the device's 3D feature with its registration on the classic model,
// else the HOLO 3D element of the first speaker, headphone or digital endpoint.
class CHolo3DFeatureScreen : public CLeisureHolo3DScreen {
public:
    using CLeisureHolo3DScreen::CLeisureHolo3DScreen;
    ~CHolo3DFeatureScreen() override;
    BOOL ShowScreen(BOOL show) override;

    // The classic feature's callback (server thread): only posts.
    static HRESULT OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    // FALSE without a manager, when the classic feature cannot be attached or heard, or when the
    // endpoint's list cannot be read; TRUE (without a feature) on an endpoint model without an endpoint.
    BOOL CreateFeatures();
    void ReleaseFeatures();
    BOOL HasFeature() const { return m_pFeature || m_pElement; }
    // The label shows the picture file of the theme's Leisure folder, else the default theme's.
    void ShowSprite(UINT label, LPCWSTR file);

    // The level slider (36016): its minimum until the classic feature gives its range.
    virtual int DefaultLevelMinimum() const { return -100; }
    // FALSE when the range has one position only: nothing can be shown as a share of it.
    BOOL ReadLevel(Holo3DLevel* level);
    void ShowLevel(BOOL setRange);
    // Level 0, with the text the formula gives position 0 in the range the feature has.
    void ResetLevel();
    // The slider moved: the feature's level, and the percentage as the caption while it moves; when it has
    // stopped, as the value text (finishedAsValue) or the caption.
    void MoveLevel(WPARAM control, BOOL changing, BOOL finishedAsValue);

    std::unique_ptr<CKIVAPN3D> m_pFeature;
    UINT m_featureCookie = 0;
};

class CVYR3DSurroundScreen final : public CHolo3DFeatureScreen {
public:
    explicit CVYR3DSurroundScreen(CWnd* parent = nullptr);

    static constexpr UINT kId = 24;
    UINT GetScreenId() override { return kId; }
    void GetScreenName(CString& name) override { name = u"VYR3D Surround"; }
    void Uninitialize() override { ReleaseFeatures(); }
    // Code 5: the speaker configuration the main window switched to.
    void OnScreenNotify(UINT code, LPARAM value, LPARAM a, LPARAM b) override;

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
    void SetupLabels();
    void RefreshControls();
    HRESULT ReadOn(BOOL* on);
    BOOL ShowOn();
    void ShowMode(DWORD mode);
    void ReadAndShowMode();
    void SetMode(UINT mode, BOOL second);
    void ShowSpeakerSprite();
    void EnableEffectControls(BOOL on, BOOL redraw);

    int m_configuration = 2;
};
