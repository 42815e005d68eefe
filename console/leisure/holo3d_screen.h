#pragma once
// The Leisure console's HOLO 3D screen: switches the card's stereo upmix on and off, sets and resets its
// level with a slider, and leads to the 3D screen of the current output.
#include "console/framework/holo3d_screen_base.h"
#include "console/leisure/leisure_screens.h"

// The Leisure build of the 3D screens' base: dialog 104 in the screen area.
class CLeisureHolo3DScreen : public CHolo3DScreenBase {
public:
    explicit CLeisureHolo3DScreen(CWnd* parent) : CHolo3DScreenBase(kScreenTemplate, parent) {}
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog104(this, parent); }
    BOOL Initialize(CConsoleMgrBase* manager) override { return ForwardScreenInitialize(this, manager); }
};

template <UINT Id>
class CHolo3DScreenOf : public CLeisureHolo3DScreen {
public:
    using CLeisureHolo3DScreen::CLeisureHolo3DScreen;
    static constexpr UINT kId = Id;
    UINT GetScreenId() override { return Id; }
};

class CVelaHOLO3DScreen final : public CHolo3DScreenOf<250> {
public:
    explicit CVelaHOLO3DScreen(CWnd* parent = nullptr);
    ~CVelaHOLO3DScreen() override;

    void GetScreenName(CString& name) override { name = u"VYR3D HOLO3D Setting"; }
    void Uninitialize() override { ReleaseFeatures(); }
    void OnScreenNotify(UINT code, LPARAM value, LPARAM a, LPARAM b) override;

protected:
    BOOL OnInitDialog() override;
    void EnableAllControls(BOOL disable) override;
    void OnDestroy();
    void OnPowerButton();
    void OnPowerLabel();
    void OnResetLevel();
    void OnHeadphoneScreenButton();
    void OnOutputScreenButton();
    LRESULT OnScrollChanged(WPARAM bar, LPARAM);
    LRESULT OnScrollTracking(WPARAM bar, LPARAM);
    LRESULT OnFeatureEvent(WPARAM code, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    BOOL InitFeatures();
    void ReleaseFeatures();
    void Refresh();
    BOOL ReadState();
    void ShowState(BOOL on);
    void EnableLevelControls(BOOL on);

    ComRef<IKVUpmixList> m_pList;
    int m_speakerConfig = 2;
};
