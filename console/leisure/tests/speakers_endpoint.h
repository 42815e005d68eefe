#pragma once
// The card's speakers as the tests name them to a console: the core audio class and the endpoint's id.
#include <string>

#include "platform/coreaudio/card_audio.h"

constexpr char kCoreAudioClsid[] = "{BCDE0395-E52F-467C-8E3D-C4579291692E}";

inline std::u16string SpeakersId()
{
    cardaudio::EndpointInfo info;
    cardaudio::CardAudio::Get().Endpoint(cardaudio::kSpeakers, &info);
    return info.Id;
}
