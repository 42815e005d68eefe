// LFE interpolation: zero-stuffing into a sixth-order recursive low-pass (three second-order sections in
// double precision), and for the 96 kHz path a short polyphase interpolation by two.

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "driver/decoders/dts_decoder.h"

using namespace dts;

namespace {

struct Section {
    double a0, a1, b0, b1;
};
constexpr Section kSections[3] = {
    {-0.9698530866436986, 1.96960407249979, 0.9999999999999996, -1.964335822149963},
    {-0.9787938538720836, 1.978554576467962, 1.000000000000002, -1.995184724925547},
    {-0.9925096137076496, 1.99227870892631, 1.0, -1.997418059349576},
};
// Branch p of the interpolation by two takes every second coefficient from p.
constexpr float kPolyphase[5] = {0.12553677f, 0.49999914f, 0.74892819f, 0.49999914f, 0.12553677f};
constexpr double kInputGain = 0.001985816114019982;
constexpr int kWorkSamples = 1026;

constexpr int kSectionCount = 3;

// The sections' state is a local copy over a run of samples: it stays in registers instead of being stored
// and reloaded in each sample's chain.
struct SectionState {
    double s[2 * kSectionCount];
    explicit SectionState(const double* from)
    {
        for (int i = 0; i < 2 * kSectionCount; ++i)
            s[i] = from[i];
    }
    void StoreTo(double* to) const
    {
        for (int i = 0; i < 2 * kSectionCount; ++i)
            to[i] = s[i];
    }
};

// One section on one sample.
[[gnu::always_inline]] inline double RunSection(double x, const Section& c, double& s0, double& s1)
{
    double w = x + c.a0 * s0 + c.a1 * s1;
    double y = w + c.b0 * s0 + c.b1 * s1;
    s0 = s1;
    s1 = w;
    return y;
}

inline double RunSections(double x, SectionState& st)
{
    double* state = st.s;
    for (int k = 0; k < kSectionCount; ++k)
        x = RunSection(x, kSections[k], state[2 * k], state[2 * k + 1]);
    return x;
}

// The zero-stuffed input: each value at the first of its `factor` samples (a power of two), zeros after.
template <bool Offset>
struct Impulses {
    const float* values;
    double gain;
    int factor;
    [[gnu::always_inline]] double operator()(int i) const
    {
        if ((i & (factor - 1)) != 0)
            return 0.0;
        // The offset keeps the recursion out of denormal numbers.
        return Offset ? values[i / factor] * gain + 1e-11 : values[i / factor] * gain;
    }
};

// The sections over `count` samples, one sample at a time; emit(i, y) takes sample i's output.
template <class Input, class Emit>
[[gnu::always_inline]] inline void RunCascade(SectionState& st, const Input& input, int count, Emit emit)
{
    for (int i = 0; i < count; ++i)
        emit(i, RunSections(input(i), st));
}

#if defined(__x86_64__) || defined(__i386__)
// The three sections in three lanes of one vector, section k on sample i - 3k in the step of sample i:
// a sample reaches the next section three steps after it left the last, so a step waits on the state of
// each section's recursion and not on the chain of one sample through all three. Every lane does its
// section's products and sums in the portable order, so the samples are the same. The first and last
// steps, where some lane has no sample, run the sections one by one.
template <class Input, class Emit>
__attribute__((target("avx"))) void RunCascadeAvx(SectionState& st, const Input& input, int count, Emit emit)
{
    constexpr int kLag = 3;
    if (count < 2 * kLag) {
        RunCascade(st, input, count, emit);
        return;
    }
    double* s = st.s;
    double first[2 * kLag], second[kLag];
    for (int i = 0; i < 2 * kLag; ++i)
        first[i] = RunSection(input(i), kSections[0], s[0], s[1]);
    for (int i = 0; i < kLag; ++i)
        second[i] = RunSection(first[i], kSections[1], s[2], s[3]);

    const Section& c0 = kSections[0];
    const Section& c1 = kSections[1];
    const Section& c2 = kSections[2];
    const __m256d a0 = _mm256_setr_pd(c0.a0, c1.a0, c2.a0, 0.0), a1 = _mm256_setr_pd(c0.a1, c1.a1, c2.a1, 0.0);
    const __m256d b0 = _mm256_setr_pd(c0.b0, c1.b0, c2.b0, 0.0), b1 = _mm256_setr_pd(c0.b1, c1.b1, c2.b1, 0.0);
    __m256d s0 = _mm256_setr_pd(s[0], s[2], s[4], 0.0), s1 = _mm256_setr_pd(s[1], s[3], s[5], 0.0);
    // The outputs of the last three steps, oldest first: lane k is section k's output.
    __m256d older = _mm256_setr_pd(first[3], second[0], 0.0, 0.0);
    __m256d old = _mm256_setr_pd(first[4], second[1], 0.0, 0.0);
    __m256d last = _mm256_setr_pd(first[5], second[2], 0.0, 0.0);
    for (int i = 2 * kLag; i < count; ++i) {
        // Lanes one up ([0, y0, y1, y2]), the new sample in lane 0.
        const __m256d up = _mm256_shuffle_pd(_mm256_permute2f128_pd(older, older, 0x08), older, 0b0100);
        const __m256d x = _mm256_blend_pd(up, _mm256_set1_pd(input(i)), 0b0001);
        const __m256d w = _mm256_add_pd(_mm256_add_pd(x, _mm256_mul_pd(a0, s0)), _mm256_mul_pd(a1, s1));
        const __m256d y = _mm256_add_pd(_mm256_add_pd(w, _mm256_mul_pd(b0, s0)), _mm256_mul_pd(b1, s1));
        s0 = s1;
        s1 = w;
        emit(i - 2 * kLag, _mm_cvtsd_f64(_mm256_extractf128_pd(y, 1)));
        older = old;
        old = last;
        last = y;
    }
    double state0[4], state1[4], tail[kLag][4];
    _mm256_storeu_pd(state0, s0);
    _mm256_storeu_pd(state1, s1);
    _mm256_storeu_pd(tail[0], older);
    _mm256_storeu_pd(tail[1], old);
    _mm256_storeu_pd(tail[2], last);
    for (int k = 0; k < kSectionCount; ++k) {
        s[2 * k] = state0[k];
        s[2 * k + 1] = state1[k];
    }
    // Section 1 on the last three samples, section 2 on the last six.
    for (int j = 0; j < kLag; ++j)
        second[j] = RunSection(tail[j][0], kSections[1], s[2], s[3]);
    for (int j = 0; j < kLag; ++j)
        emit(count - 2 * kLag + j, RunSection(tail[j][1], kSections[2], s[4], s[5]));
    for (int j = 0; j < kLag; ++j)
        emit(count - kLag + j, RunSection(second[j], kSections[2], s[4], s[5]));
}
#else
template <class Input, class Emit>
void RunCascadeAvx(SectionState& st, const Input& input, int count, Emit emit)
{
    RunCascade(st, input, count, emit);
}
#endif

template <class Input, class Emit>
void Cascade(SectionState& st, const Input& input, int count, bool avx, Emit emit)
{
    if (avx && AvxRowsBuilt())
        RunCascadeAvx(st, input, count, emit);
    else
        RunCascade(st, input, count, emit);
}

}  // namespace

void CDtsDecoder::InitLfeInterpolator(LfeBlock& lfe)
{
    lfe.valueCount = 0;
    for (float& v : lfe.values)
        v = 0.0f;
    lfe.historyLength = 2;
    lfe.tapCounts[0] = 3;
    lfe.tapCounts[1] = 2;
    lfe.work = static_cast<float*>(DriverAllocate(sizeof(float) * kWorkSamples));
    lfe.sectionCount = kSectionCount;
    lfe.sections = static_cast<double*>(DriverAllocate(sizeof(double) * 2 * kSectionCount));
    lfe.inputGain = kInputGain;
}

void CDtsDecoder::InterpolateLfe(LfeBlock& lfe, int lff, bool avx)
{
    const int factor = lff == 1 ? 128 : 64;
    int32_t* out = lfe.output;
    SectionState state(lfe.sections);
    Cascade(state, Impulses<true>{lfe.values, lfe.inputGain, factor}, lfe.valueCount * factor, avx,
            [out](int i, double y) { out[i] = static_cast<int32_t>(RoundEven(y + 0.5)); });
    state.StoreTo(lfe.sections);
}

void CDtsDecoder::InterpolateLfeX96(LfeBlock& lfe, bool avx)
{
    float* work = lfe.work + lfe.historyLength;
    const int count = lfe.valueCount * 64;
    SectionState state(lfe.sections);
    Cascade(state, Impulses<false>{lfe.values, lfe.inputGain, 64}, count, avx,
            [work](int i, double y) { work[i] = static_cast<float>(y); });
    state.StoreTo(lfe.sections);
    int32_t* out = lfe.output;
    for (int j = 0; j < count; ++j)
        for (int branch = 0; branch < 2; ++branch) {
            double sum = 0.0;
            for (int t = 0; t < lfe.tapCounts[branch]; ++t)
                sum += static_cast<double>(kPolyphase[branch + 2 * t] * work[j - t]);
            *out++ = static_cast<int32_t>(sum + 0.5);
        }
    if (count >= 2) {
        lfe.work[0] = work[count - 2];
        lfe.work[1] = work[count - 1];
    }
}
