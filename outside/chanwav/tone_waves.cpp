#include "outside/chanwav/tone_waves.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/ks/wave_format.h"
#include "platform/wavefile/wave_file.h"

namespace chanwav {

namespace {

constexpr DWORD FL = SPEAKER_FRONT_LEFT, FR = SPEAKER_FRONT_RIGHT, FC = SPEAKER_FRONT_CENTER,
                LFE = SPEAKER_LOW_FREQUENCY, RL = SPEAKER_BACK_LEFT, RR = SPEAKER_BACK_RIGHT,
                RC = SPEAKER_BACK_CENTER, SL = SPEAKER_SIDE_LEFT, SR = SPEAKER_SIDE_RIGHT;

constexpr DWORD L = 1, R = 2, LR = 3, None = 0;
// The demonstrations' positions at the times the consoles' demonstration steps expect them: without 3D the
// speaker or headphone side itself (both at the markers), with 3D the side of the position around the head.
constexpr DemoStretch kHeadphonesWithout3D[] = {{0, R}, {11178, LR}, {16767, L}, {33534, LR}, {39123, R}, {44712, None}};
constexpr DemoStretch kStereoWithout3D[] = {{0, L}, {5589, LR}, {11178, R}, {27945, LR}, {33534, L}, {44712, None}};
// Side right, rear right, rear centre, rear left, side left, front left, front centre, front right.
constexpr DemoStretch kHeadphonesWith3D[] = {{0, R},      {5589, R},  {11178, LR}, {16767, L},   {22356, L},
                                             {27945, L},  {33534, LR}, {39123, R}, {44712, None}};
// Front left, front centre, front right, side right, rear right, rear centre, rear left, side left.
constexpr DemoStretch kStereoWith3D[] = {{0, L},      {5589, LR}, {11178, R},  {16767, R},  {22356, R},
                                         {27945, LR}, {33534, L}, {39123, L},  {44712, None}};

constexpr ToneWave kWaves[] = {
    {"FLNoise.wav", FL}, {"FCNoise.wav", FC}, {"FRNoise.wav", FR}, {"SRNoise.wav", SR}, {"RRNoise.wav", RR},
    {"RCNoise.wav", RC}, {"RLNoise.wav", RL}, {"SLNoise.wav", SL}, {"LFENoise.wav", LFE},
    {"Left.wav", FL}, {"Right.wav", FR}, {"FLeft.wav", FL}, {"FCenter.wav", FC}, {"FRight.wav", FR},
    {"SRight.wav", SR}, {"RRight.wav", RR}, {"RCenter.wav", RC}, {"RCENTER.wav", RC}, {"RLeft.wav", RL},
    {"SLeft.wav", SL},
    // The redirection test plays on a device's own speakers, whatever its layout: both fronts.
    {"WENTest.wav", FL | FR},
    // The Studio effects editor's test wave, in the Studio's own "WaveFile" folder.
    {"SDTest.wav", FL | FR},
    {"LEISURE_3DHEADPHONE_OFF_L.wav", FL}, {"LEISURE_3DHEADPHONE_OFF_R.wav", FR},
    {"LEISURE_3DHEADPHONE_ON_FRONTL.wav", FL}, {"LEISURE_3DHEADPHONE_ON_FRONTC.wav", FC},
    {"LEISURE_3DHEADPHONE_ON_FRONTR.wav", FR}, {"LEISURE_3DHEADPHONE_ON_SIDER.wav", SR},
    {"LEISURE_3DHEADPHONE_ON_REARR.wav", RR}, {"LEISURE_3DHEADPHONE_ON_REARC.wav", RC},
    {"LEISURE_3DHEADPHONE_ON_REARL.wav", RL}, {"LEISURE_3DHEADPHONE_ON_SIDEL.wav", SL},
    {"LEISURE_3DVIRTUAL_OFF.wav", FL | FR, kStereoWithout3D}, {"LEISURE_3DHEADPHONE_OFF.wav", FL | FR, kHeadphonesWithout3D},
    {"LEISURE_3DHEADPHONE_ON.wav", FL | FR, kHeadphonesWith3D}, {"LEISURE_3DVIRTUAL_ON.wav", FL | FR, kStereoWith3D},
    {"ARCADE_3DInteractive.wav", FC, {}, true},
};

// The LFE's noise stays below this: what a subwoofer is fed.
constexpr double kLfeCornerHz = 120.0;

// Gaussian noise from a fixed seed per channel (the build writes the same files every time).
std::vector<double> Noise(size_t frames, uint64_t seed)
{
    uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    const auto uniform = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;  // (0, 1)
    };
    std::vector<double> noise(frames);
    for (size_t i = 0; i < frames; i += 2) {
        const double radius = std::sqrt(-2.0 * std::log(uniform())), angle = 2 * M_PI * uniform();
        noise[i] = radius * std::cos(angle);
        if (i + 1 < frames) noise[i + 1] = radius * std::sin(angle);
    }
    return noise;
}

// Four one-pole low-passes in a row: 24 dB per octave above the corner.
void LowPass(std::vector<double>& signal, double cornerHz)
{
    const double a = std::exp(-2 * M_PI * cornerHz / kToneRate);
    for (int pass = 0; pass < 4; ++pass) {
        double state = 0;
        for (double& v : signal) v = state = (1 - a) * v + a * state;
    }
}

// Scaled to the RMS level, then rounded to 16 bits.
std::vector<int16_t> Quantised(const std::vector<double>& signal)
{
    double power = 0;
    for (double v : signal) power += v * v;
    const double gain = 32768.0 * std::pow(10.0, kToneRmsDb / 20) / std::sqrt(power / static_cast<double>(signal.size()));
    std::vector<int16_t> samples(signal.size());
    for (size_t i = 0; i < signal.size(); ++i)
        samples[i] = static_cast<int16_t>(std::clamp(std::lround(signal[i] * gain), -32768L, 32767L));
    return samples;
}

} // namespace

std::span<const ToneWave> ToneWaves() { return kWaves; }

bool WriteToneWave(const ToneWave& wave, const std::filesystem::path& folder)
{
    const WORD channels = static_cast<WORD>(std::popcount(wave.mask));
    const size_t frames = static_cast<size_t>((wave.stretches.empty() ? kToneSeconds : kDemoSeconds) * kToneRate);
    std::vector<int16_t> interleaved(frames * channels);
    WORD channel = 0;
    for (DWORD bit = 1; bit != 0 && channel < channels; bit <<= 1) {
        if (!(wave.mask & bit)) continue;
        std::vector<double> noise = Noise(frames, std::countr_zero(bit) + 1);
        if (bit == SPEAKER_LOW_FREQUENCY) LowPass(noise, kLfeCornerHz);
        std::vector<int16_t> samples = Quantised(noise);
        // A demonstration's side is silent where its stretch does not sound on it.
        for (size_t s = 0; s < wave.stretches.size(); ++s) {
            if (wave.stretches[s].sides & (1u << channel)) continue;
            const size_t from = static_cast<size_t>(wave.stretches[s].startMs) * kToneRate / 1000;
            const size_t to = s + 1 < wave.stretches.size() ? static_cast<size_t>(wave.stretches[s + 1].startMs) * kToneRate / 1000 : frames;
            std::fill(samples.begin() + static_cast<std::ptrdiff_t>(std::min(from, frames)),
                      samples.begin() + static_cast<std::ptrdiff_t>(std::min(to, frames)), int16_t{0});
        }
        for (size_t i = 0; i < frames; ++i) interleaved[i * channels + channel] = samples[i];
        ++channel;
    }
    CWaveFileWriter writer;
    return writer.Open(folder / wave.name, {channels, kToneRate, 16, 16, false, wave.plainHeader ? 0 : wave.mask, !wave.plainHeader}) &&
           writer.Write(interleaved.data(), interleaved.size() * sizeof(int16_t)) && writer.Close();
}

} // namespace chanwav
