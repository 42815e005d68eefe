/*
 * Spreads a mono voice over the speakers by its direction and mixes it into 32-bit blocks. The pan
 * law yields float gains, which ApplyGains stores in Q15, while SelectHrtf picks the filter
 * records. Both only mark Changed and Fade; the filters in use stay as they are until the next
 * MixHrtf, which loads the new values through Reload, either at once or between a fade-out with
 * the old ones and a fade-in with the new. Configure has to run before gains are applied, because
 * it fills the position lists that the other methods walk.
 */
#include "driver/engine/spatialiser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "driver/engine/rounding.h"
#include "driver/engine/signal_kernel_table.h"
#include "driver/engine/speaker_positions.h"

namespace {

// T[k] = 2^-0.25 cos(2k degrees) and U[k] = T[k]^2, k = 0 .. 44: the equal-power split between a
// phantom pair and the speaker between them.
struct PanTables {
    float T[45];
    float U[45];
    PanTables()
    {
        // A source straight ahead with both front gains at 1 gives the centre T[0] * T[0] = 0.707
        // and leaves each front speaker 1 - U[0] * U[0] = 0.5, so the power stays 0.5 + 0.25 +
        // 0.25 = 1.
        for (int k = 0; k < 45; ++k) {
            T[k] = static_cast<float>(std::pow(2.0, -0.25) * std::cos(2.0 * k * M_PI / 180.0));
            U[k] = T[k] * T[k];
        }
    }
};
const PanTables Pan;

// |TruncateToInt(v)| in whole degrees; NaN and out-of-range angles land beyond every zone.
LONG WholeDegrees(float v)
{
    const LONG t = TruncateToInt(v);
    // The most negative LONG has no positive counterpart, so it is replaced before std::abs could
    // overflow on it.
    return t == static_cast<LONG>(0x80000000u) ? 0x7FFFFFFF : std::abs(t);
}

}  // namespace

void ComputeSpeakerPanGains(SpeakerGains& gains, ULONG count, ULONG mask, float azimuth, float elevation,
                            double blend)
{
    const float L = gains[FrontLeft];
    const float R = gains[FrontRight];
    float e = 0.0f;
    if (count >= 6) {
        // Taken before the front/rear split, because the side and of-centre gains below start from
        // the undivided level.
        e = std::max(L, R);
        gains[LowFrequency] = e * 0.5f;
    }
    // At elevation 0, azimuth 45 gives 0.25, 90 gives 0.5 and 135 gives 0.75, so the sound crosses
    // from front to rear between 45 and 135 degrees. Elevation 90 gives 0.5, an even split, for
    // any azimuth.
    float w = ((1.0f - std::fabs(elevation) / 90.0f) * (std::fabs(azimuth) / 90.0f - 1.0f) + 1.0f) * 0.5f;
    w = w > 0.25f ? (w < 0.75f ? w : 0.75f) : 0.25f;  // a NaN takes 0.25
    if (blend < 0.5) {
        // A blend below 0.5 draws w towards 0.5; at 0, front and rear get equal shares whatever
        // the direction.
        w = (2.0f * static_cast<float>(blend)) * (w - 0.5f) + 0.5f;
    }
    // Maps w of 0.25 .. 0.75 onto 1 .. 0, so the front and rear shares add up to 1.
    const float h = (0.75f - w) * 2.0f;
    gains[FrontLeft] = L * h;
    gains[FrontRight] = R * h;
    gains[BackLeft] = L * (1.0f - h);
    gains[BackRight] = R * (1.0f - h);
    if (count <= 5) {
        return;
    }
    const LONG a = WholeDegrees(azimuth);
    const LONG b = WholeDegrees(elevation);
    const float* T = Pan.T;
    const float* U = Pan.U;
    if (a <= 44 && b <= 44) {
        const float m = std::max(gains[FrontLeft], gains[FrontRight]);
        if (mask == 0xFF) {
            // The centre zone is half as wide in this layout; stopping at 22 keeps 2 * a within
            // the 45 table entries.
            gains[FrontCentre] = a <= 22 ? m * T[2 * a] * T[b] : 0.0f;
        } else {
            gains[FrontCentre] = m * T[a] * T[b];
        }
        const float keep = 1.0f - U[a] * U[b];
        gains[FrontLeft] *= keep;
        gains[FrontRight] *= keep;
    } else {
        gains[FrontCentre] = 0.0f;
    }
    gains[BackCentre] = 0.0f;
    if (count < 8) {
        return;
    }
    if (mask == 0x63F) {
        gains[SideLeft] = 0.0f;
        gains[SideRight] = 0.0f;
        if (a >= 46 && a <= 134 && b <= 44) {
            // Degrees away from the side speaker, 0 at azimuth 90 and 44 at the zone's edges, the
            // last table index.
            const LONG s = std::abs(a - 90);
            gains[azimuth < 0.0f ? SideLeft : SideRight] = e * T[s] * T[b];
            const float keep = 1.0f - U[s] * U[b];
            gains[FrontLeft] *= keep;
            gains[FrontRight] *= keep;
            gains[BackLeft] *= keep;
            gains[BackRight] *= keep;
        }
    } else {
        gains[FrontLeftOfCentre] = 0.0f;
        gains[FrontRightOfCentre] = 0.0f;
        if (a >= 1 && a <= 44 && b <= 44) {
            // The gain peaks at 22 and 23 degrees, where t is 1, and falls off to t = 43 at 1 and
            // 44 degrees.
            const LONG t = std::abs(2 * a - 45);
            gains[azimuth < 0.0f ? FrontLeftOfCentre : FrontRightOfCentre] = e * T[t] * T[b];
        }
    }
}

void CSpatialiser::SetSampleRate(LONG rate)
{
    SampleRate = rate;
    // MixHrtf reads this many samples back from the period's start, so the delay must not exceed
    // HistoryLength.
    DirectDelay = rate == 22050 ? 16 : 32;
}

void CSpatialiser::Configure(ULONG mask, ULONG count)
{
    ChannelMask = mask;
    ChannelCount = count;
    Fade = false;
    Changed = true;
    m_PositionCount = WalkPositions(SampleFormat{0, 0, count, mask}, m_Positions);
    m_PlainCount = 0;
    // Starts at 2 because FL and FR are expected first in the walk.
    for (ULONG c = 2; c < m_PositionCount; ++c) {
        if (m_Positions[c] != BackLeft && m_Positions[c] != BackRight) {
            m_PlainPositions[m_PlainCount++] = m_Positions[c];
        }
    }
}

void CSpatialiser::ApplyGains(SpeakerGains& gains, bool fade)
{
    for (ULONG c = 0; c < m_PositionCount; ++c) {
        const ULONG p = m_Positions[c];
        if (p == LowFrequency) {
            // This changes the caller's record as well, so applying the same record twice halves
            // the LFE twice.
            gains[p] *= 0.5f;
        }
        // A gain above 1 would wrap the 16-bit gains into a polarity flip, a NaN into noise.
        const float g = gains[p] >= 0.0f ? (gains[p] <= 1.0f ? gains[p] : 1.0f) : 0.0f;
        Gains[p] = RoundToInt(g * 32767.0f + RoundingBias);
    }
    Changed = true;
    // Overrides a fade requested earlier: the last call before the mix decides.
    Fade = fade;
}

void CSpatialiser::SelectHrtf(float azimuth, float elevation, bool fade)
{
    const HrtfRecord* left = nullptr;
    const HrtfRecord* right = nullptr;
    FetchHrtfRecords(SampleRate, azimuth, elevation, &left, &right);
    // The left pointer stands for the pair; both records are replaced together.
    if (left != LeftRecord) {
        LeftRecord = left;
        RightRecord = right;
        Fade = fade;
        Changed = true;
    }
}

void CSpatialiser::Reload()
{
    KernelTable k = ActiveSignalKernels;
    for (ULONG c = 0; c < m_PositionCount; ++c) {
        DirectGains[m_Positions[c]] = static_cast<USHORT>(Gains[m_Positions[c]]);
    }
    auto load = [&](FirMixState& filter, const HrtfRecord* record, ULONG front, ULONG back) {
        static const HrtfRecord Silence{};
        // No direction yet: the filter stays silent.
        const HrtfRecord& r = record != nullptr ? *record : Silence;
        LONG gain = Gains[front];
        if (ChannelCount >= 4) {
            // The louder of front and rear sets the filter gain and the quieter gets a Q15 ratio,
            // which thus fits a SHORT. Front 8192 and rear 16384 give Swap 1, CrossGain 16383 and
            // gain 16384.
            filter.Swap = Gains[front] < Gains[back] ? 1 : 0;
            if (filter.Swap != 0) {
                filter.CrossGain = static_cast<SHORT>(Gains[front] * 32767 / Gains[back]);
                gain = Gains[back];
            } else if (Gains[front] != 0) {
                filter.CrossGain = static_cast<SHORT>(Gains[back] * 32767 / Gains[front]);
            }
        }
        k->LoadFirTaps(k, &filter, r.Taps, record != nullptr ? gain : 0, r.Delay);
    };
    load(LeftFilter, LeftRecord, FrontLeft, BackLeft);
    load(RightFilter, RightRecord, FrontRight, BackRight);
    Changed = false;
    Fade = false;
}

// ramp: 0 constant gain, -1 fade out from the loaded gains, +1 fade in to them.
void CSpatialiser::MixPlain(LONG* const (&outputs)[RenderBufferChannels], const SHORT* xd, ULONG frames, int ramp)
{
    KernelTable k = ActiveSignalKernels;
    for (ULONG c = 0; c < m_PlainCount; ++c) {
        const ULONG p = m_PlainPositions[c];
        const USHORT g = DirectGains[p];
        if (ramp == 0) {
            k->MixScaledInt16ToInt32(k, outputs[p], xd, frames, g);
        } else if (ramp < 0) {
            // Truncating the step keeps the ramp from passing zero: 32767 over 480 frames steps by
            // 68 and ends at 127. The division relies on MixHrtf returning early for 0 frames.
            k->MixRampInt16ToInt32(k, outputs[p], xd, frames, g, static_cast<SHORT>(-static_cast<LONG>(g / frames)));
        } else {
            k->MixRampInt16ToInt32(k, outputs[p], xd, frames, 0, static_cast<SHORT>(g / frames));
        }
    }
}

void CSpatialiser::MixHrtf(LONG* const (&outputs)[RenderBufferChannels], SHORT* work, ULONG frames)
{
    if (frames == 0) {
        return;  // nothing to fade over, nothing to keep
    }
    KernelTable k = ActiveSignalKernels;
    std::memcpy(work, History, sizeof(History));
    const SHORT* x = work + HistoryLength;
    const SHORT* xd = x - DirectDelay;
    if (ChannelCount < 4) {
        if (Fade) {
            // The old filters have to run before Reload overwrites them; both passes read the same
            // input.
            k->FirMixInt16FadeOut(k, outputs[FrontLeft], x, frames, &LeftFilter);
            k->FirMixInt16FadeOut(k, outputs[FrontRight], x, frames, &RightFilter);
            Reload();
            k->FirMixInt16FadeIn(k, outputs[FrontLeft], x, frames, &LeftFilter);
            k->FirMixInt16FadeIn(k, outputs[FrontRight], x, frames, &RightFilter);
        } else {
            if (Changed) {
                Reload();
            }
            k->FirMixInt16(k, outputs[FrontLeft], x, frames, &LeftFilter);
            k->FirMixInt16(k, outputs[FrontRight], x, frames, &RightFilter);
        }
    } else if (Fade) {
        k->FirMixInt16PairFadeOut(k, outputs[FrontLeft], outputs[BackLeft], x, frames, &LeftFilter);
        k->FirMixInt16PairFadeOut(k, outputs[FrontRight], outputs[BackRight], x, frames, &RightFilter);
        MixPlain(outputs, xd, frames, -1);
        Reload();
        k->FirMixInt16PairFadeIn(k, outputs[FrontLeft], outputs[BackLeft], x, frames, &LeftFilter);
        k->FirMixInt16PairFadeIn(k, outputs[FrontRight], outputs[BackRight], x, frames, &RightFilter);
        MixPlain(outputs, xd, frames, 1);
    } else {
        if (Changed) {
            Reload();
        }
        k->FirMixInt16Pair(k, outputs[FrontLeft], outputs[BackLeft], x, frames, &LeftFilter);
        k->FirMixInt16Pair(k, outputs[FrontRight], outputs[BackRight], x, frames, &RightFilter);
        MixPlain(outputs, xd, frames, 0);
    }
    // The last HistoryLength samples of history and input, also when the period is shorter.
    std::memmove(History, work + frames, sizeof(History));
}
