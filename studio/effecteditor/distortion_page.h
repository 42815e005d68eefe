#pragma once
// The distortion's page for its two related parameters: the one at the distortion block's field 20 on a
// dial, the one at field 16 on a slider, each with its name, range and value.
#include "studio/effecteditor/param_dial_page.h"

constexpr UINT kDistortionPageTemplate = 1006;
constexpr UINT kDistortionName = 28400;
constexpr UINT kDistortionDial = 28401;
constexpr UINT kDistortionLow = 28402;
constexpr UINT kDistortionHigh = 28403;
constexpr UINT kDistortionValue = 28404;
constexpr UINT kDistortionSecondName = 28405;
constexpr UINT kDistortionSlider = 28406;
constexpr UINT kDistortionSecondValue = 28407;

class CDistortionPage : public CParamDialPage {
public:
    CDistortionPage();

    // Keeps its arguments; the page loads once it has its second parameter.
    BOOL Init(CEffectModel* model, BOOL isMix, int paramIndex) override;
    void SetSecondParam(int paramIndex) override;
    BOOL Enable(BOOL enable) override;
    void OnNumEditDone(UINT editId) override;
    BOOL OnInitDialog() override;
    BOOL DestroyWindow() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    LRESULT OnPairSkin(WPARAM, LPARAM);
    LRESULT OnPairLoad(WPARAM, LPARAM);
    LRESULT OnPairEditDone(WPARAM id, LPARAM);
    LRESULT OnPairKnob(WPARAM id, LPARAM request);
    void OnPairButtonDown(UINT flags, POINT point);
    DECLARE_MESSAGE_MAP()

private:
    // One parameter's controls loaded from the effect; FALSE when its description cannot be read.
    BOOL LoadParam(int index, CThmValueLink& link, ZonLabelWP& name, ZonLabelWP* low, ZonLabelWP* high);
    // The position written, and the engine's text of the value on the link's label.
    void WriteParam(int index, CThmValueLink& link, int position);
    void NotifyParent(BOOL on);

    ZonLabelWP firstName_, firstLow_, firstHigh_, firstValue_;
    ThmDialCtrlWP pairDial_;
    CThmValueLink firstLink_;
    ZonLabelWP secondName_;
    ZonScrollBarWP slider_;
    ZonLabelWP secondValue_;
    CThmValueLink secondLink_;
    CThemeHost pairTheme_;
    CEffectModel* pairModel_ = nullptr;
    int firstIndex_ = -1;
    BOOL pairMix_ = FALSE;
    int secondIndex_ = -1;
    BOOL pairSkinned_ = FALSE;
    BOOL pairLoading_ = FALSE;
};
