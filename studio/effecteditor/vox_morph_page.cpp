/*
 * Shows the vocal morpher's parameters on a themed page and writes the user's changes to the
 * effect model. OnSkin attaches the controls, then OnLoad takes the parameter indices from the
 * effect's block and fills each control; it does nothing until both skin and model are present.
 * Dials, sliders and typed values write to the model with the page's own notifications off.
 * Changes made elsewhere reach VoxEventCallback, which posts them to the window, where OnChanged
 * reloads just the control concerned. While loading_ is set, dial and slider messages are ignored.
 */
#include "studio/effecteditor/vox_morph_page.h"

#include <cmath>
#include <cstring>
#include <string>

#include "driver/interface/phoneme_table.h"
#include "outside/skinwork/theme_engine_api.h"
#include "platform/mfc/module_state.h"
#include "studio/effecteditor/editor_resources.h"
#include "studio/shared/effect_types.h"
#include "studio/shared/num_edit.h"

namespace {

// Bytes, so OnLoad reads eight DWORDs. The last field, at offset 28, fills the block to its end.
constexpr UINT kVocalBlockSize = 32;
// Byte offsets of the page's parameters in the vocal morpher's block.
constexpr size_t kPhonemeField[2] = {4, 12};
constexpr size_t kCoarseField[2] = {8, 16};
constexpr size_t kRateField = 24;
constexpr size_t kMixField = 28;
constexpr UINT kVoxChangeEvent = KIVASPI_EVENT_EFFECT_PARAMETER;
constexpr WPARAM kVoxChanged = 0xC0000701;
constexpr WPARAM kVoxChangedToo = 0xC0000702;
constexpr UINT WM_VOXMORPH_CHANGED = WM_USER + 8;
// VowelName indexes the table with 0 to 4, and these must be its first entries.
static_assert(kVoxVowels <= static_cast<int>(PhonemeCount), "the vowels head the phoneme table");

void SetVoxLabel(ZonLabelWP& label, LPCWSTR text)
{
    label.SetText(text, TRUE);
    label.SetText30(text);
}

// Each narrow character is widened on its own, which preserves the text for plain ASCII names.
CString VowelName(int vowel)
{
    const char* name = PhonemeTable[vowel].Name;
    return CString(std::u16string(name, name + std::strlen(name)));
}

// The vowel's place (0 for A ... 4 for U), -1 for any other text.
int VowelOf(const CString& text)
{
    for (int v = 0; v < kVoxVowels; ++v)
        if (text.CompareNoCase(VowelName(v)) == 0) return v;
    return -1;
}

// The right and bottom edges lie outside, as in Win32 rectangles: left 10 and right 20 take x from
// 10 to 19.
bool InVoxRect(const RECT& rect, POINT point)
{
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

}  // namespace

// The sliders have no entry here: OnWndMsg takes their messages before it passes them to the base
// and this map.
BEGIN_MESSAGE_MAP(CVoxMorphPage, CParamPage)
    AFX_ENTRY(WM_LBUTTONDOWN, 0, 0, 0, nullptr,
              self_->OnButtonDown(static_cast<UINT>(wParam_), POINT{GET_X_LPARAM(lParam_), GET_Y_LPARAM(lParam_)});
              return TRUE;)
    ON_MESSAGE(WM_PARAMPAGE_SKIN, OnSkin)
    ON_MESSAGE(WM_PARAMPAGE_LOAD, OnLoad)
    ON_MESSAGE(WM_NUMEDIT_DONE, OnEditDone)
    ON_MESSAGE(WM_VOXMORPH_CHANGED, OnChanged)
    ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnKnob)
END_MESSAGE_MAP()

CVoxMorphPage::~CVoxMorphPage() { advise_.Off(); }

// Skins at once. A later WM_PARAMPAGE_SKIN then returns early, or tries again if the theme did not
// load here.
BOOL CVoxMorphPage::OnInitDialog()
{
    CDialog::OnInitDialog();
    OnSkin(0, 0);
    return TRUE;
}

// The subscription ends before the window does, because the callback posts to m_hWnd. With model_
// null, messages that still arrive do nothing: OnLoad, OnKnob, OnChanged and OnNumEditDone test it
// before they use the model.
BOOL CVoxMorphPage::DestroyWindow()
{
    advise_.Off();
    model_ = nullptr;
    return CDialog::DestroyWindow();
}

LRESULT CVoxMorphPage::OnSkin(WPARAM, LPARAM)
{
    if (skinned_) return 0;
    if (!theme_.LoadTheme(this, EditorResourcePath(), kVoxMorphSkinSection, kPageSkinFlags)) return 0;
    const std::pair<UINT, UINT> texts[] = {{kVoxMixName, kMixNameString},
                                           {kVoxMixLow, kMixLowString},
                                           {kVoxMixHigh, kMixHighString},
                                           {kVoxCoarseLow, kLowInitialString},
                                           {kVoxCoarseLow + 2, kLowInitialString},
                                           {kVoxCoarseHigh, kHighInitialString},
                                           {kVoxCoarseHigh + 2, kHighInitialString}};
    // Covers ids 28300 to 28325, one for each of the 26 slots of labels_. The dials (28304 to
    // 28307) and sliders (28318, 28319) lie inside that range, so they are skipped and their slots
    // stay unattached.
    for (UINT id = kVoxMixName; id < kVoxMixName + labels_.size(); ++id) {
        if (id >= kVoxMixDial && id <= kVoxPhonemeBDial) continue;
        if (id == kVoxCoarseSlider || id == kVoxCoarseSlider + 1) continue;
        // Ids without a row in texts are attached with string id 0. Parameter names and the rate's
        // two ends get their text from the load methods.
        UINT text = 0;
        for (const auto& [label, string] : texts)
            if (label == id) text = string;
        theme_.AttachLabel(&Label(id), id, text);
    }
    for (UINT d = 0; d < dials_.size(); ++d) {
        LONG_PTR object = 0;
        theme_.GetControlObject(&object, kVoxMixDial + d);
        dials_[d].Assign(reinterpret_cast<CWnd*>(object));
    }
    // Dial slots follow the ids, so the rate sits between the phonemes: mix 0, A 1, rate 2, B 3.
    // The value labels interleave the same way (28313, 28314, 28315), hence the + 2 for B.
    mixLink_.SetDialAndLabel(&dials_[kVoxMixDial - kVoxMixDial], &Label(kVoxMixValue));
    phonemeLinks_[0].SetDialAndLabel(&dials_[kVoxPhonemeADial - kVoxMixDial], &Label(kVoxPhonemeValue));
    phonemeLinks_[1].SetDialAndLabel(&dials_[kVoxPhonemeBDial - kVoxMixDial], &Label(kVoxPhonemeValue + 2));
    rateLink_.SetDialAndLabel(&dials_[kVoxRateDial - kVoxMixDial], &Label(kVoxRateValue));
    for (UINT c = 0; c < 2; ++c) {
        theme_.AttachScrollBar(&sliders_[c], kVoxCoarseSlider + c);
        coarseLinks_[c].SetSliderAndLabel(&sliders_[c], &Label(kVoxCoarseValue + c));
    }
    // Set last, because OnLoad and OnButtonDown use the attached controls as soon as this is TRUE.
    // A theme that fails to load leaves it FALSE.
    skinned_ = TRUE;
    return 0;
}

// Off comes before On so that a second call with another model gives up the first subscription.
// The result is TRUE even if OnLoad fails; such a failure shows as a disabled page.
BOOL CVoxMorphPage::Init(CEffectModel* model, BOOL, int)
{
    model_ = model;
    OnLoad(0, 0);
    advise_.Off();
    advise_.On(model_ ? model_->Effect() : nullptr, &CVoxMorphPage::VoxEventCallback, this);
    return TRUE;
}

// Runs outside the window's message handling and touches nothing but the handle. The two data
// words travel as wParam and lParam, which OnChanged reads as the event's code and its packed
// index.
HRESULT CVoxMorphPage::VoxEventCallback(ULONG code, ULONG data1, ULONG data2, void* context)
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* page = static_cast<CVoxMorphPage*>(context);
    // Posted: the server's thread never waits for the page.
    if (page && code == kVoxChangeEvent) ::PostMessageW(page->m_hWnd, WM_VOXMORPH_CHANGED, data1, static_cast<LPARAM>(data2));
    return S_OK;
}

BOOL CVoxMorphPage::Enable(BOOL enable)
{
    // The phoneme names are 28301 and 28303 with the rate's name between them, so B is + 2, while
    // the two coarse names are neighbours.
    for (UINT id : {kVoxMixName, kVoxMixValue, kVoxMixLow, kVoxMixHigh, kVoxRateName, kVoxPhonemeName,
                    kVoxPhonemeName + 2, kVoxCoarseName, kVoxCoarseName + 1})
        Label(id).SetStateFlag4(enable, FALSE);
    mixLink_.Enable(enable, TRUE);
    rateLink_.Enable(enable, TRUE);
    for (UINT p = 0; p < 2; ++p) {
        phonemeLinks_[p].Enable(enable, TRUE);
        coarseLinks_[p].Enable(enable, TRUE);
    }
    return TRUE;
}

// The block supplies parameter indices, not values; each value is then fetched from the model by
// its index. Returns 0 without loading while skin or model is absent, and E_FAIL with the page
// disabled when the block can't be read.
LRESULT CVoxMorphPage::OnLoad(WPARAM, LPARAM)
{
    if (!skinned_ || !model_) return 0;
    DWORD block[kVocalBlockSize / sizeof(DWORD)] = {};
    const EffectTypeDescription* type = FindEffectType(EFFECT_TYPE_VOCAL);
    if (!type || FAILED(model_->GetParamBlock(*type->Block, kVocalBlockSize, block))) {
        Enable(FALSE);
        return static_cast<LRESULT>(E_FAIL);
    }
    // Byte offsets become DWORD slots: the phonemes at 4 and 12 are block[1] and block[3], the
    // coarse tunings at 8 and 16 are block[2] and block[4].
    for (int p = 0; p < 2; ++p) {
        phoneme_[p] = static_cast<int>(block[kPhonemeField[p] / sizeof(DWORD)]);
        coarse_[p] = static_cast<int>(block[kCoarseField[p] / sizeof(DWORD)]);
    }
    rate_ = static_cast<int>(block[kRateField / sizeof(DWORD)]);
    mix_ = static_cast<int>(block[kMixField / sizeof(DWORD)]);
    // Without this a control that reports the position it is given would have it written back, and
    // OnKnob or WriteParam would also call SelectCustom, just because the page was loaded.
    loading_ = TRUE;
    LoadMix();
    // TRUE lets a full load write to the effect when a phoneme is no vowel. OnChanged passes
    // FALSE, so a change made elsewhere is displayed or left alone, but not replaced.
    for (int p = 0; p < 2; ++p) LoadPhoneme(p, TRUE);
    for (int c = 0; c < 2; ++c) LoadCoarse(c);
    LoadRate();
    loading_ = FALSE;
    return 0;
}

void CVoxMorphPage::LoadMix()
{
    const BOOL shown = model_->IsMixShown();
    for (UINT id : {kVoxMixName, kVoxMixValue, kVoxMixLow, kVoxMixHigh}) Label(id).SetStateFlag4(shown, TRUE);
    mixLink_.Enable(shown, TRUE);
    if (!shown) return;
    int minimum = 0, maximum = 100, mix = 0;
    // Both bounds are set again on failure, whatever the failed call left in them.
    if (FAILED(model_->GetMixRange(&minimum, &maximum))) {
        minimum = 0;
        maximum = 100;
    }
    if (FAILED(model_->GetMix(&mix))) mix = 0;
    mixLink_.SetRange(minimum, maximum, 1.0f);
    mixLink_.SetPos(mix);
    mixLink_.UpdateText(mix);
}

// The dial counts vowels while the engine counts its own values, and vowels_[p] translates between
// them. The map is built by asking for the text of each value: if value 7 reads "O", vowels_[p][3]
// becomes 7, and dial position 3 later writes 7.
void CVoxMorphPage::LoadPhoneme(int p, BOOL setDefault)
{
    const int index = phoneme_[p];
    EffectParamInfo info;
    if (FAILED(model_->GetParamInfo(index, &info))) return;
    SetVoxLabel(Label(kVoxPhonemeName + 2 * p), info.name);
    // Cleared first, so that no vowel found by an earlier load survives in the map.
    vowels_[p].fill(-1);
    // The search stops below the rounded maximum.
    const int last = static_cast<int>(std::lround(info.maximum));
    for (int v = static_cast<int>(std::lround(info.minimum)); v < last; ++v) {
        CString text;
        // A value without text is passed over and the search goes on. If two values read as the
        // same vowel, the later one is kept.
        if (FAILED(model_->GetValueText(index, static_cast<DWORD>(v), static_cast<DWORD>(info.type), &text))) continue;
        const int vowel = VowelOf(text);
        if (vowel >= 0) vowels_[p][vowel] = v;
    }
    CThmValueLink& link = phonemeLinks_[p];
    link.SetRange(0, kVoxVowels - 1, info.step);
    int position = 0;
    CString text;
    if (FAILED(model_->GetParamValue(index, info, &position, &text))) return;
    int vowel = VowelOf(text);
    // Without setDefault the dial and label stay as they were. With it, the first mapped vowel in
    // the order A to U is written, and the value is read again so that text matches it.
    if (vowel < 0) {
        if (!setDefault) return;
        for (int v = 0; v < kVoxVowels && vowel < 0; ++v)
            if (vowels_[p][v] >= 0) vowel = v;
        if (vowel < 0) return;
        model_->SetParamValue(index, info, vowels_[p][vowel]);
        if (FAILED(model_->GetParamValue(index, info, &position, &text))) return;
    }
    link.SetPos(vowel);
    // The vowel's name, not its place, is what the label shows.
    link.SetText(text);
    link.SetLabelText(text);
}

// A minimum of -24 and a maximum of 24 with step 0.5 give positions -48 to 48. TRUE means the name
// and range were set; if the value itself can't be read, the link's position and text stay
// unchanged.
BOOL CVoxMorphPage::LoadRanged(int index, CThmValueLink& link, ZonLabelWP& name, EffectParamInfo* info)
{
    if (FAILED(model_->GetParamInfo(index, info))) return FALSE;
    SetVoxLabel(name, info->name);
    // A step of zero divides as 1, which avoids a division by zero; the link still gets the step
    // as the engine reports it.
    const float step = info->step != 0.0f ? info->step : 1.0f;
    link.SetRange(static_cast<int>(info->minimum / step), static_cast<int>(info->maximum / step), info->step);
    int position = 0;
    CString text;
    if (SUCCEEDED(model_->GetParamValue(index, *info, &position, &text))) {
        link.SetPos(position);
        link.UpdateText(position);
        link.SetLabelText(text);
    }
    return TRUE;
}

void CVoxMorphPage::LoadCoarse(int c)
{
    EffectParamInfo info;
    LoadRanged(coarse_[c], coarseLinks_[c], Label(kVoxCoarseName + c), &info);
}

void CVoxMorphPage::LoadRate()
{
    EffectParamInfo info;
    // info is filled only on success, so the two ends are not written from an unread range. They
    // show engine values with one decimal, not dial positions.
    if (!LoadRanged(rate_, rateLink_, Label(kVoxRateName), &info)) return;
    CString low, high;
    low.Format(u"%.1f", static_cast<double>(info.minimum));
    high.Format(u"%.1f", static_cast<double>(info.maximum));
    SetVoxLabel(Label(kVoxRateLow), low);
    SetVoxLabel(Label(kVoxRateHigh), high);
}

// The two Notify calls enclose the write, the read back and SelectCustom, so the page does not
// answer its own change. A new early return belongs before the first call, or has to switch
// notifications on again.
void CVoxMorphPage::WriteParam(int index, CThmValueLink& link, int position)
{
    EffectParamInfo info;
    if (FAILED(model_->GetParamInfo(index, &info))) return;
    advise_.Notify(FALSE);
    model_->SetParamValue(index, info, position);
    int read = 0;
    CString text;
    if (SUCCEEDED(model_->GetParamValue(index, info, &read, &text))) link.SetLabelText(text);
    link.UpdateText(position);
    model_->SelectCustom();
    advise_.Notify(TRUE);
}

LRESULT CVoxMorphPage::OnKnob(WPARAM id, LPARAM request)
{
    if (!request || !model_ || loading_) return 0;
    const int position = reinterpret_cast<const ThmDialRequest*>(request)->position;
    switch (static_cast<UINT>(id)) {
    case kVoxMixDial: {
        EffectParamInfo info;
        // The same enclosed write as in WriteParam, but nothing is read back, as the label follows
        // the dial's position.
        if (FAILED(model_->GetParamInfo(mix_, &info))) return 0;
        advise_.Notify(FALSE);
        model_->SetParamValue(mix_, info, position);
        model_->SelectCustom();
        mixLink_.UpdateText(position);
        advise_.Notify(TRUE);
        break;
    }
    case kVoxPhonemeADial:
    case kVoxPhonemeBDial: {
        const int p = static_cast<UINT>(id) == kVoxPhonemeADial ? 0 : 1;
        // A vowel the engine has no value for is not written.
        if (position < 0 || position >= kVoxVowels || vowels_[p][position] < 0) return 0;
        EffectParamInfo info;
        if (FAILED(model_->GetParamInfo(phoneme_[p], &info))) return 0;
        advise_.Notify(FALSE);
        // The position is a place among the vowels, so it is translated to the engine's value
        // here. The text is then read back for the label.
        model_->SetParamValue(phoneme_[p], info, vowels_[p][position]);
        model_->SelectCustom();
        int read = 0;
        CString text;
        if (SUCCEEDED(model_->GetParamValue(phoneme_[p], info, &read, &text))) {
            phonemeLinks_[p].SetText(text);
            phonemeLinks_[p].SetLabelText(text);
        }
        advise_.Notify(TRUE);
        break;
    }
    case kVoxRateDial:
        WriteParam(rate_, rateLink_, position);
        break;
    default:
        break;
    }
    return 0;
}

// The message carries the control's interface in wParam. The wrapper borrows it to read id and
// position and lets go with Detach before anything is written. Slider messages still go on to the
// base afterwards.
BOOL CVoxMorphPage::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if ((message == WM_ZONSCROLL_B201 || message == WM_ZONSCROLL_B202) && wParam && model_ && !loading_) {
        ZonScrollBarWP sender;
        sender.Attach(reinterpret_cast<IThemeControl*>(wParam));
        const UINT id = sender.GetId();
        const int position = static_cast<int>(sender.GetPos());
        sender.Detach();
        if (id == kVoxCoarseSlider || id == kVoxCoarseSlider + 1) {
            SetFocus();
            WriteParam(coarse_[id - kVoxCoarseSlider], coarseLinks_[id - kVoxCoarseSlider], position);
        }
    }
    return CParamPage::OnWndMsg(message, wParam, lParam, result);
}

void CVoxMorphPage::OnButtonDown(UINT, POINT point)
{
    // The phoneme values open no number edit: their dials take only vowels.
    const std::pair<UINT, CThmValueLink*> editable[] = {{kVoxMixValue, &mixLink_},
                                                        {kVoxRateValue, &rateLink_},
                                                        {kVoxCoarseValue, &coarseLinks_[0]},
                                                        {kVoxCoarseValue + 1, &coarseLinks_[1]}};
    for (const auto& [id, link] : editable) {
        RECT rect{};
        // The order of the tests matters: labels are attached only once skinned_ is set, and
        // GetRect fills the rect that InVoxRect then checks.
        if (skinned_ && link->IsEnabled() && Label(id).GetRect(&rect) && InVoxRect(rect, point)) {
            // The edit is given the label's id, by which OnNumEditDone finds the link and
            // parameter again.
            link->ShowEdit(TRUE, rect, this, id);
            return;
        }
    }
    SetFocus();
}

LRESULT CVoxMorphPage::OnEditDone(WPARAM id, LPARAM)
{
    OnNumEditDone(static_cast<UINT>(id));
    return 0;
}

void CVoxMorphPage::OnNumEditDone(UINT editId)
{
    if (!model_) return;
    CThmValueLink* link = nullptr;
    int index = -1;
    if (editId == kVoxMixValue) {
        link = &mixLink_;
        index = mix_;
    } else if (editId == kVoxRateValue) {
        link = &rateLink_;
        index = rate_;
    } else if (editId == kVoxCoarseValue || editId == kVoxCoarseValue + 1) {
        link = &coarseLinks_[editId - kVoxCoarseValue];
        index = coarse_[editId - kVoxCoarseValue];
    } else {
        return;
    }
    // The typed value is taken before the edit is closed, and only then written.
    const int position = link->CommitEdit(TRUE);
    link->ShowEdit(FALSE, RECT{}, this, editId);
    WriteParam(index, *link, position);
    // The mix shows its percentage, not the engine's text.
    if (link == &mixLink_) link->UpdateText(position);
}

LRESULT CVoxMorphPage::OnChanged(WPARAM code, LPARAM data)
{
    if ((code != kVoxChanged && code != kVoxChangedToo) || !model_) return static_cast<LRESULT>(E_FAIL);
    // The parameter index is in the high word: data 0x00030000 means parameter 3.
    const int index = static_cast<int>(HIWORD(static_cast<DWORD>(data)));
    loading_ = TRUE;
    // Clears loading_ on whichever return is taken, so that user input is accepted again.
    struct Done {
        BOOL& flag;
        ~Done() { flag = FALSE; }
    } done{loading_};
    for (int p = 0; p < 2; ++p) {
        if (index == phoneme_[p]) {
            LoadPhoneme(p, FALSE);
            return S_OK;
        }
        if (index == coarse_[p]) {
            LoadCoarse(p);
            return S_OK;
        }
    }
    if (index == rate_) {
        LoadRate();
        return S_OK;
    }
    int count = 0;
    // The mix is recognised as the last parameter: with seven parameters it is index 6. Its
    // position comes from GetMix, as in LoadMix.
    if (SUCCEEDED(model_->GetParamCount(&count)) && index + 1 == count) {
        int mix = 0;
        if (SUCCEEDED(model_->GetMix(&mix))) {
            mixLink_.SetPos(mix);
            mixLink_.UpdateText(mix);
        }
        return S_OK;
    }
    return static_cast<LRESULT>(E_FAIL);
}
