/*
 * Runs the auxiliary pane, a dialog with one column of dials, labels and buttons for each effect
 * slot it can show. The skin supplies the controls once; a posted refresh then creates and binds
 * the slots and fills the columns from them. User input travels from a control id to a column and
 * its slot and is written there, while changes reported by a slot come back as posted messages
 * that read the affected controls again. Control ids carry the column, counted from 1, in the
 * thousands and the control in the remainder, so 2004 is the balance dial of the second column.
 * Handlers rely on built_ and on the slot pointer to tell whether there is anything to act on.
 */
#include "studio/aux/aux_effects_wnd.h"

#include <algorithm>

#include "platform/mfc/module_state.h"
#include "studio/shared/component_settings.h"

namespace {

// Matched to captions_ by index, so it needs an entry for each caption.
constexpr UINT kCaptionStrings[] = {50, 51, 20, 22};
constexpr UINT kMuteString = 22;
constexpr UINT kPairString = 37;
constexpr UINT kPairNameFirst = 30;
// An effect of this type gets a volume and a mute, but no balance and no pair buttons.
constexpr int kReverbType = 4096;
constexpr DWORD kSkinFlags = 2;

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// Right and bottom edges are outside, as is usual for a Win32 RECT: left 10 and right 20 take in x
// from 10 to 19.
bool Inside(const RECT& rect, POINT point)
{
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

}  // namespace

// The command range runs from control 1 of the first column to control 10 of the fourth. It also
// spans ids that belong to no control; OnControl lets those fall through.
BEGIN_MESSAGE_MAP(CAuxEffectsWnd, CDialog)
    ON_WM_LBUTTONDOWN()
    ON_COMMAND_RANGE(1001, 4010, OnControl)
    ON_MESSAGE(WM_KVSD_REFRESH, OnRefresh)
    ON_MESSAGE(WM_AUX_SLOTCHANGED, OnSlotChanged)
    ON_MESSAGE(WM_AUX_SLOTEVENT, OnSlotEvent)
    ON_MESSAGE(WM_NUMEDIT_DONE, OnEditDone)
    ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnKnob)
END_MESSAGE_MAP()

CAuxEffectsWnd::CAuxEffectsWnd() = default;

CAuxEffectsWnd::~CAuxEffectsWnd()
{
    // The slots' advises go before the window they post to.
    for (auto& slot : slots_) slot.reset();
}

// Binding waits for the posted refresh, so the slots still belong to the previous device when this
// returns. Null is ignored; ReleaseSlots is the way to let go of a device.
int CAuxEffectsWnd::SetDevice(CStudioDevice* device)
{
    if (!device) return 0;
    device_ = device;
    PostMessage(WM_KVSD_REFRESH, 0, 0);
    return 0;
}

// The slot objects stay, unbound. With device_ cleared, the next refresh takes the ResetSlots
// path; until then the controls keep what they show.
int CAuxEffectsWnd::ReleaseSlots()
{
    for (auto& slot : slots_)
        if (slot) slot->Unbind();
    device_ = nullptr;
    return 1;
}

int CAuxEffectsWnd::Refresh(CString)
{
    PostMessage(WM_KVSD_REFRESH, 0, 0);
    return 0;
}

// The slots post to this window's handle, so their subscriptions end before the window does.
BOOL CAuxEffectsWnd::DestroyWindow()
{
    ReleaseSlots();
    for (auto& slot : slots_) slot.reset();
    return CDialog::DestroyWindow();
}

BOOL CAuxEffectsWnd::OnInitDialog()
{
    CDialog::OnInitDialog();
    BuildControls();
    return TRUE;
}

void CAuxEffectsWnd::BuildControls()
{
    const CString folder = CComponentSettings::GetModuleFolder(AfxGetInstanceHandle());
    const CString path(folder.Str() + u"\\Studiodesk.crl");
    // A skin that cannot be applied leaves the pane unbuilt: it then shows nothing and ignores every message.
    if (!theme_.LoadTheme(this, path, kAuxSkinSection, kSkinFlags)) return;
    for (UINT i = 0; i < captions_.size(); ++i) theme_.AttachLabel(&captions_[i], kAuxCaptionFirst + i, kCaptionStrings[i]);
    for (UINT k = 0; k < kAuxPairs; ++k) theme_.AttachLabel(&pairCaptions_[k], kAuxPairCaptionFirst + k, kPairNameFirst + k);
    const CString pairWord = LoadText(kPairString);
    for (UINT i = 0; i < kAuxColumns; ++i) {
        const UINT s = i + 1;
        Column& c = columns_[i];
        // Cleared before each lookup, so that a dial the skin does not supply is not mistaken for
        // the one found before it.
        LONG_PTR object = 0;
        theme_.GetControlObject(&object, AuxVolumeDialId(s));
        c.volumeDial.Assign(reinterpret_cast<CWnd*>(object));
        object = 0;
        theme_.GetControlObject(&object, AuxBalanceDialId(s));
        c.balanceDial.Assign(reinterpret_cast<CWnd*>(object));
        theme_.AttachLabel(&c.volumeText, AuxVolumeLabelId(s), 0);
        theme_.AttachLabel(&c.balanceText, AuxBalanceLabelId(s), 0);
        // Only the volume gets a curve. Its dial position therefore has to go through VolumeSteps
        // before it reaches the slot, while a balance position is passed on as it is.
        c.volume.SetCurveMode(1);
        c.volume.SetDialAndLabel(&c.volumeDial, &c.volumeText);
        c.balance.SetDialAndLabel(&c.balanceDial, &c.balanceText);
        theme_.AttachButton(&c.mute, AuxMuteId(s));
        theme_.SetButtonTextRes(&c.mute, kMuteString);
        for (UINT k = 0; k < kAuxPairs; ++k) {
            theme_.AttachButton(&c.pairs[k], AuxPairId(s, k));
            const CString text(pairWord.Str() + u" - " + LoadText(kPairNameFirst + k).Str());
            c.pairs[k].SetCaption(text);
            c.pairs[k].SetText30(text);
        }
        theme_.AttachLabel(&c.noVolume, AuxNoVolumeId(s), 0);
        theme_.AttachLabel(&c.noBalance, AuxNoBalanceId(s), 0);
        c.noVolume.SetStateFlag1(FALSE, TRUE);
        c.noBalance.SetStateFlag1(FALSE, TRUE);
    }
    // Set last: the handlers test it before they touch controls attached above.
    built_ = TRUE;
}

// For a column the device has no slot for: the dials are hidden as well as disabled, and
// ShowLevels has to show them again once a slot is there.
void CAuxEffectsWnd::ClearColumn(UINT column)
{
    Column& c = columns_[column];
    c.volume.Enable(FALSE, TRUE);
    c.balance.Enable(FALSE, TRUE);
    c.volume.Show(FALSE, TRUE);
    c.balance.Show(FALSE, TRUE);
    c.mute.Command0(0);
    c.mute.SetStateFlag4(FALSE, TRUE);
    for (ZonButtonWP& pair : c.pairs) pair.SetStateFlag4(FALSE, TRUE);
    c.noVolume.SetStateFlag1(TRUE, TRUE);
    c.noBalance.SetStateFlag1(TRUE, TRUE);
}

// For a pane without a device: every column is disabled and unchecked, but the dials are not
// hidden as in ClearColumn.
void CAuxEffectsWnd::ResetSlots()
{
    for (Column& c : columns_) {
        c.volume.Enable(FALSE, TRUE);
        c.balance.Enable(FALSE, TRUE);
        c.mute.SetCheck(FALSE);
        c.mute.SetStateFlag4(FALSE, TRUE);
        for (ZonButtonWP& pair : c.pairs) {
            pair.SetCheck(FALSE);
            pair.SetStateFlag4(FALSE, TRUE);
        }
        c.noVolume.SetStateFlag1(TRUE, TRUE);
        c.noBalance.SetStateFlag1(TRUE, TRUE);
    }
}

LRESULT CAuxEffectsWnd::OnRefresh(WPARAM, LPARAM)
{
    if (!device_ || !built_) {
        if (built_) ResetSlots();
        return 0;
    }
    // All old slots go before new ones are bound, which ends their subscriptions and leaves the
    // columns past the new count without a slot.
    for (auto& slot : slots_) slot.reset();
    const UINT count = static_cast<UINT>(std::min<size_t>(device_->EffectSlots().size(), kAuxColumns));
    for (UINT i = count; i < kAuxColumns; ++i) ClearColumn(i);
    for (UINT i = 0; i < count; ++i) {
        slots_[i] = std::make_unique<CAuxEffectSlot>();
        // A failed bind needs no branch here. The slot stays unbound, GetEffectType then answers
        // FALSE, and the three calls below disable the column's controls.
        slots_[i]->Bind(device_, static_cast<int>(i), m_hWnd);
        ShowLevels(i);
        ShowMute(i);
        ShowPairs(i);
    }
    return 0;
}

void CAuxEffectsWnd::ShowLevels(UINT column)
{
    if (!device_ || !built_ || column >= kAuxColumns || !slots_[column]) return;
    CAuxEffectSlot& slot = *slots_[column];
    Column& c = columns_[column];
    int type = -1;
    // A type of -1 is treated like a failed read.
    if (!slot.GetEffectType(&type) || type == -1) {
        c.volume.Enable(FALSE, TRUE);
        c.balance.Enable(FALSE, TRUE);
        return;
    }
    float step = 0;
    int position = 0, minimum = 0, maximum = 0;
    if (slot.GetVolume(&step, &position, &minimum, &maximum)) {
        c.noVolume.SetStateFlag1(FALSE, TRUE);
        c.volume.SetRange(minimum, maximum, step);
        // The slot counts in steps and the dial link converts values, hence the product: position
        // -20 at a step of 0.5 is the value -10.
        const int p = c.volume.ValueToPos(static_cast<float>(position) * step);
        c.volume.SetPos(p);
        c.volume.UpdateText(p);
        // A column hidden while the device had fewer slots is shown again.
        c.volume.Show(TRUE, TRUE);
        c.volume.Enable(TRUE, TRUE);
    } else {
        c.volume.Enable(FALSE, TRUE);
    }
    // The balance is hidden and its placeholder label set; the volume above has already been
    // filled in.
    if (type == kReverbType) {
        c.noBalance.SetStateFlag1(TRUE, TRUE);
        c.balance.Enable(FALSE, TRUE);
        c.balance.Show(FALSE, TRUE);
        return;
    }
    int balance = 0;
    // Fails for slots that are not stereo, whose balance dial is disabled but not hidden.
    if (!slot.GetBalance(&step, &balance, &minimum, &maximum)) {
        c.balance.Enable(FALSE, TRUE);
        return;
    }
    c.noBalance.SetStateFlag1(FALSE, TRUE);
    c.balance.SetRange(minimum, maximum, step);
    const int p = c.balance.ValueToPos(static_cast<float>(balance) * step);
    c.balance.SetPos(p);
    c.balance.UpdateText(p);
    c.balance.Enable(TRUE, TRUE);
    // An earlier reverb effect or ClearColumn may have hidden it.
    c.balance.Show(TRUE, TRUE);
}

void CAuxEffectsWnd::ShowMute(UINT column)
{
    if (column >= kAuxColumns) return;
    Column& c = columns_[column];
    CAuxEffectSlot* slot = slots_[column].get();
    int type = -1;
    if (slot && slot->GetEffectType(&type) && type != -1) {
        BOOL mute = FALSE;
        const int read = slot->GetMute(&mute);
        // GetMute answers nonzero when the mute was read or the level reports capabilities, and
        // either enables the button.
        c.mute.SetStateFlag4(read ? TRUE : FALSE, TRUE);
        c.mute.SetCheck(mute);
    } else {
        c.mute.SetStateFlag4(FALSE, TRUE);
    }
}

void CAuxEffectsWnd::ShowPairs(UINT column)
{
    if (column >= kAuxColumns) return;
    Column& c = columns_[column];
    CAuxEffectSlot* slot = slots_[column].get();
    int type = -1;
    if (slot && slot->GetEffectType(&type) && type != -1 && type != kReverbType) {
        for (UINT k = 0; k < kAuxPairs && device_; ++k) {
            // The button shows audible, the inverse of mute. Starting from TRUE for each pair
            // leaves an unreadable one unchecked, and the FALSE result disables it.
            BOOL mute = TRUE;
            const BOOL read = slot->GetPairMute(k, &mute);
            c.pairs[k].SetCheck(mute ? FALSE : TRUE);
            c.pairs[k].SetStateFlag4(read, TRUE);
        }
        return;
    }
    for (ZonButtonWP& pair : c.pairs) {
        pair.SetCheck(FALSE);
        pair.SetStateFlag4(FALSE, TRUE);
    }
}

// Splits off the column: id 3004 gives s = 3 and column 2. Ids below 1000 are refused before s - 1
// could wrap. On a refused id *column is left alone, so callers initialise it; a valid column
// without a slot sets it and still returns null.
CAuxEffectSlot* CAuxEffectsWnd::SlotOfId(UINT id, UINT* column)
{
    const UINT s = id / 1000;
    if (!built_ || s == 0 || s > kAuxColumns) return nullptr;
    *column = s - 1;
    return slots_[s - 1].get();
}

int CAuxEffectsWnd::VolumeSteps(UINT column)
{
    // The curve runs from -144 to +12 dB, past the slot's own range, which the card refuses to leave: the
    // dial's ends give the slot's ends.
    CThmValueLink& volume = columns_[column].volume;
    const int minimum = volume.GetMin();
    const int maximum = volume.GetMax();
    const int steps = volume.PosToValue();
    // With a slot range of -96 to 0 in 1 dB steps, a dial at -144 gives -96. std::clamp requires
    // ordered bounds, so a reversed range passes the steps through unchanged.
    return minimum <= maximum ? std::clamp(steps, minimum, maximum) : steps;
}

// A disabled balance counts as centred, so a position left over from an earlier effect is not
// written along with a volume change.
int CAuxEffectsWnd::CurrentBalance(UINT column) const
{
    const CThmValueLink& balance = columns_[column].balance;
    return balance.IsEnabled() ? balance.GetPos() : 0;
}

LRESULT CAuxEffectsWnd::OnKnob(WPARAM dialId, LPARAM request)
{
    const UINT id = static_cast<UINT>(dialId);
    UINT column = 0;
    CAuxEffectSlot* slot = SlotOfId(id, &column);
    if (!slot || !request || !device_ || column >= device_->EffectSlots().size()) return 0;
    // The request is read while the message is being handled; no pointer to it is kept.
    const int position = reinterpret_cast<const ThmDialRequest*>(request)->position;
    Column& c = columns_[column];
    int balance = 0;
    if (id % 1000 == 2) {
        c.volume.UpdateText(position);
        balance = CurrentBalance(column);
    } else if (id % 1000 == 4) {
        c.balance.UpdateText(position);
        balance = position;
    } else {
        return 0;
    }
    // One dial moved, but the slot takes both values, so the other is read back from its link.
    slot->SetVolumeBalance(VolumeSteps(column), balance);
    return 0;
}

void CAuxEffectsWnd::OnControl(UINT id)
{
    UINT column = 0;
    CAuxEffectSlot* slot = SlotOfId(id, &column);
    if (!slot) return;
    Column& c = columns_[column];
    const UINT k = id % 1000;
    if (k == 1 || k == 3) {
        // A press on the label opened the edit already; its click as the button comes up keeps that one.
        const CNumEdit* open = (k == 1 ? c.volume : c.balance).Edit();
        if (!open || !::IsWindow(open->m_hWnd)) OpenEdit(column, k == 1);
    } else if (k == 5) {
        // The button is flipped here because the slot's own write is silenced by QuietWrite: no
        // notification comes back to update it.
        const BOOL check = c.mute.GetCheck() ? FALSE : TRUE;
        c.mute.SetCheck(check);
        slot->SetMute(check);
    } else if (k >= 6 && k < 6 + kAuxPairs) {
        ZonButtonWP& pair = c.pairs[k - 6];
        const BOOL check = pair.GetCheck() ? FALSE : TRUE;
        pair.SetCheck(check);
        // Checked means audible, which is the sense SetPairMute takes. Id 2007, for instance, is
        // pair 1 of the second column.
        slot->SetPairMute(k - 6, check);
    }
}

void CAuxEffectsWnd::OpenEdit(UINT column, bool volume)
{
    Column& c = columns_[column];
    CThmValueLink& link = volume ? c.volume : c.balance;
    ZonLabelWP& label = volume ? c.volumeText : c.balanceText;
    if (!link.IsEnabled()) return;
    RECT rect{};
    label.GetRect(&rect);
    // The label's id goes along with the edit; OnEditDone uses such an id to find the column and
    // to tell volume from balance.
    link.ShowEdit(TRUE, rect, this, volume ? AuxVolumeLabelId(column + 1) : AuxBalanceLabelId(column + 1));
}

// Tests the press against the label rectangles itself and opens the edit of the first one hit,
// passing over columns without a slot.
void CAuxEffectsWnd::OnLButtonDown(UINT, POINT point)
{
    if (!built_) return;
    for (UINT i = 0; i < kAuxColumns; ++i) {
        if (!slots_[i]) continue;
        RECT rect{};
        if (columns_[i].volumeText.GetRect(&rect) && Inside(rect, point)) return OpenEdit(i, true);
        if (columns_[i].balanceText.GetRect(&rect) && Inside(rect, point)) return OpenEdit(i, false);
    }
}

LRESULT CAuxEffectsWnd::OnEditDone(WPARAM labelId, LPARAM)
{
    const UINT id = static_cast<UINT>(labelId);
    UINT column = 0;
    CAuxEffectSlot* slot = SlotOfId(id, &column);
    // A missing slot is not refused here: the edit is still committed and closed, and just the
    // write is skipped.
    if (!built_ || (id % 1000 != 1 && id % 1000 != 3) || id / 1000 == 0 || id / 1000 > kAuxColumns) return 0;
    if (id / 1000 - 1 != column) return 0;
    Column& c = columns_[column];
    CThmValueLink& link = id % 1000 == 1 ? c.volume : c.balance;
    // Committed before the slot is written, since VolumeSteps and CurrentBalance read from the
    // links.
    const int position = link.CommitEdit(TRUE);
    link.UpdateText(position);
    const int balance = id % 1000 == 1 ? CurrentBalance(column) : position;
    if (slot) slot->SetVolumeBalance(VolumeSteps(column), balance);
    link.ShowEdit(FALSE, RECT{}, this, id);
    return 0;
}

LRESULT CAuxEffectsWnd::OnSlotChanged(WPARAM column, LPARAM)
{
    if (!built_ || column >= kAuxColumns || !slots_[column]) return 0;
    // Must come first. ShowLevels then makes the slot read type, kind and levels afresh, and the
    // two calls after it use the cached result; without it they would work with the previous
    // effect's levels.
    slots_[column]->ForgetEffectType();
    ShowLevels(static_cast<UINT>(column));
    ShowMute(static_cast<UINT>(column));
    ShowPairs(static_cast<UINT>(column));
    return 0;
}

LRESULT CAuxEffectsWnd::OnSlotEvent(WPARAM code, LPARAM column)
{
    // The message was posted, so the slot may be gone by now. The column is signed here and is
    // checked for negative values before it becomes an index.
    if (!built_ || column < 0 || column >= static_cast<LPARAM>(kAuxColumns) || !slots_[static_cast<size_t>(column)]) return 0;
    const UINT i = static_cast<UINT>(column);
    // Reads again just the controls the change concerns; other codes are ignored.
    switch (static_cast<UINT>(code)) {
    case KIVA_P1_LEVEL:
        ShowLevels(i);
        break;
    case KIVA_P1_MUTE:
        ShowMute(i);
        break;
    case KIVA_P1_CHANNEL_MUTE:
        ShowPairs(i);
        break;
    default:
        break;
    }
    return 0;
}
