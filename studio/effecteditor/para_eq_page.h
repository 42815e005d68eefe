#pragma once
// The band equaliser's single page: its four bands side by side, each with a dial parameter and a slider
// parameter, the two middle bands with a second slider. The page hears the effect's changes itself.
#include <array>
#include <memory>

#include "console/framework/kiva_base.h"
#include "studio/effecteditor/effect_advise.h"
#include "console/framework/thm_control_wp.h"
#include "console/framework/zon_control_wp.h"
#include "studio/effecteditor/param_page.h"
#include "studio/shared/theme_host.h"
#include "studio/shared/thm_value_link.h"

constexpr UINT kParaEqTemplate = 1003;
constexpr UINT kParaEqBands = 4;
constexpr UINT kParaEqName = 28200;         // + band
constexpr UINT kParaEqDial = 28204;         // + band
constexpr UINT kParaEqDialLow = 28208;      // + 2 band
constexpr UINT kParaEqDialHigh = 28209;     // + 2 band
constexpr UINT kParaEqDialValue = 28216;    // + band
constexpr UINT kParaEqSecondSlider = 28222; // + band - 1, bands 1 and 2
constexpr UINT kParaEqSecondValue = 28224;  // + band - 1, bands 1 and 2
constexpr UINT kParaEqSlider = 28226;       // + band
constexpr UINT kParaEqSliderHigh = 28230;   // + 3 band
constexpr UINT kParaEqSliderZero = 28231;   // + 3 band
constexpr UINT kParaEqSliderLow = 28232;    // + 3 band
constexpr UINT kParaEqSliderValue = 28242;  // + band

class CParaEQPage : public CParamPage {
public:
    CParaEQPage() : CParamPage(kParaEqTemplate) {}
    ~CParaEQPage() override;

    // Only the model is used.
    BOOL Init(CEffectModel* model, BOOL isMix, int paramIndex) override;
    BOOL Enable(BOOL enable) override;
    void OnNumEditDone(UINT editId) override;
    BOOL OnInitDialog() override;
    BOOL DestroyWindow() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    static HRESULT ParaEQEventCallback(ULONG code, ULONG data1, ULONG data2, void* page);

protected:
    LRESULT OnSkin(WPARAM, LPARAM);
    LRESULT OnLoad(WPARAM, LPARAM);
    LRESULT OnEditDone(WPARAM id, LPARAM);
    LRESULT OnChanged(WPARAM code, LPARAM data);
    LRESULT OnKnob(WPARAM id, LPARAM request);
    void OnButtonDown(UINT flags, POINT point);
    DECLARE_MESSAGE_MAP()

private:
    struct Band {
        int slider = -1;  // the band's parameters' engine indices
        int dial = -1;
        int second = -1;
    };
    enum class Part { Slider, Dial, Second };
    CThmValueLink& LinkOf(UINT band, Part part);
    int IndexOf(UINT band, Part part) const;
    void LoadPart(UINT band, Part part);
    // The position written with the page's own notifications off; the engine's text on the link's label.
    void WritePart(UINT band, Part part, int position);

    // Labels by id - kParaEqName (the ids of the dials and sliders among them stay unattached).
    ZonLabelWP& Label(UINT id) { return labels_[id - kParaEqName]; }
    std::array<ZonLabelWP, 46> labels_;
    std::array<ZonScrollBarWP, 4> secondSliders_;
    std::array<ZonScrollBarWP, 4> sliders_;
    std::array<ThmDialCtrlWP, 4> dials_;
    std::array<CThmValueLink, 4> dialLinks_;
    std::array<CThmValueLink, 4> sliderLinks_;
    std::array<CThmValueLink, 4> secondLinks_;
    CThemeHost theme_;
    CEffectModel* model_ = nullptr;
    BOOL skinned_ = FALSE;
    CEffectAdvise advise_;
    std::array<Band, 4> bands_{};
    BOOL loading_ = FALSE;
};
