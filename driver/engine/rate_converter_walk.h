#pragma once
// The 44.1 kHz converters' bookkeeping, one copy for every kernel table: how many input frames a call
// takes, the 2x samples laid out after the kept history, the FIR stage's read positions and phases, and
// what carries over to the next call. A table brings only its arithmetic, as a Stage with:
//   void HalfBand(float* u, const float* src, LONG m, RateConverterState* state)
//       the two all-pass paths of HalfBand8Fir over src[0 .. m - 1] into u[0 .. 2m - 1], path A first;
//   double Snap(double position), LONG Floor(double position)
//       the position snapped onto a whole number just above it, and the read index (its floor);
//   void Outputs(float* out, ULONG n, Next next)
//       out[0 .. n - 1], each the FIR of the FirTap next(i) gives, with next called for i in order;
//   static constexpr bool Pairs
//       whether it has the pair forms HalfBandPair(u0, u1, runs, m) and OutputsPair(out0, out1, u0, u1,
//       n, next), which do the same for two channels at once;
//   WalkStore* Walks()
//       where the FIR stage's walks are kept, or nullptr to step every call's walk;
//   static constexpr bool FusedPairs
//       whether it has bool ConvertPair<Phases>(u0, u1, at, runs, m, n, walk), both stages of a pair
//       over a kept walk at once, with the outputs of HalfBandPair and OutputsPair and the 2x
//       samples the records keep; it returns false, having changed nothing, when it cannot take the call.
//   static constexpr bool FusedOne
//       the same for one channel, as bool ConvertOne<Phases>(u, at, runs, m, n, walk).
#include <bit>
#include <cstring>
#include <type_traits>

#include "driver/engine/polyphase_fir.h"
#include "driver/engine/rounding.h"
#include "driver/engine/signal_kernel_table.h"

namespace rate_converter_walk {

// One output's polyphase row (and its phase, the row's index) and its eight 2x samples: in the first
// channel's stream, and their offset in any channel's.
struct FirTap {
    const double* Row;
    const float* Window;
    ULONG Phase;
    LONG Offset;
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

// Where a walk ends: what the record keeps after the call.
struct WalkEnd {
    double Position;      // after the last output's step
    double LastPosition;  // the last output's, and its read index
    LONG LastIndex;
    ULONG LastRow;
};

// One call's FIR walk: each output's row and window offset, and where the walk ends. It depends on
// nothing but the record's position and phase and the call's count, and a stream of equal periods
// comes back to the same record every few calls, so a kept walk replays the stepped one exactly.
constexpr ULONG KeptWalkOutputs = 512;
struct KeptWalk {
    ULONGLONG PositionBits;
    LONG Phase;
    ULONG Count;  // 0: unused
    WalkEnd End;
    UCHAR Rows[KeptWalkOutputs];
    LONG Offsets[KeptWalkOutputs];
    // Output i's row and window as byte offsets for a pass that keeps both as pairs of doubles, one
    // pair per tap (eight a row) and one per 2x sample from u[-8] on (0 for a window that starts
    // before u[-8], which such a pass does not take).
    struct PairedTap {
        USHORT RowBytes;
        USHORT WindowBytes;
    } Paired[KeptWalkOutputs];
    // Each even output's next has the row 147 phases on, so a pass may take the two outputs' rows as
    // one pair; a record's phase far out of range (its sum wrapping) breaks that.
    bool RowsStepInPairs;
};
// The rows of 160 phases, and the 2x samples a kept walk's outputs reach (at most 1.8375 per output, and
// the history), fit the offsets.
static_assert(160 * 8 * 2 * sizeof(double) <= 0x10000 && (2 * KeptWalkOutputs + 64) * 2 * sizeof(double) <= 0x10000);

// The last few walks of one converter kind, on one thread.
class WalkStore {
public:
    const KeptWalk* Find(double position, LONG phase, ULONG n) const
    {
        const ULONGLONG bits = std::bit_cast<ULONGLONG>(position);
        for (const KeptWalk& w : m_Walks) {
            if (w.Count == n && w.Phase == phase && w.PositionBits == bits) {
                return &w;
            }
        }
        return nullptr;
    }
    // The entry a walk with this key is stepped into; it counts as kept once Keep has been called.
    KeptWalk* Begin(double position, LONG phase, ULONG n)
    {
        if (n == 0 || n > KeptWalkOutputs) {
            return nullptr;
        }
        KeptWalk& w = m_Walks[m_Next];
        m_Next = (m_Next + 1) % Entries;
        w.Count = 0;
        w.PositionBits = std::bit_cast<ULONGLONG>(position);
        w.Phase = phase;
        return &w;
    }
    static void Keep(KeptWalk& w, ULONG n) { w.Count = n; }

private:
    static constexpr ULONG Entries = 8;
    KeptWalk m_Walks[Entries] = {};
    ULONG m_Next = 0;
};

// The FIR stage's read positions and rows, output by output: the row from the phase walk, the
// position snapped and floored, then moved on by step 2x samples.
template <ULONG Phases>
class Walker {
public:
    Walker(const RateConverterState& first, double step)
        : m_Phases(first.Phase), m_Step(step), m_End{first.Position, 0, 0, 0}
    {
    }
    // The next output's read index (its window starts 7 before), and its row.
    template <typename Stage>
    LONG Next(Stage& stage, ULONG& row)
    {
        row = m_Phases.Row();
        m_Phases.Next();
        const double position = stage.Snap(m_End.Position);
        const LONG k = stage.Floor(position);
        m_End.LastPosition = position;
        m_End.LastIndex = k;
        m_End.Position = position + m_Step;
        m_End.LastRow = row;
        return k;
    }
    const WalkEnd& End() const { return m_End; }

private:
    PhaseWalk<Phases> m_Phases;
    double m_Step;
    WalkEnd m_End;
};

// The walk of n outputs from the record, from the Stage's store: kept there by an earlier call, or
// stepped now and kept. nullptr when the Stage keeps no walks or n is too long to keep.
template <ULONG Phases, typename Stage>
inline const KeptWalk* KeptWalkOf(Stage& stage, const RateConverterState& first, ULONG n, double step)
{
    WalkStore* store = stage.Walks();
    if (store == nullptr) {
        return nullptr;
    }
    if (const KeptWalk* kept = store->Find(first.Position, first.Phase, n)) {
        return kept;
    }
    KeptWalk* keep = store->Begin(first.Position, first.Phase, n);
    if (keep == nullptr) {
        return nullptr;
    }
    Walker<Phases> walker(first, step);
    for (ULONG i = 0; i < n; ++i) {
        ULONG row;
        keep->Offsets[i] = walker.Next(stage, row) - 7;
        keep->Rows[i] = static_cast<UCHAR>(row);
    }
    keep->End = walker.End();
    // A loop of its own, which the compiler can vectorise.
    for (ULONG i = 0; i < n; ++i) {
        constexpr LONG Pair = 2 * sizeof(double);
        const LONG window = keep->Offsets[i] + 8;
        keep->Paired[i] = {static_cast<USHORT>(keep->Rows[i] * 8 * Pair),
                           static_cast<USHORT>(window < 0 ? 0 : window * Pair)};
    }
    keep->RowsStepInPairs = true;
    for (ULONG i = 0; i + 1 < n; i += 2) {
        if (keep->Rows[i + 1] != (keep->Rows[i] + 147u) % Phases) {
            keep->RowsStepInPairs = false;
        }
    }
    WalkStore::Keep(*keep, n);
    return keep;
}

// The record fields that fix a call's walk: two channels whose records agree on them read their 2x
// streams at the same positions and rows, so one walk serves both.
inline bool SameWalk(const RateConverterState& a, const RateConverterState& b, bool pending)
{
    return std::bit_cast<ULONGLONG>(a.Position) == std::bit_cast<ULONGLONG>(b.Position) && a.Phase == b.Phase &&
           (!pending || a.Pending == b.Pending);
}

// The all-pass stage of C channels (1, or 2 through the Stage's pair form) into u[c] + at.
template <ULONG C, typename Stage>
inline void HalfBands(Stage& stage, float* const (&u)[C], LONG at, const RateConverterRun* runs, LONG m)
{
    if constexpr (C == 1) {
        stage.HalfBand(u[0] + at, runs[0].Src, m, runs[0].State);
    } else {
        stage.HalfBandPair(u[0] + at, u[1] + at, runs, m);
    }
}

// The FIR stage of C channels over their 2x streams u[c], the taps next(i) gives read at u[c] + Offset.
template <ULONG C, typename Stage, typename Next>
inline void FirStage(Stage& stage, const RateConverterRun* runs, float* const (&u)[C], ULONG n, Next next)
{
    if constexpr (C == 1) {
        stage.Outputs(runs[0].Out, n, next);
    } else {
        stage.OutputsPair(runs[0].Out, runs[1].Out, u[0], u[1], n, next);
    }
}

// The FIR stage over n outputs, the read position starting at the record's and moving by step 2x
// samples per output: from the walk the Stage keeps, else stepped as it goes.
template <ULONG Phases, ULONG C, typename Stage>
inline WalkEnd FirWalk(Stage& stage, const RateConverterRun* runs, float* const (&u)[C], ULONG n, double step,
                       const double (&rows)[Phases][8])
{
    const RateConverterState& first = *runs[0].State;
    if (const KeptWalk* kept = KeptWalkOf<Phases>(stage, first, n, step)) {
        FirStage<C>(stage, runs, u, n, [&](ULONG i) {
            const ULONG row = kept->Rows[i];
            const LONG offset = kept->Offsets[i];
            return FirTap{rows[row], u[0] + offset, row, offset};
        });
        return kept->End;
    }
    Walker<Phases> walker(first, step);
    FirStage<C>(stage, runs, u, n, [&](ULONG) {
        ULONG row;
        const LONG k = walker.Next(stage, row);
        return FirTap{rows[row], u[0] + k - 7, row, k - 7};
    });
    return walker.End();
}

// Both stages of C channels whose 2x streams start at u[c] + at: in one pass when the Stage has a
// fused pair form (ConvertPair) and keeps the walk, else the half-band stage and then the FIR stage.
template <ULONG Phases, ULONG C, typename Stage>
inline WalkEnd BothStages(Stage& stage, const RateConverterRun* runs, float* const (&u)[C], LONG at, LONG m, ULONG n,
                          double step, const double (&rows)[Phases][8])
{
    if constexpr (C == 2 && Stage::FusedPairs) {
        const KeptWalk* walk = KeptWalkOf<Phases>(stage, *runs[0].State, n, step);
        if (walk != nullptr && stage.template ConvertPair<Phases>(u[0], u[1], at, runs, m, n, *walk)) {
            return walk->End;
        }
    }
    if constexpr (C == 1 && Stage::FusedOne) {
        const KeptWalk* walk = KeptWalkOf<Phases>(stage, *runs[0].State, n, step);
        if (walk != nullptr && stage.template ConvertOne<Phases>(u[0], at, runs, m, n, *walk)) {
            return walk->End;
        }
    }
    HalfBands<C>(stage, u, at, runs, m);
    return FirWalk<Phases>(stage, runs, u, n, step, rows);
}

// 2x half-band stage, then an 80-phase FIR at 147/80 2x samples per output (88200 / 48000). C channels
// whose records agree on the walk.
template <ULONG C, typename Stage>
inline void Convert44100To48000(Stage& stage, const RateConverterRun* runs, ULONG n)
{
    if (n == 0) {
        for (ULONG c = 0; c < C; ++c) {
            runs[c].State->InputFramesUsed = 0;
        }
        return;
    }
    const RateConverterState& first = *runs[0].State;
    const float v = static_cast<float>(static_cast<double>(static_cast<LONG>(n) - 1) * 0.91875 + first.Position * 0.5);
    const LONG m = TruncateToInt(v) + 1;
    float* u[C];
    for (ULONG c = 0; c < C; ++c) {
        runs[c].State->InputFramesUsed = m;
        u[c] = runs[c].Work + 8;
        std::memcpy(runs[c].Work, runs[c].State->History, sizeof first.History);
    }
    const WalkEnd end = BothStages<80>(stage, runs, u, 0, m, n, 1.8375, PolyphaseFir80);
    for (ULONG c = 0; c < C; ++c) {
        RateConverterState& state = *runs[c].State;
        state.Phase = static_cast<LONG>(end.LastRow);
        std::memcpy(state.History, u[c] + 2 * m - 8, sizeof state.History);
        state.Position = end.Position - 2 * m;
    }
}

// As above with 160 phases at 147/160 2x samples per output (88200 / 96000); one 2x sample can be left
// over for the next call.
template <ULONG C, typename Stage>
inline void Convert44100To96000(Stage& stage, const RateConverterRun* runs, ULONG n)
{
    if (n == 0) {
        for (ULONG c = 0; c < C; ++c) {
            runs[c].State->InputFramesUsed = 0;
        }
        return;
    }
    const RateConverterState& first = *runs[0].State;
    const LONG pending = first.Pending;
    const float v = static_cast<float>(
        ((static_cast<double>(static_cast<LONG>(n) - 1) * 2 * 0.459375 + first.Position) - pending) * 0.5);
    const LONG m = TruncateToInt(v) + 1;
    float* u[C];
    for (ULONG c = 0; c < C; ++c) {
        RateConverterState& state = *runs[c].State;
        state.InputFramesUsed = m;
        u[c] = runs[c].Work + 8;
        std::memcpy(runs[c].Work, state.History, sizeof state.History);
        if (pending == 1) {
            u[c][0] = state.PendingSample;
        }
    }
    const WalkEnd end = BothStages<160>(stage, runs, u, pending, m, n, 0.91875, PolyphaseFir160);
    const LONG lastIndex = end.LastIndex;
    for (ULONG c = 0; c < C; ++c) {
        RateConverterState& state = *runs[c].State;
        state.Phase = static_cast<LONG>(end.LastRow);
        std::memcpy(state.History, u[c] + lastIndex - 7, sizeof state.History);
        state.Pending = (pending + 2 * m - 1) - lastIndex;
        if (state.Pending != 0) {
            state.PendingSample = u[c][lastIndex + 1];
        }
        // The next call's stream starts right after the last sample read.
        state.Position = (end.LastPosition + 0.91875) - (lastIndex + 1);
    }
}

// A call of count channels (1 or 2): a pair whose records agree on the walk goes through the Stage's
// pair form when it has one, every other channel alone. convert(channels, runs) converts channels runs,
// the count as a std::integral_constant.
template <typename Stage, typename Convert>
inline void ForRuns(const RateConverterRun* runs, ULONG count, bool pending, Convert convert)
{
    if constexpr (Stage::Pairs) {
        if (count == 2 && SameWalk(*runs[0].State, *runs[1].State, pending)) {
            convert(std::integral_constant<ULONG, 2>{}, runs);
            return;
        }
    }
    for (ULONG c = 0; c < count; ++c) {
        convert(std::integral_constant<ULONG, 1>{}, runs + c);
    }
}

template <typename Stage>
inline void Convert44100To48000(Stage& stage, const RateConverterRun* runs, ULONG count, ULONG n)
{
    ForRuns<Stage>(runs, count, false, [&](auto c, const RateConverterRun* r) { Convert44100To48000<c()>(stage, r, n); });
}

template <typename Stage>
inline void Convert44100To96000(Stage& stage, const RateConverterRun* runs, ULONG count, ULONG n)
{
    ForRuns<Stage>(runs, count, true, [&](auto c, const RateConverterRun* r) { Convert44100To96000<c()>(stage, r, n); });
}

}  // namespace rate_converter_walk
