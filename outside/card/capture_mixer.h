#pragma once
// The card's recording mixer: each input's volume (per channel, 1/65536 dB as KSPROPERTY_AUDIO_VOLUMELEVEL
// gives it) and mute, and the recording selector that chooses what the wave-in pin records.
#include <array>
#include <mutex>
#include <vector>

#include "outside/card/card_config.h"

class CCaptureMixer {
public:
    static constexpr ULONG kChannels = 8;
    // The range a volume takes, in 1/65536 dB.
    static constexpr LONG kMinimumLevel = -96 * 65536;
    static constexpr LONG kMaximumLevel = 12 * 65536;

    bool Level(ULONG input, ULONG channel, LONG* level) const;
    // False for an input, channel or level out of range.
    bool SetLevel(ULONG input, ULONG channel, LONG level);
    bool Muted(ULONG input) const;
    bool SetMuted(ULONG input, bool muted);
    ULONG Selection() const;
    bool Select(ULONG input);

    // The input's volume and mute on per-channel values from `first` on; at 0 dB a value stays as it is.
    void Apply(ULONG input, std::vector<std::vector<double>>& channels, size_t first) const;

private:
    mutable std::mutex lock_;
    std::array<std::array<LONG, kChannels>, kSimCardInputCount> levels_{};
    std::array<bool, kSimCardInputCount> muted_{};
    ULONG selection_ = kInputLineIn;
};
