// Chanwav's entries: players by handle, each playing one file at a time on the card as a voice of the
// effects driver.
#include <map>
#include <memory>
#include <mutex>

#include "outside/chanwav/chanwav_api.h"
#include "outside/chanwav/tone_player.h"
#include "platform/win32/path_map.h"
#include "platform/win32/user32/message_queue.h"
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

} // namespace

extern "C" {

BOOL KVMChWavInit(HWND window, UINT* player)
{
    if (player == nullptr || !IsWindow(window)) return FALSE;
    Players& all = All();
    std::lock_guard hold(all.lock);
    const UINT handle = all.next++;
    all.open.emplace(handle, std::make_shared<chanwav::CTonePlayer>([window, handle] { PostMessageW(window, WM_TESTTONE_DONE, handle, 0); }));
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
    if (!path || !chanwav::FindRenderCard(description, device, &instanceId)) {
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
