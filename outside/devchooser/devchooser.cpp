/*
 * Answers both calls from the list of present cards, fetched anew each time; the first card gives
 * the name.
 */
#include "outside/devchooser/devchooser.h"

#include <algorithm>

#include "outside/devicecontrol/card_source.h"

int KVGetAudioDevice(LPWSTR out, UINT chars, void*)
{
    if (!out || chars == 0) return 3;
    out[0] = 0;
    const std::vector<dcs::CardDescription> cards = dcs::PresentCards();
    if (cards.empty()) return 1;
    const std::u16string& name = cards.front().Name;
    // An equal length is refused too, as the terminator needs room: four characters take a buffer
    // of five.
    if (name.size() >= chars) return 3;  // never cut: a cut name would match another device
    std::copy(name.begin(), name.end(), out);
    out[name.size()] = 0;
    return 0;
}

int KVLaunchTavrinAudioDeviceSelectionUtility(HWND, UINT, void*) { return dcs::PresentCards().empty() ? 1 : 0; }
