#pragma once
// What the card's render pin plays, heard back as the "Stereo Mix" input: every period the render pin
// plays (an underrun as silence) goes to each listener's queue, at the render pin's rate and channels.
#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "outside/card/card_format.h"

class CLoopbackQueue {
public:
    static constexpr ULONG kMaxChannels = 8;
    using Frame = std::array<double, kMaxChannels>;

    // Appends `frames` frames of per-channel values [first, first + frames) (render side).
    void Push(DWORD rate, const std::vector<std::vector<double>>& channels, size_t first, size_t frames);
    // `frames` frames at `rate` into channels[c] (appended); silence while the render pin has not played
    // enough. A queue that ran dry waits until it holds `lead` frames again before it is read, so that the
    // two clocks' order within a period never shows as a gap.
    void Pull(DWORD rate, ULONG frames, ULONG lead, std::vector<std::vector<double>>& channels);
    size_t Queued() const;

private:
    mutable std::mutex lock_;
    std::deque<Frame> frames_;
    DWORD rate_ = 0;
    WORD channels_ = 0;
    bool primed_ = false;
    double position_ = 0;  // fractional read position while the rates differ
};

class CLoopbackTap {
public:
    // A new listener; its queue is fed until the listener lets it go.
    std::shared_ptr<CLoopbackQueue> Listen();
    void Forget(const std::shared_ptr<CLoopbackQueue>& queue);
    // The render pin played `bytes` of the format (whole frames), or `frames` of silence.
    void Played(const CardFormat& format, const BYTE* data, ULONG bytes);
    void Silence(const CardFormat& format, ULONG frames);
    bool Listened() const;

private:
    void Feed(DWORD rate, const std::vector<std::vector<double>>& channels, size_t frames);

    mutable std::mutex lock_;
    std::vector<std::shared_ptr<CLoopbackQueue>> listeners_;
};
