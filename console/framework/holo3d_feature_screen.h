#pragma once
// The classic 3D screens' feature, shared by the consoles: the device's 3D feature (heard through its
// callback) on the classic model, else the HOLO 3D element of the endpoint the console chooses; HOLO's state,
// mode and level, the level on a slider as a percentage, and the screen's pictures. Each console gives its
// slider, picture folder and endpoint.
#include <memory>

#include "console/framework/holo3d_screen_base.h"

class CKIVAPN3D;

// What a console gives its classic 3D screens.
struct Holo3DFeatureStyle {
    UINT levelSlider;
    const WCHAR* pictureFolder;  // under the theme's root: "\<folder>\<file>", else the default theme's "\<file>"
    BOOL idleTimer;              // a moved slider restarts the screen's idle timer
    BOOL resetSetsValueText;     // a level reset writes the slider's value text beside its caption
};

// The classic 3D screens' feature: the device's 3D feature with its registration on the classic model, else
// the HOLO 3D element of the endpoint the console chooses.
class CHolo3DFeatureScreen : public CHolo3DScreenBase {
public:
    CHolo3DFeatureScreen(const Holo3DFeatureStyle& style, UINT templateId, CWnd* parent);
    ~CHolo3DFeatureScreen() override;
    BOOL ShowScreen(BOOL show) override;

    // The classic feature's callback (server thread): only posts.
    static HRESULT OnFeatureNotify(ULONG event, ULONG param1, ULONG param2, void* context);

protected:
    // The endpoint whose element the screen drives when the manager has no device.
    virtual IKVEndpoint* FeatureEndpoint() = 0;
    // FALSE without a manager, when the classic feature cannot be attached or heard, or when the
    // endpoint's list cannot be read; TRUE (without a feature) on an endpoint model without an endpoint.
    BOOL CreateFeatures();
    void ReleaseFeatures();
    BOOL HasFeature() const { return m_pFeature || m_pElement; }
    // The label shows the picture file of the console's folder in the theme, else the default theme's.
    void ShowSprite(UINT label, LPCWSTR file);

    // The level slider: its minimum until the classic feature gives its range.
    virtual int DefaultLevelMinimum() const { return -100; }
    // FALSE when the range has one position only: nothing can be shown as a share of it.
    BOOL ReadLevel(Holo3DLevel* level);
    void ShowLevel(BOOL setRange);
    // Level 0, with the text the formula gives position 0 in the range the feature has.
    void ResetLevel();
    // The slider moved: the feature's level, and the percentage as the caption while it moves; when it has
    // stopped, as the value text (finishedAsValue) or the caption.
    void MoveLevel(WPARAM control, BOOL changing, BOOL finishedAsValue);
    // The slider's messages for a screen whose finished slide writes the value text.
    LRESULT OnLevelChanging(WPARAM control, LPARAM);
    LRESULT OnLevelChanged(WPARAM control, LPARAM);

    // HOLO's state (on only when read so); the read's result, E_FAIL without a feature.
    HRESULT ReadHoloOn(BOOL* on);
    HRESULT SetHoloOn(BOOL on);
    // HOLO's mode (device values 2 and 4).
    HRESULT ReadMode(DWORD* mode);
    HRESULT SetMode(DWORD mode);

    const Holo3DFeatureStyle& m_style;
    std::unique_ptr<CKIVAPN3D> m_pFeature;
    UINT m_featureCookie = 0;
};
