/*
 * Runs one strip of a mixer window: volume, balance, sends, mute, solo, effect and channel pairs
 * of a single source. CSourcePanelDlg works on level objects gathered by SetSource, while
 * CLevelPanel replaces the same steps with calls on a CSourceMixer and a copied line record. Skin
 * setup attaches the controls and sets skinned_, and a refresh then fills them from the source.
 * User input updates a value link first and is then written to the levels; device events take the
 * other way, posted to the window so that the controls are read anew. SetDevice has to come before
 * SetSource, because levels are gathered only when a device is known.
 */
#include "studio/inputs/source_panel.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "outside/faderkit/faderkit_api.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/module_state.h"
#include "platform/win32/user32/user32.h"
#include "studio/inputs/inputs_settings.h"
#include "studio/shared/effect_types.h"
#include "studio/shared/source_mixer.h"
#include "studio/shared/topology_finder.h"
#include "studio/shared/xml_library.h"

namespace {

constexpr DWORD kSourceTypesMask = 1;
constexpr UINT kEffectPlace = 0;
// The id range limits a select menu to 100 entries, 41100 to 41199 inclusive. An entry's id minus
// the first id is its index in selectIds_.
constexpr UINT kSelectMenuFirst = 41100;
constexpr UINT kSelectMenuLast = 41199;
inline constexpr WCHAR kWideSection[] = u"Studio\\Source1";
inline constexpr WCHAR kNarrowSection[] = u"Studio\\Source4";

}  // namespace

// The right and bottom edges are outside, so two rectangles that share an edge never both claim a
// point. A rectangle from 10 to 20 holds x values 10 to 19.
bool PointInside(const RECT& rect, POINT point)
{
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// Reads a fixed-size field that may fill its whole array without a terminator, so the capacity
// ends the loop as well as the zero. The cast to unsigned char keeps a byte such as 0xE9 at
// U+00E9; widened from a signed char it would become 0xFFE9.
CString FieldText(const char* field, size_t capacity)
{
    std::u16string text;
    for (size_t i = 0; i < capacity && field[i]; ++i) text.push_back(static_cast<unsigned char>(field[i]));
    return CString(text);
}

// Fetches the notify interface from the attached feature on the first call and keeps it for later
// ones. Returns 0 when no feature is attached or the feature lacks the interface, otherwise what
// AdviseEvent gives for the send event.
UINT CSlotSendWatch::WatchSends(NotifyCallback callback, void* context)
{
    if (!m_pFeature) return 0;
    if (!m_pSource && FAILED(m_pSource.Received(m_pFeature->QueryInterface(IID_INotifySource, m_pSource.OutVoid())))) return 0;
    return AdviseEvent(kP1Send, callback, context);
}

BEGIN_MESSAGE_MAP(CSourcePanelDlg, CDialog)
    ON_WM_LBUTTONDOWN()
    ON_WM_SHOWWINDOW()
    ON_MESSAGE(WM_KVSD_SKINSETUP, OnSkinSetup)
    ON_MESSAGE(WM_KVSD_REFRESH, OnRefresh)
    ON_MESSAGE(WM_KVSD_SOLO, OnSoloMessage)
    ON_MESSAGE(WM_NUMEDIT_DONE, OnEditDone)
    ON_MESSAGE(WM_KVSD_EFFECTBUTTON, OnEffectButton)
    ON_MESSAGE(WM_KVSD_PANELEVENT, OnPanelEvent)
    ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnKnob)
END_MESSAGE_MAP()

CSourcePanelDlg::CSourcePanelDlg() = default;

// The sinks were given this object as their callback context, so they are detached before the
// levels and the remaining members go.
CSourcePanelDlg::~CSourcePanelDlg()
{
    UnadviseAll();
    ReleaseLevels();
}

int CSourcePanelDlg::SetNotifyWindow(HWND window)
{
    notifyWindow_ = window;
    return 1;
}

// The device is kept as a plain pointer and is only set to null in ReleaseDevice, so its owner
// must keep it alive until then. The position goes out with each message to the notify window and
// into the saved state.
int CSourcePanelDlg::SetDevice(CStudioDevice* device, int position)
{
    device_ = device;
    position_ = position;
    return 1;
}

void CSourcePanelDlg::ReleaseLevels()
{
    for (ComRef<IKVChannelLevel>& level : channels_) level.Reset();
    for (ComRef<IUnknown>& pair : pairControls_) pair.Reset();
    left_.Reset();
    right_.Reset();
}

// Starts from empty, so a source without stereo levels leaves the strip with none instead of those
// of the source before it. Both sides then feed the same channel and pair arrays.
void CSourcePanelDlg::CollectLevels()
{
    ReleaseLevels();
    if (!source_ || !GetStereoLevels(source_.Get(), &left_, &right_)) return;
    for (IKVChannelLevel* level : {left_.Get(), right_.Get()})
        CollectLevelControls(level, channels_.data(), channels_.size(), pairControls_.data(), pairControls_.size());
}

// The cookie is cleared together with the sink because QuietWrite is always given the two as a
// pair.
void CSourcePanelDlg::UnadviseAll()
{
    sourceNotify_.Detach();
    sourceCookie_ = 0;
    for (CKIVADeviceApi& slot : slotNotify_) slot.Detach();
}

// Binds the strip to a source and returns 1, or 0 when the object is null or is no source. A null
// object returns before anything changes, so the earlier source stays bound. binding_ is set for
// the length of the call and makes ReleaseDevice refuse, which is why the failure path has to put
// both flags back by hand.
int CSourcePanelDlg::SetSource(IUnknown* object)
{
    if (!object) return 0;
    binding_ = TRUE;
    notBusy_ = FALSE;
    source_.Reset();
    // A kLevel strip keeps the object just as it was given; the other types need the source
    // interface, since the numbered calls below are made on it.
    if (type_ == kLevel) {
        source_ = ComRef<IUnknown>::Share(object);
    } else {
        if (FAILED(object->QueryInterface(IID_IKVSource, source_.OutVoid())) || !source_) {
            source_.Reset();
            binding_ = FALSE;
            notBusy_ = TRUE;
            return 0;
        }
        CallMethod(source_.Get(), 4, &sourceType_);
        FeatureInfo info{};
        // The stored names are replaced only when the source reports at least one of the two, so a
        // failed or blank answer keeps the earlier ones. A blank display name falls back to the
        // plain name.
        if (SUCCEEDED(CallMethod(source_.Get(), 3, &info)) && (info.DisplayName[0] || info.Name[0])) {
            displayName_ = FieldText(info.DisplayName, sizeof info.DisplayName);
            name_ = FieldText(info.Name, sizeof info.Name);
            if (displayName_.IsEmpty()) displayName_ = name_;
        }
        if (device_ && type_ != kMidiChannel) CollectLevels();
    }
    binding_ = FALSE;
    notBusy_ = TRUE;
    return 1;
}

// Returns 0 and changes nothing while the dialog may not close or SetSource is still running. The
// sinks are detached before the levels and the source they report on are let go.
int CSourcePanelDlg::ReleaseDevice()
{
    if (!CanClose() || binding_) return 0;
    UnadviseAll();
    ReleaseLevels();
    source_.Reset();
    device_ = nullptr;
    return 1;
}

void CSourcePanelDlg::GetDisplayName(CString* name)
{
    if (name) *name = displayName_;
}

// Asks the source again and prefers Name over DisplayName, the reverse of what the name button
// shows. When the source can't answer, the last stored name is given. GetState and SetState both
// use this name as the strip's key, so a change here would stop saved states from matching.
void CSourcePanelDlg::GetName(CString* name)
{
    FeatureInfo info{};
    if (source_ && type_ != kLevel && SUCCEEDED(CallMethod(source_.Get(), 3, &info))) {
        name_ = FieldText(info.Name, sizeof info.Name);
        if (name_.IsEmpty()) name_ = FieldText(info.DisplayName, sizeof info.DisplayName);
    }
    if (name) *name = name_;
}

// Gives the Order value of the feature, or -1 when there is no source, the strip is a kLevel one
// or the query fails.
int CSourcePanelDlg::GetFeatureId()
{
    FeatureInfo info{};
    if (!source_ || type_ == kLevel || FAILED(CallMethod(source_.Get(), 3, &info))) return -1;
    return static_cast<int>(info.Order);
}

// Builds one S element with the strip's name, position and solo state and returns it as text.
// Every path returns success, even a null argument or an XML library that doesn't load, so a
// caller learns of a result only from the filled fields.
HRESULT CSourcePanelDlg::GetState(KVSDSTATE* out)
{
    if (!out) return 0;
    CXmlLibrary xml;
    if (!xml.Load(AfxGetInstanceHandle())) return S_OK;
    IKVXMLElement* element = xml.CreateElement(0);
    if (!element) return S_OK;
    element->tag = xml.CreateTag();
    CString name;
    GetName(&name);
    CString number;
    element->tag->SetName(u"S");
    element->tag->AddAttribute(u"N", name);
    number.Format(u"%d", position_);
    element->tag->AddAttribute(u"P", number);
    number.Format(u"%d", solo_);
    element->tag->AddAttribute(u"So", number);
    // CLevelPanel has its own version of this step, which adds mute and levels to the same element
    // before it is turned into text.
    WriteStateAttributes(element->tag);
    const int length = element->GetTextLength();
    // One place more than the text length is reserved for the terminator and cut off again
    // afterwards. cchText does count it: a text of 40 characters is reported as 41.
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    if (length > 0 && element->GetText(text.data())) {
        text.resize(static_cast<size_t>(length));
        out->text = CString(text);
        out->cchText = static_cast<UINT>(length) + 1;
    }
    xml.DeleteElement(element);
    return S_OK;
}

// Parses the saved text and applies the element that carries this strip's name. It fails only when
// the library can't load, the root can't be made or the text doesn't parse; a document with no
// entry for this strip is a success that changes nothing.
HRESULT CSourcePanelDlg::SetState(KVSDSTATE state, BOOL apply)
{
    CXmlLibrary xml;
    if (!xml.Load(AfxGetInstanceHandle())) return E_FAIL;
    IKVXMLElement* root = xml.CreateElement(0);
    if (!root) return E_FAIL;
    root->tag = xml.CreateTag();
    int error = 0;
    if (!root->Parse(state.text, &error, -1)) {
        xml.DeleteElement(root);
        return E_FAIL;
    }
    CString name;
    // For a strip named Mic the query reads attrib.N.value='Mic'. The position saved beside the
    // name takes no part in the match.
    GetName(&name);
    // The find compares the value as text up to the query's last quote, so any name is safe in it.
    const CString query(std::u16string(u"attrib.N.value='") + name.Str() + u"'");
    IKVXMLList* list = xml.CreateList();
    if (list) {
        if (list->Find(u"S", root, TRUE, query, 0)) {
            // Only the first match is used, so of two strips saved under one name the earlier
            // entry is applied. The list refers to elements below the root and is therefore
            // deleted before it.
            if (IKVXMLElement* found = list->GetItem(0)) ReadStateAttributes(found, apply);
        }
        xml.DeleteList(list);
    }
    xml.DeleteElement(root);
    return S_OK;
}

void CSourcePanelDlg::ReadStateAttributes(IKVXMLElement* found, BOOL)
{
    const WCHAR* solo = found->GetAttributeValue(u"So");
    // Exactly "1" or "0" is accepted; a missing attribute or other text leaves solo_ as it was.
    // The solo button follows at the next UpdateMuteButtons.
    if (solo) solo_ = std::u16string_view(solo) == u"1" ? 1 : (std::u16string_view(solo) == u"0" ? 0 : solo_);
}

BOOL CSourcePanelDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    return TRUE;
}

void CSourcePanelDlg::OnShowWindow(BOOL show, UINT)
{
    // The skin is loaded when the strip is first shown, not when it is created. SendMessage is
    // used so that the controls are attached before the default handling of the show goes on.
    if (show && !theme_) SendMessage(WM_KVSD_SKINSETUP, 0, 0);
    if (!show) KillTimer(kStripMeterTimer);
    Default();
}

// The section depends on the source type that SetSource reads, so the source has to be bound
// before the skin is loaded. A later change of type doesn't load another skin, because setup runs
// once.
LPCWSTR CSourcePanelDlg::SkinSection() const { return sourceType_ == kNarrowSourceType ? kNarrowSection : kWideSection; }

// Attaches each skin control to its member and ties the value links to their sliders, dials and
// labels. theme_ is set before the load and skinned_ only at the very end: after a failed load
// theme_ blocks a second attempt, while skinned_ stays false and keeps the handlers away from
// controls that were never attached.
LRESULT CSourcePanelDlg::OnSkinSetup(WPARAM, LPARAM)
{
    if (theme_) return 0;
    theme_ = std::make_unique<CThemeHost>();
    if (!theme_->LoadTheme(this, SourcesResourcePath(AfxGetInstanceHandle()), SkinSection(), kSourcesSkinFlags)) return 0;
    CThemeHost& t = *theme_;
    t.AttachButton(&nameButton_, kStripName);
    nameButton_.SetStateFlag4(FALSE, TRUE);
    t.AttachButton(&insert_, kStripInsert);
    t.AttachButton(&edit_, kStripEdit);
    edit_.SetText30(LoadSourcesText(kEditString));
    t.AttachButton(&soloButton_, kStripSolo);
    soloButton_.SetText30(LoadSourcesText(kSoloString));
    t.AttachButton(&muteButton_, kStripMute);
    muteButton_.SetText30(LoadSourcesText(kMuteString));
    t.AttachLabel(&volumeText_, kStripVolumeLabel, 0);
    volumeText_.SetText(u"", TRUE);
    t.AttachScrollBar(&volumeSlider_, kStripVolumeSlider);
    volume_.SetCurveMode(1);
    volume_.SetSliderAndLabel(&volumeSlider_, &volumeText_);
    const CString pairWord = LoadSourcesText(kPairWordString);
    for (UINT k = 0; k < kStripPairs; ++k) {
        t.AttachButton(&pairs_[k], kStripPair + k);
        pairs_[k].SetStateFlag1(FALSE, TRUE);
        // Each pair button's text is the common word, a dash and the pair's own name, whose string
        // ids follow one another from kPairNameFirst. Flag 1 stays off until UpdateChannelMute
        // finds channels for the pair.
        pairs_[k].SetText30(CString(pairWord.Str() + u" - " + LoadSourcesText(kPairNameFirst + k).Str()));
    }
    LONG_PTR object = 0;
    t.AttachLabel(&balanceText_, kStripBalanceLabel, 0);
    // The theme hands dials out as a bare window object in an integer, so they are assigned as
    // CWnd pointers instead of being attached like buttons and labels.
    t.GetControlObject(&object, kStripBalanceDial);
    balanceDial_.Assign(reinterpret_cast<CWnd*>(object));
    balance_.SetDialAndLabel(&balanceDial_, &balanceText_);
    for (UINT i = 0; i < kStripSends; ++i) {
        // Reset in each round, so that a dial missing from the skin yields null and not the object
        // of the dial before it.
        object = 0;
        t.GetControlObject(&object, kStripSendDial + i);
        sendDial_[i].Assign(reinterpret_cast<CWnd*>(object));
        t.AttachLabel(&sendText_[i], kStripSendLabel + i, 0);
        sends_[i].SetCurveMode(1);
        sends_[i].SetDialAndLabel(&sendDial_[i], &sendText_[i]);
        t.AttachLabel(&sendCaption_[i], kStripSendCaption + i, 0);
        // Sends from the third on begin disabled; the first refresh then decides about each send
        // from the levels and the slots of the device.
        if (i >= 2) {
            sends_[i].Enable(FALSE, TRUE);
            sendCaption_[i].SetStateFlag1(FALSE, TRUE);
        }
    }
    picture1_.Attach(t.Engine().GetControl(kStripPicture1));
    picture2_.Attach(t.Engine().GetControl(kStripPicture2));
    for (auto [button, id] : {std::pair{&switchName_, kStripSwitchName}, std::pair{&selectButton_, kStripSwitchMenu}})
        if (t.AttachButton(button, id)) button->SetStateFlag1(FALSE, TRUE);
    skinned_ = TRUE;
    return 0;
}

// The resting look of a skinned strip without a device or source. OnRefresh comes here instead of
// filling the controls.
void CSourcePanelDlg::ClearControls()
{
    for (ZonButtonWP* button : {&insert_, &edit_}) {
        button->SetCaption(u"");
        button->SetStateFlag4(FALSE, TRUE);
    }
    for (ZonButtonWP& pair : pairs_) {
        pair.SetCheck(FALSE);
        pair.SetStateFlag4(FALSE, TRUE);
    }
    for (UINT i = 0; i < kStripSends; ++i) {
        sends_[i].Enable(FALSE, TRUE);
        sends_[i].Show(FALSE, TRUE);
        sendCaption_[i].SetStateFlag1(TRUE, TRUE);
    }
    volume_.Enable(FALSE, TRUE);
    balance_.Enable(FALSE, TRUE);
}

// The smaller of the device's slot count and the number of send dials, and 0 without a device. An
// index below it is valid both in EffectSlots and in the send arrays.
UINT CSourcePanelDlg::SlotCount() const
{
    return device_ ? static_cast<UINT>(std::min<size_t>(device_->EffectSlots().size(), kStripSends)) : 0;
}

// Each sink is detached before it is attached again, so repeated refreshes don't pile up
// registrations. Slots past the end of the device's list are detached and left so, which also
// clears sinks from a device that had more slots.
void CSourcePanelDlg::AdviseSource()
{
    sourceNotify_.Detach();
    sourceNotify_.AttachObject(source_.Get());
    sourceCookie_ = sourceNotify_.Advise(&CSourcePanelDlg::DeviceEventCallback, this);
    for (UINT i = 0; i < kStripSends; ++i) {
        slotNotify_[i].Detach();
        if (i >= SlotCount()) continue;
        slotNotify_[i].AttachObject(device_->EffectSlots()[i].Get());
        slotNotify_[i].WatchSends(&CSourcePanelDlg::DeviceEventCallback, this);
    }
}

LRESULT CSourcePanelDlg::OnRefresh(WPARAM, LPARAM)
{
    // All three are needed: controls to fill, a device for slots and effect types, and a source to
    // read from. A strip that has a skin but lacks one of the other two is blanked.
    if (!skinned_ || !device_ || !source_) {
        if (skinned_) ClearControls();
        return 0;
    }
    // Lowered while the controls are filled and raised again at the end; nothing in between
    // returns early, so it can't be left down.
    notBusy_ = FALSE;
    nameButton_.SetCaption(displayName_);
    nameButton_.SetText30(displayName_);
    nameButton_.SetStateFlag4(type_ == kInputSelect, TRUE);
    UpdateEffectButton();
    UpdateMuteButtons();
    UpdatePairs();
    UpdateChannelLevels();
    UpdateVolumeBalance();
    AdviseSource();
    notBusy_ = TRUE;
    return 1;
}

// Returns 1 when the effect button shows a name or the no effect text, and 0 when there is nothing
// to choose. A source that reports no effect places loses flag 1 on both buttons.
int CSourcePanelDlg::UpdateEffectButton()
{
    if (type_ == kLevel || !skinned_ || !device_ || !source_) return 0;
    DWORD places = 0;
    if (FAILED(CallMethod(source_.Get(), 9, &places)) || places == 0) {
        insert_.SetStateFlag1(FALSE, TRUE);
        edit_.SetStateFlag1(FALSE, TRUE);
        return 0;
    }
    insert_.SetStateFlag1(TRUE, TRUE);
    edit_.SetStateFlag1(TRUE, TRUE);
    CString text(GetEffectDisplayName(source_.Get()));
    // No name means that no effect is set. The device is then asked which types fit: with none
    // both buttons lose flag 4, otherwise the button offers the no effect text. With an effect in
    // place that query is skipped.
    if (text.IsEmpty()) {
        device_->GetEffectTypes(&effectTypes_, source_.Get(), kSourceTypesMask);
        if (effectTypes_.empty()) {
            insert_.SetStateFlag4(FALSE, TRUE);
            edit_.SetStateFlag4(FALSE, TRUE);
            return 0;
        }
        text = LoadSourcesText(kNoEffectString);
    }
    insert_.SetCaption(text);
    insert_.SetText30(text);
    const BOOL option = GetEffectOptionFlag(source_.Get()) ? TRUE : FALSE;
    insert_.SetStateFlag4(option, TRUE);
    edit_.SetStateFlag4(option, TRUE);
    return 1;
}

LRESULT CSourcePanelDlg::OnEffectButton(WPARAM, LPARAM) { return UpdateEffectButton(); }

// Reads the mute of the left level alone, which stands for both sides because OnMute writes one
// state to both. muted starts as FALSE, so a strip without a readable mute shows the button
// unchecked.
void CSourcePanelDlg::UpdateMuteButtons()
{
    DWORD caps = 0;
    BOOL muted = FALSE;
    const BOOL available = left_ && SUCCEEDED(left_->MuteCaps(&caps)) && SUCCEEDED(left_->GetMute(&muted));
    muteButton_.SetStateFlag4(available, TRUE);
    soloButton_.SetStateFlag4(available, TRUE);
    muteButton_.SetCheck(muted);
    // Mute wins over solo: a solo flag left over from a saved state is dropped as soon as the
    // level turns out to be muted.
    if (muted) solo_ = 0;
    soloButton_.SetCheck(solo_ ? TRUE : FALSE);
    if (!muted && !solo_) {
        // A strip heard beside a solo group that it is not part of ends the group.
        if (group_ && group_->GetSoloCount() > 0) group_->ClearSolos();
    }
}

void CSourcePanelDlg::UpdatePairs()
{
    for (UINT k = 0; k < kStripPairs; ++k) UpdateChannelMute(k);
}

// A checked pair button means that the pair is heard, the opposite of the mute it is read from.
// Only the first channel of the pair is asked, and when it is missing or can't be read the button
// is unchecked and loses both flags.
void CSourcePanelDlg::UpdateChannelMute(UINT pair)
{
    UINT first = 0, second = 0;
    BOOL muted = TRUE;
    const BOOL ok = GetChannelPair(pair, &first, &second) && first < kChannels && channels_[first] &&
                    SUCCEEDED(channels_[first]->GetMute(&muted));
    pairs_[pair].SetCheck(ok && !muted);
    pairs_[pair].SetStateFlag1(ok, TRUE);
    pairs_[pair].SetStateFlag4(ok, TRUE);
}

// A negative argument updates all sends, any other just the one with that index. A send ends up
// live, shown but disabled, or hidden, depending on whether its range can be read, whether the
// device has a slot for it and whether the source is a narrow one.
void CSourcePanelDlg::UpdateChannelLevels(int only)
{
    const UINT slots = SlotCount();
    for (UINT i = 0; i < kStripSends; ++i) {
        if (only >= 0 && static_cast<UINT>(only) != i) continue;
        int position = 0, minimum = 0, maximum = 0;
        IKVChannelLevel* control = SendControl();
        // Index i + 1 is used here and in WriteSend, so the first dial belongs to index 1 of the
        // control. The two places have to stay in step.
        if (control && GetIndexedRange(control, i + 1, &sendRanges_[i], &position, &minimum, &maximum)) {
            if (i >= slots) {
                sends_[i].Enable(FALSE, TRUE);
                sendCaption_[i].SetStateFlag1(FALSE, TRUE);
                continue;
            }
            sends_[i].SetRange(minimum, maximum, sendRanges_[i].Step);
            // Level positions count steps, while the link converts from the real value. A position
            // of -20 with a step of 1.5 is passed on as -30.0, and the link answers with its own
            // dial position.
            const int p = sends_[i].ValueToPos(static_cast<float>(position) * sendRanges_[i].Step);
            sends_[i].SetPos(p);
            sends_[i].UpdateText(p);
            sendCaption_[i].SetStateFlag1(FALSE, TRUE);
            sends_[i].Show(TRUE, TRUE);
            sends_[i].Enable(TRUE, TRUE);
        } else if (sourceType_ == kNarrowSourceType) {
            sends_[i].Show(FALSE, TRUE);
            sendCaption_[i].SetStateFlag1(TRUE, TRUE);
        } else {
            sends_[i].Show(TRUE, TRUE);
            sends_[i].Enable(FALSE, TRUE);
            sendCaption_[i].SetStateFlag1(FALSE, TRUE);
        }
    }
}

void CSourcePanelDlg::UpdateVolumeBalance()
{
    int position = 0, first = 0, second = 0;
    if (GetStereoVolumeRange(left_.Get(), right_.Get(), &volumeRange_, &position, &first, &second)) {
        // The two ends may arrive in either order, so they are sorted before the link gets them.
        // volumeRange_ is kept for ApplyVolumeBalance, which needs its limits and step to write
        // back.
        volume_.SetRange(std::min(first, second), std::max(first, second), volumeRange_.Step);
        const int p = volume_.ValueToPos(static_cast<float>(position) * volumeRange_.Step);
        volume_.SetPos(p);
        volume_.UpdateText(p);
        volume_.Enable(TRUE, TRUE);
    } else {
        volume_.Enable(FALSE, TRUE);
    }
    int balance = 0, minimum = -100, maximum = 100;
    if (GetStereoBalance(left_.Get(), right_.Get(), &balanceRange_, &balance, &minimum, &maximum)) {
        balance_.SetRange(minimum, maximum, 1.0f);
        balance_.SetPos(balance);
        balance_.UpdateText(balance);
        balance_.Enable(TRUE, TRUE);
    } else {
        balance_.Enable(FALSE, TRUE);
    }
}

// Volume and balance are written in one call because the levels of the two sides follow from both.
// The values come from the links, so a handler must store the new position in its link before
// calling this.
void CSourcePanelDlg::ApplyVolumeBalance()
{
    if (!left_ || !right_) return;
    QuietWrite quiet(sourceNotify_, sourceCookie_);
    const int minimum = volume_.GetMin(), maximum = volume_.GetMax();
    int steps = volume_.PosToValue();
    // std::clamp is undefined when the lower limit is above the upper one, so it is skipped for a
    // range in that state. With limits of -120 and 20, a value of 25 is written as 20.
    if (minimum <= maximum) steps = std::clamp(steps, minimum, maximum);
    SetStereoVolumeBalance(left_.Get(), right_.Get(), volumeRange_.Min, volumeRange_.Max, volumeRange_.Step,
                           balance_.IsEnabled() ? balance_.GetPos() : 0, steps);
}

// Writes the position that the send's link holds, clamped as for the volume. sendRanges_ must have
// been filled by UpdateChannelLevels for this index.
void CSourcePanelDlg::ApplySend(UINT i)
{
    const int minimum = sends_[i].GetMin(), maximum = sends_[i].GetMax();
    int steps = sends_[i].PosToValue();
    if (minimum <= maximum) steps = std::clamp(steps, minimum, maximum);
    QuietWrite quiet(sourceNotify_, sourceCookie_);
    WriteSend(i, steps);
}

void CSourcePanelDlg::WriteSend(UINT i, int steps)
{
    // A send has one dial for both sides, so left and right get the same number of steps.
    for (IKVChannelLevel* level : {left_.Get(), right_.Get()})
        if (level) SetIndexedPos(level, i + 1, sendRanges_[i], steps);
}

LRESULT CSourcePanelDlg::OnKnob(WPARAM id, LPARAM request)
{
    if (!skinned_ || !request) return 0;
    const int position = reinterpret_cast<const ThmDialRequest*>(request)->position;
    const UINT control = static_cast<UINT>(id);
    // The dial also reports the positions the strip gives it: only a new one is a turn.
    if (control == kStripBalanceDial) {
        if (balance_.GetPos() == position) return 0;
        // The link takes the position before the write, since ApplyVolumeBalance reads it back
        // from there.
        balance_.SetPos(position);
        balance_.UpdateText(position);
        ApplyVolumeBalance();
    } else if (control >= kStripSendDial && control < kStripSendDial + kStripSends) {
        const UINT i = control - kStripSendDial;
        if (!sends_[i].IsEnabled() || sends_[i].GetPos() == position) return 0;
        sends_[i].SetPos(position);
        sends_[i].UpdateText(position);
        ApplySend(i);
    }
    return 0;
}

// Catches the slider notifications ahead of the message map, because they carry a theme control in
// wParam and not a window. A right click is reported to the notify window and still goes on to the
// normal handling.
BOOL CSourcePanelDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if ((message == WM_ZONSCROLL_B201 || message == WM_ZONSCROLL_B202) && skinned_ && wParam) {
        ZonScrollBarWP sender;
        sender.Attach(reinterpret_cast<IThemeControl*>(wParam));
        // The notification carries the slider; its position is the slider's own.
        OnSliderMoved(sender.GetId(), static_cast<int>(sender.GetPos()));
        // The wrapper only borrows the control that sent the message, so it lets go before its
        // destructor runs.
        sender.Detach();
        if (result) *result = 0;
        return TRUE;
    }
    if (message == WM_RBUTTONDOWN) {
        // The point is in screen coordinates and lives in a member, so its address stays valid for
        // as long as the strip exists.
        GetCursorPos(&rightClick_);
        if (notifyWindow_)
            ::SendMessageW(notifyWindow_, WM_KVSD_STRIPMENU, static_cast<WPARAM>(position_), reinterpret_cast<LPARAM>(&rightClick_));
    }
    return CDialog::OnWndMsg(message, wParam, lParam, result);
}

// CLevelPanel has its own OnVolumeMoved, so the check for the slider's id is shared and only the
// write differs.
void CSourcePanelDlg::OnSliderMoved(UINT id, int position)
{
    if (id == kStripVolumeSlider) OnVolumeMoved(position);
}

void CSourcePanelDlg::OnVolumeMoved(int position)
{
    volume_.SetPos(position);
    volume_.UpdateText(position);
    ApplyVolumeBalance();
}

// Opens a number field over the value label that was clicked, unless its link is disabled. The
// label's id goes along with the field, and OnValueEdited uses the same id to find the link again.
// Sends are accepted only up to SlotCount, so the label of a send without a slot opens nothing.
void CSourcePanelDlg::ShowEditFor(UINT labelId)
{
    CThmValueLink* link = nullptr;
    ZonLabelWP* label = nullptr;
    if (labelId == kStripVolumeLabel) link = &volume_, label = &volumeText_;
    else if (labelId == kStripBalanceLabel) link = &balance_, label = &balanceText_;
    else if (labelId >= kStripSendLabel && labelId < kStripSendLabel + SlotCount())
        link = &sends_[labelId - kStripSendLabel], label = &sendText_[labelId - kStripSendLabel];
    if (!link || !link->IsEnabled()) return;
    RECT rect{};
    label->GetRect(&rect);
    link->ShowEdit(TRUE, rect, this, labelId);
}

// Takes the focus first, even without a skin, and then compares the point with the value labels.
// The first label hit wins: volume, balance, then the sends in order.
void CSourcePanelDlg::OnLButtonDown(UINT, POINT point)
{
    SetFocus();
    if (!skinned_) return;
    RECT rect{};
    if (volumeText_.GetRect(&rect) && PointInside(rect, point)) return ShowEditFor(kStripVolumeLabel);
    if (balanceText_.GetRect(&rect) && PointInside(rect, point)) return ShowEditFor(kStripBalanceLabel);
    for (UINT i = 0; i < kStripSends; ++i)
        if (sendText_[i].GetRect(&rect) && PointInside(rect, point)) return ShowEditFor(kStripSendLabel + i);
}

LRESULT CSourcePanelDlg::OnEditDone(WPARAM id, LPARAM)
{
    OnValueEdited(static_cast<UINT>(id));
    return 0;
}

// Finishes a typed value: the link takes it over, its text is redrawn, the levels are written and
// the field is hidden last, once its content has been used. An id that belongs to no value label
// is ignored.
void CSourcePanelDlg::OnValueEdited(UINT id)
{
    CThmValueLink* link = nullptr;
    if (id == kStripVolumeLabel) link = &volume_;
    else if (id == kStripBalanceLabel) link = &balance_;
    else if (id >= kStripSendLabel && id < kStripSendLabel + kStripSends) link = &sends_[id - kStripSendLabel];
    if (!link) return;
    const int position = link->CommitEdit(TRUE);
    link->UpdateText(position);
    if (link == &volume_ || link == &balance_) ApplyVolumeBalance();
    else ApplySend(id - kStripSendLabel);
    link->ShowEdit(FALSE, RECT{}, this, id);
}

BOOL CSourcePanelDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (id == kStripInsert) OnEffectMenu();
    else if (id == kStripEdit) OnEditEffect();
    else if (id == kStripMute) {
        if (muteButton_.GetStateFlag4()) {
            // The click doesn't change the check state by itself; it is turned here, and OnMute
            // then acts on what the button shows.
            muteButton_.SetCheck(muteButton_.GetCheck() ? FALSE : TRUE);
            OnMute();
        }
    } else if (id == kStripSolo) OnSoloButton();
    else if (id >= kStripPair && id < kStripPair + kStripPairs) OnPair(id);
    else if (id == kEffectMenuNone && source_) {
        if (SUCCEEDED(CallMethod(source_.Get(), 15, kEffectPlace))) {
            const CString text = LoadSourcesText(kNoEffectString);
            insert_.SetCaption(text);
            insert_.SetText30(text);
        }
    } else if (id >= kEffectMenuFirst && id <= kEffectMenuLast && source_) {
        const size_t i = id - kEffectMenuFirst;
        // The menu id is an index into the list that OnEffectMenu filled, and ids past its end are
        // ignored. Call 15 comes first, as for the no effect choice, and call 14 then sets the
        // chosen type.
        if (i < effectTypes_.size()) {
            CallMethod(source_.Get(), 15, kEffectPlace);
            ComRef<IUnknown> effect;
            if (SUCCEEDED(effect.Received(CallMethod(source_.Get(), 14, kEffectPlace, effectTypes_[i].Id, effect.Out()))) && effect) {
                // The strip doesn't keep the new effect object; it needs only the proof that one
                // was made before the button takes the new name.
                effect.Reset();
                const CString text(effectTypes_[i].DisplayName);
                insert_.SetCaption(text);
                insert_.SetText30(text);
            }
        }
    } else {
        return CDialog::OnCommand(wParam, lParam);
    }
    return TRUE;
}

// Refills effectTypes_ before the menu is built, because OnCommand later turns the chosen id into
// an index of that list.
void CSourcePanelDlg::OnEffectMenu()
{
    if (!device_ || !source_) return;
    device_->GetEffectTypes(&effectTypes_, source_.Get(), kSourceTypesMask);
    // The message appears only when there are no types and no effect in place. If an effect is set
    // but no type fits, the menu still opens so that the no effect entry can be chosen.
    if (effectTypes_.empty() && GetEffectTypeCode(source_.Get()) == -1) {
        notBusy_ = FALSE;
        MessageBoxW(m_hWnd, LoadSourcesText(kNoTypesString), LoadSourcesText(kSourcesCaptionString), MB_OK);
        notBusy_ = TRUE;
        return;
    }
    CMenu menu;
    if (!menu.CreatePopupMenu()) return;
    menu.AppendMenu(MF_STRING, kEffectMenuNone, LoadSourcesText(kNoEffectString));
    // Stops at the last id reserved for effects, so a long list is cut off and doesn't run into
    // the ids of other commands.
    for (size_t i = 0; i < effectTypes_.size() && kEffectMenuFirst + i <= kEffectMenuLast; ++i)
        menu.AppendMenu(MF_STRING, kEffectMenuFirst + i, effectTypes_[i].DisplayName.c_str());
    RECT rect{};
    insert_.GetRect(&rect);
    POINT corner{rect.left, rect.bottom};
    ::ClientToScreen(m_hWnd, &corner);
    if (theme_) menu_.SetLanguage(theme_->GetLanguageId());
    menu_.TrackPopupMenu(menu.GetSafeHmenu(), TPM_LEFTALIGN, corner.x, corner.y, m_hWnd, 0);
    menu.DestroyMenu();
}

void CSourcePanelDlg::OnEditEffect()
{
    // The source is passed as a plain pointer. The message is sent and not posted, so the strip
    // still holds its reference while the receiver works with it.
    if (!source_ || !notifyWindow_) return;
    ::SendMessageW(notifyWindow_, WM_KVSD_OPENEDITOR, 1, reinterpret_cast<LPARAM>(source_.Get()));
}

// Writes the state of the mute button to both sides and then keeps the solo group consistent. It
// reads the button instead of taking an argument, so callers set the check first.
void CSourcePanelDlg::OnMute()
{
    if (!skinned_ || !muteButton_.GetStateFlag4()) return;
    const BOOL checked = muteButton_.GetCheck() ? TRUE : FALSE;
    {
        // The inner block ends the quiet write before SetSolo runs, since that sends a message to
        // the notify window.
        QuietWrite quiet(sourceNotify_, sourceCookie_);
        for (IKVChannelLevel* level : {left_.Get(), right_.Get()})
            if (level) level->SetMute(checked);
    }
    const LRESULT solos = group_ ? group_->GetSoloCount() : 0;
    const BOOL soloUnchecked = soloButton_.GetCheck() ? FALSE : TRUE;
    // While a strip is soloed, muting a soloed strip ends its solo, and unmuting a strip that
    // isn't soloed adds it to the group. In the other two cases the buttons already agree and
    // nothing follows.
    if (solos > 0 && soloUnchecked == (checked ? FALSE : TRUE)) SetSolo(checked ? 0 : 1);
}

void CSourcePanelDlg::OnSoloButton()
{
    // Without a skin there is no button to toggle, so the present state is only announced again.
    if (!skinned_) return SetSolo(solo_);
    if (!soloButton_.GetStateFlag4()) return;
    SetSolo(soloButton_.GetCheck() ? 0 : 1);
}

void CSourcePanelDlg::SetSolo(int solo)
{
    solo_ = solo;
    if (notifyWindow_) ::SendMessageW(notifyWindow_, WM_KVSD_SOLO, static_cast<WPARAM>(position_), solo);
    if (!skinned_) return;
    // Has to be set before OnMute is called. With the solo button still unchecked, OnMute would
    // see an unmuted strip outside the group and call SetSolo(1) again, without end, while the
    // group counts a solo.
    soloButton_.SetCheck(solo ? TRUE : FALSE);
    if (solo) {
        muteButton_.SetCheck(FALSE);
        OnMute();
    }
}

int CSourcePanelDlg::SetMute(BOOL mute, int)
{
    // Without controls the levels are written directly, and the group rule of OnMute is applied to
    // solo_ in place of the button.
    if (!skinned_) {
        for (IKVChannelLevel* level : {left_.Get(), right_.Get()})
            if (level) level->SetMute(mute);
        const LRESULT solos = group_ ? group_->GetSoloCount() : 0;
        if (solos > 0 && (solo_ ? FALSE : TRUE) == (mute ? FALSE : TRUE)) SetSolo(mute ? 0 : 1);
        return 1;
    }
    // A soloed strip ignores a mute from outside and still reports 1, so the caller can't tell
    // from the result that nothing was changed.
    if (soloButton_.GetCheck()) return 1;
    muteButton_.SetCheck(mute);
    OnMute();
    return 1;
}

// The message has a different meaning in each direction. Sent to the notify window it carries
// position and solo state; received here, wParam is the mute state to set.
LRESULT CSourcePanelDlg::OnSoloMessage(WPARAM mute, LPARAM value) { return SetMute(static_cast<BOOL>(mute), static_cast<int>(value)); }

// Drops the solo state without telling the notify window and without touching the mute, unlike
// SetSolo(0), which sends a message.
void CSourcePanelDlg::ClearSolo()
{
    solo_ = 0;
    if (skinned_) soloButton_.SetCheck(FALSE);
}

// Index 0 is the left side and 1 the right. Any other index, a missing level or a failed query
// counts as not muted; the caps value itself isn't used, only whether the level can report it.
BOOL CSourcePanelDlg::IsLevelMuted(int index)
{
    IKVChannelLevel* level = index == 0 ? left_.Get() : (index == 1 ? right_.Get() : nullptr);
    DWORD caps = 0;
    BOOL muted = FALSE;
    if (!level || FAILED(level->MuteCaps(&caps))) return FALSE;
    return SUCCEEDED(level->GetMute(&muted)) && muted;
}

// Index 0 sets the left side, 1 the right and 2 both. The quiet write ends first, and then the
// buttons are read back from the level.
int CSourcePanelDlg::SetLevelMute(int index, BOOL mute)
{
    {
        QuietWrite quiet(sourceNotify_, sourceCookie_);
        if ((index == 0 || index == 2) && left_) left_->SetMute(mute);
        if ((index == 1 || index == 2) && right_) right_->SetMute(mute);
    }
    if (skinned_) UpdateMuteButtons();
    return 1;
}

void CSourcePanelDlg::OnPair(UINT id)
{
    const UINT pair = id - kStripPair;
    UINT first = 0, second = 0;
    if (!GetChannelPair(pair, &first, &second)) return;
    // The new check state is the opposite of the old one, and the mute is the opposite of the
    // check. Checking a pair made of channels 2 and 3 thus unmutes both; a channel outside the
    // array or without a level is skipped.
    const BOOL check = pairs_[pair].GetCheck() ? FALSE : TRUE;
    pairs_[pair].SetCheck(check);
    QuietWrite quiet(sourceNotify_, sourceCookie_);
    for (UINT channel : {first, second})
        if (channel < kChannels && channels_[channel]) channels_[channel]->SetMute(check ? FALSE : TRUE);
}

// Lists the mixer's select entries for the line until the first index that isn't found or the id
// range is used up. selectIds_ gets one entry per menu item, in step with the ids: item 41102 is
// selectIds_[2]. The list stays filled after the menu closes because OnSelectCommand needs it.
void CSourcePanelDlg::OpenSelectMenu(CSourceMixer* mixer, const CString& line)
{
    if (!mixer || !theme_ || !device_) return;
    selectIds_.clear();
    CMenu menu;
    if (!menu.CreatePopupMenu()) return;
    for (int index = 0; kSelectMenuFirst + static_cast<UINT>(index) <= kSelectMenuLast; ++index) {
        DWORD id = 0, value = 0;
        CString name;
        if (!mixer->FindSourceSelect(line, index, &id, &name, &value)) break;
        menu.AppendMenu(MF_STRING | (value ? MF_CHECKED : 0), kSelectMenuFirst + static_cast<UINT>(index), name);
        selectIds_.push_back(id);
    }
    RECT rect{};
    selectButton_.GetRect(&rect);
    POINT corner{rect.left, rect.bottom};
    ::ClientToScreen(m_hWnd, &corner);
    selectMenu_.SetLanguage(theme_->GetLanguageId());
    selectMenu_.TrackPopupMenu(menu.GetSafeHmenu(), TPM_LEFTALIGN, corner.x, corner.y, m_hWnd, 0);
    menu.DestroyMenu();
}

// Returns FALSE for an id outside the last menu, so the caller can pass the command on: with three
// entries, 41102 is taken and 41103 isn't. An id inside the range counts as handled even without a
// mixer. The entry is switched to the opposite of its check mark.
BOOL CSourcePanelDlg::OnSelectCommand(CSourceMixer* mixer, UINT id)
{
    if (id < kSelectMenuFirst || id >= kSelectMenuFirst + selectIds_.size()) return FALSE;
    if (mixer) mixer->SetOnOffById(selectIds_[id - kSelectMenuFirst], selectMenu_.IsItemChecked(id) ? FALSE : TRUE);
    return TRUE;
}

// The context is the panel given to Advise. With deviceEvents_ off an event is dropped and
// answered with 0, as if it had been handled.
HRESULT CSourcePanelDlg::DeviceEventCallback(ULONG event, ULONG p1, ULONG p2, void* context)
{
    auto* self = static_cast<CSourcePanelDlg*>(context);
    if (!self || !self->deviceEvents_) return 0;
    return self->OnDeviceEvent(event, p1, p2);
}

HRESULT CSourcePanelDlg::OnDeviceEvent(UINT event, UINT p1, UINT p2)
{
    // Runs on the server's thread: everything that touches the controls is handed to the window.
    if (event == kPanelEventRate && p1 == kP1RateChanged) {
        PostMessage(WM_KVSD_EFFECTBUTTON, 0, 0);
        return 0;
    }
    if (event != kEventFeatureChange) return 0;
    // The masked low bits of p2 name the type that changed. Only the strip's own source type and
    // effect slots matter here, and other types are answered with E_FAIL.
    const DWORD b = p2 & kTypeMask;
    if (b != sourceType_ && b != kSlotType) return E_FAIL;
    PostMessage(WM_KVSD_PANELEVENT, p1, static_cast<LPARAM>(p2));
    return 0;
}

// Handles on the window's thread what OnDeviceEvent posted. The message may arrive after the
// source was released, so skin, device and source are tested again.
LRESULT CSourcePanelDlg::OnPanelEvent(WPARAM wp1, LPARAM lp2)
{
    const UINT p1 = static_cast<UINT>(wp1);
    const DWORD p2 = static_cast<DWORD>(lp2);
    const DWORD b = p2 & kTypeMask;
    if (!skinned_ || !device_ || !source_) return 0;
    // Effect changes are taken before the type is looked at, so they count whether they came from
    // the source or from a slot.
    if (p1 == kP1Effect || p1 == kP1EffectOn || p1 == kP1EffectOption) {
        UpdateEffectButton();
        return 0;
    }
    if (b == kSlotType) {
        if (p1 == kP1Send) {
            notBusy_ = FALSE;
            CollectLevels();
            // The slot's index sits above the lowest eight bits of p2, so 0x200 there means index
            // 2. The levels are gathered again first, and then only that one dial is updated.
            UpdateChannelLevels(static_cast<int>((p2 >> 8) & kTypeMask));
            notBusy_ = TRUE;
        }
        return 0;
    }
    switch (p1) {
    case kP1Level: UpdateVolumeBalance(); break;
    case kP1Send: UpdateChannelLevels(); break;
    case kP1Mute: UpdateMuteButtons(); break;
    case kP1Pan: OnPanChanged(); break;
    case kP1Position: OnPositionChanged(p2); break;
    case kP1ChannelMute: UpdatePairs(); break;
    default: break;
    }
    return 0;
}

// These three messages are handled differently for a mixer line; messages not listed here fall
// through to the map of CSourcePanelDlg.
BEGIN_MESSAGE_MAP(CLevelPanel, CSourcePanelDlg)
    ON_MESSAGE(WM_KVSD_SKINSETUP, OnLevelSkinSetup)
    ON_MESSAGE(WM_KVSD_REFRESH, OnLevelRefresh)
    ON_REGISTERED_MESSAGE(g_msgKnobCtrlScroll, OnLevelKnob)
END_MESSAGE_MAP()

namespace {

constexpr UINT kPlaybackString = 121;
// The balance dial runs from -1000 to 1000, a span of 2000. With the step of 0.1 given to the link
// it reads as -100.0 to 100.0.
constexpr int kBalanceHalf = 1000;
inline constexpr WCHAR kLevelSection[] = u"Studio\\Source4";

// A whole decimal number of an attribute (an optional minus, digits); nothing else is one.
bool AttributeNumber(const WCHAR* text, long long* out)
{
    if (!text) return false;
    std::u16string_view digits(text);
    const bool negative = !digits.empty() && digits.front() == u'-';
    if (negative) digits.remove_prefix(1);
    // Twelve digits at most keep the sum far below the limit of long long, so it can't overflow. A
    // lone minus leaves no digits and is rejected; "-250" gives -250 and "12a" fails at the
    // letter.
    if (digits.empty() || digits.size() > 12) return false;
    long long value = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
    }
    *out = negative ? -value : value;
    return true;
}

}  // namespace

// Copies the line record, so the caller's may go afterwards, but keeps the mixer as a plain
// pointer. A null line changes the mixer and the mute support and leaves the earlier record in
// use. With a window present, the strip is refreshed before the call returns.
void CLevelPanel::SetMixerLine(CSourceMixer* mixer, const MixerSourceInfo* line, int muteSupported)
{
    mixer_ = mixer;
    muteSupported_ = muteSupported ? TRUE : FALSE;
    if (line) {
        line_ = *line;
        haveLine_ = TRUE;
        // The search ends at the array size, so a name that fills all 64 places without a
        // terminator is still read correctly; the second name does the same with 16.
        lineName_ = CString(std::u16string(line->name, std::find(line->name, line->name + 64, u'\0')));
        secondName_ = CString(std::u16string(line->secondName, std::find(line->secondName, line->secondName + 16, u'\0')));
        displayName_ = lineName_;
        name_ = secondName_;
    }
    if (m_hWnd) SendMessage(WM_KVSD_REFRESH, 0, 0);
}

// Fails unless the maximum is above the minimum. BalanceOf divides by the difference, so this test
// also keeps it from dividing by zero.
BOOL CLevelPanel::Range(DWORD* minimum, DWORD* maximum) const
{
    *minimum = 0;
    *maximum = 0;
    return mixer_ && haveLine_ && mixer_->GetVolumeRange(line_.kind, minimum, maximum) && *maximum > *minimum;
}

// Turns the level of the right side into a dial position. With a range of 0 to 65535, a level of 0
// gives -1000, 32768 gives 0 and 65535 gives 1000. The product is formed in 64 bits, as a large
// DWORD times 2000 wouldn't fit in 32.
int CLevelPanel::BalanceOf(DWORD right) const
{
    DWORD minimum = 0, maximum = 0;
    if (!Range(&minimum, &maximum)) return 0;
    return static_cast<int>(static_cast<long long>(right) * 2000 / (maximum - minimum)) - kBalanceHalf;
}

// The way back from dial position to right level: with a range of 0 to 65535, position 1000 gives
// 65535 and position 0 gives 32767, as the division drops the half. Positions below -1000 would
// give a negative level, which is held at 0 so that it can't wrap to a huge DWORD.
void CLevelPanel::ApplyBalance(int position)
{
    DWORD minimum = 0, maximum = 0;
    if (!Range(&minimum, &maximum)) return;
    const long long right = static_cast<long long>(maximum - minimum) * (position + kBalanceHalf) / 2000;
    mixer_->SetRight(line_.kind, static_cast<DWORD>(std::max(0LL, right)));
}

// Called after each write of the left level. A level of 0 marks the balance as owed, and the next
// call writes it again from the dial. Moving the volume to 0 and then to 200 sets the mark on the
// first call; the second applies the dial's position and clears it.
void CLevelPanel::KeepBalance(DWORD left)
{
    if (balancePending_) ApplyBalance(balance_.GetPos());
    balancePending_ = left == 0;
}

// Returns 0 when the changed control doesn't belong to this line, otherwise 1. The change is
// counted even while no levels are shown, but controls are touched only when they are. Values are
// read from the mixer and go to the controls alone, so nothing is written back from here.
int CLevelPanel::OnMixerControl(DWORD id)
{
    if (!mixer_ || !haveLine_) return 0;
    MixerCtrlInfo control{};
    if (!mixer_->RegisterCtrlCallback(id, &control) || !mixer_->IsControlOfType(id, line_.kind)) return 0;
    ++changesHeard_;
    if (!levelsShown_) return 1;
    if (control.controlType == FADER_CTRL_VOLUME) {
        DWORD left = 0, right = 0;
        if (mixer_->GetLeft(line_.kind, &left)) {
            volume_.SetPos(static_cast<int>(left));
            volume_.UpdateText(static_cast<int>(left));
        }
        if (mixer_->GetRight(line_.kind, &right)) {
            const int position = BalanceOf(right);
            balance_.SetPos(position);
            balance_.UpdateText(position);
        }
    } else if (control.controlType == FADER_CTRL_MUTE) {
        RefreshMute();
    }
    return 1;
}

// The mixer fills the record for its own callback handling; the strip keeps nothing of it and only
// reports that it has a line.
int CLevelPanel::OnMixerSource(DWORD value, DWORD lineId)
{
    if (!mixer_ || !haveLine_) return 0;
    MixerSourceInfo info{};
    mixer_->RegisterSourceCallback(value, lineId, &info);
    return 1;
}

int CLevelPanel::SetSource(IUnknown*)
{
    // The line record came with SetMixerLine.
    return 1;
}

void CLevelPanel::GetName(CString* name)
{
    // The line's second name, which the window's stored order looks for.
    if (name) *name = secondName_;
}

// The line record stays marked as present, so the tests for mixer_ in the other methods are what
// keeps the strip idle from here on.
int CLevelPanel::ReleaseDevice()
{
    mixer_ = nullptr;
    device_ = nullptr;
    return 1;
}

LPCWSTR CLevelPanel::SkinSection() const { return kLevelSection; }

LRESULT CLevelPanel::OnLevelSkinSetup(WPARAM wParam, LPARAM lParam)
{
    // Tested before the base setup is called, because that would return early as well and the
    // adjustments below would then be made a second time.
    if (theme_) return 0;
    OnSkinSetup(wParam, lParam);
    if (!skinned_) return 0;
    nameButton_.SetStateFlag4(FALSE, TRUE);
    switchName_.SetStateFlag4(FALSE, TRUE);
    switchName_.SetStateFlag1(FALSE, TRUE);
    selectButton_.SetStateFlag1(FALSE, TRUE);
    // A linear volume with the link's percent text and no label of its own.
    volumeText_.SetText(u"", TRUE);
    volumeText_.SetStateFlag1(FALSE, TRUE);
    volume_.SetCurveMode(0);
    // Ties the slider again without a label, which replaces the link to volumeText_ made by the
    // base setup.
    volume_.SetSliderAndLabel(&volumeSlider_, nullptr);
    balanceText_.SetText(u"", TRUE);
    balance_.SetDialAndLabel(&balanceDial_, &balanceText_);
    balance_.Show(TRUE, TRUE);
    return 1;
}

void CLevelPanel::ClearLevel()
{
    // Cleared first, so that mixer callbacks and dial messages leave the controls alone from now
    // on.
    levelsShown_ = false;
    for (ZonButtonWP* button : {&nameButton_, &insert_, &edit_, &muteButton_, &soloButton_}) button->SetStateFlag4(FALSE, TRUE);
    volume_.Enable(FALSE, TRUE);
    balance_.Enable(FALSE, TRUE);
}

// Fills the strip from one snapshot of the mixer line and returns 1, or 0 when it has to be
// cleared. Parts that a line doesn't have, such as effect, sends and pairs, are switched off on
// each refresh.
LRESULT CLevelPanel::OnLevelRefresh(WPARAM, LPARAM)
{
    if (!skinned_) return 0;
    if (!mixer_ || !haveLine_) {
        ClearLevel();
        return 0;
    }
    picture1_.Show(FALSE);
    picture2_.Show(FALSE);
    LineState state{};
    // Size and line go in with the call, and the mixer adds the levels. A line whose maximum
    // equals its minimum has nothing to adjust and is cleared like a missing one.
    state.cbSize = sizeof state;
    state.info = line_;
    if (!mixer_->FillLineState(&state) || state.maximum == state.minimum) {
        ClearLevel();
        return 0;
    }
    title_ = lineName_;
    title_ += u" (";
    title_ += LoadSourcesText(kPlaybackString);
    title_ += u")";
    // Only the shown name gets the added word. GetName still gives the line's second name, so
    // saved states go on matching.
    displayName_ = title_;
    // Two controls can carry the title, and state.on picks one. The one with the select menu
    // beside it is used when the flag is set, and the other loses flag 1.
    ZonButtonWP& shown = state.on ? switchName_ : nameButton_;
    ZonButtonWP& hidden = state.on ? nameButton_ : switchName_;
    hidden.SetStateFlag1(FALSE, TRUE);
    shown.SetStateFlag1(TRUE, TRUE);
    shown.SetCaption(title_);
    shown.SetText30(title_);
    shown.SetStateFlag4(FALSE, TRUE);
    selectButton_.SetStateFlag1(state.on ? TRUE : FALSE, TRUE);
    insert_.SetStateFlag1(FALSE, TRUE);
    edit_.SetStateFlag1(FALSE, TRUE);
    for (UINT i = 0; i < kStripSends; ++i) {
        sends_[i].Enable(FALSE, TRUE);
        sends_[i].Show(FALSE, TRUE);
        sendCaption_[i].SetStateFlag1(FALSE, TRUE);
    }
    for (ZonButtonWP& pair : pairs_) pair.SetStateFlag1(FALSE, TRUE);

    balance_.SetRange(-kBalanceHalf, kBalanceHalf, 0.1f);
    const int balance = BalanceOf(state.right);
    balance_.SetPos(balance);
    balance_.UpdateText(balance);
    balance_.Enable(TRUE, TRUE);
    mixer_->SetRight(line_.kind, state.right);

    volumeText_.SetStateFlag4(FALSE, TRUE);
    volume_.SetRange(static_cast<int>(state.reserved), static_cast<int>(state.reference), 1.0f);
    volume_.SetPos(static_cast<int>(state.left));
    volume_.UpdateText(static_cast<int>(state.left));
    volume_.Enable(TRUE, TRUE);
    mixer_->SetLeft(line_.kind, state.left);
    // The balance link must already hold the line's position here, since this call may write the
    // right level from it.
    KeepBalance(state.left);

    if (muteSupported_) {
        muteButton_.SetStateFlag1(TRUE, TRUE);
        soloButton_.SetStateFlag1(TRUE, TRUE);
        muteButton_.SetStateFlag4(TRUE, TRUE);
        soloButton_.SetStateFlag4(TRUE, TRUE);
        muteButton_.SetCheck(state.mute ? TRUE : FALSE);
        muteState_ = state.mute ? TRUE : FALSE;
        soloButton_.SetCheck(solo_ ? TRUE : FALSE);
    } else {
        for (ZonButtonWP* button : {&muteButton_, &soloButton_}) {
            button->SetStateFlag4(FALSE, TRUE);
            button->SetStateFlag1(FALSE, TRUE);
        }
        // Without a mute the strip can't take part in a solo, so a remembered solo is dropped too.
        solo_ = 0;
    }
    // Set last, once ranges and positions are in place, because from here on callbacks and dial
    // turns act on the controls.
    levelsShown_ = true;
    return 1;
}

// Reads the mute back from the mixer instead of trusting what was last written. muteState_ is
// updated even without a skin, because the saved state is written from it.
void CLevelPanel::RefreshMute()
{
    BOOL muted = FALSE;
    if (!mixer_ || !haveLine_ || !mixer_->GetMute(line_.kind, &muted)) return;
    muteState_ = muted ? TRUE : FALSE;
    if (!skinned_) return;
    muteButton_.SetCheck(muteState_);
    // A muted strip is no longer heard alone.
    if (muteState_ && solo_) {
        solo_ = 0;
        soloButton_.SetCheck(FALSE);
    }
}

// A line has one mute for both sides, and it is reported as index 0; any other index reads as not
// muted.
BOOL CLevelPanel::IsLevelMuted(int index)
{
    BOOL muted = FALSE;
    return index == 0 && mixer_ && haveLine_ && mixer_->GetMute(line_.kind, &muted) && muted;
}

int CLevelPanel::SetLevelMute(int index, BOOL mute)
{
    // Both sides share the line's one mute, so index 0 and 1 do the same, and another index
    // changes nothing but still returns 1.
    if ((index == 0 || index == 1) && mixer_ && haveLine_) {
        mixer_->SetMute(line_.kind, mute);
        RefreshMute();
    }
    return 1;
}

void CLevelPanel::OnMute()
{
    if (!skinned_ || !muteButton_.GetStateFlag4() || !mixer_ || !haveLine_) return;
    SetFocus();
    const BOOL checked = muteButton_.GetCheck() ? TRUE : FALSE;
    mixer_->SetMute(line_.kind, checked);
    muteState_ = checked;
    if (group_ && group_->GetSoloCount() > 0) {
        // The same group rule as in the base, tested on solo_ instead of the button. SetSolo(1)
        // sets solo_ before it comes back here, so the second pass finds nothing to do.
        if (checked && solo_) SetSolo(0);
        else if (!checked && !solo_) SetSolo(1);
    }
}

// Does nothing on a line without mute. Unlike the base version, it tells the notify window last,
// after the buttons and the mixer have the new state.
void CLevelPanel::SetSolo(int solo)
{
    if (!muteSupported_) return;
    solo_ = solo;
    if (skinned_) {
        soloButton_.SetCheck(solo ? TRUE : FALSE);
        if (solo) {
            muteButton_.SetCheck(FALSE);
            OnMute();
        }
    }
    if (notifyWindow_) ::SendMessageW(notifyWindow_, WM_KVSD_SOLO, static_cast<WPARAM>(position_), solo);
}

// Returns 0 on a line without mute. With a skin the change goes through the button and OnMute;
// without one the mixer is written directly and the group rule is applied here.
int CLevelPanel::SetMute(BOOL mute, int)
{
    if (!muteSupported_) return 0;
    muteState_ = mute ? TRUE : FALSE;
    if (!skinned_) {
        if (mixer_ && haveLine_) mixer_->SetMute(line_.kind, mute);
        if (group_ && group_->GetSoloCount() > 0) {
            if (mute && solo_) SetSolo(0);
            else if (!mute && !solo_) SetSolo(1);
        }
        return 1;
    }
    if (!soloButton_.GetCheck()) {
        muteButton_.SetCheck(mute);
        OnMute();
    }
    return 1;
}

void CLevelPanel::OnValueEdited(UINT id)
{
    if (id != kStripBalanceLabel && id != kStripVolumeLabel) return;
    CThmValueLink& link = id == kStripBalanceLabel ? balance_ : volume_;
    const int position = link.CommitEdit(TRUE);
    link.UpdateText(position);
    // The field is hidden before the mixer is looked at, so it closes even when there is no line
    // to write to.
    link.ShowEdit(FALSE, RECT{}, this, id);
    if (!mixer_ || !haveLine_) return;
    if (id == kStripBalanceLabel) {
        ApplyBalance(position);
    } else {
        mixer_->SetLeft(line_.kind, static_cast<DWORD>(std::max(0, position)));
        KeepBalance(static_cast<DWORD>(std::max(0, position)));
    }
}

// Handles the balance dial alone, since a line has no sends. A report of the position already held
// is the echo of SetPos and is dropped, so showing a mixer value never writes it back.
LRESULT CLevelPanel::OnLevelKnob(WPARAM id, LPARAM request)
{
    if (!levelsShown_ || !request || static_cast<UINT>(id) != kStripBalanceDial) return 0;
    const int position = reinterpret_cast<const ThmDialRequest*>(request)->position;
    if (balance_.GetPos() == position) return 0;
    balance_.SetPos(position);
    balance_.UpdateText(position);
    ApplyBalance(position);
    return 0;
}

// A negative position is held at 0, because as a DWORD it would turn into a very large level.
// KeepBalance comes after the write and gets the same value.
void CLevelPanel::OnVolumeMoved(int position)
{
    if (!mixer_ || !haveLine_) return;
    SetFocus();
    volume_.SetPos(position);
    volume_.UpdateText(position);
    mixer_->SetLeft(line_.kind, static_cast<DWORD>(std::max(0, position)));
    KeepBalance(static_cast<DWORD>(std::max(0, position)));
}

BOOL CLevelPanel::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (id == kStripSwitchMenu) {
        if (haveLine_) OpenSelectMenu(mixer_, lineName_);
        return TRUE;
    }
    // Asked before the base class, but it takes only ids from the last select menu; the rest go on
    // to the base.
    if (OnSelectCommand(mixer_, id)) return TRUE;
    return CSourcePanelDlg::OnCommand(wParam, lParam);
}

// Mute is saved even without a mixer, from the remembered state. Vol and Bal are the mixer's own
// left and right levels, not percentages, so Bal holds a level and not the dial's position.
void CLevelPanel::WriteStateAttributes(IKVXMLTag* tag)
{
    CString number;
    number.Format(u"%d", muteState_ ? 1 : 0);
    tag->AddAttribute(u"Mute", number);
    if (!mixer_ || !haveLine_) return;
    DWORD value = 0;
    if (mixer_->GetLeft(line_.kind, &value)) {
        number.Format(u"%d", static_cast<int>(value));
        tag->AddAttribute(u"Vol", number);
    }
    if (mixer_->GetRight(line_.kind, &value)) {
        number.Format(u"%d", static_cast<int>(value));
        tag->AddAttribute(u"Bal", number);
    }
}

// Restores mute, volume, balance and solo in that order. Without apply, the remembered mute and
// solo states are taken over but the mixer isn't written. An attribute that is missing or no whole
// number leaves its value alone.
void CLevelPanel::ReadStateAttributes(IKVXMLElement* found, BOOL apply)
{
    long long number = 0;
    const WCHAR* mute = found->GetAttributeValue(u"Mute");
    if (AttributeNumber(mute, &number)) {
        muteState_ = number ? TRUE : FALSE;
        if (apply && mixer_ && haveLine_) {
            if (skinned_ && muteSupported_) muteButton_.SetCheck(muteState_);
            mixer_->SetMute(line_.kind, muteState_);
        }
    }
    // Levels from a document are kept inside the line's range; a line without one takes none.
    DWORD minimum = 0, maximum = 0;
    const BOOL ranged = Range(&minimum, &maximum);
    if (apply && ranged && AttributeNumber(found->GetAttributeValue(u"Vol"), &number)) {
        // With a range of 0 to 65535, a saved 70000 becomes 65535 and -5 becomes 0.
        const DWORD left = static_cast<DWORD>(std::clamp<long long>(number, minimum, maximum));
        if (levelsShown_) {
            volume_.SetPos(static_cast<int>(left));
            volume_.UpdateText(static_cast<int>(left));
        }
        mixer_->SetLeft(line_.kind, left);
        KeepBalance(left);
    }
    // Comes after the volume on purpose: KeepBalance may have just written the right level from
    // the old dial position, and the saved value has to replace that.
    if (apply && ranged && AttributeNumber(found->GetAttributeValue(u"Bal"), &number)) {
        const DWORD right = static_cast<DWORD>(std::clamp<long long>(number, minimum, maximum));
        mixer_->SetRight(line_.kind, right);
        if (levelsShown_) {
            const int position = BalanceOf(right);
            balance_.SetPos(position);
            balance_.UpdateText(position);
        }
    }
    if (AttributeNumber(found->GetAttributeValue(u"So"), &number) && (number == 0 || number == 1)) solo_ = static_cast<int>(number);
    // A muted line can't be heard alone, so a document that holds both mute and solo ends up muted
    // only.
    if (muteState_) solo_ = 0;
    if (skinned_ && muteSupported_) soloButton_.SetCheck(solo_ ? TRUE : FALSE);
}
