#pragma once
// Owner of one aligned allocation that backs a RenderBuffer: 12 float blocks at a stride of the
// capacity rounded up to 4 frames, the first one a lead-in after the 16-byte-aligned start, so
// that up to lead-in samples of history can be written directly in front of a block.
#include "driver/engine/stream_node.h"

class CPeriodBuffer : public PoolAllocated {
public:
    CPeriodBuffer() = default;
    CPeriodBuffer(const CPeriodBuffer&) = delete;
    CPeriodBuffer& operator=(const CPeriodBuffer&) = delete;
    virtual ~CPeriodBuffer();

    // Replaces any earlier allocation. The lead-in is in floats and a multiple of 4, so that every
    // block is 16-byte aligned. Buffer.Frames receives the capacity.
    NTSTATUS Allocate(ULONG capacityFrames, ULONG leadIn);
    void Free();

    RenderBuffer Buffer{};
    PVOID Allocation = nullptr;
    ULONG Capacity = 0;  // frames per block; Buffer.Frames is the users' to change
};
