#pragma once
// The Leisure 3D surround screen for layouts of more than two speakers: HOLO's switch, its two modes, its
// level as a percentage with a centre button, and the picture of the current layout. It drives the device's
// 3D feature on the classic model and the endpoint's HOLO 3D element on the endpoint model.
#include "console/framework/holo3d_feature_screen.h"
#include "console/leisure/holo3d_screen.h"

// The sprite of a speaker configuration: 7, 6, 4 or 5 speakers.
LPCWSTR SurroundSpriteFile(int configuration);

// The Leisure classic 3D screens' feature: dialog 104; on the endpoint model the HOLO 3D element of the first
// speaker, headphone or digital endpoint; the level on slider 36016; the pictures of the theme's Leisure folder.
class CLeisureHolo3DFeatureScreen : public CHolo3DFeatureScreen {
public:
    explicit CLeisureHolo3DFeatureScreen(CWnd* parent);
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog104(this, parent); }
    BOOL Initialize(CConsoleMgrBase* manager) override { return ForwardScreenInitialize(this, manager); }

protected:
    IKVEndpoint* FeatureEndpoint() override;
};

class CVYR3DSurroundScreen final : public CLeisureHolo3DFeatureScreen {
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
    LRESULT OnFeatureEvent(WPARAM code, LPARAM value);
    DECLARE_MESSAGE_MAP()

private:
    void SetupLabels();
    void RefreshControls();
    BOOL ShowOn();
    void ShowMode(DWORD mode);
    void ReadAndShowMode();
    void SetMode(UINT mode, BOOL second);
    void ShowSpeakerSprite();
    void EnableEffectControls(BOOL on, BOOL redraw);

    int m_configuration = 2;
};
