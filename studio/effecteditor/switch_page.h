#pragma once
// The switch page: a two-state parameter of the effect (the flanger's waveform, or any switch-type
// parameter) as a themed check button between two captions. Checked writes the parameter's maximum,
// unchecked its minimum.
#include "studio/effecteditor/param_dial_page.h"

constexpr UINT kSwitchPageTemplate = 1005;
constexpr UINT kSwitchPageName = 30001;
constexpr UINT kSwitchPageFirst = 30002;
constexpr UINT kSwitchPageButton = 30003;
constexpr UINT kSwitchPageSecond = 30004;

class CSwitchPage : public CParamDialPage {
public:
    // The captions' string ids (0: the caption stays empty).
    CSwitchPage(CWnd* parent, UINT firstCaption, UINT secondCaption);

    using CParamDialPage::Init;
    // The panel binds this page with its own call, not the dial page's.
    BOOL Init(CEffectModel* model, int paramIndex);
    BOOL Enable(BOOL enable) override;
    BOOL DestroyWindow() override;
    BOOL OnInitDialog() override;

protected:
    LRESULT OnSwitchSkin(WPARAM, LPARAM);
    LRESULT OnSwitchLoad(WPARAM, LPARAM);
    void OnSwitch();
    DECLARE_MESSAGE_MAP()

private:
    ZonLabelWP switchName_;
    ZonLabelWP firstCaption_;
    ZonLabelWP secondCaption_;
    ZonButtonWP button_;
    CThemeHost switchTheme_;
    CEffectModel* switchModel_ = nullptr;
    int switchIndex_ = 0;
    UINT firstId_ = 0;
    UINT secondId_ = 0;
    BOOL switchSkinned_ = FALSE;
};
