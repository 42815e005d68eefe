/*
 * Copies the audio service's "Wave" and speaker volumes and mutes into the two stages of the
 * card's playback mixer, once at construction and again in full at each change reported.
 */
#include "outside/card/levels/card_audio_levels.h"

#include "platform/coreaudio/card_audio.h"

using namespace cardaudio;

namespace {

void CopyControl(CPlaybackMixer& mixer, ULONG stage, int volume, int mute)
{
    CardAudio& audio = CardAudio::Get();
    ControlState state{};
    // A control that can't be read or has no channels leaves the stage's levels as they were.
    if (audio.Control(volume, &state) && state.Channels)
        mixer.SetLevels(stage, state.Level, std::min<ULONG>(state.Channels, kMaxControlChannels));
    if (audio.Control(mute, &state)) mixer.SetMuted(stage, state.On != FALSE);
}

} // namespace

CCardAudioLevels::CCardAudioLevels(CCardRecord& record) : record_(record)
{
    // The observer is added before the first copy, so a change made between the two is not missed.
    observer_ = CardAudio::Get().AddObservers([this](int, const ChangeSource&) { Update(); }, nullptr);
    Update();
}

CCardAudioLevels::~CCardAudioLevels() { CardAudio::Get().RemoveObservers(observer_); }

void CCardAudioLevels::Update()
{
    CardAudio& audio = CardAudio::Get();
    const NamedControls& named = audio.Named();
    CopyControl(record_.Playback(), CPlaybackMixer::kSource, named.WaveVolume, named.WaveMute);
    EndpointInfo speakers;
    if (audio.Endpoint(kSpeakers, &speakers))
        CopyControl(record_.Playback(), CPlaybackMixer::kOutput, speakers.Volume, speakers.Mute);
}
