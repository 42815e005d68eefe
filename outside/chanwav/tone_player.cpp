#include "outside/chanwav/tone_player.h"

#include <cmath>

#include "outside/chanwav/chanwav_api.h"
#include "platform/ks/user/ks_user.h"
#include "platform/win32/user32/message_queue.h"

namespace chanwav {

ToneError CTonePlayer::Play(const std::filesystem::path& file, const std::u16string& instanceId)
{
    Stop();
    const WaveFileError opened = OpenWaveInput(file, input_);
    if (opened == WaveFileError::CannotOpen) return ToneError::NoFile;
    if (opened != WaveFileError::None || input_.frames == 0) return ToneError::NotPlayable;
    link_ = dcs::DriverLink::Open(instanceId);
    if (!link_) return ToneError::NoDriver;
    const ClientPins pins = FindClientPins(link_->Filter());
    if (pins.voice == ~0u) {
        link_.reset();
        return ToneError::NoVoicePin;
    }
    std::vector<BYTE> request = VoiceConnectRequest(pins.voice, input_.format);
    if (KsCreatePin(link_->Filter(), reinterpret_cast<KSPIN_CONNECT*>(request.data()), GENERIC_WRITE | GENERIC_READ,
                    &pin_) != ERROR_SUCCESS) {
        pin_ = nullptr;
        link_.reset();
        return ToneError::Refused;
    }
    {
        std::lock_guard hold(lock_);
        stopped_ = false;
    }
    // Running before any data goes in: the first period the card asks for then starts the file.
    if (!SetPinState(pin_, KSSTATE_RUN)) {
        Stop();
        return ToneError::Refused;
    }
    // Every write is queued at once, before the first period can take one: none can miss its period.
    const ULONG frames = FramesPerWrite(input_.format.SampleRate, input_.frames);
    while (input_.DataLeft()) {
        std::vector<BYTE> block = NextWaveBlock(input_, frames);
        if (block.empty()) break;
        writes_.push_back(std::make_unique<StreamWrite>(pin_, std::move(block)));
    }
    // The driver gives the last write back once it has taken its last frame; silence after it, as long as
    // the output chain's delay, comes back once that frame is at the card.
    const auto tail = static_cast<ULONG>(std::ceil(kOutputDelaySeconds * input_.format.SampleRate));
    writes_.push_back(std::make_unique<StreamWrite>(pin_, SilenceBlock(input_.format, tail)));
    watcher_ = std::thread([this] { Watch(); });
    return ToneError::None;
}

// The silence after the file back: the file's last frame has been played. A write that failed or was
// cancelled by a stop ends the tone without a post.
void CTonePlayer::Watch()
{
    bool played = true;
    for (const auto& write : writes_) played = write->call->Join() && played;
    std::lock_guard hold(lock_);
    if (played && !stopped_) PostMessageW(window_, WM_TESTTONE_DONE, player_, 0);
}

void CTonePlayer::Stop()
{
    {
        std::lock_guard hold(lock_);
        stopped_ = true;
    }
    // Stopping the pin gives back (cancels) the writes it still holds, so the watcher ends.
    if (pin_) SetPinState(pin_, KSSTATE_STOP);
    if (watcher_.joinable()) watcher_.join();
    writes_.clear();
    if (pin_) CloseHandle(pin_);
    pin_ = nullptr;
    link_.reset();
    input_ = WaveInput{};
}

} // namespace chanwav
