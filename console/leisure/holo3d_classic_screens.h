#pragma once
// The Leisure 3D screens of headphones (20) and of stereo speakers (21): the 3D switch, its level as a
// percentage with a reset, the listener's sprite with the speaker pictures around it, and a demonstration
// heard through the card while the picture of the sounding position is lit. One implementation; each
// screen brings its own facts.
#include "console/leisure/holo3d_surround_classic_screen.h"
#include "console/leisure/speaker_demo_sequence.h"
#include "console/framework/speaker_layout_pictures.h"

class CVYR3DScreen : public CLeisureHolo3DFeatureScreen {
public:
    using CLeisureHolo3DFeatureScreen::CLeisureHolo3DFeatureScreen;
    ~CVYR3DScreen() override;

    void Uninitialize() override;

protected:
    struct Facts {
        const WCHAR* skin;
        const WCHAR* fallbackSkin;
        UINT switchText;          // the label of the switch
        const WCHAR* sprite;      // the listener's picture file
        UINT onLayout;            // the pictures while 3D is on, and while it is off
        UINT offLayout;
        UINT onDemo;              // the demonstration while 3D is on, and while it is off
        UINT offDemo;
        int defaultMinimum;       // the slider's minimum until the feature gives its range
        int keptConfiguration;    // the speaker configuration this screen serves
        DemoPair pair;
        bool picturesPlay;        // a click on a picture plays that speaker
        bool switchStopsDemo;     // switching 3D (or reading it off) stops the demonstration
        bool waveEndRestarts;     // the end of the list restarts the demonstration
        bool changedSetsValueText;  // a finished slide writes the value text (else the caption)
    };
    virtual const Facts& ScreenFacts() const = 0;
    int DefaultLevelMinimum() const override { return ScreenFacts().defaultMinimum; }

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void EnableAllControls(BOOL disable) override;
    void OnHiding() override { StopDemo(); }
    void OnDestroy();
    void OnEnableCheck();
    void OnEnableLabel();
    void OnLevelReset();
    void OnDemoButton();
    LRESULT OnLevelChanging(WPARAM control, LPARAM);
    LRESULT OnLevelChanged(WPARAM control, LPARAM);
    LRESULT OnFeatureEvent(WPARAM code, LPARAM);
    LRESULT OnWaveDone(WPARAM, LPARAM);
    LRESULT OnDemoPosition(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    BOOL ApplySkin();
    void SetupControls();
    void RefreshControls();
    HRESULT ReadOn(BOOL* on);
    void ShowOnState(BOOL on);
    void UpdateSprite();
    void EnableLevelControls(BOOL on, BOOL redraw);
    void OpenDemoPlayer();
    void StopDemo();
    BOOL Checked();
    UINT Layout() { return Checked() ? ScreenFacts().onLayout : ScreenFacts().offLayout; }

    CSpeakerLayoutPictures m_pictures;
    CSpeakerDemoSequence m_demo;
    BOOL m_playerOpen = FALSE;
    BOOL m_demoRunning = FALSE;
    UINT m_lastDemoPosition = kNoDemoPosition;
};

class CVYR3DHeadphoneScreen final : public CVYR3DScreen {
public:
    explicit CVYR3DHeadphoneScreen(CWnd* parent = nullptr) : CVYR3DScreen(parent) {}
    static constexpr UINT kId = 20;
    UINT GetScreenId() override { return kId; }
    void GetScreenName(CString& name) override { name = u"VYR3D Headphone"; }

protected:
    const Facts& ScreenFacts() const override;
};

class CVYR3DStereoScreen final : public CVYR3DScreen {
public:
    explicit CVYR3DStereoScreen(CWnd* parent = nullptr) : CVYR3DScreen(parent) {}
    static constexpr UINT kId = 21;
    UINT GetScreenId() override { return kId; }
    void GetScreenName(CString& name) override { name = u"VYR3D Stereo"; }

protected:
    const Facts& ScreenFacts() const override;
};
