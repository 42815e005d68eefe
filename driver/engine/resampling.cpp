#include "driver/engine/resampling.h"

#include <cmath>
#include <cstring>

#include "driver/engine/rate_converter_walk.h"
#include "driver/engine/rounding.h"

namespace {

constexpr float HalfBand14A[] = {0.0423017889f, 0.308324516f, 0.607197583f, 0.806292474f,
                                 0.911547124f,  0.962311208f, 0.987494469f};
constexpr float HalfBand14B[] = {0.155753881f, 0.466446519f, 0.720670104f, 0.868124783f,
                                 0.941582322f, 0.976841569f, 0.996046364f};
constexpr float HalfBand8A[] = {0.0268219281f, 0.214527532f, 0.489449263f, 0.773727298f};
constexpr float HalfBand8B[] = {0.102468848f, 0.347836345f, 0.631780148f, 0.920832336f};
constexpr float HalfBand4A[] = {0.0403412208f, 0.38282159f};
constexpr float HalfBand4B[] = {0.163791925f, 0.7387501f};
constexpr float HalfBand8FirA[] = {0.03668667f, 0.277242184f, 0.579022646f, 0.831329763f};
constexpr float HalfBand8FirB[] = {0.137031496f, 0.431012571f, 0.712355137f, 0.943085074f};

// The decimal values are those of these single-precision bit patterns.
static_assert(std::bit_cast<ULONG>(HalfBand14A[0]) == 0x3D2D44A4u && std::bit_cast<ULONG>(HalfBand14A[6]) == 0x3F7CCC70u);
static_assert(std::bit_cast<ULONG>(HalfBand14B[0]) == 0x3E1F7DF2u && std::bit_cast<ULONG>(HalfBand14B[6]) == 0x3F7EFCE5u);
static_assert(std::bit_cast<ULONG>(HalfBand8A[3]) == 0x3F4612FEu && std::bit_cast<ULONG>(HalfBand8B[3]) == 0x3F6BBBABu);
static_assert(std::bit_cast<ULONG>(HalfBand4A[1]) == 0x3EC40131u && std::bit_cast<ULONG>(HalfBand4B[1]) == 0x3F3D1EBAu);
static_assert(std::bit_cast<ULONG>(HalfBand8FirA[0]) == 0x3D1644C3u && std::bit_cast<ULONG>(HalfBand8FirB[3]) == 0x3F716E06u);

constexpr ULONG Unity16 = 0x10000;

// Steps the index half of a 16.16 position by n, leaving the fraction alone.
inline ULONG AdvanceIndex(ULONG position, ULONG n)
{
    return ((((position >> 16) + n) & 0xFFFF) << 16) | (position & 0xFFFF);
}

inline float Fraction16(ULONG f) { return static_cast<float>(f) * (1.0f / 65536.0f); }

// The 16.16 interpolators share their walk; a step of exactly 1.0 copies the block.
template <typename T, typename Interpolate>
void Interpolate16(T* out, const T* src, ULONG n, ResampleState16* state, Interpolate interpolate)
{
    if (state->Step == static_cast<LONG>(Unity16)) {
        if (n != 0) {
            std::memmove(out, src, size_t{n} * sizeof(T));
        }
        state->Position = AdvanceIndex(state->Position, n);
        return;
    }
    ULONG position = state->Position;
    const ULONG step = static_cast<ULONG>(state->Step);
    for (ULONG i = 0; i < n; ++i) {
        out[i] = interpolate(src + (position >> 16), position & 0xFFFF);
        position += step;
    }
    state->Position = position;
}

// Read index of the FIR stage: the floor of the position. TruncateToInt would be one off at odd
// whole positions (3.0 gives 2) and at the small negative positions a call can start from (-0.03
// gives 0), reading the 2x stream one sample early or late there.
inline LONG FirIndex(double position) { return static_cast<LONG>(std::floor(static_cast<float>(position))); }

// One output of the polyphase stage: eight taps over x[0 .. 7], summed in double.
inline float FirOutput(const double* row, const float* x)
{
    double sum = row[1] * x[1] + row[0] * x[0];
    for (int j = 2; j < 8; ++j) {
        sum = sum + row[j] * x[j];
    }
    return static_cast<float>(sum);
}

// Snaps a position that lies just below a whole number onto it.
inline double SnapPosition(double position)
{
    const LONG c = CeilToInt(static_cast<float>(position));
    if (static_cast<double>(c) - position < 1e-8) {
        return c;
    }
    return position;
}

void UpsampleByTwo(const HalfBandSet& set, float* out, const float* src, ULONG n, RateConverterState* state)
{
    // No input and no output for an empty call (the count rule would write two samples).
    if (n == 0) {
        state->InputFramesUsed = 0;
        return;
    }
    const LONG m = TruncateToInt(static_cast<float>(static_cast<LONG>(n) - 1) * 0.5f) + 1;
    state->InputFramesUsed = m;
    for (LONG j = 0; j < m; ++j) {
        out[2 * j] = RunHalfBandPath(set.A, state->PathA, src[j]);
        out[2 * j + 1] = RunHalfBandPath(set.B, state->PathB, src[j]);
    }
    for (LONG i = 0; i < 2 * m; ++i) {
        out[i] = out[i] * UpsampleGain;
    }
}

// The 44.1 kHz converters' stages, one sample at a time and one channel at a time.
struct PortableStage {
    static constexpr bool Pairs = false;
    static constexpr bool FusedPairs = false;
    static constexpr bool FusedOne = false;
    static void HalfBand(float* u, const float* src, LONG m, RateConverterState* state);
    static double Snap(double position) { return SnapPosition(position); }
    static LONG Floor(double position) { return FirIndex(position); }
    // Every walk stepped, so that the SIMD tables' kept walks are checked against stepped ones.
    static rate_converter_walk::WalkStore* Walks() { return nullptr; }
    template <typename Next>
    static void Outputs(float* out, ULONG n, Next next)
    {
        for (ULONG i = 0; i < n; ++i) {
            const rate_converter_walk::FirTap tap = next(i);
            out[i] = FirOutput(tap.Row, tap.Window);
        }
    }
};

}  // namespace

const HalfBandSet HalfBand14 = {{HalfBand14A, 7}, {HalfBand14B, 7}};
const HalfBandSet HalfBand8 = {{HalfBand8A, 4}, {HalfBand8B, 4}};
const HalfBandSet HalfBand4 = {{HalfBand4A, 2}, {HalfBand4B, 2}};
const HalfBandSet HalfBand8Fir = {{HalfBand8FirA, 4}, {HalfBand8FirB, 4}};

float RunHalfBandPath(const HalfBandPath& path, float* memory, float x)
{
    for (ULONG s = 0; s < path.Sections; ++s) {
        float& w = memory[2 * s];
        float& aw = memory[2 * s + 1];
        float u = x - aw;
        // Zero and denormal values (exponent field 0) become exact zero.
        if ((std::bit_cast<ULONG>(u) & 0x7F800000u) == 0) {
            u = 0.0f;
        }
        aw = path.Coefficients[s] * u;
        const float y = aw + w;
        w = u;
        x = y;
    }
    return x;
}

void PortableStage::HalfBand(float* u, const float* src, LONG m, RateConverterState* state)
{
    for (LONG j = 0; j < m; ++j) {
        u[2 * j] = RunHalfBandPath(HalfBand8Fir.A, state->PathA, src[j]);
        u[2 * j + 1] = RunHalfBandPath(HalfBand8Fir.B, state->PathB, src[j]);
    }
}

namespace portable {

void ResampleLinearFloat(KernelTable, float* out, const float* src, ULONG n, ResampleState16* state)
{
    Interpolate16(out, src, n, state, [](const float* s, ULONG f) {
        const float t = Fraction16(f);
        return (1.0f - t) * s[0] + t * s[1];
    });
}

void ResampleLinearInt32(KernelTable, LONG* out, const LONG* src, ULONG n, ResampleState16* state)
{
    Interpolate16(out, src, n, state, [](const LONG* s, ULONG f) {
        const float t = Fraction16(f);
        return RoundToInt((1.0f - t) * static_cast<float>(s[0]) + t * static_cast<float>(s[1]) + RoundingBias);
    });
}

// Integer weights in 32-bit arithmetic; the shift rounds toward minus infinity.
void ResampleLinearInt16(KernelTable, SHORT* out, const SHORT* src, ULONG n, ResampleState16* state)
{
    Interpolate16(out, src, n, state, [](const SHORT* s, ULONG f) {
        const LONG w = static_cast<LONG>(f);
        return static_cast<SHORT>(((Unity16 - w) * s[0] + w * s[1]) >> 16);
    });
}

// The cubic interpolators read one sample of history in front of index 0.
void ResampleCubicFloat(KernelTable, float* out, const float* src, ULONG n, ResampleState16* state)
{
    Interpolate16(out, src, n, state,
                  [](const float* s, ULONG f) { return CatmullRom(s[-1], s[0], s[1], s[2], Fraction16(f)); });
}

void ResampleCubicFloatPair(KernelTable k, float* out0, float* out1, const float* src0, const float* src1, ULONG n,
                            ResampleState16* state)
{
    ResampleState16 first = *state;
    ResampleCubicFloat(k, out0, src0, n, &first);
    ResampleCubicFloat(k, out1, src1, n, state);
}

void ResampleCubicInt32(KernelTable, LONG* out, const LONG* src, ULONG n, ResampleState16* state)
{
    Interpolate16(out, src, n, state, [](const LONG* s, ULONG f) {
        const float y = CatmullRom(static_cast<float>(s[-1]), static_cast<float>(s[0]), static_cast<float>(s[1]),
                                   static_cast<float>(s[2]), Fraction16(f));
        return RoundToInt(y + RoundingBias);
    });
}

void ResampleCubicInt16(KernelTable, SHORT* out, const SHORT* src, ULONG n, ResampleState16* state)
{
    Interpolate16(out, src, n, state, [](const SHORT* s, ULONG f) {
        const float y = CatmullRom(static_cast<float>(s[-1]), static_cast<float>(s[0]), static_cast<float>(s[1]),
                                   static_cast<float>(s[2]), Fraction16(f));
        return static_cast<SHORT>(RoundToIntSaturated(y + RoundingBias, -32768, 32767));
    });
}

// Output i interpolates between src[k + 1] and src[k + 2]: the block carries one sample of
// history in front. Afterwards the caller advances its source by the position's integer part.
void ResampleCubicFloatStep(KernelTable, float* out, const float* src, ULONG n, ResampleStateFloat* state)
{
    const float step = state->Step;
    if (step == 1.0f) {
        if (n != 0) {
            std::memmove(out, src, size_t{n} * sizeof(float));
        }
        state->Position = state->Position + static_cast<float>(n);
        return;
    }
    float position = state->Position - static_cast<float>(TruncateToInt(state->Position));
    position = position + 0.0f;
    const float p0 = position;
    const LONG last = TruncateToInt(static_cast<float>(static_cast<LONG>(n) - 1) * step + p0) + 1;
    for (ULONG i = 0; i < n; ++i) {
        const LONG k = TruncateToInt(position);
        const float t = position - static_cast<float>(k);
        out[i] = CatmullRom(src[k], src[k + 1], src[k + 2], src[k + 3], t);
        position = position + step;
    }
    position = static_cast<float>(n) * step + p0;
    if (TruncateToInt(position) < last) {
        position = static_cast<float>(last);
    }
    state->Position = position;
}

void UpsampleByTwoA(KernelTable, float* out, const float* src, ULONG n, RateConverterState* state)
{
    UpsampleByTwo(HalfBand14, out, src, n, state);
}

void UpsampleByTwoB(KernelTable, float* out, const float* src, ULONG n, RateConverterState* state)
{
    UpsampleByTwo(HalfBand8, out, src, n, state);
}

void UpsampleByTwoC(KernelTable, float* out, const float* src, ULONG n, RateConverterState* state)
{
    UpsampleByTwo(HalfBand4, out, src, n, state);
}

void Resample44100To48000(KernelTable, const RateConverterRun* runs, ULONG count, ULONG n)
{
    PortableStage stage;
    rate_converter_walk::Convert44100To48000(stage, runs, count, n);
}

void Resample44100To96000(KernelTable, const RateConverterRun* runs, ULONG count, ULONG n)
{
    PortableStage stage;
    rate_converter_walk::Convert44100To96000(stage, runs, count, n);
}

}  // namespace portable
