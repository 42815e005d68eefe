#pragma once
// The waves the consoles' test tones and demonstrations play, as the build writes them into the launcher's
// "WaveFile" folder: a channel's file holds that one channel, its speaker bit as the file's mask (the
// redirection test's "WENTest.wav" both front channels); a
// demonstration's file is stereo, each stretch of it sounding on the side of the position it shows (both
// for the middle ones) and silent on the other. The Arcade 3D demonstration's sound is one channel that a
// player loops: noise has no step at the seam, so the loop does not click. What sounds is noise at -20 dBFS RMS (the LFE's
// band-limited). The spoken channel names are noise too: speech is not made here.
#include <filesystem>
#include <span>

#include "platform/base/windows_types.h"

namespace chanwav {

// A stretch of a demonstration: from its start on, the sides that sound (bit 0 the left, bit 1 the right).
struct DemoStretch {
    DWORD startMs;
    DWORD sides;
};

struct ToneWave {
    const char* name;
    DWORD mask;  // speaker positions, one channel each
    // A demonstration's stretches, in order; its wave lasts kDemoSeconds. Empty for a test tone.
    std::span<const DemoStretch> stretches = {};
    // The plain 16-byte format chunk, no speaker mask: for players that read PCM alone.
    bool plainHeader = false;
};

// Both spellings of the back centre's spoken file are written: callers ask for "RCENTER.wav" and for
// "RCenter.wav", and file names here are case-sensitive.
std::span<const ToneWave> ToneWaves();

constexpr DWORD kToneRate = 48000;
constexpr double kToneSeconds = 2.0;
constexpr double kToneRmsDb = -20.0;  // each channel, against full scale
// A demonstration's length: its positions follow each other every 5589 ms.
constexpr double kDemoSeconds = 44.8;

// Writes the wave into the folder; false when the file could not be written.
bool WriteToneWave(const ToneWave& wave, const std::filesystem::path& folder);

} // namespace chanwav
