/*
 * Filters up to two channels through four formant band-passes whose coefficients a low-frequency
 * oscillator sweeps between two phonemes. The setters store their value and at once recompute what
 * depends on it: Design turns a phoneme and its tuning into coefficients, UpdateIncrement turns
 * the rate into the oscillator's step. Render has the upstream node fill the buffer, then filters
 * it in place, through RunPortable or through RunSimdShape and RunSimd. Both paths carry the
 * filter memories and the oscillator between periods in the same members, so a change to the
 * arithmetic of one must be made in the other.
 */
#include "driver/effects/vocal_morpher_effect.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "driver/effects/filter_design.h"
#include "driver/interface/phoneme_table.h"
#include "driver/engine/simd_kernels.h"

#if SPX_SIMD_KERNELS
#include <xmmintrin.h>
#endif

namespace {

// f + q at or below this keeps f^2 + 2fq below 4, where the state-variable filter is stable, for the
// phonemes and for every blend of two (f + q is linear in the blend).
constexpr float StableSum = 1.9f;

}  // namespace

// The SIMD path needs both the build switch and the run-time check. The default S of 1 makes the
// sweep start at phoneme B.
CVocalMorpherProcessor::CVocalMorpherProcessor(INodeOutput* upstream)
    : CEffectProcessor(upstream, 200, 200000, SampleTypeFloat, 2), m_Fs(static_cast<float>(InputFormat.SampleRate)),
      m_Simd(SPX_SIMD_KERNELS && SimdKernels2Active())
{
    Design(m_A, m_PhonemeA, m_TuningA);
    Design(m_B, m_PhonemeB, m_TuningB);
    // UpdateIncrement divides by m_FsOsc, so the rate has to be in place before it is called. The
    // second call below sets the increment that stays, from the waveform and rate assigned just
    // before it.
    m_FsOsc = m_Fs;
    UpdateIncrement();
    m_Osc.Waveform = 0;
    m_OscRate = 1.41f;
    UpdateIncrement();
}

// An index past the table uses its last row. Twelve semitones double the formant frequency: c is 2
// for a tuning of 12 and 0.5 for -12. A formant that lands on 8000 Hz at a rate of 48000 gets f =
// 2 sin(pi / 6) = 1.
void CVocalMorpherProcessor::Design(Formants& formants, ULONG index, LONG tuning) const
{
    const PhonemeFormants& row = PhonemeTable[std::min<ULONG>(index, PhonemeCount - 1)];
    const float c = std::pow(2.0f, static_cast<float>(tuning) / 12.0f);
    for (ULONG j = 0; j < kFormants; ++j) {
        const float f = 2.0f * std::sin(std::numbers::pi_v<float> * static_cast<float>(row.F[j]) * c / m_Fs);
        formants.q[j] = static_cast<float>(1.0 / row.Q[j]);
        // A formant tuned up near half the rate would make the filter diverge (Inf, then NaN in the mix).
        formants.f[j] = std::min(f, StableSum - formants.q[j]);
    }
}

// Both linear shapes cross from -1 to 1 in m_FsOsc / m_OscRate frames, as the distance is 2 and
// the step 2 * rate / m_FsOsc. The sine's K is a rotation angle's sine instead. Any other waveform
// keeps the last K.
void CVocalMorpherProcessor::UpdateIncrement()
{
    switch (m_Osc.Waveform) {
    case 0: m_Osc.K = std::sin((2.0f * std::numbers::pi_v<float>) * m_OscRate / m_FsOsc); break;
    case 1:
    case 2: m_Osc.K = 2.0f * m_OscRate / m_FsOsc; break;
    default: break;
    }
}

void CVocalMorpherProcessor::SetPhonemeA(ULONG index)
{
    m_PhonemeA = index;
    Design(m_A, m_PhonemeA, m_TuningA);
}

void CVocalMorpherProcessor::SetPhonemeACoarseTuning(LONG semitones)
{
    m_TuningA = semitones;
    Design(m_A, m_PhonemeA, m_TuningA);
}

void CVocalMorpherProcessor::SetPhonemeB(ULONG index)
{
    m_PhonemeB = index;
    Design(m_B, m_PhonemeB, m_TuningB);
}

void CVocalMorpherProcessor::SetPhonemeBCoarseTuning(LONG semitones)
{
    m_TuningB = semitones;
    Design(m_B, m_PhonemeB, m_TuningB);
}

// S, W and Dir stay as they are, so the new shape carries on from the present blend instead of
// jumping. K has to be recomputed because its formula depends on the shape.
void CVocalMorpherProcessor::SetWaveform(LONG waveform)
{
    m_Osc.Waveform = waveform;
    UpdateIncrement();
}

void CVocalMorpherProcessor::SetRate(float rate)
{
    m_OscRate = rate;
    UpdateIncrement();
}

// The oscillator is left alone, so the sweep keeps its place when the filters are emptied.
void CVocalMorpherProcessor::ClearFilters()
{
    for (ULONG k = 0; k < kChannels; ++k) {
        std::fill(std::begin(m_Low[k]), std::end(m_Low[k]), 0.0f);
        std::fill(std::begin(m_Band[k]), std::end(m_Band[k]), 0.0f);
    }
}

NTSTATUS CVocalMorpherProcessor::OnStateChange(KSSTATE state)
{
    // Entering the run state drops what the filters still held, so an earlier signal does not ring
    // into the new one.
    if (state == KSSTATE_RUN) ClearFilters();
    return STATUS_SUCCESS;
}

void CVocalMorpherProcessor::OnFormatChange(const SampleFormat& format)
{
    const auto rate = static_cast<float>(format.SampleRate);
    // Coefficients and increment depend on the format through its rate alone, so an equal rate
    // skips the redesign. The filter memories are cleared in either case.
    if (rate != m_Fs) {
        m_Fs = rate;
        Design(m_A, m_PhonemeA, m_TuningA);
        Design(m_B, m_PhonemeB, m_TuningB);
        m_FsOsc = m_Fs;
        UpdateIncrement();
    }
    ClearFilters();
}

// Shape 0 sine, 1 triangle, 2 sawtooth; any other holds S (W still moves).
template <LONG Shape>
inline float CVocalMorpherProcessor::Oscillator::StepAs()
{
    // Uses the old S, as line s = S - K * W uses the old W. That pair of updates grows the sine's
    // amplitude by sqrt(1 + K^2) per step, and the clamps below hold it within -1 and 1.
    const float w = W + K * S;
    float s = S;
    if constexpr (Shape == 0) {
        s = S - K * W;
    } else if constexpr (Shape == 1) {
        s = S + K * Dir;
        // The direction turns before the clamp cuts the overshoot. With S = 0.9, K = 0.2 and Dir =
        // 1, s is 1.1: Dir becomes -1, S is stored as 1, and the next step gives 0.8.
        if (s <= -1.0f) Dir = 1.0f;
        if (s >= 1.0f) Dir = -1.0f;
    } else if constexpr (Shape == 2) {
        s = S + K;
        if (s >= 1.0f) s = -1.0f;
    }
    S = std::clamp(s, -1.0f, 1.0f);
    W = std::clamp(w, -1.0f, 1.0f);
    return 0.5f * S + 0.5f;
}

// Chooses the shape at run time for the callers that do not fix it per period: the portable loop
// and the case without channels.
inline float CVocalMorpherProcessor::Oscillator::Step()
{
    switch (Waveform) {
    case 0: return StepAs<0>();
    case 1: return StepAs<1>();
    case 2: return StepAs<2>();
    default: return StepAs<3>();
    }
}

// The frame loop keeps its state in locals for the period. Per formant and channel: the state-variable
// band-pass L += f Bp; Bp += f (x - q Bp - L), the old Bp inside the bracket and the new L; the output is
// the band-passes summed in formant order.
template <ULONG Channels>
void CVocalMorpherProcessor::RunPortable(float* const* blocks, ULONG frames)
{
    Oscillator osc = m_Osc;
    const Formants a = m_A;
    const Formants b = m_B;
    const float mix = m_Mix;
    float low[Channels][kFormants];
    float band[Channels][kFormants];
    // With one channel the first row alone is copied in and back, so the second channel's memories
    // stay untouched.
    std::copy(&m_Low[0][0], &m_Low[0][0] + Channels * kFormants, &low[0][0]);
    std::copy(&m_Band[0][0], &m_Band[0][0] + Channels * kFormants, &band[0][0]);
    for (ULONG i = 0; i < frames; ++i) {
        float x[Channels];
        for (ULONG k = 0; k < Channels; ++k) x[k] = 0.25f * blocks[k][i];
        // One step per frame, ahead of the channel loop, so both channels share the same blend.
        const float m = osc.Step();
        float f[kFormants];
        float q[kFormants];
        for (ULONG j = 0; j < kFormants; ++j) {
            f[j] = (1.0f - m) * a.f[j] + m * b.f[j];
            // The terms are added in the same order as in RunSimd, to keep the two paths bit for
            // bit alike.
            q[j] = m * b.q[j] + (1.0f - m) * a.q[j];
        }
        for (ULONG k = 0; k < Channels; ++k) {
            float acc = 0.0f;
            for (ULONG j = 0; j < kFormants; ++j) {
                // The new low-pass value has to use the band-pass value before the next line
                // overwrites it.
                const float l = low[k][j] + f[j] * band[k][j];
                band[k][j] = band[k][j] + f[j] * (x[k] - q[j] * band[k][j] - l);
                low[k][j] = l;
                acc += band[k][j];
            }
            // The dry part is the sample at full level; the 0.25 input gain applies to the
            // filters' input only. With m_Mix at 1 the output is the filtered sum alone.
            blocks[k][i] = (1.0f - mix) * blocks[k][i] + mix * acc;
        }
    }
    std::copy(&low[0][0], &low[0][0] + Channels * kFormants, &m_Low[0][0]);
    std::copy(&band[0][0], &band[0][0] + Channels * kFormants, &m_Band[0][0]);
    m_Osc = osc;
}

// The four formants in the four lanes, each lane doing the portable arithmetic in its order.
template <ULONG Channels, LONG Shape>
void CVocalMorpherProcessor::RunSimd(float* const* blocks, ULONG frames)
{
#if SPX_SIMD_KERNELS
    Oscillator osc = m_Osc;
    // The aligned loads and the stores at the end rely on the 16-byte alignment declared for the
    // coefficient and memory arrays.
    const __m128 fA = _mm_load_ps(m_A.f);
    const __m128 fB = _mm_load_ps(m_B.f);
    const __m128 qA = _mm_load_ps(m_A.q);
    const __m128 qB = _mm_load_ps(m_B.q);
    const float mix = m_Mix;
    __m128 low[Channels];
    __m128 band[Channels];
    for (ULONG k = 0; k < Channels; ++k) {
        low[k] = _mm_load_ps(m_Low[k]);
        band[k] = _mm_load_ps(m_Band[k]);
    }
    for (ULONG i = 0; i < frames; ++i) {
        const float m = osc.StepAs<Shape>();
        const __m128 mv = _mm_set1_ps(m);
        const __m128 rest = _mm_set1_ps(1.0f - m);
        const __m128 f = _mm_add_ps(_mm_mul_ps(rest, fA), _mm_mul_ps(mv, fB));
        const __m128 q = _mm_add_ps(_mm_mul_ps(mv, qB), _mm_mul_ps(rest, qA));
        for (ULONG k = 0; k < Channels; ++k) {
            const __m128 x = _mm_set1_ps(0.25f * blocks[k][i]);
            const __m128 l = _mm_add_ps(low[k], _mm_mul_ps(f, band[k]));
            band[k] = _mm_add_ps(band[k], _mm_mul_ps(f, _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(q, band[k])), l)));
            low[k] = l;
            alignas(16) float bp[kFormants];
            _mm_store_ps(bp, band[k]);
            // Starts from 0 and adds lane by lane like the portable accumulator. A different
            // grouping could round differently, and without the leading 0 a sum of negative zeros
            // would change its sign.
            const float acc = (((0.0f + bp[0]) + bp[1]) + bp[2]) + bp[3];
            blocks[k][i] = (1.0f - mix) * blocks[k][i] + mix * acc;
        }
    }
    for (ULONG k = 0; k < Channels; ++k) {
        _mm_store_ps(m_Low[k], low[k]);
        _mm_store_ps(m_Band[k], band[k]);
    }
    m_Osc = osc;
#else
    // Without the kernels the shape argument is not used; the portable loop reads the waveform
    // itself.
    RunPortable<Channels>(blocks, frames);
#endif
}

// The waveform is chosen once per period rather than per frame: no setter runs inside a period.
template <ULONG Channels>
void CVocalMorpherProcessor::RunSimdShape(float* const* blocks, ULONG frames)
{
    switch (m_Osc.Waveform) {
    case 0: RunSimd<Channels, 0>(blocks, frames); break;
    case 1: RunSimd<Channels, 1>(blocks, frames); break;
    case 2: RunSimd<Channels, 2>(blocks, frames); break;
    default: RunSimd<Channels, 3>(blocks, frames); break;
    }
}

// Works on the channels at the positions WalkPositions reports, the first two at most. A failing
// upstream status does not stop the processing; it is handed back at the end.
NTSTATUS CVocalMorpherProcessor::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    if (Upstream == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    const NTSTATUS status = Upstream->Render(buffer, period);
    ULONG positions[RenderBufferChannels];
    const ULONG channels = std::min(WalkPositions(InputFormat, positions), kChannels);
    float* blocks[kChannels] = {};
    for (ULONG k = 0; k < channels; ++k) blocks[k] = buffer.Channel[positions[k]];
    const ULONG frames = buffer.Frames;
    switch (channels) {
    case 0:
        // With no channel to filter the sweep still advances by the period, so it keeps time with
        // the stream.
        for (ULONG i = 0; i < frames; ++i) m_Osc.Step();
        break;
    case 1: m_Simd ? RunSimdShape<1>(blocks, frames) : RunPortable<1>(blocks, frames); break;
    default: m_Simd ? RunSimdShape<2>(blocks, frames) : RunPortable<2>(blocks, frames); break;
    }
    return status;
}
