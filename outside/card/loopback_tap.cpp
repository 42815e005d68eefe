/*
 * Hands the frames a card plays to its listeners, each through a queue of its own. Played decodes
 * the card's bytes and Silence makes zeros; both go through Feed, which pushes the same frames to
 * each queue, and a reader takes them out with Pull at the rate it wants. The tap's lock guards
 * the list and a queue's lock its frames; Feed takes them in that order.
 */
#include "outside/card/loopback_tap.h"

#include <algorithm>
#include <cmath>

namespace {

// Two seconds at the highest rate: a listener that stopped reading keeps no more.
constexpr size_t kMostQueued = 2 * 192000;

} // namespace

void CLoopbackQueue::Push(DWORD rate, const std::vector<std::vector<double>>& channels, size_t first, size_t frames)
{
    std::lock_guard guard(lock_);
    // position_ counts frames of a single rate, so frames left from the old rate are dropped and
    // the lead has to build up again.
    if (rate != rate_) {
        frames_.clear();
        primed_ = false;
        position_ = 0;
        rate_ = rate;
    }
    channels_ = static_cast<WORD>(std::min<size_t>(channels.size(), kMaxChannels));
    for (size_t f = 0; f < frames; ++f) {
        Frame frame{};
        for (WORD c = 0; c < channels_; ++c) frame[c] = channels[c][first + f];
        frames_.push_back(frame);
    }
    while (frames_.size() > kMostQueued) frames_.pop_front();
}

void CLoopbackQueue::Pull(DWORD rate, ULONG frames, ULONG lead, std::vector<std::vector<double>>& channels)
{
    std::lock_guard guard(lock_);
    const size_t count = channels.size();
    // Reading starts once the lead is there on top of this request: with a lead of 480 and 480
    // frames asked for, 960 must be queued. Until then the caller gets silence and nothing is
    // consumed.
    if (!primed_ && frames_.size() >= lead + frames) primed_ = true;
    if (!primed_ || rate_ == 0) {
        for (auto& channel : channels) channel.insert(channel.end(), frames, 0.0);
        return;
    }
    if (rate == rate_) {
        const size_t taken = std::min<size_t>(frames, frames_.size());
        for (size_t f = 0; f < taken; ++f) {
            for (size_t c = 0; c < count; ++c) channels[c].push_back(c < channels_ ? frames_.front()[c] : 0.0);
            frames_.pop_front();
        }
        // A short queue is filled up with zeros, so each channel grows by exactly the frames asked
        // for.
        for (auto& channel : channels) channel.insert(channel.end(), frames - taken, 0.0);
        if (frames_.empty()) primed_ = false;
        return;
    }
    // Another rate: read between the played frames.
    const double step = static_cast<double>(rate_) / rate;
    // From 48000 Hz to 44100 Hz the step is about 1.088, so from position 0 the second output
    // frame is 0.912 of queued frame 1 plus 0.088 of frame 2.
    for (ULONG f = 0; f < frames; ++f) {
        const auto index = static_cast<size_t>(position_);
        const double fraction = position_ - static_cast<double>(index);
        for (size_t c = 0; c < count; ++c) {
            double value = 0;
            if (c < channels_ && index < frames_.size()) {
                const double a = frames_[index][c];
                const double b = index + 1 < frames_.size() ? frames_[index + 1][c] : a;
                value = a + (b - a) * fraction;
            }
            channels[c].push_back(value);
        }
        position_ += step;
    }
    // Only whole frames leave the queue: at position 522.45, 522 are removed and 0.45 is kept, so
    // the next Pull carries on between the same two frames. The position may also lie past the
    // end, hence the bound.
    const auto consumed = std::min(static_cast<size_t>(position_), frames_.size());
    frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(consumed));
    position_ -= static_cast<double>(consumed);
    if (frames_.empty()) {
        primed_ = false;
        position_ = 0;
    }
}

size_t CLoopbackQueue::Queued() const
{
    std::lock_guard guard(lock_);
    return frames_.size();
}

std::shared_ptr<CLoopbackQueue> CLoopbackTap::Listen()
{
    auto queue = std::make_shared<CLoopbackQueue>();
    std::lock_guard guard(lock_);
    listeners_.push_back(queue);
    return queue;
}

void CLoopbackTap::Forget(const std::shared_ptr<CLoopbackQueue>& queue)
{
    std::lock_guard guard(lock_);
    // A reader that still holds the queue can go on pulling what is left in it.
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), queue), listeners_.end());
}

bool CLoopbackTap::Listened() const
{
    std::lock_guard guard(lock_);
    return !listeners_.empty();
}

void CLoopbackTap::Played(const CardFormat& format, const BYTE* data, ULONG bytes)
{
    // AC-3 is coded data and not samples, so listeners get nothing for it. Without listeners the
    // decoding is spared.
    if (!Listened() || format.SubFormat == KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF) return;
    std::vector<std::vector<double>> channels;
    DecodeFrames(format, data, bytes, channels);
    Feed(format.SampleRate, channels, channels.empty() ? 0 : channels[0].size());
}

void CLoopbackTap::Silence(const CardFormat& format, ULONG frames)
{
    if (!Listened() || !frames) return;
    std::vector<std::vector<double>> channels(format.Channels, std::vector<double>(frames, 0.0));
    Feed(format.SampleRate, channels, frames);
}

void CLoopbackTap::Feed(DWORD rate, const std::vector<std::vector<double>>& channels, size_t frames)
{
    std::lock_guard guard(lock_);
    for (const auto& queue : listeners_) queue->Push(rate, channels, 0, frames);
}
