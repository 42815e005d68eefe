#pragma once
// The endpoint-volume callback of a window: each change reaches the window as KVWM_ENDPOINTVOLUME with a
// copy of the notification (wParam) that from then on belongs to the window, which frees it with
// FreeData (the callback frees it itself when the message cannot be delivered). A burst of changes
// therefore never frees a copy the window has yet to read.
#include <atomic>

#include "platform/coreaudio/endpointvolume.h"
#include "platform/win32/user32/user_types.h"
#include "platform/win32/user32/window_constants.h"

// The endpoint volume changed: wParam the notification copy (or null), lParam the user value.
constexpr UINT KVWM_ENDPOINTVOLUME = WM_USER + 30000;

class CEndpointVolumeNotify final : public IAudioEndpointVolumeCallback {
public:
    // One reference, for the creator.
    CEndpointVolumeNotify() = default;

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // Called on a core-audio thread.
    HRESULT OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) override;

    // Whom to tell: post (or, with post FALSE, send) to the window with the user value as lParam. Set it
    // before the object is registered.
    void SetTarget(HWND window, BOOL post, LPARAM userValue);

    // The receiver's side: frees the copy a KVWM_ENDPOINTVOLUME message carried (null is nothing).
    static void FreeData(WPARAM wParam);
    // Frees the copies of the messages still queued for the window on this thread (the window's own
    // thread, once the object is no longer registered).
    static void DiscardPending(HWND window);

private:
    ~CEndpointVolumeNotify() = default;

    std::atomic<HWND> window_{nullptr};
    std::atomic<BOOL> post_{TRUE};
    std::atomic<LPARAM> userValue_{0};
    std::atomic<ULONG> references_{1};
};
