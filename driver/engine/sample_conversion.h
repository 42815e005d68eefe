/*
 * Holds the factors that bring integer samples to a full scale of 1.0 and declares the kernels
 * that use them, with signatures that fit the slots of the kernel table. Counts and strides are in
 * samples, not bytes, including for packed 24-bit data, which travels as BYTE pointers with three
 * bytes to a sample. Interleave kernels write one channel into a frame buffer, extract kernels
 * read one out, and deinterleave kernels split whole frames into one block per channel.
 */
#pragma once
// Portable sample-format conversion, copy and channel-mover kernels.
#include "driver/engine/signal_kernel_table.h"

// Full-scale reciprocals of the integer formats, exact powers of two.
constexpr float Scale31 = 1.0f / 2147483648.0f;
// For 24-bit values held in the low bits of a LONG. Packed 24-bit samples are loaded into the
// upper bits and take Scale31 instead.
constexpr float Scale23 = 1.0f / 8388608.0f;
constexpr float Scale15 = 1.0f / 32768.0f;
constexpr float Scale7 = 1.0f / 128.0f;

namespace portable {

void CopyFourByteSamples(KernelTable k, void* dst, const void* src, ULONG n);  // slots 3, 19, 20
// dst may be the source block here; the three conversions below widen their samples in ascending
// order and need separate blocks.
void Int32ToFloat(KernelTable k, float* dst, const LONG* src, ULONG n);
void Int24ToFloat(KernelTable k, float* dst, const BYTE* src, ULONG n);
void Int16ToFloat(KernelTable k, float* dst, const SHORT* src, ULONG n);
void UInt8ToFloat(KernelTable k, float* dst, const BYTE* src, ULONG n);
// Out-of-range input saturates in the float-to-integer kernels: 1.0 gives 0x7FFFFFFF here and
// 32767 in FloatToInt16.
void FloatToInt32(KernelTable k, LONG* dst, const float* src, ULONG n);
void Int24ToInt32(KernelTable k, LONG* dst, const BYTE* src, ULONG n);
void FloatToInt24(KernelTable k, BYTE* dst, const float* src, ULONG n);
void FloatToInt16(KernelTable k, SHORT* dst, const float* src, ULONG n);
void Int32ToInt16(KernelTable k, SHORT* dst, const LONG* src, ULONG n);
void Int24ToInt16(KernelTable k, SHORT* dst, const BYTE* src, ULONG n);
void CopyTwoByteSamples(KernelTable k, void* dst, const void* src, ULONG n);  // slots 14, 22
void UInt8ToInt16(KernelTable k, SHORT* dst, const BYTE* src, ULONG n);
void FloatToUInt8(KernelTable k, BYTE* dst, const float* src, ULONG n);
void Mix15ToFloat(KernelTable k, float* dst, const LONG* src, ULONG n);
void Mix23ToFloat(KernelTable k, float* dst, const LONG* src, ULONG n);
void CopyInt24(KernelTable k, void* dst, const void* src, ULONG n);
void CopyBytes(KernelTable k, void* dst, const void* src, ULONG n);

void InterleaveChannel32x4(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);
void InterleaveChannel32(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);
void InterleaveChannel24(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);
void InterleaveChannel16(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);
void InterleaveChannel8(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);
// blocks holds one pointer per channel, each to room for frames samples.
void DeinterleaveFrames32x4(KernelTable k, void* const* blocks, const void* src, ULONG frames, ULONG channels);
void DeinterleaveFrames32(KernelTable k, void* const* blocks, const void* src, ULONG frames, ULONG channels);
void DeinterleaveFrames24(KernelTable k, void* const* blocks, const void* src, ULONG frames, ULONG channels);
void DeinterleaveFrames16(KernelTable k, void* const* blocks, const void* src, ULONG frames, ULONG channels);
void DeinterleaveFrames8(KernelTable k, void* const* blocks, const void* src, ULONG frames, ULONG channels);
// src points at the wanted channel's sample in the first frame, and stride is the distance to its
// next one.
void ExtractChannel32x4(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);
void ExtractChannel32(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);
void ExtractChannel24(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);
void ExtractChannel16(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);
void ExtractChannel8(KernelTable k, void* dst, const void* src, ULONG n, ULONG stride);

}  // namespace portable
