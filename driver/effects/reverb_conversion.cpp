/*
 * Turns reverb settings given in seconds, hertz, linear gains and degrees into what a delay
 * network runs on: lengths and taps in samples, filter coefficients and mixing gains.
 * MakeReverbConfig fixes the lengths that depend on the sample rate alone. ConvertReverbParameters
 * then uses the change mask to choose which rules to run again, and early rules add bits to a
 * local copy of it for later ones, so the order of its tests matters. Pan gains are kept in the
 * conversion state, which lets a level change reuse them.
 */
#include "driver/effects/reverb_conversion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "driver/engine/rounding.h"

namespace {

constexpr float NepersIn60Db = 6.9077549f;  // ln 1000

// The argument must not be negative: the signed result is cast to ULONG, so -1 would become
// 4294967295.
ULONG T(float x) { return static_cast<ULONG>(TruncateToInt(x)); }

// Leaves Gain alone, as the two input filter designs do; the caller sets it separately.
void PassThrough(ReverbFilterRecord& r)
{
    r.Reserved = 1.0f;
    r.A1 = r.A2 = 0.0f;
    r.B0 = 1.0f;
    r.B1 = r.B2 = 0.0f;
}

// Rule R1: diffuser taps and lengths from the density.
void SetDensity(const ReverbConfig& c, ReverbNetworkParams& set, float den)
{
    static constexpr float D1[4] = {0.0388f, 0.3684f, 0.5717f, 0.9417f};
    static constexpr float D2[4] = {0.0206f, 0.3166f, 0.6408f, 0.8517f};
    const float rate = static_cast<float>(c.Rate);
    const ULONG q = c.OneSecond / 4;
    set.Diffuser[0].Length = set.Diffuser[1].Length = Ceil4(T(rate * den));
    float p = 0.0f;
    for (ULONG i = 0; i < 4; ++i) {
        const float base = static_cast<float>(c.ReflectionBase) * (i == 0 ? den : 1.0f) + static_cast<float>(i * q);
        // Each tap's offset stays 128 samples short of its quarter-second section. At 48000 Hz and
        // den 1, q is 12000 and the limit 11872, so for i = 1 the wanted (0.3684 - 0.0388) x 48000
        // = 15820 is cut to 11872.
        const LONG limit = static_cast<LONG>(q) - 128;
        const LONG nA = std::min(TruncateToInt((D1[i] - p) * den * rate), limit);
        const LONG nB = std::min(TruncateToInt((D2[i] - p) * den * rate), limit);
        set.Diffuser[0].Tap[i] = Ceil4(T(base + static_cast<float>(nA)));
        set.Diffuser[1].Tap[i] = Ceil4(T(base + static_cast<float>(nB)));
        if (i < 3) {
            set.SegmentSource[i] = std::max(set.Diffuser[0].Tap[i], set.Diffuser[1].Tap[i]);
        }
        // The next offsets are measured from the farther of this pair's two positions, so p is
        // 0.0388 when i = 1.
        p = std::max({0.0f, D1[i], D2[i]});
    }
}

// Rule R2.
void SetDiffusion(ReverbNetworkParams& set, float d, float density)
{
    static constexpr float SignA[4] = {1, -1, 1, -1};
    static constexpr float SignB[4] = {-1, 1, 1, -1};
    static constexpr float Scale[2] = {0.52f, 0.55f};
    for (ULONG i = 0; i < 4; ++i) {
        set.Fdn[i].DiffA = d * SignA[i];
        set.Fdn[i].DiffB = d * density * SignB[i];
    }
    for (ULONG j = 0; j < 2; ++j) {
        set.Diffuser[j].Scale = (1.0f - d) * Scale[j];
        set.Diffuser[j].FeedScale = 2.0f * d * (1.0f - d);
    }
}

// Rule R3: every loop's gain per pass and its low and high shelves.
void SetDecay(const ReverbConfig& c, ReverbNetworkParams& set, const ReverbEngineParams& b)
{
    const float rate = static_cast<float>(c.Rate);
    // The number of samples in which the level falls by one neper. A loop as long as the decay
    // time then gets exp(-6.9078) = 0.001, which is -60 dB. All three decay times must be above
    // zero, as each ends up in a divisor.
    const float tau = rate * b.DecayTime / NepersIn60Db;
    // Chosen so that loop gain times shelf gain gives the decay time of that band. With 2 s
    // overall and 1 s at high frequencies, eH is -1/tau; the shelf adds exp(-l/tau) and the
    // product exp(-2l/tau) reaches -60 dB in 1 s.
    const float eH = (b.DecayTimeHF - b.DecayTime) / (b.DecayTimeHF * tau);
    const float eL = (b.DecayTimeLF - b.DecayTime) / (b.DecayTimeLF * tau);
    auto design = [&](ReverbFilterRecord& r, float l) {
        r.Gain = std::exp(-l / tau);
        DesignDecayShelf(r, std::exp(l * eL), b.LFReference, std::exp(l * eH), b.HFReference, rate);
    };
    for (ULONG i = 0; i < 4; ++i) design(set.Fdn[i].Damp, static_cast<float>(c.FdnLength[i]));
    for (ULONG j = 0; j < 2; ++j) design(set.Diffuser[j].Damp, static_cast<float>(set.Diffuser[j].Length));
    const LONG q = static_cast<LONG>(c.OneSecond / 4);
    for (ULONG s = 0; s < 3; ++s) {
        // Takes the section start back out of the mean of the two taps, leaving the mean offset
        // within the section as the loop length. SetDensity has to fill the taps first. The
        // arithmetic is signed so that a subtraction cannot wrap.
        const LONG l = static_cast<LONG>((set.Diffuser[0].Tap[s + 1] + set.Diffuser[1].Tap[s + 1]) / 2) -
                       static_cast<LONG>(c.ReflectionBase) - static_cast<LONG>(s + 1) * q;
        design(set.SegmentFilter[s], static_cast<float>(l));
    }
    // The echo loop decays at the same rate as the rest: 0.25 s of echo with a 1.5 s decay gives
    // 10^(-0.5), about 0.316.
    set.EchoFeedback = std::exp(-rate * b.EchoTime / tau);
}

// Rule R4.
void SetLateDelay(const ReverbConfig& c, ReverbNetworkParams& set, const ReverbEngineParams& b)
{
    static constexpr float Comb[4] = {3.651f, 3.515f, 3.795f, 3.946f};
    static constexpr float CombCoef[4] = {-0.4f, 0.4f, -0.4f, -0.4f};
    static constexpr float OffsetA[4] = {0.0f, 0.000839f, 0.004864f, 0.005624f};
    static constexpr float OffsetB[4] = {0.002449f, 0.002299f, 0.009637f, 0.00917f};
    const float rate = static_cast<float>(c.Rate);
    // Stretches the comb lengths with the late delay: k is 1 at zero delay and 2 at 0.05 s, where
    // the first comb at 48000 Hz spans 350 samples before rounding.
    const float k = b.LateDelay / 0.05f + 1.0f;
    for (ULONG i = 0; i < 4; ++i) {
        set.Reflection[i].CombLength = Ceil4(T(rate * Comb[i] * k / 1000.0f));
        set.Reflection[i].CombCoef = CombCoef[i];
        set.Fdn[i].TapA = Ceil4(T((b.LateDelay + OffsetA[i]) * rate));
        set.Fdn[i].TapB = Ceil4(T((b.LateDelay + OffsetB[i]) * rate));
    }
}

// Rule R5.
void SetReflectionTaps(const ReverbConfig& c, ReverbNetworkParams& set, const ReverbEngineParams& b)
{
    static constexpr float Spacing[4] = {0.1052f, 0.0673f, 0.1737f, 0.2404f};
    const float rate = static_cast<float>(c.Rate);
    const float k = b.LateDelay / 0.05f + 1.0f;
    const ULONG t0 = Ceil4(T(rate * b.ReflectionsDelay));
    for (ULONG i = 0; i < 4; ++i) {
        set.Reflection[i].Tap0 = t0;
        set.Reflection[i].Tap1 = Ceil4(t0 + T(k * 0.1f * rate * Spacing[i]));
    }
}

// The position of a field here is also its bit number in ChangeMask as ConvertReverbParameters
// tests it: EchoTime is entry 16 and bit 16. Reordering the table means renumbering those tests.
constexpr float ReverbEngineParams::* ReverbFields[ReverbFieldCount] = {
    &ReverbEngineParams::Density,          &ReverbEngineParams::Diffusion,
    &ReverbEngineParams::Gain,             &ReverbEngineParams::GainHF,
    &ReverbEngineParams::GainLF,           &ReverbEngineParams::DecayTime,
    &ReverbEngineParams::DecayTimeHF,      &ReverbEngineParams::DecayTimeLF,
    &ReverbEngineParams::ReflectionsGain,  &ReverbEngineParams::ReflectionsDelay,
    &ReverbEngineParams::ReflectionsAzimuth, &ReverbEngineParams::ReflectionsSpread,
    &ReverbEngineParams::LateGain,         &ReverbEngineParams::LateDelay,
    &ReverbEngineParams::LateAzimuth,      &ReverbEngineParams::LateSpread,
    &ReverbEngineParams::EchoTime,         &ReverbEngineParams::EchoDepth,
    &ReverbEngineParams::ModulationTime,   &ReverbEngineParams::ModulationDepth,
    &ReverbEngineParams::HFReference,      &ReverbEngineParams::LFReference,
};

}  // namespace

// The index wraps, so n equal to ReverbFieldCount gives Density instead of reading past the table.
float& ReverbEngineParams::Field(ULONG n) { return this->*ReverbFields[n % ReverbFieldCount]; }
float ReverbEngineParams::Field(ULONG n) const { return this->*ReverbFields[n % ReverbFieldCount]; }

ReverbConfig MakeReverbConfig(ULONG rate, ULONG outputs)
{
    const float r = static_cast<float>(rate);
    ReverbConfig c;
    c.Outputs = outputs;
    c.Rate = rate;
    c.InputLineLength = T(0.5404f * r);
    c.ReflectionBase = T(0.1f * r);
    c.OneSecond = T(r);
    c.FourSeconds = T(4.0f * r);
    static constexpr float Fdn[4] = {0.048649f, 0.058005f, 0.070295f, 0.085238f};
    // These lengths are truncated without the Ceil4 step used for the taps: 2335, 2784, 3374 and
    // 4091 samples at 48000 Hz.
    for (ULONG i = 0; i < 4; ++i) c.FdnLength[i] = T(r * Fdn[i]);
    return c;
}

LONG ReverbGainToMillibels(float gain)
{
    // Written as a negated comparison so that NaN takes the floor along with zero and negative
    // gains. Tiny gains meet the same floor below: 1e-6 would be -12000 and becomes -10000.
    if (!(gain > 0.0f)) {
        return -10000;
    }
    return std::max(RoundToInt(2000.0f * std::log10(gain) + RoundingBias), LONG{-10000});
}

void DesignInputLowPass(ReverbFilterRecord& r, LONG mB, float f, float rate)
{
    if (mB == 0) {
        PassThrough(r);
        return;
    }
    // The cutoff equals f at -300 mB and halves for every further 1200 mB of cut, so -1500 mB
    // gives f / 2.
    float fc = f * std::pow(10.0f, 0.30103f * static_cast<float>(mB + 300) / 1200.0f);
    // Staying below Nyquist keeps the tangent's argument under pi / 2, where it would blow up and
    // change sign.
    fc = std::min(fc, 0.99f * rate * 0.5f);
    const float t = std::tan(std::numbers::pi_v<float> * fc / rate);
    // A second-order Butterworth low-pass by the bilinear transform, with poles at p ± j sqrt(q2).
    // The feedback coefficients are stored with the sign for adding, and B0 is scaled so that the
    // gain at DC is 1.
    const float d = 1.0f + 1.4142135f * t + t * t;
    const float p = (1.0f - t * t) / d;
    const float q2 = 2.0f * t * t / (d * d);
    r.A1 = 2.0f * p;
    r.A2 = -(p * p + q2);
    r.B0 = r.B2 = ((1.0f - p) * (1.0f - p) + q2) * 0.25f;
    r.B1 = 2.0f * r.B0;
    r.Reserved = 1.0f;
}

void DesignInputHighPass(ReverbFilterRecord& r, LONG mB, float f, float rate)
{
    if (mB == 0) {
        PassThrough(r);
        return;
    }
    // Moves the opposite way to the low-pass: f at -300 mB, doubling for every further 600 mB of
    // cut, so -900 mB gives 2f.
    float fc = f * std::pow(2.0f, static_cast<float>(mB + 300) / -600.0f);
    fc = std::min(fc, 0.99f * rate * 0.5f);
    const float c = std::cos(2.0f * std::numbers::pi_v<float> * fc / rate);
    // The pole solves p² - 2gp + 1 = 0, which puts the gain at fc at one half. The two roots
    // multiply to 1, so the one inside the unit circle is taken: at a quarter of the rate g is -2,
    // the first root -3.73 is rejected and -0.268 kept.
    const float g = (1.0f - 0.5f * c) / (c - 0.5f);
    float p = 0.0f;  // the limit of both roots' smaller one as c approaches 0.5
    if (std::isfinite(g)) {
        p = g - std::sqrt(g * g - 1.0f);
        if (p > 1.0f || p < -1.0f) p = g + std::sqrt(g * g - 1.0f);
    }
    // Unity at Nyquist: the high frequencies pass, only the lows are cut.
    const float n = (1.0f + p) / 2.0f;
    r.A1 = p;
    r.A2 = 0.0f;
    r.B0 = n;
    r.B1 = -n;
    r.B2 = 0.0f;
    r.Reserved = 1.0f;
}

void DesignDecayShelf(ReverbFilterRecord& r, float a, float fL, float c, float fH, float rate)
{
    a = std::clamp(a, 0.00001f, 50.0f);
    c = std::clamp(c, 0.00001f, 50.0f);
    // Places both corners between the reference frequencies, a quarter of the way in from each on
    // a logarithmic scale: 250 and 4000 Hz give x = 1000, F = 500 and G = 2000.
    const float x = std::sqrt(fL * fH);
    const float F = std::sqrt(x * fL);
    const float G = std::sqrt(x * fH);
    float pL, zL, pH, zH, gain = 1.0f;
    if (a == 1.0f) {
        pL = zL = std::exp(-std::numbers::pi_v<float> * F / rate);
    } else {
        // Pole and zero are spread evenly around the corner so that their ratio sets the shelf: a
        // = 4 at F = 500 puts the pole at 250 Hz and the zero at 1000 Hz, for a gain of about 4 at
        // DC.
        pL = std::exp(-std::numbers::pi_v<float> * (F / std::sqrt(a)) / rate);
        zL = std::exp(-std::numbers::pi_v<float> * F * std::sqrt(a) / rate);
    }
    if (c == 1.0f) {
        pH = zH = std::exp(-std::numbers::pi_v<float> * G / rate);
    } else {
        pH = std::exp(-std::numbers::pi_v<float> * G * std::sqrt(c) / rate);
        zH = std::exp(-std::numbers::pi_v<float> * (G / std::sqrt(c)) / rate);
        // Brings the high shelf back to unity at DC, so c acts on the high frequencies only.
        gain = (1.0f - pH) / (1.0f - zH);
    }
    r.Reserved = 1.0f;
    r.A1 = pH + pL;
    r.A2 = -pH * pL;
    r.B0 = gain;
    r.B1 = -(zH + zL) * gain;
    r.B2 = zH * zL * gain;
}

// Unless the smaller of count and outputs is 2, four gains are written whatever count says, so the
// array needs room for them. A spread of 1 moves the source to the centre and makes the gains
// equal.
void ComputeReverbPanGains(float azimuth, float spread, float* gains, ULONG count, ULONG outputs)
{
    const ULONG k = std::min(count, outputs);
    const float m = 1.0f - spread;
    const float s = std::sin(azimuth * 0.0174532924f) * m;
    const float c = std::cos(azimuth * 0.0174532924f) * m;
    if (k == 2) {
        gains[0] = (1.0f - s) * 0.5f;
        gains[1] = (1.0f + s) * 0.5f;
        return;
    }
    constexpr float q = 0.707f;
    static constexpr float Cx[4] = {-q, q, -q, q};
    static constexpr float Cy[4] = {q, q, -q, -q};
    float d[4];
    for (ULONG i = 0; i < 4; ++i) {
        // Squared distance from the source to each corner; the gains are its inverses scaled to
        // sum to 1. Azimuth 0 with no spread gives about 0.427 for the first two and 0.073 for the
        // others.
        d[i] = (s - Cx[i]) * (s - Cx[i]) + (c - Cy[i]) * (c - Cy[i]);
    }
    for (ULONG i = 0; i < 4; ++i) {
        // A source exactly on a corner would divide by zero below, so that corner takes the whole
        // gain.
        if (d[i] == 0.0f) {
            for (ULONG j = 0; j < 4; ++j) gains[j] = j == i ? 1.0f : 0.0f;
            return;
        }
    }
    const float sum = 1.0f / d[0] + 1.0f / d[1] + 1.0f / d[2] + 1.0f / d[3];
    for (ULONG i = 0; i < 4; ++i) gains[i] = (1.0f / d[i]) / sum;
}

void ConvertReverbParameters(ReverbConversionState& state, ReverbNetworkParams& set, ReverbEngineParams& b)
{
    ULONG m = b.ChangeMask;
    if (m == 0) {
        return;
    }
    const ReverbConfig& c = state.Config;
    const float rate = static_cast<float>(c.Rate);
    auto has = [&m](ULONG bits) { return (m & bits) != 0; };
    constexpr auto bit = [](ULONG n) { return 1u << n; };

    if (has(bit(0))) {
        SetDensity(c, set, std::max(b.Density, 0.1f));
        m |= bit(1);
    }
    if (has(bit(1))) {
        SetDiffusion(set, b.Diffusion, b.Density);
        // The echo mix, computed under bit 12, also depends on diffusion.
        m |= bit(8) | bit(12);
    }
    if (has(bit(4) | bit(21))) {
        set.InputHighPass.Gain = 1.0f;
        DesignInputHighPass(set.InputHighPass, ReverbGainToMillibels(b.GainLF), b.LFReference, rate);
    }
    if (has(bit(3) | bit(20))) {
        DesignInputLowPass(set.InputLowPass, ReverbGainToMillibels(b.GainHF), b.HFReference, rate);
    }
    if (has(bit(16))) {
        set.EchoLength = Ceil4(T(rate * b.EchoTime));
        // The echo feedback is computed in SetDecay from the echo time, so the decay rule has to
        // run as well.
        m |= bit(5) | bit(6) | bit(7);
    }
    if (has(bit(17))) {
        m |= bit(12);
    }
    if (has(bit(5) | bit(6) | bit(7) | bit(20) | bit(21))) {
        SetDecay(c, set, b);
    }
    if (has(bit(18))) {
        set.ModPeriod = rate * b.ModulationTime;
    }
    if (has(bit(18) | bit(19))) {
        // Depth scales with the period as well, hence either bit. Depth 1 and 0.25 s at 48000 Hz
        // give about 420 samples; the cap is four seconds.
        set.ModDepth = std::min(b.ModulationDepth * 0.22f * b.ModulationTime / 6.2831855f * rate,
                                static_cast<float>(c.FourSeconds));
    }
    if (has(bit(13))) {
        SetLateDelay(c, set, b);
    }
    if (has(bit(9) | bit(13))) {
        SetReflectionTaps(c, set, b);
        SetLateDelay(c, set, b);
    }
    if (has(bit(10) | bit(11))) {
        ComputeReverbPanGains(b.ReflectionsAzimuth, b.ReflectionsSpread, state.R, 4);
    }
    if (has(bit(8) | bit(10) | bit(11))) {
        static constexpr float Weight[4] = {1.05f, 1.14f, 0.84f, 0.93f};
        const float g = b.ReflectionsGain * 1.2f;
        for (ULONG i = 0; i < 4; ++i) set.Reflection[i].Gain = g * state.R[i] * Weight[i];
    }
    if (has(bit(14) | bit(15))) {
        ComputeReverbPanGains(b.LateAzimuth, b.LateSpread, state.L4, 4);
        ComputeReverbPanGains(b.LateAzimuth, b.LateSpread, state.L2, 2);
    }
    if (has(bit(12) | bit(14) | bit(15))) {
        const float h = b.LateGain * 0.2f;
        for (ULONG i = 0; i < 4; ++i) set.Fdn[i].OutGain = h * state.L4[i];
        for (ULONG j = 0; j < 2; ++j) set.Diffuser[j].OutGain = h * state.L2[j];
        // Less diffusion raises the echo, capped at 1: diffusion 0.5 with depth 0.8 would give
        // 1.2.
        set.EchoMix = std::min((2.0f - b.Diffusion) * b.EchoDepth, 1.0f);
    }
    if (has(bit(2))) {
        set.InputLowPass.Gain = b.Gain;
    }
    // Marks the changes as consumed in the caller's own settings, so another call without new bits
    // returns at once.
    b.ChangeMask = 0;
}
