/*
 * Runs the reverb as a chain of delay lines sharing one allocation, and glides from one parameter
 * set to the next. Each Step filters the input into its line, draws reflections from it, passes
 * their sum through modulation, echo and two all-passes into the late line, and lets the feedback
 * lines and diffusers read that line. The order matters, as stages read what earlier ones have
 * just written; only the diffusers' feed returns a Step later. Configure must succeed before Step
 * does anything. New settings fade in one parameter group at a time, with old and new computed
 * side by side.
 */
#include "driver/effects/reverb_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "driver/engine/rounding.h"

namespace {

constexpr float AllPassGain = 0.7f;

// The recursive per-sample loops (all-passes, echo, combs) would otherwise settle on the smallest
// denormal, which the portable kernels' float mode does not flush.
inline float Flush(float v) { return std::fabs(v) < 1e-30f ? 0.0f : v; }

// w is the share of the old value: w = 0.75, old = 2 and next = 4 give 2.5.
inline float Mix(float w, float old, float next) { return w * old + (1.0f - w) * next; }

// Where a line is `back` frames before `pos` (back taken modulo the length, as ReverbLine::Back).
inline ULONG Behind(const ReverbLine& line, ULONG pos, ULONG back)
{
    // With a length of 100, position 10 and back 30 give 80. The length is added before b is
    // subtracted, so the unsigned arithmetic does not wrap.
    const ULONG b = back % line.Length;
    return pos >= b ? pos - b : pos + line.Length - b;
}

inline ULONG Ahead(const ReverbLine& line, ULONG pos, ULONG frames)
{
    pos += frames % line.Length;
    return pos >= line.Length ? pos - line.Length : pos;
}

// Block copies out of and into a line from `pos` on, split where the line wraps.
void Gather(const ReverbLine& line, ULONG pos, float* to, ULONG frames)
{
    while (frames != 0) {
        // From position 90 of a 100-frame line, 30 frames are copied as 10 up to the end and 20
        // from the start.
        const ULONG n = std::min(frames, line.Length - pos);
        std::memcpy(to, line.Data + pos, n * sizeof(float));
        to += n;
        frames -= n;
        pos = 0;
    }
}

void Scatter(ReverbLine& line, ULONG pos, const float* from, ULONG frames)
{
    while (frames != 0) {
        const ULONG n = std::min(frames, line.Length - pos);
        std::memcpy(line.Data + pos, from, n * sizeof(float));
        from += n;
        frames -= n;
        pos = 0;
    }
}

// A line's samples from a position on: the line itself where they do not wrap, else a copy.
class LineView {
public:
    LineView(const ReverbLine& line, ULONG pos, ULONG frames)
    {
        // A view without a copy shows later writes to the line, so stages read through it before
        // they Scatter over the same samples. The copy limits frames to ReverbMaxFrames.
        if (frames <= line.Length - pos) {
            m_Data = line.Data + pos;
        } else {
            Gather(line, pos, m_Copy, frames);
            m_Data = m_Copy;
        }
    }
    // m_Data may point into this object's own m_Copy; a copied view would go on pointing into the
    // original.
    LineView(const LineView&) = delete;
    LineView& operator=(const LineView&) = delete;
    operator const float*() const { return m_Data; }

private:
    const float* m_Data;
    alignas(16) float m_Copy[ReverbMaxFrames];
};

// How many frames a loop that reads `readBack` and writes `writeBack` frames behind the same moving
// position may take as one block: no read in it may come after the write of the same sample.
inline ULONG Reach(const ReverbLine& line, ULONG readBack, ULONG writeBack)
{
    const ULONG l = line.Length;
    // Counts the frames until a sample just written is read. With a length of 100, reading 30 back
    // and writing 0 back gives 30; reading 30 back and writing 50 back gives 80. A result of 0
    // means the old sample is read and then replaced, so a full turn is free.
    const ULONG d = (readBack % l + l - writeBack % l) % l;
    return d == 0 ? l : d;
}

}  // namespace

// Makes n odd, then steps by 2 until no odd divisor up to the square root is found; 0 gives 1 and
// 2 gives 3. For the first all-pass at 44100 Hz, 1051 scales to 965, which 5 divides, so 967 is
// taken.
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

CReverbNetwork::~CReverbNetwork()
{
    ReleaseBuffers();
    if (m_Kernels != nullptr) ReleaseReverbKernels();
}

// Lays all lines out in a single zeroed allocation. An unchanged configuration returns early with
// line contents, filter states and settings intact, so a caller that wants silence must call
// Clear. After a failure the network stays unconfigured.
bool CReverbNetwork::Configure(const ReverbConfig& c)
{
    if (m_Configured && c == m_Config) {
        return true;
    }
    ReleaseBuffers();
    if (m_Kernels == nullptr) {
        return false;
    }
    m_Kernels->Prepare(m_Kernels);
    m_Config = c;
    m_Current = ReverbNetworkParams{};
    const ULONG rate = c.Rate;
    // Adds 128 spare frames and rounds up to a multiple of 4: at 48000 Hz, 9600 becomes 9728.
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
    // Rounding the spacing to 4 floats, or 16 bytes, starts each line on an aligned address. The
    // all-pass lines keep their odd Length and just leave a gap behind it.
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

// Silences the lines and the feed, which share the allocation, but keeps the settings, write
// positions, modulation phase and any running fade. Resetting m_InputPresentBefore makes the next
// input ramp in again.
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

// An immediate set replaces the current values without a fade. Otherwise only the newest waiting
// set is kept: a later call overwrites it, and Step takes it up once the running fade has gone
// through all its blocks.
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
    // Walks the states as a flat array, so FilterStates must hold nothing but floats.
    const float* states = reinterpret_cast<const float*>(&m_State);
    for (size_t i = 0; i < sizeof(FilterStates) / sizeof(float); ++i) count += denormal(states[i]);
    return count + denormal(m_ModPhase);
}

// Restarts the filters of the block about to fade in, so that they settle while their weight is
// still near zero. Blocks 1 to 4 (reflections), 12 (echo) and 13 (modulation) have no filter
// state.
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

// Makes the faded-in values current. The filter states move along with the coefficients, because
// the new filter has been running throughout the fade and the old state would make its output
// jump.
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

void CReverbNetwork::FadeWeights(float* w, ULONG frames) const
{
    for (ULONG j = 0; j < frames; ++j) {
        // The weight of the old settings: 1 on the first frame of a fade, then 1 /
        // ReverbFadeFrames less with each frame. m_FadeCount carries the ramp from one Step to the
        // next.
        w[j] = static_cast<float>(m_FadeCount - static_cast<LONG>(j)) / ReverbFadeFrames;
    }
}

// Filters the input into its line and smooths both edges of the signal. Silence is written too, so
// the line keeps moving while the tail plays out.
void CReverbNetwork::InputStage(const float* x, bool present, ULONG frames, const float* w)
{
    ReverbLine& line = m_InputLine;
    if (!present && m_InputPresentBefore) {
        // The signal's end is already in the line when silence arrives, so it is faded in place.
        // The span is limited to the newest Tap0 samples, which that tap has not read yet. With n
        // = 4 the factors are 1, 0.75, 0.5 and 0.25.
        const ULONG n = std::min(m_Current.Reflection[0].Tap0, frames);
        for (ULONG j = 0; j < n; ++j) {
            line.Back(line.Index, n - j) *= static_cast<float>(n - j) / static_cast<float>(n);
        }
        m_State.InLow.Reset();
        m_State.InHigh.Reset();
        m_NextState.InLow.Reset();
        m_NextState.InHigh.Reset();
    }
    alignas(16) float in[ReverbMaxFrames], y[ReverbMaxFrames];
    if (present) {
        std::copy(x, x + frames, in);
    } else {
        std::fill(in, in + frames, 0.0f);
    }
    // The high pass takes each sample as the low pass leaves it, in the same loop.
    if (m_FadeBlock == 0) {
        alignas(16) float yn[ReverbMaxFrames];
        Filter({{&m_Current.InputLowPass, &m_State.InLow, in, y},
            {&m_Current.InputHighPass, &m_State.InHigh, y, y},
            {&m_Next.InputLowPass, &m_NextState.InLow, in, yn},
            {&m_Next.InputHighPass, &m_NextState.InHigh, yn, yn}}, frames);
        for (ULONG j = 0; j < frames; ++j) y[j] = Mix(w[j], y[j], yn[j]);
    } else {
        Filter({{&m_Current.InputLowPass, &m_State.InLow, in, y},
            {&m_Current.InputHighPass, &m_State.InHigh, y, y}}, frames);
    }
    if (present && !m_InputPresentBefore) {
        // Ramps the first block in from zero: 4 frames would be scaled by 0, 0.25, 0.5 and 0.75.
        for (ULONG j = 0; j < frames; ++j) y[j] *= static_cast<float>(j) / static_cast<float>(frames);
    }
    Scatter(line, line.Index, y, frames);
    line.Index = Ahead(line, line.Index, frames);
}

// Each reflection adds two input taps to a comb's feedback, sends the sum to its own output and
// writes it back into the comb. late collects just the first taps, without gain, as the source for
// LateFeed.
void CReverbNetwork::Reflections(float* const* outputs, float* late, ULONG frames, const float* w)
{
    ReverbLine& in = m_InputLine;
    // InputStage has already moved the index past this block, so its first sample lies that many
    // frames back.
    const ULONG start = Behind(in, in.Index, frames);
    std::fill(late, late + frames, 0.0f);
    const ReverbKernelTable k = m_Kernels;
    for (ULONG i = 0; i < 4; ++i) {
        ReverbLine& comb = m_Reflection[i];
        const ReverbReflection& c = m_Current.Reflection[i];
        const ReverbReflection& x = m_Next.Reflection[i];
        const bool fading = m_FadeBlock == static_cast<LONG>(1 + i);
        // The comb reads its own output, so a piece may not exceed its delay: 160 frames with a
        // delay of 64 run as 64, 64 and 32. In a fade the shorter of both delays decides.
        ULONG reach = Reach(comb, c.CombLength, 0);
        if (fading) reach = std::min(reach, Reach(comb, x.CombLength, 0));
        for (ULONG done = 0; done < frames;) {
            const ULONG n = std::min(frames - done, reach);
            const ULONG at = Ahead(in, start, done);
            const LineView a(in, Behind(in, at, c.Tap0), n), b(in, Behind(in, at, c.Tap1), n);
            const LineView d(comb, Behind(comb, comb.Index, c.CombLength), n);
            alignas(16) float v[ReverbMaxFrames];
            std::copy(static_cast<const float*>(a), a + n, v);
            k->Mix(k, v, b, n);
            k->MixScaled(k, v, d, c.CombCoef, n);
            float* out = outputs[i] + done;
            float* l = late + done;
            if (!fading) {
                k->MixScaled(k, out, v, c.Gain, n);
                k->Mix(k, l, a, n);
            } else {
                const LineView an(in, Behind(in, at, x.Tap0), n), bn(in, Behind(in, at, x.Tap1), n);
                const LineView dn(comb, Behind(comb, comb.Index, x.CombLength), n);
                for (ULONG j = 0; j < n; ++j) {
                    const float vn = an[j] + bn[j] + x.CombCoef * dn[j];
                    const float wj = w[done + j];
                    // Must come before v is replaced below. The output fades between both gains,
                    // while the comb stores one mixed value that serves both settings.
                    out[j] += Mix(wj, c.Gain * v[j], x.Gain * vn);
                    l[j] += Mix(wj, a[j], an[j]);
                    v[j] = Mix(wj, v[j], vn);
                }
            }
            for (ULONG j = 0; j < n; ++j) v[j] = Flush(v[j]);
            Scatter(comb, comb.Index, v, n);
            comb.Index = Ahead(comb, comb.Index, n);
            done += n;
        }
    }
}

// Takes the summed first taps through a modulated delay, an echo and two all-passes, working in
// place on x, and stores the result in the late line for NetworkLines and Diffusers.
void CReverbNetwork::LateFeed(const float* late, ULONG frames, const float* w)
{
    alignas(16) float x[ReverbMaxFrames];
    {
        // Modulation: the phase runs sample by sample.
        ReverbLine& mod = m_Mod;
        float* const data = mod.Data;
        const ULONG length = mod.Length;
        ULONG index = mod.Index;
        float phase = m_ModPhase;
        auto modulated = [&](float depth) {
            // Two parabolas approximate a raised cosine as the phase runs from -0.25 to 0.75. At
            // -0.25, 0, 0.25, 0.5 and 0.75 s is 0.5, 0, 0.5, 1 and 0.5, so there is no step at the
            // joint or at the wrap.
            const float s = phase < 0.25f ? 8.0f * phase * phase : 8.0f * phase - 8.0f * phase * phase - 1.0f;
            float e = static_cast<float>(index) - s * depth;
            // Rounding can lift a tiny negative value to the length itself: with 192000 frames,
            // -0.001 becomes 192000. The test of k below catches this and wraps to 0.
            if (e < 0.0f) e += static_cast<float>(length);
            const ULONG k = static_cast<ULONG>(e);
            const float f = e - static_cast<float>(k);
            ULONG at, below;
            if (k < length) {
                at = k;
                below = k == 0 ? length - 1 : k - 1;
            } else {
                at = k % length;
                below = (k + length - 1) % length;
            }
            // Interpolates one frame behind e: 10.25 takes 0.75 of sample 9 and 0.25 of sample 10.
            // The delay is therefore s * depth + 1 frames.
            return (1.0f - f) * data[below] + f * data[at];
        };
        // Turns a period in frames into phase per frame. Capping the result at 1 avoids dividing
        // by zero and lets the single subtraction below keep the phase in range.
        auto step = [](float period) { return period > 1.0f ? 1.0f / period : 1.0f; };
        const float advance = step(m_Current.ModPeriod);
        const bool fading = m_FadeBlock == 13;
        const float advanceNext = step(m_Next.ModPeriod);
        for (ULONG j = 0; j < frames; ++j) {
            data[index] = late[j];
            float out = modulated(m_Current.ModDepth);
            float a = advance;
            if (fading) {
                out = Mix(w[j], out, modulated(m_Next.ModDepth));
                a = Mix(w[j], a, advanceNext);
            }
            phase += a;
            if (phase >= 0.75f) phase -= 1.0f;
            index = index + 1 == length ? 0 : index + 1;
            x[j] = out;
        }
        mod.Index = index;
        m_ModPhase = phase;
    }
    {
        ReverbLine& echo = m_Echo;
        const ReverbKernelTable k = m_Kernels;
        const bool fading = m_FadeBlock == 12;
        const ULONG lc = m_Current.EchoLength, ln = m_Next.EchoLength;
        const float fc = m_Current.EchoFeedback, fn = m_Next.EchoFeedback;
        const float mc = m_Current.EchoMix, mn = m_Next.EchoMix;
        ULONG reach = Reach(echo, lc, 0);
        if (fading) reach = std::min(reach, Reach(echo, ln, 0));
        for (ULONG done = 0; done < frames;) {
            const ULONG n = std::min(frames - done, reach);
            const LineView d(echo, Behind(echo, echo.Index, lc), n);
            alignas(16) float v[ReverbMaxFrames];
            float* o = x + done;
            if (!fading) {
                alignas(16) float e[ReverbMaxFrames], added[ReverbMaxFrames];
                k->ScaleCopy(k, e, d, fc, n);
                if (mc != 0.0f) {
                    k->ScaleCopy(k, added, e, mc, n);
                } else {
                    std::fill(added, added + n, 0.0f);
                }
                // The line takes o before the audible echo is added to it, so this loop must
                // precede the Mix. EchoMix thus scales what is heard but not what recirculates,
                // and the line stays filled even at a mix of 0.
                for (ULONG j = 0; j < n; ++j) v[j] = Flush(o[j] + e[j]);
                k->Mix(k, o, added, n);
            } else {
                const LineView dn(echo, Behind(echo, echo.Index, ln), n);
                for (ULONG j = 0; j < n; ++j) {
                    float e = fc * d[j];
                    float added = mc != 0.0f ? mc * e : 0.0f;
                    const float en = fn * dn[j];
                    added = Mix(w[done + j], added, mn * en);
                    e = Mix(w[done + j], e, en);
                    v[j] = Flush(o[j] + e);
                    o[j] += added;
                }
            }
            Scatter(echo, echo.Index, v, n);
            echo.Index = Ahead(echo, echo.Index, n);
            done += n;
        }
    }
    for (ReverbLine& ap : m_AllPass) {
        for (ULONG done = 0; done < frames;) {
            const ULONG n = std::min(frames - done, ap.Length);
            const LineView d(ap, ap.Index, n);
            alignas(16) float u[ReverbMaxFrames];
            float* o = x + done;
            for (ULONG j = 0; j < n; ++j) {
                // u needs o before the next statement overwrites it. A single 1 comes out as -0.7
                // at once, 0.51 one Length later and 0.357 after another, which spreads it in time
                // while the level stays even over frequency.
                u[j] = Flush(o[j] + AllPassGain * d[j]);
                o[j] = d[j] - AllPassGain * u[j];
            }
            Scatter(ap, ap.Index, u, n);
            ap.Index = Ahead(ap, ap.Index, n);
            done += n;
        }
    }
    Scatter(m_LateLine, m_LateLine.Index, x, frames);
    m_LateLine.Index = Ahead(m_LateLine, m_LateLine.Index, frames);
}

// Runs four recirculating lines: each old sample is damped, joined by two taps of the late line,
// added to its own output and then mixed with the other three before it is written back.
void CReverbNetwork::NetworkLines(float* const* outputs, ULONG frames, const float* w)
{
    ReverbLine& late = m_LateLine;
    const ULONG start = Behind(late, late.Index, frames);
    const ReverbKernelTable k = m_Kernels;
    ULONG reach = frames;
    // Each line is read a full Length behind its write position, so the shortest one limits the
    // piece.
    for (const ReverbLine& line : m_Fdn) reach = std::min(reach, line.Length);
    for (ULONG done = 0; done < frames;) {
        const ULONG n = std::min(frames - done, reach);
        const ULONG at = Ahead(late, start, done);
        const LineView old[4] = {{m_Fdn[0], m_Fdn[0].Index, n}, {m_Fdn[1], m_Fdn[1].Index, n},
                                 {m_Fdn[2], m_Fdn[2].Index, n}, {m_Fdn[3], m_Fdn[3].Index, n}};
        alignas(16) float t[4][ReverbMaxFrames];
        const ReverbFdnLine* c = m_Current.Fdn;
        Filter({{&c[0].Damp, &m_State.Fdn[0], old[0], t[0]},
            {&c[1].Damp, &m_State.Fdn[1], old[1], t[1]},
            {&c[2].Damp, &m_State.Fdn[2], old[2], t[2]},
            {&c[3].Damp, &m_State.Fdn[3], old[3], t[3]}}, n);
        for (ULONG i = 0; i < 4; ++i) {
            const LineView a(late, Behind(late, at, c[i].TapA), n), b(late, Behind(late, at, c[i].TapB), n);
            float* ti = t[i];
            k->MixScaled(k, ti, a, c[i].DiffA, n);
            k->MixScaled(k, ti, b, c[i].DiffB, n);
            float* out = outputs[i] + done;
            if (m_FadeBlock != static_cast<LONG>(5 + i)) {
                k->MixScaled(k, out, ti, c[i].OutGain, n);
                continue;
            }
            const ReverbFdnLine& x = m_Next.Fdn[i];
            alignas(16) float tn[ReverbMaxFrames];
            Filter({{&x.Damp, &m_NextState.Fdn[i], old[i], tn}}, n);
            const LineView an(late, Behind(late, at, x.TapA), n), bn(late, Behind(late, at, x.TapB), n);
            for (ULONG j = 0; j < n; ++j) {
                const float next = tn[j] + x.DiffA * an[j] + x.DiffB * bn[j];
                out[j] += Mix(w[done + j], c[i].OutGain * ti[j], x.OutGain * next);
                ti[j] = Mix(w[done + j], ti[j], next);
            }
        }
        // Left by Diffusers in the previous Step, since that stage runs after this one.
        const float* feed = m_Feed + done;
        for (ULONG j = 0; j < n; ++j) {
            // Subtracting half the sum spreads each line over all four without changing the total
            // energy: (1, 0, 0, 0) becomes (0.5, -0.5, -0.5, -0.5).
            const float half = 0.5f * (t[0][j] + t[1][j] + t[2][j] + t[3][j]);
            for (ULONG i = 0; i < 4; ++i) t[i][j] = Flush(t[i][j] - half + feed[j]);
        }
        for (ULONG i = 0; i < 4; ++i) {
            Scatter(m_Fdn[i], m_Fdn[i].Index, t[i], n);
            m_Fdn[i].Index = Ahead(m_Fdn[i], m_Fdn[i].Index, n);
        }
        done += n;
    }
}

// Compares each segment's read range with each write range, its own included. It looks at the
// current sources alone, so Diffusers does not rely on it while segments fade.
bool CReverbNetwork::SegmentsApart(const ULONG* g, ULONG frames) const
{
    const ReverbLine& late = m_LateLine;
    for (ULONG s = 0; s < 3; ++s) {
        for (ULONG r = 0; r < 3; ++r) {
            // The read of segment r against the write of segment s, both `frames` long.
            const ULONG l = late.Length;
            // The ranges must be a block apart in both directions round the line. With a length of
            // 1000 and 128 frames, reading at 300 and writing at 250 fails with d = 50; reading at
            // 200 fails with l - d = 50.
            const ULONG d = (m_Current.SegmentSource[r] % l + l - g[s] % l) % l;
            if (d < frames || l - d < frames) return false;
        }
    }
    return true;
}

// Rewrites the late line at three depths with filtered samples, then feeds two diffusers from four
// late taps each. They add to the first two outputs and leave the feed for the next Step.
void CReverbNetwork::Diffusers(float* const* outputs, ULONG frames, const float* w)
{
    ReverbLine& late = m_LateLine;
    const ULONG start = Behind(late, late.Index, frames);
    const ULONG q = m_Config.OneSecond / 4;
    const bool fadeSegments = m_FadeBlock == 9;
    ULONG g[3];
    // A OneSecond of 48000 puts the write points 12000, 24000 and 36000 frames beyond
    // ReflectionBase, each sum rounded up to a multiple of 4.
    for (ULONG s = 0; s < 3; ++s) g[s] = Ceil4(m_Config.ReflectionBase + (s + 1) * q);
    const bool apart = !fadeSegments && SegmentsApart(g, frames);
    if (apart) {
        // No segment reads what another writes in this block: the three filters run side by side.
        const ULONG* source = m_Current.SegmentSource;
        const LineView x[3] = {{late, Behind(late, start, source[0]), frames},
                               {late, Behind(late, start, source[1]), frames},
                               {late, Behind(late, start, source[2]), frames}};
        alignas(16) float y[3][ReverbMaxFrames];
        const ReverbFilterRecord* f = m_Current.SegmentFilter;
        Filter({{&f[0], &m_State.Segment[0], x[0], y[0]},
            {&f[1], &m_State.Segment[1], x[1], y[1]},
            {&f[2], &m_State.Segment[2], x[2], y[2]}}, frames);
        for (ULONG s = 0; s < 3; ++s) Scatter(late, Behind(late, start, g[s]), y[s], frames);
    }
    // Segments run one after another here, because a later one may read what an earlier one has
    // just written.
    for (ULONG s = 0; s < 3 && !apart; ++s) {
        const ULONG sc = m_Current.SegmentSource[s], sn = m_Next.SegmentSource[s];
        ULONG reach = Reach(late, sc, g[s]);
        if (fadeSegments) reach = std::min(reach, Reach(late, sn, g[s]));
        for (ULONG done = 0; done < frames;) {
            const ULONG n = std::min(frames - done, reach);
            const ULONG at = Ahead(late, start, done);
            const LineView x(late, Behind(late, at, sc), n);
            alignas(16) float y[ReverbMaxFrames];
            if (fadeSegments) {
                const LineView xn(late, Behind(late, at, sn), n);
                alignas(16) float yn[ReverbMaxFrames];
                Filter({{&m_Current.SegmentFilter[s], &m_State.Segment[s], x, y},
                    {&m_Next.SegmentFilter[s], &m_NextState.Segment[s], xn, yn}}, n);
                for (ULONG j = 0; j < n; ++j) y[j] = Mix(w[done + j], y[j], yn[j]);
            } else {
                Filter({{&m_Current.SegmentFilter[s], &m_State.Segment[s], x, y}}, n);
            }
            Scatter(late, Behind(late, at, g[s]), y, n);
            done += n;
        }
    }

    const ReverbKernelTable k = m_Kernels;
    ULONG reach = frames;
    for (ULONG d = 0; d < 2; ++d) {
        // Each diffuser hears its own output again Length frames later, so the shorter delay
        // limits the piece they share.
        reach = std::min(reach, Reach(m_Diffuser[d], m_Current.Diffuser[d].Length, 0));
        if (m_FadeBlock == static_cast<LONG>(10 + d)) {
            reach = std::min(reach, Reach(m_Diffuser[d], m_Next.Diffuser[d].Length, 0));
        }
    }
    for (ULONG done = 0; done < frames;) {
        const ULONG n = std::min(frames - done, reach);
        const ULONG at = Ahead(late, start, done);
        // The sum of the taps, the feed, and the value that passes the line and its damping.
        auto enter = [&](const ReverbDiffuser& p, const ReverbLine& line, float* t, float* feed) {
            Gather(late, Behind(late, at, p.Tap[0]), t, n);
            for (ULONG i = 1; i < 4; ++i) k->Mix(k, t, LineView(late, Behind(late, at, p.Tap[i]), n), n);
            k->ScaleCopy(k, feed, t, p.FeedScale, n);
            k->ScaleInPlace(k, t, p.Scale, n);
            k->Mix(k, t, LineView(line, Behind(line, line.Index, p.Length), n), n);
        };
        alignas(16) float t[2][ReverbMaxFrames], feed[2][ReverbMaxFrames], damped[2][ReverbMaxFrames];
        for (ULONG d = 0; d < 2; ++d) enter(m_Current.Diffuser[d], m_Diffuser[d], t[d], feed[d]);
        Filter({{&m_Current.Diffuser[0].Damp, &m_State.Diffuser[0], t[0], damped[0]},
            {&m_Current.Diffuser[1].Damp, &m_State.Diffuser[1], t[1], damped[1]}}, n);
        for (ULONG d = 0; d < 2; ++d) {
            ReverbLine& line = m_Diffuser[d];
            const ReverbDiffuser& c = m_Current.Diffuser[d];
            float* out = outputs[d] + done;
            if (m_FadeBlock != static_cast<LONG>(10 + d)) {
                // The output is taken ahead of the damping, which affects what goes back into the
                // line.
                k->MixScaled(k, out, t[d], c.OutGain, n);
            } else {
                const ReverbDiffuser& x = m_Next.Diffuser[d];
                alignas(16) float tn[ReverbMaxFrames], feedNext[ReverbMaxFrames], dampedNext[ReverbMaxFrames];
                enter(x, line, tn, feedNext);
                Filter({{&x.Damp, &m_NextState.Diffuser[d], tn, dampedNext}}, n);
                for (ULONG j = 0; j < n; ++j) {
                    const float wj = w[done + j];
                    out[j] += Mix(wj, c.OutGain * t[d][j], x.OutGain * tn[j]);
                    feed[d][j] = Mix(wj, feed[d][j], feedNext[j]);
                    damped[d][j] = Mix(wj, damped[d][j], dampedNext[j]);
                }
            }
            for (ULONG j = 0; j < n; ++j) damped[d][j] = Flush(damped[d][j]);
            Scatter(line, line.Index, damped[d], n);
            line.Index = Ahead(line, line.Index, n);
        }
        // The second diffuser's feed is the one that remains.
        std::copy(feed[1], feed[1] + n, m_Feed + done);
        done += n;
    }
}

// Advances the network by one block and a running fade by the same number of frames. Frames beyond
// ReverbMaxFrames are not rendered, which is why Process splits longer requests.
void CReverbNetwork::Step(const float* input, bool present, float* const* outputs, ULONG frames)
{
    if (!m_Configured || frames == 0) {
        return;
    }
    frames = std::min(frames, ReverbMaxFrames);
    // A waiting set is taken up between fades only, as m_Next must stay fixed while its blocks are
    // adopted one by one.
    if (m_PendingValid && !m_Fading) {
        m_Next = m_Pending;
        m_PendingValid = false;
        m_FadeBlock = 0;
        m_Fading = true;
        m_FadeCount = ReverbFadeFrames;
        ResetNextState(0);
    }
    present = present && input != nullptr;
    alignas(16) float late[ReverbMaxFrames], w[ReverbMaxFrames];
    // Without a fade w stays uninitialised; m_FadeBlock is then -1, so no stage reads it.
    if (m_Fading) FadeWeights(w, frames);
    InputStage(input, present, frames, w);
    Reflections(outputs, late, frames, w);
    LateFeed(late, frames, w);
    NetworkLines(outputs, frames, w);
    Diffusers(outputs, frames, w);
    m_InputPresentBefore = present;
    if (m_Fading) {
        // Counted down after all stages have used the same weights. A finished block becomes
        // current and the next one gets a full fade of its own, so a whole set takes
        // ReverbFadeBlocks fades in a row.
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
    // ApplyParameters reads the rate from this copy, so Configure has to come first.
    m_Conversion.Config = MakeReverbConfig(rate, outputs);
    return m_Network.Configure(m_Conversion.Config);
}

void CReverbEngine::ApplyParameters(ReverbEngineParams& block, bool immediate)
{
    // m_Converted lives on between calls, because unmarked fields are not recomputed and must keep
    // their earlier results.
    ConvertReverbParameters(m_Conversion, m_Converted, block);
    m_Network.SetParameters(m_Converted, immediate);
    // Sets how long Process reports a tail once the input has ended: 48000 Hz and 1.49 s give
    // 71520 frames.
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
    // A call with input restarts the count. With 71520 decay frames and 480 per call, the 149th
    // silent call still returns true and the 150th returns false.
    m_SilentFrames += frames;
    return m_SilentFrames <= m_DecayFrames;
}
