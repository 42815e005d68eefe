// The 32- and 64-band synthesis filter banks: DCT-IV, folded write into the history ring, polyphase sum
// over two consecutive blocks.
#include <cmath>

#include "driver/decoders/dts_decoder.h"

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
void DctIv(const float* x, float* y)
{
    static const DctTable<N> table;
    // Input by input over all outputs: the inner loop runs along contiguous rows and vectorises without
    // horizontal sums; well inside single-precision rounding of the definition.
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

// One sample block of an N-band bank: x holds the N subband samples, out receives N PCM samples.
template <int N>
void SynthesizeBlock(const float* x, float* ring, float* carry, int& offset, const float* window, float scale,
                     double* out)
{
    constexpr int kRing = 16 * N;
    const int b = ((offset % kRing) + kRing) % kRing;
    float y[N];
    DctIv<N>(x, y);
    for (int m = 0; m < N / 2; ++m) {
        ring[b + m] = y[m] - y[N - 1 - m];
        ring[b + N / 2 + m] = y[m] + y[N - 1 - m];
    }
    offset = (b - N + kRing) % kRing;
    const int a = b & N;
    const int start = ((kRing - b) / (2 * N)) * (2 * N) + 2 * a;
    const float* r = ring + a;
    // Per output sample the sum runs in the order written: carry first, then t = 0 to 7. The loops go over
    // the outputs innermost so they vectorise; the second half of the ring block is read backwards.
    float acc[N], next[N];
    for (int j = 0; j < N; ++j) {
        acc[j] = carry[j];
        next[j] = 0.0f;
    }
    const int second = (start + N) % kRing;
    // Two passes, each with one set of accumulators, so they stay in registers.
    for (int t = 0; t < 8; ++t) {
        const float* rt = r + 2 * N * t;
        const float* w = window + start + 2 * N * t;
        for (int j = 0; j < N / 2; ++j)
            acc[j] = acc[j] + rt[j] * w[j];
        for (int j = N / 2; j < N; ++j)
            acc[j] = acc[j] + rt[N - 1 - j] * w[j];
    }
    for (int t = 0; t < 8; ++t) {
        const float* rt = r + 2 * N * t + N / 2;
        const float* w2 = window + second + 2 * N * t;
        for (int j = 0; j < N / 2; ++j)
            next[j] = next[j] + rt[j] * w2[j];
        for (int j = N / 2; j < N; ++j)
            next[j] = next[j] + rt[N - 1 - j] * w2[j];
    }
    for (int j = 0; j < N; ++j) {
        out[j] = static_cast<double>(acc[j] * scale);
        carry[j] = next[j];
    }
}

}  // namespace

namespace dts {

void DctIv32(const float* x, float* y) { DctIv<32>(x, y); }
void DctIv64(const float* x, float* y) { DctIv<64>(x, y); }

}  // namespace dts

void CDtsDecoder::Synthesize32(ChannelBlock& ch, int first, int end, int filts, const float* window, float scale)
{
    (void)filts;  // the caller picked the window from it
    double* out = ch.pcm;
    for (int p = first; p < end; ++p, out += 32) {
        float x[32];
        for (int i = 0; i < 32; ++i)
            x[i] = ch.bands[i].cursor[p];
        SynthesizeBlock<32>(x, ch.history32, ch.carry32, ch.ringOffset, window, scale, out);
    }
}

void CDtsDecoder::Synthesize64(ChannelBlock& ch, int first, int end, const float* window, float scale)
{
    double* out = ch.pcm;
    for (int p = first; p < end; ++p, out += 64) {
        float x[64];
        for (int i = 0; i < 32; ++i)
            x[i] = ch.bands[i].samples[p] + ch.bands[i].residual[p];
        for (int i = 32; i < 64; ++i)
            x[i] = ch.bands[i].residual[p];
        SynthesizeBlock<64>(x, ch.history64, ch.carry64, ch.ringOffset, window, scale, out);
    }
}
