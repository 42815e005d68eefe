#include "driver/effects/limiter_node.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

constexpr float LimiterCeiling = 0.98f;
constexpr float ReleaseSnap = 0.995f;
constexpr float SilenceThreshold = 1e-8f;
constexpr float AttackSeconds = 0.005f;
constexpr float ReleaseSeconds = 0.05f;
// The lowest gain an attack may leave: the smallest normal single-precision value.
constexpr float LowestGain = FLT_MIN;
static_assert(std::bit_cast<ULONG>(LimiterCeiling) == 0x3F7AE148);
static_assert(std::bit_cast<ULONG>(ReleaseSnap) == 0x3F7EB852);
static_assert(std::bit_cast<ULONG>(SilenceThreshold) == 0x322BCC77);
static_assert(std::bit_cast<ULONG>(AttackSeconds) == 0x3BA3D70A);
static_assert(std::bit_cast<ULONG>(ReleaseSeconds) == 0x3D4CCCCD);
static_assert(std::bit_cast<ULONG>(LowestGain) == 0x00800000);

// A sample's magnitude as the bits of a non-negative float, NaN as 0: a comparison never takes a NaN as a
// peak. Among such values the order of the bits, as signed integers, is the order of the floats, and a
// peak of those vectorises with the base instruction set, where one of floats, for their NaNs, does not.
int32_t MagnitudeBits(float value)
{
    const int32_t bits = std::bit_cast<int32_t>(value) & 0x7FFFFFFF;
    return bits > 0x7F800000 ? 0 : bits;
}

constexpr ULONG kPeakStretch = 16;

int32_t PeakBits(const float* values, ULONG count)
{
    int32_t peak = 0;
    for (ULONG i = 0; i < count; ++i) peak = std::max(peak, MagnitudeBits(values[i]));
    return peak;
}

}  // namespace

CLimiterNode::CLimiterNode(NTSTATUS* status, INodeOutput* upstream) : CChainNode(upstream)
{
    if (InputFormat.SampleType != SampleTypeFloat) {
        *status = STATUS_NOT_SUPPORTED;
        return;
    }
    *status = STATUS_SUCCESS;
    OutputFormat = InputFormat;
    SetRateAll(InputFormat.SampleRate);
}

void CLimiterNode::SetRateAll(ULONG rate)
{
    for (LimiterChannel& channel : ChannelStates) SetRate(channel, rate);
    ResetPending.store(true);
}

void CLimiterNode::SetRate(LimiterChannel& channel, ULONG rate)
{
    const ULONG lookAhead = rate * 3 / 1000;
    // The delay line holds 3 ms at 192000 Hz; a rate outside what it can hold must not index past it
    // (nor wrap at 0).
    channel.LookAhead = lookAhead < 1 ? 1 : lookAhead > LimiterDelayCapacity ? LimiterDelayCapacity : lookAhead;
    channel.AttackStep = 1.0f / (static_cast<float>(rate) * AttackSeconds);
    channel.ReleaseStep = 1.0f / (static_cast<float>(rate) * ReleaseSeconds);
    channel.Gain = 1.0f;
}

void CLimiterNode::ResetChannel(LimiterChannel& channel)
{
    for (float& entry : channel.DelayLine) entry = 0.0f;
    channel.WriteIndex = 0;
    channel.Gain = 1.0f;
}

NTSTATUS CLimiterNode::SetState(KSSTATE state)
{
    // Each run starts with empty delay lines and unity gains.
    if (Downstream != nullptr && state == KSSTATE_RUN) ResetPending.store(true);
    return CChainNode::SetState(state);
}

NTSTATUS CLimiterNode::OnRateChange(const SampleFormat& input)
{
    SetRateAll(input.SampleRate);
    return STATUS_SUCCESS;
}

void CLimiterNode::Process(RenderBuffer& buffer)
{
    if (ResetPending.exchange(false)) {
        for (LimiterChannel& channel : ChannelStates) ResetChannel(channel);
    }
    CChainNode::Process(buffer);
}

void CLimiterNode::ProcessChannel(ULONG position, float* block, ULONG frames)
{
    TrackPeaks(ChannelStates[position], block, frames);
}

LimiterPeaks CLimiterNode::FindPeaks(const LimiterChannel& channel, const float* x, ULONG n)
{
    const ULONG L = channel.LookAhead;
    const ULONG older = L - static_cast<ULONG>(channel.WriteIndex);
    const float* const parts[] = {channel.DelayLine + channel.WriteIndex, channel.DelayLine, x};
    const ULONG ends[] = {older, L, L + n};
    // The peak of the window's positions [from, to), and the first of them that holds `peak`.
    const auto peakOf = [&](ULONG from, ULONG to) {
        int32_t peak = 0;
        for (ULONG part = 0, start = 0; part < 3; start = ends[part++]) {
            const ULONG a = std::max(from, start), b = std::min(to, ends[part]);
            if (a < b) peak = std::max(peak, PeakBits(parts[part] + (a - start), b - a));
        }
        return peak;
    };
    const auto firstOf = [&](int32_t peak, ULONG from, ULONG to) {
        for (ULONG part = 0, start = 0; part < 3; start = ends[part++]) {
            const ULONG a = std::max(from, start), b = std::min(to, ends[part]);
            // Stretches without it are passed over by their peak, which vectorises as the search does not.
            const float* values = parts[part] - start;
            for (ULONG k = a; k < b; k += kPeakStretch) {
                const ULONG end = std::min(b, k + kPeakStretch);
                if (PeakBits(values + k, end - k) != peak) continue;
                while (MagnitudeBits(values[k]) != peak) ++k;
                return k;
            }
        }
        return from;
    };
    const int32_t leaving = peakOf(0, n);
    const int32_t staying = peakOf(n, L + n);
    LimiterPeaks peaks;
    peaks.Leaving = std::bit_cast<float>(leaving);
    peaks.LeavingAt = leaving ? firstOf(leaving, 0, n) : 0;
    peaks.Peak = std::bit_cast<float>(std::max(leaving, staying));
    peaks.At = staying > leaving ? firstOf(staying, n, L + n) : peaks.LeavingAt;
    return peaks;
}

void CLimiterNode::TrackPeaks(LimiterChannel& channel, float* x, ULONG n)
{
    if (n == 0) return;
    const ULONG L = channel.LookAhead;
    float m = channel.Gain;

    const LimiterPeaks peaks = FindPeaks(channel, x, n);
    const float F = peaks.Peak, G = peaks.Leaving;
    ULONG E = peaks.At;
    const ULONG D = peaks.LeavingAt;

    bool pass = false;
    float a = 0.0f;
    if (m == 1.0f && F < 1.0f) {
        pass = true;
    } else if (F > 1.0f) {
        if (G < SilenceThreshold) {
            m = LimiterCeiling / F;
            a = 0.0f;
        } else if (m * F > 1.0f) {
            const float Df = static_cast<float>(D);
            const float Ef = static_cast<float>(E);
            if (G / Df > F / Ef && m * G > LimiterCeiling) {
                a = (LimiterCeiling / G - m) / Df;
                E = D;
            } else {
                a = (LimiterCeiling / F - m) / Ef;
            }
            if (std::fabs(a) > channel.AttackStep) a = -channel.AttackStep;
        } else {
            a = (static_cast<float>(E) * channel.ReleaseStep + m) * F < LimiterCeiling ? 0.5f * channel.ReleaseStep
                                                                                         : 0.0f;
        }
    } else if (m < 1.0f) {
        a = (1.0f - m) / static_cast<float>(n);
        if (a > channel.ReleaseStep) a = channel.ReleaseStep;
    }

    LONG w = channel.WriteIndex;
    if (pass || a == 0.0f) {
        // One gain for the whole block: the ring is walked a stretch at a time, each a plain loop.
        for (ULONG i = 0; i < n;) {
            const ULONG run = std::min(n - i, L - static_cast<ULONG>(w));
            float* line = channel.DelayLine + w;
            float* out = x + i;
            if (pass) {
                for (ULONG k = 0; k < run; ++k) {
                    const float y = line[k];
                    line[k] = out[k];
                    out[k] = y;
                }
            } else {
                for (ULONG k = 0; k < run; ++k) {
                    const float y = line[k];
                    line[k] = out[k];
                    out[k] = y * m;
                }
            }
            i += run;
            w += static_cast<LONG>(run);
            if (w == static_cast<LONG>(L)) w = 0;
        }
    } else {
        for (ULONG i = 0; i < n; ++i) {
            const float y = channel.DelayLine[w];
            channel.DelayLine[w] = x[i];
            if (++w == static_cast<LONG>(L)) w = 0;
            if (a == 0.0f) {
                x[i] = y * m;
            } else if (a > 0.0f) {
                x[i] = y * m;
                m = m + a;
                if (m >= ReleaseSnap) {
                    m = 1.0f;
                    a = 0.0f;
                }
            } else {
                x[i] = y * m;
                if (i > E) a = 0.0f;
                m = m + a;
            }
        }
    }
    channel.WriteIndex = w;
    if (m < 0.0f) m = LowestGain;
    channel.Gain = m;
}
