// Channel roles, the speaker matrix, sum/difference decoding and the interleaved integer output.
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "driver/decoders/dts_decoder.h"

using namespace dts;

namespace {

// The mix and conversion run in chunks of a fixed length, so the compiler vectorises them; a subframe's
// samples are a multiple of it.
constexpr int kChunk = 32;

struct MixSource {
    double gain;
    const double* pcm;
};

struct OutputScale {
    double scale, low, high;
};

// Clamps are two unconditional steps (the same values as one nested choice) so the loops vectorise.
[[gnu::always_inline]] inline double Clamp(double v, double low, double high)
{
    v = v < low ? low : v;
    return v > high ? high : v;
}
[[gnu::always_inline]] inline double ClampInt32(double v) { return Clamp(v, -2147483648.0, 2147483647.0); }

// One product rounded to an integer, as it is added to the speaker's sum.
[[gnu::always_inline]] inline double Product(double gain, double x) { return RoundEven(ClampInt32(gain * x + 0.5)); }

// A speaker's sum brought to the output width, saturated. Its saturation to 32 bits comes first in the
// arithmetic this stands for (a NaN converting to the bottom); every output range lies inside the scaled
// 32-bit range, so saturating to the output range alone gives the same samples, with the NaN sent to the
// bottom here.
[[gnu::always_inline]] inline int32_t ToOutput(double a, const OutputScale& o)
{
    double t = a * o.scale + 0.5;
    t = !(t >= o.low) ? o.low : t;
    t = t > o.high ? o.high : t;
    return static_cast<int32_t>(RoundEven(t));
}

template <int Count>
[[gnu::always_inline]] inline void MixChunk(int32_t* row, const MixSource* sources, int count, int at, const OutputScale& o)
{
    if (count == 1) {
        // One product is the sum: saturating the sum gives what saturating the product did, as the rounding
        // keeps the order of values.
        const double gain = sources[0].gain;
        const double* pcm = sources[0].pcm + at;
        for (int k = 0; k < Count; ++k)
            row[at + k] = ToOutput(RoundEven(gain * pcm[k] + 0.5), o);
        return;
    }
    double sum[Count];
    for (int k = 0; k < Count; ++k)
        sum[k] = 0.0;
    for (int i = 0; i < count; ++i) {
        const double gain = sources[i].gain;
        const double* pcm = sources[i].pcm + at;
        for (int k = 0; k < Count; ++k)
            sum[k] += Product(gain, pcm[k]);
    }
    for (int k = 0; k < Count; ++k)
        row[at + k] = ToOutput(sum[k], o);
}

// Each product is rounded to an integer as it is added; the sums are kept as doubles (exact for integers
// this size) and saturated once to 32 bits, then brought to the output width.
[[gnu::always_inline]] inline void MixRowBody(int32_t* row, const MixSource* sources, int count, int g,
                                              const OutputScale& o)
{
    int k = 0;
    for (; k + kChunk <= g; k += kChunk)
        MixChunk<kChunk>(row, sources, count, k, o);
    for (; k < g; ++k)
        MixChunk<1>(row, sources, count, k, o);
}

[[gnu::always_inline]] inline void ConvertRowBody(int32_t* row, int g, const OutputScale& o)
{
    int k = 0;
    for (; k + kChunk <= g; k += kChunk)
        for (int j = 0; j < kChunk; ++j)
            row[k + j] = ToOutput(static_cast<double>(row[k + j]), o);
    for (; k < g; ++k)
        row[k] = ToOutput(static_cast<double>(row[k]), o);
}

#if defined(__x86_64__) || defined(__i386__)
// The same loops compiled for AVX: the compiler runs them four doubles at a time, with the same products,
// sums, comparisons and conversions per sample (no fused multiply-add), so the samples are the same.
__attribute__((target("avx"))) void MixRowAvx(int32_t* row, const MixSource* sources, int count, int g,
                                               const OutputScale& o)
{
    MixRowBody(row, sources, count, g, o);
}

__attribute__((target("avx"))) void ConvertRowAvx(int32_t* row, int g, const OutputScale& o)
{
    ConvertRowBody(row, g, o);
}

// And eight doubles at a time where the synthesis takes its AVX-512 rows. Clang takes no vector width in
// the attribute (and then ignores the whole attribute), so there the width is its own choice.
#if defined(__clang__)
#define SPX_MIX_AVX512 __attribute__((target("avx512f")))
#else
#define SPX_MIX_AVX512 __attribute__((target("avx512f,prefer-vector-width=512")))
#endif
SPX_MIX_AVX512 void MixRowAvx512(int32_t* row, const MixSource* sources, int count, int g, const OutputScale& o)
{
    MixRowBody(row, sources, count, g, o);
}
#endif

void MixRow(int32_t* row, const MixSource* sources, int count, int g, const OutputScale& o, SynthesisRows rows)
{
#if defined(__x86_64__) || defined(__i386__)
    if (rows == SynthesisRows::Avx512)
        return MixRowAvx512(row, sources, count, g, o);
    if (rows == SynthesisRows::Avx)
        return MixRowAvx(row, sources, count, g, o);
#endif
    (void)rows;
    MixRowBody(row, sources, count, g, o);
}

void ConvertRow(int32_t* row, int g, const OutputScale& o, bool avx)
{
#if defined(__x86_64__) || defined(__i386__)
    if (avx)
        return ConvertRowAvx(row, g, o);
#endif
    (void)avx;
    ConvertRowBody(row, g, o);
}

// Rows to interleaved little-endian samples, frame by frame: the output is written once, in order, a
// whole sample per store where the host is little-endian. With the channel count known (Channels > 0) a
// frame's stores are unrolled; 0 takes `channels`.
template <int Bytes, int Channels>
ULONG InterleaveRows(const int32_t* const* order, int channels, int g, BYTE* output)
{
    const int count = Channels > 0 ? Channels : channels;
    BYTE* out = output;
    for (int k = 0; k < g; ++k)
        for (int c = 0; c < count; ++c, out += Bytes) {
            const uint32_t v = static_cast<uint32_t>(order[c][k]);
            if constexpr (Bytes != 3 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
                using Sample = std::conditional_t<Bytes == 2, uint16_t, uint32_t>;
                const Sample sample = static_cast<Sample>(v);
                std::memcpy(out, &sample, Bytes);
            } else {
                for (int b = 0; b < Bytes; ++b)
                    out[b] = static_cast<BYTE>(v >> (8 * b));
            }
        }
    return static_cast<ULONG>(static_cast<size_t>(count) * Bytes * static_cast<size_t>(g));
}

#if defined(__x86_64__) || defined(__i386__)
#define SPX_INTERLEAVE_AVX __attribute__((target("avx")))

// Eight samples of a row cut to their low 16 bits.
SPX_INTERLEAVE_AVX inline __m128i LowHalves(const int32_t* row)
{
    const __m128i first = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i second = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 8, 9, 12, 13);
    return _mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), first),
                        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4)), second));
}

// Four frames from a, b and c, each holding two channels of a frame per 32-bit lane: a0 b0 c0 a1 b1 c1 ...
SPX_INTERLEAVE_AVX inline void PutFourFrames(BYTE* out, __m128i a, __m128i b, __m128i c)
{
    const __m128 ab = _mm_castsi128_ps(_mm_unpacklo_epi32(a, b)), abHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(a, b));
    const __m128 bc = _mm_castsi128_ps(_mm_unpacklo_epi32(b, c)), bcHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(b, c));
    const __m128 ca = _mm_castsi128_ps(_mm_unpacklo_epi32(c, a)), caHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(c, a));
    _mm_storeu_ps(reinterpret_cast<float*>(out), _mm_shuffle_ps(ab, ca, _MM_SHUFFLE(3, 0, 1, 0)));
    _mm_storeu_ps(reinterpret_cast<float*>(out + 16), _mm_shuffle_ps(bc, abHigh, _MM_SHUFFLE(1, 0, 3, 2)));
    _mm_storeu_ps(reinterpret_cast<float*>(out + 32), _mm_shuffle_ps(caHigh, bcHigh, _MM_SHUFFLE(3, 2, 3, 0)));
}

// Six rows to 16-bit frames, eight frames at a time: the rows paired sample by sample, then the three pairs
// of each frame put side by side. The same bytes as the frame-by-frame stores, which take the frames past
// the last eight.
SPX_INTERLEAVE_AVX ULONG Interleave6x16Avx(const int32_t* const* order, int g, BYTE* output)
{
    BYTE* out = output;
    int k = 0;
    for (; k + 8 <= g; k += 8, out += 96) {
        const __m128i r0 = LowHalves(order[0] + k), r1 = LowHalves(order[1] + k), r2 = LowHalves(order[2] + k);
        const __m128i r3 = LowHalves(order[3] + k), r4 = LowHalves(order[4] + k), r5 = LowHalves(order[5] + k);
        PutFourFrames(out, _mm_unpacklo_epi16(r0, r1), _mm_unpacklo_epi16(r2, r3), _mm_unpacklo_epi16(r4, r5));
        PutFourFrames(out + 48, _mm_unpackhi_epi16(r0, r1), _mm_unpackhi_epi16(r2, r3), _mm_unpackhi_epi16(r4, r5));
    }
    const int32_t* rest[6];
    for (int c = 0; c < 6; ++c)
        rest[c] = order[c] + k;
    return static_cast<ULONG>(out - output) + InterleaveRows<2, 6>(rest, 6, g - k, out);
}
#endif

template <int Bytes>
ULONG Interleave(const int32_t (*rows)[kMaxPcm], int channels, int g, BYTE* output, bool avx)
{
    const int32_t* order[kSpeakers];
    for (int c = 0; c < channels; ++c)
        order[c] = rows[channels == 4 && c >= 2 ? c + 2 : c];
#if defined(__x86_64__) || defined(__i386__)
    if (Bytes == 2 && channels == 6 && avx)
        return Interleave6x16Avx(order, g, output);
#endif
    (void)avx;
    switch (channels) {
    case 2:
        return InterleaveRows<Bytes, 2>(order, channels, g, output);
    case 6:
        return InterleaveRows<Bytes, 6>(order, channels, g, output);
    case 8:
        return InterleaveRows<Bytes, 8>(order, channels, g, output);
    default:
        return InterleaveRows<Bytes, 0>(order, channels, g, output);
    }
}

struct LayoutShape {
    int fronts;    // 0: layout not accepted
    int surround;  // 0 none, 2 one pair, 3 one pair and a back speaker, 4 two pairs
};

LayoutShape ShapeOf(LONG layout)
{
    switch (layout) {
    case 0:
    case 2:
        return {2, 0};
    case 6:
        return {2, 2};
    case 7:
        return {3, 2};
    case 8:
        return {3, 3};
    case 9:
        return {3, 4};
    default:
        return {0, 0};
    }
}

}  // namespace

namespace dts {

SpeakerRoles RolesFor(int amode, bool backChannel, bool stereoUpmix)
{
    static constexpr SpeakerRoles kRoles[10] = {
        {-1, -1, 0, -1, -1, -1, 1, 0}, {0, 1, -1, -1, -1, -1, 2, 0}, {0, 1, -1, -1, -1, -1, 2, 0},
        {0, 1, -1, -1, -1, -1, 2, 0},  {0, 1, -1, -1, -1, -1, 2, 0}, {1, 2, 0, -1, -1, -1, 3, 0},
        {0, 1, -1, -1, -1, 2, 2, 1},   {1, 2, 0, -1, -1, 3, 3, 1},   {0, 1, -1, 2, 3, -1, 2, 2},
        {1, 2, 0, 3, 4, -1, 3, 2},
    };
    SpeakerRoles r = amode >= 0 && amode <= 9 ? kRoles[amode] : SpeakerRoles{-1, -1, -1, -1, -1, -1, 0, 0};
    if (backChannel) {
        r.s = 5;
        r.surroundKind = 3;
    } else if (stereoUpmix) {
        r.c = 2;
        r.sl = 3;
        r.sr = 4;
        r.s = 5;
        r.frontKind = 3;
        r.surroundKind = 3;
    }
    return r;
}

bool BuildSpeakerMatrix(const SpeakerRoles& roles, LONG outputLayout, LONG monoSurroundRoute,
                        double matrix[kSpeakers][kSlots])
{
    std::memset(matrix, 0, sizeof(double) * kSpeakers * kSlots);
    const LayoutShape shape = ShapeOf(outputLayout);
    if (shape.fronts == 0 || roles.frontKind == 0)
        return false;
    auto set = [&](int speaker, int slot, double gain) {
        if (slot >= 0)
            matrix[speaker][slot] = gain;
    };
    auto centre = [&](int slot) {
        if (shape.fronts == 2) {
            set(0, slot, 0.71);
            set(1, slot, 0.71);
        } else {
            set(2, slot, 1.0);
        }
    };
    if (roles.frontKind == 1) {
        centre(roles.c);
    } else {
        set(0, roles.l, 1.0);
        set(1, roles.r, 1.0);
        if (roles.frontKind == 3)
            centre(roles.c);
    }
    auto mono = [&](int slot) {
        switch (shape.surround) {
        case 0:
            centre(slot);
            break;
        case 2:
            set(4, slot, 0.71);
            set(5, slot, 0.71);
            break;
        case 3:
            set(6, slot, 1.0);
            break;
        default: {
            double a = monoSurroundRoute == 1 ? 0.707 : monoSurroundRoute == 2 ? 0.0 : 0.5;
            double b = monoSurroundRoute == 1 ? 0.0 : monoSurroundRoute == 2 ? 0.707 : 0.5;
            set(6, slot, a);
            set(7, slot, a);
            set(4, slot, b);
            set(5, slot, b);
        }
        }
    };
    if (roles.surroundKind == 1) {
        mono(roles.s);
    } else if (roles.surroundKind == 2) {
        if (shape.surround == 0) {
            set(0, roles.sl, -0.71);
            set(0, roles.sr, -0.71);
            set(1, roles.sl, 0.71);
            set(1, roles.sr, 0.71);
        } else if (shape.surround == 2 || shape.surround == 3) {
            set(4, roles.sl, 1.0);
            set(5, roles.sr, 1.0);
        } else {
            double a = monoSurroundRoute == 1 ? 1.0 : monoSurroundRoute == 2 ? 0.0 : 0.707;
            double b = monoSurroundRoute == 1 ? 0.0 : monoSurroundRoute == 2 ? 1.0 : 0.707;
            set(6, roles.sl, a);
            set(7, roles.sr, a);
            set(4, roles.sl, b);
            set(5, roles.sr, b);
        }
    } else if (roles.surroundKind == 3) {
        switch (shape.surround) {
        case 0:
            set(0, roles.sl, 1.0);
            set(1, roles.sr, 1.0);
            mono(roles.s);
            break;
        case 2:
            set(4, roles.sl, 1.0);
            set(5, roles.sr, 1.0);
            set(4, roles.s, 0.71);
            set(5, roles.s, 0.71);
            break;
        case 3:
            set(4, roles.sl, 1.0);
            set(5, roles.sr, 1.0);
            set(6, roles.s, 1.0);
            break;
        default:
            set(6, roles.sl, 1.0);
            set(7, roles.sr, 1.0);
            set(4, roles.s, 0.71);
            set(5, roles.s, 0.71);
        }
    }
    return true;
}

uint32_t ActiveSpeakers(int amode, bool lfe, LONG outputLayout, LONG monoSurroundRoute, bool esMatrix,
                        bool stereoUpmix)
{
    double matrix[kSpeakers][kSlots];
    if (amode < 0 || amode > 9 ||
        !dts::BuildSpeakerMatrix(RolesFor(amode, esMatrix, stereoUpmix), outputLayout, monoSurroundRoute, matrix))
        return 0;
    uint32_t mask = lfe ? 1u << 3 : 0u;
    for (int sp = 0; sp < kSpeakers; ++sp)
        for (int c = 0; c < kSlots; ++c)
            if (matrix[sp][c] != 0.0)
                mask |= 1u << sp;
    return mask;
}

}  // namespace dts

void CDtsDecoder::BuildSpeakerMatrix(DtsDecoderState& s)
{
    const SpeakerRoles roles = RolesFor(s.header.amode, s.xchPresent || s.esMatrix, s.stereoUpmix);
    s.roleL = roles.l;
    s.roleR = roles.r;
    s.roleC = roles.c;
    s.roleSL = roles.sl;
    s.roleSR = roles.sr;
    s.roleS = roles.s;
    s.frontKind = roles.frontKind;
    s.surroundKind = roles.surroundKind;
    if (s.header.amode > 9 ||
        !dts::BuildSpeakerMatrix(roles, s.options.outputLayout, s.options.monoSurroundRoute, s.speakerMatrix))
        s.status = 5;
}

void CDtsDecoder::DecodeSumDifference(DtsDecoderState& s)
{
    const int amode = s.header.amode;
    const int g = s.samplesPerChannel;
    const int front = (amode == 5 || amode == 7 || amode == 9) ? 1 : 0;
    auto pair = [&](int a, int b) {
        double* x = s.channel[a].pcm;
        double* y = s.channel[b].pcm;
        for (int k = 0; k < g; ++k) {
            double sum = x[k] + y[k], difference = x[k] - y[k];
            x[k] = sum;
            y[k] = difference;
        }
    };
    if (s.header.sumf == 1 || amode == 3)
        pair(front, front + 1);
    if (s.header.sums == 1)
        pair(front + 2, front + 3);
}

ULONG CDtsDecoder::MixToOutput(DtsDecoderState& s, BYTE* output, SynthesisRows rows)
{
    if (rows == SynthesisRows::Avx512 && !Avx512RowsBuilt())
        rows = SynthesisRows::Avx;
    if (rows == SynthesisRows::Avx && !AvxRowsBuilt())
        rows = SynthesisRows::Portable;
    const int g = s.samplesPerChannel;
    int n = s.channelCount;
    // Derived channels start silent: a matrix decoder that refuses, or passes through in mode 5, leaves
    // them so instead of playing whatever their slots held before.
    auto silence = [&](int slot) {
        if (slot >= 0)
            std::memset(s.channel[slot].pcm, 0, sizeof(double) * static_cast<size_t>(g));
    };
    auto pcm = [&](int slot) { return slot >= 0 ? s.channel[slot].pcm : nullptr; };
    CMatrixDecoder* matrix = s.matrixDecoder;
    if (s.esMatrix) {
        silence(s.roleS);
        if (matrix && s.roleSL >= 0 && s.roleSR >= 0 && s.roleS >= 0)
            matrix->ProcessDoubleB(g, pcm(s.roleSL), pcm(s.roleSR), pcm(s.roleS));
        n += 1;
    } else if (s.stereoUpmix) {
        silence(s.roleC);
        silence(s.roleSL);
        silence(s.roleSR);
        silence(s.roleS);
        if (matrix && s.roleL >= 0 && s.roleR >= 0 && s.roleC >= 0 && s.roleSL >= 0 && s.roleSR >= 0 && s.roleS >= 0)
            matrix->ProcessDoubleA(g, pcm(s.roleL), pcm(s.roleR), pcm(s.roleC), pcm(s.roleSL), pcm(s.roleSR),
                                   pcm(s.roleS));
        n = 6;
    }
    if (n > kSlots)
        n = kSlots;

    const int w = s.options.sampleBits;
    const OutputScale scale{w < 24 ? 1.0 / static_cast<double>(1 << (24 - w)) : w == 24 ? 1.0 : 256.0,
                            -static_cast<double>(int64_t(1) << (w - 1)),
                            static_cast<double>((int64_t(1) << (w - 1)) - 1)};
    const int channels = s.options.outputChannels;
    const int lfeCount = s.header.lff > 0 ? s.lfe.valueCount * (s.header.lff == 1 || s.x96Present ? 128 : 64) : 0;
    // Only the speakers that reach the output are mixed, each into its row as output samples.
    const bool avx = rows != SynthesisRows::Portable;
    for (int c = 0; c < channels; ++c) {
        const int sp = channels == 4 && c >= 2 ? c + 2 : c;
        int32_t* row = s.accumulators[sp];
        if (sp == 3) {
            const int produced = lfeCount < g ? lfeCount : g;
            std::memcpy(row, s.lfe.output, sizeof(int32_t) * static_cast<size_t>(produced));
            std::memset(row + produced, 0, sizeof(int32_t) * static_cast<size_t>(g - produced));
            ConvertRow(row, g, scale, avx);
            continue;
        }
        MixSource sources[kSlots];
        int count = 0;
        for (int slot = 0; slot < n; ++slot)
            if (s.subframeMatrix[sp][slot] != 0.0)
                sources[count++] = {s.subframeMatrix[sp][slot], s.channel[slot].pcm};
        MixRow(row, sources, count, g, scale, rows);
    }
    switch (w / 8) {
    case 2:
        return Interleave<2>(s.accumulators, channels, g, output, avx);
    case 3:
        return Interleave<3>(s.accumulators, channels, g, output, avx);
    default:
        return Interleave<4>(s.accumulators, channels, g, output, avx);
    }
}
