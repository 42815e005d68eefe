#pragma once
// The card's playback levels: what its render pin plays passes the source it plays into (the "Wave" input
// of the playback mix) and then the speaker output's volume and mute. Levels are in dB per channel; at
// 0 dB on every channel and without a mute the data passes untouched, bit for bit.
#include <array>
#include <mutex>
#include <vector>

#include "outside/card/card_format.h"

class CPlaybackMixer {
public:
    static constexpr ULONG kChannels = 8;
    enum Stage : ULONG { kSource = 0, kOutput, kStageCount };

    // Channels past the last given one take the last given one's level; false for a stage out of range
    // or a level that is no number.
    bool SetLevels(ULONG stage, const float* db, ULONG count);
    bool SetMuted(ULONG stage, bool muted);
    // The stage's level of a channel in dB (channels past the table take its last).
    float Level(ULONG stage, ULONG channel) const;
    bool Muted(ULONG stage) const;
    // Both stages at 0 dB everywhere and unmuted.
    bool IsUnity() const;

    // The frames of `data` (whole frames of the format; a trailing part frame passes as it is) with the
    // levels applied, into `out`; a compressed stream is never touched. False when nothing was changed
    // (out untouched): the caller plays the data itself.
    bool Apply(const CardFormat& format, const BYTE* data, ULONG bytes, std::vector<BYTE>& out) const;

private:
    struct Levels {
        std::array<float, kChannels> Db{};
        bool Muted = false;
    };
    mutable std::mutex lock_;
    std::array<Levels, kStageCount> stages_{};
};
