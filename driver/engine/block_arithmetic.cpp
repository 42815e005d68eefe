/*
 * Plain loops for copying, scaling, mixing and averaging sample blocks, one call per block. The
 * integer variants share Q15Product for their gains and WrappingAdd for 32-bit accumulators, while
 * the 16-bit mix saturates. Ramped variants use the gain first and step it afterwards, and do not
 * return the gain they end on. The kernels keep no state, and their table argument is unused here;
 * it gives them the signature of a table entry.
 */
#include "driver/engine/block_arithmetic.h"

#include <cstring>

#include "driver/engine/sample_conversion.h"

namespace portable {
namespace {

// A short name that keeps the two sign patterns below readable.
constexpr float E = AntiDenormalOffset;

// Both patterns sum to zero over a group of 8, so they add no offset on average; they differ so
// that two channels offset with the two kernels do not receive the same signal.
constexpr float AddPattern[8] = {E, E, E, E, -E, -E, -E, -E};
constexpr float SubPattern[8] = {-E, -E, E, -E, E, E, E, -E};

// The offset kernels work on whole groups of 8, so up to 7 samples past the count change.
inline ULONG WholeGroupsOf8(ULONG n) { return ((n + 7) / 8) * 8; }

// Q15 product in 32-bit signed arithmetic (wrapping), shifted right arithmetically by 15.
inline LONG Q15Product(LONG g, LONG s)
{
    const LONG product = static_cast<LONG>(static_cast<ULONG>(g) * static_cast<ULONG>(s));
    return product >> 15;
}

// Accumulators wrap on overflow.
inline LONG WrappingAdd(LONG a, LONG b) { return static_cast<LONG>(static_cast<ULONG>(a) + static_cast<ULONG>(b)); }

}  // namespace

// Both blocks need room up to the next multiple of 8, since the source is read and the target
// written that far.
void AntiDenormalCopy(KernelTable, float* p, const float* q, ULONG n)
{
    const ULONG total = WholeGroupsOf8(n);
    for (ULONG i = 0; i < total; ++i) {
        p[i] = q[i] + AddPattern[i % 8];
    }
}

void AntiDenormalAdd(KernelTable, float* p, ULONG n)
{
    const ULONG total = WholeGroupsOf8(n);
    for (ULONG i = 0; i < total; ++i) {
        p[i] = p[i] + AddPattern[i % 8];
    }
}

// Adds its own pattern rather than undoing AntiDenormalAdd: the two patterns are not negatives of
// one another.
void AntiDenormalSub(KernelTable, float* p, ULONG n)
{
    const ULONG total = WholeGroupsOf8(n);
    for (ULONG i = 0; i < total; ++i) {
        p[i] = p[i] + SubPattern[i % 8];
    }
}

void ScaleCopy(KernelTable, float* p, const float* q, ULONG n, float g)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = g * q[i];
    }
}

void ScaleInPlace(KernelTable, float* p, ULONG n, float g)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = g * p[i];
    }
}

// Keeps the low 16 bits of the product; gains above 0x8000 can wrap (nothing calls it).
void ScaleInt16(KernelTable, SHORT* p, ULONG n, USHORT g)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = static_cast<SHORT>(Q15Product(g, p[i]));
    }
}

// Sample i gets g + i * step, apart from rounding: g = 0 and step = 0.25 give 0, 0.25, 0.5, 0.75.
// A following block has to start from g + n * step to continue the ramp.
void RampScaleCopy(KernelTable, float* p, const float* q, ULONG n, float g, float step)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = g * q[i];
        g = g + step;
    }
}

void RampScaleInPlace(KernelTable, float* p, ULONG n, float g, float step)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = g * p[i];
        g = g + step;
    }
}

void MultiplyInPlace(KernelTable, float* p, const float* q, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = p[i] * q[i];
    }
}

void Multiply(KernelTable, float* p, const float* q, const float* r, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = q[i] * r[i];
    }
}

// A 32-bit exchange, whatever 4-byte sample type the blocks hold.
void SwapBlocks(KernelTable, void* p, void* q, ULONG n)
{
    BYTE* a = static_cast<BYTE*>(p);
    BYTE* b = static_cast<BYTE*>(q);
    for (ULONG i = 0; i < n; ++i) {
        ULONG x;
        ULONG y;
        // Copying through integers keeps the bit patterns, NaN included, and asks for no
        // alignment. The index is widened before the multiplication, so the byte offset is not
        // computed in 32 bits.
        std::memcpy(&x, a + size_t{i} * 4, 4);
        std::memcpy(&y, b + size_t{i} * 4, 4);
        std::memcpy(a + size_t{i} * 4, &y, 4);
        std::memcpy(b + size_t{i} * 4, &x, 4);
    }
}

// A zero gain (either sign) leaves the block untouched, even where the source holds NaN.
void MixScaled(KernelTable, float* p, const float* q, ULONG n, float g)
{
    if (g == 0.0f) {
        return;
    }
    for (ULONG i = 0; i < n; ++i) {
        p[i] = g * q[i] + p[i];
    }
}

void Mix(KernelTable, float* p, const float* q, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = q[i] + p[i];
    }
}

void MixScaledInt16ToFloat(KernelTable, float* p, const SHORT* q, ULONG n, float g)
{
    // As in MixScaled, either zero leaves the target as it is.
    if (g == 0.0f) {
        return;
    }
    // The gain and the sample scale are folded into one factor, so the loop multiplies once per
    // sample.
    const float factor = g * Scale15;
    for (ULONG i = 0; i < n; ++i) {
        p[i] = static_cast<float>(q[i]) * factor + p[i];
    }
}

void MixInt16ToFloat(KernelTable, float* p, const SHORT* q, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = static_cast<float>(q[i]) * Scale15 + p[i];
    }
}

// The accumulator has the scale of the 16-bit samples: a unity gain adds the sample itself, and
// the upper bits are headroom for many sources.
void MixScaledInt16ToInt32(KernelTable, LONG* p, const SHORT* q, ULONG n, USHORT g)
{
    if (g == 0) {
        return;
    }
    for (ULONG i = 0; i < n; ++i) {
        p[i] = WrappingAdd(p[i], Q15Product(g, q[i]));
    }
}

void MixInt16ToInt32(KernelTable, LONG* p, const SHORT* q, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = WrappingAdd(p[i], q[i]);
    }
}

void MixScaledInt16Sat(KernelTable, SHORT* p, const SHORT* q, ULONG n, USHORT g)
{
    if (g == 0) {
        return;
    }
    for (ULONG i = 0; i < n; ++i) {
        // The sum is formed in 32 bits before it is limited. At unity gain 30000 + 20000 gives
        // 50000, which is stored as 32767.
        LONG sum = LONG{p[i]} + Q15Product(g, q[i]);
        if (sum > 32767) {
            sum = 32767;
        } else if (sum < -32768) {
            sum = -32768;
        }
        p[i] = static_cast<SHORT>(sum);
    }
}

void MixRamp(KernelTable, float* p, const float* q, ULONG n, float g, float step)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = g * q[i] + p[i];
        g = g + step;
    }
}

void MixRampInt16ToFloat(KernelTable, float* p, const SHORT* q, ULONG n, float g, float step)
{
    // Start and step are both scaled, which keeps the ramp the same as one scaled sample by
    // sample, rounding aside.
    float gain = g * Scale15;
    const float delta = step * Scale15;
    for (ULONG i = 0; i < n; ++i) {
        p[i] = static_cast<float>(q[i]) * gain + p[i];
        gain = gain + delta;
    }
}

void MixRampInt16ToInt32(KernelTable, LONG* p, const SHORT* q, ULONG n, USHORT g, SHORT step)
{
    // The gain is held in 32 bits because the step is signed and may carry it out of the 16-bit
    // range. From 100 with a step of -60 it runs 100, 40, -20; in 16 unsigned bits the last would
    // be 65516.
    LONG gain = g;
    for (ULONG i = 0; i < n; ++i) {
        p[i] = WrappingAdd(p[i], Q15Product(gain, q[i]));
        gain = WrappingAdd(gain, step);
    }
}

// Brings a 32-bit accumulator at 16-bit sample scale into a float mix. Sums beyond 24 significant
// bits are rounded by the conversion.
void MixMix15ToFloat(KernelTable, float* p, const LONG* q, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = static_cast<float>(q[i]) * Scale15 + p[i];
    }
}

// Adds first and scales once, so both inputs share one gain; WeightedSum is the form with a gain
// for each.
void SumScaledInPlace(KernelTable, float* p, const float* q, ULONG n, float g)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = (p[i] + q[i]) * g;
    }
}

// Two equal inputs of 1 come out as about 1.414, while two uncorrelated inputs of equal power keep
// that power.
void SumHalfPowerInPlace(KernelTable, float* p, const float* q, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = (p[i] + q[i]) * HalfPowerGain;
    }
}

void WeightedSum(KernelTable, float* p, const float* q, const float* r, ULONG n, float a, float b)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = a * q[i] + b * r[i];
    }
}

void SumScaled(KernelTable, float* p, const float* q, const float* r, ULONG n, float g)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = (q[i] + r[i]) * g;
    }
}

void SumHalfPower(KernelTable, float* p, const float* q, const float* r, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = (q[i] + r[i]) * HalfPowerGain;
    }
}

// Division truncates toward zero: the average of -3 and 0 is -1.
void AverageInt16InPlace(KernelTable, SHORT* p, const SHORT* q, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        // The sum needs 17 bits, hence the widening. The halved result fits again: 32767 and 32767
        // give 32767.
        p[i] = static_cast<SHORT>((LONG{p[i]} + LONG{q[i]}) / 2);
    }
}

void AverageInt16(KernelTable, SHORT* p, const SHORT* q, const SHORT* r, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        p[i] = static_cast<SHORT>((LONG{q[i]} + LONG{r[i]}) / 2);
    }
}

void ScaleToPair(KernelTable, float* p, float* q, const float* r, ULONG n, float g)
{
    for (ULONG i = 0; i < n; ++i) {
        // The product is formed before either target is written, so the source may be the same
        // block as one of the targets.
        const float v = g * r[i];
        p[i] = v;
        q[i] = v;
    }
}

}  // namespace portable
