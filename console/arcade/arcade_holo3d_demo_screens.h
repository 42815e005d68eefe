#pragma once
// The Arcade console's 3D screens of the headphones (255) and of two or four speakers (256) on the endpoint
// model: the card's 3D processing with its two three-way settings, the listener's picture for the output,
// the 3D demonstration heard through the card's OpenAL device while a sprite circles the picture, and the
// way back to the 3D settings. One implementation; each screen brings its facts.
#include "console/arcade/arcade_3d_demo.h"
#include "console/arcade/arcade_holo3d_screens.h"

namespace arcade {

class CArcadeHolo3DDemoScreen : public CArcadeHolo3DBase {
public:
    CArcadeHolo3DDemoScreen(CWnd* parent, int startAngle);
    ~CArcadeHolo3DDemoScreen() override;

    void Uninitialize() override;
    BOOL Running() const { return m_demo.Running(); }

protected:
    // The title's string.
    virtual UINT TitleText() const = 0;
    // The listener's picture while the 3D processing is on or off.
    virtual void ShowPicture(BOOL on) = 0;
    // A speaker-configuration event: TRUE when the screen is to stop and refresh.
    virtual BOOL ServesCurrentConfiguration() = 0;
    // The 3D switch's events reach the main window's tab.
    virtual BOOL TellsMainWindow() const = 0;

    BOOL OnInitDialog() override;
    void EnableAllControls(BOOL disable) override;
    void OnHiding() override { m_demo.Stop(this, m_theme); }
    void OnShown() override;
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    void OnFirstSetting();
    void OnSecondSetting();
    void OnDemoButton();
    void OnSettingsButton();
    LRESULT OnFeatureEvent(WPARAM code, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void Refresh();
    void Enable3DControls(BOOL on, BOOL redraw);
    BOOL ReadOn(BOOL* on);
    void ShowFirstSetting();
    void ShowSecondSetting();

    CThmButtonCombo m_first;
    CThmButtonCombo m_second;
    CDemoCircle m_demo;
    const int m_startAngle;
};

class CVela3DHeadphoneEndpointScreen final : public CArcadeHolo3DDemoScreen {
public:
    explicit CVela3DHeadphoneEndpointScreen(CWnd* parent = nullptr) : CArcadeHolo3DDemoScreen(parent, 0) {}
    static constexpr UINT kId = 255;
    UINT GetScreenId() override { return kId; }
    void GetScreenName(CString& name) override { name = u"VYR3D Headphone Endpoint"; }

protected:
    UINT TitleText() const override { return 108; }
    void ShowPicture(BOOL on) override;
    BOOL ServesCurrentConfiguration() override;
    BOOL TellsMainWindow() const override { return TRUE; }
};

class CVelaHOLO3DVirtualEndpointScreen final : public CArcadeHolo3DDemoScreen {
public:
    explicit CVelaHOLO3DVirtualEndpointScreen(CWnd* parent = nullptr) : CArcadeHolo3DDemoScreen(parent, 240) {}
    static constexpr UINT kId = 256;
    UINT GetScreenId() override { return kId; }
    void GetScreenName(CString& name) override { name = u"VYR3D Stereo Endpoint"; }

protected:
    UINT TitleText() const override { return 109; }
    void ShowPicture(BOOL on) override;
    BOOL ServesCurrentConfiguration() override;
    BOOL TellsMainWindow() const override { return FALSE; }
};

}  // namespace arcade
