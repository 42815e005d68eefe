/*
 * Does the reverb's sample arithmetic on blocks of floats: scaling, mixing, gain ramps and
 * recursive filter sections. The portable functions fill one constant table, and where SIMD is
 * built in, a second table copies it and swaps some slots. AcquireReverbKernels picks one of the
 * two, copies it to the pool under a lock and counts its users; ReleaseReverbKernels undoes this,
 * so a table pointer is valid only between the two calls.
 */
#include "driver/effects/reverb_kernels.h"

#include "driver/core/base/mutex.h"
#include "driver/engine/portable_kernels.h"

#if SPX_SIMD_KERNELS
#include <emmintrin.h>
#endif

namespace {

// One ReverbFilterRecord stepping through a block with its state in registers.
struct SectionRun {
    // K and C are computed from members, so A1 to B2 must stay declared before them. K keeps the
    // stored u values biased by 1 and C takes the bias out of the output.
    explicit SectionRun(const ReverbSectionBlock& b)
        : In(b.In), Out(b.Out), State(*b.State), A1(b.Record->A1), A2(b.Record->A2), B0(b.Record->B0),
          B1(b.Record->B1), B2(b.Record->B2), K(1.0f - A1 - A2), C(B0 + B1 + B2), Gain(b.Record->Gain),
          S1(State.S1), S2(State.S2), Plain(A2 == 0.0f && B2 == 0.0f && A1 == 0.0f && B1 == 0.0f),
          Copy(B0 == 1.0f), Unity(Gain == 1.0f)
    {
    }
    [[gnu::always_inline]] void Step(ULONG j)
    {
        const float x = In[j];
        float y;
        if (Plain) {
            // Without feedback or delayed terms the bias is skipped, so no rounding creeps in, and
            // S1 and S2 stay as they were.
            y = Copy ? x : B0 * x;
        } else {
            // With A1 = 0.5, B0 = 1, the rest 0 and silence, K is 0.5 and C is 1: u = 0 + 0.5 * 1
            // + 0.5 = 1 and y = 1 - 1 = 0, so the state rests at exactly 1.
            const float u = x + A1 * S1 + A2 * S2 + K;
            y = B0 * u + B1 * S1 + B2 * S2 - C;
            S2 = S1;
            S1 = u;
        }
        Out[j] = Unity ? y : y * Gain;
    }
    void Store() const
    {
        State.S1 = S1;
        State.S2 = S2;
    }

    const float* In;
    float* Out;
    ReverbFilterState& State;
    float A1, A2, B0, B1, B2, K, C, Gain, S1, S2;
    bool Plain, Copy, Unity;
};

template <class... Runs>
[[gnu::always_inline]] inline void RunTogether(ULONG n, Runs... runs)
{
    // The comma fold steps the runs left to right within a frame. State is written back only after
    // the loop, so two sections of one call must not share a state.
    for (ULONG j = 0; j < n; ++j) (runs.Step(j), ...);
    (runs.Store(), ...);
}

}  // namespace

namespace reverb_portable {

ULONG Prepare(ReverbKernelTable) { return 0; }

void RampScaleCopy(ReverbKernelTable, float* p, const float* q, float g, float step, ULONG n)
{
    // The gain is applied before it advances: g = 0 and step = 0.25 over four samples give 0,
    // 0.25, 0.5, 0.75, and 1 is left for the next block to start on.
    for (ULONG i = 0; i < n; ++i) {
        p[i] = g * q[i];
        g += step;
    }
}

void RampScaleInPlace(ReverbKernelTable k, float* p, float g, float step, ULONG n) { RampScaleCopy(k, p, p, g, step, n); }

void ScaleCopy(ReverbKernelTable, float* p, const float* q, float g, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) p[i] = g * q[i];
}

void ScaleInPlace(ReverbKernelTable k, float* p, float g, ULONG n) { ScaleCopy(k, p, p, g, n); }

void Mix(ReverbKernelTable, float* p, const float* q, ULONG n) { PortableKernels.Mix(&PortableKernels, p, q, n); }

void RampMixScaled(ReverbKernelTable, float* p, const float* q, float g, float step, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] += g * q[i];
        g += step;
    }
}

void MixScaled(ReverbKernelTable, float* p, const float* q, float g, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) p[i] += g * q[i];
}

void Sections(ReverbKernelTable, const ReverbSectionBlock* b, ULONG count, ULONG n)
{
    switch (count) {
    case 1: RunTogether(n, SectionRun(b[0])); break;
    case 2: RunTogether(n, SectionRun(b[0]), SectionRun(b[1])); break;
    case 3: RunTogether(n, SectionRun(b[0]), SectionRun(b[1]), SectionRun(b[2])); break;
    case 4: RunTogether(n, SectionRun(b[0]), SectionRun(b[1]), SectionRun(b[2]), SectionRun(b[3])); break;
    // A count of 0 or above ReverbMaxSections processes nothing and leaves outputs and states
    // untouched.
    default: break;
    }
}

}  // namespace reverb_portable

const CReverbKernels PortableReverbKernels = {
    .Prepare = reverb_portable::Prepare,
    .RampScaleCopy = reverb_portable::RampScaleCopy,
    .RampScaleInPlace = reverb_portable::RampScaleInPlace,
    .ScaleCopy = reverb_portable::ScaleCopy,
    .ScaleInPlace = reverb_portable::ScaleInPlace,
    .Mix = reverb_portable::Mix,
    .RampMixScaled = reverb_portable::RampMixScaled,
    .MixScaled = reverb_portable::MixScaled,
    .Sections = reverb_portable::Sections,
};

#if SPX_SIMD_KERNELS
namespace reverb_simd {

// Four samples at a time, then the rest one by one; any alignment.
template <typename Vector, typename Single>
inline void Each(ULONG n, Vector vector, Single single)
{
    ULONG i = 0;
    // For n = 10 the vector part runs at 0 and 4 and the single part at 8 and 9.
    for (; i + 4 <= n; i += 4) vector(i);
    for (; i < n; ++i) single(i);
}

void ScaleCopy(ReverbKernelTable, float* p, const float* q, float g, ULONG n)
{
    const __m128 gain = _mm_set1_ps(g);
    // Four samples are loaded before four are stored. p may equal q, but a p one to three samples
    // ahead of q would differ from the portable loop.
    Each(n, [&](ULONG i) { _mm_storeu_ps(p + i, _mm_mul_ps(gain, _mm_loadu_ps(q + i))); },
         [&](ULONG i) { p[i] = g * q[i]; });
}

void ScaleInPlace(ReverbKernelTable k, float* p, float g, ULONG n) { ScaleCopy(k, p, p, g, n); }

void Mix(ReverbKernelTable, float* p, const float* q, ULONG n)
{
    Each(n, [&](ULONG i) { _mm_storeu_ps(p + i, _mm_add_ps(_mm_loadu_ps(p + i), _mm_loadu_ps(q + i))); },
         [&](ULONG i) { p[i] += q[i]; });
}

void MixScaled(ReverbKernelTable, float* p, const float* q, float g, ULONG n)
{
    const __m128 gain = _mm_set1_ps(g);
    Each(n,
         [&](ULONG i) {
             _mm_storeu_ps(p + i, _mm_add_ps(_mm_loadu_ps(p + i), _mm_mul_ps(gain, _mm_loadu_ps(q + i))));
         },
         [&](ULONG i) { p[i] += g * q[i]; });
}

}  // namespace reverb_simd

// The ramps carry their gain from sample to sample and the sections are recursive: those stay portable.
const CReverbKernels SimdReverbKernels = [] {
    CReverbKernels k = PortableReverbKernels;
    k.ScaleCopy = reverb_simd::ScaleCopy;
    // Replaced along with ScaleCopy because the portable in-place version calls its own ScaleCopy
    // directly, not through the table.
    k.ScaleInPlace = reverb_simd::ScaleInPlace;
    k.Mix = reverb_simd::Mix;
    k.MixScaled = reverb_simd::MixScaled;
    return k;
}();
#endif

ReverbKernelTable ChooseReverbKernels()
{
#if SPX_SIMD_KERNELS
    if (SimdKernels2Active()) return &SimdReverbKernels;
#endif
    return &PortableReverbKernels;
}

namespace {

// Reverb objects of different cards come and go under different locks: the count and the copy
// change together under this one.
CMutex& SharedKernelsLock()
{
    // Built on first use, so the lock is ready however early the first caller comes.
    static CMutex mutex;
    return mutex;
}
ULONG g_SharedKernelsCount = 0;
CReverbKernels* g_SharedKernels = nullptr;

}  // namespace

ReverbKernelTable AcquireReverbKernels()
{
    CMutexLock lock(SharedKernelsLock());
    if (g_SharedKernelsCount == 0) {
        auto* table = static_cast<CReverbKernels*>(AllocateZeroedPool(NonPagedPool, sizeof(CReverbKernels), ReverbPoolTag));
        if (table == nullptr) {
            // The count stays 0, so the next call tries again. A caller that got null holds no
            // reference and must not release one.
            return nullptr;
        }
        *table = *ChooseReverbKernels();
        table->Prepare(table);
        g_SharedKernels = table;
    }
    ++g_SharedKernelsCount;
    return g_SharedKernels;
}

void ReleaseReverbKernels()
{
    CMutexLock lock(SharedKernelsLock());
    // The zero test comes first, so the unsigned count can't wrap. With two users the first
    // release goes from 2 to 1 and returns; the second reaches 0 and frees.
    if (g_SharedKernelsCount == 0 || --g_SharedKernelsCount != 0) {
        return;
    }
    DriverFree(g_SharedKernels);
    g_SharedKernels = nullptr;
}
