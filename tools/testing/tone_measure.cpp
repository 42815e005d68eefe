/*
 * Makes test tones and measures them: WriteToneFile writes a stereo sine, ReadPlayedFile splits a
 * WAV file into samples per channel, and Probe collects ffprobe's own reading of a file.
 * Demodulate is the core of the measuring. ToneAmplitude takes its magnitude; ToneFrequency uses
 * that magnitude to find a coarse peak and then the phase to refine it. SoundingStretches finds
 * the parts above the silence threshold and Sounding joins them. The functions share no state, and
 * both tone measurements answer 0 when they cannot measure.
 */
#include "tools/testing/tone_measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <sstream>

#include "platform/base/testing/command_output.h"

namespace tools_testing {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kWindow = 4096;

// The Hann-windowed complex amplitude of f over x[from, from + count), with its phase at x[0].
std::complex<double> Demodulate(const std::vector<double>& x, double rate, double f, size_t from, size_t count)
{
    std::complex<double> sum = 0, weight = 0;
    const std::complex<double> step = std::polar(1.0, -2 * kPi * f / rate);
    // The phasor starts at the absolute index `from`, not at zero, so a steady tone exactly at f
    // gives the same phase in every window. ToneFrequency depends on this when it compares
    // windows.
    std::complex<double> phasor = std::polar(1.0, -2 * kPi * f * double(from) / rate);
    for (size_t n = 0; n < count; ++n, phasor *= step) {
        const double w = 0.5 - 0.5 * std::cos(2 * kPi * double(n) / double(count));
        sum += w * x[from + n] * phasor;
        weight += w;
    }
    // Dividing by the summed window undoes its attenuation. The factor 2 is needed because a real
    // sine splits evenly between f and -f and only one half is picked up: a peak of 0.25 comes out
    // as about 0.25.
    return 2.0 * sum / weight;
}

} // namespace

PlayedFile ReadPlayedFile(const std::string& path)
{
    PlayedFile played;
    CWaveFileReader reader;
    if (reader.Open(path) != WaveFileError::None) return played;
    const WaveFileFormat& f = reader.Format();
    const bool float32 = f.Float && f.ContainerBits == 32, int16 = !f.Float && f.ContainerBits == 16;
    if (!float32 && !int16) return played;
    played.Format = f;
    std::vector<BYTE> bytes(reader.Frames() * f.BlockAlign());
    // Counting from what Read returned keeps the unfilled end of the buffer out of the channels
    // after a short read.
    const size_t samples = reader.Read(bytes.data(), reader.Frames()) * f.Channels;
    played.Channels.assign(f.Channels, {});
    for (size_t i = 0; i < samples; ++i) {
        double value;
        if (float32) {
            float sample;
            std::memcpy(&sample, &bytes[i * 4], 4);
            value = sample;
        } else {
            int16_t sample;
            std::memcpy(&sample, &bytes[i * 2], 2);
            // -32768 becomes exactly -1.0, and 32767 just under 1.
            value = sample / 32768.0;
        }
        // Samples are interleaved by frame: in a stereo file i = 5 belongs to channel 1 of frame
        // 2.
        played.Channels[i % f.Channels].push_back(value);
    }
    return played;
}

ProbedFile Probe(const std::string& path)
{
    ProbedFile probed;
    const base_testing::CommandOutput result = base_testing::RunCommand(
        "ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels,duration_ts -of "
        "default=noprint_wrappers=1 '" + path + "'");
    probed.Output = result.output;
    if (result.status != 0) return probed;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "sample_rate") probed.Rate = static_cast<unsigned>(std::stoul(value));
        if (key == "channels") probed.Channels = static_cast<unsigned>(std::stoul(value));
        if (key == "duration_ts") probed.Frames = std::stoull(value);
    }
    return probed;
}

double ToneAmplitude(const std::vector<double>& x, double rate, double f, size_t from, size_t count)
{
    if (from + count > x.size() || !count) return 0;
    return std::abs(Demodulate(x, rate, f, from, count));
}

double ToneFrequency(const std::vector<double>& x, double rate, double near)
{
    // Three windows allow five half-overlapping positions and so at most four phase advances; the
    // median further down wants at least three.
    if (x.size() < 3 * kWindow) return 0;
    // The loudest window of the signal (the tone may fill only part of it), scanned in steps well inside
    // the window's main lobe.
    size_t loudestAt = 0;
    // Lower than any energy, so even an all-zero signal selects the window at 0.
    double loudest = -1;
    for (size_t from = 0; from + kWindow <= x.size(); from += kWindow / 2) {
        double energy = 0;
        for (size_t n = from; n < from + kWindow; ++n) energy += x[n] * x[n];
        if (energy > loudest) loudest = energy, loudestAt = from;
    }
    // A quarter of a bin, 2.93 Hz at a rate of 48000. A clean tone then lies about half a step
    // from the best point at most, which over a hop of 2048 samples is 1/16 of a turn.
    const double step = rate / kWindow / 4;
    double best = 0, bestLevel = 0, total = 0;
    size_t points = 0;
    for (double f = near * 0.75; f <= near * 1.25; f += step, ++points) {
        const double level = ToneAmplitude(x, rate, f, loudestAt, kWindow);
        total += level;
        if (level > bestLevel) bestLevel = level, best = f;
    }
    // The peak must pass an absolute floor and also stand ten times above the mean of the grid.
    // That mean includes the tone's own main lobe, about sixteen steps, so the searched band has
    // to be much wider than the lobe.
    if (bestLevel < 1e-4 || bestLevel < 10 * total / double(points)) return 0;
    // The phase at `best` advances by 2 pi (f - best) / rate a sample: the median advance between windows
    // half a window apart gives f (the coarse grid keeps an advance under a turn). The median holds through
    // a glitch or two of a player in real time, where the phase jumps once.
    constexpr size_t kHop = kWindow / 2;
    std::vector<double> advances;
    std::complex<double> previous = 0;
    for (size_t from = 0; from + kWindow <= x.size(); from += kHop) {
        const std::complex<double> a = Demodulate(x, rate, best, from, kWindow);
        const bool sounds = std::abs(a) >= bestLevel / 2;  // not the tone's start or end, nor a window without it
        if (sounds && previous != 0.0) advances.push_back(std::arg(a / previous));
        // A quiet window clears `previous`, so an advance is taken only between two neighbouring
        // windows that both sound.
        previous = sounds ? a : 0.0;
    }
    if (advances.size() < 3) return best;
    std::nth_element(advances.begin(), advances.begin() + advances.size() / 2, advances.end());
    // Turns radians per hop into hertz: at 48000 an advance of 0.1 adds 0.1 * 48000 / (2 pi *
    // 2048), about 0.37 Hz.
    return best + advances[advances.size() / 2] * rate / (2 * kPi * kHop);
}

std::vector<std::pair<size_t, size_t>> SoundingStretches(const std::vector<double>& x, double rate)
{
    const size_t gap = static_cast<size_t>(rate / 1000);
    std::vector<std::pair<size_t, size_t>> found;
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::abs(x[i]) <= 1e-3) continue;
        // `second` is one past the last loud sample, so the difference is the number of quiet
        // samples between. At 48000, 47 of them are absorbed, as at a sine's zero crossings, and
        // 48 start a new stretch.
        if (!found.empty() && i - found.back().second < gap)
            found.back().second = i + 1;
        else
            found.push_back({i, i + 1});
    }
    return found;
}

std::vector<double> Sounding(const std::vector<double>& x, double rate)
{
    std::vector<double> joined;
    for (const auto& [from, to] : SoundingStretches(x, rate)) joined.insert(joined.end(), x.begin() + from, x.begin() + to);
    return joined;
}

void WriteToneFile(const std::string& path, unsigned rate, double frequency, double seconds, double amplitude)
{
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] =
            static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * kPi * frequency * double(i) / rate)));
    CWaveFileWriter writer;
    // Write takes bytes, two for each sample: one second at 48000 is 96000 samples and 192000
    // bytes.
    if (writer.Open(path, {2, rate, 16, 16, false, 0, false})) writer.Write(samples.data(), samples.size() * 2);
    writer.Close();
}

} // namespace tools_testing
