#pragma once
// The Leisure console's 3D demonstration screens: how HOLO 3D places virtual speakers around a listener on
// headphones (255) or before two speakers (256). Each shows the output's picture and the speakers of the
// virtual layout, and plays a demonstration wave while the pictures follow where the sound is.
#include "console/leisure/holo3d_screen.h"
#include "console/leisure/speaker_demo_sequence.h"
#include "console/framework/speaker_layout_pictures.h"

// What the two screens share: the demonstration button, the pictures, the way back to the HOLO 3D screen.
class CHolo3DDemoScreen : public CLeisureHolo3DScreen {
public:
    using CLeisureHolo3DScreen::CLeisureHolo3DScreen;
    ~CHolo3DDemoScreen() override;

    void Uninitialize() override;

protected:
    // The screen's own facts.
    struct Layout {
        const WCHAR* skin;
        UINT screenText;          // the label under the title
        const WCHAR* picture;     // the output's picture, under the theme root
        UINT onConfiguration;     // pictures while HOLO 3D is on
        UINT offConfiguration;    // and while it is off
        UINT marker;              // a step that sounds on both sides
        UINT firstSide;           // the two sides the marker lights
        UINT secondSide;
        UINT lowestLit;           // the lowest position a step lights
    };
    virtual const Layout& Facts() const = 0;
    // The demonstration the button starts.
    virtual UINT DemoKind() = 0;
    // The speaker configuration of the output this screen serves; FALSE when it cannot be read.
    virtual BOOL ServedConfiguration(int* config) = 0;
    // The demonstration has run out of waves.
    virtual void OnDemoRanOut() = 0;
    // The endpoint whose device plays the demonstration.
    virtual IKVEndpoint* DemoEndpoint() = 0;

    void EnableAllControls(BOOL disable) override;
    void OnHiding() override { StopDemo(); }
    void InitControls();
    void OnDestroy();
    void OnDemoButton();
    void OnBack();
    LRESULT OnFeatureEvent(WPARAM code, LPARAM);
    LRESULT OnWaveDone(WPARAM, LPARAM);
    LRESULT OnDemoStep(WPARAM, LPARAM);
    void StartSingle(UINT position, UINT kind);
    void Refresh();
    void StopDemo();
    void RearmIdleTimer(UINT extra);
    UINT PicturesConfiguration() { return ElementStateA() ? Facts().onConfiguration : Facts().offConfiguration; }
    DECLARE_MESSAGE_MAP()

    CSpeakerLayoutPictures m_pictures;
    CSpeakerDemoSequence m_demo;
    BOOL m_demoRunning = FALSE;
    UINT m_lastDemoPosition = kNoDemoPosition;

private:
    void ShowVirtualPicture();
    void PrepareDemo();
};

class CVelaHOLO3DHeadphoneEndpointScreen final : public CHolo3DDemoScreen {
public:
    explicit CVelaHOLO3DHeadphoneEndpointScreen(CWnd* parent = nullptr) : CHolo3DDemoScreen(parent) {}
    static constexpr UINT kId = 255;
    UINT GetScreenId() override { return kId; }
    void GetScreenName(CString& name) override { name = u"VYR3D Headphone Endpoint"; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    const Layout& Facts() const override;
    UINT DemoKind() override;
    BOOL ServedConfiguration(int* config) override;
    void OnDemoRanOut() override;
    IKVEndpoint* DemoEndpoint() override;
};

class CVela3DVirtualEndpointScreen final : public CHolo3DDemoScreen {
public:
    explicit CVela3DVirtualEndpointScreen(CWnd* parent = nullptr) : CHolo3DDemoScreen(parent) {}
    static constexpr UINT kId = 256;
    UINT GetScreenId() override { return kId; }
    void GetScreenName(CString& name) override { name = u"VYR3D Stereo Virtual"; }

protected:
    BOOL OnInitDialog() override;
    const Layout& Facts() const override;
    UINT DemoKind() override;
    BOOL ServedConfiguration(int* config) override;
    void OnDemoRanOut() override;
    IKVEndpoint* DemoEndpoint() override;
};
