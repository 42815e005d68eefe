#include "driver/engine/sample_conversion.h"

#include <cstring>

#include "driver/engine/rounding.h"

namespace portable {
namespace {

// Full-scale reciprocals, exact powers of two.
constexpr float Scale31 = 1.0f / 2147483648.0f;
constexpr float Scale23 = 1.0f / 8388608.0f;
constexpr float Scale15 = 1.0f / 32768.0f;
constexpr float Scale7 = 1.0f / 128.0f;

// A packed 24-bit sample placed in the upper 24 bits of a 32-bit word.
inline LONG LoadInt24High(const BYTE* p)
{
    const ULONG word = (ULONG{p[0]} << 8) | (ULONG{p[1]} << 16) | (ULONG{p[2]} << 24);
    return static_cast<LONG>(word);
}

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

template <size_t Width>
void Interleave(void* dst, const void* src, ULONG n, ULONG stride)
{
    BYTE* d = static_cast<BYTE*>(dst);
    const BYTE* s = static_cast<const BYTE*>(src);
    for (ULONG i = 0; i < n; ++i) {
        MoveSample<Width>(d + size_t{i} * stride * Width, s + size_t{i} * Width);
    }
}

template <size_t Width>
void Extract(void* dst, const void* src, ULONG n, ULONG stride)
{
    BYTE* d = static_cast<BYTE*>(dst);
    const BYTE* s = static_cast<const BYTE*>(src);
    for (ULONG i = 0; i < n; ++i) {
        MoveSample<Width>(d + size_t{i} * Width, s + size_t{i} * stride * Width);
    }
}

template <size_t Width>
void Deinterleave(void* const* blocks, const void* src, ULONG frames, ULONG channels)
{
    const BYTE* s = static_cast<const BYTE*>(src);
    for (ULONG i = 0; i < frames; ++i) {
        for (ULONG c = 0; c < channels; ++c) {
            MoveSample<Width>(static_cast<BYTE*>(blocks[c]) + size_t{i} * Width, s);
            s += Width;
        }
    }
}

}  // namespace

void CopyFourByteSamples(KernelTable, void* dst, const void* src, ULONG n)
{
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
        const float x = static_cast<float>(s) * Scale31;
        std::memcpy(dst + i, &x, sizeof x);
    }
}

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
        dst[i] = static_cast<float>(LONG{src[i]} - 128) * Scale7;
    }
}

void FloatToInt32(KernelTable, LONG* dst, const float* src, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        const float t = src[i] * 2147483648.0f;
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
        dst[i] = static_cast<SHORT>((LONG{src[i]} - 128) * 256);
    }
}

void FloatToUInt8(KernelTable, BYTE* dst, const float* src, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        dst[i] = static_cast<BYTE>(RoundToIntSaturated((src[i] * 128.0f + 128.0f) + RoundingBias, 0, 255));
    }
}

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

// The x4 movers step four samples (or four channels of a frame) at a time and finish the rest
// one by one; their results equal the plain ones.
void InterleaveChannel32x4(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    BYTE* d = static_cast<BYTE*>(dst);
    const BYTE* s = static_cast<const BYTE*>(src);
    const size_t step = size_t{stride} * 4;
    ULONG i = 0;
    for (; i + 4 <= n; i += 4) {
        MoveSample<4>(d + i * step, s + size_t{i} * 4);
        MoveSample<4>(d + (i + 1) * step, s + size_t{i + 1} * 4);
        MoveSample<4>(d + (i + 2) * step, s + size_t{i + 2} * 4);
        MoveSample<4>(d + (i + 3) * step, s + size_t{i + 3} * 4);
    }
    for (; i < n; ++i) {
        MoveSample<4>(d + i * step, s + size_t{i} * 4);
    }
}

void InterleaveChannel32(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    Interleave<4>(dst, src, n, stride);
}

void InterleaveChannel24(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    Interleave<3>(dst, src, n, stride);
}

void InterleaveChannel16(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    Interleave<2>(dst, src, n, stride);
}

void InterleaveChannel8(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    Interleave<1>(dst, src, n, stride);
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
    BYTE* d = static_cast<BYTE*>(dst);
    const BYTE* s = static_cast<const BYTE*>(src);
    const size_t step = size_t{stride} * 4;
    ULONG i = 0;
    for (; i + 4 <= n; i += 4) {
        MoveSample<4>(d + size_t{i} * 4, s + i * step);
        MoveSample<4>(d + size_t{i + 1} * 4, s + (i + 1) * step);
        MoveSample<4>(d + size_t{i + 2} * 4, s + (i + 2) * step);
        MoveSample<4>(d + size_t{i + 3} * 4, s + (i + 3) * step);
    }
    for (; i < n; ++i) {
        MoveSample<4>(d + size_t{i} * 4, s + i * step);
    }
}

void ExtractChannel32(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    Extract<4>(dst, src, n, stride);
}

void ExtractChannel24(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    Extract<3>(dst, src, n, stride);
}

void ExtractChannel16(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    Extract<2>(dst, src, n, stride);
}

void ExtractChannel8(KernelTable, void* dst, const void* src, ULONG n, ULONG stride)
{
    Extract<1>(dst, src, n, stride);
}

}  // namespace portable
