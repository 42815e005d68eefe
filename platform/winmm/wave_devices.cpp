// The card's wave devices: one wave-out and one wave-in device named as the card, and the wave mapper,
// which prefers them; none while winmm cannot name the card.
#include <algorithm>
#include <cstring>

#include "platform/base/wide_string.h"
#include "platform/winmm/mmsystem.h"
#include "platform/winmm/winmm_card.h"

namespace {

// Shared by both directions: fills a complete local structure, lets extra add the fields only one
// direction has, then copies it out. On any error the caller's memory is left untouched.
template <class Caps>
MMRESULT FillCaps(UINT_PTR deviceId, Caps* caps, UINT size, auto&& extra)
{
    if (!caps || size == 0) return MMSYSERR_INVALPARAM;
    if (deviceId != 0 && deviceId != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
    const std::optional<WinmmCard> card = CardForWinmm();
    if (!card) return MMSYSERR_BADDEVICEID;
    Caps full{};
    full.wMid = card->Mid;
    full.wPid = card->Pid;
    full.vDriverVersion = 0x0100;
    // The name is not cut here, since CardForWinmm refuses one that leaves no room for the
    // terminator.
    WideCopyBounded(full.szPname, MAXPNAMELEN, card->Name.c_str());
    full.dwFormats = WAVE_FORMAT_4S16 | WAVE_FORMAT_48S16;
    full.wChannels = 2;
    extra(full);
    // A larger size is limited to the structure, so bytes beyond it are not written.
    std::memcpy(caps, &full, std::min<size_t>(size, sizeof(full)));  // as much as the caller asked for
    return MMSYSERR_NOERROR;
}

// Answers which device the mapper prefers: device 0 through param1 and flags of 0 through param2.
// Both are written only after every check has passed.
MMRESULT Preferred(UINT_PTR device, UINT message, DWORD_PTR param1, DWORD_PTR param2)
{
    // The mapper id arrives widened from a handle, so it is accepted both as defined and cut to 32
    // bits with the upper half zero.
    if (device != WAVE_MAPPER && device != static_cast<UINT_PTR>(static_cast<UINT>(WAVE_MAPPER))) return MMSYSERR_NOTSUPPORTED;
    if (message != DRVM_MAPPER_PREFERRED_GET) return MMSYSERR_NOTSUPPORTED;
    if (!param1 || !param2) return MMSYSERR_INVALPARAM;
    if (!CardForWinmm()) return MMSYSERR_NODRIVER;  // no device to prefer
    *reinterpret_cast<DWORD*>(param1) = 0;
    *reinterpret_cast<DWORD*>(param2) = 0;
    return MMSYSERR_NOERROR;
}

}  // namespace

// The card is looked up on each call, so the count can change between calls.
UINT waveOutGetNumDevs() { return CardForWinmm() ? 1 : 0; }
UINT waveInGetNumDevs() { return CardForWinmm() ? 1 : 0; }

MMRESULT waveOutGetDevCapsW(UINT_PTR deviceId, LPWAVEOUTCAPSW caps, UINT size)
{
    return FillCaps(deviceId, caps, size, [](WAVEOUTCAPSW& c) { c.dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME; });
}

MMRESULT waveInGetDevCapsW(UINT_PTR deviceId, LPWAVEINCAPSW caps, UINT size)
{
    return FillCaps(deviceId, caps, size, [](WAVEINCAPSW&) {});
}

MMRESULT waveOutMessage(HWAVEOUT device, UINT message, DWORD_PTR param1, DWORD_PTR param2)
{
    return Preferred(reinterpret_cast<UINT_PTR>(device), message, param1, param2);
}

MMRESULT waveInMessage(HWAVEIN device, UINT message, DWORD_PTR param1, DWORD_PTR param2)
{
    return Preferred(reinterpret_cast<UINT_PTR>(device), message, param1, param2);
}
