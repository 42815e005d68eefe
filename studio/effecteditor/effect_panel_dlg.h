#pragma once
// The effects editor's window: the loaded effect and its logo, the effect-type and preset menus, the
// parameter pages in a grid, the basic/advanced switch, the test wave, OK and Cancel. A skinned modeless
// top-level dialog; everything it reads and writes goes through its effect model.
#include <memory>
#include <vector>

#include "console/framework/kiva_base.h"
#include "platform/com/com_ref.h"
#include "studio/effecteditor/effect_advise.h"
#include "console/framework/popup_menu_wp.h"
#include "console/framework/zon_control_wp.h"
#include "platform/mfc/dialog.h"
#include "studio/effecteditor/effect_model.h"
#include "studio/effecteditor/param_page.h"
#include "studio/shared/media_playback.h"
#include "studio/shared/theme_host.h"

constexpr UINT kPanelTemplate = 1000;
constexpr UINT kPanelWidth = 582;
constexpr UINT kPanelHeight = 290;

// Controls of the panel.
constexpr UINT kTitleLabel = 28000;
constexpr UINT kKindLabel = 28001;
constexpr UINT kEffectButton = 28002;
constexpr UINT kPresetCaption = 28003;
constexpr UINT kPresetButton = 28004;
constexpr UINT kSaveButton = 28005;
constexpr UINT kDeleteButton = 28006;
constexpr UINT kOnOffToggle = 28008;
constexpr UINT kOnOffCaption = 28009;
constexpr UINT kTestButton = 28010;
constexpr UINT kBrowseButton = 28011;
constexpr UINT kViewButton = 28012;
constexpr UINT kOkButton = 28013;
constexpr UINT kCancelButton = 28014;
constexpr UINT kPageArea = 28015;
constexpr UINT kEffectLabel = 28016;
constexpr UINT kTitleArea = 28050;
constexpr UINT kLogoLabel = 24003;
constexpr UINT kCloseButton = 2;

// Menu items.
constexpr UINT kPresetItemFirst = 40000;
constexpr UINT kMaxPresetItems = 51;
constexpr UINT kNoEffectItem = 40100;
constexpr UINT kEffectItemFirst = 40101;

// Messages of the panel.
constexpr UINT WM_PANEL_SKIN = WM_USER + 1;
constexpr UINT WM_PANEL_LOAD = WM_USER + 2;
constexpr UINT WM_PANEL_PRESETS = WM_USER + 5;
constexpr UINT WM_PANEL_PARAMETER = WM_USER + 8;

class CEffectPanelDlg : public CDialog {
public:
    CEffectPanelDlg();
    ~CEffectPanelDlg() override;

    // Both keep the interfaces handed in; the panel then loads the effect.
    HRESULT AttachDevice(ComRef<IKVApi> device, ComRef<IUnknown> effect);
    HRESULT AttachEndpoint(ComRef<IKVEndpoint> endpoint, ComRef<IUnknown> effect);
    BOOL CanClose() const { return mayClose_; }

    BOOL DestroyWindow() override;
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;
    void OnCancel() override;

    static HRESULT EffectPanelEventCallback(ULONG code, ULONG data1, ULONG data2, void* panel);

    CEffectModel& Model() { return model_; }
    const std::vector<std::unique_ptr<ParamPageEntry>>& Pages() const { return pages_; }
    BOOL IsBasicView() const { return basicView_; }

protected:
    LRESULT OnSkin(WPARAM, LPARAM);
    LRESULT OnLoad(WPARAM, LPARAM);
    LRESULT OnPresetEvent(WPARAM code, LPARAM);
    LRESULT OnObjectEvent(WPARAM code, LPARAM data);
    LRESULT OnParameterEvent(WPARAM code, LPARAM data);
    LRESULT OnPageNotify(WPARAM on, LPARAM);
    LRESULT OnGraphEvent(WPARAM, LPARAM);
    void OnClose();
    void OnMove(int x, int y);
    void OnLButtonDblClk(UINT flags, POINT point);

    void OnEffectMenu();
    void OnPresetMenu();
    void OnSavePreset();
    void OnDeletePreset();
    void OnTestWave();
    void OnBrowseTestWave();
    void OnView();
    void OnOnOff();
    void OnOnOffCaption();
    void OnOkButton();
    void OnCancelButton();
    DECLARE_MESSAGE_MAP()

private:
    HRESULT Bind(ComRef<IKVApi> device, ComRef<IKVEndpoint> endpoint, ComRef<IUnknown> effect);
    void AdviseOn();
    void AdviseOff();
    void Cleanup();
    void RestorePosition(BOOL keepSize);
    void SavePosition();
    int MessageBoxRes(UINT stringId, UINT type);
    void EnableEffectControls(BOOL enable);
    void ShowPresetControls(BOOL show);
    void ShowLogo(int code);
    void SetEffectName(const CString& name);
    void FreeTypeMenu() { typeMenu_.clear(); }
    // Stops the playing test wave: the playback made anew, the test effect and routing undone.
    void StopTestWave();

    // Pages.
    void DestroyPages();
    void BuildPages(const EffectTypeInfo* effect);
    void BuildGeneric(int total, BOOL basic);
    // The distortion's build: its two related parameters share one page.
    void BuildDistortion();
    void AddDialPage(int index, const EffectParamInfo& info, int total);
    // A page for the whole effect, centred at the top of the page area, the panel grown to hold it.
    void PlaceSinglePage(std::unique_ptr<CParamPage> page);
    int BuildTotal(BOOL basic, BOOL* mix, BOOL* grouped, int* groupCount);
    void AddPage(int index, BOOL isMix, int total);
    void PlacePage(CParamPage* page, int total);
    RECT PageArea();
    // The window grows by dx, dy: the page area with it, the buttons under the area move down and right.
    void GrowPanel(int dx, int dy);
    // The page area and the buttons back where the skin put them.
    void ResetLayout();

    ZonLabelWP title_, kind_, effectName_, presetCaption_, onOffCaption_, pageArea_, logo_;
    ZonButtonWP titleArea_, effectButton_, presetButton_, save_, delete_, onOff_, test_, browse_, view_, ok_, cancel_,
        close_;
    int objectKind_ = kSlotEffectKind;
    CEffectModel model_;
    PopupMenuWP typeMenuPopup_;
    int layoutX_ = 0;
    int layoutY_ = 16;
    std::unique_ptr<CMediaPlayback> playback_;
    BOOL testPlaying_ = FALSE;
    CString testPath_;
    BOOL forwarding_ = FALSE;
    int paramCount_ = 0;
    BOOL skinned_ = FALSE;
    CEffectAdvise advise_;
    UINT presetCookie_ = 0;
    std::unique_ptr<CThemeHost> theme_;
    std::vector<std::unique_ptr<ParamPageEntry>> pages_;
    BOOL basicView_ = TRUE;
    BOOL mayClose_ = TRUE;
    std::vector<EffectTypeEntry> typeMenu_;
    PopupMenuWP presetPopup_;
    UINT presetItems_ = 0;
    EffectTypeInfo loaded_{};
    BOOL hasEffect_ = FALSE;
    RECT areaHome_{};
};
