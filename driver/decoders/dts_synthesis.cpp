// The 32- and 64-band synthesis filter banks: DCT-IV, folded write into the history ring, polyphase sum
// over two consecutive blocks. The transform and the window sums run through one of two sets of rows: the
// portable loops, or AVX rows doing the same products and sums in the same order, eight lanes at a time, so
// both give the same bits.
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "driver/decoders/dts_decoder.h"
#include "driver/engine/signal_kernel_table.h"

using namespace dts;

namespace {

template <int N>
struct DctTable {
    float c[N][N];  // c[i][k]: input i's contribution to output k
    DctTable() : c{}
    {
        const double scale = N == 32 ? 0.25 : std::sqrt(2.0) / 8.0;
        const double pi = std::acos(-1.0);
        for (int i = 0; i < N; ++i)
            for (int k = 0; k < N; ++k)
                c[i][k] = static_cast<float>(scale * std::cos((2 * i + 1) * (2 * k + 1) * pi / (4.0 * N)));
    }
};

template <int N>
const DctTable<N>& Table()
{
    static const DctTable<N> table;
    return table;
}

struct PortableRows {
    static constexpr int kBlocks = 1;  // blocks transformed together
    // Input by input over all outputs: the inner loop runs along contiguous rows and vectorises without
    // horizontal sums; well inside single-precision rounding of the definition.
    template <int N>
    static void DctIv(const float* x, float* y)
    {
        const DctTable<N>& table = Table<N>();
        float acc[N];
        for (int k = 0; k < N; ++k)
            acc[k] = x[0] * table.c[0][k];
        for (int i = 1; i < N; ++i) {
            const float xi = x[i];
            const float* row = table.c[i];
            for (int k = 0; k < N; ++k)
                acc[k] += xi * row[k];
        }
        for (int k = 0; k < N; ++k)
            y[k] = acc[k];
    }

    // sum[j] += the ring's 8 half blocks from `ring` (every 2N) times the window from `w`, t = 0 to 7 in
    // turn; the upper half of the outputs reads each half block backwards, from its reversed copy.
    template <int N>
    static void WindowPass(float* sum, const float* ring, const float* mirror, const float* w)
    {
        constexpr int kHalf = N / 2;
        float s[N];  // a local copy stays in registers
        for (int j = 0; j < N; ++j)
            s[j] = sum[j];
        for (int t = 0; t < 8; ++t) {
            const float* forward = ring + 2 * N * t;
            const float* backward = mirror + 2 * N * t;
            const float* wt = w + 2 * N * t;
            for (int j = 0; j < kHalf; ++j)
                s[j] = s[j] + forward[j] * wt[j];
            for (int j = kHalf; j < N; ++j)
                s[j] = s[j] + backward[j - kHalf] * wt[j];
        }
        for (int j = 0; j < N; ++j)
            sum[j] = s[j];
    }
};

#if defined(__x86_64__) || defined(__i386__)
constexpr bool kAvxRowsBuilt = true;

#define SPX_AVX_ROWS __attribute__((target("avx")))

struct AvxRows {
    static constexpr int kBlocks = 1;
    template <int N>
    SPX_AVX_ROWS static void DctIv(const float* x, float* y)
    {
        constexpr int kVectors = N / 8;
        const DctTable<N>& table = Table<N>();
        __m256 acc[kVectors];
        const __m256 x0 = _mm256_set1_ps(x[0]);
        for (int v = 0; v < kVectors; ++v)
            acc[v] = _mm256_mul_ps(x0, _mm256_loadu_ps(table.c[0] + 8 * v));
        for (int i = 1; i < N; ++i) {
            const __m256 xi = _mm256_set1_ps(x[i]);
            const float* row = table.c[i];
            for (int v = 0; v < kVectors; ++v)
                acc[v] = _mm256_add_ps(acc[v], _mm256_mul_ps(xi, _mm256_loadu_ps(row + 8 * v)));
        }
        for (int v = 0; v < kVectors; ++v)
            _mm256_storeu_ps(y + 8 * v, acc[v]);
    }

    template <int N>
    SPX_AVX_ROWS static void WindowPass(float* sum, const float* ring, const float* mirror, const float* w)
    {
        constexpr int kHalf = N / 2;
        constexpr int kVectors = N / 8;
        __m256 s[kVectors];
        for (int v = 0; v < kVectors; ++v)
            s[v] = _mm256_loadu_ps(sum + 8 * v);
        for (int t = 0; t < 8; ++t) {
            const float* forward = ring + 2 * N * t;
            const float* backward = mirror + 2 * N * t;
            const float* wt = w + 2 * N * t;
            for (int v = 0; v < kVectors / 2; ++v)
                s[v] = _mm256_add_ps(s[v], _mm256_mul_ps(_mm256_loadu_ps(forward + 8 * v), _mm256_loadu_ps(wt + 8 * v)));
            for (int v = kVectors / 2; v < kVectors; ++v)
                s[v] = _mm256_add_ps(s[v], _mm256_mul_ps(_mm256_loadu_ps(backward + 8 * v - kHalf),
                                                         _mm256_loadu_ps(wt + 8 * v)));
        }
        for (int v = 0; v < kVectors; ++v)
            _mm256_storeu_ps(sum + 8 * v, s[v]);
    }
};

#define SPX_AVX512_ROWS __attribute__((target("avx512f")))

// The AVX rows, with the transform of four blocks at once and the window sums sixteen lanes wide: each lane
// still takes its products and sums in the portable order, and four blocks keep the adders busy through
// each sum's latency.
struct Avx512Rows : AvxRows {
    static constexpr int kBlocks = 4;

    // Input i of block b is in[i][p + b]; y receives the kBlocks blocks one after another.
    template <int N>
    SPX_AVX512_ROWS static void DctIvBlocks(const float* const* in, int p, float* y)
    {
        constexpr int kVectors = N / 16;
        const DctTable<N>& table = Table<N>();
        __m512 acc[kBlocks][kVectors];
        for (int v = 0; v < kVectors; ++v) {
            const __m512 c = _mm512_loadu_ps(table.c[0] + 16 * v);
            for (int b = 0; b < kBlocks; ++b)
                acc[b][v] = _mm512_mul_ps(_mm512_set1_ps(in[0][p + b]), c);
        }
        for (int i = 1; i < N; ++i) {
            const float* row = table.c[i];
            const float* x = in[i] + p;
            for (int v = 0; v < kVectors; ++v) {
                const __m512 c = _mm512_loadu_ps(row + 16 * v);
                for (int b = 0; b < kBlocks; ++b)
                    acc[b][v] = _mm512_add_ps(acc[b][v], _mm512_mul_ps(_mm512_set1_ps(x[b]), c));
            }
        }
        for (int b = 0; b < kBlocks; ++b)
            for (int v = 0; v < kVectors; ++v)
                _mm512_storeu_ps(y + b * N + 16 * v, acc[b][v]);
    }

    // The window sums of the AVX rows, sixteen lanes wide (N a multiple of 32).
    template <int N>
    SPX_AVX512_ROWS static void WindowPass(float* sum, const float* ring, const float* mirror, const float* w)
    {
        constexpr int kHalf = N / 2;
        constexpr int kVectors = N / 16;
        __m512 s[kVectors];
        for (int v = 0; v < kVectors; ++v)
            s[v] = _mm512_loadu_ps(sum + 16 * v);
        for (int t = 0; t < 8; ++t) {
            const float* forward = ring + 2 * N * t;
            const float* backward = mirror + 2 * N * t;
            const float* wt = w + 2 * N * t;
            for (int v = 0; v < kVectors / 2; ++v)
                s[v] = _mm512_add_ps(s[v], _mm512_mul_ps(_mm512_loadu_ps(forward + 16 * v), _mm512_loadu_ps(wt + 16 * v)));
            for (int v = kVectors / 2; v < kVectors; ++v)
                s[v] = _mm512_add_ps(s[v], _mm512_mul_ps(_mm512_loadu_ps(backward + 16 * v - kHalf),
                                                         _mm512_loadu_ps(wt + 16 * v)));
        }
        for (int v = 0; v < kVectors; ++v)
            _mm512_storeu_ps(sum + 16 * v, s[v]);
    }
};
#else
constexpr bool kAvxRowsBuilt = false;
using AvxRows = PortableRows;  // never chosen: kAvxRowsBuilt is false
using Avx512Rows = PortableRows;
#endif

// One sample block of an N-band bank after its transform: y holds the transformed block, out receives N
// PCM samples. The ring keeps each half block of the folded transform twice, as written and reversed
// (`mirror`), so the sums that read a half backwards read its reversed copy forwards.
template <int N, class Rows>
[[gnu::always_inline]] inline void WindowBlock(const float* y, float* ring, float* mirror, float* carry, int& offset,
                                               const float* window, float scale, double* out)
{
    constexpr int kRing = 16 * N;
    constexpr int kHalf = N / 2;
    const int b = ((offset % kRing) + kRing) % kRing;
    for (int m = 0; m < kHalf; ++m) {
        const float difference = y[m] - y[N - 1 - m], sum = y[m] + y[N - 1 - m];
        ring[b + m] = difference;
        ring[b + kHalf + m] = sum;
        mirror[b + kHalf - 1 - m] = difference;
        mirror[b + N - 1 - m] = sum;
    }
    offset = (b - N + kRing) % kRing;
    const int a = b & N;
    const int start = ((kRing - b) / (2 * N)) * (2 * N) + 2 * a;
    // Per output sample the sum runs in the order written: carry first, then t = 0 to 7. The loops go over
    // the outputs innermost so they vectorise.
    float acc[N], next[N];
    for (int j = 0; j < N; ++j) {
        acc[j] = carry[j];
        next[j] = 0.0f;
    }
    // Two passes, each with one set of accumulators, so they stay in registers.
    Rows::template WindowPass<N>(acc, ring + a, mirror + a, window + start);
    Rows::template WindowPass<N>(next, ring + a + kHalf, mirror + a + kHalf, window + (start + N) % kRing);
    for (int j = 0; j < N; ++j) {
        out[j] = static_cast<double>(acc[j] * scale);
        carry[j] = next[j];
    }
}

template <int N, class Rows>
[[gnu::always_inline]] inline void SynthesizeBlock(const float* x, float* ring, float* mirror, float* carry, int& offset,
                                                   const float* window, float scale, double* out)
{
    float y[N];
    Rows::template DctIv<N>(x, y);
    WindowBlock<N, Rows>(y, ring, mirror, carry, offset, window, scale, out);
}

}  // namespace

namespace dts {

void DctIv32(const float* x, float* y) { PortableRows::DctIv<32>(x, y); }
void DctIv64(const float* x, float* y) { PortableRows::DctIv<64>(x, y); }

bool AvxRowsBuilt()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool supported = __builtin_cpu_supports("avx");
    return kAvxRowsBuilt && supported;
#else
    return false;
#endif
}

bool AvxRowsInUse() { return AvxRowsBuilt() && SimdKernels2Active(); }

bool Avx512RowsBuilt()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool supported = __builtin_cpu_supports("avx512f");
    return AvxRowsBuilt() && supported;
#else
    return false;
#endif
}

SynthesisRows SynthesisRowsInUse()
{
    if (!AvxRowsInUse())
        return SynthesisRows::Portable;
    return Avx512RowsBuilt() ? SynthesisRows::Avx512 : SynthesisRows::Avx;
}

}  // namespace dts

namespace {

// The banks' runs of blocks, built once per set of rows: the AVX build of a run compiles its gathers,
// folds and conversions for AVX too, with the rows inlined.
template <class Rows>
[[gnu::always_inline]] inline void Run32(ChannelBlock& ch, int first, int end, const float* window, float scale)
{
    double* out = ch.pcm;
    int p = first;
    if constexpr (Rows::kBlocks > 1) {
        // A group's transforms read their inputs from the bands and run together, then its windowing runs
        // block by block.
        const float* bands[32];
        for (int i = 0; i < 32; ++i)
            bands[i] = ch.bands[i].cursor;
        for (; p + Rows::kBlocks <= end; p += Rows::kBlocks) {
            float y[Rows::kBlocks][32];
            Rows::template DctIvBlocks<32>(bands, p, y[0]);
            for (int b = 0; b < Rows::kBlocks; ++b, out += 32)
                WindowBlock<32, Rows>(y[b], ch.history32, ch.mirror32, ch.carry32, ch.ringOffset, window, scale, out);
        }
    }
    // The other blocks' inputs gathered band by band first: one walk along each band's samples.
    float x[4 + kMaxSamples][32];
    for (int i = 0; i < 32; ++i) {
        const float* band = ch.bands[i].cursor;
        for (int q = p; q < end; ++q)
            x[q][i] = band[q];
    }
    for (; p < end; ++p, out += 32)
        SynthesizeBlock<32, Rows>(x[p], ch.history32, ch.mirror32, ch.carry32, ch.ringOffset, window, scale, out);
}

template <class Rows>
[[gnu::always_inline]] inline void Run64(ChannelBlock& ch, int first, int end, const float* window, float scale)
{
    double* out = ch.pcm;
    for (int p = first; p < end; ++p, out += 64) {
        float x[64];
        for (int i = 0; i < 32; ++i)
            x[i] = ch.bands[i].samples[p] + ch.bands[i].residual[p];
        for (int i = 32; i < 64; ++i)
            x[i] = ch.bands[i].residual[p];
        SynthesizeBlock<64, Rows>(x, ch.history64, ch.mirror64, ch.carry64, ch.ringOffset, window, scale, out);
    }
}

void Run32Portable(ChannelBlock& ch, int first, int end, const float* window, float scale)
{
    Run32<PortableRows>(ch, first, end, window, scale);
}

void Run64Portable(ChannelBlock& ch, int first, int end, const float* window, float scale)
{
    Run64<PortableRows>(ch, first, end, window, scale);
}

#if defined(__x86_64__) || defined(__i386__)
SPX_AVX_ROWS void Run32Avx(ChannelBlock& ch, int first, int end, const float* window, float scale)
{
    Run32<AvxRows>(ch, first, end, window, scale);
}

SPX_AVX_ROWS void Run64Avx(ChannelBlock& ch, int first, int end, const float* window, float scale)
{
    Run64<AvxRows>(ch, first, end, window, scale);
}

SPX_AVX512_ROWS void Run32Avx512(ChannelBlock& ch, int first, int end, const float* window, float scale)
{
    Run32<Avx512Rows>(ch, first, end, window, scale);
}
#else
void Run32Avx(ChannelBlock& ch, int first, int end, const float* window, float scale)
{
    Run32Portable(ch, first, end, window, scale);
}

void Run64Avx(ChannelBlock& ch, int first, int end, const float* window, float scale)
{
    Run64Portable(ch, first, end, window, scale);
}

void Run32Avx512(ChannelBlock& ch, int first, int end, const float* window, float scale)
{
    Run32Portable(ch, first, end, window, scale);
}
#endif

}  // namespace

void CDtsDecoder::Synthesize32(ChannelBlock& ch, int first, int end, int filts, const float* window, float scale,
                               SynthesisRows rows)
{
    (void)filts;  // the caller picked the window from it
    if (rows == SynthesisRows::Avx512 && Avx512RowsBuilt())
        Run32Avx512(ch, first, end, window, scale);
    else if (rows != SynthesisRows::Portable && AvxRowsBuilt())
        Run32Avx(ch, first, end, window, scale);
    else
        Run32Portable(ch, first, end, window, scale);
}

void CDtsDecoder::Synthesize64(ChannelBlock& ch, int first, int end, const float* window, float scale,
                               SynthesisRows rows)
{
    if (rows != SynthesisRows::Portable && AvxRowsBuilt())
        Run64Avx(ch, first, end, window, scale);
    else
        Run64Portable(ch, first, end, window, scale);
}
