#pragma once
// An endpoint-volume callback that turns volume changes made by others into a posted window message:
// changes carrying its own event context are its users' own and are dropped.
#include "console/framework/ci_unknown_t.h"
#include "platform/com/com_ref.h"
#include "platform/win32/win32_types.h"

class CEPVolume : public CIUnknownT<IAudioEndpointVolumeCallback> {
public:
    explicit CEPVolume(const GUID& ownEventContext) : ownEventContext(ownEventContext) {}
    ~CEPVolume() override;

    HRESULT Init(IMMDevice* device, UINT levelMode, UINT secondMode);
    void Register(BOOL on);
    HRESULT OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) override;
    void Close();

    void SetTarget(HWND window, UINT message)
    {
        targetWindow = window;
        messageId = message;
    }

    GUID ownEventContext;
    HWND targetWindow = nullptr;
    UINT messageId = 0;
    BOOL registered = FALSE;
    UINT levelMode = 0;   // non-zero: levels in dB over the range; zero: a scalar 0..1
    UINT secondMode = 0;  // kept for the users
    float rangeMin = 0.0f, rangeMax = 1.0f, rangeStep = 0.0f;
    float linearMin = 0.0f, linearMax = 0.0f;
    ComRef<IAudioEndpointVolume> endpointVolume;
};

// Core audio's volume of the endpoint `id`, its others' changes posted to `window` as `message`; null when
// core audio cannot open it. A refused registration still leaves a working volume that only stops following.
ComRef<CEPVolume> OpenEndpointVolume(LPCWSTR id, const GUID& ownEventContext, UINT levelMode, UINT secondMode, HWND window,
                                     UINT message);
// Stops following and lets the volume go.
void CloseEndpointVolume(ComRef<CEPVolume>& volume);
