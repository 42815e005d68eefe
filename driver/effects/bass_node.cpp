/*
 * Each period the node brings its coefficients up to date and then filters in place, doing one of
 * two jobs by layout. Without an LFE channel, each channel runs through its own bass boost
 * section. With one, the other channels are high-passed, and a low-passed mix of them and the LFE
 * input replaces the LFE. UpdateCoefficients compares the settings with the values last applied,
 * collects the work in Pending and does it before the samples are touched, so coefficients stay
 * fixed within a period.
 */
#include "driver/effects/bass_node.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "driver/effects/filter_design.h"
#include "driver/engine/signal_kernel_table.h"
#include "driver/engine/speaker_positions.h"

namespace {

constexpr ULONG LfeMask = 1u << LowFrequency;
constexpr float LfeShare = 0.56234133f;        // -5 dB
constexpr float SatelliteShare = 0.17782794f;  // -15 dB
// In silence the high-pass feedback settles on a tiny constant instead of decaying into slow
// denormal numbers.
constexpr float DenormalGuard = 1e-8f;

enum : LONG { PendingClear = 1, PendingDesign = 2 };

}  // namespace

CBassNode::CBassNode(NTSTATUS* status, INodeOutput* upstream) : CInPlaceNode(upstream)
{
    if (InputFormat.SampleType != SampleTypeFloat) {
        *status = STATUS_NOT_SUPPORTED;
        return;
    }
    OutputFormat = InputFormat;
    *status = STATUS_SUCCESS;
}

void CBassNode::ProcessPeriod(RenderBuffer& buffer)
{
    UpdateCoefficients();
    if (Active != 0) {
        if ((OutputFormat.ChannelMask & LfeMask) != 0) {
            Process(buffer);
        } else {
            ProcessChannels(buffer);
        }
    }
}

void CBassNode::UpdateCoefficients()
{
    // The exchange takes the request and resets it in one step, so one raised just afterwards is
    // kept for the next period.
    if (ClearRequested.exchange(false)) {
        Pending |= PendingClear;
    }
    const SampleFormat& format = OutputFormat;
    if (format.Channels != AppliedChannelCount) {
        Pending |= PendingClear | PendingDesign;
        AppliedChannelCount = format.Channels;
    }
    const bool lfe = (format.ChannelMask & LfeMask) != 0;
    // A layout change that swaps the job at the same channel count would otherwise run the other
    // job's (possibly never designed) coefficients.
    if (lfe != AppliedManagement) {
        Pending |= PendingClear | PendingDesign;
        AppliedManagement = lfe;
    }
    const BYTE chosen = lfe ? ManagementEnabled.load() : BoostEnabled.load();
    if (chosen != Active) {
        Active = chosen;
        if (Active != 0) {
            Pending |= PendingClear | PendingDesign;
        }
    }
    // A format without a rate has nothing to design for.
    if (Active == 0 || format.SampleRate == 0) {
        // Pending stays set on this path, so work noted while off is carried out once the node
        // filters again.
        return;
    }
    if (format.SampleRate != AppliedRate) {
        Pending |= PendingClear | PendingDesign;
        AppliedRate = format.SampleRate;
    }
    const LONG frequency = lfe ? CrossoverFrequency.load() : BoostFrequency.load();
    // A new frequency or gain redesigns without clearing, so the filter memory runs on and the
    // sound is not cut.
    if (frequency != AppliedFrequency) {
        Pending |= PendingDesign;
        AppliedFrequency = frequency;
    }
    const float boost = BoostGain;
    if (boost != AppliedBoostGain) {
        Pending |= PendingDesign;
        AppliedBoostGain = boost;
    }
    const float subwoofer = SubwooferGain;
    if (subwoofer != AppliedSubwooferGain) {
        Pending |= PendingDesign;
        AppliedSubwooferGain = subwoofer;
    }
    if ((Pending & PendingDesign) != 0) {
        const float fn = static_cast<float>(AppliedFrequency) / static_cast<float>(AppliedRate);
        if (lfe) {
            DesignCrossover(fn);
        } else {
            DesignFilters(BoostBank, AppliedBoostGain, fn);
        }
    }
    if ((Pending & PendingClear) != 0) {
        for (BassBoostSection& s : BoostBank.Sections) {
            s.c1x = s.l = s.m = s.o = 0.0f;
        }
        std::memset(ChannelStates, 0, sizeof ChannelStates);
    }
    Pending = 0;
}

void CBassNode::DesignFilters(CBassSectionBank& bank, float G, float fn)
{
    // y = HP(x) + (2G - 1) HP(LP(x)), LP and HP the bilinear first-order pair at fn.
    const float t = std::tan(std::numbers::pi_v<float> * fn);
    const float K = 1.0f / t;
    const float d = 1.0f / (K + 1.0f);
    const float e = (1.0f - K) * d;
    // Since e + 1 equals 2d, c1 comes to d(2G - 1). At fn 0.25, K is 1, d is 0.5 and e is 0, so G
    // = 2 gives c1 = 1.5; G = 0.5 gives 0 and leaves the plain high-pass.
    const float f = ((e + 1.0f) * G - d) * (2.0f * d);
    for (BassBoostSection& s : bank.Sections) {
        s.c0 = e;
        s.c1 = f / (e + 1.0f);
        s.c2 = d * K;
    }
}

void CBassNode::DesignCrossover(float fn)
{
    // Satellites: first-order bilinear high-pass, not pre-warped, corner at 1.5 times the crossover.
    const float B = (3.0f * std::numbers::pi_v<float>) * fn;
    // Both numerator terms are stored negative: Process subtracts the first and adds the second,
    // which yields the difference of two inputs. For 80 Hz at 48 kHz they are about -0.992 and the
    // feedback term about -0.984.
    Crossover[0] = -2.0f / (B + 2.0f);
    Crossover[1] = Crossover[0];
    Crossover[2] = (B - 2.0f) / (B + 2.0f);
    // Subwoofer: second-order low-pass, Q 0.5 at the crossover, inverted polarity.
    const float omega = (2.0f * std::numbers::pi_v<float>) * fn;
    const float s = std::sin(omega);
    const float c = std::cos(omega);
    const float u = ((1.0f - s) * 0.5f) / (1.0f + s);
    // v equals 1 / (1 + s), the normalising factor, and 2u equals (1 - s) / (1 + s). With them the
    // three A terms give a gain of -1 at 0 Hz.
    const float v = u + 0.5f;
    const float A = (-0.25f * v) * (1.0f - c);
    Crossover[3] = 2.0f * A;
    Crossover[4] = 4.0f * A;
    Crossover[5] = 2.0f * A;
    Crossover[6] = (-2.0f * c) * v;
    Crossover[7] = 2.0f * u;
}

void CBassNode::ProcessChannels(RenderBuffer& buffer)
{
    KernelTable k = ActiveSignalKernels;
    ULONG positions[RenderBufferChannels];
    const ULONG channels = WalkPositions(OutputFormat, positions);
    for (ULONG c = 0; c < channels; ++c) {
        // Buffer and section are both picked by speaker position, not by walk order, so each
        // speaker keeps its own filter memory.
        const ULONG p = positions[c];
        k->SectionPairInPlace(k, buffer.Channel[p], buffer.Frames, &BoostBank.Sections[p]);
    }
}

void CBassNode::Process(RenderBuffer& buffer)
{
    ULONG positions[RenderBufferChannels];
    const ULONG walked = WalkPositions(OutputFormat, positions);
    ULONG satellites[RenderBufferChannels];
    ULONG count = 0;
    bool lfePresent = false;
    for (ULONG c = 0; c < walked; ++c) {
        if (positions[c] == LowFrequency) {
            lfePresent = true;
        } else {
            satellites[count++] = positions[c];
        }
    }
    // A mask that names the LFE but has too few channels to reach it has no LFE block.
    if (!lfePresent) {
        return;
    }
    const float hpB0 = Crossover[0], hpB1 = Crossover[1], hpA1 = Crossover[2];
    const float lpB0 = Crossover[3], lpB1 = Crossover[4], lpB2 = Crossover[5], lpA1 = Crossover[6], lpA2 = Crossover[7];
    float* lfe = buffer.Channel[LowFrequency];
    float* sub = ChannelStates[LowFrequency];
    for (ULONG i = 0; i < buffer.Frames; ++i) {
        // The mix takes each satellite sample before its own filter overwrites it. With five
        // satellites and the LFE at 1 the sum is 0.562 + 5 x 0.178, about 1.45.
        float sum = lfe[i] * LfeShare;
        for (ULONG c = 0; c < count; ++c) {
            float* block = buffer.Channel[satellites[c]];
            float* state = ChannelStates[satellites[c]];
            const float x = block[i];
            sum += x * SatelliteShare;
            const float y = (hpB1 * state[0] - hpB0 * (x + DenormalGuard)) - hpA1 * state[1];
            state[0] = x;
            block[i] = y;
            state[1] = y;
        }
        const float y = (((lpB0 * sum + lpB1 * sub[0]) + lpB2 * sub[1]) - lpA1 * sub[2]) - lpA2 * sub[3];
        // The older value moves first; the other way round, both input slots would hold the
        // current sum. The output pair below follows the same order.
        sub[1] = sub[0];
        sub[0] = sum;
        sub[3] = sub[2];
        sub[2] = y;
        // The gain comes after y is stored, so it stays out of the feedback and a change of gain
        // does not disturb the recursion.
        lfe[i] = y * AppliedSubwooferGain;
    }
}
