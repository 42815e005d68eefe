/*
 * Runs the strip of an input whose left and right channels have their own volume, pan, mute, solo
 * and pair switches. Per-channel methods take c, 0 for left and 1 for right, and reach the
 * controls through helpers such as VolumeOf and MuteOf. AddSource fills entries_, and SwitchTo
 * changes the source shown and posts the refresh that loads it. User actions write to the channel
 * inside a QuietWrite scope; with link_ set, all but pan are repeated on the other side, while
 * copying_ keeps the repeat from coming back.
 */
#include "studio/inputs/input_channel_panel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/mfc/menu.h"
#include "studio/inputs/inputs_settings.h"
#include "studio/shared/topology_finder.h"

BEGIN_MESSAGE_MAP(CInputChannelPanel, CSourcePanelDlg)
    ON_WM_TIMER()
    ON_MESSAGE(WM_KVSD_SKINSETUP, OnInputSkinSetup)
    ON_MESSAGE(WM_KVSD_REFRESH, OnInputRefresh)
    ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnInputKnob)
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

namespace {

constexpr UINT kSourceMenuFirst = 40300;
constexpr UINT kSourceMenuLast = 40349;
constexpr UINT kMeterPeriodMs = 500;
// With kPanStep this gives -100.0 to 100.0: position 250 stands for 25.0.
constexpr int kPanHalf = 1000;
constexpr float kPanStep = 0.1f;
inline constexpr WCHAR kInputSection[] = u"Studio\\Source2";

}  // namespace

// Appends an entry only when every query has succeeded, so FALSE leaves entries_ unchanged. With a
// mixer, the source must also have a line there, found by its display name or, if that is empty,
// by its name. mixer_ therefore has to be set before the sources are added.
BOOL CInputChannelPanel::AddSource(IUnknown* object)
{
    if (!object) return FALSE;
    SourceEntry entry;
    if (FAILED(object->QueryInterface(IID_IKVSource, entry.source.OutVoid())) || !entry.source) return FALSE;
    FeatureInfo info{};
    if (FAILED(CallMethod(entry.source.Get(), 3, &info))) return FALSE;
    entry.name = FieldText(info.Name, sizeof info.Name);
    entry.displayName = FieldText(info.DisplayName, sizeof info.DisplayName);
    if (mixer_) {
        entry.mixerId = mixer_->FindSourceId(entry.displayName.IsEmpty() ? entry.name : entry.displayName);
        if (entry.mixerId == static_cast<DWORD>(-1)) return FALSE;
    }
    entries_.push_back(std::move(entry));
    return TRUE;
}

// Matches by object identity, not by name; null when the current source is not among the entries.
const CInputChannelPanel::SourceEntry* CInputChannelPanel::Current() const
{
    for (const SourceEntry& entry : entries_)
        if (entry.source.Get() == source_.Get()) return &entry;
    return nullptr;
}

// The old source's notifications and levels are given up before SetSource replaces it. The refresh
// is posted rather than called, so the controls are filled after the current handler has returned.
void CInputChannelPanel::SwitchTo(const SourceEntry& entry)
{
    UnadviseAll();
    ReleaseLevels();
    SetSource(entry.source.Get());
    PostMessage(WM_KVSD_REFRESH, 0, 0);
}

// Returns 1 if the changed line is an unmuted entry other than the source shown, which is then
// switched to; otherwise 0.
int CInputChannelPanel::OnMixerControl(DWORD id)
{
    if (!mixer_) return 0;
    MixerCtrlInfo control{};
    mixer_->RegisterCtrlCallback(id, &control);
    for (const SourceEntry& entry : entries_) {
        // Starts as TRUE, so an entry counts as the active one only after a successful read says
        // that it is not muted.
        BOOL muted = TRUE;
        if (entry.mixerId != id || !mixer_->GetMuteById(entry.mixerId, &muted) || muted) continue;
        if (entry.source.Get() == source_.Get()) continue;
        SwitchTo(entry);
        return 1;
    }
    return 0;
}

// Returns 0 and keeps everything while CanClose refuses. Otherwise the entries and the mixer are
// let go before the base releases the device.
int CInputChannelPanel::ReleaseDevice()
{
    if (!CanClose()) return 0;
    entries_.clear();
    mixer_ = nullptr;
    return CSourcePanelDlg::ReleaseDevice();
}

LRESULT CInputChannelPanel::OnInputRefresh(WPARAM wParam, LPARAM lParam)
{
    // On a mixer the recording input is the selector line that is not muted.
    if (skinned_ && device_ && type_ == kInputSelect && mixer_) {
        for (const SourceEntry& entry : entries_) {
            BOOL muted = TRUE;
            const BOOL read = mixer_->GetMuteById(entry.mixerId, &muted);
            // Entries are tried in order: reaching the shown line unmuted ends the search, while
            // another unmuted line met before it is switched to.
            if (entry.displayName.Compare(displayName_) == 0 && read && !muted) break;
            if (read && !muted && entry.source.Get() != source_.Get()) {
                SwitchTo(entry);
                // SwitchTo has already posted another refresh, so this one stops without filling
                // the controls.
                return 0;
            }
        }
    }
    if (!skinned_ || !device_ || !source_) {
        if (skinned_) ClearControls();
        return 0;
    }
    const LRESULT shown = OnRefresh(wParam, lParam);
    ShowName();
    // Tested after the base's refresh, because the update methods set link_ to 0 when they find
    // the two sides different.
    if (leftRanged_ && link_) linkButton_.SetCheck(TRUE);
    return shown;
}

void CInputChannelPanel::OnSourceMenu(UINT id)
{
    if (!theme_ || !device_ || type_ != kInputSelect) return;
    CMenu menu;
    if (!menu.CreatePopupMenu()) return;
    // Entry i gets id 40300 + i, which OnCommand turns back into the index. The range holds 50
    // ids, so entries beyond the fiftieth are not offered.
    for (size_t i = 0; i < entries_.size() && kSourceMenuFirst + i <= kSourceMenuLast; ++i)
        menu.AppendMenu(MF_STRING, kSourceMenuFirst + static_cast<UINT>(i), entries_[i].displayName);
    RECT rect{};
    (id == kStripSwitchName ? switchName_ : nameButton_).GetRect(&rect);
    // The menu opens below the button, at its lower left corner; TrackPopupMenu needs that point
    // in screen coordinates.
    POINT corner{rect.left, rect.bottom};
    ::ClientToScreen(m_hWnd, &corner);
    sourceMenu_.SetLanguage(theme_->GetLanguageId());
    sourceMenu_.TrackPopupMenu(menu.GetSafeHmenu(), TPM_LEFTALIGN, corner.x, corner.y, m_hWnd, 0);
    menu.DestroyMenu();
}

BOOL CInputChannelPanel::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (id == kStripName || id == kStripSwitchName) {
        OnSourceMenu(id);
        return TRUE;
    }
    if (id == kStripSwitchMenu) {
        OpenSelectMenu(mixer_, displayName_);
        return TRUE;
    }
    if (OnSelectCommand(mixer_, id)) return TRUE;
    if (id == kStripSolo || id == kInputRightSolo) {
        OnChannelSolo(id == kInputRightSolo ? 1 : 0);
        return TRUE;
    }
    if (id == kInputRightMute) {
        // The check is flipped here because OnChannelMute applies the state the button already
        // has. The pair and solo handlers, in contrast, work out the new state themselves.
        if (rightMute_.GetStateFlag4()) {
            rightMute_.SetCheck(rightMute_.GetCheck() ? FALSE : TRUE);
            OnChannelMute(1);
        }
        return TRUE;
    }
    if (id == kInputLink) {
        OnLink();
        return TRUE;
    }
    // The left switches have consecutive ids, while the right ones are looked up in a table. Index
    // k names the same pair on both sides.
    for (UINT k = 0; k < kStripPairs; ++k) {
        if (id == kStripPair + k || id == kInputRightPairs[k]) {
            OnChannelPair(id == kStripPair + k ? 0 : 1, k);
            return TRUE;
        }
    }
    if (id >= kSourceMenuFirst && id < kSourceMenuFirst + entries_.size()) {
        const SourceEntry& entry = entries_[id - kSourceMenuFirst];
        if (mixer_) {
            mixer_->SetMuteById(entry.mixerId, FALSE);
        } else if (device_) {
            // Without mixer lines the input's part of the endpoint's topology is unmuted.
            ComRef<IAudioMute> mute;
            const std::u16string endpoint = device_->GetEndpointId();
            if (FindEndpointMute(endpoint.c_str(), entry.name, mute.Out()) && mute) mute->SetMute(FALSE, nullptr);
        }
        const ComRef<IUnknown> keep = entry.source;
        // keep was just taken from an entry of entries_, so the search finds one and its result is
        // dereferenced without a test.
        SwitchTo(*std::find_if(entries_.begin(), entries_.end(), [&](const SourceEntry& e) { return e.source.Get() == keep.Get(); }));
    }
    return CSourcePanelDlg::OnCommand(wParam, lParam);
}

LPCWSTR CInputChannelPanel::SkinSection() const { return kInputSection; }

// The base loads the theme and attaches the shared controls; the right channel's are added after
// it. A second message returns at once because theme_ exists, and a failed skin leaves skinned_
// false and stops here.
LRESULT CInputChannelPanel::OnInputSkinSetup(WPARAM wParam, LPARAM lParam)
{
    if (theme_) return 0;
    OnSkinSetup(wParam, lParam);
    if (!skinned_) return 0;
    CThemeHost& t = *theme_;
    // The name can't be clicked until ShowName turns this flag on, which it does for a
    // kInputSelect strip only.
    nameButton_.SetStateFlag4(FALSE, TRUE);
    t.AttachButton(&rightMute_, kInputRightMute);
    rightMute_.SetText30(LoadSourcesText(kMuteString));
    t.AttachButton(&rightSoloButton_, kInputRightSolo);
    rightSoloButton_.SetText30(LoadSourcesText(kSoloString));
    t.AttachButton(&linkButton_, kInputLink);
    linkButton_.SetText30(LoadSourcesText(kLinkString));
    t.AttachLabel(&rightVolumeText_, kInputRightVolumeLabel, 0);
    rightVolumeText_.SetText(u"", TRUE);
    t.AttachScrollBar(&rightVolumeSlider_, kInputRightVolumeSlider);
    rightVolume_.SetCurveMode(1);
    rightVolume_.SetSliderAndLabel(&rightVolumeSlider_, &rightVolumeText_);
    // The base's balance dial is the left pan here: linear, as the right one.
    balance_.SetCurveMode(0);
    LONG_PTR object = 0;
    t.AttachLabel(&rightPanText_, kInputRightPanLabel, 0);
    t.GetControlObject(&object, kInputRightPanDial);
    rightPanDial_.Assign(reinterpret_cast<CWnd*>(object));
    rightPan_.SetCurveMode(0);
    rightPan_.SetDialAndLabel(&rightPanDial_, &rightPanText_);
    const CString pairWord = LoadSourcesText(kPairWordString);
    for (UINT k = 0; k < kStripPairs; ++k) {
        t.AttachButton(&rightPairs_[k], kInputRightPairs[k]);
        rightPairs_[k].SetText30(CString(pairWord.Str() + u" - " + LoadSourcesText(kPairNameFirst + k).Str()));
        // Both sides' switches start with this flag off; UpdatePair turns it on for pairs whose
        // channel exists and can be read.
        rightPairs_[k].SetStateFlag1(FALSE, TRUE);
        pairs_[k].SetStateFlag1(FALSE, TRUE);
    }
    meters_[0].Attach(t.Engine().GetControl(kInputMeterLeft));
    meters_[1].Attach(t.Engine().GetControl(kInputMeterRight));
    spare_[0].Attach(t.Engine().GetControl(kStripPicture2 + 1));
    spare_[1].Attach(t.Engine().GetControl(kStripPicture2 + 2));
    // The meters stay hidden until UpdateChannel finds a linked object for their channel.
    for (ThmPictureCtrlWP* picture : {&meters_[0], &meters_[1], &picture1_, &picture2_, &spare_[0], &spare_[1]})
        picture->Show(FALSE);
    return 1;
}

void CInputChannelPanel::ShowName()
{
    // A mixer line of the input's name gets the name beside its switch menu.
    const BOOL line = mixer_ && mixer_->HasSource(displayName_);
    // Only one of the two name controls has flag 1 on at a time. Both get flag 4 by the strip's
    // type, the same test that OnSourceMenu makes before it opens the menu.
    ZonButtonWP& shown = line ? switchName_ : nameButton_;
    shown.SetCaption(displayName_);
    shown.SetText30(displayName_);
    shown.SetStateFlag4(type_ == kInputSelect, TRUE);
    switchName_.SetStateFlag1(line, TRUE);
    selectButton_.SetStateFlag1(line, TRUE);
    nameButton_.SetStateFlag1(line ? FALSE : TRUE, TRUE);
}

// Used when the strip has its skin but no device or source, so that no control still offers the
// last source's state. The update methods enable again what a new source supports.
void CInputChannelPanel::ClearControls()
{
    for (UINT k = 0; k < kStripPairs; ++k) {
        for (ZonButtonWP* pair : {&pairs_[k], &rightPairs_[k]}) {
            pair->SetCheck(FALSE);
            pair->SetStateFlag4(FALSE, TRUE);
        }
    }
    for (ZonButtonWP* button : {&linkButton_, &rightSoloButton_, &rightMute_}) button->SetStateFlag4(FALSE, TRUE);
    for (UINT i = 0; i < kStripSends; ++i) {
        sends_[i].Enable(FALSE, TRUE);
        sends_[i].Show(FALSE, TRUE);
        sendCaption_[i].SetStateFlag1(TRUE, TRUE);
    }
    for (int c = 0; c < 2; ++c) {
        VolumeOf(c).Enable(FALSE, TRUE);
        PanOf(c).Enable(FALSE, TRUE);
    }
}

void CInputChannelPanel::UpdateVolumeBalance()
{
    // Left goes first: the right's pass reads leftRanged_ and the left slider's position to decide
    // about the link.
    UpdateChannel(0);
    UpdateChannel(1);
}

// Loads one channel's meter, volume and pan from its level. Each part is enabled or disabled by
// itself, so a channel without a volume range can still have a working pan.
void CInputChannelPanel::UpdateChannel(int c)
{
    IKVChannelLevel* level = Level(c);
    CThmValueLink& volume = VolumeOf(c);
    CThmValueLink& pan = PanOf(c);
    if (!level) {
        volume.Enable(FALSE, TRUE);
        pan.Enable(FALSE, TRUE);
        if (c == 0) leftRanged_ = false;
        return;
    }
    QuietWrite quiet(sourceNotify_, sourceCookie_);
    if (GetLinkedObject(level)) {
        meters_[static_cast<size_t>(c)].Show(TRUE);
        // Both channels use the same timer id. Setting it a second time replaces the timer, so one
        // timer serves both meters.
        SetTimer(kStripMeterTimer, kMeterPeriodMs, nullptr);
    } else {
        meters_[static_cast<size_t>(c)].Show(FALSE);
    }
    int position = 0, minimum = 0, maximum = 0;
    ValueRange& range = levelRanges_[static_cast<size_t>(c)];
    const bool ranged = GetLevelRange(level, &range, &position, &minimum, &maximum) != FALSE;
    if (ranged) {
        volume.SetRange(minimum, maximum, range.Step);
        // The level arrives as a count of steps: -20 with a step of 0.5 is the value -10.0, which
        // the link turns into a slider position.
        const int p = volume.ValueToPos(static_cast<float>(position) * range.Step);
        volume.SetPos(p);
        volume.UpdateText(p);
        volume.Enable(TRUE, TRUE);
    } else {
        volume.Enable(FALSE, TRUE);
    }
    if (c == 0) leftRanged_ = ranged;
    // Linking is offered only when both channels have a level and the left has a range. Different
    // slider positions end an existing link.
    if (c == 1 && leftRanged_) {
        linkButton_.SetStateFlag4(TRUE, TRUE);
        if (rightVolume_.GetPos() != volume_.GetPos()) link_ = 0;
    }
    int panPosition = 0;
    if (GetPanRange(level, &panRanges_[static_cast<size_t>(c)], &panPosition, nullptr, nullptr)) {
        // The dial's range is fixed, whatever the channel supports. The channel's own range is
        // kept in panRanges_, which ApplyPan hands to SetPanPos.
        pan.SetRange(-kPanHalf, kPanHalf, kPanStep);
        pan.SetPos(panPosition);
        pan.UpdateText(panPosition);
        pan.Enable(TRUE, TRUE);
    } else {
        pan.Enable(FALSE, TRUE);
    }
}

void CInputChannelPanel::UpdatePairs()
{
    for (UINT k = 0; k < kStripPairs; ++k) {
        // The left switch has to be current before the right one, which is compared with it.
        UpdatePair(0, k);
        UpdatePair(1, k);
    }
}

void CInputChannelPanel::UpdatePair(int c, UINT pair)
{
    UINT first = 0, second = 0;
    BOOL muted = TRUE;
    BOOL ok = GetChannelPair(pair, &first, &second);
    const UINT channel = c ? second : first;
    // The index is tested before channels_ is read, and the pointer before GetMute is called, so
    // this order must stay.
    ok = ok && channel < kChannels && channels_[channel] && SUCCEEDED(channels_[channel]->GetMute(&muted));
    ZonButtonWP& button = PairOf(c, pair);
    button.SetStateFlag1(ok, TRUE);
    button.SetStateFlag4(ok, TRUE);
    if (!ok) return;
    button.SetCheck(muted ? FALSE : TRUE);
    // A checked switch means an unmuted channel. If the left is checked (1) and the right channel
    // is muted (0), the sides differ and the link ends.
    if (c == 1 && (pairs_[pair].GetCheck() ? 1 : 0) != (muted ? 0 : 1)) link_ = 0;
}

// Flips one side's switch and sets its channel's mute to the opposite: checked means heard. With
// the link on it calls itself once for the other side.
void CInputChannelPanel::OnChannelPair(int c, UINT pair)
{
    UINT first = 0, second = 0;
    if (!skinned_ || !GetChannelPair(pair, &first, &second)) return;
    ZonButtonWP& button = PairOf(c, pair);
    const BOOL check = button.GetCheck() ? FALSE : TRUE;
    button.SetCheck(check);
    const UINT channel = c ? second : first;
    {
        // The inner block ends this scope before the linked call opens its own.
        QuietWrite quiet(sourceNotify_, sourceCookie_);
        if (channel < kChannels && channels_[channel]) channels_[channel]->SetMute(check ? FALSE : TRUE);
    }
    if (link_ && !copying_) {
        // The other side's switch takes the same state, and its channel with it.
        ZonButtonWP& other = PairOf(1 - c, pair);
        // The nested call flips what it finds, so it is given the opposite. If the left was just
        // switched on, the right is set to off here and flipped to on there.
        other.SetCheck(check ? FALSE : TRUE);
        copying_ = true;
        OnChannelPair(1 - c, pair);
        copying_ = false;
    }
}

void CInputChannelPanel::UpdateMuteButtons()
{
    BOOL muted[2] = {FALSE, FALSE};
    bool read[2] = {false, false};
    for (int c = 0; c < 2; ++c) {
        DWORD caps = 0;
        IKVChannelLevel* level = Level(c);
        // The capability query must succeed as well as the read; otherwise the channel's mute and
        // solo buttons are disabled and its state is left out of the solo test below.
        read[c] = level && SUCCEEDED(level->MuteCaps(&caps)) && SUCCEEDED(level->GetMute(&muted[c]));
        MuteOf(c).SetStateFlag4(read[c], TRUE);
        SoloOf(c).SetStateFlag4(read[c], TRUE);
        if (!read[c]) continue;
        MuteOf(c).SetCheck(muted[c]);
        // A muted channel can't count as soloed, so its solo flag goes.
        if (muted[c]) (c ? rightSolo_ : solo_) = 0;
    }
    soloButton_.SetCheck(solo_ ? TRUE : FALSE);
    rightSoloButton_.SetCheck(rightSolo_ ? TRUE : FALSE);
    if (solo_ != rightSolo_ || muted[0] != muted[1]) link_ = 0;
    linkButton_.SetCheck(link_ ? TRUE : FALSE);
    // A channel heard beside a solo group that it is not part of ends the group. (A soloed left beside
    // the right it muted is the solo itself.)
    bool heardAlone = false;
    // For example, while another strip is soloed, an unmuted left with no solo flag here sets this
    // and the group's solos are cleared.
    for (int c = 0; c < 2; ++c) heardAlone = heardAlone || (read[c] && !muted[c] && !SoloFlag(c));
    if (group_ && group_->GetSoloCount() > 0 && heardAlone) group_->ClearSolos();
}

void CInputChannelPanel::OnMute() { OnChannelMute(0); }

// Applies the state that the mute button already shows, so callers set the check first. If the
// level is absent or refuses, neither the solo nor the other side is touched.
void CInputChannelPanel::OnChannelMute(int c)
{
    ZonButtonWP& mute = MuteOf(c);
    if (!skinned_ || !mute.GetStateFlag4()) return;
    SetFocus();
    const BOOL checked = mute.GetCheck() ? TRUE : FALSE;
    {
        QuietWrite quiet(sourceNotify_, sourceCookie_);
        IKVChannelLevel* level = Level(c);
        if (!level || FAILED(level->SetMute(checked))) return;
    }
    if (group_ && group_->GetSoloCount() > 0) {
        // While solos are active, mute and solo move together: muting a soloed channel takes its
        // solo away, and unmuting one without solo gives it one.
        if (checked && SoloFlag(c)) SetChannelSolo(c, 0);
        else if (!checked && !SoloFlag(c)) SetChannelSolo(c, 1);
    }
    if (link_ && !copying_) {
        // Here the state is copied as it is, since the nested call applies the check and does not
        // flip it.
        MuteOf(1 - c).SetCheck(MuteOf(c).GetCheck());
        copying_ = true;
        OnChannelMute(1 - c);
        copying_ = false;
    }
}

void CInputChannelPanel::SetChannelSolo(int c, int on)
{
    if (c) SetRightSolo(on);
    else SetSolo(on);
}

void CInputChannelPanel::OnChannelSolo(int c)
{
    if (!skinned_ || !SoloOf(c).GetStateFlag4()) return;
    const int on = SoloOf(c).GetCheck() ? 0 : 1;
    SetChannelSolo(c, on);
    ZonButtonWP& otherSolo = SoloOf(1 - c);
    if (on && otherSolo.GetStateFlag4() && !otherSolo.GetCheck()) {
        // The other channel of a soloed one is silent unless it is soloed too.
        MuteOf(1 - c).SetCheck(TRUE);
        QuietWrite quiet(sourceNotify_, sourceCookie_);
        // Written straight to the level. With the link on, OnChannelMute would carry this mute
        // back to the channel that was just soloed.
        if (IKVChannelLevel* other = Level(1 - c)) other->SetMute(TRUE);
    }
    if (link_ && !copying_) {
        copying_ = true;
        // For a linked solo of the left, this solos the right too and, through SetRightSolo, lifts
        // the mute set above, so both are heard.
        SetChannelSolo(1 - c, on);
        copying_ = false;
    }
}

void CInputChannelPanel::SetRightSolo(int on)
{
    // The flag is set before OnChannelMute runs below. That method solos an unmuted channel whose
    // flag is off, and would call back here.
    rightSolo_ = on;
    // Sent even without a skin, so the receiver hears of solos on a strip that has no controls
    // yet.
    if (notifyWindow_) ::SendMessageW(notifyWindow_, WM_KVSD_SOLO2, static_cast<WPARAM>(position_), on);
    if (!skinned_) return;
    rightSoloButton_.SetCheck(on ? TRUE : FALSE);
    if (on) {
        rightMute_.SetCheck(FALSE);
        OnChannelMute(1);
    }
}

// Drops the flag without sending WM_KVSD_SOLO2, unlike SetRightSolo(0), and leaves the channel's
// mute as it is.
void CInputChannelPanel::ClearSolo()
{
    rightSolo_ = 0;
    if (skinned_) rightSoloButton_.SetCheck(FALSE);
    CSourcePanelDlg::ClearSolo();
}

// With a skin, the change goes through the buttons and OnChannelMute, and channels with a checked
// solo are left out. Without one, the levels are written directly and the solo flags adjusted
// here.
int CInputChannelPanel::SetMute(BOOL mute, int)
{
    if (!skinned_) {
        const int solos = group_ ? group_->GetSoloCount() : 0;
        for (int c = 0; c < 2; ++c) {
            if (IKVChannelLevel* level = Level(c)) level->SetMute(mute);
            // True when muting a soloed channel or unmuting one without solo. Muting a soloed one
            // compares FALSE with FALSE and clears its solo; unmuting an unsoloed one compares
            // TRUE with TRUE and sets it.
            if (solos > 0 && (SoloFlag(c) ? FALSE : TRUE) == (mute ? FALSE : TRUE)) SetChannelSolo(c, mute ? 0 : 1);
        }
        return 1;
    }
    for (int c = 0; c < 2; ++c) {
        if (SoloOf(c).GetCheck()) continue;
        MuteOf(c).SetCheck(mute);
        OnChannelMute(c);
    }
    return 1;
}

// Unlinking changes only the flag and the button; both sides keep their values. Linking brings the
// right into line with the left, with copying_ set throughout so that no step is sent back to the
// left.
void CInputChannelPanel::OnLink()
{
    if (!skinned_ || !linkButton_.GetStateFlag4()) return;
    link_ = linkButton_.GetCheck() ? 0 : 1;
    linkButton_.SetCheck(link_ ? TRUE : FALSE);
    if (!link_) return;
    // The right takes the left's volume, mute, solo and pairs.
    copying_ = true;
    rightVolume_.SetPos(volume_.GetPos());
    rightVolume_.UpdateText(volume_.GetPos());
    ApplyVolume(1);
    rightMute_.SetCheck(muteButton_.GetCheck());
    OnChannelMute(1);
    if ((rightSolo_ != 0) != (solo_ != 0)) SetRightSolo(solo_);
    for (UINT k = 0; k < kStripPairs; ++k) {
        // A pair disabled by UpdatePair has no usable channel on the right and is skipped.
        if (!rightPairs_[k].GetStateFlag4()) continue;
        // The click handler flips the switch: it starts from the opposite of the left's state.
        rightPairs_[k].SetCheck(pairs_[k].GetCheck() ? FALSE : TRUE);
        OnChannelPair(1, k);
    }
    copying_ = false;
}

// Sends the slider's position to the channel as a step count in that channel's own range. With the
// link on, the position is copied to the other slider and converted again by that side's link.
void CInputChannelPanel::ApplyVolume(int c)
{
    CThmValueLink& volume = VolumeOf(c);
    IKVChannelLevel* level = Level(c);
    if (level) {
        const int minimum = volume.GetMin(), maximum = volume.GetMax();
        int steps = volume.PosToValue();
        // std::clamp requires the lower bound not to exceed the upper one, so a reversed range is
        // not clamped.
        if (minimum <= maximum) steps = std::clamp(steps, minimum, maximum);
        QuietWrite quiet(sourceNotify_, sourceCookie_);
        SetLevelPos(level, levelRanges_[static_cast<size_t>(c)], steps);
    }
    if (link_ && !copying_) {
        CThmValueLink& other = VolumeOf(1 - c);
        other.SetPos(volume.GetPos());
        other.UpdateText(volume.GetPos());
        copying_ = true;
        ApplyVolume(1 - c);
        copying_ = false;
    }
}

// Pan is not part of the link: moving one side's dial leaves the other's alone.
void CInputChannelPanel::ApplyPan(int c)
{
    IKVChannelLevel* level = Level(c);
    if (!level) return;
    QuietWrite quiet(sourceNotify_, sourceCookie_);
    SetPanPos(level, panRanges_[static_cast<size_t>(c)], PanOf(c).GetPos());
}

void CInputChannelPanel::OnVolumeMoved(int position) { OnSliderMoved(kStripVolumeSlider, position); }

void CInputChannelPanel::OnSliderMoved(UINT id, int position)
{
    if (id != kStripVolumeSlider && id != kInputRightVolumeSlider) return;
    const int c = id == kInputRightVolumeSlider ? 1 : 0;
    SetFocus();
    VolumeOf(c).SetPos(position);
    VolumeOf(c).UpdateText(position);
    ApplyVolume(c);
}

// Handles the two pan dials and leaves any other dial to the base. The position comes from the
// request that lParam points to.
LRESULT CInputChannelPanel::OnInputKnob(WPARAM id, LPARAM request)
{
    const UINT control = static_cast<UINT>(id);
    if (control != kStripBalanceDial && control != kInputRightPanDial) return OnKnob(id, request);
    if (!skinned_ || !request) return 0;
    const int c = control == kInputRightPanDial ? 1 : 0;
    const int position = reinterpret_cast<const ThmDialRequest*>(request)->position;
    // The dial also reports the positions the strip gives it: only a new one is a turn.
    if (!PanOf(c).IsEnabled() || PanOf(c).GetPos() == position) return 0;
    PanOf(c).SetPos(position);
    PanOf(c).UpdateText(position);
    ApplyPan(c);
    return 0;
}

void CInputChannelPanel::OnLButtonDown(UINT flags, POINT point)
{
    RECT rect{};
    if (skinned_) {
        for (auto [label, link, id] : {std::tuple{&rightVolumeText_, &rightVolume_, kInputRightVolumeLabel},
                                       std::tuple{&rightPanText_, &rightPan_, kInputRightPanLabel}}) {
            if (!label->GetRect(&rect) || !PointInside(rect, point)) continue;
            SetFocus();
            // A click on a disabled value takes the focus but opens no edit, and does not reach
            // the base either.
            if (link->IsEnabled()) link->ShowEdit(TRUE, rect, this, id);
            return;
        }
    }
    CSourcePanelDlg::OnLButtonDown(flags, point);
}

// Takes the left labels too, because the base's balance is used as the left pan here. The edit is
// committed before it is closed, and the new position is then applied like a slider or dial move.
void CInputChannelPanel::OnValueEdited(UINT id)
{
    const bool volume = id == kStripVolumeLabel || id == kInputRightVolumeLabel;
    const bool pan = id == kStripBalanceLabel || id == kInputRightPanLabel;
    if (!volume && !pan) return CSourcePanelDlg::OnValueEdited(id);
    const int c = id == kInputRightVolumeLabel || id == kInputRightPanLabel ? 1 : 0;
    CThmValueLink& link = volume ? VolumeOf(c) : PanOf(c);
    const int position = link.CommitEdit(TRUE);
    link.UpdateText(position);
    link.ShowEdit(FALSE, RECT{}, this, id);
    if (volume) ApplyVolume(c);
    else ApplyPan(c);
}

// Maps a level linearly to a frame: with a range of -60 to 0, a value of -30 gives half of
// kMeterTopFrame, rounded down. Values outside the range stop at the first or last frame, and an
// empty range gives 0 instead of dividing by zero.
int MeterFrame(float value, float minimum, float maximum)
{
    if (maximum == minimum) return 0;
    const int frame = static_cast<int>((value - minimum) * kMeterTopFrame / (maximum - minimum));
    return std::clamp(frame, 0, kMeterTopFrame);
}

void CInputChannelPanel::OnTimer(UINT_PTR id)
{
    if (id == kStripMeterTimer) {
        for (int c = 0; c < 2; ++c) {
            IKVChannelLevel* level = Level(c);
            // A channel without a level is passed over, so the other one's meter still moves.
            if (!level) continue;
            float minimum = 0, maximum = 0, step = 0, value = 0;
            if (FAILED(level->MeterRange(&minimum, &maximum, &step)) || FAILED(level->MeterValue(&value))) return;
            meters_[static_cast<size_t>(c)].SetFrame(MeterFrame(value, minimum, maximum));
        }
    }
    Default();
}

void CInputChannelPanel::WriteStateAttributes(IKVXMLTag* tag)
{
    CString number;
    number.Format(u"%d", rightSolo_);
    tag->AddAttribute(u"RSo", number);
    number.Format(u"%d", link_);
    tag->AddAttribute(u"Lk", number);
}

// The base runs first, so the comparison of the solos below sees whatever it did to solo_. Only
// "0" and "1" change a flag; an absent attribute or a text such as "2" keeps the current value.
void CInputChannelPanel::ReadStateAttributes(IKVXMLElement* found, BOOL apply)
{
    CSourcePanelDlg::ReadStateAttributes(found, apply);
    auto flag = [found](LPCWSTR name, int current) {
        const WCHAR* text = found->GetAttributeValue(name);
        if (!text) return current;
        const std::u16string_view value(text);
        return value == u"1" ? 1 : (value == u"0" ? 0 : current);
    };
    rightSolo_ = flag(u"RSo", rightSolo_);
    link_ = flag(u"Lk", link_);
    // A link holds only while both sides are alike.
    if (solo_ != rightSolo_) link_ = 0;
}
