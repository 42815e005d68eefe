#pragma once
// State records of the filter-section and FIR-mix kernels. The caller owns each record; the kernels
// read its coefficients and read and write its memories, in the field order given here. A zeroed
// record is a section at rest.
#include "driver/core/base/pool.h"
#include "platform/base/windows_types.h"

// Smallest polymorphic base of the driver's filter and state records, so that a section can be
// destroyed through a base pointer.
class CDspObject : public PoolAllocated {
public:
    virtual ~CDspObject() = default;
};

// One-pole low-pass (float, or Q15 with 0x8000 = 1.0).
template <typename T>
struct LowPassSectionOf : CDspObject {
    T b = 0;
    T y = 0;
};
using LowPassSection = LowPassSectionOf<float>;
using LowPassSectionQ15 = LowPassSectionOf<LONG>;

// Two one-pole low-passes in series with one coefficient.
template <typename T>
struct TwoPoleSectionOf : CDspObject {
    T b = 0;
    T s1 = 0;
    T s2 = 0;
};
using TwoPoleSection = TwoPoleSectionOf<float>;
using TwoPoleSectionQ15 = TwoPoleSectionOf<LONG>;

// The two-pole low-pass with the coefficient in use (b) and the one asked for (target).
template <typename T>
struct TwoPoleRampSectionOf : CDspObject {
    T b = 0;
    T target = 0;
    T s1 = 0;
    T s2 = 0;
};
using TwoPoleRampSection = TwoPoleRampSectionOf<float>;
using TwoPoleRampSectionQ15 = TwoPoleRampSectionOf<LONG>;

// First-order high-pass: f = x + a s; y = g (f - s); s = f.
struct OnePoleSection : CDspObject {
    float a = 0;
    float g = 0;
    float s = 0;
};

// The high-pass with a = 2c - 1 and g = c, c ramping towards target.
struct HighPassRampSection : CDspObject {
    float c = 0;
    float target = 0;
    float f = 0;
};

struct AllPassSection : CDspObject {
    float a = 0;
    float s = 0;
};

// H(z) = (b + c z^-1) / (1 - a z^-1).
struct PoleZeroSection : CDspObject {
    float a = 0;
    float b = 0;
    float c = 0;
    float s = 0;
};

// Direct form II; A1, A2 are the negated normalised denominator coefficients.
struct BiquadSection : CDspObject {
    float A1 = 0;
    float A2 = 0;
    float b0 = 0;
    float b1 = 0;
    float b2 = 0;
    float s1 = 0;
    float s2 = 0;
};

struct CubicSection : CDspObject {
    float a1 = 0, a2 = 0, a3 = 0;
    float d0 = 0, d1 = 0, d2 = 0, d3 = 0;
    float s1 = 0, s2 = 0, s3 = 0;
};

struct QuarticSection : CDspObject {
    float a1 = 0, a2 = 0, a3 = 0, a4 = 0;
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0;
    float s1 = 0, s2 = 0, s3 = 0, s4 = 0;
};

// A first-order low-pass branch and a first-order high-pass around it (the bass boost).
struct BassBoostSection : CDspObject {
    float c0 = 0;   // pole coefficient
    float c1 = 0;   // low-pass branch gain
    float c2 = 0;   // input scale
    float c1x = 0;  // c1 times the previous input
    float l = 0;    // previous low-pass value
    float m = 0;    // previous summed value
    float o = 0;    // previous output
};

// The 25-tap FIR mixes. The tap area is sized for the widest layout any kernel table writes (eight
// pre-shifted rows of 40), so a state loaded by any table fits; Taps points into it.
constexpr ULONG FirTapCount = 25;
constexpr ULONG FirTapAreaEntries = 320;
struct FirMixState {
    FirMixState() = default;
    // Taps points into this record's own area: a copy would point into the original.
    FirMixState(const FirMixState&) = delete;
    FirMixState& operator=(const FirMixState&) = delete;

    SHORT* Taps = TapArea;
    LONG Delay = 0;       // samples
    LONG DelayPhase = 0;  // delay modulo 8, for the tables that pre-shift their taps
    BYTE Muted = 0;
    BYTE Swap = 0;        // exchanges the roles of the two accumulators of the pair kernels
    SHORT CrossGain = 0;  // Q15, applied to the second accumulator
    alignas(16) SHORT TapArea[FirTapAreaEntries] = {};
};
static_assert(sizeof(FirMixState::TapArea) == 640);

// The polyphase half-band pair: two chains of four first-order all-passes (y = c x + s, s = x - c y)
// run at half the rate, one on the even and one on the odd samples. OutputGain is read by the split
// alone.
struct HalfBandSection {
    float CoefA[4] = {};
    float CoefB[4] = {};
    float StateA[4] = {};
    float StateB[4] = {};
    float OutputGain = 0.0f;
};

// The loudspeaker crosstalk canceller: three input sections per channel, two side sections per
// side, and the crossfed side signals held back by Delay samples across calls (at most 12).
constexpr ULONG CrossfeedMaxDelay = 12;
struct CrossfeedState {
    LONG Delay = 0;
    BiquadSection LeftSections[3];
    BiquadSection RightSections[3];
    BiquadSection SideASections[2];
    BiquadSection SideBSections[2];
    alignas(16) float DelayLineA[CrossfeedMaxDelay] = {};  // the last Delay samples of side B
    alignas(16) float DelayLineB[CrossfeedMaxDelay] = {};  // the last Delay samples of side A
};

// A cross-coupled pair of damped delay lines on 32-bit accumulators (gain and damping in Q12).
constexpr ULONG DampedDelayMaxLength = 16;
struct DampedDelayParams {
    LONG Gain = 0;
    LONG Damping = 0;
    LONG Length = 1;
};
struct DampedDelayState {
    LONG Line1[DampedDelayMaxLength] = {};
    LONG Level1 = 0;
    LONG Line2[DampedDelayMaxLength] = {};
    LONG Level2 = 0;
    ULONG Position = 0;
};
