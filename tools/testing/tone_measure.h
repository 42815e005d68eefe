#pragma once
// A card's output as a listener checks it: the file's channels, ffprobe's reading of its rate and length,
// and the frequency of a tone in it, measured rather than assumed.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/wavefile/wave_file.h"

namespace tools_testing {

// A WAV file of 16-bit integer or 32-bit float samples (as the card's sinks and ALSA's file plugin write
// them): its format and each channel's samples, full scale 1. No channels when it is neither.
struct PlayedFile {
    WaveFileFormat Format{};
    std::vector<std::vector<double>> Channels;
};
PlayedFile ReadPlayedFile(const std::string& path);

// What ffprobe reads of the file's first stream; Rate 0 when ffprobe fails (Output says why).
struct ProbedFile {
    unsigned Rate = 0;
    unsigned Channels = 0;
    uint64_t Frames = 0;  // duration_ts, in samples
    std::string Output;
};
ProbedFile Probe(const std::string& path);

// The frequency of the strongest tone within 25 % of `near` in x (sampled at `rate`), to a small fraction of
// a hertz: found on a coarse grid, then taken from the phase's advance from window to window across the
// signal (the median advance, so that a glitch does not move it). 0 when no tone stands out there.
double ToneFrequency(const std::vector<double>& x, double rate, double near);

// The amplitude of a tone of frequency f over x[from, from + count) (Hann window; full scale is 1).
double ToneAmplitude(const std::vector<double>& x, double rate, double f, size_t from, size_t count);

// The sounding stretches of x, [first, second) each: runs of samples above -60 dBFS, apart by at least a
// millisecond of silence. A tone whose player fell behind on a loaded machine breaks into several.
std::vector<std::pair<size_t, size_t>> SoundingStretches(const std::vector<double>& x, double rate);

// x with the silences between its sounding stretches taken out: what the players sent, in the order the card
// played it, without the pauses a loaded machine put in between.
std::vector<double> Sounding(const std::vector<double>& x, double rate);

// A stereo 16-bit WAV file at `rate` holding a sine of `frequency` at `amplitude` for `seconds`.
void WriteToneFile(const std::string& path, unsigned rate, double frequency, double seconds, double amplitude = 0.25);

} // namespace tools_testing
