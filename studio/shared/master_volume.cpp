/*
 * Drives one mixer line through the library: Open loads it, selects the device, takes the first
 * source line and files its controls by type in slots_. The getters and setters then address
 * volume and mute by the ids kept there. Where a helper was opened, it takes over reading and
 * setting the level, while range and mute stay with the library and the slots.
 */
#include "studio/shared/master_volume.h"

namespace {

// The controls the walk keeps, by type, in slot order.
constexpr DWORD kSlotTypes[] = {FADER_CTRL_VOLUME, FADER_CTRL_MUTE, FADER_CTRL_BASS, FADER_CTRL_TREBLE, 9};

}  // namespace

CMasterVolume::CMasterVolume() = default;

CMasterVolume::~CMasterVolume() { Close(); }

UINT CMasterVolume::FindMixerId(LPCWSTR deviceName) { return CMasterVolEx::FindMixerId(deviceName); }

BOOL CMasterVolume::Open(HWND window, LPCWSTR deviceName)
{
    // Close is virtual, so when the endpoint class falls back to this method its override runs
    // here; it has no endpoint to release at that point.
    Close();
    library_ = std::make_unique<CMixerLibrary>();
    if (library_->Load() != 0) {
        Close();
        return FALSE;
    }
    const UINT mixerId = FindMixerId(deviceName);
    MixerSourceInfo line{};
    if (library_->SetDevice(mixerId, window) != FADER_OK || library_->GetFirstSourceInfo(0, &line) != FADER_OK) {
        Close();
        return FALSE;
    }
    MixerCtrlInfo control{};
    for (UINT result = library_->GetFirstCtrlInfo(&control); result == FADER_OK; result = library_->GetNextCtrlInfo(&control)) {
        // A later control of the same type overwrites the earlier one, so the last in the walk is
        // kept.
        for (int slot = 0; slot < kSlotCount; ++slot)
            if (control.controlType == kSlotTypes[slot]) slots_[slot] = control;
        // More than two channels: the winmm helper keeps their balance when the level moves.
        if (control.controlType == FADER_CTRL_VOLUME && line.channels > 2 && !helper_) {
            helper_ = std::make_unique<CMasterVolEx>(CMasterVolEx::Arithmetic::kTruncated);
            // A helper that fails to open is dropped, and the level then goes through the library
            // as it does for stereo.
            if (helper_->Open(mixerId, window) != MMSYSERR_NOERROR) helper_.reset();
        }
    }
    // An id of 0 marks an empty slot; the other three types alone do not count as success. On
    // FALSE here the library stays loaded until Close.
    return slots_[kVolumeSlot].controlId != 0 || slots_[kMuteSlot].controlId != 0;
}

int CMasterVolume::Close()
{
    helper_.reset();
    if (library_) library_->Unload();
    library_.reset();
    slots_[kVolumeSlot] = MixerCtrlInfo{};
    slots_[kMuteSlot] = MixerCtrlInfo{};
    return 1;
}

BOOL CMasterVolume::GetRange(DWORD* minimum, DWORD* maximum)
{
    if (!library_ || !minimum || !maximum) return FALSE;
    *minimum = 0;
    *maximum = slots_[kVolumeSlot].reference;
    return TRUE;
}

BOOL CMasterVolume::GetVolume(DWORD* value)
{
    if (!library_ || !value) return FALSE;
    if (helper_) {
        UINT steps = 0;
        if (helper_->GetVolume(&steps) != MMSYSERR_NOERROR) return FALSE;
        *value = steps;
        return TRUE;
    }
    DWORD left = 0, right = 0;
    if (library_->GetVolumeByCtrlID(slots_[kVolumeSlot].controlId, &left, &right) != FADER_OK) return FALSE;
    *value = left;
    return TRUE;
}

BOOL CMasterVolume::SetVolume(DWORD value)
{
    if (!library_) return FALSE;
    if (helper_) return helper_->SetVolume(value) == MMSYSERR_NOERROR;
    const DWORD id = slots_[kVolumeSlot].controlId;
    DWORD left = 0, right = 0;
    // The current pair is read first: an equal first value saves the write, and the second is
    // passed back as it was read.
    if (library_->GetVolumeByCtrlID(id, &left, &right) != FADER_OK) return FALSE;
    if (value == left) return TRUE;
    return library_->SetVolumeByCtrlID(id, value, right) == FADER_OK;
}

BOOL CMasterVolume::GetMute(BOOL* mute)
{
    if (!library_ || !mute) return FALSE;
    DWORD value = 0;
    if (library_->GetMuteByCtrlID(slots_[kMuteSlot].controlId, &value) != FADER_OK) return FALSE;
    *mute = value != 0;
    return TRUE;
}

BOOL CMasterVolume::SetMute(BOOL mute)
{
    return library_ && library_->SetMuteByCtrlID(slots_[kMuteSlot].controlId, mute ? 1 : 0) == FADER_OK;
}

BOOL CMasterVolume::RegisterCtrlCallback(DWORD id, MixerCtrlInfo* data)
{
    // An empty slot also has id 0, so without this test 0 would match a control the line does not
    // have.
    if (!library_ || id == 0) return FALSE;
    if (id != slots_[kVolumeSlot].controlId && id != slots_[kMuteSlot].controlId) return FALSE;
    return library_->MxCtrlCallback(id, data) == FADER_OK;
}

BOOL CMasterVolume::RegisterSourceCallback(DWORD value, DWORD lineId, MixerSourceInfo* data)
{
    return library_ && library_->MxSourceCallback(value, lineId, data) == FADER_OK;
}
