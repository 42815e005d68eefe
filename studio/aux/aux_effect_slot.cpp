/*
 * Binds one effect slot of a device to its source node and level objects, and reads or writes
 * volume, balance and mutes through them. Bind resolves the node, learns its kind, gathers the
 * levels and subscribes to changes; the stored kind then decides whether a call treats the slot as
 * a stereo pair or as many channels. GetVolume leaves its range in volumeRange_, which
 * SetVolumeBalance works with, so the volume has to be read before it is written. A change
 * notification touches no level: it posts a message, and the window reads the slot again when it
 * handles it.
 */
#include "studio/aux/aux_effect_slot.h"

#include "platform/mfc/module_state.h"
#include "studio/shared/effect_types.h"

namespace {
constexpr DWORD kStereo = 2;
constexpr ULONG kTypeMask = 0xFF;
}  // namespace

// Switches the slot's subscription off for a scope; the destructor turns it back on at whichever
// return is taken. A setter that returns the result of its write is covered too, because the
// return expression is evaluated before the guard is destroyed.
class CAuxEffectSlot::QuietWrite {
public:
    explicit QuietWrite(CAuxEffectSlot& slot) : slot_(slot) { slot_.notify_.EnableNotify(FALSE, slot_.cookie_); }
    ~QuietWrite() { slot_.notify_.EnableNotify(TRUE, slot_.cookie_); }
    QuietWrite(const QuietWrite&) = delete;
    QuietWrite& operator=(const QuietWrite&) = delete;

private:
    CAuxEffectSlot& slot_;
};

// The subscription holds this object as a raw context pointer, so it is detached before the
// members go.
CAuxEffectSlot::~CAuxEffectSlot() { Unbind(); }

void CAuxEffectSlot::ReleaseLevels()
{
    for (auto* array : {&levels_, &channels_})
        for (ComRef<IKVChannelLevel>& level : *array) level.Reset();
}

// The kind must be current here: stereo fills entries 0 and 1, any other kind is offered the whole
// array. In both cases the channel controls behind the pair mutes are collected below levels 0 and
// 1.
void CAuxEffectSlot::GatherLevels()
{
    ReleaseLevels();
    if (kind_ == kStereo) GetStereoLevels(node_.Get(), &levels_[0], &levels_[1]);
    else GetChannelLevels(node_.Get(), levels_.data(), levels_.size());
    for (IKVChannelLevel* source : {levels_[0].Get(), levels_[1].Get()})
        CollectLevelControls(source, channels_.data(), channels_.size(), nullptr, 0);
}

BOOL CAuxEffectSlot::Bind(CStudioDevice* device, int index, HWND notifyWindow)
{
    Unbind();
    device_ = device;
    index_ = index;
    window_ = notifyWindow;
    if (!device_ || index_ < 0 || static_cast<size_t>(index_) >= device_->EffectSlots().size()) return FALSE;
    IUnknown* entry = device_->EffectSlots()[static_cast<size_t>(index_)].Get();
    if (!entry) return FALSE;
    // Held locally until the kind is known as well, so a slot that fails halfway stays unbound.
    ComRef<IUnknown> node;
    if (FAILED(entry->QueryInterface(IID_IKVSource, node.OutVoid())) || !node) return FALSE;
    DWORD kind = 0;
    if (FAILED(CallMethod(entry, 7, &kind)) || kind == 0) return FALSE;
    node_ = std::move(node);
    kind_ = kind;
    GatherLevels();
    notify_.AttachObject(entry);
    // Subscribed last, when node, kind and levels are in place. The cookie is what QuietWrite
    // needs to silence this one subscription.
    cookie_ = notify_.Advise(&CAuxEffectSlot::OnNotify, this);
    return TRUE;
}

// May be called on an unbound slot. Device, index and window stay stored, so it is the empty node
// and levels that make later calls fail.
BOOL CAuxEffectSlot::Unbind()
{
    notify_.Detach();
    cookie_ = 0;
    ReleaseLevels();
    node_.Reset();
    kind_ = 0;
    effectType_ = kTypeUnread;
    return 1;
}

BOOL CAuxEffectSlot::GetEffectType(int* type)
{
    if (!device_ || !node_) return FALSE;
    // The type is cached until ForgetEffectType or Unbind resets it. Kind and levels are read
    // again with it, in that order, since GatherLevels picks the level objects by kind_.
    if (effectType_ == kTypeUnread) {
        effectType_ = GetEffectTypeCode(node_.Get());
        FeatureInfo info{};
        CallMethod(node_.Get(), 3, &info);
        DWORD kind = 0;
        if (FAILED(CallMethod(node_.Get(), 7, &kind)) || kind == 0) return FALSE;
        kind_ = kind;
        GatherLevels();
    }
    if (type) *type = effectType_;
    return TRUE;
}

BOOL CAuxEffectSlot::GetVolume(float* step, int* position, int* minimum, int* maximum)
{
    if (!device_ || !node_ || !step || !position || !minimum || !maximum || kind_ == 0) return FALSE;
    // Outside stereo the first level stands for the whole slot.
    const BOOL ok = kind_ == kStereo
                        ? GetStereoVolumeRange(levels_[0].Get(), levels_[1].Get(), &volumeRange_, position, minimum, maximum)
                        : GetLevelRange(levels_[0].Get(), &volumeRange_, position, minimum, maximum);
    if (!ok) return FALSE;
    *step = volumeRange_.Step;
    return TRUE;
}

BOOL CAuxEffectSlot::GetBalance(float* step, int* balance, int* minimum, int* maximum)
{
    if (!device_ || !node_ || !step || !balance || !minimum || !maximum || kind_ != kStereo) return FALSE;
    if (!GetStereoBalance(levels_[0].Get(), levels_[1].Get(), &balanceRange_, balance, minimum, maximum)) return FALSE;
    *step = balanceRange_.Step;
    return TRUE;
}

// Volume and balance travel together because a stereo slot expresses both through the same two
// levels; a caller changing one passes the current value of the other.
BOOL CAuxEffectSlot::SetVolumeBalance(int position, int balance)
{
    if (!device_ || !node_) return FALSE;
    QuietWrite quiet(*this);
    if (kind_ == kStereo)
        return SetStereoVolumeBalance(levels_[0].Get(), levels_[1].Get(), volumeRange_.Min, volumeRange_.Max, volumeRange_.Step,
                                      balance, position);
    // Every channel of a multichannel slot moves together; there is no balance.
    for (const ComRef<IKVChannelLevel>& level : levels_)
        if (level) SetLevelPos(level.Get(), volumeRange_, position);
    return TRUE;
}

int CAuxEffectSlot::GetMute(BOOL* mute)
{
    if (!mute || !levels_[0]) return 0;
    DWORD caps = 0;
    if (FAILED(levels_[0]->MuteCaps(&caps))) return 0;
    // The result tells whether the mute is usable: 1 after a good read, otherwise the capability
    // bits, which may still be nonzero. Callers should preset *mute for that case.
    return SUCCEEDED(levels_[0]->GetMute(mute)) ? 1 : static_cast<int>(caps);
}

BOOL CAuxEffectSlot::SetMute(BOOL mute)
{
    if (!levels_[0] || !levels_[1]) return FALSE;
    QuietWrite quiet(*this);
    if (kind_ == kStereo) {
        levels_[0]->SetMute(mute);
        levels_[1]->SetMute(mute);
    } else {
        for (const ComRef<IKVChannelLevel>& level : levels_)
            if (level) level->SetMute(mute);
    }
    return TRUE;
}

BOOL CAuxEffectSlot::GetPairMute(UINT pair, BOOL* mute)
{
    UINT first = 0, second = 0;
    if (!mute || !GetChannelPair(pair, &first, &second) || first >= channels_.size() || !channels_[first]) return FALSE;
    if (FAILED(channels_[first]->GetMute(mute))) return FALSE;
    return (levels_[0] || levels_[1]) ? TRUE : FALSE;
}

// Takes the opposite sense of GetPairMute: audible 1 writes mute 0. An unknown pair is answered
// TRUE without a write, and a missing channel does not keep its partner from being written.
BOOL CAuxEffectSlot::SetPairMute(UINT pair, BOOL audible)
{
    if (!device_ || !node_) return FALSE;
    UINT first = 0, second = 0;
    if (!GetChannelPair(pair, &first, &second)) return TRUE;
    QuietWrite quiet(*this);
    for (UINT channel : {first, second})
        if (channel < channels_.size() && channels_[channel]) channels_[channel]->SetMute(audible == 0);
    return TRUE;
}

HRESULT CAuxEffectSlot::OnNotify(ULONG event, ULONG parameter1, ULONG parameter2, void* context)
{
    // Makes this module's MFC state current until the callback returns.
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    auto* slot = static_cast<CAuxEffectSlot*>(context);
    if (!slot || event != KIVASPI_EVENT_FEATURE_CHANGE || (parameter2 & kTypeMask) != KIVA_FEATURE_EFFECT_SLOT)
        return E_FAIL;
    // The answer is the post's.
    if (parameter1 == KIVA_P1_EFFECT_LOADED)
        return ::PostMessageW(slot->window_, WM_AUX_SLOTCHANGED, static_cast<WPARAM>(slot->index_), 0);
    return ::PostMessageW(slot->window_, WM_AUX_SLOTEVENT, parameter1, static_cast<LPARAM>(slot->index_));
}
