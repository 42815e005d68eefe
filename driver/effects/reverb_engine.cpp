#include "driver/effects/reverb_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "driver/engine/rounding.h"

namespace {

constexpr ULONG ReverbPoolTag = kernel_host::PoolTag("EnFX");
constexpr float AllPassGain = 0.7f;

// The recursive per-sample loops (all-passes, echo, combs) would otherwise settle on the smallest
// denormal, which the portable kernels' float mode does not flush.
inline float Flush(float v) { return std::fabs(v) < 1e-30f ? 0.0f : v; }

inline float Mix(float w, float old, float next) { return w * old + (1.0f - w) * next; }

}  // namespace

float ReverbFilterState::Run(const ReverbFilterRecord& r, float x)
{
    float y;
    if (r.A2 == 0.0f && r.B2 == 0.0f && r.A1 == 0.0f && r.B1 == 0.0f) {
        y = r.B0 == 1.0f ? x : r.B0 * x;
    } else {
        const float u = x + r.A1 * S1 + r.A2 * S2 + (1.0f - r.A1 - r.A2);
        y = r.B0 * u + r.B1 * S1 + r.B2 * S2 - (r.B0 + r.B1 + r.B2);
        S2 = S1;
        S1 = u;
    }
    return r.Gain == 1.0f ? y : y * r.Gain;
}

ULONG ReverbNextPrime(ULONG n)
{
    ULONG m = n | 1u;
    auto composite = [](ULONG v) {
        for (ULONG d = 3; d * d <= v; d += 2) {
            if (v % d == 0) return true;
        }
        return false;
    };
    while (m > 3 && composite(m)) m += 2;
    return m;
}

bool CReverbNetwork::Configure(const ReverbConfig& c)
{
    if (m_Configured && c == m_Config) {
        return true;
    }
    ReleaseBuffers();
    m_Config = c;
    m_Current = ReverbNetworkParams{};
    const ULONG rate = c.Rate;
    const ULONG reflection = (static_cast<ULONG>(TruncateToInt(0.2f * static_cast<float>(rate))) + 131) & ~3u;
    struct Plan {
        ReverbLine* line;
        ULONG length;
    } plan[] = {
        {&m_InputLine, Ceil4(c.InputLineLength)},
        {&m_LateLine, Ceil4(c.ReflectionBase + c.OneSecond)},
        {&m_Reflection[0], reflection},
        {&m_Reflection[1], reflection},
        {&m_Reflection[2], reflection},
        {&m_Reflection[3], reflection},
        {&m_Fdn[0], (c.FdnLength[0] + 131) & ~3u},
        {&m_Fdn[1], (c.FdnLength[1] + 131) & ~3u},
        {&m_Fdn[2], (c.FdnLength[2] + 131) & ~3u},
        {&m_Fdn[3], (c.FdnLength[3] + 131) & ~3u},
        {&m_Diffuser[0], (c.OneSecond + 131) & ~3u},
        {&m_Diffuser[1], (c.OneSecond + 131) & ~3u},
        {&m_Echo, Ceil4(static_cast<ULONG>(TruncateToInt(0.25f * static_cast<float>(rate))))},
        {&m_Mod, Ceil4(c.FourSeconds)},
        {&m_AllPass[0], ReverbNextPrime(static_cast<ULONG>(std::uint64_t{rate} * 1051 / 48000))},
        {&m_AllPass[1], ReverbNextPrime(static_cast<ULONG>(std::uint64_t{rate} * 337 / 48000))},
    };
    size_t floats = ReverbMaxFrames;
    for (const Plan& p : plan) floats += Ceil4(p.length);
    auto* block = static_cast<float*>(
        AllocateZeroedPool(NonPagedPool, floats * sizeof(float) + 15, ReverbPoolTag));
    if (block == nullptr) {
        return false;
    }
    m_Allocation = block;
    m_Lines = reinterpret_cast<float*>((reinterpret_cast<std::uintptr_t>(block) + 15) & ~std::uintptr_t{15});
    m_LineFloats = floats;
    float* next = m_Lines;
    m_Feed = next;
    next += ReverbMaxFrames;
    for (const Plan& p : plan) {
        *p.line = ReverbLine{next, std::max(p.length, ULONG{1}), 0};
        next += Ceil4(p.length);
    }
    m_State = FilterStates{};
    m_NextState = FilterStates{};
    m_PendingValid = false;
    m_Fading = false;
    m_FadeBlock = -1;
    m_FadeCount = 0;
    m_ModPhase = 0.0f;
    m_InputPresentBefore = false;
    m_Configured = true;
    return true;
}

void CReverbNetwork::Clear()
{
    if (!m_Configured) {
        return;
    }
    std::memset(m_Lines, 0, m_LineFloats * sizeof(float));
    m_State = FilterStates{};
    m_NextState = FilterStates{};
    m_InputPresentBefore = false;
}

void CReverbNetwork::ReleaseBuffers()
{
    if (m_Allocation != nullptr) {
        DriverFree(m_Allocation);
    }
    m_Allocation = nullptr;
    m_Lines = nullptr;
    m_LineFloats = 0;
    m_Configured = false;
}

void CReverbNetwork::SetParameters(const ReverbNetworkParams& set, bool immediate)
{
    if (immediate) {
        m_Current = set;
    } else {
        m_Pending = set;
        m_PendingValid = true;
    }
}

size_t CReverbNetwork::CountDenormals() const
{
    auto denormal = [](float v) { return std::fpclassify(v) == FP_SUBNORMAL; };
    size_t count = 0;
    for (size_t i = 0; i < m_LineFloats; ++i) count += denormal(m_Lines[i]);
    const float* states = reinterpret_cast<const float*>(&m_State);
    for (size_t i = 0; i < sizeof(FilterStates) / sizeof(float); ++i) count += denormal(states[i]);
    return count + denormal(m_ModPhase);
}

float CReverbNetwork::Weight(LONG block, ULONG frame) const
{
    return block == m_FadeBlock ? static_cast<float>(m_FadeCount - static_cast<LONG>(frame)) / ReverbFadeFrames
                                : 1.0f;
}

void CReverbNetwork::ResetNextState(LONG block)
{
    switch (block) {
    case 0: m_NextState.InLow.Reset(); m_NextState.InHigh.Reset(); break;
    case 5: case 6: case 7: case 8: m_NextState.Fdn[block - 5].Reset(); break;
    case 9: for (auto& s : m_NextState.Segment) s.Reset(); break;
    case 10: case 11: m_NextState.Diffuser[block - 10].Reset(); break;
    default: break;
    }
}

void CReverbNetwork::CompleteBlock(LONG block)
{
    ReverbNetworkParams& c = m_Current;
    const ReverbNetworkParams& n = m_Next;
    switch (block) {
    case 0:
        c.InputLowPass = n.InputLowPass;
        c.InputHighPass = n.InputHighPass;
        m_State.InLow = m_NextState.InLow;
        m_State.InHigh = m_NextState.InHigh;
        break;
    case 1: case 2: case 3: case 4: c.Reflection[block - 1] = n.Reflection[block - 1]; break;
    case 5: case 6: case 7: case 8:
        c.Fdn[block - 5] = n.Fdn[block - 5];
        m_State.Fdn[block - 5] = m_NextState.Fdn[block - 5];
        break;
    case 9:
        std::copy(std::begin(n.SegmentSource), std::end(n.SegmentSource), c.SegmentSource);
        std::copy(std::begin(n.SegmentFilter), std::end(n.SegmentFilter), c.SegmentFilter);
        std::copy(std::begin(m_NextState.Segment), std::end(m_NextState.Segment), m_State.Segment);
        break;
    case 10: case 11:
        c.Diffuser[block - 10] = n.Diffuser[block - 10];
        m_State.Diffuser[block - 10] = m_NextState.Diffuser[block - 10];
        break;
    case 12:
        c.EchoLength = n.EchoLength;
        c.EchoFeedback = n.EchoFeedback;
        c.EchoMix = n.EchoMix;
        break;
    case 13:
        c.ModPeriod = n.ModPeriod;
        c.ModDepth = n.ModDepth;
        break;
    default: break;
    }
}

void CReverbNetwork::InputStage(const float* x, bool present, ULONG frames)
{
    ReverbLine& line = m_InputLine;
    if (!present && m_InputPresentBefore) {
        const ULONG n = std::min(m_Current.Reflection[0].Tap0, frames);
        for (ULONG j = 0; j < n; ++j) {
            line.Back(line.Index, n - j) *= static_cast<float>(n - j) / static_cast<float>(n);
        }
        m_State.InLow.Reset();
        m_State.InHigh.Reset();
        m_NextState.InLow.Reset();
        m_NextState.InHigh.Reset();
    }
    const bool fading = m_FadeBlock == 0;
    for (ULONG j = 0; j < frames; ++j) {
        const float in = present ? x[j] : 0.0f;
        float y = m_State.InHigh.Run(m_Current.InputHighPass, m_State.InLow.Run(m_Current.InputLowPass, in));
        if (fading) {
            const float yn = m_NextState.InHigh.Run(m_Next.InputHighPass, m_NextState.InLow.Run(m_Next.InputLowPass, in));
            y = Mix(Weight(0, j), y, yn);
        }
        line.At(line.Index + j) = y;
    }
    if (present && !m_InputPresentBefore) {
        for (ULONG j = 0; j < frames; ++j) {
            line.At(line.Index + j) *= static_cast<float>(j) / static_cast<float>(frames);
        }
    }
    line.Index = (line.Index + frames) % line.Length;
}

void CReverbNetwork::Reflections(float* const* outputs, float* late, ULONG frames)
{
    ReverbLine& in = m_InputLine;
    const ULONG start = (in.Index + in.Length - frames) % in.Length;
    std::fill(late, late + frames, 0.0f);
    for (ULONG i = 0; i < 4; ++i) {
        ReverbLine& comb = m_Reflection[i];
        const ReverbReflection& c = m_Current.Reflection[i];
        const ReverbReflection& x = m_Next.Reflection[i];
        const bool fading = m_FadeBlock == static_cast<LONG>(1 + i);
        float* out = outputs[i];
        for (ULONG j = 0; j < frames; ++j) {
            const ULONG n = start + j;
            float v = in.Back(n, c.Tap0) + in.Back(n, c.Tap1) + c.CombCoef * comb.Back(comb.Index, c.CombLength);
            float o = c.Gain * v;
            float l = in.Back(n, c.Tap0);
            if (fading) {
                const float w = Weight(1 + static_cast<LONG>(i), j);
                const float vn =
                    in.Back(n, x.Tap0) + in.Back(n, x.Tap1) + x.CombCoef * comb.Back(comb.Index, x.CombLength);
                o = Mix(w, o, x.Gain * vn);
                l = Mix(w, l, in.Back(n, x.Tap0));
                v = Mix(w, v, vn);
            }
            comb.At(comb.Index) = Flush(v);
            comb.Index = (comb.Index + 1) % comb.Length;
            out[j] += o;
            late[j] += l;
        }
    }
}

void CReverbNetwork::LateFeed(const float* late, ULONG frames)
{
    const bool fadeEcho = m_FadeBlock == 12;
    const bool fadeMod = m_FadeBlock == 13;
    ReverbLine& mod = m_Mod;
    auto modulated = [&mod](float phase, float depth) {
        const float s = phase < 0.25f ? 8.0f * phase * phase : 8.0f * phase - 8.0f * phase * phase - 1.0f;
        float e = static_cast<float>(mod.Index) - s * depth;
        if (e < 0.0f) e += static_cast<float>(mod.Length);
        const ULONG k = static_cast<ULONG>(e);
        const float f = e - static_cast<float>(k);
        return (1.0f - f) * mod.Back(k, 1) + f * mod.At(k);
    };
    auto step = [](float period) { return period > 1.0f ? 1.0f / period : 1.0f; };
    for (ULONG j = 0; j < frames; ++j) {
        mod.At(mod.Index) = late[j];
        float out = modulated(m_ModPhase, m_Current.ModDepth);
        float advance = step(m_Current.ModPeriod);
        if (fadeMod) {
            const float w = Weight(13, j);
            out = Mix(w, out, modulated(m_ModPhase, m_Next.ModDepth));
            advance = Mix(w, advance, step(m_Next.ModPeriod));
        }
        m_ModPhase += advance;
        if (m_ModPhase >= 0.75f) m_ModPhase -= 1.0f;
        mod.Index = (mod.Index + 1) % mod.Length;

        ReverbLine& echo = m_Echo;
        float e = m_Current.EchoFeedback * echo.Back(echo.Index, m_Current.EchoLength);
        float added = m_Current.EchoMix != 0.0f ? m_Current.EchoMix * e : 0.0f;
        if (fadeEcho) {
            const float w = Weight(12, j);
            const float en = m_Next.EchoFeedback * echo.Back(echo.Index, m_Next.EchoLength);
            added = Mix(w, added, m_Next.EchoMix * en);
            e = Mix(w, e, en);
        }
        echo.At(echo.Index) = Flush(out + e);
        echo.Index = (echo.Index + 1) % echo.Length;
        out += added;

        for (ReverbLine& ap : m_AllPass) {
            const float d = ap.Data[ap.Index];
            const float u = Flush(out + AllPassGain * d);
            ap.Data[ap.Index] = u;
            out = d - AllPassGain * u;
            ap.Index = (ap.Index + 1) % ap.Length;
        }
        m_LateLine.At(m_LateLine.Index) = out;
        m_LateLine.Index = (m_LateLine.Index + 1) % m_LateLine.Length;
    }
}

void CReverbNetwork::NetworkLines(float* const* outputs, ULONG frames)
{
    ReverbLine& late = m_LateLine;
    const ULONG start = (late.Index + late.Length - frames) % late.Length;
    for (ULONG j = 0; j < frames; ++j) {
        const ULONG n = start + j;
        float t[4];
        for (ULONG i = 0; i < 4; ++i) {
            ReverbLine& line = m_Fdn[i];
            const float oldest = line.Data[line.Index];
            const ReverbFdnLine& c = m_Current.Fdn[i];
            t[i] = m_State.Fdn[i].Run(c.Damp, oldest) + c.DiffA * late.Back(n, c.TapA) + c.DiffB * late.Back(n, c.TapB);
            float o = c.OutGain * t[i];
            if (m_FadeBlock == static_cast<LONG>(5 + i)) {
                const ReverbFdnLine& x = m_Next.Fdn[i];
                const float w = Weight(5 + static_cast<LONG>(i), j);
                const float tn = m_NextState.Fdn[i].Run(x.Damp, oldest) + x.DiffA * late.Back(n, x.TapA) +
                                 x.DiffB * late.Back(n, x.TapB);
                o = Mix(w, o, x.OutGain * tn);
                t[i] = Mix(w, t[i], tn);
            }
            outputs[i][j] += o;
        }
        const float half = 0.5f * (t[0] + t[1] + t[2] + t[3]);
        for (ULONG i = 0; i < 4; ++i) {
            ReverbLine& line = m_Fdn[i];
            line.Data[line.Index] = Flush(t[i] - half + m_Feed[j]);
            line.Index = (line.Index + 1) % line.Length;
        }
    }
}

void CReverbNetwork::Diffusers(float* const* outputs, ULONG frames)
{
    ReverbLine& late = m_LateLine;
    const ULONG start = (late.Index + late.Length - frames) % late.Length;
    const ULONG q = m_Config.OneSecond / 4;
    for (ULONG s = 0; s < 3; ++s) {
        const ULONG g = Ceil4(m_Config.ReflectionBase + (s + 1) * q);
        for (ULONG j = 0; j < frames; ++j) {
            const ULONG n = start + j;
            float y = m_State.Segment[s].Run(m_Current.SegmentFilter[s], late.Back(n, m_Current.SegmentSource[s]));
            if (m_FadeBlock == 9) {
                y = Mix(Weight(9, j), y,
                        m_NextState.Segment[s].Run(m_Next.SegmentFilter[s], late.Back(n, m_Next.SegmentSource[s])));
            }
            late.Back(n, g) = y;
        }
    }
    for (ULONG j = 0; j < frames; ++j) {
        const ULONG n = start + j;
        m_Feed[j] = 0.0f;
        for (ULONG d = 0; d < 2; ++d) {
            ReverbLine& line = m_Diffuser[d];
            auto run = [&](const ReverbDiffuser& p, ReverbFilterState& state, float& feed, float& damped) {
                float t = late.Back(n, p.Tap[0]) + late.Back(n, p.Tap[1]) + late.Back(n, p.Tap[2]) +
                          late.Back(n, p.Tap[3]);
                feed = p.FeedScale * t;
                t = p.Scale * t + line.Back(line.Index, p.Length);
                damped = state.Run(p.Damp, t);
                return p.OutGain * t;
            };
            float feed, damped;
            float o = run(m_Current.Diffuser[d], m_State.Diffuser[d], feed, damped);
            if (m_FadeBlock == static_cast<LONG>(10 + d)) {
                float feedNext, dampedNext;
                const float w = Weight(10 + static_cast<LONG>(d), j);
                o = Mix(w, o, run(m_Next.Diffuser[d], m_NextState.Diffuser[d], feedNext, dampedNext));
                feed = Mix(w, feed, feedNext);
                damped = Mix(w, damped, dampedNext);
            }
            m_Feed[j] = feed;
            line.At(line.Index) = Flush(damped);
            line.Index = (line.Index + 1) % line.Length;
            outputs[d][j] += o;
        }
    }
}

void CReverbNetwork::Step(const float* input, bool present, float* const* outputs, ULONG frames)
{
    if (!m_Configured || frames == 0) {
        return;
    }
    frames = std::min(frames, ReverbMaxFrames);
    if (m_PendingValid && !m_Fading) {
        m_Next = m_Pending;
        m_PendingValid = false;
        m_FadeBlock = 0;
        m_Fading = true;
        m_FadeCount = ReverbFadeFrames;
        ResetNextState(0);
    }
    present = present && input != nullptr;
    float late[ReverbMaxFrames];
    InputStage(input, present, frames);
    Reflections(outputs, late, frames);
    LateFeed(late, frames);
    NetworkLines(outputs, frames);
    Diffusers(outputs, frames);
    m_InputPresentBefore = present;
    if (m_Fading) {
        m_FadeCount -= static_cast<LONG>(frames);
        if (m_FadeCount <= 0) {
            CompleteBlock(m_FadeBlock);
            if (++m_FadeBlock == ReverbFadeBlocks) {
                m_Fading = false;
                m_FadeBlock = -1;
            } else {
                m_FadeCount = ReverbFadeFrames;
                ResetNextState(m_FadeBlock);
            }
        }
    }
}

bool CReverbEngine::Configure(ULONG rate, ULONG outputs)
{
    m_Conversion.Config = MakeReverbConfig(rate, outputs);
    return m_Network.Configure(m_Conversion.Config);
}

void CReverbEngine::ApplyParameters(ReverbEngineParams& block, bool immediate)
{
    ConvertReverbParameters(m_Conversion, m_Converted, block);
    m_Network.SetParameters(m_Converted, immediate);
    m_DecayFrames =
        static_cast<ULONG>(TruncateToInt(static_cast<float>(m_Conversion.Config.Rate) * block.DecayTime));
}

bool CReverbEngine::Process(const float* input, bool present, float* const* outputs, ULONG frames)
{
    if (!m_Network.IsConfigured()) {
        return false;
    }
    for (ULONG done = 0; done < frames;) {
        const ULONG n = std::min(frames - done, ReverbMaxFrames);
        float* const part[4] = {outputs[0] + done, outputs[1] + done, outputs[2] + done, outputs[3] + done};
        m_Network.Step(input != nullptr ? input + done : nullptr, present, part, n);
        done += n;
    }
    if (present) {
        m_SilentFrames = 0;
        return true;
    }
    m_SilentFrames += frames;
    return m_SilentFrames <= m_DecayFrames;
}
