#pragma once
// The core-audio stand-in as a process sees it: the enumerator's class object, and the scenario hooks a
// test uses to act as the user and the rest of the machine (plug and unplug jacks, another program
// moving a volume, the device format changing).
#include <string>
#include <vector>

#include "platform/com/com_runtime.h"
#include "platform/coreaudio/card_audio.h"

// The class object of CLSID_MMDeviceEnumerator.
extern "C" HRESULT CoreAudioSim_GetClassObject(REFCLSID clsid, REFIID iid, void** object);

// The card's endpoints back as they start, after everything queued was delivered.
void CoreAudioSim_Reset();
// A jack plugged or pulled, a device disabled...: the endpoint takes the state and clients hear of it.
void CoreAudioSim_SetEndpointState(cardaudio::EndpointIndex endpoint, DWORD state);
// The user renames an endpoint: its description changes and clients hear of it.
void CoreAudioSim_SetEndpointDescription(cardaudio::EndpointIndex endpoint, LPCWSTR description);
// A card whose endpoint carries the jack-detection knob set (TRUE), until CoreAudioSim_Reset.
void CoreAudioSim_SetEndpointJackKnob(cardaudio::EndpointIndex endpoint, BOOL on);
// Test topologies on top of the card, gone with CoreAudioSim_Reset: more sources into the speakers' mix
// (a mute each, or one they share), and one capture endpoint more (its index; with a record volume or
// without parts; of the card, or of another device when its instance id is given). Clients hear of the
// endpoint as added.
void CoreAudioSim_AddPlaybackSources(const std::vector<std::u16string>& names, bool sharedMute);
cardaudio::EndpointIndex CoreAudioSim_AddCaptureEndpoint(LPCWSTR name, bool withParts, LPCWSTR otherDevice);
// Active speakers more, of the card or of another device (its index); clients hear of them as added.
cardaudio::EndpointIndex CoreAudioSim_AddRenderEndpoint(LPCWSTR name, LPCWSTR otherDevice);
// A source taken out of the speakers' mix, or the mix bypassed by its first source (no mix on the speakers).
void CoreAudioSim_DetachPlaybackSource(LPCWSTR name);
void CoreAudioSim_BypassSpeakerMix();
// The device-format hook of the device-control server: the endpoint's mix format and speaker masks.
void CoreAudioSim_SetDeviceFormat(LPCWSTR endpointId, const WAVEFORMATEXTENSIBLE* format, DWORD physical,
                                  DWORD fullRange);
// Another process moves an endpoint's master volume (scalar 0..1) with its own event context.
HRESULT CoreAudioSim_SetVolumeElsewhere(cardaudio::EndpointIndex endpoint, float scalar, const GUID& context);
// Waits until every notification queued so far has been delivered.
void CoreAudioSim_Flush();

// Makes CLSID_MMDeviceEnumerator creatable in the calling module's COM run time (registered class
// object); the cookie goes to CoRevokeClassObject.
inline DWORD CoreAudioSim_Register()
{
    IUnknown* factory = nullptr;
    if (FAILED(CoreAudioSim_GetClassObject(CLSID_MMDeviceEnumerator, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return 0;
    DWORD cookie = 0;
    CoRegisterClassObject(CLSID_MMDeviceEnumerator, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    factory->Release();
    return cookie;
}
