// The SSE2 dither of the AC-3 bins left unallocated, four bins a step; the portable loop is in
// ac3_dither.cpp.
#include "driver/decoders/ac3_dither.h"

#ifdef __SSE2__
#include <emmintrin.h>

namespace ac3 {

namespace {

// 47989^k modulo 2^16: the generator's k-th next state is the state times it.
constexpr uint32_t GeneratorPower(int k) { return k == 0 ? 1u : (GeneratorPower(k - 1) * 47989u) & 0xFFFF; }

}  // namespace

void DitherUnallocatedSse2(const uint8_t* zeros, int count, uint16_t& state, const double* scale,
                           const double* pow2, const uint8_t* exps, double* out)
{
    // The eight states of four bins in one multiply of 16-bit lanes, the pairs' sums in one more.
    auto lane = [](int k) { return static_cast<short>(GeneratorPower(k)); };
    const __m128i powers = _mm_set_epi16(lane(8), lane(7), lane(6), lane(5), lane(4), lane(3), lane(2), lane(1));
    const __m128i ones = _mm_set1_epi16(1);
    const __m128d step = _mm_set1_pd(1.0 / 65536);  // the same as dividing by 65536: a power of two
    uint32_t s = state;
    int i = 0;
    for (; i + 3 < count; i += 4) {
        const __m128i sums = _mm_madd_epi16(_mm_mullo_epi16(_mm_set1_epi16(static_cast<short>(s)), powers), ones);
        s = (s * GeneratorPower(8)) & 0xFFFF;
        const int z0 = zeros[i], z1 = zeros[i + 1], z2 = zeros[i + 2], z3 = zeros[i + 3];
        __m128d low = _mm_mul_pd(_mm_cvtepi32_pd(sums), step);
        __m128d high = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2))), step);
        low = _mm_mul_pd(_mm_mul_pd(low, _mm_set_pd(scale[z1], scale[z0])), _mm_set_pd(pow2[exps[z1]], pow2[exps[z0]]));
        high = _mm_mul_pd(_mm_mul_pd(high, _mm_set_pd(scale[z3], scale[z2])),
                          _mm_set_pd(pow2[exps[z3]], pow2[exps[z2]]));
        _mm_storel_pd(out + z0, low);
        _mm_storeh_pd(out + z1, low);
        _mm_storel_pd(out + z2, high);
        _mm_storeh_pd(out + z3, high);
    }
    state = static_cast<uint16_t>(s);
    DitherUnallocated(zeros + i, count - i, state, scale, pow2, exps, out);
}

}  // namespace ac3
#endif
