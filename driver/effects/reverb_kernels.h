#pragma once
// The reverb's own table of block operations, one for all reverb objects: the first object to need
// it copies the chosen table into pool memory, the last one frees it. Every kernel takes the table
// as its first argument. The SIMD table is the portable one with its packed slots replaced; both
// give the same bits, and the reverb follows the signal kernels' choice between them.
#include "driver/core/base/pool.h"
#include "driver/effects/reverb_conversion.h"
#include "driver/engine/simd_kernels.h"

// The pool tag of the reverb's memory: its lines and the shared table.
constexpr ULONG ReverbPoolTag = kernel_host::PoolTag("EnFX");

// The biased state of a ReverbFilterRecord: the two previous u values plus 1, so that a silent filter
// holds values near 1 rather than denormals near 0.
struct ReverbFilterState {
    float S1 = 1.0f;
    float S2 = 1.0f;
    void Reset() { S1 = S2 = 1.0f; }
};

// One section over a block; In and Out may be the same block.
struct ReverbSectionBlock {
    const ReverbFilterRecord* Record;
    ReverbFilterState* State;
    const float* In;
    float* Out;
};
constexpr ULONG ReverbMaxSections = 4;

struct CReverbKernels;
using ReverbKernelTable = const CReverbKernels*;

struct CReverbKernels {
    ULONG (*Prepare)(ReverbKernelTable k);                                                             // 0
    void (*RampScaleCopy)(ReverbKernelTable k, float* p, const float* q, float g, float step, ULONG n);  // 1
    void (*RampScaleInPlace)(ReverbKernelTable k, float* p, float g, float step, ULONG n);               // 2
    void (*ScaleCopy)(ReverbKernelTable k, float* p, const float* q, float g, ULONG n);                  // 3
    void (*ScaleInPlace)(ReverbKernelTable k, float* p, float g, ULONG n);                               // 4
    void (*Mix)(ReverbKernelTable k, float* p, const float* q, ULONG n);                                 // 5
    void (*RampMixScaled)(ReverbKernelTable k, float* p, const float* q, float g, float step, ULONG n);  // 6
    void (*MixScaled)(ReverbKernelTable k, float* p, const float* q, float g, ULONG n);                  // 7
    // Up to ReverbMaxSections independent sections side by side, so that their recursions overlap.
    // Within a frame they step in order: a later section may take an earlier one's output block.
    void (*Sections)(ReverbKernelTable k, const ReverbSectionBlock* blocks, ULONG count, ULONG n);       // 8
};

extern const CReverbKernels PortableReverbKernels;
#if SPX_SIMD_KERNELS
extern const CReverbKernels SimdReverbKernels;
#endif

// The table a new shared copy takes: the SIMD one while the signal kernels use SIMD, else portable.
ReverbKernelTable ChooseReverbKernels();

// A reference to the shared table: made on the first, freed with the last. Null when the pool has no
// room for it.
ReverbKernelTable AcquireReverbKernels();
void ReleaseReverbKernels();
