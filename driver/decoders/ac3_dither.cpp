// The portable dither of the AC-3 bins left unallocated; its SSE2 twin is in ac3_dither_sse2.cpp.
#include "driver/decoders/ac3_dither.h"

namespace ac3 {

void DitherUnallocated(const uint8_t* zeros, int count, uint16_t& state, const double* scale, const double* pow2,
                       const uint8_t* exps, double* out)
{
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
        out[z0] = (s1 + s2) / 65536.0 * scale[z0] * pow2[exps[z0]];
        out[z1] = (s3 + s4) / 65536.0 * scale[z1] * pow2[exps[z1]];
    }
    if (i < count) {
        const int z = zeros[i];
        state = static_cast<uint16_t>(state * 47989u);
        int s1 = static_cast<int16_t>(state);
        state = static_cast<uint16_t>(state * 47989u);
        int s2 = static_cast<int16_t>(state);
        out[z] = (s1 + s2) / 65536.0 * scale[z] * pow2[exps[z]];
    }
}

}  // namespace ac3
