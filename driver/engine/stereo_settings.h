#pragma once
// The stereo upmix and duplication switches: the engine's, which the control surface sets, and the
// copies each stereo processor keeps for itself.
#include <atomic>

#include "platform/base/windows_types.h"

// Setters run on request threads while the render thread takes the changes once a period: every
// field the two share is atomic, a value is stored before its change bit is set, and the render
// thread takes the bits with one exchange, so no change is lost between a setter and the take.

// The change bits set since the last take, cleared. Most periods find none: they read without the
// locked exchange, and a bit set after the read is taken by the next period.
inline ULONG TakeChangeBits(std::atomic<ULONG>& bits) { return bits.load() == 0 ? 0 : bits.exchange(0); }

// Stereo duplication switches of the listener (change bits: 0 Enable, 1 Focus).
struct StereoDuplicationSettings {
    void SetEnable(LONG value);
    void SetFocus(LONG value);
    // PreviousFlags = the changes since the last take.
    void TakeChanges();

    std::atomic<ULONG> ChangeFlags{3};
    ULONG PreviousFlags = 0;  // the render thread's
    std::atomic<LONG> Enable{0};
    std::atomic<LONG> Focus{0};
};

// Stereo upmix switches per output mode (0 headphones, 1 stereo speakers, 2 multichannel).
struct StereoUpmixSettings {
    void SetEnable(ULONG mode, LONG value);
    void SetFocus(ULONG mode, LONG value);
    void TakeChanges();

    std::atomic<ULONG> ChangeFlags[3] = {3, 3, 3};
    ULONG PreviousFlags[3] = {};
    std::atomic<LONG> Enable[3] = {};
    std::atomic<LONG> Focus[3] = {};
};
