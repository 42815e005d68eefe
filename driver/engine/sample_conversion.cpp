/*
 * Converts blocks of samples between packed integer formats and float, copies them, and moves
 * channels between interleaved buffers and contiguous blocks. Packed 24-bit input is first lifted
 * into the top of a 32-bit word, so it shares the 32-bit scale and the shift by 16. Float input is
 * scaled to the target's range and then rounded and limited with the help of rounding.h. Most
 * channel kernels are thin instances of MoveStrided or Deinterleave, picked by sample width. No
 * kernel keeps state or reads its table argument.
 */
#include "driver/engine/sample_conversion.h"

#include <cstring>

#include "driver/engine/rounding.h"

namespace portable {
namespace {

// A packed 24-bit sample placed in the upper 24 bits of a 32-bit word.
inline LONG LoadInt24High(const BYTE* p)
{
    // Each byte is widened to unsigned before its shift, so the top one reaches bit 31 without
    // signed overflow. The sample's own sign bit lands there and the low byte stays zero: bytes 01
    // 00 80 give 0x80000100.
    const ULONG word = (ULONG{p[0]} << 8) | (ULONG{p[1]} << 16) | (ULONG{p[2]} << 24);
    return static_cast<LONG>(word);
}

// Stores the low 24 bits, least significant byte first, and drops the top byte, so v has to lie in
// -8388608..8388607 already; -2 is stored as FE FF FF.
inline void StoreInt24(BYTE* p, LONG v)
{
    const ULONG word = static_cast<ULONG>(v);
    p[0] = static_cast<BYTE>(word);
    p[1] = static_cast<BYTE>(word >> 8);
    p[2] = static_cast<BYTE>(word >> 16);
}

// Moves one sample of Width bytes; memcpy keeps samples of any type free of alias rules.
template <size_t Width>
inline void MoveSample(BYTE* dst, const BYTE* src)
{
    std::memcpy(dst, src, Width);
}

// Moves n samples of Width bytes between strided buffers (steps in samples). The x4 movers step
// four samples at a time and finish the rest one by one; their results equal the plain ones.
template <size_t Width, bool ByFour = false>
void MoveStrided(void* dst, size_t dstStep, const void* src, size_t srcStep, ULONG n)
{
    BYTE* d = static_cast<BYTE*>(dst);
    const BYTE* s = static_cast<const BYTE*>(src);
    const size_t to = dstStep * Width, from = srcStep * Width;
    size_t i = 0;
    if constexpr (ByFour) {
        for (; i + 4 <= n; i += 4) {
            MoveSample<Width>(d + i * to, s + i * from);
            MoveSample<Width>(d + (i + 1) * to, s + (i + 1) * from);
            MoveSample<Width>(d + (i + 2) * to, s + (i + 2) * from);
            MoveSample<Width>(d + (i + 3) * to, s + (i + 3) * from);
        }
    }
    // Goes on where the group loop stopped: for n = 6 that one moves samples 0 to 3, this one 4
    // and 5. Without ByFour it starts at 0.
    for (; i < n; ++i) {
        MoveSample<Width>(d + i * to, s + i * from);
    }
}

// One channel at a time: its block's address stays in a register (a store through a block could
// otherwise alias the list), and a stereo pair, the common stream, gets a loop of fixed stride.
template <size_t Width>
void Deinterleave(void* const* blocks, const void* src, ULONG frames, ULONG channels)
{
    const BYTE* s = static_cast<const BYTE*>(src);
    if (channels == 2) {
        BYTE* a = static_cast<BYTE*>(blocks[0]);
        BYTE* b = static_cast<BYTE*>(blocks[1]);
        for (size_t i = 0; i < frames; ++i) {
            MoveSample<Width>(a + i * Width, s + 2 * i * Width);
            MoveSample<Width>(b + i * Width, s + (2 * i + 1) * Width);
        }
        return;
    }
    // Channel c starts c samples into the first frame and steps a whole frame at a time: with six
    // 16-bit channels, channel 2 begins at byte 4 and advances by 12.
    for (ULONG c = 0; c < channels; ++c) {
        MoveStrided<Width>(blocks[c], 1, s + size_t{c} * Width, channels, frames);
    }
}

}  // namespace

void CopyFourByteSamples(KernelTable, void* dst, const void* src, ULONG n)
{
    // A zero count skips the call, because memmove wants valid pointers even for zero bytes. The
    // blocks may overlap.
    if (n != 0) {
        std::memmove(dst, src, size_t{n} * 4);
    }
}

void CopyTwoByteSamples(KernelTable, void* dst, const void* src, ULONG n)
{
    if (n != 0) {
        std::memmove(dst, src, size_t{n} * 2);
    }
}

void CopyInt24(KernelTable, void* dst, const void* src, ULONG n)
{
    if (n != 0) {
        std::memmove(dst, src, size_t{n} * 3);
    }
}

void CopyBytes(KernelTable, void* dst, const void* src, ULONG n)
{
    if (n != 0) {
        std::memmove(dst, src, n);
    }
}

// From the last sample to the first, so the destination may be the source block.
void Int32ToFloat(KernelTable, float* dst, const LONG* src, ULONG n)
{
    for (ULONG i = n; i-- > 0;) {
        LONG s;
        std::memcpy(&s, src + i, sizeof s);
        // A float has 24 significant bits, so large values round here: 0x7FFFFFFF becomes
        // 2147483648 and gives exactly 1.0.
        const float x = static_cast<float>(s) * Scale31;
        std::memcpy(dst + i, &x, sizeof x);
    }
}

// Samples grow from 3 to 4 bytes while the loop runs upwards, so dst must not be the source block:
// the first store would overwrite the first byte of sample 1. The cast is exact, as the word has
// at most 24 significant bits; bytes 00 00 40 give 0.5.
void Int24ToFloat(KernelTable, float* dst, const BYTE* src, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        dst[i] = static_cast<float>(LoadInt24High(src + size_t{i} * 3)) * Scale31;
    }
}

void Int16ToFloat(KernelTable, float* dst, const SHORT* src, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        dst[i] = static_cast<float>(src[i]) * Scale15;
    }
}

void UInt8ToFloat(KernelTable, float* dst, const BYTE* src, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        // The unsigned format has its zero level at 128: 0 gives -1.0, 128 gives 0.0 and 255 gives
        // 0.9921875.
        dst[i] = static_cast<float>(LONG{src[i]} - 128) * Scale7;
    }
}

void FloatToInt32(KernelTable, LONG* dst, const float* src, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        const float t = src[i] * 2147483648.0f;
        // The limits are tested first because RoundToInt answers 0x80000000 for anything out of
        // range, which would turn 1.0 into the most negative value. NaN fails both tests and does
        // end as 0x80000000.
        if (t >= 2147483648.0f) {
            dst[i] = 0x7FFFFFFF;
        } else if (t < -2147483648.0f) {
            dst[i] = static_cast<LONG>(0x80000000u);
        } else {
            dst[i] = RoundToInt(t + RoundingBias);
        }
    }
}

void Int24ToInt32(KernelTable, LONG* dst, const BYTE* src, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        dst[i] = LoadInt24High(src + size_t{i} * 3);
    }
}

void FloatToInt24(KernelTable, BYTE* dst, const float* src, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        // 1.0 scales to 8388608, one past the top, and is held at 8388607. Without that limit
        // StoreInt24 would wrap it to the most negative sample.
        StoreInt24(dst + size_t{i} * 3, RoundToIntSaturated(src[i] * 8388608.0f + RoundingBias, -8388608, 8388607));
    }
}

void FloatToInt16(KernelTable, SHORT* dst, const float* src, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        dst[i] = static_cast<SHORT>(RoundToIntSaturated(src[i] * 32768.0f + RoundingBias, -32768, 32767));
    }
}

void Int32ToInt16(KernelTable, SHORT* dst, const LONG* src, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        // The shift rounds toward minus infinity: 0x0001FFFF gives 1, and -1 stays -1.
        dst[i] = static_cast<SHORT>(src[i] >> 16);
    }
}

void Int24ToInt16(KernelTable, SHORT* dst, const BYTE* src, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        dst[i] = static_cast<SHORT>(LoadInt24High(src + size_t{i} * 3) >> 16);
    }
}

void UInt8ToInt16(KernelTable, SHORT* dst, const BYTE* src, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        // 0 gives -32768 and 255 gives 32512, so the product always fits a SHORT.
        dst[i] = static_cast<SHORT>((LONG{src[i]} - 128) * 256);
    }
}

void FloatToUInt8(KernelTable, BYTE* dst, const float* src, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        // The offset is added before rounding, so the limits are those of the byte: -1.0 gives 0,
        // 0.0 gives 128, and 1.0 reaches 256 and is held at 255.
        dst[i] = static_cast<BYTE>(RoundToIntSaturated((src[i] * 128.0f + 128.0f) + RoundingBias, 0, 255));
    }
}

// Takes 32-bit values at 16-bit scale and does not clamp: 32768 gives 1.0 and 65536 gives 2.0.
void Mix15ToFloat(KernelTable, float* dst, const LONG* src, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        dst[i] = static_cast<float>(src[i]) * Scale15;
    }
}

void Mix23ToFloat(KernelTable, float* dst, const LONG* src, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        dst[i] = static_cast<float>(src[i]) * Scale23;
    }
}

// Writes every stride-th sample from dst on and leaves those between untouched, so one call per
// channel, each with dst one sample further on, fills a frame buffer.
void InterleaveChannel32x4(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    MoveStrided<4, true>(dst, stride, src, 1, n);
}

void InterleaveChannel32(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    MoveStrided<4>(dst, stride, src, 1, n);
}

void InterleaveChannel24(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    MoveStrided<3>(dst, stride, src, 1, n);
}

void InterleaveChannel16(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    MoveStrided<2>(dst, stride, src, 1, n);
}

void InterleaveChannel8(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    MoveStrided<1>(dst, stride, src, 1, n);
}

void DeinterleaveFrames32x4(KernelTable, void* const* blocks, const void* src, ULONG frames, ULONG channels)
{
    const BYTE* s = static_cast<const BYTE*>(src);
    for (ULONG i = 0; i < frames; ++i) {
        const size_t at = size_t{i} * 4;
        ULONG c = 0;
        for (; c + 4 <= channels; c += 4) {
            MoveSample<4>(static_cast<BYTE*>(blocks[c]) + at, s);
            MoveSample<4>(static_cast<BYTE*>(blocks[c + 1]) + at, s + 4);
            MoveSample<4>(static_cast<BYTE*>(blocks[c + 2]) + at, s + 8);
            MoveSample<4>(static_cast<BYTE*>(blocks[c + 3]) + at, s + 12);
            s += 16;
        }
        // Takes the channels left after the groups of four, two of them when there are six. s has
        // to pass each one so that the next frame starts at its first sample.
        for (; c < channels; ++c) {
            MoveSample<4>(static_cast<BYTE*>(blocks[c]) + at, s);
            s += 4;
        }
    }
}

void DeinterleaveFrames32(KernelTable, void* const* blocks, const void* src, ULONG frames, ULONG channels)
{
    Deinterleave<4>(blocks, src, frames, channels);
}

void DeinterleaveFrames24(KernelTable, void* const* blocks, const void* src, ULONG frames, ULONG channels)
{
    Deinterleave<3>(blocks, src, frames, channels);
}

void DeinterleaveFrames16(KernelTable, void* const* blocks, const void* src, ULONG frames, ULONG channels)
{
    Deinterleave<2>(blocks, src, frames, channels);
}

void DeinterleaveFrames8(KernelTable, void* const* blocks, const void* src, ULONG frames, ULONG channels)
{
    Deinterleave<1>(blocks, src, frames, channels);
}

void ExtractChannel32x4(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    MoveStrided<4, true>(dst, 1, src, stride, n);
}

void ExtractChannel32(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    MoveStrided<4>(dst, 1, src, stride, n);
}

void ExtractChannel24(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    MoveStrided<3>(dst, 1, src, stride, n);
}

void ExtractChannel16(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    MoveStrided<2>(dst, 1, src, stride, n);
}

void ExtractChannel8(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    MoveStrided<1>(dst, 1, src, stride, n);
}

}  // namespace portable
