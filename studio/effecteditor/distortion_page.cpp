/*
 * Shows two parameters of one effect on a single page, with its own skin, model pointer and
 * message handlers beside those of the base dial page. Init only stores the model and the first
 * index; SetSecondParam stores the second and loads both, so it has to come after Init. Dial,
 * slider and typed values all end in WriteParam, which writes through the model and shows the text
 * read back, and then in SelectCustom. pairLoading_ keeps control messages sent during a load from
 * being taken for user input.
 */
#include "studio/effecteditor/distortion_page.h"

#include <cmath>

#include "console/framework/theme_engine_wp.h"
#include "outside/skinwork/theme_engine_api.h"
#include "studio/shared/num_edit.h"

namespace {

void SetPairLabel(ZonLabelWP& label, LPCWSTR text)
{
    label.SetText(text, TRUE);
    label.SetText30(text);
}

// The left and top edges belong to the rectangle, the right and bottom ones do not: with left 10
// and right 50, x = 10 hits and x = 50 misses.
bool InPairRect(const RECT& rect, POINT point)
{
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDistortionPage, CParamDialPage)
    AFX_ENTRY(WM_LBUTTONDOWN, 0, 0, 0, nullptr,
              self_->OnPairButtonDown(static_cast<UINT>(wParam_), POINT{GET_X_LPARAM(lParam_), GET_Y_LPARAM(lParam_)});
              return TRUE;)
    ON_MESSAGE(WM_PARAMPAGE_SKIN, OnPairSkin)
    ON_MESSAGE(WM_NUMEDIT_DONE, OnPairEditDone)
    ON_MESSAGE(WM_PARAMPAGE_LOAD, OnPairLoad)
    ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnPairKnob)
END_MESSAGE_MAP()

CDistortionPage::CDistortionPage() : CParamDialPage(kDistortionPageTemplate, nullptr) {}

// Calls CDialog's version directly and so passes over CParamDialPage's, because this page attaches
// its own set of controls in OnPairSkin.
BOOL CDistortionPage::OnInitDialog()
{
    CDialog::OnInitDialog();
    OnPairSkin(0, 0);
    return TRUE;
}

// The model pointer goes first, so that load, dial, slider and edit messages arriving while the
// window is torn down find no model and do nothing.
BOOL CDistortionPage::DestroyWindow()
{
    pairModel_ = nullptr;
    return CParamDialPage::DestroyWindow();
}

// Runs once. When the theme cannot be loaded pairSkinned_ stays FALSE, so a later
// WM_PARAMPAGE_SKIN tries again. Each link is joined to its controls after they have been
// attached.
LRESULT CDistortionPage::OnPairSkin(WPARAM, LPARAM)
{
    if (pairSkinned_) return 0;
    if (!pairTheme_.LoadTheme(this, EditorResourcePath(), kDistortionSkinSection, kPageSkinFlags)) return 0;
    pairTheme_.AttachLabel(&firstName_, kDistortionName, kNameInitialString);
    pairTheme_.AttachLabel(&firstLow_, kDistortionLow, kLowInitialString);
    pairTheme_.AttachLabel(&firstHigh_, kDistortionHigh, kHighInitialString);
    pairTheme_.AttachLabel(&firstValue_, kDistortionValue, 0);
    LONG_PTR object = 0;
    pairTheme_.GetControlObject(&object, kDistortionDial);
    pairDial_.Assign(reinterpret_cast<CWnd*>(object));
    firstLink_.SetDialAndLabel(&pairDial_, &firstValue_);
    pairTheme_.AttachLabel(&secondName_, kDistortionSecondName, 0);
    pairTheme_.AttachScrollBar(&slider_, kDistortionSlider);
    pairTheme_.AttachLabel(&secondValue_, kDistortionSecondValue, 0);
    secondLink_.SetSliderAndLabel(&slider_, &secondValue_);
    pairSkinned_ = TRUE;
    return 0;
}

BOOL CDistortionPage::Init(CEffectModel* model, BOOL isMix, int paramIndex)
{
    pairModel_ = model;
    pairMix_ = isMix;
    firstIndex_ = paramIndex;
    return TRUE;
}

void CDistortionPage::SetSecondParam(int paramIndex)
{
    secondIndex_ = paramIndex;
    OnPairLoad(0, 0);
}

BOOL CDistortionPage::Enable(BOOL enable)
{
    for (ZonLabelWP* label : {&firstName_, &firstLow_, &firstHigh_, &secondName_}) label->SetStateFlag4(enable, TRUE);
    firstLink_.Enable(enable, TRUE);
    secondLink_.Enable(enable, TRUE);
    return TRUE;
}

// Controls work in whole steps, so the bounds are divided by the step: 0.0 to 1.0 with a step of
// 0.05 gives positions 0 to 20. A step of 0 counts as 1 here to avoid dividing by zero. A value
// that cannot be read leaves the position alone and still returns TRUE.
BOOL CDistortionPage::LoadParam(int index, CThmValueLink& link, ZonLabelWP& name, ZonLabelWP* low, ZonLabelWP* high)
{
    EffectParamInfo info;
    if (FAILED(pairModel_->GetParamInfo(index, &info))) return FALSE;
    SetPairLabel(name, info.name);
    const float step = info.step != 0.0f ? info.step : 1.0f;
    link.SetRange(static_cast<int>(std::lround(info.minimum / step)), static_cast<int>(std::lround(info.maximum / step)), info.step);
    // One decimal whatever the step.
    if (low && high) {
        CString text;
        text.Format(u"%.1f", static_cast<double>(info.minimum));
        SetPairLabel(*low, text);
        text.Format(u"%.1f", static_cast<double>(info.maximum));
        SetPairLabel(*high, text);
    }
    int position = 0;
    CString value;
    if (SUCCEEDED(pairModel_->GetParamValue(index, info, &position, &value))) {
        link.SetPos(position);
        link.UpdateText(position);
        link.SetLabelText(value);
    }
    return TRUE;
}

// While pairLoading_ is set, OnPairKnob and OnWndMsg ignore scroll messages, so setting ranges and
// positions neither writes back to the effect nor marks the preset as custom.
LRESULT CDistortionPage::OnPairLoad(WPARAM, LPARAM)
{
    if (!pairSkinned_ || !pairModel_) return 0;
    pairLoading_ = TRUE;
    LoadParam(firstIndex_, firstLink_, firstName_, &firstLow_, &firstHigh_);
    LoadParam(secondIndex_, secondLink_, secondName_, nullptr, nullptr);
    pairLoading_ = FALSE;
    return 0;
}

// The value is read back after the write, so the label shows what the effect now reports and not
// what was asked for.
void CDistortionPage::WriteParam(int index, CThmValueLink& link, int position)
{
    EffectParamInfo info;
    if (FAILED(pairModel_->GetParamInfo(index, &info))) return;
    pairModel_->SetParamValue(index, info, position);
    int read = 0;
    CString text;
    if (SUCCEEDED(pairModel_->GetParamValue(index, info, &read, &text))) link.SetLabelText(text);
}

void CDistortionPage::NotifyParent(BOOL on)
{
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_PARAMPAGE_NOTIFY, on, 0);
}

// The parent is told FALSE before the write and TRUE after it. SendMessage returns only when the
// parent has handled it, so a new exit between the two calls would leave the parent at FALSE.
LRESULT CDistortionPage::OnPairKnob(WPARAM id, LPARAM request)
{
    if (static_cast<UINT>(id) != kDistortionDial || !request || !pairModel_ || pairLoading_) return 0;
    const int position = reinterpret_cast<const ThmDialRequest*>(request)->position;
    NotifyParent(FALSE);
    if (pairMix_) pairModel_->SetMix(position);
    else WriteParam(firstIndex_, firstLink_, position);
    firstLink_.UpdateText(position);
    pairModel_->SelectCustom();
    NotifyParent(TRUE);
    return 0;
}

// Here wParam is the scroll bar's control pointer, not an id. The local wrapper borrows it just
// long enough to read id and position, and Detach releases it before the wrapper goes out of
// scope. The message still goes on to the base class afterwards.
BOOL CDistortionPage::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if ((message == WM_ZONSCROLL_B201 || message == WM_ZONSCROLL_B202) && wParam && pairModel_ && !pairLoading_) {
        ZonScrollBarWP sender;
        sender.Attach(reinterpret_cast<IThemeControl*>(wParam));
        const UINT id = sender.GetId();
        const int position = static_cast<int>(sender.GetPos());
        sender.Detach();
        if (id == kDistortionSlider) {
            SetFocus();
            WriteParam(secondIndex_, secondLink_, position);
        }
        // Whatever the control: the preset is the user's own from now on.
        pairModel_->SelectCustom();
        secondLink_.UpdateText(position);
    }
    return CParamDialPage::OnWndMsg(message, wParam, lParam, result);
}

// A click on a value label opens an edit field over it, under the label's own id; OnNumEditDone
// uses that id to tell the two apart. A click elsewhere takes the focus to the page.
void CDistortionPage::OnPairButtonDown(UINT, POINT point)
{
    RECT rect{};
    if (pairSkinned_ && firstLink_.IsEnabled() && firstValue_.GetRect(&rect) && InPairRect(rect, point)) {
        firstLink_.ShowEdit(TRUE, rect, this, kDistortionValue);
        return;
    }
    if (pairSkinned_ && secondLink_.IsEnabled() && secondValue_.GetRect(&rect) && InPairRect(rect, point)) {
        secondLink_.ShowEdit(TRUE, rect, this, kDistortionSecondValue);
        return;
    }
    SetFocus();
}

LRESULT CDistortionPage::OnPairEditDone(WPARAM id, LPARAM)
{
    OnNumEditDone(static_cast<UINT>(id));
    return 0;
}

// CommitEdit has to come before ShowEdit(FALSE), since the position is taken from the edit field
// before it is closed.
void CDistortionPage::OnNumEditDone(UINT editId)
{
    if (!pairModel_) return;
    if (editId == kDistortionValue) {
        const int position = firstLink_.CommitEdit(TRUE);
        firstLink_.ShowEdit(FALSE, RECT{}, this, kDistortionValue);
        NotifyParent(FALSE);
        WriteParam(firstIndex_, firstLink_, position);
        firstLink_.UpdateText(position);
        pairModel_->SelectCustom();
        NotifyParent(TRUE);
    } else if (editId == kDistortionSecondValue) {
        const int position = secondLink_.CommitEdit(TRUE);
        secondLink_.ShowEdit(FALSE, RECT{}, this, kDistortionSecondValue);
        WriteParam(secondIndex_, secondLink_, position);
        pairModel_->SelectCustom();
    }
}
