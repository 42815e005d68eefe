// Syncframe header, CRC and the six audio blocks of CAc3Decoder::DecodeFrame.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "driver/decoders/ac3_decoder.h"
#include "driver/decoders/ac3_pcm16.h"
#include "driver/decoders/ac3_tables.h"

namespace {

using ac3::kModeChannels;
using ac3::kModePositions;
constexpr int kFscodRates[3] = {48000, 44100, 32000};

constexpr double kCentreMix[4] = {0.707106781, 0.594603557, 0.5, 0.594603557};
constexpr double kSurroundMix[4] = {0.707106781, 0.5, 0.0, 0.5};
constexpr double kAnnexLevel[8] = {1.414213562, 1.189207115, 1.0, 0.840896415, 0.707106781, 0.594603557, 0.5, 0.0};
constexpr double kAnnexNorm[8] = {0.5, 0.594603557, 0.707106781, 0.840896415, 1, 1, 1, 1};
constexpr double kMinus3dB = 0.707106781;
constexpr double kSmallestScale = 1.0 / 4294967296.0;  // 2^-32

// Karaoke presets: {V1 level, V1 pan, V2 level, V2 pan, M level, M pan}.
constexpr double kKaraoke[4][6] = {{0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 1, 0}, {1, 1, 1, -1, 1, 0}};

// Skip-field extension: channel masks per (acmod, k) and the adjustment gains.
constexpr int kSkipMask[8][7] = {{0}, {0}, {0, 24, 0, 0, 0, 0, 0}, {28, 28, 28, 0, 28, 0, 28}, {28, 28, 28, 28, 0, 0, 0},
                                 {30, 30, 30, 22, 28, 0, 28}, {30, 30, 30, 30, 6, 6, 0}, {31, 31, 31, 23, 31, 3, 28}};
constexpr double kSkipGainA[8][7] = {{0}, {0}, {0}, {0},
                                     {0.958144, 1, 0, 0, 0, 0, 0},
                                     {0.98448, 1, 0.577852, 0, 0.577852, 0, 0.577852},
                                     {1, 1, 0, 0, 1, 1, 0},
                                     {1, 1, 0.577852, 0, 0.607919, 0.637986, 0.577852}};
constexpr double kSkipGainB[8][7] = {{0}, {0}, {0, 1, 0, 0, 0, 0, 0},
                                     {0.611282, 1, 0.577852, 0, 0.577852, 0, 0.577852},
                                     {0.633795, 1, 0.511944, 0.511944, 0, 0, 0},
                                     {0.805288, 1, 0.731344, 0.404238, 0.472722, 0, 0.472722},
                                     {0.811531, 1, 0.474093, 0.474093, 0.525907, 0.525907, 0},
                                     {0.889881, 1, 0.670906, 0.408953, 0.432121, 0.453469, 0.410774}};

constexpr double kBap1[3] = {-2.0 / 3, 0.0, 2.0 / 3};
constexpr double kBap2[5] = {-4.0 / 5, -2.0 / 5, 0.0, 2.0 / 5, 4.0 / 5};
constexpr double kBap3[7] = {-6.0 / 7, -4.0 / 7, -2.0 / 7, 0.0, 2.0 / 7, 4.0 / 7, 6.0 / 7};
constexpr double kBap4[11] = {-10.0 / 11, -8.0 / 11, -6.0 / 11, -4.0 / 11, -2.0 / 11, 0.0,
                              2.0 / 11,   4.0 / 11,  6.0 / 11,  8.0 / 11,  10.0 / 11};
constexpr double kBap5[15] = {-14.0 / 15, -12.0 / 15, -10.0 / 15, -8.0 / 15, -6.0 / 15, -4.0 / 15, -2.0 / 15, 0.0,
                              2.0 / 15,   4.0 / 15,   6.0 / 15,   8.0 / 15,  10.0 / 15, 12.0 / 15, 14.0 / 15};
constexpr int kQuantBits[16] = {0, 0, 0, 0, 0, 0, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16};
// 2^(1 - bits): the weight of the least significant bit of a plain mantissa.
constexpr double kQuantStep[16] = {0, 0, 0, 0, 0, 0, 1.0 / 16, 1.0 / 32, 1.0 / 64, 1.0 / 128, 1.0 / 256, 1.0 / 512,
                                   1.0 / 1024, 1.0 / 2048, 1.0 / 8192, 1.0 / 32768};

int SignExtend(uint32_t v, int bits)
{
    return static_cast<int>(v << (32 - bits)) >> (32 - bits);
}

}  // namespace

bool CAc3Decoder::ParseHeader()
{
    size_t available = m_frameBits;
    if (Bits(16) != 0x0B77)
        return false;
    Bits(16);  // crc1, checked with the block
    m_fscod = static_cast<int>(Bits(2));
    int frmsizecod = static_cast<int>(Bits(6));
    if (m_fscod == 3)
        return false;
    int words = ac3::FrameWords(m_fscod, frmsizecod);
    if (words == 0)
        return false;  // reserved frame-size code: no table entry to read
    if (available < static_cast<size_t>(words) * 16)
        return false;  // payload shorter than the frame
    m_frameWords = words;
    m_frameBits = static_cast<size_t>(words) * 16;
    m_crc1Words = ac3::Crc1Words(words);
    int bsid = static_cast<int>(Bits(5));
    if (bsid >= 11)
        return false;
    m_bsid = bsid;
    m_shift = bsid == 9 ? 1 : bsid == 10 ? 2 : 0;
    m_bsmod = static_cast<int>(Bits(3));
    m_acmod = static_cast<int>(Bits(3));
    if ((m_acmod & 1) && m_acmod != 1)
        m_cmixlev = static_cast<int>(Bits(2));
    if (m_acmod & 4)
        m_surmixlev = static_cast<int>(Bits(2));
    m_dsurmod = m_acmod == 2 ? static_cast<int>(Bits(2)) : 0;
    m_lfeon = static_cast<int>(Bits(1));
    for (int i = 0; i < (m_acmod == 0 ? 2 : 1); ++i) {
        m_dialnorm[i] = static_cast<int>(Bits(5));
        m_compre[i] = static_cast<int>(Bits(1));
        m_compr[i] = m_compre[i] ? SignExtend(Bits(8), 8) : 0;
        if (Bits(1))
            Bits(8);  // langcod
        if (Bits(1))
            Bits(7);  // mixlevel, roomtyp
    }
    Bits(2);  // copyrightb, origbs
    m_xbsi1 = false;
    if (bsid == 6) {
        if (Bits(1)) {
            if (m_acmod >= 3) {
                m_latchedDmixmod = static_cast<int>(Bits(2));
                m_ltrtc = static_cast<int>(Bits(3));
                m_ltrts = std::max(3, static_cast<int>(Bits(3)));
                m_loroc = static_cast<int>(Bits(3));
                m_loros = std::max(3, static_cast<int>(Bits(3)));
                m_xbsi1 = true;
                m_xbsi1Seen = true;
            } else {
                SkipBits(14);
            }
        }
        if (Bits(1)) {
            if (m_acmod >= 6)
                m_latchedDsurexmod = static_cast<int>(Bits(2));
            else
                Bits(2);
            Bits(2);   // dheadphonmod
            Bits(10);  // adconvtyp, xbsi2, encinfo
        }
    } else {
        if (Bits(1))
            Bits(14);
        if (Bits(1))
            Bits(14);
    }
    if (Bits(1)) {
        int addbsil = static_cast<int>(Bits(6));
        SkipBits(static_cast<size_t>(addbsil + 1) * 8);
    }
    if (m_overrun)
        return false;
    m_karaokeStream = m_bsmod == 7 && m_acmod >= 2;
    m_nfchans = kModeChannels[m_acmod];
    m_sampleRate = kFscodRates[m_fscod];
    return true;
}

void CAc3Decoder::ChooseOutputPath()
{
    bool proLogic = m_acmod == 2 && (m_proLogic == 1 || (m_proLogic == 2 && m_dsurmod == 2));
    if (proLogic) {
        m_backFlag = false;
        m_matrixActive = m_requestedMode > 2;
        return;
    }
    m_matrixActive = false;
    if (m_requestedMode == 2) {
        bool loro = m_downmixChoice == 0 ? (m_xbsi1Seen && m_latchedDmixmod == 2) : m_downmixChoice == 2;
        m_effectiveMode = loro ? 2 : 0;
    } else if ((m_requestedMode == 8 || m_requestedMode == 9) && m_acmod >= 6 && m_channels > 6) {
        m_effectiveMode = 7;
        if (m_backMode == 0)
            m_backFlag = false;
        else if (m_backMode == 1 && (m_latchedDsurexmod == 2 || m_latchedDsurexmod == 0))
            m_backFlag = true;
        else if (m_backMode == 2 && m_latchedDsurexmod == 2)
            m_backFlag = true;
    }
}

bool CAc3Decoder::CheckCrc(int block)
{
    if (block == 0)
        return ac3::Crc16(m_frame + 2, static_cast<size_t>(m_crc1Words) * 2) == 0;
    size_t first = static_cast<size_t>(m_crc1Words + 1) * 2;
    size_t last = static_cast<size_t>(m_frameWords) * 2;
    return ac3::Crc16(m_frame + first, last - first) == 0;
}

void CAc3Decoder::DecodeBlock(int block)
{
    std::memset(m_received, 0, sizeof m_received);
    m_blockErrors = 0;
    m_blockError = false;
    if (m_state == FrameState::Good) {
        if ((block == 0 || block == 2) && !CheckCrc(block))
            m_state = FrameState::Repeat;
        else
            m_repeatCount = 0;
    }
    if (m_state == FrameState::Repeat) {
        if (m_repeatCount >= 1) {
            m_state = FrameState::Muted;
            m_repeatCount = 0;
        } else {
            m_repeatCount = 1;
        }
    }

    int mode = m_effectiveMode;
    int lfe = m_lfeOutput ? 1 : 0;
    if (m_state == FrameState::Good || mode != m_prevMode || lfe != m_prevLfe) {
        if (mode != m_prevMode || lfe != m_prevLfe)
            std::memset(m_overlap, 0, sizeof m_overlap);
        m_prevMode = mode;
        m_prevLfe = lfe;
        m_outCount = 0;
        for (int i = 0; i < kModeChannels[mode]; ++i)
            m_outPosition[m_outCount++] = kModePositions[mode][i];
        if (lfe)
            m_outPosition[m_outCount++] = 5;
    }

    if (m_state == FrameState::Good) {
        if (block == 0) {
            m_dynrng[0] = m_dynrng[1] = 0;
            m_skipSelector = 7;
            std::memset(m_skipValues, 0, sizeof m_skipValues);
        }
        bool ok = UnpackBlock(block) && DecodeChannels();
        if (!ok) {
            m_blockError = true;
            m_state = FrameState::Muted;
            for (int o = 0; o < m_outCount; ++o)
                if (!m_received[o])
                    std::memset(m_mixed[o], 0, sizeof m_mixed[o]);
        }
        WindowBlock(block);
        if (m_probe && block == 5)
            m_probe->AudioEndBit = static_cast<ULONG>(m_bitPos);
    } else {
        if (m_state == FrameState::Muted)
            std::memset(m_mixed, 0, sizeof m_mixed);
        WindowBlock(block);
    }
    if (m_probe) {
        m_probe->BlockErrorWord[block] = m_blockErrors;
        m_probe->BlockErrorFlag[block] = m_blockError;
    }
}

namespace {

// The windowing loops of WindowBlock; `store(n, v)` keeps the limited sample n.
template <class Store> void Window(const double* mixed, const double* w, double* overlap, Store store)
{
    for (int n = 0; n < 256; ++n) {
        double v = 2.0 * (mixed[n] * w[n] + overlap[n]);
        store(n, std::min(std::max(v, -1.0), 0.99999999999));
    }
    for (int n = 0; n < 256; ++n)
        overlap[n] = mixed[256 + n] * w[255 - n];
}

#ifdef __SSE2__
// The window's falling half in the order the overlap's products take it: w[255 - n] at n, so two of
// them load as one pair without a swap.
const double* FallingWindow()
{
    static const struct Table {
        double v[256];
        Table()
        {
            for (int n = 0; n < 256; ++n)
                v[n] = ac3::Window()[255 - n];
        }
    } table;
    return table.v;
}

// The same two samples at a time, with the same operations; `store(n, v)` keeps samples n and n + 1.
template <class Store>
void WindowSse2(const double* mixed, const double* w, const double* falling, double* overlap, Store store)
{
    // Operands ordered so that a NaN passes both limits as std::max and std::min let it.
    const __m128d two = _mm_set1_pd(2.0), lo = _mm_set1_pd(-1.0), hi = _mm_set1_pd(0.99999999999);
    // Four samples a step: the loop's own work is a good part of so short a body.
    auto two_samples = [&](int n) {
        __m128d v = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(mixed + n), _mm_loadu_pd(w + n)), _mm_loadu_pd(overlap + n));
        store(n, _mm_min_pd(hi, _mm_max_pd(lo, _mm_mul_pd(two, v))));
    };
    for (int n = 0; n < 256; n += 4) {
        two_samples(n);
        two_samples(n + 2);
    }
    for (int n = 0; n < 256; n += 4) {
        _mm_storeu_pd(overlap + n, _mm_mul_pd(_mm_loadu_pd(mixed + 256 + n), _mm_loadu_pd(falling + n)));
        _mm_storeu_pd(overlap + n + 2, _mm_mul_pd(_mm_loadu_pd(mixed + 258 + n), _mm_loadu_pd(falling + n + 2)));
    }
}

// WindowSse2 with the conversion of ToPcm16Sse2 in one pass, for samples n and n + 1: the overlap
// updated, the two 16-bit samples in the low 32 bits of the two 64-bit lanes.
// The limits merge: after the window's lower limit the conversion's is met already, its upper limit
// gives 32767 wherever the window's would, and doubling then scaling by 2^15 is the one exact product
// by 2^16; a NaN stays NaN through the lower limit and becomes 0, as in the two steps.
inline __m128i WindowPairPcm16Sse2(const double* mixed, const double* w, const double* falling, double* overlap,
                                   int n)
{
    const __m128d scale = _mm_set1_pd(65536.0), lo = _mm_set1_pd(-32768.0), hi = _mm_set1_pd(32767.0);
    const __m128d round = _mm_set1_pd(6755399441055744.0);
    const __m128d before = _mm_loadu_pd(overlap + n);
    _mm_storeu_pd(overlap + n, _mm_mul_pd(_mm_loadu_pd(mixed + 256 + n), _mm_loadu_pd(falling + n)));
    __m128d v = _mm_add_pd(_mm_mul_pd(_mm_loadu_pd(mixed + n), _mm_loadu_pd(w + n)), before);
    v = _mm_max_pd(lo, _mm_mul_pd(v, scale));
    v = _mm_min_pd(_mm_and_pd(v, _mm_cmpord_pd(v, v)), hi);
    // Within the limits, the sum with 1.5 x 2^52 holds the rounded sample in its low bits.
    return _mm_castpd_si128(_mm_add_pd(v, round));
}

// Every `stride`-th 16-bit sample.
void WindowPcm16Sse2(const double* mixed, const double* w, const double* falling, double* overlap, int16_t* out,
                     int stride)
{
    for (int n = 0; n < 256; n += 2) {
        const __m128i p = WindowPairPcm16Sse2(mixed, w, falling, overlap, n);
        out[n * stride] = static_cast<int16_t>(_mm_cvtsi128_si32(p));
        out[(n + 1) * stride] = static_cast<int16_t>(_mm_extract_epi16(p, 4));
    }
}

// The 256 samples one after another, eight to a store: one strided 16-bit store a sample is a good
// part of the windowing's time, so the rows are interleaved afterwards, eight sample frames a step.
void WindowRowPcm16Sse2(const double* mixed, const double* w, const double* falling, double* overlap, int16_t* row)
{
    auto four = [&](int n) {
        const __m128 a = _mm_castsi128_ps(WindowPairPcm16Sse2(mixed, w, falling, overlap, n));
        const __m128 b = _mm_castsi128_ps(WindowPairPcm16Sse2(mixed, w, falling, overlap, n + 2));
        return _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    };
    for (int n = 0; n < 256; n += 8)  // every sample is within 16 bits: the packing never saturates
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + n), _mm_packs_epi32(four(n), four(n + 4)));
}

// Sample frames of two or six 16-bit samples from as many rows of 256.
void InterleavePcm16Sse2(const int16_t* const* rows, int channels, int16_t* out)
{
    auto load = [&](int c, int n) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[c] + n)); };
    auto store = [](int16_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); };
    if (channels == 2) {
        for (int n = 0; n < 256; n += 8) {
            const __m128i a = load(0, n), b = load(1, n);
            store(out + 2 * n, _mm_unpacklo_epi16(a, b));
            store(out + 2 * n + 8, _mm_unpackhi_epi16(a, b));
        }
        return;
    }
    assert(channels == 6);
    // Pairs of channels as 32-bit units x (0, 1), y (2, 3) and z (4, 5); four frames are x y z four times.
    auto frames4 = [&](int16_t* at, __m128i x, __m128i y, __m128i z) {
        const __m128 xy = _mm_castsi128_ps(_mm_unpacklo_epi32(x, y)), xyHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(x, y));
        const __m128 yz = _mm_castsi128_ps(_mm_unpacklo_epi32(y, z)), yzHigh = _mm_castsi128_ps(_mm_unpackhi_epi32(y, z));
        const __m128 xf = _mm_castsi128_ps(x), zf = _mm_castsi128_ps(z);
        const __m128 zx = _mm_shuffle_ps(zf, xf, _MM_SHUFFLE(1, 1, 0, 0));      // z0 z0 x1 x1
        const __m128 zxHigh = _mm_shuffle_ps(zf, xf, _MM_SHUFFLE(3, 3, 2, 2));  // z2 z2 x3 x3
        store(at, _mm_castps_si128(_mm_shuffle_ps(xy, zx, _MM_SHUFFLE(2, 0, 1, 0))));           // x0 y0 z0 x1
        store(at + 8, _mm_castps_si128(_mm_shuffle_ps(yz, xyHigh, _MM_SHUFFLE(1, 0, 3, 2))));    // y1 z1 x2 y2
        store(at + 16, _mm_castps_si128(_mm_shuffle_ps(zxHigh, yzHigh, _MM_SHUFFLE(3, 2, 2, 0))));  // z2 x3 y3 z3
    };
    for (int n = 0; n < 256; n += 8) {
        const __m128i c0 = load(0, n), c1 = load(1, n), c2 = load(2, n), c3 = load(3, n), c4 = load(4, n),
                      c5 = load(5, n);
        frames4(out + 6 * n, _mm_unpacklo_epi16(c0, c1), _mm_unpacklo_epi16(c2, c3), _mm_unpacklo_epi16(c4, c5));
        frames4(out + 6 * n + 24, _mm_unpackhi_epi16(c0, c1), _mm_unpackhi_epi16(c2, c3), _mm_unpackhi_epi16(c4, c5));
    }
}
#endif

}  // namespace

void CAc3Decoder::WindowBlock(int block)
{
    const double* w = ac3::Window();
    double* rows = m_decode + static_cast<size_t>(256 * block) * 6;
    // Direct 16-bit output: frames of m_channels samples; slots from m_channels on are not output.
    const int channels = static_cast<int>(m_channels);
    int16_t* pcm = m_directOutput ? m_directOutput + static_cast<size_t>(256 * block) * channels : nullptr;
    unsigned written = 0;
#ifdef __SSE2__
    // Two or six channels: the 16-bit samples go to rows first, then one pass interleaves them.
    const int16_t* row16[6] = {};
    const bool byRows = pcm && m_sse2 && (channels == 2 || channels == 6);
    const double* falling = FallingWindow();
#endif
    for (int o = 0; o < m_outCount; ++o) {
        int position = m_outPosition[o];
        int slot = m_matrixActive ? position : static_cast<int>(m_map[position]);
        written |= 1u << slot;
        const double* mixed = m_mixed[o];
        double* overlap = m_overlap[o];
        if (pcm && slot < channels) {
            int16_t* out = pcm + slot;
#ifdef __SSE2__
            if (byRows) {
                WindowRowPcm16Sse2(mixed, w, falling, overlap, m_rows16[slot]);
                row16[slot] = m_rows16[slot];
                continue;
            }
            if (m_sse2) {
                WindowPcm16Sse2(mixed, w, falling, overlap, out, channels);
                continue;
            }
#endif
            Window(mixed, w, overlap, [=](int n, double v) { out[n * channels] = ac3::ToPcm16(v); });
            continue;
        }
        double* out = rows + slot;
#ifdef __SSE2__
        if (m_sse2) {
            WindowSse2(mixed, w, falling, overlap, [=](int n, __m128d v) {
                _mm_storel_pd(out + n * 6, v);
                _mm_storeh_pd(out + n * 6 + 6, v);
            });
            continue;
        }
#endif
        Window(mixed, w, overlap, [=](int n, double v) { out[n * 6] = v; });
    }
#ifdef __SSE2__
    if (byRows) {
        static const int16_t kSilence[256] = {};
        for (int slot = 0; slot < channels; ++slot)
            if (!row16[slot])
                row16[slot] = kSilence;
        InterleavePcm16Sse2(row16, channels, pcm);
    }
#endif
    // The frame's buffer is not cleared beforehand: the slots no output feeds are silent here.
    for (int slot = 0; slot < 6; ++slot) {
        if (written & (1u << slot))
            continue;
#ifdef __SSE2__
        if (byRows && slot < channels)
            continue;
#endif
        if (pcm && slot < channels)
            for (int n = 0; n < 256; ++n)
                pcm[n * channels + slot] = 0;
        else
            for (int n = 0; n < 256; ++n)
                rows[n * 6 + slot] = 0.0;
    }
}

bool CAc3Decoder::UnpackBlock(int block)
{
    const int nf = m_nfchans;
    const bool first = block == 0;
    for (int ch = 0; ch < nf; ++ch)
        m_blksw[ch] = static_cast<int>(Bits(1));
    for (int ch = 0; ch < nf; ++ch) {
        if (m_probe && m_probe->Count < 30)
            m_probe->DitherFlagBits[m_probe->Count++] = static_cast<ULONG>(m_bitPos);
        m_dithflag[ch] = static_cast<int>(Bits(1));
    }
    if (Bits(1))
        m_dynrng[0] = SignExtend(Bits(8), 8);
    if (m_acmod == 0 && Bits(1))
        m_dynrng[1] = SignExtend(Bits(8), 8);

    MarkField(block, Ac3ProbedField::cplstre);
    int cplstre = static_cast<int>(Bits(1));
    if (first && !cplstre)
        return BlockError(Ac3BlockZeroWithoutCouplingStrategy);
    if (cplstre) {
        MarkField(block, Ac3ProbedField::cplinu);
        m_cplinu = Bits(1) != 0;
        if (m_cplinu) {
            if (m_acmod == 0)
                return BlockError(Ac3CouplingInDualMono);
            for (int ch = 0; ch < nf; ++ch)
                m_chincpl[ch] = static_cast<int>(Bits(1));
            m_phsflginu = m_acmod == 2 ? static_cast<int>(Bits(1)) : 0;
            MarkField(block, Ac3ProbedField::cplbegf);
            m_cplbegf = static_cast<int>(Bits(4));
            m_cplendf = static_cast<int>(Bits(4));
            if (m_cplbegf > m_cplendf + 2)
                return BlockError(Ac3CouplingBeginPastEnd);
            m_cplSubbands = 3 + m_cplendf - m_cplbegf;
            m_cplbndstrc[0] = 0;
            for (int b = 1; b < m_cplSubbands; ++b)
                m_cplbndstrc[b] = static_cast<int>(Bits(1));
            m_cplBands = 0;
            for (int b = 0; b < m_cplSubbands; ++b) {
                if (b == 0 || !m_cplbndstrc[b])
                    ++m_cplBands;
                m_bandOfSubband[b] = m_cplBands - 1;
            }
            m_ch[kCpl].start = m_cplbegf * 12 + 37;
            m_ch[kCpl].end = (m_cplendf + 3) * 12 + 37;
        } else {
            std::memset(m_chincpl, 0, sizeof m_chincpl);
            m_phsflginu = 0;
        }
    }
    if (m_cplinu) {
        bool anyNew = false;
        for (int ch = 0; ch < nf; ++ch) {
            if (!m_chincpl[ch] || !Bits(1))
                continue;
            if (ch < 2)
                anyNew = true;
            int master = static_cast<int>(Bits(2));
            for (int b = 0; b < m_cplBands; ++b) {
                int e = static_cast<int>(Bits(4));
                int mant = static_cast<int>(Bits(4));
                m_cplco[ch][b] = e == 15 ? mant / 16.0 : (mant + 16) / 32.0;
                m_cplcoExp[ch][b] = e + 3 * master;
            }
        }
        if (m_acmod == 2 && m_phsflginu && anyNew)
            for (int b = 0; b < m_cplBands; ++b)
                m_phsflg[b] = static_cast<int>(Bits(1));
    }
    if (m_acmod == 2) {
        MarkField(block, Ac3ProbedField::rematstr);
        int rematstr = static_cast<int>(Bits(1));
        if (first && !rematstr)
            return BlockError(Ac3BlockZeroWithoutRematrixing);
        if (rematstr) {
            m_rematBands = !m_cplinu ? 4 : m_cplbegf > 2 ? 4 : m_cplbegf > 0 ? 3 : 2;
            for (int b = 0; b < m_rematBands; ++b)
                m_rematflg[b] = static_cast<int>(Bits(1));
        }
    }
    if (m_cplinu) {
        MarkField(block, Ac3ProbedField::cplexpstr);
        m_ch[kCpl].expStrategy = static_cast<int>(Bits(2));
        if (first && m_ch[kCpl].expStrategy == 0)
            return BlockError(Ac3BlockZeroReusesCouplingExponents);
    }
    MarkField(block, Ac3ProbedField::chexpstr);
    for (int ch = 0; ch < nf; ++ch) {
        m_ch[ch].expStrategy = static_cast<int>(Bits(2));
        if (first && m_ch[ch].expStrategy == 0)
            return BlockError(Ac3BlockZeroReusesChannelExponents);
    }
    if (m_lfeon) {
        MarkField(block, Ac3ProbedField::lfeexpstr);
        m_ch[kLfe].expStrategy = static_cast<int>(Bits(1));
        if (first && m_ch[kLfe].expStrategy == 0)
            return BlockError(Ac3BlockZeroReusesLfeExponents);
    }
    bool bandwidthMarked = false;
    for (int ch = 0; ch < nf; ++ch) {
        if (m_ch[ch].expStrategy == 0)
            continue;
        if (!m_chincpl[ch] || !m_cplinu) {
            if (!bandwidthMarked)
                MarkField(block, Ac3ProbedField::chbwcod);
            bandwidthMarked = true;
            m_chbwcod[ch] = static_cast<int>(Bits(6));
            if (m_chbwcod[ch] > 60)
                return BlockError(Ac3BandwidthCodeAbove60);
        }
    }
    for (auto& c : m_ch)
        c.newExponents = false;
    if (m_cplinu && m_ch[kCpl].expStrategy) {
        Channel& c = m_ch[kCpl];
        c.expPos = m_bitPos;
        c.groups = (c.end - c.start) / (3 << (c.expStrategy - 1));
        c.newExponents = c.reallocate = true;
        SkipBits(4 + 7 * static_cast<size_t>(c.groups));
    }
    for (int ch = 0; ch < nf; ++ch) {
        Channel& c = m_ch[ch];
        if (c.expStrategy == 0)
            continue;
        c.start = 0;
        c.end = (m_cplinu && m_chincpl[ch]) ? m_ch[kCpl].start : m_chbwcod[ch] * 3 + 73;
        int size = 1 << (c.expStrategy - 1);
        c.groups = (c.end - 1 + 3 * size - 3) / (3 * size);
        if (ch == 0)
            MarkField(block, Ac3ProbedField::exps);
        c.expPos = m_bitPos;
        c.newExponents = c.reallocate = true;
        SkipBits(4 + 7 * static_cast<size_t>(c.groups) + 2);
    }
    if (m_lfeon && m_ch[kLfe].expStrategy) {
        Channel& c = m_ch[kLfe];
        c.start = 0;
        c.end = 7;
        c.groups = 2;
        c.expPos = m_bitPos;
        c.newExponents = c.reallocate = true;
        SkipBits(4 + 14);
    }
    MarkField(block, Ac3ProbedField::baie);
    if (Bits(1)) {
        m_sdcycod = static_cast<int>(Bits(2));
        m_fdcycod = static_cast<int>(Bits(2));
        m_sgaincod = static_cast<int>(Bits(2));
        m_dbpbcod = static_cast<int>(Bits(2));
        m_floorcod = static_cast<int>(Bits(3));
        for (auto& c : m_ch)
            c.reallocate = true;
    } else if (first) {
        return BlockError(Ac3BlockZeroWithoutBitAllocation);
    }
    MarkField(block, Ac3ProbedField::snroffste);
    if (Bits(1)) {
        m_csnroffst = static_cast<int>(Bits(6));
        if (m_cplinu) {
            m_ch[kCpl].fineSnr = static_cast<int>(Bits(4));
            m_ch[kCpl].fastGain = static_cast<int>(Bits(3));
        }
        for (int ch = 0; ch < nf; ++ch) {
            m_ch[ch].fineSnr = static_cast<int>(Bits(4));
            m_ch[ch].fastGain = static_cast<int>(Bits(3));
        }
        if (m_lfeon) {
            m_ch[kLfe].fineSnr = static_cast<int>(Bits(4));
            m_ch[kLfe].fastGain = static_cast<int>(Bits(3));
        }
        for (auto& c : m_ch)
            c.reallocate = true;
    } else if (first) {
        return BlockError(Ac3BlockZeroWithoutSnrOffsets);
    }
    if (m_cplinu) {
        MarkField(block, Ac3ProbedField::cplleake);
        if (Bits(1)) {
            m_cplfleak = static_cast<int>(Bits(3));
            m_cplsleak = static_cast<int>(Bits(3));
            m_ch[kCpl].reallocate = true;
        } else if (first) {
            return BlockError(Ac3BlockZeroWithoutCouplingLeak);
        }
    }
    MarkField(block, Ac3ProbedField::deltbaie);
    if (Bits(1)) {
        int modes[7] = {};
        if (m_cplinu)
            modes[kCpl] = static_cast<int>(Bits(2));
        for (int ch = 0; ch < nf; ++ch)
            modes[ch] = static_cast<int>(Bits(2));
        int order[6];
        int count = 0;
        if (m_cplinu)
            order[count++] = kCpl;
        for (int ch = 0; ch < nf; ++ch)
            order[count++] = ch;
        for (int i = 0; i < count; ++i) {
            Channel& c = m_ch[order[i]];
            int mode = modes[order[i]];
            if (mode == 0)
                continue;
            c.reallocate = true;
            if (mode != 1) {
                c.deltaActive = false;
                continue;
            }
            c.deltaActive = true;
            c.deltaSegments = static_cast<int>(Bits(3)) + 1;
            int band = 0;
            for (int s = 0; s < c.deltaSegments; ++s) {
                c.deltaOffset[s] = static_cast<uint8_t>(Bits(5));
                c.deltaLength[s] = static_cast<uint8_t>(Bits(4));
                c.deltaBa[s] = static_cast<uint8_t>(Bits(3));
                band += c.deltaOffset[s];
                if (band + c.deltaLength[s] > ac3::kBands || band >= ac3::kBands)
                    return BlockError(Ac3DeltaSegmentPastLastBand);
                band += c.deltaLength[s];
            }
        }
    } else if (first) {
        for (auto& c : m_ch) {
            if (c.deltaActive)
                c.reallocate = true;
            c.deltaActive = false;
        }
    }
    if (Bits(1)) {
        size_t length = static_cast<size_t>(Bits(9)) * 8;
        size_t start = m_bitPos;
        if (m_cplinu && length > 0 && Bits(1)) {
            m_skipSelector = static_cast<int>(Bits(3));
            if (Bits(1)) {
                int value = 0;
                for (int b = 0; b < m_cplSubbands; ++b) {
                    if (b == 0 || !m_cplbndstrc[b])
                        value = static_cast<int>(Bits(4));
                    m_skipValues[m_bandOfSubband[b]] = value;
                }
            } else {
                int value = static_cast<int>(Bits(4));
                for (int b = 0; b < 18; ++b)
                    m_skipValues[b] = value;
            }
            if (m_bitPos > start + length)
                return false;  // the extension ran past its own field
        }
        m_bitPos = start + length;
    }
    return !m_overrun;
}

bool CAc3Decoder::DecodeExponents(int ch)
{
    Channel& c = m_ch[ch];
    size_t saved = m_bitPos;
    m_bitPos = c.expPos;
    int size = 1 << (c.expStrategy - 1);
    int prev = static_cast<int>(Bits(4));
    int bin = c.start;
    if (ch == kCpl) {
        prev <<= 1;
    } else {
        c.exponents[bin++] = static_cast<uint8_t>(prev);
    }
    // The three differences of each group code, plus 2, and their running sums.
    static constexpr struct Deltas {
        uint8_t d[125][3];
        int8_t sum[128][3];
        constexpr Deltas() : d{}, sum{}
        {
            for (int code = 0; code < 125; ++code) {
                d[code][0] = code / 25, d[code][1] = (code % 25) / 5, d[code][2] = code % 5;
                sum[code][0] = d[code][0] - 2;
                sum[code][1] = sum[code][0] + d[code][1] - 2;
                sum[code][2] = sum[code][1] + d[code][2] - 2;
            }
            for (int code = 125; code < 128; ++code)
                sum[code][0] = sum[code][1] = sum[code][2] = 100;  // outside every range: no such code
        }
    } deltas;
    uint8_t* exps = c.exponents;
    int g = 0;
    // Groups whose runs and bits all lie inside: three exponents a step from the running sums, checked
    // once; the first group in error goes to the loop after, which stops where the in-order check does.
    if (bin + 3 * size * c.groups <= 256 && m_bitPos + 7 * static_cast<size_t>(c.groups) <= m_frameBits) {
        const uint8_t* frame = m_frame;
        size_t pos = m_bitPos;
        auto store = [&](auto run) {
            for (; g < c.groups; ++g) {
                uint64_t word;
                std::memcpy(&word, frame + (pos >> 3), 8);  // the frame buffer has padding behind its end
                const int code = static_cast<int>((__builtin_bswap64(word) << (pos & 7)) >> 57);
                const int e0 = prev + deltas.sum[code][0], e1 = prev + deltas.sum[code][1];
                const int e2 = prev + deltas.sum[code][2];
                if ((static_cast<unsigned>(e0) > 24) | (static_cast<unsigned>(e1) > 24) |
                    (static_cast<unsigned>(e2) > 24))
                    break;
                pos += 7;
                run(exps + bin, e0, e1, e2);
                bin += 3 * size;
                prev = e2;
            }
        };
        if (size == 1) {
            store([](uint8_t* at, int e0, int e1, int e2) {
                at[0] = static_cast<uint8_t>(e0), at[1] = static_cast<uint8_t>(e1), at[2] = static_cast<uint8_t>(e2);
            });
        } else {
            // Runs of 2 or 4 as one store each.
            auto runs = [&](auto runWidth) {
                store([](uint8_t* at, int e0, int e1, int e2) {
                    constexpr size_t width = decltype(runWidth)::value;
                    const uint32_t r0 = static_cast<uint32_t>(e0) * 0x01010101u;
                    const uint32_t r1 = static_cast<uint32_t>(e1) * 0x01010101u;
                    const uint32_t r2 = static_cast<uint32_t>(e2) * 0x01010101u;
                    std::memcpy(at, &r0, width);
                    std::memcpy(at + width, &r1, width);
                    std::memcpy(at + 2 * width, &r2, width);
                });
            };
            if (size == 2)
                runs(std::integral_constant<size_t, 2>{});
            else
                runs(std::integral_constant<size_t, 4>{});
        }
        m_bitPos = pos;
    }
    for (; g < c.groups; ++g) {
        int code = static_cast<int>(Bits(7));
        if (code >= 125)
            return false;  // no such group code
        for (int k = 0; k < 3; ++k) {
            prev += deltas.d[code][k] - 2;
            if (static_cast<unsigned>(prev) > 24)
                return false;  // exponent outside 0..24
            if (bin + size <= 256) {
                // Whole runs of 1, 2 or 4 as one store.
                const uint32_t run = static_cast<uint32_t>(prev) * 0x01010101u;
                if (size == 4)
                    std::memcpy(exps + bin, &run, 4);
                else if (size == 2)
                    std::memcpy(exps + bin, &run, 2);
                else
                    exps[bin] = static_cast<uint8_t>(prev);
                bin += size;
            } else {
                for (; bin < 256; ++bin)
                    exps[bin] = static_cast<uint8_t>(prev);
            }
        }
    }
    m_bitPos = saved;
    return !m_overrun;
}

namespace {

// The log-addition table indexed straight by the difference of the two values (one lookup on the
// band's running sum instead of absolute value, halving and limit first). Exponents are 0..24, so a
// bin's value is 0..3072 and a band's sum of up to 24 bins at most 23 x 64 above that.
constexpr int kMaxPsd = 3072;
constexpr int kMaxBandSum = kMaxPsd + 23 * 64;
const uint8_t* LogAddByDifference()
{
    static const struct Table {
        uint8_t v[kMaxPsd + kMaxBandSum + 1];
        Table()
        {
            const ac3::BitAllocTables& t = ac3::BitAlloc();
            const uint8_t* logAdd = t.logAdd;
            for (int k = 0; k < ac3::kBands; ++k)
                assert(t.bandStart[k + 1] - t.bandStart[k] <= 24 && logAdd[0] <= 64);
            for (int d = -kMaxPsd; d <= kMaxBandSum; ++d)
                v[d + kMaxPsd] = logAdd[std::min(std::abs(d) >> 1, 255)];
        }
    } table;
    return table.v + kMaxPsd;
}

// The bap table indexed straight by the address before its limits to 0..63 (one look-up instead of
// two limits and one). The address is (psd - m) >> 5 with psd 0..kMaxPsd and m a floor plus 0..0x1fe0,
// which keeps it inside the table for every floor.
constexpr int kLowestAddress = -320;
constexpr int kHighestAddress = 191;
const uint8_t* BapByAddress()
{
    static const struct Table {
        uint8_t v[kHighestAddress - kLowestAddress + 1];
        Table()
        {
            for ([[maybe_unused]] int floor : ac3::kFloor)
                assert(((0 - (0x1fe0 + floor)) >> 5) >= kLowestAddress && ((kMaxPsd - floor) >> 5) <= kHighestAddress);
            for (int a = kLowestAddress; a <= kHighestAddress; ++a)
                v[a - kLowestAddress] = ac3::BitAlloc().bap[std::clamp(a, 0, 63)];
        }
    } table;
    return table.v - kLowestAddress;
}

}  // namespace

void CAc3Decoder::AllocateBits(int ch)
{
    Channel& c = m_ch[ch];
    const ac3::BitAllocTables& t = ac3::BitAlloc();
    const int start = c.start, end = c.end;
    if (end <= start) {
        std::memset(c.bap, 0, sizeof c.bap);
        return;
    }
    const int sdecay = ac3::kSlowDecay[m_sdcycod] >> m_shift;
    const int fdecay = ac3::kFastDecay[m_fdcycod] >> m_shift;
    const int sgain = ac3::kSlowGain[m_sgaincod];
    const int dbknee = ac3::kDbPerBit[m_dbpbcod];
    const int floor = ac3::kFloor[m_floorcod];
    const int fgain = ac3::kFastGain[c.fastGain];
    const int snroffset = ((m_csnroffst - 15) * 16 + c.fineSnr) * 4;

    int psd[256];
    for (int bin = start; bin < end; ++bin)
        psd[bin] = 3072 - (c.exponents[bin] << 7);

    int bndpsd[ac3::kBands] = {};
    int excite[ac3::kBands] = {};
    int mask[ac3::kBands] = {};
    int j = start;
    int k = t.binBand[start];
    int lastbin;
    const uint8_t* logAdd = LogAddByDifference();
    const uint8_t* bapOfAddress = BapByAddress();
    do {
        lastbin = std::min(static_cast<int>(t.bandStart[k + 1]), end);
        int sum = psd[j++];
        for (; j < lastbin; ++j) {
            const int diff = sum - psd[j];
            sum = (diff >= 0 ? sum : psd[j]) + logAdd[diff];
        }
        bndpsd[k++] = sum;
    } while (end > lastbin);

    const int bndstrt = t.binBand[start];
    const int bndend = t.binBand[end - 1] + 1;
    auto lowcomp = [](int a, int b0, int b1, int bin) {
        if (bin < 7) {
            if (b0 + 256 == b1)
                a = 384;
            else if (b0 > b1)
                a = std::max(0, a - 64);
        } else if (bin < 20) {
            if (b0 + 256 == b1)
                a = 320;
            else if (b0 > b1)
                a = std::max(0, a - 64);
        } else {
            a = std::max(0, a - 128);
        }
        return a;
    };
    int begin;
    int fastleak = 0, slowleak = 0;
    if (bndstrt == 0) {
        int low = 0;
        low = lowcomp(low, bndpsd[0], bndpsd[1], 0);
        excite[0] = bndpsd[0] - fgain - low;
        low = lowcomp(low, bndpsd[1], bndpsd[2], 1);
        excite[1] = bndpsd[1] - fgain - low;
        begin = 7;
        for (int bin = 2; bin < 7; ++bin) {
            if (bndend != 7 || bin != 6)
                low = lowcomp(low, bndpsd[bin], bndpsd[bin + 1], bin);
            fastleak = bndpsd[bin] - fgain;
            slowleak = bndpsd[bin] - sgain;
            excite[bin] = fastleak - low;
            if (bndend != 7 || bin != 6) {
                if (bndpsd[bin] <= bndpsd[bin + 1]) {
                    begin = bin + 1;
                    break;
                }
            }
        }
        for (int bin = begin; bin < std::min(bndend, 22); ++bin) {
            if (bndend != 7 || bin != 6)
                low = lowcomp(low, bndpsd[bin], bndpsd[bin + 1], bin);
            fastleak = std::max(fastleak - fdecay, bndpsd[bin] - fgain);
            slowleak = std::max(slowleak - sdecay, bndpsd[bin] - sgain);
            excite[bin] = std::max(fastleak - low, slowleak);
        }
        begin = 22;
    } else {
        begin = bndstrt;
        fastleak = (m_cplfleak << 8) + 768;
        slowleak = (m_cplsleak << 8) + 768;
    }
    for (int bin = begin; bin < bndend; ++bin) {
        fastleak = std::max(fastleak - fdecay, bndpsd[bin] - fgain);
        slowleak = std::max(slowleak - sdecay, bndpsd[bin] - sgain);
        excite[bin] = std::max(fastleak, slowleak);
    }
    const uint16_t* hth = t.hearing[m_fscod];
    for (int bin = bndstrt; bin < bndend; ++bin) {
        if (bndpsd[bin] < dbknee)
            excite[bin] += (dbknee - bndpsd[bin]) >> 2;
        mask[bin] = std::max(excite[bin], static_cast<int>(hth[bin >> m_shift]));
    }
    if (ch != kLfe && c.deltaActive) {
        int band = 0;
        for (int s = 0; s < c.deltaSegments; ++s) {
            band += c.deltaOffset[s];
            int delta = (c.deltaBa[s] >= 4 ? c.deltaBa[s] - 3 : c.deltaBa[s] - 4) * 128;
            for (int n = 0; n < c.deltaLength[s] && band < ac3::kBands; ++n)
                mask[band++] += delta;
        }
    }
    // Each band's masking level, then every bin in one loop over its band's level: no loop per band.
    for (int band = bndstrt; band < bndend; ++band) {
        int m = mask[band] - snroffset - floor;
        if (m < 0)
            m = 0;
        mask[band] = (m & 0x1fe0) + floor;
    }
    const uint8_t* binBand = t.binBand;
    for (int i = start; i < end; ++i) {
        const int address = (psd[i] - mask[binBand[i]]) >> 5;
        assert(address >= kLowestAddress && address <= kHighestAddress);
        c.bap[i] = bapOfAddress[address];
    }
}

namespace {

// Grouped mantissa codes decoded once per group: the values of each code's mantissas in stream order.
struct GroupTables {
    double bap1Reversed[27][3];  // last mantissa first
    double bap2[125][3];
    double bap4[121][2];
    // Plain mantissas (bap 6 and more): the weight of the least significant bit times 2^-exponent. Both
    // are powers of two, so one product gives what the two did.
    double plain[16][64];
    // Dither scale of each bin per reduced-rate shift: by the first bin of the bit-allocation band holding it.
    double dither[3][256];
    GroupTables()
    {
        for (int code = 0; code < 27; ++code) {
            bap1Reversed[code][2] = kBap1[code / 9];
            bap1Reversed[code][1] = kBap1[(code % 9) / 3];
            bap1Reversed[code][0] = kBap1[code % 3];
        }
        for (int code = 0; code < 125; ++code)
            bap2[code][0] = kBap2[code / 25], bap2[code][1] = kBap2[(code % 25) / 5], bap2[code][2] = kBap2[code % 5];
        for (int code = 0; code < 121; ++code)
            bap4[code][0] = kBap4[code / 11], bap4[code][1] = kBap4[code % 11];
        for (int b = 0; b < 16; ++b)
            for (int e = 0; e < 64; ++e)
                plain[b][e] = kQuantStep[b] * ac3::Pow2Neg()[e];
        const ac3::BitAllocTables& t = ac3::BitAlloc();
        for (int bin = 0; bin < 256; ++bin) {
            int first = t.bandStart[t.binBand[bin]];
            dither[0][bin] = 0.707106781;
            dither[1][bin] = first < 37 ? 0.707106781 : 0.35;
            dither[2][bin] = first < 29 ? 0.5 : first < 37 ? 0.35 : 0.1;
        }
    }
};

const GroupTables& Groups()
{
    static const GroupTables tables;
    return tables;
}

// The values of the unallocated bins listed in `zeros`, in order: dither from the generator `state`, or
// zero. Filled after the codes: the loop over the codes only lists them.
void FillUnallocated(const uint8_t* zeros, int count, bool dither, uint16_t& state, const double* ditherScale,
                     const double* pow2, const uint8_t* exps, double* out)
{
    if (!dither) {
        for (int i = 0; i < count; ++i)
            out[zeros[i]] = 0.0;
        return;
    }
    // Two bins per step: their four generator states are the state times 47989^1..4 modulo 2^16, so
    // the products need not wait for each other.
    constexpr uint32_t a1 = 47989u, a2 = (a1 * a1) & 0xFFFF, a3 = (a2 * a1) & 0xFFFF, a4 = (a3 * a1) & 0xFFFF;
    int i = 0;
    for (; i + 1 < count; i += 2) {
        const int z0 = zeros[i], z1 = zeros[i + 1];
        const uint32_t base = state;
        int s1 = static_cast<int16_t>(static_cast<uint16_t>(base * a1));
        int s2 = static_cast<int16_t>(static_cast<uint16_t>(base * a2));
        int s3 = static_cast<int16_t>(static_cast<uint16_t>(base * a3));
        state = static_cast<uint16_t>(base * a4);
        int s4 = static_cast<int16_t>(state);
        out[z0] = (s1 + s2) / 65536.0 * ditherScale[z0] * pow2[exps[z0]];
        out[z1] = (s3 + s4) / 65536.0 * ditherScale[z1] * pow2[exps[z1]];
    }
    if (i < count) {
        const int z = zeros[i];
        state = static_cast<uint16_t>(state * 47989u);
        int s1 = static_cast<int16_t>(state);
        state = static_cast<uint16_t>(state * 47989u);
        int s2 = static_cast<int16_t>(state);
        out[z] = (s1 + s2) / 65536.0 * ditherScale[z] * pow2[exps[z]];
    }
}

}  // namespace

bool CAc3Decoder::DecodeMantissas(int ch, int start, int end, bool dither, double* out, const uint8_t* exps,
                                  uint8_t* zeros, int& zeroCount)
{
    const uint8_t* bap = m_ch[ch].bap;
    const double* pow2 = ac3::Pow2Neg();
    const GroupTables& groups = Groups();
    const double* ditherScale = groups.dither[m_shift];
    // The reader, the group state and the dither generator live in locals for the loop and are stored
    // back at the end.
    size_t pos = m_bitPos;
    const size_t limit = m_frameBits;
    const uint8_t* frame = m_frame;
    bool overrun = false;
    auto bits = [&](int n) -> uint32_t {
        if (pos + n > limit) [[unlikely]] {
            overrun = true;
            pos = limit;
            return 0;
        }
        uint64_t word;
        std::memcpy(&word, frame + (pos >> 3), 8);  // the frame buffer has padding behind its end
        word = __builtin_bswap64(word);
        uint32_t v = static_cast<uint32_t>((word << (pos & 7)) >> (64 - n));
        pos += n;
        return v;
    };
    uint16_t state = m_dither;
    int count1 = m_groupCount[0], count2 = m_groupCount[1], count4 = m_groupCount[2];
    int code1 = m_groupCode[0], code2 = m_groupCode[1], code4 = m_groupCode[2];
    bool ok = true;
    int count0 = 0;  // unallocated bins listed
    // The current bap 1 group's values, last first: the next is group1[count1 - 1].
    const double* group1 = groups.bap1Reversed[code1 >= 0 && code1 < 27 ? code1 : 0];
    for (int bin = start; bin < end && ok; ++bin) {
        double m;
        const int b = bap[bin];
        if (b == 1) {  // the most frequent kind
            if (count1 == 0) {
                code1 = static_cast<int>(bits(5));
                if (code1 >= 27) [[unlikely]] {
                    ok = false;  // no such group code
                    continue;
                }
                group1 = groups.bap1Reversed[code1];
                count1 = 3;
            }
            out[bin] = group1[--count1] * pow2[exps[bin]];
            continue;
        }
        if (b == 0) {
            zeros[count0++] = static_cast<uint8_t>(bin);
            continue;
        }
        if (b >= 6) {  // plain two's-complement mantissas
            const int n = kQuantBits[b];
            out[bin] = SignExtend(bits(n), n) * groups.plain[b][exps[bin]];
            continue;
        }
        switch (b) {
        case 2:
            if (count2 == 0) {
                code2 = static_cast<int>(bits(7));
                if (code2 >= 125) [[unlikely]] {
                    ok = false;
                    continue;
                }
                count2 = 3;
            }
            m = groups.bap2[code2][3 - count2--];
            break;
        case 3: {
            int code = static_cast<int>(bits(3));
            if (code >= 7) [[unlikely]] {
                ok = false;
                continue;
            }
            m = kBap3[code];
            break;
        }
        case 4:
            if (count4 == 0) {
                code4 = static_cast<int>(bits(7));
                if (code4 >= 121) [[unlikely]] {
                    ok = false;
                    continue;
                }
                count4 = 2;
            }
            m = groups.bap4[code4][2 - count4--];
            break;
        default: {  // 5
            int code = static_cast<int>(bits(4));
            if (code >= 15) [[unlikely]] {
                ok = false;
                continue;
            }
            m = kBap5[code];
            break;
        }
        }
        out[bin] = m * pow2[exps[bin]];
    }
    FillUnallocated(zeros, count0, dither, state, ditherScale, pow2, exps, out);
    zeroCount = count0;
    m_bitPos = pos;
    m_overrun = m_overrun || overrun;
    m_dither = state;
    m_groupCount[0] = count1, m_groupCount[1] = count2, m_groupCount[2] = count4;
    m_groupCode[0] = code1, m_groupCode[1] = code2, m_groupCode[2] = code4;
    return ok && !m_overrun;
}

bool CAc3Decoder::DecodeChannels()
{
    const int nf = m_nfchans;
    BuildMatrix();
    ComputeGains();
    std::memset(m_groupCount, 0, sizeof m_groupCount);

    bool cplReady = false;
    bool silent[64];  // by sum of coupling exponents, once a block
    bool silentReady = false;
    double cplMant[256];
    uint8_t zeros[256], cplZeros[256];  // unallocated bins of a channel and of the coupling channel
    int zeroCount = 0, cplZeroCount = 0;
    bool done[7] = {};
    bool ok = true;

    // Coupling adjustment gains of the skip-field extension.
    double adjust[18];
    for (double& a : adjust)
        a = 1.0;

    for (int ch = 0; ch < nf && ok; ++ch) {
        Channel& c = m_ch[ch];
        if (c.newExponents && !DecodeExponents(ch)) {
            ok = false;
            break;
        }
        if (c.reallocate) {
            AllocateBits(ch);
            c.reallocate = false;
        }
        // Bins below the end all get their value (those of a channel that fails are never used).
        std::fill(m_coef[ch] + c.end, m_coef[ch] + 256, 0.0);
        if (!DecodeMantissas(ch, 0, c.end, m_dithflag[ch] != 0, m_coef[ch], c.exponents, zeros, zeroCount)) {
            ok = false;
            break;
        }
        if (m_cplinu && m_chincpl[ch]) {
            Channel& cpl = m_ch[kCpl];
            if (!cplReady) {
                if (cpl.newExponents && !DecodeExponents(kCpl)) {
                    ok = false;
                    break;
                }
                if (cpl.reallocate) {
                    AllocateBits(kCpl);
                    cpl.reallocate = false;
                }
                if (!DecodeMantissas(kCpl, cpl.start, cpl.end, m_dithflag[ch] != 0, cplMant, cpl.exponents, cplZeros,
                                     cplZeroCount)) {
                    ok = false;
                    break;
                }
            } else {
                // The coupling codes were decoded with the first coupled channel: only the unallocated
                // bins change, with this channel's dither flag and the generator's next values.
                FillUnallocated(cplZeros, cplZeroCount, m_dithflag[ch] != 0, m_dither, Groups().dither[m_shift],
                                ac3::Pow2Neg(), cpl.exponents, cplMant);
            }
            cplReady = true;
            // Skip-field extension: adjust this channel's coordinates.
            if (m_skipSelector != 7) {
                int bit = 16 >> ch;
                int mode = m_effectiveMode;
                const double(*gains)[7] = (m_surmixlev == 2 && m_acmod > 3) ? kSkipGainA : kSkipGainB;
                double a = (mode < 7 && (kSkipMask[m_acmod][mode] & bit)) ? gains[m_acmod][mode] : 0.0;
                double b = (kSkipMask[m_acmod][m_skipSelector] & bit) ? gains[m_acmod][m_skipSelector] : 0.0;
                for (int band = 0; band < m_cplBands; ++band) {
                    int v = m_skipValues[band];
                    int d = static_cast<int>(std::floor(v * a + 0.5));
                    int r = static_cast<int>(std::floor(v * b + 0.5));
                    if (std::abs(r - d) > 15) {
                        ok = false;
                        break;
                    }
                    adjust[band] = std::pow(2.0, (r - d) / 12.0);
                }
                if (!ok)
                    break;
            }
            // Exponent sums stay below 64: scaling by the table is the same exact power-of-two product.
            const double* pow2 = ac3::Pow2Neg();
            if (!silentReady) {
                // A total scale factor (exponents and gain) of 2^-32 or less gives 0: which sums do.
                const double gain8 = 8.0 * m_gain[0];
                for (int e = 0; e < 64; ++e)
                    silent[e] = gain8 * pow2[e] <= kSmallestScale;
                silentReady = true;
            }
            for (int sub = 0; sub < m_cplSubbands; ++sub) {
                int band = m_bandOfSubband[sub];
                double co = m_cplco[ch][band] * pow2[m_cplcoExp[ch][band]];
                if (ch == 1 && m_acmod == 2 && m_phsflginu && m_phsflg[band])
                    co = -co;
                if (m_skipSelector != 7) {
                    co *= adjust[band];
                    if (std::fabs(co) >= 1.0)
                        co = co < 0 ? -1.0 : 0.99999999999;
                }
                int bin0 = cpl.start + sub * 12;
                const bool* silentFrom = silent + m_cplcoExp[ch][band];
                for (int bin = bin0; bin < bin0 + 12; ++bin)
                    m_coef[ch][bin] = silentFrom[cpl.exponents[bin]] ? 0.0 : cplMant[bin] * co * 8.0;
            }
        }
        done[ch] = true;
    }
    if (ok && m_lfeon) {
        Channel& c = m_ch[kLfe];
        if (c.newExponents && !DecodeExponents(kLfe))
            ok = false;
        if (ok) {
            if (c.reallocate) {
                AllocateBits(kLfe);
                c.reallocate = false;
            }
            std::fill(m_coef[kLfe], m_coef[kLfe] + 256, 0.0);
            if (DecodeMantissas(kLfe, 0, 7, false, m_coef[kLfe], c.exponents, zeros, zeroCount))
                done[kLfe] = true;
            else
                ok = false;
        }
    }

    // Rematrixing needs both channels.
    if (m_acmod == 2) {
        bool any = false;
        for (int b = 0; b < m_rematBands; ++b)
            any = any || m_rematflg[b];
        if (any) {
            if (!done[1]) {
                done[0] = false;
            } else {
                static constexpr int kBandStart[5] = {13, 25, 37, 61, 253};
                int limit = std::min(m_ch[0].end, m_ch[1].end);
                for (int b = 0; b < m_rematBands; ++b) {
                    if (!m_rematflg[b])
                        continue;
                    int hi = std::min(kBandStart[b + 1], limit);
                    for (int bin = kBandStart[b]; bin < hi; ++bin) {
                        double sum = m_coef[0][bin], diff = m_coef[1][bin];
                        m_coef[0][bin] = sum + diff;
                        m_coef[1][bin] = sum - diff;
                    }
                }
            }
        }
    }

    // Gains, transform and downmix of every complete channel, in stream order, LFE last.
    static constexpr int kMaxIn = 6;
    int inputs[kMaxIn];
    int count = 0;
    for (int ch = 0; ch < nf; ++ch)
        inputs[count++] = ch;
    if (m_lfeon)
        inputs[count++] = kLfe;
    for (int i = 0; i < count; ++i) {
        int ch = inputs[i];
        if (!done[ch])
            continue;
        int position = ch == kLfe ? 5 : kModePositions[m_acmod][ch];
        bool used = false;
        for (int o = 0; o < m_outCount; ++o)
            used = used || m_matrix[m_outPosition[o]][position] != 0.0;
        if (!used)
            continue;
        double g = (m_acmod == 0 && ch == 1) ? m_gain[1] : m_gain[0];
        double* coef = m_coef[ch];
        if (g != 1.0)
            for (int bin = 0; bin < 256; ++bin)
                coef[bin] *= g;
        if (g <= kSmallestScale * (1 << 24)) {  // only then can 2^-exponent x gain reach 2^-32
            const Channel& c = m_ch[ch];
            for (int bin = 0; bin < c.end; ++bin)
                if (ac3::Pow2Neg()[c.exponents[bin]] * g <= kSmallestScale)
                    coef[bin] = 0.0;
        }
        // A channel that is the first and only unit-weight input of one output transforms straight into it.
        int only = -1, feeds = 0;
        for (int o = 0; o < m_outCount; ++o) {
            if (m_matrix[m_outPosition[o]][position] != 0.0) {
                ++feeds;
                only = o;
            }
        }
        if (feeds == 1 && !m_received[only] && m_matrix[m_outPosition[only]][position] == 1.0) {
            m_transform.Inverse(coef, ch != kLfe && m_blksw[ch], m_mixed[only]);
            m_received[only] = true;
            continue;
        }
        m_transform.Inverse(coef, ch != kLfe && m_blksw[ch], m_time);
        for (int o = 0; o < m_outCount; ++o) {
            double w = m_matrix[m_outPosition[o]][position];
            if (w == 0.0)
                continue;
            double* mixed = m_mixed[o];
            if (!m_received[o]) {
                for (int n = 0; n < 512; ++n)
                    mixed[n] = w * m_time[n];
                m_received[o] = true;
            } else {
                for (int n = 0; n < 512; ++n)
                    mixed[n] += w * m_time[n];
            }
        }
    }
    for (int o = 0; o < m_outCount; ++o)
        if (!m_received[o])
            std::memset(m_mixed[o], 0, sizeof m_mixed[o]);
    return ok;
}

void CAc3Decoder::BuildMatrix()
{
    std::memset(m_matrix, 0, sizeof m_matrix);
    double(&M)[6][6] = m_matrix;
    enum { L = 0, C = 1, R = 2, LS = 3, RS = 4, LFE = 5 };
    const int mode = m_effectiveMode;
    const int outFronts = mode == 1 ? 1 : (mode == 3 || mode == 5 || mode == 7) ? 3 : 2;
    const int outSurrounds = (mode == 4 || mode == 5) ? 1 : (mode >= 6) ? 2 : 0;
    const double cmix = kCentreMix[m_cmixlev];
    const double smix = kSurroundMix[m_surmixlev];
    const bool annex = m_xbsi1 && m_acmod >= 3;

    if (m_lfeon && m_lfeOutput)
        M[LFE][LFE] = 1.0;

    if (m_acmod == 0) {
        const int option = m_dualMono;
        if (outFronts == 1) {
            if (option == 1)
                M[C][L] = 1.0;
            else if (option == 2)
                M[C][R] = 1.0;
            else
                M[C][L] = M[C][R] = 0.5;
        } else if (outFronts == 2) {
            if (option == 0)
                M[L][L] = M[R][R] = 1.0;
            else if (option == 1)
                M[L][L] = M[R][L] = 0.5;
            else if (option == 2)
                M[L][R] = M[R][R] = 0.5;
            else
                M[L][L] = M[R][L] = M[L][R] = M[R][R] = 0.5;
        } else {
            if (option == 0)
                M[L][L] = M[R][R] = 1.0;
            else if (option == 1)
                M[C][L] = 1.0;
            else if (option == 2)
                M[C][R] = 1.0;
            else
                M[C][L] = M[C][R] = 0.5;
        }
        return;
    }

    const int fronts = m_acmod == 1 ? 1 : (m_acmod & 1) ? 3 : 2;
    const int surrounds = (m_acmod == 4 || m_acmod == 5) ? 1 : m_acmod >= 6 ? 2 : 0;

    if (m_karaokeStream) {
        const double* k = kKaraoke[m_karaoke];
        struct Part {
            int from;
            double level, pan;
        } parts[3] = {{C, k[4], k[5]}, {LS, k[0], k[1]}, {RS, k[2], k[3]}};
        const double pi = 3.14159265358;
        if (outFronts == 1) {
            M[C][L] = M[C][R] = kMinus3dB;
            M[C][C] = k[4];
            M[C][LS] = k[0] * kMinus3dB;
            M[C][RS] = k[2] * kMinus3dB;
        } else {
            M[L][L] = M[R][R] = 1.0;
            for (const Part& p : parts) {
                if (outFronts == 2) {
                    M[L][p.from] += p.level * std::sin((1 - p.pan) * pi / 4);
                    M[R][p.from] += p.level * std::sin((1 + p.pan) * pi / 4);
                } else if (p.pan < 0) {
                    // Constant power between the centre and the left.
                    M[L][p.from] += p.level * std::sin(-p.pan * pi / 2);
                    M[C][p.from] += p.level * std::cos(p.pan * pi / 2);
                } else {
                    M[R][p.from] += p.level * std::sin(p.pan * pi / 2);
                    M[C][p.from] += p.level * std::cos(p.pan * pi / 2);
                }
            }
        }
        return;
    }

    if (mode == 0) {
        const double lev = annex ? kAnnexLevel[m_ltrtc] : kMinus3dB;
        const double norm = annex ? kAnnexNorm[m_ltrtc] : 1.0;
        double sur = annex ? kAnnexLevel[m_ltrts] : kMinus3dB;
        if (fronts == 1) {
            M[L][C] = M[R][C] = kMinus3dB;
        } else if (fronts == 2) {
            M[L][L] = M[R][R] = 1.0;
        } else {
            M[L][L] = M[R][R] = norm;
            M[L][C] = M[R][C] = lev * norm;
            sur *= norm;
        }
        if (surrounds == 1) {
            M[L][LS] = -sur;
            M[R][LS] = sur;
        } else if (surrounds == 2) {
            M[L][LS] = M[L][RS] = -sur;
            M[R][LS] = M[R][RS] = sur;
        }
        return;
    }
    if (mode == 1) {
        if (fronts == 1) {
            M[C][C] = 1.0;
        } else {
            M[C][L] = M[C][R] = 0.5;
            if (fronts == 3)
                M[C][C] = cmix * 0.5;
        }
        if (surrounds == 1)
            M[C][LS] = smix * 0.5;
        else if (surrounds == 2)
            M[C][LS] = M[C][RS] = smix * 0.5;
        return;
    }
    if (mode == 2) {
        double z = annex ? kAnnexLevel[m_loros] : smix;
        if (fronts == 1) {
            M[L][C] = M[R][C] = kMinus3dB;
        } else if (fronts == 2) {
            M[L][L] = M[R][R] = 1.0;
        } else if (annex) {
            const double norm = kAnnexNorm[m_loroc];
            M[L][L] = M[R][R] = norm;
            M[L][C] = M[R][C] = kAnnexLevel[m_loroc] * norm;
            z *= norm;
        } else {
            M[L][L] = M[R][R] = 1.0;
            M[L][C] = M[R][C] = cmix;
        }
        if (surrounds == 1) {
            M[L][LS] = M[R][LS] = z * kMinus3dB;
        } else if (surrounds == 2) {
            M[L][LS] = z;
            M[R][RS] = z;
        }
        return;
    }
    if (outFronts == 3) {
        if (fronts == 1) {
            M[C][C] = 1.0;
        } else {
            M[L][L] = M[R][R] = 1.0;
            if (fronts == 3)
                M[C][C] = 1.0;
        }
    } else {
        if (fronts == 1) {
            M[L][C] = M[R][C] = kMinus3dB;
        } else {
            M[L][L] = M[R][R] = 1.0;
            if (fronts == 3)
                M[L][C] = M[R][C] = cmix;
        }
    }
    if (outSurrounds == 0) {
        if (surrounds == 1) {
            M[L][LS] = M[R][LS] = smix * kMinus3dB;
        } else if (surrounds == 2) {
            M[L][LS] = smix;
            M[R][RS] = smix;
        }
    } else if (outSurrounds == 1) {
        if (surrounds == 1)
            M[LS][LS] = 1.0;
        else if (surrounds == 2)
            M[LS][LS] = M[LS][RS] = smix;
    } else {
        if (surrounds == 1) {
            M[LS][LS] = M[RS][LS] = kMinus3dB;
        } else if (surrounds == 2) {
            M[LS][LS] = M[RS][RS] = 1.0;
        }
    }
}

double CAc3Decoder::StepGain(double s) const
{
    double whole = std::floor(s);
    return std::ldexp(1.0 + (s - whole), static_cast<int>(whole) + 1) / 2.0;
}

void CAc3Decoder::ComputeGains()
{
    m_headroom = m_karaokeStream;
    for (int o = 0; o < 6 && !m_headroom; ++o) {
        double sum = 0.0;
        for (int i = 0; i < 6; ++i)
            sum += std::fabs(m_matrix[o][i]);
        m_headroom = sum > 1.0;
    }
    const double offset = 7509.0 / 4096.0;
    for (int set = 0; set < 2; ++set) {
        double dyn = m_dynrng[set] / 32.0;
        double compr = m_compr[set] / 16.0;
        double s;
        switch (m_drcMode) {
        case 3:
            if (!m_compre[set])
                s = dyn - (m_headroom ? offset : 0.0);
            else if (m_compr[set] == 0)
                s = dyn + offset;
            else
                s = compr + offset;
            break;
        case 2:
            if (m_dynrng[set] > 0)
                s = dyn * m_boostScale;
            else
                s = m_headroom ? dyn : dyn * m_cutScale;
            break;
        default:
            s = dyn * (m_dynrng[set] > 0 ? m_boostScale : m_cutScale) - (m_headroom ? offset : 0.0);
            break;
        }
        double dialogue = 1.0;
        if (m_drcMode != 0 && m_dialnorm[set] >= 1 && m_dialnorm[set] <= 31)
            dialogue = std::pow(2.0, (m_dialnorm[set] - 31) / 6.0);
        m_gain[set] = m_outputScale * StepGain(s) * dialogue;
    }
}
