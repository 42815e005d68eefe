#pragma once
// The dial page: one themed dial for one parameter of the effect (or its wet/dry mix), with the
// parameter's name, its range's ends and its value; a click on the value opens a number edit.
#include "console/framework/thm_control_wp.h"
#include "console/framework/zon_control_wp.h"
#include "studio/effecteditor/editor_resources.h"
#include "studio/effecteditor/param_page.h"
#include "studio/shared/theme_host.h"
#include "studio/shared/thm_value_link.h"

constexpr UINT kDialPageTemplate = 1001;
constexpr UINT kDialPageName = 29001;
constexpr UINT kDialPageDial = 29002;
constexpr UINT kDialPageLow = 29003;
constexpr UINT kDialPageHigh = 29004;
constexpr UINT kDialPageValue = 29005;

class CParamDialPage : public CParamPage {
public:
    CParamDialPage() : CParamPage(kDialPageTemplate) {}
    ~CParamDialPage() override;

    BOOL Init(CEffectModel* model, BOOL isMix, int paramIndex) override;
    BOOL Enable(BOOL enable) override;
    void OnNumEditDone(UINT editId) override;

    BOOL DestroyWindow() override;
    BOOL OnInitDialog() override;

    CThmValueLink& Link() { return link_; }
    int ParamIndex() const { return index_; }
    BOOL IsMix() const { return isMix_; }

protected:
    // A page of another template that keeps the dial page's ways (the switch page).
    CParamDialPage(UINT templateId, CWnd*) : CParamPage(templateId) {}
    LRESULT OnSkin(WPARAM, LPARAM);
    LRESULT OnLoad(WPARAM, LPARAM);
    LRESULT OnEditDone(WPARAM id, LPARAM);
    LRESULT OnKnob(WPARAM id, LPARAM request);
    void OnLButtonDown(UINT flags, POINT point);
    // The position written to the effect, and the engine's text of it on the value label.
    void Write(int position);
    DECLARE_MESSAGE_MAP()

    ZonLabelWP name_;
    ZonLabelWP low_;
    ZonLabelWP high_;
    ZonLabelWP value_;
    ThmDialCtrlWP dial_;
    CThmValueLink link_;
    CThemeHost theme_;
    LPCWSTR skinSection_ = kDialSkinSection;
    CEffectModel* model_ = nullptr;
    int index_ = 0;
    BOOL isMix_ = FALSE;
    BOOL skinned_ = FALSE;
    // Set while a load moves the dial: the dial's own notice of that move is no user's change.
    BOOL loading_ = FALSE;
};
