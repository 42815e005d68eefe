/*
 * Drives the strip of one MIDI channel: volume, mute, solo, and a pan popup opened from a button.
 * SetSource finds the source's control and collects its levels; the skin setup attaches the pan
 * button, and a refresh then copies the control's state into the strip. User actions go the other
 * way, from a button or slider through control_ to the device. Mute and solo depend on each other
 * through the shared group_, so a change to one can change the other. The popup borrows the same
 * device, source and control.
 */
#include "studio/inputs/midi_channel_panel.h"

#include <algorithm>
#include <utility>

#include "platform/win32/user32/user32.h"
#include "studio/inputs/inputs_settings.h"

namespace {

inline constexpr WCHAR kMidiSection[] = u"Studio\\Source3";
constexpr UINT kPanString = 170;

}  // namespace

BEGIN_MESSAGE_MAP(CMidiChannelPanel, CSourcePanelDlg)
    ON_MESSAGE(WM_KVSD_SKINSETUP, OnMidiSkinSetup)
    ON_MESSAGE(WM_KVSD_REFRESH, OnMidiRefresh)
    ON_MESSAGE(WM_KVSD_CLOSEPAN, OnClosePan)
END_MESSAGE_MAP()

HRESULT CMidiChannelPanel::SetTitlePrefix(const CString& prefix)
{
    prefix_ = prefix;
    FeatureInfo info{};
    if (!source_ || FAILED(CallMethod(source_.Get(), 3, &info))) return E_FAIL;
    CString channel = FieldText(info.DisplayName, sizeof info.DisplayName);
    if (channel.IsEmpty()) channel = FieldText(info.Name, sizeof info.Name);
    if (prefix_.IsEmpty() || channel.IsEmpty()) return 0;
    displayName_ = prefix_;
    displayName_ += u" - ";
    displayName_ += channel;
    if (skinned_) {
        nameButton_.SetCaption(displayName_);
        nameButton_.SetText30(displayName_);
    }
    return 0;
}

HRESULT CMidiChannelPanel::GetMidiInfo(KVMidiInfo* out)
{
    if (!out || !source_) return E_FAIL;
    KVMidiInfo info{};
    // The structure carries its own size into the query, and *out is written only after the query
    // succeeds.
    info.Valid = sizeof info;
    if (FAILED(CallMethod(source_.Get(), 16, KIVA_PROPERTY_MIDI_INFO, static_cast<UINT>(sizeof info), static_cast<void*>(&info))))
        return E_FAIL;
    *out = info;
    return S_OK;
}


LPCWSTR CMidiChannelPanel::SkinSection() const { return kMidiSection; }

// A source without a control is still accepted and returns 1, which is why the methods below test
// control_ themselves.
int CMidiChannelPanel::SetSource(IUnknown* object)
{
    if (!CSourcePanelDlg::SetSource(object) || !device_ || !source_) return 0;
    control_.Reset();
    if (!FindSourceControl(source_.Get(), control_.Out())) control_.Reset();
    CollectLevels();
    return 1;
}

void CMidiChannelPanel::CollectLevels()
{
    ReleaseLevels();
    if (control_)
        CollectLevelControls(control_.Get(), channels_.data(), channels_.size(), pairControls_.data(), pairControls_.size());
}

int CMidiChannelPanel::ReleaseDevice()
{
    // A refusal from CanClose leaves everything attached. After it, the popup drops its objects
    // before the strip drops the control.
    if (!CanClose()) return 0;
    if (pan_) pan_->ReleaseObjects();
    control_.Reset();
    return CSourcePanelDlg::ReleaseDevice();
}

BOOL CMidiChannelPanel::DestroyWindow()
{
    ReleaseDevice();
    ClosePan();
    // ClosePan only parks the popup in closingPan_; here it is freed before the strip's own window
    // goes.
    closingPan_.reset();
    return CSourcePanelDlg::DestroyWindow();
}

LRESULT CMidiChannelPanel::OnMidiSkinSetup(WPARAM wParam, LPARAM lParam)
{
    // An existing theme means the setup has already run, so a repeated message attaches nothing
    // twice.
    if (theme_) return 0;
    OnSkinSetup(wParam, lParam);
    if (!skinned_) return 0;
    theme_->AttachButton(&panButton_, kMidiPanButton);
    theme_->SetButtonTextRes(&panButton_, kPanString);
    return 1;
}

LRESULT CMidiChannelPanel::OnMidiRefresh(WPARAM, LPARAM)
{
    if (!skinned_ || !device_) return 0;
    notBusy_ = FALSE;
    nameButton_.SetCaption(displayName_);
    nameButton_.SetText30(displayName_);
    nameButton_.SetStateFlag4(FALSE, TRUE);
    UpdateEffectButton();
    UpdateMuteButtons();
    UpdateChannelLevels();
    BOOL placed = FALSE;
    // The pan button is enabled only when the control answers Has3D successfully and reports a 3D
    // position.
    panButton_.SetStateFlag4(control_ && SUCCEEDED(control_->Has3D(&placed)) && placed, TRUE);
    UpdateVolumeBalance();
    if (source_) AdviseSource();
    notBusy_ = TRUE;
    return 1;
}

void CMidiChannelPanel::UpdateMuteButtons()
{
    DWORD caps = 0;
    BOOL muted = FALSE;
    // When either query fails, muted normally stays FALSE, so the buttons are disabled and mute
    // shows unchecked.
    const BOOL available = control_ && SUCCEEDED(control_->MuteCaps(&caps)) && SUCCEEDED(control_->GetMute(&muted));
    muteButton_.SetStateFlag4(available, TRUE);
    soloButton_.SetStateFlag4(available, TRUE);
    muteButton_.SetCheck(muted);
    if (muted) solo_ = 0;
    soloButton_.SetCheck(solo_ ? TRUE : FALSE);
    // A channel heard beside a solo group that it is not part of ends the group.
    if (!muted && !solo_ && group_ && group_->GetSoloCount() > 0) group_->ClearSolos();
}

void CMidiChannelPanel::UpdateVolumeBalance()
{
    int position = 0, minimum = 0, maximum = 0;
    if (control_ && GetLevelRange(control_.Get(), &volumeRange_, &position, &minimum, &maximum)) {
        volume_.SetRange(minimum, maximum, volumeRange_.Step);
        // The device counts in steps, the slider in values: position -20 with a step of 0.5 is
        // looked up as -10.0.
        const int p = volume_.ValueToPos(static_cast<float>(position) * volumeRange_.Step);
        volume_.SetPos(p);
        volume_.UpdateText(p);
        volume_.Enable(TRUE, TRUE);
    } else {
        volume_.Enable(FALSE, TRUE);
    }
}

void CMidiChannelPanel::OnVolumeMoved(int position)
{
    volume_.SetPos(position);
    volume_.UpdateText(position);
    if (!control_) return;
    const int minimum = volume_.GetMin(), maximum = volume_.GetMax();
    int steps = volume_.PosToValue();
    // std::clamp is undefined when the lower bound exceeds the upper, so an inverted range skips
    // it.
    if (minimum <= maximum) steps = std::clamp(steps, minimum, maximum);
    QuietWrite quiet(sourceNotify_, sourceCookie_);
    SetLevelPos(control_.Get(), volumeRange_, steps);
}

void CMidiChannelPanel::WriteSend(UINT i, int steps)
{
    // Indexed position 0 is not a send here: send 0 is written at index 1. The caller must keep i
    // within sendRanges_.
    if (control_) SetIndexedPos(control_.Get(), i + 1, sendRanges_[i], steps);
}

void CMidiChannelPanel::OnValueEdited(UINT id)
{
    if (id != kStripVolumeLabel) return CSourcePanelDlg::OnValueEdited(id);
    const int position = volume_.CommitEdit(TRUE);
    volume_.UpdateText(position);
    volume_.ShowEdit(FALSE, RECT{}, this, id);
    OnVolumeMoved(position);
}

void CMidiChannelPanel::OnMute()
{
    if (!skinned_ || !muteButton_.GetStateFlag4() || !control_) return;
    SetFocus();
    // The button's check is already the wanted state when this runs; SetMute relies on that by
    // setting the check first.
    const BOOL checked = muteButton_.GetCheck() ? TRUE : FALSE;
    {
        QuietWrite quiet(sourceNotify_, sourceCookie_);
        if (FAILED(control_->SetMute(checked))) return;
    }
    // While the group has solos, muting a soloed channel takes it out of them and unmuting an
    // unsoloed one adds it.
    if (group_ && group_->GetSoloCount() > 0) {
        if (checked && solo_) SetSolo(0);
        else if (!checked && !solo_) SetSolo(1);
    }
}

int CMidiChannelPanel::SetMute(BOOL mute, int)
{
    if (!control_) return 0;
    if (!skinned_) {
        control_->SetMute(mute);
        const int solos = group_ ? group_->GetSoloCount() : 0;
        // The same rule as in OnMute: the test holds for soloed and muting, or for unsoloed and
        // unmuting.
        if (solos > 0 && (solo_ ? FALSE : TRUE) == (mute ? FALSE : TRUE)) SetSolo(mute ? 0 : 1);
        return 1;
    }
    // A soloed channel ignores the request, yet 1 is returned.
    if (soloButton_.GetCheck()) return 1;
    muteButton_.SetCheck(mute);
    OnMute();
    return 1;
}

BOOL CMidiChannelPanel::IsLevelMuted(int index)
{
    DWORD caps = 0;
    BOOL muted = FALSE;
    // Index 0 is the sole level with a mute; any other index, or a failed query, counts as not
    // muted.
    if (index != 0 || !control_ || FAILED(control_->MuteCaps(&caps))) return FALSE;
    return SUCCEEDED(control_->GetMute(&muted)) && muted;
}

int CMidiChannelPanel::SetLevelMute(int index, BOOL mute)
{
    if (index != 0 || !control_) return 0;
    {
        QuietWrite quiet(sourceNotify_, sourceCookie_);
        control_->SetMute(mute);
    }
    if (skinned_) UpdateMuteButtons();
    return 1;
}

void CMidiChannelPanel::OnPositionChanged(DWORD p2)
{
    // Through the popup's own door: it shows nothing of the device while the user moves the puck.
    if (pan_ && pan_->m_hWnd) pan_->SendMessage(WM_KVSD_PANEVENT, 0, static_cast<LPARAM>(p2));
}

BOOL CMidiChannelPanel::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) == kMidiPanButton) {
        if (panButton_.GetStateFlag4()) OpenPan();
        return TRUE;
    }
    return CSourcePanelDlg::OnCommand(wParam, lParam);
}

// Centres the popup vertically on the strip and puts its left edge at the strip's middle, or
// against the screen's right edge when it would not fit. With a width of 400, a strip from 700 to
// 900 and a screen of 1000, 1000 < 800 + 400, so left is 600.
POINT CMidiChannelPanel::PopupCorner(const RECT& strip, int screenWidth)
{
    const int centre = strip.left + (strip.right - strip.left) / 2;
    return {screenWidth < centre + kMidiPanWidth ? screenWidth - kMidiPanWidth : centre,
            strip.top + (strip.bottom - strip.top) / 2 - kMidiPanHalfHeight};
}

void CMidiChannelPanel::OpenPan()
{
    ClosePan();
    closingPan_.reset();
    auto pan = std::make_unique<CMidiPanDlg>();
    if (!pan->Create(kMidiPanTemplate, this)) return;
    if (!pan->Attach(device_, source_.Get(), control_.Get(), m_hWnd)) {
        pan->DestroyWindow();
        return;
    }
    RECT strip{};
    GetWindowRect(&strip);
    const POINT corner = PopupCorner(strip, GetSystemMetrics(SM_CXFULLSCREEN));
    pan->SetWindowPos(nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    pan->SetActiveWindow();
    pan->SetForegroundWindow();
    pan->ShowWindow(SW_SHOW);
    pan->BringWindowToTop();
    // pan_ takes ownership last, so a failed Create or Attach leaves it empty.
    pan_ = std::move(pan);
}

// The closed popup object stays in closingPan_ until the next open, the next close of a popup or
// the strip's destruction.
void CMidiChannelPanel::ClosePan()
{
    if (!pan_) return;
    pan_->DestroyWindow();
    // The popup may be asking from inside its own handler: it is freed once that has returned.
    closingPan_ = std::move(pan_);
}

LRESULT CMidiChannelPanel::OnClosePan(WPARAM, LPARAM)
{
    ClosePan();
    return 0;
}
