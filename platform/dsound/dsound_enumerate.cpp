#include "platform/dsound/dsound.h"

#include <string>

#include "platform/coreaudio/card_audio.h"

namespace {

constexpr char16_t kPrimaryDriver[] = u"Primary Sound Driver";

}  // namespace

HRESULT DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context)
{
    if (callback == nullptr) return E_INVALIDARG;
    if (!callback(nullptr, kPrimaryDriver, u"", context)) return S_OK;
    // Copies taken first: the callback may call into the audio service.
    for (cardaudio::EndpointInfo& endpoint : cardaudio::CardAudio::Get().Endpoints()) {
        if (endpoint.Flow != eRender || endpoint.State != DEVICE_STATE_ACTIVE) continue;
        const std::u16string description = cardaudio::EndpointFriendlyName(endpoint);
        if (!callback(&endpoint.EndpointGuid, description.c_str(), endpoint.Id.c_str(), context)) break;
    }
    return S_OK;
}
