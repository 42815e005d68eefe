/*
 * Binds one dial to an engine parameter or to the mix and carries values both ways. Init stores
 * the model and the choice, then OnLoad reads range, value and text into the controls. Moves of
 * the dial come back through OnKnob and typed numbers through OnNumEditDone; both end in Write and
 * then SelectCustom. A load does nothing until OnSkin has succeeded and a model is set. For a
 * parameter, dial positions are whole steps, not raw values.
 */
#include "studio/effecteditor/param_dial_page.h"

#include <cmath>

#include "console/framework/theme_engine_wp.h"
#include "outside/skinwork/theme_engine_api.h"
#include "studio/effecteditor/editor_resources.h"
#include "studio/shared/num_edit.h"

namespace {

// The right and bottom edges are outside, so two touching rectangles never both claim a point.
bool InsideRect(const RECT& rect, POINT point)
{
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

void SetLabel(ZonLabelWP& label, LPCWSTR text)
{
    label.SetText(text, TRUE);
    label.SetText30(text);
}

// A range end with one decimal for coarse steps, two for fine ones.
CString RangeText(float value, float step)
{
    // A step of 0 also takes the two-decimal form: an end of 5 prints as 5.00, while a step of 0.5
    // prints it as 5.0.
    CString text;
    text.Format(step >= 0.1f ? u"%.1f" : u"%.2f", static_cast<double>(value));
    return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CParamDialPage, CDialog)
    ON_WM_LBUTTONDOWN()
    ON_MESSAGE(WM_PARAMPAGE_SKIN, OnSkin)
    ON_MESSAGE(WM_NUMEDIT_DONE, OnEditDone)
    ON_MESSAGE(WM_PARAMPAGE_LOAD, OnLoad)
    ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnKnob)
END_MESSAGE_MAP()

CParamDialPage::~CParamDialPage() = default;

BOOL CParamDialPage::OnInitDialog()
{
    CDialog::OnInitDialog();
    OnSkin(0, 0);
    return TRUE;
}

BOOL CParamDialPage::DestroyWindow()
{
    // Cleared before the window goes, so that a load, dial or edit message arriving during the
    // teardown finds no model and returns.
    model_ = nullptr;
    return CDialog::DestroyWindow();
}

LRESULT CParamDialPage::OnSkin(WPARAM, LPARAM)
{
    // The controls are attached once. If the theme fails to load, skinned_ stays FALSE and a later
    // WM_PARAMPAGE_SKIN tries again.
    if (skinned_) return 0;
    if (!theme_.LoadTheme(this, EditorResourcePath(), skinSection_, kPageSkinFlags)) return 0;
    theme_.AttachLabel(&name_, kDialPageName, kNameInitialString);
    theme_.AttachLabel(&low_, kDialPageLow, kLowInitialString);
    theme_.AttachLabel(&high_, kDialPageHigh, kHighInitialString);
    theme_.AttachLabel(&value_, kDialPageValue, 0);
    LONG_PTR object = 0;
    theme_.GetControlObject(&object, kDialPageDial);
    dial_.Assign(reinterpret_cast<CWnd*>(object));
    link_.SetDialAndLabel(&dial_, &value_);
    skinned_ = TRUE;
    return 0;
}

BOOL CParamDialPage::Init(CEffectModel* model, BOOL isMix, int paramIndex)
{
    model_ = model;
    isMix_ = isMix;
    index_ = paramIndex;
    // On a page not yet skinned this load returns at once; the values then wait for the next
    // WM_PARAMPAGE_LOAD.
    OnLoad(static_cast<WPARAM>(paramIndex), 0);
    return TRUE;
}

BOOL CParamDialPage::Enable(BOOL enable)
{
    for (ZonLabelWP* label : {&name_, &low_, &high_, &value_}) label->SetStateFlag4(enable, TRUE);
    link_.Enable(enable, TRUE);
    return TRUE;
}

LRESULT CParamDialPage::OnLoad(WPARAM, LPARAM)
{
    if (!skinned_ || !model_) return 0;
    // The destructor clears the flag on each way out, the early returns included. Left TRUE, it
    // would make OnKnob drop the user's later moves.
    struct Loading {
        BOOL& flag;
        explicit Loading(BOOL& f) : flag(f) { flag = TRUE; }
        ~Loading() { flag = FALSE; }
    } loading(loading_);
    if (isMix_) {
        SetLabel(name_, LoadEditorText(kMixNameString));
        SetLabel(low_, LoadEditorText(kMixLowString));
        SetLabel(high_, LoadEditorText(kMixHighString));
        int minimum = 0, maximum = 100, mix = 0;
        // On failure both ends are set again, so nothing the failed call left in them is used.
        if (FAILED(model_->GetMixRange(&minimum, &maximum))) {
            minimum = 0;
            maximum = 100;
        }
        if (FAILED(model_->GetMix(&mix))) mix = 0;
        link_.SetRange(0, 100, 1.0f);
        // Equal range ends would make the divisor zero, so the dial rests at 0 then. With the
        // range 0 to 100, a mix of 40 gives 40 * 100 / 100 = 40.
        const int position = maximum == minimum ? 0 : mix * 100 / (maximum - minimum);
        link_.SetPos(position);
        link_.UpdateText(position);
        return 0;
    }
    EffectParamInfo info;
    if (FAILED(model_->GetParamInfo(index_, &info))) return 0;
    int position = 0;
    CString text;
    model_->GetParamValue(index_, info, &position, &text);
    SetLabel(name_, info.name);
    // A step of 0 counts as 1 to keep the divisions below valid. A range of 0.5 to 20 in steps of
    // 0.5 becomes positions 1 to 40; rounding, not truncation, keeps a quotient like 39.9999 from
    // losing a step.
    const float step = info.step != 0.0f ? info.step : 1.0f;
    link_.SetRange(static_cast<int>(std::lround(info.minimum / step)), static_cast<int>(std::lround(info.maximum / step)), info.step);
    SetLabel(low_, RangeText(info.minimum, info.step));
    SetLabel(high_, RangeText(info.maximum, info.step));
    link_.SetPos(position);
    link_.UpdateText(position);
    link_.SetLabelText(text);
    return 0;
}

// Needs a model: OnKnob and OnNumEditDone both test for one before calling. A parameter is read
// back after the write, so the label gets the engine's text for the value it now reports; if that
// read fails the label is left alone.
void CParamDialPage::Write(int position)
{
    if (isMix_) {
        model_->SetMix(position);
        return;
    }
    EffectParamInfo info;
    if (FAILED(model_->GetParamInfo(index_, &info))) return;
    model_->SetParamValue(index_, info, position);
    int read = 0;
    CString text;
    if (SUCCEEDED(model_->GetParamValue(index_, info, &read, &text))) link_.SetLabelText(text);
}

LRESULT CParamDialPage::OnKnob(WPARAM id, LPARAM request)
{
    // Without the loading_ test, a refresh that moves the dial could write back the value it had
    // just read and call SelectCustom.
    if (static_cast<UINT>(id) != kDialPageDial || !request || !model_ || loading_) return 0;
    const int position = reinterpret_cast<const ThmDialRequest*>(request)->position;
    Write(position);
    link_.UpdateText(position);
    model_->SelectCustom();
    return 0;
}

void CParamDialPage::OnLButtonDown(UINT, POINT point)
{
    RECT rect{};
    // A click outside the value label, or on a disabled or unskinned page, only moves the focus to
    // the page.
    if (skinned_ && link_.IsEnabled() && value_.GetRect(&rect) && InsideRect(rect, point)) {
        link_.ShowEdit(TRUE, rect, this, kDialPageValue);
        return;
    }
    SetFocus();
}

LRESULT CParamDialPage::OnEditDone(WPARAM id, LPARAM)
{
    OnNumEditDone(static_cast<UINT>(id));
    return 0;
}

void CParamDialPage::OnNumEditDone(UINT editId)
{
    if (editId != kDialPageValue || !model_) return;
    const int position = link_.CommitEdit(TRUE);
    link_.UpdateText(position);
    link_.ShowEdit(FALSE, RECT{}, this, kDialPageValue);
    CWnd* parent = GetParent();
    // SendMessage returns only after the panel has handled it, so the panel is already deaf when
    // Write runs. No return may come between this and the closing TRUE, or the panel would stay
    // deaf to the effect.
    if (parent) parent->SendMessage(WM_PARAMPAGE_NOTIFY, FALSE, 0);
    Write(position);
    link_.UpdateText(position);
    model_->SelectCustom();
    if (parent) parent->SendMessage(WM_PARAMPAGE_NOTIFY, TRUE, 0);
}
