/*
 * Copies each endpoint-volume notification to the heap and passes the copy to a window by message,
 * posted or sent as SetTarget chose. Core audio's own data is valid only during the callback,
 * hence the copy. The object counts its references and deletes itself at zero, and its fields are
 * atomic because the callback runs on another thread.
 */
#include "studio/shared/endpoint_volume_notify.h"

#include <cstddef>
#include <cstring>

#include "platform/win32/user32/message_queue.h"
#include "platform/win32/user32/window.h"

HRESULT CEndpointVolumeNotify::QueryInterface(REFIID riid, void** object)
{
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IAudioEndpointVolumeCallback) {
        *object = static_cast<IAudioEndpointVolumeCallback*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CEndpointVolumeNotify::AddRef() { return ++references_; }

ULONG CEndpointVolumeNotify::Release()
{
    // The count is kept in a local because the object may be gone by the return.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

void CEndpointVolumeNotify::SetTarget(HWND window, BOOL post, LPARAM userValue)
{
    window_ = window;
    post_ = post;
    userValue_ = userValue;
}

HRESULT CEndpointVolumeNotify::OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data)
{
    if (!data) return E_POINTER;
    // The structure ends in an array declared with one element, so the size is counted from that
    // array's offset: two channels take the offset plus 8 bytes.
    const size_t bytes = offsetof(AUDIO_VOLUME_NOTIFICATION_DATA, afChannelVolumes) + sizeof(float) * data->nChannels;
    BYTE* copy = new BYTE[bytes];
    std::memcpy(copy, data, bytes);
    const HWND window = window_;
    const WPARAM wParam = reinterpret_cast<WPARAM>(copy);
    if (post_) {
        if (!PostMessageW(window, KVWM_ENDPOINTVOLUME, wParam, userValue_)) FreeData(wParam);
    } else if (IsWindow(window)) {
        SendMessageW(window, KVWM_ENDPOINTVOLUME, wParam, userValue_);
    } else {
        FreeData(wParam);
    }
    return S_OK;
}

void CEndpointVolumeNotify::FreeData(WPARAM wParam) { delete[] reinterpret_cast<BYTE*>(wParam); }

void CEndpointVolumeNotify::DiscardPending(HWND window)
{
    // Both filter bounds are the same message, so others stay queued. A null window must skip the
    // loop, since PeekMessageW would then look beyond a single window.
    MSG msg;
    while (window && PeekMessageW(&msg, window, KVWM_ENDPOINTVOLUME, KVWM_ENDPOINTVOLUME, PM_REMOVE)) FreeData(msg.wParam);
}
