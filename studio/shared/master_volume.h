#pragma once
// The master volume and mute of one device through Faderkit: the controls of the device's speaker line,
// with the winmm master volume as a helper for lines of more than two channels (it keeps their balance).
// Volumes are in the Studio's scale, 0 to the control's reference. Every member answers 0 without the
// library.
#include <array>
#include <memory>

#include "console/framework/master_vol_ex.h"
#include "console/framework/mixer_library.h"

class CMasterVolume {
public:
    CMasterVolume();
    virtual ~CMasterVolume();
    CMasterVolume(const CMasterVolume&) = delete;
    CMasterVolume& operator=(const CMasterVolume&) = delete;

    // Binds the device's mixer (FindMixerId), whose changes reach the window; TRUE when the speaker
    // line has a volume or a mute control.
    BOOL Open(HWND window, LPCWSTR deviceName);
    // Unloads the library and drops the helper; 1.
    virtual int Close();

    virtual BOOL GetRange(DWORD* minimum, DWORD* maximum);
    virtual BOOL GetVolume(DWORD* value);
    virtual BOOL SetVolume(DWORD value);
    virtual BOOL GetMute(BOOL* mute);
    virtual BOOL SetMute(BOOL mute);
    // Registers the control's change callback, only for the volume's and the mute's ids.
    BOOL RegisterCtrlCallback(DWORD id, MixerCtrlInfo* data);
    BOOL RegisterSourceCallback(DWORD value, DWORD lineId, MixerSourceInfo* data);

    // The winmm mixer of the device name (CMasterVolEx::FindMixerId).
    static UINT FindMixerId(LPCWSTR deviceName);

    bool HasLibrary() const { return library_ != nullptr; }
    bool HasHelper() const { return helper_ != nullptr; }

private:
    enum Slot { kVolumeSlot, kMuteSlot, kType1Slot, kType2Slot, kType9Slot, kSlotCount };

    std::unique_ptr<CMixerLibrary> library_;
    std::unique_ptr<CMasterVolEx> helper_;
    std::array<MixerCtrlInfo, kSlotCount> slots_{};
};
