/*
 * Builds winmm's view of the card from what core audio published, or nothing.
 */
#include "platform/winmm/winmm_card.h"

#include "platform/coreaudio/card_audio.h"

std::optional<WinmmCard> CardForWinmm()
{
    const std::optional<PublishedAudioDevice> card = cardaudio::CardAudio::Get().Card();
    // A name of exactly MAXPNAMELEN is refused too: the terminator needs a place.
    if (!card || card->Description.size() >= static_cast<size_t>(MAXPNAMELEN)) return std::nullopt;
    const WinmmCard named{card->VendorId(), card->DeviceId(), card->Description};
    if (!named.Mid || !named.Pid) return std::nullopt;
    return named;
}
