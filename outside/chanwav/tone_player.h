#pragma once
// One test tone: a WAV file played as a voice on the effects driver's render filter of the card, with the
// client code of the tools. WM_TESTTONE_DONE goes to the player's window once the file's last frame has
// been played at the card; a tone stopped first posts nothing.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <deque>

#include "outside/card/client/voice_client.h"
#include "outside/devicecontrol/link/driver_link.h"
#include "platform/win32/user32/user_types.h"

namespace chanwav {

// Why a tone did not start.
enum class ToneError { None, NoFile, NotPlayable, NoDevice, NoDriver, NoVoicePin, Refused };

class CTonePlayer {
public:
    CTonePlayer(HWND window, UINT player) : window_(window), player_(player) {}
    ~CTonePlayer() { Stop(); }
    CTonePlayer(const CTonePlayer&) = delete;
    CTonePlayer& operator=(const CTonePlayer&) = delete;

    // Stops the tone playing, then starts the file on the card's driver. `instanceId`: the card.
    ToneError Play(const std::filesystem::path& file, const std::u16string& instanceId);
    // Ends the tone playing (nothing is posted for it); nothing when none plays.
    void Stop();

private:
    void Watch();

    const HWND window_;
    const UINT player_;
    std::unique_ptr<dcs::DriverLink> link_;
    HANDLE pin_ = nullptr;
    WaveInput input_;
    std::deque<std::unique_ptr<StreamWrite>> writes_;
    std::thread watcher_;
    std::mutex lock_;        // orders the watcher's post after a stop
    bool stopped_ = false;   // under lock_
};

} // namespace chanwav
