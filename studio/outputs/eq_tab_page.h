#pragma once
// The EQ tab of the mixer pane: the card's graphic equaliser with up to ten band sliders, their reset
// buttons and names, the pre-amp, the switch and the presets the card keeps for the Studio mode (a menu of
// them, save under a name, delete). It follows the equaliser's and the presets' events while shown; both
// are handled on the window's thread.
#include <array>
#include <atomic>
#include <memory>

#include "console/framework/popup_menu_wp.h"
#include "console/framework/zon_control_wp.h"
#include "studio/outputs/kiva_eq_bands.h"
#include "studio/outputs/outputs_page.h"
#include "studio/shared/preset_list.h"
#include "studio/shared/theme_host.h"

constexpr UINT kEqPageId = 505;
constexpr UINT kEqBands = 10;
constexpr UINT kEqPresetLimit = 50;
constexpr UINT kEqPresetMenuFirst = 40400;

// Control ids of the page.
enum : UINT {
    kEqSwitchId = 31000,
    kEqSwitchLabelId = 31001,
    kEqPresetButtonId = 31002,
    kEqSaveId = 31003,
    kEqDeleteId = 31004,
    kEqBandSliderFirst = 31005,
    kEqBandResetFirst = 31015,
    kEqBandDecorFirst = 31025,
    kEqBandNameFirst = 31035,
    kEqPreAmpId = 31045,
    kEqPreAmpLabelId = 31046,
    kEqPreAmpCaptionId = 31047,
    kEqScaleMaxId = 31048,
    kEqScaleMidId = 31049,
    kEqScaleMinId = 31050,
    kEqScaleCaptionId = 31051,
};

class CEqTabPage : public COutputsPage {
public:
    CEqTabPage() = default;
    ~CEqTabPage() override;

    BOOL Attach(CStudioDevice* device) override;
    BOOL Detach() override;
    BOOL CanRelease() override { return mayRelease_; }

    BOOL IsBuilt() const { return built_; }
    CKIVAEQBands* Bands() const { return bands_.get(); }
    CPresetList* Presets() const { return presets_.get(); }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnShowWindow(BOOL show, UINT status);
    void OnDestroy();
    LRESULT OnBuild(WPARAM, LPARAM);
    LRESULT OnRefresh(WPARAM, LPARAM);
    LRESULT OnPresetState(WPARAM code, LPARAM);
    LRESULT OnEqualiserEvent(WPARAM code, LPARAM parameter);
    void OnSwitch();
    void OnSwitchLabel();
    void OnPresetMenu();
    void OnSave();
    void OnDelete();
    DECLARE_MESSAGE_MAP()

private:
    static HRESULT OnEvent(ULONG event, ULONG code, ULONG parameter, void* context);
    void Build();
    void Refresh();
    void ApplyEnable(BOOL write);
    void PresetState(UINT code);
    void ShowBandLevel(UINT band, int position);
    void ShowPreAmpLevel(int position);
    void ResetBand(UINT band);
    void ChoosePreset(UINT index);
    CString CustomName() const;
    int Ask(UINT textId, const CString& text, UINT captionId, UINT style);
    void ReleaseFeatures();

    std::unique_ptr<CKIVAEQBands> bands_;
    std::unique_ptr<CPresetList> presets_;
    std::unique_ptr<CThemeHost> theme_;
    PopupMenuWP menu_;
    BOOL built_ = FALSE;
    UINT bandCookie_ = 0;
    UINT presetCookie_ = 0;
    BOOL mayRelease_ = TRUE;
    // Read by the event callback on the server's thread.
    std::atomic<HWND> window_{nullptr};

    ZonButtonWP switch_, presetButton_, save_, delete_;
    ZonLabelWP switchLabel_, preAmpLabel_, preAmpCaption_, scaleMax_, scaleMid_, scaleMin_, scaleCaption_;
    ZonScrollBarWP preAmp_;
    std::array<ZonScrollBarWP, kEqBands> sliders_;
    std::array<ZonButtonWP, kEqBands> resets_;
    std::array<ZonLabelWP, kEqBands> decors_;
    std::array<ZonLabelWP, kEqBands> names_;
};
