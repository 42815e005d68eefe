#pragma once
// The master volume of a device: the core-audio endpoint volume when the device has an active endpoint,
// else the Faderkit master volume of CMasterVolume. The endpoint's volume runs 0..100; its changes reach
// the window as KVWM_ENDPOINTVOLUME.
#include "platform/com/com_ref.h"
#include "platform/coreaudio/endpointvolume.h"
#include "studio/shared/endpoint_volume_notify.h"
#include "studio/shared/master_volume.h"

class CEndpointMasterVolume : public CMasterVolume {
public:
    CEndpointMasterVolume() = default;
    ~CEndpointMasterVolume() override;

    // The endpoint of the id, or without one the default render endpoint; the Faderkit volume of the
    // device name when core audio or that endpoint cannot be had. An endpoint that is not active fails
    // without that fallback, as does a call with neither id nor name. With a window, it hears of changes.
    BOOL Open(HWND window, LPCWSTR deviceName, LPCWSTR endpointId);
    int Close() override;

    BOOL GetRange(DWORD* minimum, DWORD* maximum) override;
    // The level x 100, halves away from zero; TRUE also when it cannot be read (value untouched).
    BOOL GetVolume(DWORD* value) override;
    BOOL SetVolume(DWORD value) override;
    BOOL GetMute(BOOL* mute) override;
    BOOL SetMute(BOOL mute) override;

    bool HasEndpointVolume() const { return static_cast<bool>(endpointVolume_); }

    // Passed with every change this object makes, so that its window can tell them from others'. No
    // value is set here.
    GUID eventContext{};

private:
    ComRef<IAudioEndpointVolume> endpointVolume_;
    ComRef<CEndpointVolumeNotify> notify_;
    HWND window_ = nullptr;
};
