#pragma once
// Polyphase FIR stages of the 44.1 kHz converters, read at the 88200 Hz rate of the 2x stream.
// Each is one symmetric low-pass prototype of 8 x M taps read with stride M: row r, tap j is
// prototype[j x M + (M - 1 - r)], so row r reversed is row M - 1 - r. Flat within 0.2 dB to
// 20 kHz, about 3 dB down at 32 kHz, 6 dB at 37 kHz, 13 dB (80 rows) or 14 dB (160 rows) at
// 44.1 kHz; every row sums to about 0.9377 (80 rows) or 0.9343 (160 rows).
extern const double PolyphaseFir80[80][8];    // 44100 -> 48000 Hz
extern const double PolyphaseFir160[160][8];  // 44100 -> 96000 Hz
