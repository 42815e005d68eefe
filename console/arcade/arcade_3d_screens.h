#pragma once
// The Arcade console's classic 3D screens: headphones (20) and stereo (21) switch the card's 3D processing
// and its two settings and play the 3D demonstration; quad (22) adds HOLO's switch, mode, level and third
// setting; the multi-speaker screen (23) is HOLO alone with the picture of the layout. The 3D feature, its
// level and its pictures are the Leisure classic 3D screens' (one implementation), with the Arcade's slider,
// picture folder and endpoint 0.
#include "console/arcade/arcade_3d_demo.h"
#include "console/framework/holo3d_feature_screen.h"

namespace arcade {

// The classic 3D screens' feature as the Arcade has it: dialog 110, level slider 33013, pictures of the
// theme's Arcade folder, the endpoint model's element on endpoint 0; no idle timer. HOLO's mode and third
// setting on their menu buttons (screens 22 and 23).
class CArcadeHolo3DFeatureScreen : public CHolo3DFeatureScreen {
public:
    explicit CArcadeHolo3DFeatureScreen(CWnd* parent);
    BOOL CreateScreen(CWnd* parent) override;

protected:
    IKVEndpoint* FeatureEndpoint() override;
    BOOL ApplySkin(const WCHAR* first, const WCHAR* second);
    // The 3D tab's light: WM_ARCADE_NOTIFYSCREEN21 to the main window.
    void PostThreeDState(BOOL on);
    // The theme's Arcade picture, else the default theme's.
    void ShowPicture(UINT label, LPCWSTR file) { ShowSprite(label, file); }
    // The card's 3D processing: its state and its three settings (0 to 2).
    HRESULT ReadThreeDOn(BOOL* on);
    HRESULT SetThreeDOn(BOOL on);
    HRESULT ReadSetting(UINT which, DWORD* value);
    HRESULT SetSetting(UINT which, DWORD value);
    // HOLO's switch, mode, third setting and level as the card has them; the switch's state (off when unread).
    BOOL RefreshHolo(UINT holoSwitch);
    void OnModeMenu();
    void OnThirdSettingMenu();
    void OnLevelReset();
    // HOLO's mode (0xC0000906) or third setting (0xC0000907) changed: the button shows it.
    void ShowHoloEvent(WPARAM code, LPARAM value);
    // HOLO's controls enabled or disabled with its switch; a level range of one position keeps its slider
    // disabled.
    void EnableHoloControls(const UINT* ids, size_t count, BOOL on, BOOL redraw);

    CThmButtonCombo m_mode;
    CThmButtonCombo m_thirdSetting;
};

// What screens 20, 21 and 22 share: the 3D processing's two settings and the demonstration.
class CArcadeDemoScreen : public CArcadeHolo3DFeatureScreen {
public:
    using CArcadeHolo3DFeatureScreen::CArcadeHolo3DFeatureScreen;
    ~CArcadeDemoScreen() override;
    void Uninitialize() override;

protected:
    // The skin's sections in the order tried; the refresh of the screen.
    BOOL InitScreen(const WCHAR* first, const WCHAR* second);
    virtual void SetupControls() = 0;
    virtual void RefreshControls() = 0;
    void OnHiding() override { StopDemo(); }
    void OnDestroy();
    void OnFirstSettingMenu() { ChooseSetting(0, m_firstSetting); }
    void OnSecondSettingMenu() { ChooseSetting(1, m_secondSetting); }
    void OnDemoButton();
    void OnTimer(UINT_PTR id);
    void StopDemo();
    void Enable3DControls(BOOL on, BOOL redraw);
    // Both settings as the card has them (the second first), their buttons bound again.
    void ShowSettings();
    // A setting's event (0xC0000903, 0xC0000904): its button shows the card's value.
    void ShowSettingEvent(WPARAM code);
    void SetupDemo(UINT pictureLabel, int startAngle);

    CThmButtonCombo m_firstSetting;
    CThmButtonCombo m_secondSetting;
    CDemoCircle m_demo;

private:
    void ChooseSetting(UINT which, CThmButtonCombo& combo);
};

// Screens 20 and 21: one implementation, each screen bringing its own facts.
class CVYR3DScreen : public CArcadeDemoScreen {
public:
    explicit CVYR3DScreen(CWnd* parent) : CArcadeDemoScreen(parent) {}

protected:
    struct Facts {
        UINT switchText;
        int startAngle;
        const WCHAR* onPicture;
        const WCHAR* offPicture;
        int keptConfiguration;  // the speaker configuration the screen serves (assumed when unread)
    };
    virtual const Facts& ScreenFacts() const = 0;

    BOOL OnInitDialog() override { return InitScreen(u"ArPN1", u"Arcade\\ArPN1"); }
    void EnableAllControls(BOOL disable) override;
    void SetupControls() override;
    void RefreshControls() override;
    void OnEnableCheck();
    void OnEnableLabel();
    LRESULT OnFeatureEvent(WPARAM code, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void ShowThreeDState(BOOL on);
    void UpdateSprite(BOOL on);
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

// Screen 22: the 3D processing with its settings and the demonstration above, HOLO below.
class CVYR3DSurroundScreen final : public CArcadeDemoScreen {
public:
    explicit CVYR3DSurroundScreen(CWnd* parent = nullptr) : CArcadeDemoScreen(parent) {}
    static constexpr UINT kId = 22;
    UINT GetScreenId() override { return kId; }
    void GetScreenName(CString& name) override { name = u"VYR3D Quad"; }

protected:
    BOOL OnInitDialog() override { return InitScreen(u"Arcade\\ArPN2", u"ArPN2"); }
    void EnableAllControls(BOOL disable) override;
    void SetupControls() override;
    void RefreshControls() override;
    void OnThreeDCheck();
    void OnThreeDLabel();
    void OnEffectCheck();
    void OnEffectLabel();
    LRESULT OnFeatureEvent(WPARAM code, LPARAM value);
    DECLARE_MESSAGE_MAP()

private:
    void EnableEffectControls(BOOL on, BOOL redraw);
    void ShowSpeakerSprite(BOOL threeD);
    void ShowThreeDState(BOOL on);
    BOOL ShowHoloState();
    void PostEitherState();
};

// Screen 23: HOLO's switch, mode, third setting and level, with the picture of 5.1, 6.1 or 7.1.
class CVYR3DSurroundXScreen final : public CArcadeHolo3DFeatureScreen {
public:
    explicit CVYR3DSurroundXScreen(CWnd* parent = nullptr) : CArcadeHolo3DFeatureScreen(parent) {}
    ~CVYR3DSurroundXScreen() override;
    static constexpr UINT kId = 23;
    UINT GetScreenId() override { return kId; }
    void GetScreenName(CString& name) override { name = u"VYR3D MultiSpeaker"; }
    void Uninitialize() override { ReleaseFeatures(); }
    // Code 5: the speaker configuration the main window switched to.
    void OnScreenNotify(UINT code, LPARAM value, LPARAM a, LPARAM b) override;

protected:
    BOOL OnInitDialog() override;
    void EnableAllControls(BOOL disable) override;
    void OnDestroy();
    void OnEffectCheck();
    void OnEffectLabel();
    LRESULT OnFeatureEvent(WPARAM code, LPARAM value);
    DECLARE_MESSAGE_MAP()

private:
    void RefreshControls();
    BOOL ShowHoloState();
    void EnableEffectControls(BOOL on, BOOL redraw);
    void ShowSpeakerSprite();

    int m_configuration = 2;
};

// The picture of a multi-speaker configuration: 7, 6 or 5 speakers.
LPCWSTR SurroundXSpriteFile(int configuration);

}  // namespace arcade
