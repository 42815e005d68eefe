#pragma once
// What the Rec strip records from: on a machine with core-audio endpoints the capture endpoints, the one
// last chosen for "Desk Starter" (which the launcher and the other consoles read too) selected and its
// master volume the strip's level; otherwise the winmm recording lines of CRecordMixer.
#include <vector>

#include "platform/com/com_ref.h"
#include "platform/coreaudio/endpointvolume.h"
#include "platform/coreaudio/mmdeviceapi.h"
#include "studio/outputs/record_mixer.h"
#include "studio/shared/endpoint_volume_notify.h"

inline constexpr WCHAR kRecordInputClient[] = u"Desk Starter";

class CRecordInput : public CRecordMixer {
public:
    CRecordInput() = default;
    ~CRecordInput() override;

    // Nonzero when an endpoint's volume (or, failing core audio, a winmm line) was had; its changes reach
    // the window.
    BOOL Open(HWND window, LPCWSTR deviceName) override;
    void Close() override;
    // 0..100 on an endpoint.
    BOOL GetRange(DWORD* minimum, DWORD* maximum) override;
    // The endpoint's level x 100, halves away from zero.
    BOOL GetVolume(DWORD* value) override;
    BOOL SetVolume(DWORD value) override;
    // The endpoint chosen for "Desk Starter" (the default capture endpoint, then chosen, when it has gone).
    BOOL GetSelectedName(CString* name) override;
    // The first endpoint of that name (any case) becomes the choice; then the winmm selector's.
    BOOL Select(LPCWSTR name) override;

    bool HasEndpointVolume() const { return static_cast<bool>(endpointVolume_); }
    // Passed with the changes this object makes.
    GUID eventContext{};

private:
    // The endpoint remembered for the client, or the default one, which is then remembered.
    ComRef<IMMDevice> ChosenEndpoint();
    BOOL Watch(IMMDevice* device);
    void Unwatch();

    std::vector<CString> ids_;
    ComRef<IMMDeviceEnumerator> enumerator_;
    ComRef<IAudioEndpointVolume> endpointVolume_;
    ComRef<CEndpointVolumeNotify> notify_;
    HWND window_ = nullptr;
    int selected_ = -1;
};
