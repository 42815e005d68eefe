#pragma once
// One tone: a WAV file, or frames already decoded, played as a voice on the effects driver's render filter
// of the card, with the client code of the tools. The player's done call follows once the last frame has
// been played at the card; a tone stopped first gets none.
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/card/client/voice_client.h"
#include "outside/devicecontrol/link/driver_link.h"
#include "platform/base/guid.h"

namespace chanwav {

// Why a tone did not start.
enum class ToneError { None, NoFile, NotPlayable, NoDevice, NoDriver, NoVoicePin, Refused };

// The card behind a render device: an active render endpoint of the audio service's card, by its GUID, or
// else the first whose friendly name holds the description, or else (neither given) the card's first one.
bool FindRenderCard(const WCHAR* description, const GUID* device, std::u16string* instanceId);

class CTonePlayer {
public:
    // `done` runs on the player's own thread, never after Stop has returned.
    explicit CTonePlayer(std::function<void()> done) : done_(std::move(done)) {}
    ~CTonePlayer() { Stop(); }
    CTonePlayer(const CTonePlayer&) = delete;
    CTonePlayer& operator=(const CTonePlayer&) = delete;

    // Stops the tone playing, then starts the file on the card's driver. `instanceId`: the card.
    ToneError Play(const std::filesystem::path& file, const std::u16string& instanceId);
    // The same with the frames at hand: whole frames of the format, in the writes given (none empty).
    ToneError Play(const CardFormat& format, std::vector<std::vector<BYTE>> writes, const std::u16string& instanceId);
    // Ends the tone playing (no done call for it); nothing when none plays.
    void Stop();

private:
    void Watch();

    const std::function<void()> done_;
    std::unique_ptr<dcs::DriverLink> link_;
    HANDLE pin_ = nullptr;
    std::deque<std::unique_ptr<StreamWrite>> writes_;
    std::thread watcher_;
    std::mutex lock_;        // orders the watcher's done call after a stop
    bool stopped_ = false;   // under lock_
};

} // namespace chanwav
