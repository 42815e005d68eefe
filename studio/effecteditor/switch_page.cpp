/*
 * Shows a parameter as a check button, read by OnSwitchLoad and written by OnSwitch. It derives
 * from the dial page but keeps its own labels, model, index and skinned flag. The base's skinned_
 * therefore stays FALSE, and an inherited click handler only sets the focus.
 */
#include "studio/effecteditor/switch_page.h"

#include <cmath>

#include "studio/effecteditor/editor_resources.h"

namespace {

void SetSwitchLabel(ZonLabelWP& label, LPCWSTR text)
{
    label.SetText(text, TRUE);
    label.SetText30(text);
}

}  // namespace

// This map is searched before the dial page's, so the skin and load messages stop here and never
// reach the base's OnSkin and OnLoad.
BEGIN_MESSAGE_MAP(CSwitchPage, CParamDialPage)
    ON_COMMAND(kSwitchPageButton, OnSwitch)
    ON_MESSAGE(WM_PARAMPAGE_SKIN, OnSwitchSkin)
    ON_MESSAGE(WM_PARAMPAGE_LOAD, OnSwitchLoad)
END_MESSAGE_MAP()

CSwitchPage::CSwitchPage(CWnd* parent, UINT firstCaption, UINT secondCaption)
    : CParamDialPage(kSwitchPageTemplate, parent), firstId_(firstCaption), secondId_(secondCaption)
{
}

BOOL CSwitchPage::OnInitDialog()
{
    // Calls CDialog directly, because the dial page's version would run OnSkin and load the dial's
    // skin into this window.
    CDialog::OnInitDialog();
    OnSwitchSkin(0, 0);
    return TRUE;
}

BOOL CSwitchPage::DestroyWindow()
{
    switchModel_ = nullptr;
    return CParamDialPage::DestroyWindow();
}

LRESULT CSwitchPage::OnSwitchSkin(WPARAM, LPARAM)
{
    if (switchSkinned_) return 0;
    if (!switchTheme_.LoadTheme(this, EditorResourcePath(), kSwitchSkinSection, kPageSkinFlags)) return 0;
    switchTheme_.AttachLabel(&switchName_, kSwitchPageName, kNameInitialString);
    switchTheme_.AttachLabel(&firstCaption_, kSwitchPageFirst, firstId_);
    switchTheme_.AttachLabel(&secondCaption_, kSwitchPageSecond, secondId_);
    switchTheme_.AttachButton(&button_, kSwitchPageButton);
    switchSkinned_ = TRUE;
    return 0;
}

// Binds the switch's own members. The inherited three-argument Init sets just the dial page's,
// which this page's load and write do not read.
BOOL CSwitchPage::Init(CEffectModel* model, int paramIndex)
{
    switchModel_ = model;
    switchIndex_ = paramIndex;
    OnSwitchLoad(static_cast<WPARAM>(paramIndex), 0);
    return TRUE;
}

BOOL CSwitchPage::Enable(BOOL enable)
{
    for (ZonLabelWP* label : {&switchName_, &firstCaption_, &secondCaption_}) label->SetStateFlag4(enable, TRUE);
    button_.SetStateFlag4(enable, TRUE);
    return TRUE;
}

LRESULT CSwitchPage::OnSwitchLoad(WPARAM, LPARAM)
{
    if (!switchSkinned_ || !switchModel_) return 0;
    EffectParamInfo info;
    if (FAILED(switchModel_->GetParamInfo(switchIndex_, &info))) return 0;
    SetSwitchLabel(switchName_, info.name);
    int position = 0;
    // The position counts steps, so for a range of 0 to 1 in steps of 1 the button is checked at 1
    // and clear at 0. A failed read leaves the button as it was.
    if (SUCCEEDED(switchModel_->GetParamValue(switchIndex_, info, &position, nullptr))) button_.SetCheck(position > 0);
    return 0;
}

void CSwitchPage::OnSwitch()
{
    if (!switchModel_) return;
    const BOOL checked = button_.GetCheck() ? TRUE : FALSE;
    EffectParamInfo info;
    if (FAILED(switchModel_->GetParamInfo(switchIndex_, &info))) return;
    const float step = info.step != 0.0f ? info.step : 1.0f;
    // The chosen end is turned into steps, a step of 0 counting as 1. A range of 0 to 1 in steps
    // of 0.5 writes 2 when checked and 0 when not, which OnSwitchLoad reads back as the same two
    // states.
    const int position = static_cast<int>(std::lround((checked ? info.maximum : info.minimum) / step));
    switchModel_->SetParamValue(switchIndex_, info, position);
    switchModel_->SelectCustom();
}
