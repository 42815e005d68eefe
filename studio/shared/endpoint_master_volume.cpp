/*
 * Open tries for a core-audio endpoint and otherwise falls back to the base class's mixer; from
 * then on a non-null endpointVolume_ decides which of the two each getter and setter uses.
 * Endpoint levels are converted between the 0.0 to 1.0 scalar and 0 to 100. Changes come in
 * through a separate notify object, which Close unregisters before it lets the endpoint go.
 */
#include "studio/shared/endpoint_master_volume.h"

#include <cmath>

#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/mmdeviceapi.h"

// During destruction the call resolves to this class's Close, while the endpoint members still
// exist; the base destructor then closes its own part again, which finds it already empty.
CEndpointMasterVolume::~CEndpointMasterVolume() { Close(); }

BOOL CEndpointMasterVolume::Open(HWND window, LPCWSTR deviceName, LPCWSTR endpointId)
{
    Close();
    if (!endpointId && !deviceName) return FALSE;
    ComRef<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, enumerator.OutVoid())))
        return CMasterVolume::Open(window, deviceName);
    ComRef<IMMDevice> device;
    const HRESULT found = endpointId ? enumerator->GetDevice(endpointId, device.Out())
                                     : enumerator->GetDefaultAudioEndpoint(eRender, eMultimedia, device.Out());
    if (FAILED(found) || !device) return CMasterVolume::Open(window, deviceName);
    DWORD state = 0;
    // GetDevice also hands out endpoints that are disabled or unplugged, so the state is tested
    // before activation.
    if (FAILED(device->GetState(&state)) || state != DEVICE_STATE_ACTIVE) return FALSE;
    if (FAILED(endpointVolume_.Received(device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, endpointVolume_.OutVoid()))) ||
        !endpointVolume_)
        return FALSE;
    if (!window) return TRUE;
    notify_ = ComRef<CEndpointVolumeNotify>(new CEndpointVolumeNotify);
    // The target is set before registration, as a change may arrive right after it. TRUE means
    // post, so the core-audio thread does not wait for the window.
    notify_->SetTarget(window, TRUE, 0);
    window_ = window;
    endpointVolume_->RegisterControlChangeNotify(notify_.Get());
    return TRUE;
}

int CEndpointMasterVolume::Close()
{
    if (notify_) {
        if (endpointVolume_) endpointVolume_->UnregisterControlChangeNotify(notify_.Get());
        notify_.Reset();
        // Nothing more is posted now: the copies still queued for the window are freed here.
        CEndpointVolumeNotify::DiscardPending(window_);
    }
    // Cleared only now, because DiscardPending above needs the handle.
    window_ = nullptr;
    endpointVolume_.Reset();
    return CMasterVolume::Close();
}

BOOL CEndpointMasterVolume::GetRange(DWORD* minimum, DWORD* maximum)
{
    if (!endpointVolume_) return CMasterVolume::GetRange(minimum, maximum);
    if (!minimum || !maximum) return FALSE;
    *minimum = 0;
    *maximum = 100;
    return TRUE;
}

BOOL CEndpointMasterVolume::GetVolume(DWORD* value)
{
    if (!endpointVolume_) return CMasterVolume::GetVolume(value);
    float scalar = 0.0f;
    // A scalar of 0.256 is reported as 26.
    if (value && SUCCEEDED(endpointVolume_->GetMasterVolumeLevelScalar(&scalar)))
        *value = static_cast<DWORD>(std::lround(scalar * 100.0f));
    return TRUE;
}

BOOL CEndpointMasterVolume::SetVolume(DWORD value)
{
    if (!endpointVolume_) return CMasterVolume::SetVolume(value);
    // A value of 50 is set as 0.5. The context comes back in the notification data of the change.
    return SUCCEEDED(endpointVolume_->SetMasterVolumeLevelScalar(static_cast<float>(value * 0.01), &eventContext));
}

BOOL CEndpointMasterVolume::GetMute(BOOL* mute)
{
    if (!endpointVolume_) return CMasterVolume::GetMute(mute);
    return mute && SUCCEEDED(endpointVolume_->GetMute(mute));
}

BOOL CEndpointMasterVolume::SetMute(BOOL mute)
{
    if (!endpointVolume_) return CMasterVolume::SetMute(mute);
    return SUCCEEDED(endpointVolume_->SetMute(mute, &eventContext));
}
