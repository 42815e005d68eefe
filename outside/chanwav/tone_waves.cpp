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

constexpr ToneWave kWaves[] = {
    {"FLNoise.wav", FL}, {"FCNoise.wav", FC}, {"FRNoise.wav", FR}, {"SRNoise.wav", SR}, {"RRNoise.wav", RR},
    {"RCNoise.wav", RC}, {"RLNoise.wav", RL}, {"SLNoise.wav", SL}, {"LFENoise.wav", LFE},
    {"Left.wav", FL}, {"Right.wav", FR}, {"FLeft.wav", FL}, {"FCenter.wav", FC}, {"FRight.wav", FR},
    {"SRight.wav", SR}, {"RRight.wav", RR}, {"RCenter.wav", RC}, {"RCENTER.wav", RC}, {"RLeft.wav", RL},
    {"SLeft.wav", SL},
    {"LEISURE_3DHEADPHONE_OFF_L.wav", FL}, {"LEISURE_3DHEADPHONE_OFF_R.wav", FR},
    {"LEISURE_3DHEADPHONE_ON_FRONTL.wav", FL}, {"LEISURE_3DHEADPHONE_ON_FRONTC.wav", FC},
    {"LEISURE_3DHEADPHONE_ON_FRONTR.wav", FR}, {"LEISURE_3DHEADPHONE_ON_SIDER.wav", SR},
    {"LEISURE_3DHEADPHONE_ON_REARR.wav", RR}, {"LEISURE_3DHEADPHONE_ON_REARC.wav", RC},
    {"LEISURE_3DHEADPHONE_ON_REARL.wav", RL}, {"LEISURE_3DHEADPHONE_ON_SIDEL.wav", SL},
    {"LEISURE_3DVIRTUAL_OFF.wav", FL | FR}, {"LEISURE_3DHEADPHONE_OFF.wav", FL | FR},
    {"LEISURE_3DHEADPHONE_ON.wav", FL | FR}, {"LEISURE_3DVIRTUAL_ON.wav", FL | FR},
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
    const size_t frames = static_cast<size_t>(kToneSeconds * kToneRate);
    std::vector<int16_t> interleaved(frames * channels);
    WORD channel = 0;
    for (DWORD bit = 1; bit != 0 && channel < channels; bit <<= 1) {
        if (!(wave.mask & bit)) continue;
        std::vector<double> noise = Noise(frames, std::countr_zero(bit) + 1);
        if (bit == SPEAKER_LOW_FREQUENCY) LowPass(noise, kLfeCornerHz);
        const std::vector<int16_t> samples = Quantised(noise);
        for (size_t i = 0; i < frames; ++i) interleaved[i * channels + channel] = samples[i];
        ++channel;
    }
    CWaveFileWriter writer;
    return writer.Open(folder / wave.name, {channels, kToneRate, 16, 16, false, wave.mask, true}) &&
           writer.Write(interleaved.data(), interleaved.size() * sizeof(int16_t)) && writer.Close();
}

} // namespace chanwav
