// Chanwav's entries: players by handle, each playing one file at a time on the card as a voice of the
// effects driver.
#include <map>
#include <memory>
#include <mutex>

#include "outside/card/card_identity.h"
#include "outside/chanwav/chanwav_api.h"
#include "outside/chanwav/tone_player.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/win32/path_map.h"
#include "platform/win32/user32/window.h"

namespace {

struct Players {
    std::mutex lock;
    std::map<UINT, std::shared_ptr<chanwav::CTonePlayer>> open;
    UINT next = 1;
};

Players& All()
{
    static Players players;
    return players;
}

std::shared_ptr<chanwav::CTonePlayer> Find(UINT player)
{
    Players& all = All();
    std::lock_guard hold(all.lock);
    const auto it = all.open.find(player);
    return it != all.open.end() ? it->second : nullptr;
}

// The card behind the device: an active render endpoint of the audio service's card, by its GUID, or else
// the first whose friendly name holds the description, or else (neither given) the card's first one. The
// service's endpoints are the simulated card's unless they name another device.
bool FindCard(const WCHAR* description, const GUID* device, std::u16string* instanceId)
{
    const bool byGuid = device != nullptr && *device != GUID_NULL;
    const std::u16string_view wanted = description != nullptr ? std::u16string_view(description) : std::u16string_view();
    for (const cardaudio::EndpointInfo& endpoint : cardaudio::CardAudio::Get().Endpoints()) {
        if (endpoint.Flow != eRender || endpoint.State != DEVICE_STATE_ACTIVE) continue;
        const bool match = byGuid ? endpoint.EndpointGuid == *device
                                  : cardaudio::EndpointFriendlyName(endpoint).find(wanted) != std::u16string::npos;
        if (match) {
            *instanceId = endpoint.InstanceId.empty() ? std::u16string(kSimCardInstanceId) : endpoint.InstanceId;
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" {

BOOL KVMChWavInit(HWND window, UINT* player)
{
    if (player == nullptr || !IsWindow(window)) return FALSE;
    Players& all = All();
    std::lock_guard hold(all.lock);
    const UINT handle = all.next++;
    all.open.emplace(handle, std::make_shared<chanwav::CTonePlayer>(window, handle));
    *player = handle;
    return TRUE;
}

// Bound by the players but never called by them: refused.
BOOL KVMChWavInitEX() { return FALSE; }
BOOL KVMChWavPlay() { return FALSE; }

BOOL KVMChWavPlayEX(const WCHAR* file, const WCHAR* description, GUID* device, UINT player)
{
    const std::shared_ptr<chanwav::CTonePlayer> tone = Find(player);
    if (!tone || file == nullptr) return FALSE;
    // Only a drive-absolute path names a file: nothing is looked for along a search path.
    const std::optional<std::string> path = WindowsPathToLinux(file);
    std::u16string instanceId;
    if (!path || !FindCard(description, device, &instanceId)) {
        tone->Stop();
        return FALSE;
    }
    return tone->Play(*path, instanceId) == chanwav::ToneError::None ? 1 : FALSE;
}

BOOL KVMChWavStop(UINT player)
{
    const std::shared_ptr<chanwav::CTonePlayer> tone = Find(player);
    if (!tone) return FALSE;
    tone->Stop();
    return TRUE;
}

BOOL KVMChWavEnd(UINT player)
{
    std::shared_ptr<chanwav::CTonePlayer> tone;
    {
        Players& all = All();
        std::lock_guard hold(all.lock);
        const auto it = all.open.find(player);
        if (it == all.open.end()) return FALSE;
        tone = std::move(it->second);
        all.open.erase(it);
    }
    tone->Stop();  // outside the lock: a stop waits for the card
    return TRUE;
}

}  // extern "C"
