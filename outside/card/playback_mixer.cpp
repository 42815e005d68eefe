/*
 * Holds dB levels and a mute for two playback stages and scales sample data by the sum of both.
 * The setters and getters work on stages_ under lock_. Apply turns the levels into gains under the
 * same lock, then decodes, scales and encodes after releasing it, so a long buffer does not hold
 * up a level change.
 */
#include "outside/card/playback_mixer.h"

#include <algorithm>
#include <cmath>

#include "platform/ks/ks_guids.h"

bool CPlaybackMixer::SetLevels(ULONG stage, const float* db, ULONG count)
{
    if (stage >= kStageCount || !db || count == 0) return false;
    // The whole list is checked before anything is stored, so a NaN late in it leaves the stage as
    // it was.
    for (ULONG c = 0; c < count; ++c)
        if (!std::isfinite(db[c])) return false;
    std::lock_guard guard(lock_);
    // Two levels of -6 and -3 give channel 0 -6 and channels 1 to 7 -3.
    for (ULONG c = 0; c < kChannels; ++c) stages_[stage].Db[c] = db[std::min(c, count - 1)];
    return true;
}

bool CPlaybackMixer::SetMuted(ULONG stage, bool muted)
{
    if (stage >= kStageCount) return false;
    std::lock_guard guard(lock_);
    stages_[stage].Muted = muted;
    return true;
}

float CPlaybackMixer::Level(ULONG stage, ULONG channel) const
{
    if (stage >= kStageCount) return 0.0f;
    std::lock_guard guard(lock_);
    return stages_[stage].Db[std::min<ULONG>(channel, kChannels - 1)];
}

bool CPlaybackMixer::Muted(ULONG stage) const
{
    std::lock_guard guard(lock_);
    return stage < kStageCount && stages_[stage].Muted;
}

bool CPlaybackMixer::IsUnity() const
{
    std::lock_guard guard(lock_);
    for (const Levels& stage : stages_) {
        if (stage.Muted) return false;
        for (float db : stage.Db)
            if (db != 0.0f) return false;
    }
    return true;
}

bool CPlaybackMixer::Apply(const CardFormat& format, const BYTE* data, ULONG bytes, std::vector<BYTE>& out) const
{
    const ULONG block = format.BlockAlign();
    // A compressed stream is the receiver's to decode: no level reaches into it.
    if (!block || (format.SubFormat != KSDATAFORMAT_SUBTYPE_PCM && !format.IsFloat())) return false;
    std::array<double, kChannels> gain{};
    bool unity = true;
    {
        std::lock_guard guard(lock_);
        const bool muted = stages_[kSource].Muted || stages_[kOutput].Muted;
        for (ULONG c = 0; c < kChannels; ++c) {
            // Stages in series add in dB: -6 and -14 make -20, a gain of 0.1. Levels that cancel,
            // such as +6 and -6, count as unity here, though IsUnity reports false for them.
            const double db = static_cast<double>(stages_[kSource].Db[c]) + stages_[kOutput].Db[c];
            gain[c] = muted ? 0.0 : std::pow(10.0, db / 20.0);
            if (muted || db != 0.0) unity = false;
        }
    }
    if (unity) return false;
    std::vector<std::vector<double>> channels;
    DecodeFrames(format, data, bytes, channels);
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    for (size_t c = 0; c < channels.size(); ++c) {
        const double g = gain[std::min<size_t>(c, kChannels - 1)];
        for (double& value : channels[c]) value *= g;
    }
    // Copying the input first sizes out and keeps the bytes of a trailing part frame, which belong
    // to no decoded frame.
    out.assign(data, data + bytes);
    EncodeFrames(format, channels, 0, frames, out.data());
    return true;
}
