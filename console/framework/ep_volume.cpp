/*
 * Opens core audio's volume control of one endpoint and posts a window message when someone else
 * changes that volume. OpenEndpointVolume finds the device, lets Init activate the interface and
 * read its range, sets the target window and then registers the object as callback. OnNotify later
 * filters and posts. CloseEndpointVolume and the destructor both end in Close, which unregisters
 * while the interface is still held.
 */
#include "console/framework/ep_volume.h"

#include <cmath>

#include "platform/com/com_ref.h"
#include "platform/com/com_runtime.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/window.h"

CEPVolume::~CEPVolume() { Close(); }

HRESULT CEPVolume::Init(IMMDevice* device, UINT level, UINT second)
{
    Close();
    HRESULT hr = device ? endpointVolume.Received(device->Activate(IID_IAudioEndpointVolume, CLSCTX_ALL, nullptr, endpointVolume.OutVoid()))
                        : E_POINTER;
    if (SUCCEEDED(hr) && endpointVolume) {
        endpointVolume->GetVolumeRange(&rangeMin, &rangeMax, &rangeStep);
        // Decibels become an amplitude factor, 10^(dB/20): -20 dB gives 0.1 and 0 dB gives 1.
        linearMin = static_cast<float>(std::pow(10.0, rangeMin * 0.05));
        linearMax = static_cast<float>(std::pow(10.0, rangeMax * 0.05));
    }
    levelMode = level;
    secondMode = second;
    return hr;
}

void CEPVolume::Register(BOOL on)
{
    if (!endpointVolume) return;
    const HRESULT hr = on ? endpointVolume->RegisterControlChangeNotify(this) : endpointVolume->UnregisterControlChangeNotify(this);
    // The flag changes only on success, so Close does not unregister a callback that was refused.
    if (SUCCEEDED(hr)) registered = on ? TRUE : FALSE;
}

HRESULT CEPVolume::OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data)
{
    if (data && data->guidEventContext == ownEventContext) return S_OK;
    // Called on the audio service's thread: the window only ever gets a posted message.
    if (targetWindow && IsWindow(targetWindow)) PostMessageW(targetWindow, messageId, 0, reinterpret_cast<LPARAM>(this));
    return S_OK;
}

void CEPVolume::Close()
{
    if (!endpointVolume) return;
    // The unregistering goes through the interface, so it must come before the Reset below.
    if (registered && SUCCEEDED(endpointVolume->UnregisterControlChangeNotify(this))) registered = FALSE;
    endpointVolume.Reset();
}

ComRef<CEPVolume> OpenEndpointVolume(LPCWSTR id, const GUID& ownEventContext, UINT levelMode, UINT secondMode, HWND window,
                                     UINT message)
{
    ComRef<IMMDeviceEnumerator> enumerator;
    ComRef<IMMDevice> device;
    HRESULT hr = enumerator.Received(
        CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_ALL, IID_IMMDeviceEnumerator, enumerator.OutVoid()));
    if (SUCCEEDED(hr)) hr = device.Received(enumerator->GetDevice(id, device.Out()));
    if (FAILED(hr)) return {};
    ComRef<CEPVolume> volume(new CEPVolume(ownEventContext));
    if (FAILED(volume->Init(device.Get(), levelMode, secondMode))) {
        CloseEndpointVolume(volume);
        return {};
    }
    // The target is set before registering, so the first notification already finds its window.
    volume->SetTarget(window, message);
    volume->Register(TRUE);
    return volume;
}

void CloseEndpointVolume(ComRef<CEPVolume>& volume)
{
    if (!volume) return;
    volume->Close();
    volume.Reset();
}
