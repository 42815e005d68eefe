#pragma once
// The SSE2 routines of the AC-3 block windowing; the portable loops beside them are in ac3_window.cpp.
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>

namespace ac3 {

// The window's falling half in the order the overlap's products take it: w[255 - n] at n, so two of
// them load as one pair without a swap.
const double* FallingWindow();
// The window's rising half and FallingWindow in the AVX transform's order (ac3::kAvxOrder).
const double* AvxOrderWindow();
const double* AvxOrderFallingWindow();

// The windowed block limited to -1..0.99999999999 into every sixth double of `out`, the overlap updated.
// Where avxOrder, the block, the overlap and the window's halves are in the AVX transform's order (the
// overlap stays in it) and each sample goes to its own place in `out`.
void WindowRowsSse2(const double* mixed, const double* w, const double* falling, double* overlap, double* out,
                    bool avxOrder);
// The same converted to 16 bits, into every `stride`-th sample of `out`.
void WindowPcm16Sse2(const double* mixed, const double* w, const double* falling, double* overlap, int16_t* out,
                     int stride, bool avxOrder);
// The same into the 256 samples of `row`, one after another.
void WindowRowPcm16Sse2(const double* mixed, const double* w, const double* falling, double* overlap, int16_t* row);
#if defined(__x86_64__) || defined(__i386__)
// WindowRowPcm16Sse2 with AVX, for processors that have it (ac3::AvxUsable): the same samples, from the
// block and overlap in the AVX transform's order with the window's halves in it, into the row in order.
void WindowRowPcm16Avx(const double* mixed, const double* w, const double* falling, double* overlap, int16_t* row);
#endif
// Sample frames of two or six 16-bit samples from as many rows of 256.
void InterleavePcm16Sse2(const int16_t* const* rows, int channels, int16_t* out);

}  // namespace ac3
#endif
