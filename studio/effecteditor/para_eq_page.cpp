/*
 * Shows a four-band equaliser as dials and sliders and keeps them in step with the effect model.
 * OnSkin binds the controls to the skin and must succeed before OnLoad does anything. OnLoad then
 * reads the effect's parameter block, which holds parameter indices rather than values, and
 * LoadPart fills one control from each index. User moves and typed numbers all end in WritePart,
 * while changes reported by the effect arrive as posted messages and reload just the matching
 * control. The loading_ flag separates the two directions, so that filling a control is not taken
 * for a user's move.
 */
#include "studio/effecteditor/para_eq_page.h"

#include <cmath>

#include "outside/skinwork/theme_engine_api.h"
#include "platform/mfc/module_state.h"
#include "studio/effecteditor/editor_resources.h"
#include "studio/shared/effect_types.h"
#include "studio/shared/num_edit.h"

namespace {

// The block is read as an array of 12 DWORDs; the largest offset in the band table, 40, is element
// 10.
constexpr UINT kBandEqBlockSize = 48;
constexpr UINT kChangeEvent = KIVASPI_EVENT_EFFECT_PARAMETER;
constexpr WPARAM kChanged = 0xC0000701;
constexpr WPARAM kChangedToo = 0xC0000702;
constexpr UINT WM_PARAEQ_CHANGED = WM_USER + 8;

// Byte offsets of each band's parameters in the band equaliser's block (0: none).
struct BandFields {
    size_t slider, dial, second;
};
// In band order. Band 1, for example, takes its slider, dial and second slider indices from bytes
// 12, 16 and 20, which are elements 3, 4 and 5 of the block. Zero can stand for none because no
// band uses the block's first element.
constexpr BandFields kBandFields[kParaEqBands] = {{4, 8, 0}, {12, 16, 20}, {24, 28, 32}, {36, 40, 0}};

void SetEqLabel(ZonLabelWP& label, LPCWSTR text)
{
    label.SetText(text, TRUE);
    label.SetText30(text);
}

// Rounds to nearest, halves away from zero: 79.6 gives "80" and -2.5 gives "-3", where a bare cast
// would cut them to 79 and -2.
CString Whole(float value)
{
    CString text;
    text.Format(u"%d", static_cast<int>(std::lround(value)));
    return text;
}

// The right and bottom edges lie outside, so two rectangles that touch never both claim a point.
bool InBandRect(const RECT& rect, POINT point)
{
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

}  // namespace

BEGIN_MESSAGE_MAP(CParaEQPage, CParamPage)
    AFX_ENTRY(WM_LBUTTONDOWN, 0, 0, 0, nullptr,
              self_->OnButtonDown(static_cast<UINT>(wParam_), POINT{GET_X_LPARAM(lParam_), GET_Y_LPARAM(lParam_)});
              return TRUE;)
    ON_MESSAGE(WM_PARAMPAGE_SKIN, OnSkin)
    ON_MESSAGE(WM_PARAMPAGE_LOAD, OnLoad)
    ON_MESSAGE(WM_NUMEDIT_DONE, OnEditDone)
    ON_MESSAGE(WM_PARAEQ_CHANGED, OnChanged)
    ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnKnob)
END_MESSAGE_MAP()

CParaEQPage::~CParaEQPage() { advise_.Off(); }

BOOL CParaEQPage::OnInitDialog()
{
    CDialog::OnInitDialog();
    OnSkin(0, 0);
    return TRUE;
}

// The subscription ends before the window goes, because the callback posts to this window's
// handle. Clearing the model then makes the handlers that need it return early for messages that
// still come in during destruction.
BOOL CParaEQPage::DestroyWindow()
{
    advise_.Off();
    model_ = nullptr;
    return CDialog::DestroyWindow();
}

LRESULT CParaEQPage::OnSkin(WPARAM, LPARAM)
{
    if (skinned_) return 0;
    // A failed load leaves skinned_ unset, so a later skin message tries again.
    if (!theme_.LoadTheme(this, EditorResourcePath(), kParaEqSkinSection, kPageSkinFlags)) return 0;
    for (UINT b = 0; b < kParaEqBands; ++b) {
        theme_.AttachLabel(&Label(kParaEqName + b), kParaEqName + b, 0);
        // The low and high ids advance by two per band, the slider's three scale labels by three:
        // band 3 uses kParaEqDialLow + 6 and kParaEqSliderHigh + 9.
        theme_.AttachLabel(&Label(kParaEqDialLow + 2 * b), kParaEqDialLow + 2 * b, kLowInitialString);
        theme_.AttachLabel(&Label(kParaEqDialHigh + 2 * b), kParaEqDialHigh + 2 * b, kHighInitialString);
        theme_.AttachLabel(&Label(kParaEqDialValue + b), kParaEqDialValue + b, 0);
        for (UINT id : {kParaEqSliderHigh + 3 * b, kParaEqSliderZero + 3 * b, kParaEqSliderLow + 3 * b})
            theme_.AttachLabel(&Label(id), id, 0);
        theme_.AttachLabel(&Label(kParaEqSliderValue + b), kParaEqSliderValue + b, 0);
        theme_.AttachScrollBar(&sliders_[b], kParaEqSlider + b);
        LONG_PTR object = 0;
        theme_.GetControlObject(&object, kParaEqDial + b);
        dials_[b].Assign(reinterpret_cast<CWnd*>(object));
        dialLinks_[b].SetDialAndLabel(&dials_[b], &Label(kParaEqDialValue + b));
        sliderLinks_[b].SetSliderAndLabel(&sliders_[b], &Label(kParaEqSliderValue + b));
    }
    for (UINT id : {28220u, 28221u, kParaEqSecondValue, kParaEqSecondValue + 1}) theme_.AttachLabel(&Label(id), id, 0);
    // Only the two middle bands have a second slider.
    for (UINT b = 1; b <= 2; ++b) {
        // The ids count from zero but the arrays go by band, so band 1 has the first id and band 2
        // the second. The links of bands 0 and 3 stay unbound.
        theme_.AttachScrollBar(&secondSliders_[b], kParaEqSecondSlider + b - 1);
        secondLinks_[b].SetSliderAndLabel(&secondSliders_[b], &Label(kParaEqSecondValue + b - 1));
    }
    skinned_ = TRUE;
    return 0;
}

// Turning the old subscription off first lets a page be initialised again with another model. The
// result reports success even if the load failed; that shows only as disabled controls.
BOOL CParaEQPage::Init(CEffectModel* model, BOOL, int)
{
    model_ = model;
    OnLoad(0, 0);
    advise_.Off();
    advise_.On(model_ ? model_->Effect() : nullptr, &CParaEQPage::ParaEQEventCallback, this);
    return TRUE;
}

HRESULT CParaEQPage::ParaEQEventCallback(ULONG code, ULONG data1, ULONG data2, void* context)
{
    // The call comes from outside MFC's own dispatch, so the module state has to be set before any
    // MFC code runs.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* page = static_cast<CParaEQPage*>(context);
    // Posted: the server's thread never waits for the page.
    if (page && code == kChangeEvent) ::PostMessageW(page->m_hWnd, WM_PARAEQ_CHANGED, data1, static_cast<LPARAM>(data2));
    return S_OK;
}

BOOL CParaEQPage::Enable(BOOL enable)
{
    for (UINT b = 0; b < kParaEqBands; ++b) {
        for (UINT id : {kParaEqName + b, kParaEqDialLow + 2 * b, kParaEqDialHigh + 2 * b, kParaEqSliderHigh + 3 * b,
                        kParaEqSliderLow + 3 * b, kParaEqSliderZero + 3 * b})
            Label(id).SetStateFlag4(enable, FALSE);
        dialLinks_[b].Enable(enable, FALSE);
        sliderLinks_[b].Enable(enable, FALSE);
        secondLinks_[b].Enable(enable, FALSE);
    }
    return TRUE;
}

CThmValueLink& CParaEQPage::LinkOf(UINT band, Part part)
{
    return part == Part::Dial ? dialLinks_[band] : part == Part::Slider ? sliderLinks_[band] : secondLinks_[band];
}

int CParaEQPage::IndexOf(UINT band, Part part) const
{
    return part == Part::Dial ? bands_[band].dial : part == Part::Slider ? bands_[band].slider : bands_[band].second;
}

// Sets up one control from its parameter: labels first, then range, then position, since a
// position only has meaning within the range. The band's name comes from the dial's parameter, and
// a second slider has no scale labels to fill.
void CParaEQPage::LoadPart(UINT band, Part part)
{
    const int index = IndexOf(band, part);
    EffectParamInfo info;
    // A band without a second slider has no index: nothing to load.
    if (FAILED(model_->GetParamInfo(index, &info))) return;
    if (part == Part::Dial) {
        Label(kParaEqName + band).SetText(info.name, FALSE);
        Label(kParaEqName + band).SetText30(info.name);
        SetEqLabel(Label(kParaEqDialLow + 2 * band), Whole(info.minimum));
        SetEqLabel(Label(kParaEqDialHigh + 2 * band), Whole(info.maximum));
    } else if (part == Part::Slider) {
        SetEqLabel(Label(kParaEqSliderHigh + 3 * band), Whole(info.maximum));
        SetEqLabel(Label(kParaEqSliderZero + 3 * band), u"0");
        SetEqLabel(Label(kParaEqSliderLow + 3 * band), Whole(info.minimum));
    }
    CThmValueLink& link = LinkOf(band, part);
    // Positions count steps, not units: a range of -20 to 20 with a step of 0.5 becomes -40 to 40.
    // A step of zero would divide by zero, so 1 is used for the division, while the link still
    // receives the step as reported.
    const float step = info.step != 0.0f ? info.step : 1.0f;
    link.SetRange(static_cast<int>(std::lround(info.minimum / step)), static_cast<int>(std::lround(info.maximum / step)), info.step);
    int position = 0;
    CString text;
    if (SUCCEEDED(model_->GetParamValue(index, info, &position, &text))) {
        link.SetPos(position);
        link.UpdateText(position);
        link.SetLabelText(text);
    }
}

LRESULT CParaEQPage::OnLoad(WPARAM, LPARAM)
{
    if (!skinned_ || !model_) return 0;
    DWORD block[kBandEqBlockSize / sizeof(DWORD)] = {};
    const EffectTypeDescription* type = FindEffectType(EFFECT_TYPE_BANDEQ);
    if (!type || FAILED(model_->GetParamBlock(*type->Block, kBandEqBlockSize, block))) {
        Enable(FALSE);
        return static_cast<LRESULT>(E_FAIL);
    }
    // Scroll and knob messages that arrive while positions are being set would otherwise be
    // written back to the model as edits.
    loading_ = TRUE;
    for (UINT b = 0; b < kParaEqBands; ++b) {
        bands_[b].slider = static_cast<int>(block[kBandFields[b].slider / sizeof(DWORD)]);
        bands_[b].dial = static_cast<int>(block[kBandFields[b].dial / sizeof(DWORD)]);
        // The -1 marks a slider the band doesn't have; LoadPart relies on the model refusing that
        // index.
        bands_[b].second = kBandFields[b].second ? static_cast<int>(block[kBandFields[b].second / sizeof(DWORD)]) : -1;
        for (Part part : {Part::Slider, Part::Dial, Part::Second}) LoadPart(b, part);
    }
    loading_ = FALSE;
    return 0;
}

void CParaEQPage::WritePart(UINT band, Part part, int position)
{
    const int index = IndexOf(band, part);
    EffectParamInfo info;
    if (FAILED(model_->GetParamInfo(index, &info))) return;
    // Notifications are paused around the write so that the page doesn't answer its own change.
    // The early return above comes before the pause, so it can't leave them off.
    advise_.Notify(FALSE);
    model_->SetParamValue(index, info, position);
    int read = 0;
    CString text;
    CThmValueLink& link = LinkOf(band, part);
    // The label shows the text read back from the model, which is the value it actually holds
    // after the write.
    if (SUCCEEDED(model_->GetParamValue(index, info, &read, &text))) link.SetLabelText(text);
    link.UpdateText(position);
    model_->SelectCustom();
    advise_.Notify(TRUE);
}

LRESULT CParaEQPage::OnKnob(WPARAM id, LPARAM request)
{
    const UINT control = static_cast<UINT>(id);
    // Ids outside the four dials are ignored, as is a null request, which is dereferenced below.
    if (control < kParaEqDial || control >= kParaEqDial + kParaEqBands || !request || !model_ || loading_) return 0;
    WritePart(control - kParaEqDial, Part::Dial, reinterpret_cast<const ThmDialRequest*>(request)->position);
    return 0;
}

BOOL CParaEQPage::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if ((message == WM_ZONSCROLL_B201 || message == WM_ZONSCROLL_B202) && wParam && model_ && !loading_) {
        // The wrapper only borrows the control passed in the message, so id and position are read
        // before it is detached.
        ZonScrollBarWP sender;
        sender.Attach(reinterpret_cast<IThemeControl*>(wParam));
        const UINT id = sender.GetId();
        const int position = static_cast<int>(sender.GetPos());
        sender.Detach();
        if (id == kParaEqSecondSlider || id == kParaEqSecondSlider + 1) {
            SetFocus();
            // Undoes the id shift made in OnSkin: the second id, kParaEqSecondSlider + 1, gives
            // band 2.
            WritePart(id - kParaEqSecondSlider + 1, Part::Second, position);
        } else if (id >= kParaEqSlider && id < kParaEqSlider + kParaEqBands) {
            SetFocus();
            WritePart(id - kParaEqSlider, Part::Slider, position);
        }
    }
    return CParamPage::OnWndMsg(message, wParam, lParam, result);
}

// A click on an enabled value label opens a number edit over it; a click anywhere else gives the
// page the focus.
void CParaEQPage::OnButtonDown(UINT, POINT point)
{
    for (UINT b = 0; skinned_ && b < kParaEqBands; ++b) {
        RECT rect{};
        if (dialLinks_[b].IsEnabled() && Label(kParaEqDialValue + b).GetRect(&rect) && InBandRect(rect, point)) {
            // The edit carries the dial's id rather than the label's, and OnNumEditDone tells the
            // parts apart by these ids, so both places must change together.
            dialLinks_[b].ShowEdit(TRUE, rect, this, kParaEqDial + b);
            return;
        }
        if (sliderLinks_[b].IsEnabled() && Label(kParaEqSliderValue + b).GetRect(&rect) && InBandRect(rect, point)) {
            sliderLinks_[b].ShowEdit(TRUE, rect, this, kParaEqSliderValue + b);
            return;
        }
        // The band test has to come first: for band 0 the label id would fall one below the first
        // second-slider label.
        if ((b == 1 || b == 2) && secondLinks_[b].IsEnabled() && Label(kParaEqSecondValue + b - 1).GetRect(&rect) &&
            InBandRect(rect, point)) {
            secondLinks_[b].ShowEdit(TRUE, rect, this, kParaEqSecondValue + b - 1);
            return;
        }
    }
    SetFocus();
}

LRESULT CParaEQPage::OnEditDone(WPARAM id, LPARAM)
{
    OnNumEditDone(static_cast<UINT>(id));
    return 0;
}

void CParaEQPage::OnNumEditDone(UINT editId)
{
    if (!model_) return;
    UINT band = 0;
    Part part = Part::Dial;
    if (editId >= kParaEqDial && editId < kParaEqDial + kParaEqBands) {
        band = editId - kParaEqDial;
    } else if (editId == kParaEqSecondValue || editId == kParaEqSecondValue + 1) {
        band = editId - kParaEqSecondValue + 1;
        part = Part::Second;
    } else if (editId >= kParaEqSliderValue && editId < kParaEqSliderValue + kParaEqBands) {
        band = editId - kParaEqSliderValue;
        part = Part::Slider;
    } else {
        return;
    }
    CThmValueLink& link = LinkOf(band, part);
    // The typed number is taken before the edit is closed, and only then written to the model.
    const int position = link.CommitEdit(TRUE);
    link.ShowEdit(FALSE, RECT{}, this, editId);
    WritePart(band, part, position);
}

LRESULT CParaEQPage::OnChanged(WPARAM code, LPARAM data)
{
    if ((code != kChanged && code != kChangedToo) || !model_) return static_cast<LRESULT>(E_FAIL);
    // The parameter index travels in the high word: 0x00050001 means parameter 5. It can't be
    // negative, so it never matches the -1 of a missing second slider.
    const int index = static_cast<int>(HIWORD(static_cast<DWORD>(data)));
    for (UINT b = 0; b < kParaEqBands; ++b)
        for (Part part : {Part::Slider, Part::Dial, Part::Second})
            if (IndexOf(b, part) == index) {
                loading_ = TRUE;
                LoadPart(b, part);
                loading_ = FALSE;
                return S_OK;
            }
    return static_cast<LRESULT>(E_FAIL);
}
