#pragma once
// The headphone-volume popup: one knob over the card's two headphone-volume items of the mixer-effects
// feature, kept equal. It shows beside the pane's headphone button and hides when it loses activation.
#include <memory>

#include "console/framework/thm_control_wp.h"
#include "console/framework/zon_control_wp.h"
#include "platform/com/com_ref.h"
#include "platform/mfc/dialog.h"
#include "studio/shared/theme_host.h"

class CStudioDevice;
struct IKVMixerFx;

constexpr UINT kHeadphoneTemplate = 526;
constexpr UINT kHeadphoneTitleId = 55001;
constexpr UINT kHeadphoneKnobId = 55002;
constexpr UINT kHeadphoneButtonId = 55003;
constexpr UINT kHeadphoneItemA = 4097;
constexpr UINT kHeadphoneItemB = 4098;

class CHeadphoneVolumeDlg : public CDialog {
public:
    explicit CHeadphoneVolumeDlg(CWnd* parent);
    ~CHeadphoneVolumeDlg() override;

    // FALSE without device or feature, or when the first item cannot be read (the knob is then disabled).
    BOOL Init(CStudioDevice* device);
    int ReleaseFeature();
    BOOL DestroyWindow() override;
    BOOL OnInitDialog() override;

protected:
    void OnShowWindow(BOOL show, UINT status);
    void OnActivate(UINT state, CWnd* other, BOOL minimized);
    LRESULT OnSkinSetup(WPARAM, LPARAM);
    LRESULT OnRefresh(WPARAM, LPARAM);
    LRESULT OnKnob(WPARAM id, LPARAM request);
    void OnToolTip(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void SkinSetup();
    int Refresh();
    void ShowValue(DWORD value);

    ZonLabelWP title_;
    ZonButtonWP button_;
    ThmDialCtrlWP knob_;
    BOOL skinned_ = FALSE;
    CStudioDevice* device_ = nullptr;
    std::unique_ptr<CThemeHost> theme_;
    ComRef<IKVMixerFx> feature_;
};
