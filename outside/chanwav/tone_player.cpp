#include "outside/chanwav/tone_player.h"

#include <cmath>

#include "outside/card/card_identity.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/ks/user/ks_user.h"

namespace chanwav {

// The service's endpoints are the simulated card's unless they name another device.
bool FindRenderCard(const WCHAR* description, const GUID* device, std::u16string* instanceId)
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

ToneError CTonePlayer::Play(const std::filesystem::path& file, const std::u16string& instanceId)
{
    Stop();
    WaveInput input;
    const WaveFileError opened = OpenWaveInput(file, input);
    if (opened == WaveFileError::CannotOpen) return ToneError::NoFile;
    if (opened != WaveFileError::None || input.frames == 0) return ToneError::NotPlayable;
    // Every write is queued at once, before the first period can take one: none can miss its period.
    const ULONG frames = FramesPerWrite(input.format.SampleRate, input.frames);
    std::vector<std::vector<BYTE>> writes;
    while (input.DataLeft()) {
        std::vector<BYTE> block = NextWaveBlock(input, frames);
        if (block.empty()) break;
        writes.push_back(std::move(block));
    }
    if (writes.empty()) return ToneError::NotPlayable;
    return Play(input.format, std::move(writes), instanceId);
}

ToneError CTonePlayer::Play(const CardFormat& format, std::vector<std::vector<BYTE>> writes,
                            const std::u16string& instanceId)
{
    Stop();
    if (writes.empty() || format.SampleRate == 0) return ToneError::NotPlayable;
    link_ = dcs::DriverLink::Open(instanceId);
    if (!link_) return ToneError::NoDriver;
    const ClientPins pins = FindClientPins(link_->Filter());
    if (pins.voice == ~0u) {
        link_.reset();
        return ToneError::NoVoicePin;
    }
    std::vector<BYTE> request = VoiceConnectRequest(pins.voice, format);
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
    for (std::vector<BYTE>& block : writes) writes_.push_back(std::make_unique<StreamWrite>(pin_, std::move(block)));
    // The driver gives the last write back once it has taken its last frame; silence after it, as long as
    // the output chain's delay, comes back once that frame is at the card.
    const auto tail = static_cast<ULONG>(std::ceil(kOutputDelaySeconds * format.SampleRate));
    writes_.push_back(std::make_unique<StreamWrite>(pin_, SilenceBlock(format, tail)));
    watcher_ = std::thread([this] { Watch(); });
    return ToneError::None;
}

// The silence after the file back: the file's last frame has been played. A write that failed or was
// cancelled by a stop ends the tone without a done call.
void CTonePlayer::Watch()
{
    bool played = true;
    for (const auto& write : writes_) played = write->call->Join() && played;
    std::lock_guard hold(lock_);
    if (played && !stopped_ && done_) done_();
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
}

} // namespace chanwav
