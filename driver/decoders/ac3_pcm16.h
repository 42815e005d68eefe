#pragma once
// A decoded sample to 16 bits, shared by the output conversion and the windowing that writes 16-bit
// output directly.
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ac3 {

// Limiting before rounding gives the same results as the format's rounding rules, and a NaN (an output
// scale of NaN) becomes silence instead of an undefined conversion. Adding and removing 1.5 x 2^52
// rounds to the nearest integer, ties to even, as the default rounding mode does, without a library call.
inline int16_t ToPcm16(double x)
{
    const double round = 6755399441055744.0;
    double y = x * 32768.0;
    y = y == y ? y : 0.0;
    y = y > -32768.0 ? y : -32768.0;
    y = y < 32767.0 ? y : 32767.0;
    return static_cast<int16_t>((y + round) - round);
}

#ifdef __SSE2__
// Two samples with the same steps; the results in the two low 32-bit lanes.
inline __m128i ToPcm16Sse2(__m128d x)
{
    const __m128d scale = _mm_set1_pd(32768.0), lo = _mm_set1_pd(-32768.0), hi = _mm_set1_pd(32767.0);
    const __m128d round = _mm_set1_pd(6755399441055744.0);
    __m128d y = _mm_mul_pd(x, scale);
    y = _mm_and_pd(y, _mm_cmpord_pd(y, y));
    y = _mm_min_pd(_mm_max_pd(y, lo), hi);
    return _mm_cvttpd_epi32(_mm_sub_pd(_mm_add_pd(y, round), round));
}
#endif

}  // namespace ac3
