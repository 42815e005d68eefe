#pragma once
// The Arcade console's 3D screens on the endpoint model: the settings screen (250) with the 3D processing's
// switch, its level and the ways to the 3D screens of the outputs the card has, and the surround screen
// (257) with its two settings. Both hear the HOLO 3D element of the manager's first endpoint.
#include "console/arcade/arcade_screens.h"
#include "console/framework/holo3d_screen_base.h"
#include "console/framework/thm_button_combo.h"

namespace arcade {

// The Arcade build of the 3D screens' base: dialog 110 in its pane.
class CArcadeHolo3DBase : public CHolo3DScreenBase {
public:
    explicit CArcadeHolo3DBase(CWnd* parent) : CHolo3DScreenBase(kScreenTemplate, parent) {}
    BOOL CreateScreen(CWnd* parent) override { return CreateScreenDialog110(this, parent); }

protected:
    // The skin section applied in the manager's language (1033 without one).
    BOOL ApplySkin(LPCWSTR section);
    // The HOLO 3D element of endpoint 0, kept and heard; its list handed out when asked for, else let go.
    // FALSE without a manager or when the endpoint gives no processing list.
    BOOL FindElement(ComRef<IKVUpmixList>* list);
    // Asks the main window, the screen's grand-parent, for another screen; from names this one.
    void PostGoToScreen(UINT target);
};

template <UINT Id>
class CArcadeHolo3DScreen : public CArcadeHolo3DBase {
public:
    using CArcadeHolo3DBase::CArcadeHolo3DBase;
    static constexpr UINT kId = Id;
    UINT GetScreenId() override { return Id; }
};

class CVelaHOLO3DScreen final : public CArcadeHolo3DScreen<250> {
public:
    explicit CVelaHOLO3DScreen(CWnd* parent = nullptr) : CArcadeHolo3DScreen(parent) {}
    ~CVelaHOLO3DScreen() override;

    void GetScreenName(CString& name) override { name = u"VYR HOLO3D Settings"; }
    void Uninitialize() override { ReleaseFeatures(); }

protected:
    BOOL OnInitDialog() override;
    void EnableAllControls(BOOL disable) override;
    void OnDestroy();
    void OnSwitch();
    void OnSwitchLabel();
    void OnResetLevel();
    void OnHeadphoneButton();
    void OnOutputButton();
    void OnSurroundButton();
    LRESULT OnScrollChanged(WPARAM bar, LPARAM);
    LRESULT OnScrollTracking(WPARAM bar, LPARAM);
    LRESULT OnFeatureEvent(WPARAM code, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void ReleaseFeatures();
    void Refresh();
    BOOL ReadOn();
    // The switch's state on screen and the level group after it.
    void ShowOn(BOOL on);
    void EnableLevelGroup(BOOL on);
    void ShowLevelGroup(BOOL show);
    // The group's visibility by flag B being readable, with the speakers' note by the configuration.
    void ShowLevelGroupByFlagB();
    void ShowSpeakerNote(BOOL speakers);

    ComRef<IKVUpmixList> m_pList;
    int m_speakerConfig = 2;
};

class CVela3DSurroundEndpointScreen final : public CArcadeHolo3DScreen<257> {
public:
    explicit CVela3DSurroundEndpointScreen(CWnd* parent = nullptr) : CArcadeHolo3DScreen(parent) {}
    ~CVela3DSurroundEndpointScreen() override { ReleaseElement(); }

    void GetScreenName(CString& name) override { name = u"VYR3D Surround Endpoint"; }
    void Uninitialize() override { ReleaseElement(); }

protected:
    BOOL OnInitDialog() override;
    void EnableAllControls(BOOL disable) override;
    void OnDestroy();
    void OnFirstSetting();
    void OnSecondSetting();
    void OnBack();
    LRESULT OnFeatureEvent(WPARAM code, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void Refresh();
    void EnableSettings(BOOL on);
    void ShowFirstSetting();
    void ShowSecondSetting();

    CThmButtonCombo m_first;
    CThmButtonCombo m_second;
};

}  // namespace arcade
