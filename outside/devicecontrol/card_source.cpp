#include "outside/devicecontrol/card_source.h"

#include <mutex>

#include "outside/card/card_identity.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/com/com_runtime.h"

namespace dcs {

namespace {

std::mutex g_lock;
std::function<std::vector<CardDescription>()> g_source;

} // namespace

CardDescription SimulatedCard()
{
    CardDescription card;
    card.InstanceId = kSimCardInstanceId;
    card.Name = kSimCardName;
    card.DeviceId = kSimCardDeviceId;
    card.Capabilities.fill(1);
    // The endpoints are core audio's own, with their states as they are now.
    for (const cardaudio::EndpointInfo& endpoint : cardaudio::CardAudio::Get().Endpoints())
        card.Endpoints.push_back({endpoint.Id, endpoint.Flow == eRender ? 0u : 1u, endpoint.NodeType, endpoint.State});
    return card;
}

std::vector<CardDescription> PresentCards()
{
    std::function<std::vector<CardDescription>()> source;
    {
        std::lock_guard lock(g_lock);
        source = g_source;
    }
    if (source) return source();
    return {SimulatedCard()};
}

void SetCardSourceForTests(std::function<std::vector<CardDescription>()> source)
{
    std::lock_guard lock(g_lock);
    g_source = std::move(source);
}

bool CoreAudioPresent()
{
    static constexpr CLSID kEnumerator{0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
    static constexpr IID kEnumeratorIid{0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
    IUnknown* enumerator = nullptr;
    if (FAILED(CoCreateInstance(kEnumerator, nullptr, CLSCTX_INPROC_SERVER, kEnumeratorIid,
                                reinterpret_cast<void**>(&enumerator))))
        return false;
    if (enumerator) enumerator->Release();
    return true;
}

} // namespace dcs
