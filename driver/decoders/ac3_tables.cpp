#include "driver/decoders/ac3_tables.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace ac3 {

namespace {

// Bit rates in kb/s of the frame-size code pairs.
constexpr int kRates[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

// Threshold in quiet per masking band, one row per sample rate (48, 44.1, 32 kHz).
constexpr uint16_t kHearing[3][kBands] = {
    {0x04d0, 0x04d0, 0x0440, 0x0400, 0x03e0, 0x03c0, 0x03b0, 0x03b0, 0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x03a0,
     0x0390, 0x0390, 0x0390, 0x0380, 0x0380, 0x0370, 0x0370, 0x0360, 0x0360, 0x0350, 0x0350, 0x0340, 0x0340,
     0x0330, 0x0320, 0x0310, 0x0300, 0x02f0, 0x02f0, 0x02f0, 0x02f0, 0x0300, 0x0310, 0x0340, 0x0390, 0x03e0,
     0x0420, 0x0460, 0x0490, 0x04a0, 0x0460, 0x0440, 0x0440, 0x0520, 0x0800, 0x0840, 0x0840},
    {0x04f0, 0x04f0, 0x0460, 0x0410, 0x03e0, 0x03d0, 0x03c0, 0x03b0, 0x03b0, 0x03a0, 0x03a0, 0x03a0, 0x03a0,
     0x03a0, 0x0390, 0x0390, 0x0390, 0x0380, 0x0380, 0x0380, 0x0370, 0x0370, 0x0360, 0x0360, 0x0350, 0x0350,
     0x0340, 0x0340, 0x0320, 0x0310, 0x0300, 0x02f0, 0x02f0, 0x02f0, 0x02f0, 0x0300, 0x0320, 0x0350, 0x0390,
     0x03e0, 0x0420, 0x0450, 0x04a0, 0x0490, 0x0460, 0x0440, 0x0480, 0x0630, 0x0840, 0x0840},
    {0x0580, 0x0580, 0x04b0, 0x0450, 0x0420, 0x03f0, 0x03e0, 0x03d0, 0x03c0, 0x03b0, 0x03b0, 0x03b0, 0x03a0,
     0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x0390, 0x0390, 0x0390, 0x0390, 0x0380, 0x0380,
     0x0380, 0x0370, 0x0360, 0x0350, 0x0340, 0x0330, 0x0320, 0x0310, 0x0300, 0x02f0, 0x02f0, 0x02f0, 0x0300,
     0x0310, 0x0330, 0x0350, 0x03c0, 0x0410, 0x0470, 0x04a0, 0x0460, 0x0440, 0x0450, 0x04e0},
};

constexpr uint8_t kBap[64] = {0,  1,  1,  1,  1,  1,  2,  2,  3,  3,  3,  4,  4,  5,  5,  6,  6,  6,  6,  7,  7,  7,
                              7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12, 13,
                              13, 13, 13, 14, 14, 14, 14, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15, 15, 15, 15};

BitAllocTables BuildBitAlloc()
{
    BitAllocTables t{};
    int start = 0;
    for (int band = 0; band < kBands; ++band) {
        t.bandStart[band] = static_cast<uint8_t>(start);
        int size = band < 28 ? 1 : band < 35 ? 3 : band < 41 ? 6 : band < 45 ? 12 : 24;
        for (int bin = start; bin < start + size; ++bin)
            t.binBand[bin] = static_cast<uint8_t>(band);
        start += size;
    }
    t.bandStart[kBands] = static_cast<uint8_t>(start);  // 253
    for (int bin = start; bin < kBins; ++bin)
        t.binBand[bin] = kBands - 1;
    // Power sum of two levels 2a units apart, 128 units to 6 dB, truncated.
    for (int a = 0; a < 256; ++a)
        t.logAdd[a] = static_cast<uint8_t>(std::floor(128.0 / 6.0 * 10.0 * std::log10(1.0 + std::pow(10.0, -a * 12.0 / 1280.0))));
    for (int i = 0; i < 64; ++i)
        t.bap[i] = kBap[i];
    for (int r = 0; r < 3; ++r)
        for (int b = 0; b < kBands; ++b)
            t.hearing[r][b] = kHearing[r][b];
    return t;
}

struct TransformTables {
    double window[256];
    double pow2[64];
    TransformTables()
    {
        // Kaiser-Bessel derived window, alpha 5, over 512 samples.
        auto bessel0 = [](double x) {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 60; ++k) {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        };
        const double pi = 3.14159265358979323846;
        double kernel[257];
        double total = 0.0;
        for (int n = 0; n <= 256; ++n) {
            double r = (2.0 * n / 256.0) - 1.0;
            kernel[n] = bessel0(pi * 5.0 * std::sqrt(1.0 - r * r));
            total += kernel[n];
        }
        double run = 0.0;
        for (int n = 0; n < 256; ++n) {
            run += kernel[n];
            window[n] = std::sqrt(run / total);
        }
        for (int e = 0; e < 64; ++e)
            pow2[e] = std::ldexp(1.0, -e);
    }
};

const TransformTables& Transform()
{
    static const TransformTables tables;
    return tables;
}

}  // namespace

const int kSlowDecay[4] = {0x0f, 0x11, 0x13, 0x15};
const int kFastDecay[4] = {0x3f, 0x53, 0x67, 0x7b};
const int kSlowGain[4] = {0x540, 0x4d8, 0x478, 0x410};
const int kDbPerBit[4] = {0x000, 0x700, 0x900, 0xb00};
const int kFloor[8] = {0x2f0, 0x2b0, 0x270, 0x230, 0x1f0, 0x170, 0x0f0, -2048};
const int kFastGain[8] = {0x080, 0x100, 0x180, 0x200, 0x280, 0x300, 0x380, 0x400};

namespace {

uint16_t Crc16ByTable(const uint8_t* data, size_t bytes)
{
    // t[k][v]: byte v followed by k + 2 zero bytes through the register, v x^(8 (k + 2)) mod the
    // generator. The register is linear in its input, so eight bytes at a time give the same remainder
    // as one at a time, with eight independent look-ups per step.
    struct Tables {
        uint16_t t[8][256];
        Tables()
        {
            for (int i = 0; i < 256; ++i) {
                uint16_t c = static_cast<uint16_t>(i << 8);
                for (int b = 0; b < 8; ++b)
                    c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x8005 : (c << 1));
                t[0][i] = c;
            }
            for (int k = 1; k < 8; ++k)
                for (int i = 0; i < 256; ++i)
                    t[k][i] = static_cast<uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
        }
    };
    static const Tables tables;
    const auto& t = tables.t;
    uint16_t crc = 0;
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        const uint8_t* d = data + i;
        unsigned a = (crc >> 8) ^ d[0], c = (crc & 0xFF) ^ d[1];
        crc = static_cast<uint16_t>(t[7][a] ^ t[6][c] ^ t[5][d[2]] ^ t[4][d[3]] ^ t[3][d[4]] ^ t[2][d[5]] ^
                                    t[1][d[6]] ^ t[0][d[7]]);
    }
    for (; i < bytes; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

#if defined(__x86_64__) || defined(__i386__)
// x^k modulo the generator x^16 + x^15 + x^2 + 1.
constexpr uint64_t PowerModGenerator(int k)
{
    uint32_t r = 1;
    for (int i = 0; i < k; ++i) {
        r <<= 1;
        if (r & 0x10000)
            r ^= 0x18005;
    }
    return r;
}

// The CRC of a register from 0 is the data as a polynomial times x^16 modulo the generator, so any
// polynomial of the same remainder gives it. Sixteen bytes at a time (the first the highest terms): the
// value so far times x^128, its high half times x^192 mod the generator plus its low half times x^128 mod
// it in two carry-less products, plus the next sixteen bytes; the last such value's CRC by the table.
// Zero bytes in front change nothing, so the first step takes the bytes that are not a multiple of 16.
[[gnu::target("pclmul,ssse3")]] uint16_t Crc16Folded(const uint8_t* data, size_t bytes)
{
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i powers = _mm_set_epi64x(static_cast<long long>(PowerModGenerator(192)),
                                          static_cast<long long>(PowerModGenerator(128)));
    const size_t head = bytes % 16;
    alignas(16) uint8_t first[16] = {};
    std::memcpy(first + 16 - head, data, head);
    __m128i value = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(first)), reverse);
    for (size_t i = head; i < bytes; i += 16) {
        const __m128i next = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), reverse);
        value = _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(value, powers, 0x11),
                                            _mm_clmulepi64_si128(value, powers, 0x00)),
                              next);
    }
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), _mm_shuffle_epi8(value, reverse));
    return Crc16ByTable(last, 16);
}
#endif

}  // namespace

uint16_t Crc16(const uint8_t* data, size_t bytes)
{
#if defined(__x86_64__) || defined(__i386__)
    // From 64 bytes on, where the products pay for the last step by the table.
    static const bool folds = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    if (folds && bytes >= 64)
        return Crc16Folded(data, bytes);
#endif
    return Crc16ByTable(data, bytes);
}

int FrameWords(int fscod, int frmsizecod)
{
    if (fscod < 0 || fscod > 2 || frmsizecod < 0 || frmsizecod > 37)
        return 0;
    int rate = kRates[frmsizecod >> 1];
    if (fscod == 0)
        return rate * 2;
    if (fscod == 2)
        return rate * 3;
    return rate * 1000 * 1536 / 44100 / 16 + (frmsizecod & 1);
}

const BitAllocTables& BitAlloc()
{
    static const BitAllocTables tables = BuildBitAlloc();
    return tables;
}

const double* Window() { return Transform().window; }
const double* Pow2Neg() { return Transform().pow2; }

}  // namespace ac3
