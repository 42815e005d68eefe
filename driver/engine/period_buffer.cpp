/*
 * Carves one pool allocation into the aligned sample blocks of a RenderBuffer. Allocate frees
 * first, so a failed call leaves the buffer empty.
 */
#include "driver/engine/period_buffer.h"

#include <cstdint>

namespace {

constexpr SIZE_T Alignment = 16;
// Kernels may touch up to 7 samples past a count: room behind the last block keeps that inside
// the allocation.
constexpr SIZE_T TailFloats = 16;

}  // namespace

CPeriodBuffer::~CPeriodBuffer() { Free(); }

void CPeriodBuffer::Free()
{
    DriverFree(Allocation);
    Allocation = nullptr;
    Buffer = RenderBuffer{};
    Capacity = 0;
}

NTSTATUS CPeriodBuffer::Allocate(ULONG capacityFrames, ULONG leadIn)
{
    Free();
    if (leadIn % 4 != 0 || capacityFrames > 0x10000000u) {
        return STATUS_INVALID_PARAMETER;
    }
    // Whole groups of four floats, 16 bytes, keep each block as aligned as the first: 441 frames
    // give a stride of 444.
    const SIZE_T stride = (SIZE_T{capacityFrames} + 3) & ~SIZE_T{3};
    const SIZE_T floats = SIZE_T{leadIn} + RenderBufferChannels * stride + TailFloats;
    // The 15 spare bytes let the start move up to a boundary; Allocation keeps the unmoved pointer
    // for Free.
    Allocation = DriverAllocate(floats * sizeof(float) + Alignment - 1);
    if (Allocation == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(Allocation) + Alignment - 1) & ~(Alignment - 1);
    float* first = reinterpret_cast<float*>(aligned) + leadIn;
    Buffer.Frames = capacityFrames;
    Capacity = capacityFrames;
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        Buffer.Channel[p] = first + p * stride;
    }
    return STATUS_SUCCESS;
}
