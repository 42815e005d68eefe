/*
 * Runs a ten-band graphic equaliser over the channels of a render buffer and solves for the band
 * settings that give the wanted levels. The level setters store those levels, run SolveBandGains
 * and write the resulting gains and Q to every channel, as targets or, without a glide, as current
 * values. On the render side ProcessPeriod calls Process, which applies the preamps and then sends
 * the equalised channels through one band at a time with RunSmoothedBands. Atomic targets and the
 * flags Changed and ResetPending carry glides, preamp changes and resets to the render side.
 */
#include "driver/effects/equalizer_node.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "driver/effects/filter_design.h"
#include "driver/engine/filter_kernels.h"
#include "driver/engine/signal_kernel_table.h"
#include "driver/engine/speaker_positions.h"

namespace {

constexpr ULONG GlideFrames = 8;
// A glide's length follows the ratio of the two values, not their distance: doubling a gain takes
// 36 steps of 1.02, or 288 frames, while doubling a frequency or Q takes 694 steps of 1.001, or
// 5552 frames.
constexpr float GainUp = 1.02f;
constexpr float GainDown = 0.98039216f;  // single-precision 1/1.02
constexpr float TuneUp = 1.001f;
constexpr float TuneDown = 0.99900097f;  // single-precision 1/1.001
// The solver evaluates every band at this rate, whatever the stream's.
constexpr double DesignRate = 192000.0;
// Two pi at single precision, the same rounding the design routines use.
constexpr double SolverTwoPi = 6.2831854820251465;
constexpr double LevelClampDb = 24.0;
constexpr double StepCapDb = 12.0;
constexpr double BandwidthCapHz = 12000.0;

// One multiplicative glide step that snaps to the target when it would pass it.
float StepTowards(float value, float target, float up, float down)
{
    // Multiplying cannot move a value away from 0, so a glide has to start above it; the solver's
    // clamp keeps its gains between about 0.063 and 15.85. From 1.0 to 1.05 the steps are 1.02,
    // 1.0404 and then 1.05, because 1.0612 would pass the target.
    if (value < target) {
        value *= up;
        return value > target ? target : value;
    }
    if (value > target) {
        value *= down;
        return value < target ? target : value;
    }
    return value;
}

// The solver's counterpart of CEqChannel::Band: the same index must select the same shape in both,
// or the solved gains would not fit the filters that run.
void DesignBand(ULONG band, BiquadSection& s, float G, float fn, float Q)
{
    if (band == 0) {
        DesignEqLowShelfBand(s, G, fn, Q);
    } else if (band == EqBandCount - 1) {
        DesignEqHighShelfBand(s, G, fn, Q);
    } else {
        DesignEqPeakBand(s, G, fn, Q);
    }
}

// |a - b|, where two levels below every clamp (both -infinity) count as the largest step rather
// than a NaN that would reach every coefficient.
double LevelStep(double a, double b)
{
    // A single level at minus infinity gives an infinite step, which the solver caps at 12 dB; two
    // of them give NaN.
    const double d = std::fabs(a - b);
    return std::isnan(d) ? StepCapDb : d;
}

// Needs frames above 0, as the ramp step divides by it; Process returns early on an empty buffer.
// From gain 1.0 to 0.5 over 480 frames the step is about -0.00104 per frame.
void ApplyPreamp(EqPreamp& preamp, float* block, ULONG frames)
{
    KernelTable k = ActiveSignalKernels;
    const float gain = preamp.Gain;
    // The flag is taken before Target is read, so a change that arrives later sets it again and
    // gets its own ramp in the next period.
    if (preamp.Changed.exchange(0) != 0) {
        const float target = preamp.Target;
        k->RampScaleInPlace(k, block, frames, gain, (target - gain) / static_cast<float>(frames));
        preamp.Gain = target;
    } else if (gain != 1.0f) {
        k->ScaleInPlace(k, block, frames, gain);
    }
}

// A band's design depends on its gain, frequency and Q alone; equal bits give equal coefficients.
// Gain 0 also clears the memories, so it is always designed.
bool SameDesign(const CSmoothedBand& a, const CSmoothedBand& b)
{
    // Comparing bits keeps a NaN equal to itself and tells +0 from -0. The design routine is not
    // compared, so both bands must be of the same kind, as they are when Process passes one band
    // index for all channels.
    auto bits = [](float x) { return std::bit_cast<ULONG>(x); };
    return bits(a.Gain) == bits(b.Gain) && bits(a.Frequency) == bits(b.Frequency) && bits(a.Q) == bits(b.Q) &&
           a.Gain != 0.0f;
}

// One band over the channels that glide in it: while gliding, one step and a redesign per 8
// frames; the frames after a band settles take the settled band unless it is at exactly unity.
// The channels take each stretch of 8 frames side by side.
void GlideBands(CSmoothedBand* const* bands, float* const* blocks, ULONG count, ULONG frames)
{
    KernelTable k = ActiveSignalKernels;
    CSmoothedBand* gliding[RenderBufferChannels];
    float* glidingBlocks[RenderBufferChannels];
    // Working copies, because the lists shrink as bands settle.
    std::copy(bands, bands + count, gliding);
    std::copy(blocks, blocks + count, glidingBlocks);
    // A short stretch at the end of the block still takes a full step: 20 frames run as 8, 8 and
    // 4. The loop also ends once no band is left gliding.
    for (ULONG done = 0; done < frames && count != 0; done += GlideFrames) {
        const ULONG n = std::min(GlideFrames, frames - done);
        float* stepBlocks[RenderBufferChannels];
        BiquadSection* stepped[RenderBufferChannels];
        ULONG still = 0;
        // Channels that glide alike share one design.
        const CSmoothedBand* designed = nullptr;
        for (ULONG c = 0; c < count; ++c) {
            CSmoothedBand& band = *gliding[c];
            if (band.IsGliding()) {
                band.StepTowardsTarget();
                if (designed != nullptr && SameDesign(*designed, band)) {
                    band.A1 = designed->A1;
                    band.A2 = designed->A2;
                    band.b0 = designed->b0;
                    band.b1 = designed->b1;
                    band.b2 = designed->b2;
                } else {
                    band.Redesign();
                    designed = &band;
                }
                // Bands still gliding are packed to the front in place. The count still never
                // exceeds c, so no entry is overwritten before it has been read.
                gliding[still] = &band;
                glidingBlocks[still] = glidingBlocks[c];
                stepBlocks[still] = glidingBlocks[c] + done;
                stepped[still++] = &band;
            } else if (band.Gain != 1.0f) {
                // The band reached its target in the stretch before, so its coefficients are
                // final; it covers the remaining frames in one call and drops off the list. A
                // glide that ends after 3 steps in a block of 480 leaves 456 frames here.
                k->BiquadInPlace(k, glidingBlocks[c] + done, frames - done, &band);
            }
        }
        count = still;
        BiquadInPlaceEach(k, stepBlocks, stepped, count, n);
    }
}

}  // namespace

// Exact comparison works because StepTowards lands on the target itself. The three values arrive
// separately, and the band counts as gliding until the last one has.
bool CSmoothedBand::IsGliding() const { return Gain != TargetGain || Q != TargetQ || Frequency != TargetFrequency; }

// Moves the values only; the coefficients stay as they were until Redesign, or a copy of an equal
// design, follows.
void CSmoothedBand::StepTowardsTarget()
{
    Gain = StepTowards(Gain, TargetGain, GainUp, GainDown);
    Q = StepTowards(Q, TargetQ, TuneUp, TuneDown);
    Frequency = StepTowards(Frequency, TargetFrequency, TuneUp, TuneDown);
}

void CEqLowShelfBand::Redesign() { DesignEqLowShelfBand(*this, Gain, Frequency, Q); }
void CEqPeakBand::Redesign() { DesignEqPeakBand(*this, Gain, Frequency, Q); }
void CEqHighShelfBand::Redesign() { DesignEqHighShelfBand(*this, Gain, Frequency, Q); }

// i must be below EqBandCount: 1 to 8 map to PeakBands[0] to PeakBands[7], and a larger i would
// index past the array.
CSmoothedBand& CEqChannel::Band(ULONG i)
{
    if (i == 0) {
        return Band0;
    }
    if (i == EqBandCount - 1) {
        return Band9;
    }
    return PeakBands[i - 1];
}

CEqualizerNode::CEqualizerNode(NTSTATUS* status, INodeOutput* upstream) : CInPlaceNode(upstream)
{
    OutputFormat = InputFormat;
    const float rate = static_cast<float>(InputFormat.SampleRate);
    for (CEqChannel& channel : Channels) {
        for (ULONG i = 0; i < EqBandCount; ++i) {
            CSmoothedBand& band = channel.Band(i);
            band.FrequencyHz = EqBandFrequencies[i];
            band.SampleRate = rate;
            band.Frequency = rate != 0.0f ? band.FrequencyHz / rate : 0.0f;
            band.TargetFrequency = band.Frequency;
            band.TargetQ = 1.0f;
            if (i == 0 || i == EqBandCount - 1) {
                band.Q = 1.0f;
                band.Bandwidth = band.FrequencyHz;
            } else {
                // Q starts at the ratio to the band below, 62 / 31 = 2 for band 1, and glides to
                // its target once the node runs. While the gain is 1, each redesign yields the
                // pass-through.
                band.Q = EqBandFrequencies[i] / EqBandFrequencies[i - 1];
                band.Bandwidth = EqBandFrequencies[i - 1];
            }
            band.Redesign();
        }
    }
    for (ULONG i = 0; i < EqBandCount; ++i) {
        Solver.CentreHz[i] = EqBandFrequencies[i];
    }
    *status = STATUS_SUCCESS;
}

void CEqualizerNode::OnFormatAgreed(const SampleFormat& format)
{
    // Input and output formats are always the same here.
    if (format.SampleRate != InputFormat.SampleRate) {
        // Bands hold frequencies as a fraction of the rate, so a new rate moves all of them.
        Retune(format.SampleRate);
    }
}

void CEqualizerNode::ProcessPeriod(RenderBuffer& buffer)
{
    // While disabled the buffer passes unchanged, and glides, preamp changes and a pending reset
    // wait for the next enabled period.
    if (Enabled != 0) {
        Process(buffer);
    }
}

void CEqualizerNode::SetEnable(int value)
{
    Enabled = static_cast<BYTE>(value);
    // The memories still hold signal from before the switch. Process clears them at the start of
    // its next period, not in the middle of a block.
    ResetPending = 1;
}

void CEqualizerNode::SetPreampGain(float gain)
{
    auto set = [gain](EqPreamp& preamp) {
        if (gain != preamp.Gain) {
            // Target goes in before Changed, so the render side finds the new value once it sees
            // the flag. Asking for the gain already in effect cancels a change not yet taken.
            preamp.Target = gain;
            preamp.Changed = 1;
        } else {
            preamp.Changed = 0;
        }
    };
    for (CEqChannel& channel : Channels) {
        set(channel.Preamp);
    }
    set(LfePreamp);
}

void CEqualizerNode::SetBandLevel(ULONG band, LONG level)
{
    if (band >= EqBandCount) {
        return;
    }
    float gain;
    // Levels within 49 mB of 0 become exact unity, while 600 mB gives 10^0.3, about 2.0. From
    // -10000 down the gain is 0 and its logarithm minus infinity, which the solver clamps to a
    // band gain of -24 dB.
    if (level >= -49 && level <= 49) {
        gain = 1.0f;
    } else if (level <= -10000) {
        gain = 0.0f;
    } else {
        gain = std::pow(10.0f, static_cast<float>(level) * 0.0005f);
    }
    UpdateBandLevel(band, 20.0 * std::log10(static_cast<double>(gain)));
    // Overlapping bands make one level shift the whole solution, so every band gets new targets. A
    // solved width of 2000 Hz at 1000 Hz gives a target Q of 0.5.
    for (CEqChannel& channel : Channels) {
        for (ULONG i = 0; i < EqBandCount; ++i) {
            CSmoothedBand& b = channel.Band(i);
            b.TargetGain = static_cast<float>(std::pow(10.0, Solver.GainDb[i] / 20.0));
            b.Bandwidth = static_cast<float>(Solver.BandwidthHz[i]);
            b.TargetQ = b.FrequencyHz / b.Bandwidth;
        }
    }
}

void CEqualizerNode::SetAllBandLevels(const LONG (&levels)[EqBandCount], int glide)
{
    double wanted[EqBandCount];
    for (ULONG i = 0; i < EqBandCount; ++i) {
        // Here -10000 becomes -100 dB, not minus infinity; the solver's clamp limits the band gain
        // to -24 dB either way.
        wanted[i] = (levels[i] >= -49 && levels[i] <= 49) ? 0.0 : levels[i] / 100.0;
    }
    UpdateAllBandLevels(wanted);
    float gains[EqBandCount];
    float bandwidths[EqBandCount];
    for (ULONG i = 0; i < EqBandCount; ++i) {
        gains[i] = static_cast<float>(std::pow(10.0, Solver.GainDb[i] / 20.0));
        bandwidths[i] = static_cast<float>(Solver.BandwidthHz[i]);
    }
    for (CEqChannel& channel : Channels) {
        for (ULONG i = 0; i < EqBandCount; ++i) {
            CSmoothedBand& b = channel.Band(i);
            if (glide != 0) {
                b.TargetGain = gains[i];
            } else if (b.Gain != gains[i]) {
                b.Gain = gains[i];
                b.TargetGain = gains[i];
                // This design still uses the old Q; the loop below designs again once Q is set, so
                // the last coefficients match both.
                b.Redesign();
            }
        }
        for (ULONG i = 0; i < EqBandCount; ++i) {
            CSmoothedBand& b = channel.Band(i);
            b.Bandwidth = bandwidths[i];
            const float q = b.FrequencyHz / bandwidths[i];
            b.TargetQ = q;
            if (glide == 0) {
                b.Q = q;
                b.Redesign();
            }
        }
    }
}

void CEqualizerNode::UpdateBandLevel(ULONG band, double wantedDb)
{
    // The other nine levels stay from earlier calls, so the solution covers the whole curve.
    Solver.WantedDb[band] = wantedDb;
    SolveBandGains(Solver);
}

void CEqualizerNode::UpdateAllBandLevels(const double (&wantedDb)[EqBandCount])
{
    std::copy(std::begin(wantedDb), std::end(wantedDb), Solver.WantedDb);
    SolveBandGains(Solver);
}

void CEqualizerNode::EvaluateResponse(const BiquadSection& s, const double (&cosOmega)[EqBandCount],
                                      const double (&cos2Omega)[EqBandCount], double (&out)[EqBandCount])
{
    const double b0 = s.b0, b1 = s.b1, b2 = s.b2;
    // The section stores its feedback coefficients negated, ready to be added, so the sign is
    // turned back for the denominator 1 + a1 z^-1 + a2 z^-2.
    const double a0 = 1.0, a1 = -static_cast<double>(s.A1), a2 = -static_cast<double>(s.A2);
    for (ULONG j = 0; j < EqBandCount; ++j) {
        const double N = b0 * b0 + b1 * b1 + b2 * b2 + 2.0 * b1 * (b0 + b2) * cosOmega[j] + 2.0 * b0 * b2 * cos2Omega[j];
        const double D = a0 * a0 + a1 * a1 + a2 * a2 + 2.0 * a1 * (a0 + a2) * cosOmega[j] + 2.0 * a0 * a2 * cos2Omega[j];
        // N / D is a squared magnitude, hence the factor 10: b0 = 2 with all else 0 gives 4, or
        // 6.02 dB. A numerator of 0 reports 0 dB instead of minus infinity.
        out[j] = (D != 0.0 && N / D > 0.0) ? 10.0 * std::log10(N / D) : 0.0;
    }
}

void CEqualizerNode::SolveBandGains(EqSolverState& st)
{
    const double* T = st.WantedDb;
    const double* f = st.CentreHz;
    double* g = st.GainDb;
    double* w = st.BandwidthHz;
    double cosOmega[EqBandCount];
    double cos2Omega[EqBandCount];
    for (ULONG j = 0; j < EqBandCount; ++j) {
        const double omega = f[j] * SolverTwoPi / DesignRate;
        cosOmega[j] = std::cos(omega);
        cos2Omega[j] = 2.0 * cosOmega[j] * cosOmega[j] - 1.0;
    }
    // Reads w[i], so a band's width must be set before the first call for it.
    auto respond = [&](ULONG i, double gainDb, double (&response)[EqBandCount]) {
        BiquadSection scratch;
        DesignBand(i, scratch, static_cast<float>(std::pow(10.0, gainDb / 20.0)), static_cast<float>(f[i] / DesignRate),
                   static_cast<float>(f[i] / w[i]));
        EvaluateResponse(scratch, cosOmega, cos2Omega, response);
    };

    // First pass, greedy: each band takes what the bands before it left of the wanted level.
    double R[EqBandCount];
    std::copy(T, T + EqBandCount, R);
    for (ULONG i = 0; i < EqBandCount; ++i) {
        g[i] = std::clamp(R[i], -LevelClampDb, LevelClampDb);
        double d;
        if (i == 0) {
            d = LevelStep(T[1], T[0]);
        } else if (i == EqBandCount - 1) {
            d = LevelStep(T[9], T[8]);
        } else {
            // An inner band averages the steps to both neighbours. With 6 dB wanted at 1000 Hz and
            // 0 elsewhere, that band gets d = 6 and a width of 1353.5 Hz, and the 500 Hz band gets
            // d = 3 and about 838 Hz.
            d = (LevelStep(T[i], T[i - 1]) + LevelStep(T[i + 1], T[i])) / 2.0;
        }
        d = std::min(d, StepCapDb);
        // Q from 0.5 on flat ground to 1.4144 beside a step of 12 dB or more.
        w[i] = std::min(((StepCapDb - d) * 1.293 / StepCapDb + 0.707) * f[i], BandwidthCapHz);
        double response[EqBandCount];
        respond(i, g[i], response);
        for (ULONG j = 0; j < EqBandCount; ++j) {
            // The whole curve is updated, bands already placed included, so that R ends as the
            // residual the refinement starts from.
            R[j] -= response[j];
        }
    }
    // Refinement: the peaks move by half their residual; the shelves keep the first pass's gain.
    for (int pass = 0; pass < 3; ++pass) {
        double S[EqBandCount] = {};
        for (ULONG i = 0; i < EqBandCount; ++i) {
            // All bands in a pass use the residual of the pass before; R is renewed only after the
            // last one. Half steps restrain overshoot, as neighbours correct too: 1 dB missing
            // raises a peak by 0.5 dB.
            double next = (i == 0 || i == EqBandCount - 1) ? g[i] : g[i] + 0.5 * R[i];
            next = std::clamp(next, -LevelClampDb, LevelClampDb);
            double response[EqBandCount];
            respond(i, next, response);
            for (ULONG j = 0; j < EqBandCount; ++j) {
                S[j] += response[j];
            }
            g[i] = next;
        }
        for (ULONG j = 0; j < EqBandCount; ++j) {
            R[j] = T[j] - S[j];
        }
    }
}

void CEqualizerNode::Retune(ULONG rate)
{
    const float r = static_cast<float>(rate);
    for (CEqChannel& channel : Channels) {
        for (ULONG i = 0; i < EqBandCount; ++i) {
            CSmoothedBand& b = channel.Band(i);
            b.SampleRate = r;
            // Gain jumps to its target while frequency glides: from 48000 to 96000 Hz, the 1000 Hz
            // band moves from 0.0208 to 0.0104 in about 694 steps.
            b.Gain = b.TargetGain;
            // The current normalised frequency glides to the new one.
            b.TargetFrequency = r != 0.0f ? b.FrequencyHz / r : 0.0f;
            b.Redesign();
            b.s1 = b.s2 = 0.0f;
        }
    }
}

void CEqualizerNode::Process(RenderBuffer& buffer)
{
    // Leaving before the exchange below keeps a pending reset for the next buffer that has frames.
    if (buffer.Frames == 0) {
        return;
    }
    if (ResetPending.exchange(0) != 0) {
        for (CEqChannel& channel : Channels) {
            for (ULONG i = 0; i < EqBandCount; ++i) {
                channel.Band(i).s1 = channel.Band(i).s2 = 0.0f;
            }
        }
    }
    // The LFE is recognised only when the mask has a bit set besides the top one; otherwise that
    // position is equalised like the rest.
    const bool masked = (OutputFormat.ChannelMask & 0x7FFFFFFFu) != 0;
    ULONG positions[RenderBufferChannels];
    const ULONG channels = WalkPositions(OutputFormat, positions);
    CEqChannel* equalised[RenderBufferChannels];
    float* blocks[RenderBufferChannels];
    ULONG count = 0;
    for (ULONG c = 0; c < channels; ++c) {
        const ULONG p = positions[c];
        if (masked && p == LowFrequency) {
            ApplyPreamp(LfePreamp, buffer.Channel[p], buffer.Frames);
        } else {
            ApplyPreamp(Channels[p].Preamp, buffer.Channel[p], buffer.Frames);
            equalised[count] = &Channels[p];
            blocks[count++] = buffer.Channel[p];
        }
    }
    // Band by band over the channels, so that the settled sections of one band run side by side;
    // each channel still meets its bands in order.
    for (ULONG i = 0; i < EqBandCount; ++i) {
        CSmoothedBand* bands[RenderBufferChannels];
        for (ULONG c = 0; c < count; ++c) bands[c] = &equalised[c]->Band(i);
        RunSmoothedBands(bands, blocks, count, buffer.Frames);
    }
}

void RunSmoothedBands(CSmoothedBand* const* bands, float* const* blocks, ULONG count, ULONG frames)
{
    KernelTable k = ActiveSignalKernels;
    float* settledBlocks[RenderBufferChannels];
    BiquadSection* settled[RenderBufferChannels];
    ULONG settledCount = 0;
    float* glidingBlocks[RenderBufferChannels];
    CSmoothedBand* gliding[RenderBufferChannels];
    ULONG glidingCount = 0;
    for (ULONG c = 0; c < count; ++c) {
        CSmoothedBand& band = *bands[c];
        // Checked once per call: a target changed after this reaches a settled band in the next
        // call, while a gliding band rereads its targets at each step.
        if (band.IsGliding()) {
            glidingBlocks[glidingCount] = blocks[c];
            gliding[glidingCount++] = &band;
        } else if (band.Gain != 1.0f) {
            // A settled band at exactly unity costs nothing and keeps its state.
            settledBlocks[settledCount] = blocks[c];
            settled[settledCount++] = &band;
        }
    }
    GlideBands(gliding, glidingBlocks, glidingCount, frames);
    BiquadInPlaceEach(k, settledBlocks, settled, settledCount, frames);
}
