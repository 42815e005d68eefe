/*
 * Builds the list of cards to serve, by default one simulated card whose endpoints are read from
 * core audio at each call, unless a test has put in a source of its own.
 */
#include "outside/devicecontrol/card_source.h"

#include <mutex>

#include "outside/card/card_identity.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/coreaudio/core_audio_present.h"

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
    // The source is copied under the lock and called after it is released, so it may itself call
    // SetCardSourceForTests without deadlock. An empty function, as nullptr makes it, falls
    // through to the simulated card.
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

bool CoreAudioPresent() { return CoreAudioEnumeratorCreatable(); }

} // namespace dcs
