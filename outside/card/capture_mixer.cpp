/*
 * Keeps a volume per input and channel, a mute per input and the recording selection behind one
 * lock, and turns volume and mute into a gain on sample values. A setter given an argument out of
 * range returns false and changes nothing. Apply copies one input's settings under the lock and
 * scales after releasing it, so setters do not wait for the sample loop.
 */
#include "outside/card/capture_mixer.h"

#include <cmath>

bool CCaptureMixer::Level(ULONG input, ULONG channel, LONG* level) const
{
    if (input >= kSimCardInputCount || channel >= kChannels) return false;
    std::lock_guard guard(lock_);
    *level = levels_[input][channel];
    return true;
}

bool CCaptureMixer::SetLevel(ULONG input, ULONG channel, LONG level)
{
    if (input >= kSimCardInputCount || channel >= kChannels || level < kMinimumLevel || level > kMaximumLevel) return false;
    std::lock_guard guard(lock_);
    levels_[input][channel] = level;
    return true;
}

bool CCaptureMixer::Muted(ULONG input) const
{
    std::lock_guard guard(lock_);
    return input < kSimCardInputCount && muted_[input];
}

bool CCaptureMixer::SetMuted(ULONG input, bool muted)
{
    if (input >= kSimCardInputCount) return false;
    std::lock_guard guard(lock_);
    muted_[input] = muted;
    return true;
}

ULONG CCaptureMixer::Selection() const
{
    std::lock_guard guard(lock_);
    return selection_;
}

bool CCaptureMixer::Select(ULONG input)
{
    if (input >= kSimCardInputCount) return false;
    std::lock_guard guard(lock_);
    selection_ = input;
    return true;
}

void CCaptureMixer::Apply(ULONG input, std::vector<std::vector<double>>& channels, size_t first) const
{
    if (input >= kSimCardInputCount) return;
    std::array<LONG, kChannels> levels;
    bool muted;
    {
        std::lock_guard guard(lock_);
        levels = levels_[input];
        muted = muted_[input];
    }
    for (size_t c = 0; c < channels.size(); ++c) {
        // Channels beyond kChannels share the last stored level.
        const LONG level = levels[c < kChannels ? c : kChannels - 1];
        // 0 dB is no multiplication at all: what the input hears is recorded bit for bit.
        if (!muted && level == 0) continue;
        // A level of -1310720 is -20 dB and gives a gain of 0.1. Mute overrides the level, even at
        // 0 dB.
        const double gain = muted ? 0.0 : std::pow(10.0, level / 65536.0 / 20.0);
        for (size_t f = first; f < channels[c].size(); ++f) channels[c][f] *= gain;
    }
}
