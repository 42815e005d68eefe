/*
 * Runs recursive filters over blocks of float or 16-bit samples, and a FIR mixer that adds delayed
 * 16-bit samples into 32-bit accumulators. Coefficients and memories live in the caller's section
 * structs, so a stream continues from one block to the next as long as it keeps its struct. The
 * exported functions mostly forward to shared cores, and the in-place forms pass one pointer as
 * both input and output. The functions at the end take several blocks with a section for each:
 * they use the table's own slot if it differs from the portable one, and otherwise step up to four
 * audible blocks together.
 */
#include "driver/engine/filter_kernels.h"

#include <bit>
#include <cstring>

namespace portable {
namespace {

// The section loops work in groups of four: up to 3 samples past the count are read and written.
inline ULONG WholeGroupsOf4(ULONG n) { return (n + 3) & ~3u; }

// +0.0 and denormals of either sign; -0.0 is signal.
inline bool IsSilent(float x)
{
    // Works on the bit pattern because a float comparison can't tell -0.0 from +0.0. The pattern
    // 0x80000000 has a zero exponent and a zero mantissa, so it fails both tests and counts as
    // signal, while 0x00000001, the smallest denormal, passes the second.
    const ULONG bits = std::bit_cast<ULONG>(x);
    return bits == 0 || ((bits & 0x7F800000u) == 0 && (bits & 0x007FFFFFu) != 0);
}

// An empty block counts as silent here, so callers that clear memories on silence must deal with n
// == 0 first.
inline bool AllSilent(const float* in, ULONG n)
{
    for (ULONG i = 0; i < n; ++i) {
        if (!IsSilent(in[i])) {
            return false;
        }
    }
    return true;
}

// All-zero bytes are +0.0f, which IsSilent accepts, so a following section takes its silent path
// too.
inline void FillSilence(float* out, ULONG n) { std::memset(out, 0, n * sizeof(float)); }

inline void CopyBlock(float* out, const float* in, ULONG n)
{
    if (out != in) {
        std::memmove(out, in, n * sizeof(float));
    }
}

// The silence rule of the float sections: an all-silent block clears the memories and gives zeros.
template <typename Clear>
bool SilentBlock(float* out, const float* in, ULONG n, Clear clear)
{
    // Only the n real samples decide, but zeros go out over the rounded length, as the filter
    // loops would write it. The first silent block ends the section's ringing at once, because its
    // memories are dropped rather than played out.
    if (!AllSilent(in, n)) {
        return false;
    }
    clear();
    FillSilence(out, WholeGroupsOf4(n));
    return true;
}

// 32-bit arithmetic that wraps instead of overflowing.
inline LONG Wrap(long long v) { return static_cast<LONG>(static_cast<ULONG>(static_cast<unsigned long long>(v))); }
// Signed overflow is undefined in C++, so the product is formed in unsigned arithmetic, modulo 2
// to the 32, and converted back.
inline LONG WrapMul(LONG a, LONG b) { return static_cast<LONG>(static_cast<ULONG>(a) * static_cast<ULONG>(b)); }
inline LONG WrapAdd(LONG a, LONG b) { return static_cast<LONG>(static_cast<ULONG>(a) + static_cast<ULONG>(b)); }

constexpr LONG Q15One = 0x8000;

// One-pole Q15 step: ((0x8000 - b) y' + b x) / 0x8000, truncating.
inline LONG OnePoleQ15(LONG b, LONG memory, LONG x)
{
    // With b from 0 to 0x8000 and 16-bit operands the sum stays within 2 to the 30. For b =
    // 0x4000, memory 100 and x 200 the result is 150. Division truncates toward zero where a right
    // shift would round down: memory 0 and x -1 give 0, not -1.
    return WrapAdd(WrapMul(Q15One - b, memory), WrapMul(b, x)) / Q15One;
}

// One sample of the two-pole low-pass, in float and in Q15.
inline float TwoPoleStep(float b, float& s1, float& s2, float x)
{
    // The second pole takes the first one's new value, so s1 must be updated before s2. From
    // cleared memories with b = 0.5, inputs of 1 and 1 take s1 to 0.5 and 0.75, and s2 to 0.25 and
    // 0.5.
    const float c = 1.0f - b;
    s1 = b * x + c * s1;
    s2 = c * s2 + b * s1;
    return s2;
}

inline LONG TwoPoleStep(LONG b, LONG& s1, LONG& s2, LONG x)
{
    s1 = OnePoleQ15(b, s1, x);
    s2 = OnePoleQ15(b, s2, s1);
    return s2;
}

// The ramp: every sample of a group of four uses the group's coefficient, which then moves by step.
template <typename T, typename Sample>
void TwoPoleRampGroups(Sample* out, const Sample* in, ULONG n, T b, T step, T& s1, T& s2)
{
    // Runs exactly n samples, the last group being short if need be. b is a local copy, so the
    // caller has to store the target afterwards. With n = 8, going from 0.2 to 0.6 by 0.2, the two
    // groups use 0.2 and 0.4.
    for (ULONG i = 0; i < n; i += 4) {
        const ULONG end = i + 4 < n ? i + 4 : n;
        for (ULONG j = i; j < end; ++j) {
            out[j] = static_cast<Sample>(TwoPoleStep(b, s1, s2, in[j]));
        }
        b += step;
    }
}

// The two-pole float low-pass with its special coefficients; memories in s1, s2.
void TwoPoleCore(float* out, const float* in, ULONG n, float b, float& s1, float& s2)
{
    // Callers guarantee n of at least 1, since in[n - 1] is read here. With b = 1 the step hands
    // its input straight through, so a copy of exactly n samples replaces the loop.
    if (b == 1.0f) {
        s1 = n >= 2 ? in[n - 2] : s2;
        s2 = in[n - 1];
        CopyBlock(out, in, n);
        return;
    }
    // At b = 0 the step would hold its output at the old s2 for ever, as c is then 1. Zeros are
    // written instead and the memories stay as they were.
    if (b == 0.0f) {
        FillSilence(out, n);
        return;
    }
    if (SilentBlock(out, in, n, [&] { s1 = s2 = 0.0f; })) {
        return;
    }
    // Local copies spare the loop from rereading the memories after each write to out, which might
    // alias them as far as the compiler can tell.
    float a1 = s1;
    float a2 = s2;
    // The memories advance over the padding as well: with n = 5 the loop runs 8 samples and saves
    // the state after the eighth.
    const ULONG total = WholeGroupsOf4(n);
    for (ULONG i = 0; i < total; ++i) {
        out[i] = TwoPoleStep(b, a1, a2, in[i]);
    }
    s1 = a1;
    s2 = a2;
}

// Has no silence rule, and integers have no denormals to avoid. On zero input, truncation shrinks
// a nonzero memory at each step for b from 1 to 0x7FFF, so the first pole reaches exactly 0 and
// the second follows. n must be at least 1.
void TwoPoleQ15Core(SHORT* out, const SHORT* in, ULONG n, LONG b, LONG& s1, LONG& s2)
{
    if (b == Q15One) {
        s1 = n >= 2 ? in[n - 2] : s2;
        s2 = in[n - 1];
        if (out != in) {
            std::memmove(out, in, n * sizeof(SHORT));
        }
        return;
    }
    if (b == 0) {
        std::memset(out, 0, n * sizeof(SHORT));
        return;
    }
    const ULONG total = WholeGroupsOf4(n);
    for (ULONG i = 0; i < total; ++i) {
        out[i] = static_cast<SHORT>(TwoPoleStep(b, s1, s2, static_cast<LONG>(in[i])));
    }
}

void OnePoleQ15Core(SHORT* out, const SHORT* in, ULONG n, LowPassSectionQ15* s)
{
    if (n == 0) {
        return;
    }
    // The recursion at full scale gives y = x, so the last input is the memory it would have left.
    if (s->b == Q15One) {
        s->y = in[n - 1];
        if (out != in) {
            std::memmove(out, in, n * sizeof(SHORT));
        }
        return;
    }
    // The recursion would hold the old y here; the output is zeroed instead, and y is kept for
    // when b rises again.
    if (s->b == 0) {
        std::memset(out, 0, n * sizeof(SHORT));
        return;
    }
    LONG y = s->y;
    const ULONG total = WholeGroupsOf4(n);
    for (ULONG i = 0; i < total; ++i) {
        y = OnePoleQ15(s->b, y, in[i]);
        out[i] = static_cast<SHORT>(y);
    }
    s->y = y;
}

void OnePoleLowPassCore(float* out, const float* in, ULONG n, LowPassSection* s)
{
    if (n == 0) {
        return;
    }
    const float b = s->b;
    // As in the Q15 form, b = 1 leaves the last input as the memory and b = 0 writes zeros without
    // touching it.
    if (b == 1.0f) {
        s->y = in[n - 1];
        CopyBlock(out, in, n);
        return;
    }
    if (b == 0.0f) {
        FillSilence(out, n);
        return;
    }
    if (SilentBlock(out, in, n, [&] { s->y = 0.0f; })) {
        return;
    }
    const float c = 1.0f - b;
    float y = s->y;
    const ULONG total = WholeGroupsOf4(n);
    for (ULONG i = 0; i < total; ++i) {
        y = b * in[i] + c * y;
        out[i] = y;
    }
    s->y = y;
}

// The first-order high-pass: f = s a + x; y = (f - s) g; s = f.
void HighPassCore(float* out, const float* in, float a, float g, float& s, ULONG total)
{
    // The output is the change in f, so a constant input dies away. With a = 0 and g = 0.5, inputs
    // 1, 1, 1 from a cleared memory give 0.5, 0, 0. The caller chooses whether total includes the
    // padding.
    float m = s;
    for (ULONG i = 0; i < total; ++i) {
        const float f = m * a + in[i];
        out[i] = (f - m) * g;
        m = f;
    }
    s = m;
}

void HighPassSection(float* out, const float* in, ULONG n, OnePoleSection* s)
{
    if (n == 0) {
        return;
    }
    // The gain alone selects the shortcuts: g = 1 copies and g = 0 silences, whatever a holds.
    if (s->g == 1.0f) {
        s->s = in[n - 1];
        CopyBlock(out, in, n);
        return;
    }
    if (s->g == 0.0f) {
        FillSilence(out, n);
        return;
    }
    if (SilentBlock(out, in, n, [&] { s->s = 0.0f; })) {
        return;
    }
    HighPassCore(out, in, s->a, s->g, s->s, WholeGroupsOf4(n));
}

// Moves the coefficient from c to target within one block and stores it, so the next block with
// the same target runs steadily. Unlike HighPassSection it handles exactly n samples and never
// writes padding.
void HighPassRampSectionRun(float* out, const float* in, ULONG n, HighPassRampSection* s)
{
    // Nothing to ramp over: the step would divide by zero.
    if (n == 0) {
        return;
    }
    const float c = s->c;
    const float target = s->target;
    if (c == target) {
        // With c = 1 the pole 2c - 1 is also 1 and f would become a running sum of the input, so
        // the block is copied and only its last sample kept.
        if (c == 1.0f) {
            s->f = in[n - 1];
            CopyBlock(out, in, n);
        } else if (c == 0.0f) {
            FillSilence(out, n);
        } else if (!AllSilent(in, n)) {
            // The pole 2c - 1 paired with gain c gives unity gain at half the sample rate for c
            // between 0 and 1, so one number sets the whole filter.
            HighPassCore(out, in, 2.0f * c - 1.0f, c, s->f, n);
        } else {
            s->f = 0.0f;
            FillSilence(out, n);
        }
        return;
    }
    // A silent block takes on the target without a ramp, as there is no signal for a jump to
    // disturb.
    if (AllSilent(in, n)) {
        s->f = 0.0f;
        FillSilence(out, n);
    } else if (target == 0.0f) {
        // Going to zero, the filter keeps its old shape and only its output fades, because c = 0
        // would put the pole at -1, where f no longer decays. With n = 4 the gains are 1, 0.75,
        // 0.5 and 0.25.
        const float a = 2.0f * c - 1.0f;
        const float fall = 1.0f / static_cast<float>(n);
        float gain = 1.0f;
        float m = s->f;
        for (ULONG i = 0; i < n; ++i) {
            const float f = m * a + in[i];
            out[i] = ((f - m) * c) * gain;
            m = f;
            gain = gain - fall;
        }
        s->f = m;
    } else if (c == 0.0f) {
        // Coming from zero, the filter has the target's shape from the first sample, starts with
        // an empty memory and has its gain raised. With n = 4 the gains are 0.25, 0.5, 0.75 and 1
        // times the target.
        const float a = 2.0f * target - 1.0f;
        float m = 0.0f;
        for (ULONG i = 0; i < n; ++i) {
            const float f = m * a + in[i];
            out[i] = (f - m) * ((static_cast<float>(i + 1) / static_cast<float>(n)) * target);
            m = f;
        }
        s->f = m;
    } else {
        // Pole and gain move together on each sample. From 0.2 to 0.6 with n = 4, v is 0.2, 0.3,
        // 0.4 and 0.5.
        const float step = (target - c) / static_cast<float>(n);
        float v = c;
        float m = s->f;
        for (ULONG i = 0; i < n; ++i) {
            const float f = m * (2.0f * v - 1.0f) + in[i];
            out[i] = (f - m) * v;
            m = f;
            v = v + step;
        }
        s->f = m;
    }
    // Stores the target itself rather than the accumulated v, whose rounding could make the next
    // block's equality test fail.
    s->c = target;
    if (target == 0.0f) {
        s->f = 0.0f;
    }
}

// The steady case goes through TwoPoleCore, which pads to a group of four, so out needs that room
// even though the ramps themselves stop at n.
void TwoPoleRampRun(float* out, const float* in, ULONG n, TwoPoleRampSection* s)
{
    // Nothing to ramp over: the step would divide by zero.
    if (n == 0) {
        return;
    }
    if (s->b == s->target) {
        TwoPoleCore(out, in, n, s->b, s->s1, s->s2);
        return;
    }
    const float target = s->target;
    if (AllSilent(in, n)) {
        s->s1 = s->s2 = 0.0f;
        FillSilence(out, n);
    } else if (target == 0.0f) {
        // b stays put while the output fades. Lowering b to 0 would freeze the second memory at
        // its last value instead of bringing the output to silence.
        const float fall = 1.0f / static_cast<float>(n);
        float gain = 1.0f;
        for (ULONG i = 0; i < n; ++i) {
            out[i] = TwoPoleStep(s->b, s->s1, s->s2, in[i]) * gain;
            gain = gain - fall;
        }
    } else if (n < 4) {
        // Fewer samples than one group: the per-group step would divide by zero, so the target
        // applies at once.
        TwoPoleCore(out, in, n, target, s->s1, s->s2);
    } else {
        // Counts whole groups only. With n = 10 the divisor is 2, so from 0.2 to 0.6 the groups
        // use 0.2 and 0.4, and the last two samples already use 0.6.
        const float step = (target - s->b) / static_cast<float>(n / 4);
        TwoPoleRampGroups(out, in, n, s->b, step, s->s1, s->s2);
    }
    s->b = target;
    // Cleared so that a later rise from zero doesn't start with the sound from before the fade.
    if (target == 0.0f) {
        s->s1 = s->s2 = 0.0f;
    }
}

void TwoPoleRampQ15Run(SHORT* out, const SHORT* in, ULONG n, TwoPoleRampSectionQ15* s)
{
    // Nothing to ramp over: the step would divide by zero.
    if (n == 0) {
        return;
    }
    if (s->b == s->target) {
        TwoPoleQ15Core(out, in, n, s->b, s->s1, s->s2);
        return;
    }
    const LONG target = s->target;
    if (target == 0) {
        const LONG b = s->b;
        // The step is truncated, so the fade ends slightly above zero: with n = 480 it is -68 and
        // the last sample's gain is 32768 - 479 * 68 = 196.
        const LONG step = -Q15One / static_cast<LONG>(n);
        LONG gain = Q15One;
        for (ULONG i = 0; i < n; ++i) {
            out[i] = static_cast<SHORT>(WrapMul(gain, TwoPoleStep(b, s->s1, s->s2, static_cast<LONG>(in[i]))) / Q15One);
            gain += step;
        }
        s->s1 = s->s2 = 0;
    } else {
        // Multiplying by 4 before dividing by n keeps this valid for n below 4, where the single
        // group simply runs at the old b. A rise of 16384 over 480 samples gives a step of 136, or
        // 16320 over 120 groups; storing the target below makes up the rest.
        const LONG step = Wrap(static_cast<long long>(target - s->b) * 4) / static_cast<LONG>(n);
        TwoPoleRampGroups(out, in, n, s->b, step, s->s1, s->s2);
    }
    s->b = target;
}

// y(i) of the 25-tap FIR: the 32-bit (wrapping) sum over the source moved back by Delay, / 16384.
inline LONG FirOutput(const SHORT* src, ULONG i, const FirMixState* s)
{
    // The window runs from 28 to 4 samples behind the delayed position. With Delay 0, output 0
    // reads src[-28] to src[-4], so the caller must keep that history, plus Delay samples more,
    // readable in front of src.
    const SHORT* x = src - s->Delay + static_cast<long>(i) - 28;
    LONG sum = 0;
    for (ULONG k = 0; k < FirTapCount; ++k) {
        sum = WrapAdd(sum, WrapMul(s->Taps[k], x[k]));
    }
    // A tap of 16384 stands for a gain of one: a single such tap returns its sample unchanged.
    return sum / 16384;
}

// Adds y to the first accumulator and the cross-gained y to the second, in the roles Swap gives.
inline void AddPair(LONG* accA, LONG* accB, ULONG i, LONG y, const FirMixState* s)
{
    // A nonzero Swap sends the full signal to accB and the cross-gained copy to accA. A CrossGain
    // of 0x8000 makes the two equal while the product fits 32 bits.
    LONG* first = s->Swap != 0 ? accB : accA;
    LONG* second = s->Swap != 0 ? accA : accB;
    first[i] = WrapAdd(first[i], y);
    second[i] = WrapAdd(second[i], WrapMul(s->CrossGain, y) / Q15One);
}

// The fade kernels: g from 0 up (fade-in) or from 0x7FFF down, by 0x8000/n per sample.
template <typename Add>
void FirFade(const SHORT* src, ULONG n, const FirMixState* s, bool fadeIn, Add add)
{
    // Nothing to fade over: the step would divide by zero.
    if (n == 0) {
        return;
    }
    // For equal n, the fade-in and fade-out gains add up to 0x7FFF at each sample, so a pair of
    // them makes a linear crossfade. With n = 480 the step is 68: one rises from 0 to 32572 while
    // the other falls from 32767 to 195.
    const LONG magnitude = Q15One / static_cast<LONG>(n);
    const LONG step = fadeIn ? static_cast<SHORT>(magnitude) : -magnitude;
    LONG g = fadeIn ? 0 : 0x7FFF;
    for (ULONG i = 0; i < n; ++i) {
        add(i, WrapMul(g, FirOutput(src, i, s)) / Q15One);
        g += step;
    }
}

}  // namespace

// Two first-order stages share the pole coefficient c0. The first is a low-pass whose result is
// added to the input; the second is a high-pass on that sum, scaled by c2, which removes any
// constant part. In place is possible because each sample is read before it is overwritten.
void SectionPairInPlace(KernelTable, float* p, ULONG n, BassBoostSection* s)
{
    if (n == 0 || SilentBlock(p, p, n, [&] { s->c1x = s->l = s->m = s->o = 0.0f; })) {
        return;
    }
    const float c0 = s->c0, c1 = s->c1, c2 = s->c2;
    float c1x = s->c1x, l = s->l, m = s->m, o = s->o;
    const ULONG total = WholeGroupsOf4(n);
    for (ULONG i = 0; i < total; ++i) {
        const float x = p[i];
        // The product is kept rather than x itself, so the next sample adds it without a second
        // multiplication. After a change of c1 between blocks, the first sample still uses the
        // product made with the old one.
        const float cx = c1 * x;
        const float ln = (cx + c1x) - c0 * l;
        const float mn = (x + ln) * c2;
        const float y = (mn - m) - c0 * o;
        c1x = cx;
        l = ln;
        m = mn;
        o = y;
        p[i] = y;
    }
    s->c1x = c1x;
    s->l = l;
    s->m = m;
    s->o = o;
}

void FourthOrderSectionInPlace(KernelTable, float* p, ULONG n, QuarticSection* s)
{
    if (n == 0 || SilentBlock(p, p, n, [&] { s->s1 = s->s2 = s->s3 = s->s4 = 0.0f; })) {
        return;
    }
    float s1 = s->s1, s2 = s->s2, s3 = s->s3, s4 = s->s4;
    const ULONG total = WholeGroupsOf4(n);
    for (ULONG i = 0; i < total; ++i) {
        // One delay line of w serves both halves of the filter. The a coefficients are added, so
        // they must be stored with the opposite sign to a denominator written 1 + a1 z^-1 and so
        // on. The brackets fix the order of the float additions, and regrouping them can alter the
        // last bits.
        const float w = (((s->a1 * s1 + p[i]) + s->a2 * s2) + s->a3 * s3) + s->a4 * s4;
        p[i] = (((s->b1 * s1 + s->b0 * w) + s->b2 * s2) + s->b3 * s3) + s->b4 * s4;
        // Shifts from the oldest end, after the output has used the old values; the reverse order
        // would copy w into all four memories.
        s4 = s3;
        s3 = s2;
        s2 = s1;
        s1 = w;
    }
    s->s1 = s1;
    s->s2 = s2;
    s->s3 = s3;
    s->s4 = s4;
}

void ThirdOrderSection(KernelTable, float* out, const float* in, ULONG n, CubicSection* s)
{
    if (n == 0 || SilentBlock(out, in, n, [&] { s->s1 = s->s2 = s->s3 = 0.0f; })) {
        return;
    }
    float s1 = s->s1, s2 = s->s2, s3 = s->s3;
    const ULONG total = WholeGroupsOf4(n);
    for (ULONG i = 0; i < total; ++i) {
        // Same form as the fourth-order section, with d as the output weights and the a terms
        // likewise added.
        const float w = ((s->a1 * s1 + in[i]) + s->a2 * s2) + s->a3 * s3;
        out[i] = ((s->d1 * s1 + s->d0 * w) + s->d2 * s2) + s->d3 * s3;
        s3 = s2;
        s2 = s1;
        s1 = w;
    }
    s->s1 = s1;
    s->s2 = s2;
    s->s3 = s3;
}

namespace {

// A section's arithmetic, one sample at a time, its memories held in the lane: the one form of it, for
// a block alone and for several side by side.
struct BiquadLane {
    // A copy of the section, so Load comes before Step and Save after the last one. Save writes
    // back only the memories; the coefficients are never changed.
    float A1, A2, b0, b1, b2, s1, s2;
    void Load(const BiquadSection& s)
    {
        A1 = s.A1;
        A2 = s.A2;
        b0 = s.b0;
        b1 = s.b1;
        b2 = s.b2;
        s1 = s.s1;
        s2 = s.s2;
    }
    float Step(float x)
    {
        // With A1 = 0.5, b0 = 1 and the other values 0, inputs 1 and 0 give 1 and 0.5.
        const float w = (A1 * s1 + x) + A2 * s2;
        const float y = (b1 * s1 + b0 * w) + b2 * s2;
        s2 = s1;
        s1 = w;
        return y;
    }
    void Save(BiquadSection& s) const
    {
        s.s1 = s1;
        s.s2 = s2;
    }
    // Acts on the section itself, because a silent block is never loaded into a lane.
    static void Clear(BiquadSection& s) { s.s1 = s.s2 = 0.0f; }
};

struct PoleZeroLane {
    float a, b, c, m;
    void Load(const PoleZeroSection& s)
    {
        a = s.a;
        b = s.b;
        c = s.c;
        m = s.s;
    }
    float Step(float x)
    {
        // b weights the new state and c the previous one, so m may be replaced only after y is
        // formed. With a = 0.5, b = 1 and c = -1, inputs 1 and 0 give 1 and -0.5.
        const float e = a * m + x;
        const float y = c * m + b * e;
        m = e;
        return y;
    }
    void Save(PoleZeroSection& s) const { s.s = m; }
    static void Clear(PoleZeroSection& s) { s.s = 0.0f; }
};

}  // namespace

// The empty test comes before the silence test, so a call with n == 0 leaves the memories alone.
void Biquad(KernelTable, float* out, const float* in, ULONG n, BiquadSection* s)
{
    if (n == 0 || SilentBlock(out, in, n, [&] { s->s1 = s->s2 = 0.0f; })) {
        return;
    }
    BiquadLane lane;
    lane.Load(*s);
    const ULONG total = WholeGroupsOf4(n);
    for (ULONG i = 0; i < total; ++i) {
        out[i] = lane.Step(in[i]);
    }
    lane.Save(*s);
}

void BiquadInPlace(KernelTable k, float* p, ULONG n, BiquadSection* s) { Biquad(k, p, p, n, s); }

void FirstOrderSection(KernelTable, float* out, const float* in, ULONG n, PoleZeroSection* s)
{
    if (n == 0 || SilentBlock(out, in, n, [&] { s->s = 0.0f; })) {
        return;
    }
    PoleZeroLane lane;
    lane.Load(*s);
    const ULONG total = WholeGroupsOf4(n);
    for (ULONG i = 0; i < total; ++i) {
        out[i] = lane.Step(in[i]);
    }
    lane.Save(*s);
}

void FirstOrderSectionInPlace(KernelTable k, float* p, ULONG n, PoleZeroSection* s)
{
    FirstOrderSection(k, p, p, n, s);
}

void HighPassRamp(KernelTable, float* out, const float* in, ULONG n, HighPassRampSection* s)
{
    HighPassRampSectionRun(out, in, n, s);
}

void HighPassRampInPlace(KernelTable, float* p, ULONG n, HighPassRampSection* s) { HighPassRampSectionRun(p, p, n, s); }

void HighPass(KernelTable, float* out, const float* in, ULONG n, OnePoleSection* s) { HighPassSection(out, in, n, s); }

void HighPassInPlace(KernelTable, float* p, ULONG n, OnePoleSection* s) { HighPassSection(p, p, n, s); }

void TwoPoleLowPassRamp(KernelTable, float* out, const float* in, ULONG n, TwoPoleRampSection* s)
{
    TwoPoleRampRun(out, in, n, s);
}

void TwoPoleLowPassRampInPlace(KernelTable, float* p, ULONG n, TwoPoleRampSection* s) { TwoPoleRampRun(p, p, n, s); }

void TwoPoleLowPassInt16Ramp(KernelTable, SHORT* out, const SHORT* in, ULONG n, TwoPoleRampSectionQ15* s)
{
    TwoPoleRampQ15Run(out, in, n, s);
}

void TwoPoleLowPassInt16RampInPlace(KernelTable, SHORT* p, ULONG n, TwoPoleRampSectionQ15* s)
{
    TwoPoleRampQ15Run(p, p, n, s);
}

void TwoPoleLowPass(KernelTable, float* out, const float* in, ULONG n, TwoPoleSection* s)
{
    // The core reads in[n - 1], which for an empty block would lie outside the buffer.
    if (n != 0) {
        TwoPoleCore(out, in, n, s->b, s->s1, s->s2);
    }
}

void TwoPoleLowPassInPlace(KernelTable k, float* p, ULONG n, TwoPoleSection* s) { TwoPoleLowPass(k, p, p, n, s); }

void TwoPoleLowPassInt16(KernelTable, SHORT* out, const SHORT* in, ULONG n, TwoPoleSectionQ15* s)
{
    if (n != 0) {
        TwoPoleQ15Core(out, in, n, s->b, s->s1, s->s2);
    }
}

void TwoPoleLowPassInt16InPlace(KernelTable k, SHORT* p, ULONG n, TwoPoleSectionQ15* s)
{
    TwoPoleLowPassInt16(k, p, p, n, s);
}

void OnePoleLowPass(KernelTable, float* out, const float* in, ULONG n, LowPassSection* s)
{
    OnePoleLowPassCore(out, in, n, s);
}

void OnePoleLowPassInPlace(KernelTable, float* p, ULONG n, LowPassSection* s) { OnePoleLowPassCore(p, p, n, s); }

void OnePoleLowPassInt16(KernelTable, SHORT* out, const SHORT* in, ULONG n, LowPassSectionQ15* s)
{
    OnePoleQ15Core(out, in, n, s);
}

void OnePoleLowPassInt16InPlace(KernelTable, SHORT* p, ULONG n, LowPassSectionQ15* s) { OnePoleQ15Core(p, p, n, s); }

// Changes phase but not level: the response (z^-1 - a) / (1 - a z^-1) has magnitude 1 at all
// frequencies for a between -1 and 1. With a = 0.5, an impulse gives -0.5, 0.75, 0.375 and so on.
void OnePoleAllPass(KernelTable, float* out, const float* in, ULONG n, AllPassSection* s)
{
    if (n == 0 || SilentBlock(out, in, n, [&] { s->s = 0.0f; })) {
        return;
    }
    const float a = s->a;
    float m = s->s;
    const ULONG total = WholeGroupsOf4(n);
    for (ULONG i = 0; i < total; ++i) {
        const float t = m * a + in[i];
        out[i] = m - t * a;
        m = t;
    }
    s->s = m;
}

void OnePoleAllPassInPlace(KernelTable k, float* p, ULONG n, AllPassSection* s) { OnePoleAllPass(k, p, p, n, s); }

// Leaves CrossGain and Swap alone, so the pair mixers need those set separately.
void LoadFirTaps(KernelTable, FirMixState* s, const SHORT* taps, LONG gain, LONG delay)
{
    s->Delay = delay;
    s->Muted = gain == 0 ? 1 : 0;
    // Stored in reverse, so that tap k meets the k-th oldest of the 25 source samples.
    for (ULONG i = 0; i < FirTapCount; ++i) {
        // The gain is folded into the taps with 32768 as one: a tap of 16384 at gain 16384 becomes
        // 8192. The cast keeps only the low 16 bits, so the scaled tap must fit a SHORT.
        s->Taps[i] = static_cast<SHORT>(WrapMul(taps[FirTapCount - 1 - i], gain) / 32768);
    }
}

void FirMixInt16(KernelTable, LONG* acc, const SHORT* src, ULONG n, FirMixState* s)
{
    // A zero gain would add nothing, so the source isn't even read.
    if (s->Muted != 0) {
        return;
    }
    for (ULONG i = 0; i < n; ++i) {
        acc[i] = WrapAdd(acc[i], FirOutput(src, i, s));
    }
}

void FirMixInt16Pair(KernelTable, LONG* accA, LONG* accB, const SHORT* src, ULONG n, FirMixState* s)
{
    if (s->Muted != 0) {
        return;
    }
    for (ULONG i = 0; i < n; ++i) {
        AddPair(accA, accB, i, FirOutput(src, i, s), s);
    }
}

void FirMixInt16FadeIn(KernelTable, LONG* acc, const SHORT* src, ULONG n, FirMixState* s)
{
    // The fades don't look at Muted; after loading with zero gain the taps are all 0 and the fade
    // adds nothing.
    FirFade(src, n, s, true, [&](ULONG i, LONG v) { acc[i] = WrapAdd(acc[i], v); });
}

void FirMixInt16PairFadeIn(KernelTable, LONG* accA, LONG* accB, const SHORT* src, ULONG n, FirMixState* s)
{
    FirFade(src, n, s, true, [&](ULONG i, LONG v) { AddPair(accA, accB, i, v, s); });
}

void FirMixInt16FadeOut(KernelTable, LONG* acc, const SHORT* src, ULONG n, FirMixState* s)
{
    FirFade(src, n, s, false, [&](ULONG i, LONG v) { acc[i] = WrapAdd(acc[i], v); });
}

void FirMixInt16PairFadeOut(KernelTable, LONG* accA, LONG* accB, const SHORT* src, ULONG n, FirMixState* s)
{
    FirFade(src, n, s, false, [&](ULONG i, LONG v) { AddPair(accA, accB, i, v, s); });
}

}  // namespace portable

namespace {

// L sections at once. The lane loop is unrolled so that every lane's memories stay in registers.
template <class Lane, ULONG L, class Section>
void RunLanes(float* const* p, Section* const* s, ULONG total)
{
    // The blocks in a group must not overlap and each needs its own section. A section present in
    // two lanes would be loaded twice from the same memories, and the last Save would win.
    Lane lane[L];
#pragma GCC unroll 4
    for (ULONG l = 0; l < L; ++l) {
        lane[l].Load(*s[l]);
    }
    for (ULONG i = 0; i < total; ++i) {
#pragma GCC unroll 4
        for (ULONG l = 0; l < L; ++l) {
            p[l][i] = lane[l].Step(p[l][i]);
        }
    }
#pragma GCC unroll 4
    for (ULONG l = 0; l < L; ++l) {
        lane[l].Save(*s[l]);
    }
}

// The portable in-place section on each block, the silence rule per block, the others in groups
// of four: four lanes cover a recursion's latency with the scalar units the processor has.
template <class Lane, class Section>
void RunEach(float* const* blocks, Section* const* sections, ULONG count, ULONG n)
{
    // Without this, an empty block would pass as silent and have its section cleared.
    if (n == 0) {
        return;
    }
    constexpr ULONG Lanes = 4;
    float* lane[Lanes];
    Section* laneSection[Lanes];
    ULONG filled = 0;
    const ULONG total = portable::WholeGroupsOf4(n);
    // The lane count is a template argument, so the run-time count has to be mapped to one of four
    // instances. Resetting filled lets the next group collect.
    auto run = [&] {
        switch (filled) {
        case 1: RunLanes<Lane, 1>(lane, laneSection, total); break;
        case 2: RunLanes<Lane, 2>(lane, laneSection, total); break;
        case 3: RunLanes<Lane, 3>(lane, laneSection, total); break;
        case 4: RunLanes<Lane, 4>(lane, laneSection, total); break;
        default: break;
        }
        filled = 0;
    };
    for (ULONG c = 0; c < count; ++c) {
        Section* s = sections[c];
        // Silent blocks take no lane. Of six blocks with only the second silent, the first, third,
        // fourth and fifth run together and the sixth runs alone.
        if (portable::SilentBlock(blocks[c], blocks[c], n, [s] { Lane::Clear(*s); })) {
            continue;
        }
        lane[filled] = blocks[c];
        laneSection[filled] = s;
        if (++filled == Lanes) {
            run();
        }
    }
    // Runs the one to three blocks left over; with none left the switch does nothing.
    run();
}

// A table with a section of its own has that slot called block by block.
template <class Section>
bool OwnSlotEach(KernelTable k, void (*slot)(KernelTable, float*, ULONG, Section*),
                 void (*portableSlot)(KernelTable, float*, ULONG, Section*), float* const* blocks,
                 Section* const* sections, ULONG count, ULONG n)
{
    // Equal pointers mean that the table has no special version, and false tells the caller to use
    // the lanes.
    if (slot == portableSlot) {
        return false;
    }
    for (ULONG c = 0; c < count; ++c) {
        slot(k, blocks[c], n, sections[c]);
    }
    return true;
}

}  // namespace

// The lanes use the same arithmetic and silence rule as the portable single-block section, so
// grouping changes speed and not the result.
void BiquadInPlaceEach(KernelTable k, float* const* blocks, BiquadSection* const* sections, ULONG count, ULONG n)
{
    if (!OwnSlotEach(k, k->BiquadInPlace, portable::BiquadInPlace, blocks, sections, count, n)) {
        RunEach<portable::BiquadLane>(blocks, sections, count, n);
    }
}

void FirstOrderSectionInPlaceEach(KernelTable k, float* const* blocks, PoleZeroSection* const* sections, ULONG count,
                                  ULONG n)
{
    if (!OwnSlotEach(k, k->FirstOrderSectionInPlace, portable::FirstOrderSectionInPlace, blocks, sections, count, n)) {
        RunEach<portable::PoleZeroLane>(blocks, sections, count, n);
    }
}
