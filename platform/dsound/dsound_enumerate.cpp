#include "platform/dsound/dsound.h"

#include <string>

#include "platform/coreaudio/card_audio.h"
#include "platform/coreaudio/core_audio_present.h"
#include "platform/winmm/mmsystem.h"

namespace {

constexpr char16_t kPrimaryDriver[] = u"Primary Sound Driver";

// The card's wave-out device under its winmm name; its GUID is that of the card's first render endpoint,
// the device the endpoint model names, so a player given it finds the same card either way.
void EnumerateWaveOut(LPDSENUMCALLBACKW callback, LPVOID context)
{
    WAVEOUTCAPSW caps{};
    if (waveOutGetDevCapsW(0, &caps, sizeof caps) != MMSYSERR_NOERROR) return;
    caps.szPname[MAXPNAMELEN - 1] = 0;
    for (cardaudio::EndpointInfo& endpoint : cardaudio::CardAudio::Get().Endpoints()) {
        if (endpoint.Flow != eRender) continue;
        callback(&endpoint.EndpointGuid, caps.szPname, u"", context);
        return;
    }
}

}  // namespace

HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context)
{
    if (callback == nullptr) return E_INVALIDARG;
    if (!callback(nullptr, kPrimaryDriver, u"", context)) return S_OK;
    if (!CoreAudioEnumeratorCreatable()) {
        EnumerateWaveOut(callback, context);
        return S_OK;
    }
    // Copies taken first: the callback may call into the audio service.
    for (cardaudio::EndpointInfo& endpoint : cardaudio::CardAudio::Get().Endpoints()) {
        if (endpoint.Flow != eRender || endpoint.State != DEVICE_STATE_ACTIVE) continue;
        const std::u16string description = cardaudio::EndpointFriendlyName(endpoint);
        if (!callback(&endpoint.EndpointGuid, description.c_str(), endpoint.Id.c_str(), context)) break;
    }
    return S_OK;
}
