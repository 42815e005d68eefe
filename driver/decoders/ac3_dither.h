#pragma once
// The dither of the AC-3 bins left unallocated, with the portable loop and its SSE2 twin: both give the
// same values and leave the generator in the same state.
#include <cstdint>

namespace ac3 {

// For each of the `count` bins listed in `zeros`, in order: the sum of the generator's next two values
// (as signed 16-bit numbers) / 65536 x scale[bin] x pow2[exps[bin]] into out[bin]. The generator's
// state is multiplied by 47989 modulo 2^16 for each value.
void DitherUnallocated(const uint8_t* zeros, int count, uint16_t& state, const double* scale, const double* pow2,
                       const uint8_t* exps, double* out);
#ifdef __SSE2__
void DitherUnallocatedSse2(const uint8_t* zeros, int count, uint16_t& state, const double* scale,
                           const double* pow2, const uint8_t* exps, double* out);
#endif

}  // namespace ac3
