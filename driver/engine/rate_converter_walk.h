#pragma once
// The 44.1 kHz converters' bookkeeping, one copy for every kernel table: how many input frames a call
// takes, the 2x samples laid out after the kept history, the FIR stage's read positions and phases, and
// what carries over to the next call. A table brings only its arithmetic, as a Stage with:
//   void HalfBand(float* u, const float* src, LONG m, RateConverterState* state)
//       the two all-pass paths of HalfBand8Fir over src[0 .. m - 1] into u[0 .. 2m - 1], path A first;
//   double Snap(double position), LONG Floor(double position)
//       the position snapped onto a whole number just above it, and the read index (its floor);
//   void Outputs(float* out, ULONG n, Next next)
//       out[0 .. n - 1], each the FIR of the FirTap next(i) gives, with next called for i in order.
#include <cstring>

#include "driver/engine/polyphase_fir.h"
#include "driver/engine/rounding.h"
#include "driver/engine/signal_kernel_table.h"

namespace rate_converter_walk {

// One output's polyphase row (and its phase, the row's index) and its eight 2x samples.
struct FirTap {
    const double* Row;
    const float* Window;
    ULONG Phase;
};

// The phases of successive outputs, (phase + 147 (i + 1)) mod Phases with the sum taken in 32 bits,
// stepped by 147 without a division; only a sum that wraps past 2^32 is divided again.
template <ULONG Phases>
class PhaseWalk {
public:
    explicit PhaseWalk(LONG phase) : m_Sum(static_cast<ULONG>(phase) + 147u), m_Row(m_Sum % Phases) {}
    ULONG Row() const { return m_Row; }
    void Next()
    {
        m_Sum += 147u;
        if (m_Sum < 147u) {
            m_Row = m_Sum % Phases;
            return;
        }
        m_Row += 147u % Phases;
        if (m_Row >= Phases) {
            m_Row -= Phases;
        }
    }

private:
    ULONG m_Sum;
    ULONG m_Row;
};

// 2x half-band stage, then an 80-phase FIR at 147/80 2x samples per output (88200 / 48000).
template <typename Stage>
inline void Convert44100To48000(Stage& stage, float* out, const float* src, ULONG n, float* work,
                                RateConverterState* state)
{
    if (n == 0) {
        state->InputFramesUsed = 0;
        return;
    }
    const float v = static_cast<float>(static_cast<double>(static_cast<LONG>(n) - 1) * 0.91875 + state->Position * 0.5);
    const LONG m = TruncateToInt(v) + 1;
    state->InputFramesUsed = m;

    float* u = work + 8;
    std::memcpy(work, state->History, sizeof state->History);
    stage.HalfBand(u, src, m, state);

    PhaseWalk<80> phases(state->Phase);
    double position = state->Position;
    stage.Outputs(out, n, [&](ULONG i) {
        const ULONG row = phases.Row();
        phases.Next();
        position = stage.Snap(position);
        const LONG k = stage.Floor(position);
        position = position + 1.8375;
        if (i == n - 1) {
            state->Phase = static_cast<LONG>(row);
        }
        return FirTap{PolyphaseFir80[row], u + k - 7, row};
    });
    std::memcpy(state->History, u + 2 * m - 8, sizeof state->History);
    state->Position = position - 2 * m;
}

// As above with 160 phases at 147/160 2x samples per output (88200 / 96000); one 2x sample can be left
// over for the next call.
template <typename Stage>
inline void Convert44100To96000(Stage& stage, float* out, const float* src, ULONG n, float* work,
                                RateConverterState* state)
{
    if (n == 0) {
        state->InputFramesUsed = 0;
        return;
    }
    const LONG pending = state->Pending;
    const float v = static_cast<float>(
        ((static_cast<double>(static_cast<LONG>(n) - 1) * 2 * 0.459375 + state->Position) - pending) * 0.5);
    const LONG m = TruncateToInt(v) + 1;
    state->InputFramesUsed = m;

    float* u = work + 8;
    std::memcpy(work, state->History, sizeof state->History);
    if (pending == 1) {
        u[0] = state->PendingSample;
    }
    stage.HalfBand(u + pending, src, m, state);

    PhaseWalk<160> phases(state->Phase);
    double position = state->Position;
    double lastPosition = 0;
    LONG lastIndex = 0;
    stage.Outputs(out, n, [&](ULONG i) {
        const ULONG row = phases.Row();
        phases.Next();
        position = stage.Snap(position);
        const LONG k = stage.Floor(position);
        lastPosition = position;
        lastIndex = k;
        position = position + 0.91875;
        if (i == n - 1) {
            state->Phase = static_cast<LONG>(row);
        }
        return FirTap{PolyphaseFir160[row], u + k - 7, row};
    });
    std::memcpy(state->History, u + lastIndex - 7, sizeof state->History);
    state->Pending = (pending + 2 * m - 1) - lastIndex;
    if (state->Pending != 0) {
        state->PendingSample = u[lastIndex + 1];
    }
    // The next call's stream starts right after the last sample read.
    state->Position = (lastPosition + 0.91875) - (lastIndex + 1);
}

}  // namespace rate_converter_walk
