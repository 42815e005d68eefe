/*
 * Turns a linear gain, a frequency normalised to the sample rate and a Q into section
 * coefficients. The BiquadSection routines first let SpecialGain settle gains 0 and 1, then derive
 * the coefficients and store them through SetCoefficients. The first peak and shelf routines work
 * from the tangent of the frequency and mirror cut against boost, while the equaliser bands use an
 * all-pass form for peaks and a slope-controlled form for shelves. Feedback coefficients are
 * stored negated, to be added.
 */
#include "driver/effects/filter_design.h"

#include <cmath>
#include <numbers>

namespace {

// s1 and s2 are left alone, so a running section keeps its memory across a new design.
void SetCoefficients(BiquadSection& s, float b0, float b1, float b2, float A1, float A2)
{
    s.b0 = b0;
    s.b1 = b1;
    s.b2 = b2;
    s.A1 = A1;
    s.A2 = A2;
}

// Gain 0 silences from a cleared state; gain 1 is a pass-through that keeps the state. Returns
// whether the gain was one of the two.
bool SpecialGain(BiquadSection& s, float G)
{
    // Must come before the formulas: several divide by G or its square root, which gain 0 would
    // break. Both tests are exact, so a gain of 0.999 is designed in full.
    if (G == 0.0f) {
        SetCoefficients(s, 0, 0, 0, 0, 0);
        s.s1 = s.s2 = 0.0f;
        return true;
    }
    if (G == 1.0f) {
        SetCoefficients(s, 1.0f, 0, 0, 0, 0);
        return true;
    }
    return false;
}

// The shelf-slope form shared by the two equaliser shelves: the square-root term of the slope.
float ShelfBeta(float G, float A, float S, float omega)
{
    // With A = sqrt(G) this is sqrt((G + 1) / S - (A - 1)^2) * sin(omega). S has to be positive
    // and small enough to keep the root real; S = 1 leaves sqrt(2A), which is 2 for G = 4.
    return std::sqrt((((G + 1.0f) / S) - G + 2.0f * A) - 1.0f) * std::sin(omega);
}

}  // namespace

void DesignOnePoleFilter(OnePoleSection& s, float fn)
{
    if (fn == 0.0f) {
        s.a = 1.0f;
        s.g = 1.0f;
        return;
    }
    // Towards half the rate the tangent grows without bound; these are the limits the formula
    // tends to. At fn = 0.25 it gives g = 0.5 and a = 0.
    if (fn > 0.49995f) {
        s.a = -1.0f;
        s.g = 0.0f;
        s.s = 0.0f;
        return;
    }
    const float t = std::tan(std::numbers::pi_v<float> * fn);
    s.g = 1.0f / (1.0f + t);
    s.a = (1.0f - t) * s.g;
}

void DesignPeakFilter(BiquadSection& s, float G, float fn, float Q)
{
    if (SpecialGain(s, G)) {
        return;
    }
    const float K = std::tan(std::numbers::pi_v<float> * fn);
    const float KK = K * K;
    float D, b0, b2, A2;
    // For a cut, G moves to the denominator, so a cut to 1 / G is the inverse of a boost to G at
    // the same fn and Q. Q must not be 0.
    if (G > 1.0f) {
        D = (1.0f + K / Q) + KK;
        b0 = ((1.0f + (G * K) / Q) + KK) / D;
        b2 = ((1.0f + KK) - (G * K) / Q) / D;
        A2 = -(((1.0f + KK) - K / Q) / D);
    } else {
        D = (1.0f + K / (G * Q)) + KK;
        b0 = ((1.0f + K / Q) + KK) / D;
        b2 = ((1.0f + KK) - K / Q) / D;
        A2 = -(((1.0f + KK) - K / (G * Q)) / D);
    }
    const float A1 = (2.0f * (1.0f - KK)) / D;
    SetCoefficients(s, b0, -A1, b2, A1, A2);
}

void DesignLowShelf(BiquadSection& s, float G, float fn)
{
    if (SpecialGain(s, G)) {
        return;
    }
    const float K = std::tan(std::numbers::pi_v<float> * fn);
    const float KK = K * K;
    // KK is the term that rules at 0 Hz, where a boost gives G * KK / KK = G. The cut puts V = 1 /
    // G in the denominator instead, so G = 0.25 undoes G = 4.
    if (G > 1.0f) {
        const float D = (1.0f + std::numbers::sqrt2_v<float> * K) + KK;
        const float r = std::sqrt(G) * std::numbers::sqrt2_v<float> * K;
        SetCoefficients(s, ((1.0f + r) + G * KK) / D, (2.0f * (G * KK - 1.0f)) / D, ((1.0f - r) + G * KK) / D,
                        (2.0f * (1.0f - KK)) / D, -(((1.0f - std::numbers::sqrt2_v<float> * K) + KK) / D));
    } else {
        const float V = 1.0f / G;
        const float r = std::sqrt(V) * std::numbers::sqrt2_v<float> * K;
        const float D = (1.0f + r) + V * KK;
        SetCoefficients(s, ((1.0f + std::numbers::sqrt2_v<float> * K) + KK) / D, (2.0f * (KK - 1.0f)) / D,
                        ((1.0f - std::numbers::sqrt2_v<float> * K) + KK) / D, (2.0f * (1.0f - V * KK)) / D, -(((1.0f - r) + V * KK) / D));
    }
}

void DesignHighShelf(BiquadSection& s, float G, float fn)
{
    if (SpecialGain(s, G)) {
        return;
    }
    // At or above Nyquist there is nothing left to shelve.
    if (fn >= 0.5f) {
        SetCoefficients(s, 1.0f, 0, 0, 0, 0);
        return;
    }
    const float K = std::tan(std::numbers::pi_v<float> * fn);
    const float KK = K * K;
    if (G > 1.0f) {
        const float D = (1.0f + std::numbers::sqrt2_v<float> * K) + KK;
        const float r = std::sqrt(G) * std::numbers::sqrt2_v<float> * K;
        SetCoefficients(s, ((G + r) + KK) / D, (2.0f * (KK - G)) / D, ((G - r) + KK) / D, (2.0f * (1.0f - KK)) / D,
                        -(((1.0f - std::numbers::sqrt2_v<float> * K) + KK) / D));
    } else {
        const float r = std::sqrt(G) * std::numbers::sqrt2_v<float> * K;
        const float D1 = (1.0f + r) + G * KK;
        // D1 equals G * D2. Dividing the feedforward side by D2 and the feedback side by D1 gives
        // gain G at the top and 1 at 0 Hz.
        const float D2 = (1.0f / G + std::sqrt(1.0f / G) * std::numbers::sqrt2_v<float> * K) + KK;
        SetCoefficients(s, ((1.0f + std::numbers::sqrt2_v<float> * K) + KK) / D2, (2.0f * (KK - 1.0f)) / D2,
                        ((1.0f - std::numbers::sqrt2_v<float> * K) + KK) / D2, (2.0f * (1.0f - G * KK)) / D1, -(((1.0f - r) + G * KK) / D1));
    }
}

void DesignEqPeakBand(BiquadSection& s, float G, float fn, float Q)
{
    if (SpecialGain(s, G)) {
        return;
    }
    // Built on a second-order all-pass: exactly G at the centre and 1 at 0 Hz and Nyquist.
    const float t = std::tan((0.5f * ((2.0f * std::numbers::pi_v<float>) * fn)) / Q);
    // fn / Q is the bandwidth over the rate and must stay below 0.5 for the tangent to be
    // positive. Dividing by sqrt(G) makes a boost to G and a cut to 1 / G inverses.
    const float u = t / std::sqrt(G);
    const float k = (u - 1.0f) / (u + 1.0f);
    const float c = std::cos((2.0f * std::numbers::pi_v<float>) * fn);
    // The output is m times the input plus l times the all-pass, which is -1 at the centre and 1
    // at both ends. G = 2 has m = 1.5 and l = -0.5, giving 2 and 1.
    const float m = (1.0f + G) / 2.0f;
    const float l = (1.0f - G) / 2.0f;
    SetCoefficients(s, m - l * k, -((m + l) * (1.0f - k)) * c, l - m * k, (1.0f - k) * c, k);
}

void DesignEqLowShelfBand(BiquadSection& s, float G, float fn, float Q)
{
    if (SpecialGain(s, G)) {
        return;
    }
    const float A = std::sqrt(G);
    const float w0 = (2.0f * std::numbers::pi_v<float>) * fn;
    // The corner lies two thirds of the bandwidth above the nominal frequency.
    const float omega = w0 + ((w0 / Q) * 2.0f) / 3.0f;
    // At Q = 0.5 the corner is 2.33 times the nominal frequency, about 72 Hz for 31 Hz, and S is
    // 0.883; at Q = 1.4144 S is 1.4.
    const float S = 1.4f - (1.0f / Q - 0.707f) * 0.4f;
    const float beta = ShelfBeta(G, A, S, omega);
    const float c = std::cos(omega);
    const float D = ((A + 1.0f) + (A - 1.0f) * c) + beta;
    SetCoefficients(s, (A * (((A + 1.0f) - (A - 1.0f) * c) + beta)) / D,
                    ((2.0f * A) * ((A - 1.0f) - (A + 1.0f) * c)) / D,
                    (A * (((A + 1.0f) - (A - 1.0f) * c) - beta)) / D, (2.0f * ((A - 1.0f) + (A + 1.0f) * c)) / D,
                    -((((A + 1.0f) + (A - 1.0f) * c) - beta) / D));
}

void DesignEqHighShelfBand(BiquadSection& s, float G, float fn, float Q)
{
    if (SpecialGain(s, G)) {
        return;
    }
    const float A = std::sqrt(G);
    const float w0 = (2.0f * std::numbers::pi_v<float>) * fn;
    const float bandwidth = w0 / Q;
    // The corner lies 0.45 of the bandwidth below the nominal frequency; the slope falls five
    // times faster with 1/Q than the low shelf's.
    const float omega = w0 - 0.45f * bandwidth;
    // S falls to 0 at 1 / Q = 1.407, so Q has to stay above about 0.711. The solver's 12000 Hz cap
    // holds the 16000 Hz band's target at 1 / Q = 0.75 or less, where S is at least 1.314.
    const float S = 1.4f - (bandwidth / w0 - 0.707f) * 2.0f;
    const float beta = ShelfBeta(G, A, S, omega);
    const float c = std::cos(omega);
    const float D = ((A + 1.0f) - (A - 1.0f) * c) + beta;
    SetCoefficients(s, (A * (((A + 1.0f) + (A - 1.0f) * c) + beta)) / D,
                    -((2.0f * A) * ((A + 1.0f) * c + (A - 1.0f))) / D,
                    (A * (((A + 1.0f) + (A - 1.0f) * c) - beta)) / D, -(2.0f * ((A - 1.0f) - (A + 1.0f) * c)) / D,
                    -((((A + 1.0f) - (A - 1.0f) * c) - beta) / D));
}
