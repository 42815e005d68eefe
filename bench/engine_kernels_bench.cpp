// Cost of the conversion, mix, resampling, filter-section and FIR-mix kernels for one 128-frame
// period, on each kernel table (argument: portable, simd, simd2). The table at the end gives every
// kernel's time per table and the SIMD tables' speed-up over the portable one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/kernel_tables.h"
#include "bench/run_medians.h"

namespace {

// Times each signal kernel on each kernel table by calling it through the table's function
// pointers on prepared blocks. SPX_KERNEL_BENCH turns a kernel call into a function and registers
// it with the table index as its argument; the function hands the call to Time, which builds the
// blocks and runs the loop. The resulting names, such as Mix/1, carry kernel and table to
// TableReporter, which splits them again to lay out its rows and columns. A benchmark registered
// without an index would break that parsing.
constexpr ULONG Period = 128;

// The memory the kernels work on. The runs array holds raw pointers into the vectors and
// converters of the same object, so a Blocks must not be copied and its vectors must not be
// resized. It also has to stay declared after them, as members are initialized in order of
// declaration.
struct Blocks {
    std::vector<float> a, b, out, work, work2;
    std::vector<SHORT> s16, out16;
    std::vector<LONG> acc;
    std::vector<BYTE> bytes;
    RateConverterState converter{}, converter2{};
    FirMixState fir;
    Blocks() : a(4096), b(4096), out(4096), work(8 + 1 + 2 * Period), work2(8 + 1 + 2 * Period), s16(4096), out16(4096), acc(4096), bytes(4 * 4096)
    {
        // Two different tones, so that paired channels do not carry the same data. The peak of 0.8
        // becomes about 26213 in s16, which leaves the conversion clear of overflow.
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<float>(0.8 * std::sin(0.01 * static_cast<double>(i)));
            b[i] = static_cast<float>(0.5 * std::cos(0.03 * static_cast<double>(i)));
            s16[i] = static_cast<SHORT>(a[i] * 32767);
        }
        // The converters start from a reset state and then carry their history from one iteration
        // to the next, as in a running stream.
        ResetRateConverter(converter);
        ResetRateConverter(converter2);
    }
    // One channel, or the two of a stereo pair (a and b into out and out + Period).
    RateConverterRun runs[2] = {{out.data(), a.data(), work.data(), &converter},
                                {out.data() + Period, b.data(), work2.data(), &converter2}};
};

// The 25-tap FIR mixes read up to 48 samples of history in front of the block; taps loaded once
// per run, by the table that mixes.
constexpr LONG FirHistory = 64;

// Runs one period's call of a kernel per iteration, on the table of the benchmark's argument.
template <typename Call>
void Time(benchmark::State& state, Call call)
{
    // The argument is an index into BenchTables(), and the table's name becomes the label of the
    // run.
    const BenchTable& table = BenchTables()[static_cast<size_t>(state.range(0))];
    state.SetLabel(table.Name);
    ActiveTableScope scope(table.Table);
    KernelTable k = table.Table;
    // Built anew each time the library calls the benchmark, so one kernel's output or converter
    // state does not reach another's run.
    Blocks blocks;
    // The taps are samples of the test tone, not a designed filter: the mixes are timed, their
    // sound does not matter.
    k->LoadFirTaps(k, &blocks.fir, blocks.s16.data() + 100, 0x6000, 13);
    blocks.fir.CrossGain = 0x3000;
    for (auto _ : state) {
        call(k, blocks);
        // Makes the compiler treat the stored samples as read, since nothing here looks at the
        // output.
        benchmark::ClobberMemory();
    }
}

// 44100 / 48000 * 65536 = 60211.2, cut to a whole number. A period of 128 output frames thus moves
// about 117.6 frames through the source.
constexpr LONG Step44100To48000 = 60211;  // 16.16

// The kernel call is passed as variadic arguments because commas inside braces, as in
// s{Step44100To48000, 0}, split macro arguments; __VA_ARGS__ joins them again as the body of the
// lambda. The body refers to the table as k and to the blocks as b. BenchTables() is called during
// static initialization, to register one case per table.
#define SPX_KERNEL_BENCH(name, ...)                                                          \
    void name(benchmark::State& state) { Time(state, [](KernelTable k, Blocks& b) __VA_ARGS__); } \
    BENCHMARK(name)->DenseRange(0, static_cast<int>(BenchTables().size()) - 1)

SPX_KERNEL_BENCH(FloatToInt16, { k->FloatToInt16(k, b.out16.data(), b.a.data(), Period); });
SPX_KERNEL_BENCH(FloatToInt24, { k->FloatToInt24(k, b.bytes.data(), b.a.data(), Period); });
SPX_KERNEL_BENCH(Int16ToFloat, { k->Int16ToFloat(k, b.out.data(), b.s16.data(), Period); });
// One call per channel, so the time is that of both. The second starts two bytes in, at the
// right-hand sample of the first frame.
SPX_KERNEL_BENCH(InterleaveStereo16, {
    k->InterleaveChannel16(k, b.bytes.data(), b.s16.data(), Period, 2);
    k->InterleaveChannel16(k, b.bytes.data() + 2, b.s16.data() + Period, Period, 2);
});
SPX_KERNEL_BENCH(MixScaled, { k->MixScaled(k, b.out.data(), b.a.data(), Period, 0.5f); });
SPX_KERNEL_BENCH(Mix, { k->Mix(k, b.out.data(), b.a.data(), Period); });
SPX_KERNEL_BENCH(MixRamp, { k->MixRamp(k, b.out.data(), b.a.data(), Period, 0.25f, 0.001f); });
SPX_KERNEL_BENCH(MixScaledInt16ToInt32, { k->MixScaledInt16ToInt32(k, b.acc.data(), b.s16.data(), Period, 0x6000); });
SPX_KERNEL_BENCH(MixRampInt16ToInt32, { k->MixRampInt16ToInt32(k, b.acc.data(), b.s16.data(), Period, 0x2000, 64); });
// The position starts at zero in each iteration, so each one covers the same stretch of the
// source. Starting at a[1] leaves a valid sample in front of the block.
SPX_KERNEL_BENCH(ResampleCubicFloat, {
    ResampleState16 s{Step44100To48000, 0};
    k->ResampleCubicFloat(k, b.out.data(), b.a.data() + 1, Period, &s);
});
// Both channels go through one position state, which keeps them in step.
SPX_KERNEL_BENCH(ResampleCubicFloatPair, {
    ResampleState16 s{Step44100To48000, 0};
    k->ResampleCubicFloatPair(k, b.out.data(), b.out.data() + Period, b.a.data() + 1, b.b.data() + 1, Period, &s);
});
SPX_KERNEL_BENCH(ResampleCubicInt16, {
    ResampleState16 s{Step44100To48000, 0};
    k->ResampleCubicInt16(k, b.out16.data(), b.s16.data() + 1, Period, &s);
});
// A step of 2 takes 128 output frames across 256 source samples, well inside the 4096 of a.
SPX_KERNEL_BENCH(ResampleCubicFloatStep, {
    ResampleStateFloat s{2.0f, 0.0f};  // a 96 kHz sub-mix down to 48 kHz
    k->ResampleCubicFloatStep(k, b.out.data(), b.a.data(), Period, &s);
});
SPX_KERNEL_BENCH(UpsampleByTwoA, { k->UpsampleByTwoA(k, b.out.data(), b.a.data(), Period, &b.converter); });
SPX_KERNEL_BENCH(UpsampleByTwoB, { k->UpsampleByTwoB(k, b.out.data(), b.a.data(), Period, &b.converter); });
SPX_KERNEL_BENCH(UpsampleByTwoC, { k->UpsampleByTwoC(k, b.out.data(), b.a.data(), Period, &b.converter); });
SPX_KERNEL_BENCH(Resample44100To48000, { k->Resample44100To48000(k, b.runs, 1, Period); });
SPX_KERNEL_BENCH(Resample44100To96000, { k->Resample44100To96000(k, b.runs, 1, Period); });
// Handles both entries of runs in one call, so its time compares with twice that of the mono case.
SPX_KERNEL_BENCH(Resample44100To48000Stereo, { k->Resample44100To48000(k, b.runs, 2, Period); });
SPX_KERNEL_BENCH(Resample44100To96000Stereo, { k->Resample44100To96000(k, b.runs, 2, Period); });
// The section is static: its coefficients are set once, and its filter memory lasts across
// iterations and tables. The time shown includes the Mix call, whose own row tells how much of it
// that is.
SPX_KERNEL_BENCH(BiquadInPlace, {
    static BiquadSection s = [] {
        BiquadSection d;
        d.A1 = 1.6f; d.A2 = -0.7f; d.b0 = 0.4f; d.b1 = -0.3f; d.b2 = 0.2f;
        return d;
    }();
    k->BiquadInPlace(k, b.out.data(), Period, &s);
    k->Mix(k, b.out.data(), b.a.data(), Period);  // keeps the block from decaying to silence
});
// The comparison with 0.3f is exact on purpose: where the kernel leaves b at its target, the
// targets alternate between 0.3 and 0.6 and each period has a real ramp to run.
SPX_KERNEL_BENCH(TwoPoleLowPassRamp, {
    static TwoPoleRampSection s;
    s.target = s.b == 0.3f ? 0.6f : 0.3f;  // a new coefficient every period
    k->TwoPoleLowPassRamp(k, b.out.data(), b.a.data(), Period, &s);
});
// Same alternation in 16-bit fixed point: 0x2000 is 0.25 and 0x5000 is 0.625 in Q15.
SPX_KERNEL_BENCH(TwoPoleLowPassInt16Ramp, {
    static TwoPoleRampSectionQ15 s;
    s.target = s.b == 0x2000 ? 0x5000 : 0x2000;
    k->TwoPoleLowPassInt16Ramp(k, b.out16.data(), b.s16.data(), Period, &s);
});

// The block covers samples 64 to 191 of s16, so the history in front of it is tone as well.
SPX_KERNEL_BENCH(FirMixInt16, { k->FirMixInt16(k, b.acc.data(), b.s16.data() + FirHistory, Period, &b.fir); });
// The two outputs lie side by side in acc, the second starting 128 entries in.
SPX_KERNEL_BENCH(FirMixInt16Pair, {
    k->FirMixInt16Pair(k, b.acc.data(), b.acc.data() + Period, b.s16.data() + FirHistory, Period, &b.fir);
});
// The fade variants use the same taps and the CrossGain that Time sets, so their rows compare
// directly with the plain mixes.
SPX_KERNEL_BENCH(FirMixInt16FadeIn, { k->FirMixInt16FadeIn(k, b.acc.data(), b.s16.data() + FirHistory, Period, &b.fir); });
SPX_KERNEL_BENCH(FirMixInt16PairFadeIn, {
    k->FirMixInt16PairFadeIn(k, b.acc.data(), b.acc.data() + Period, b.s16.data() + FirHistory, Period, &b.fir);
});
SPX_KERNEL_BENCH(FirMixInt16FadeOut, { k->FirMixInt16FadeOut(k, b.acc.data(), b.s16.data() + FirHistory, Period, &b.fir); });
SPX_KERNEL_BENCH(FirMixInt16PairFadeOut, {
    k->FirMixInt16PairFadeOut(k, b.acc.data(), b.acc.data() + Period, b.s16.data() + FirHistory, Period, &b.fir);
});

// Keeps each kernel's processor time per table (the median of its runs), then prints them side by side.
class TableReporter : public benchmark::ConsoleReporter {
public:
    // Records the runs for the table, then lets the console reporter print its usual lines.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        m_Medians.Take(runs);
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintTable()
    {
        for (const std::string& name : m_Medians.Names()) {
            const auto slash = name.find('/');
            const std::string kernel = name.substr(0, slash);
            // m_Order keeps the rows in the order in which Names() first gives each kernel; the
            // map alone would sort them by name.
            if (m_Times.count(kernel) == 0) m_Order.push_back(kernel);
            // Mix/2 is stored under Mix, table 2. stoi stops at the first character that is not a
            // digit, so a further suffix after the index does no harm.
            m_Times[kernel][std::stoi(name.substr(slash + 1))] = m_Medians.Median(name);
        }
        const auto& tables = BenchTables();
        std::printf("\n%-24s", "ns per 128-frame period");
        for (const BenchTable& t : tables) std::printf(" %10s", t.Name);
        // The speed-up columns start at index 1, because table 0 is what the others are measured
        // against.
        for (size_t i = 1; i < tables.size(); ++i) std::printf(" %8s/p", tables[i].Name);
        std::printf("\n");
        for (const std::string& kernel : m_Order) {
            const auto& times = m_Times.at(kernel);
            std::printf("%-24s", kernel.c_str());
            for (size_t i = 0; i < tables.size(); ++i) {
                // A case that did not run, for instance under a filter, prints as 0.0.
                std::printf(" %10.1f", times.count(static_cast<int>(i)) ? times.at(static_cast<int>(i)) : 0.0);
            }
            for (size_t i = 1; i < tables.size(); ++i) {
                const int at = static_cast<int>(i);
                // 80 ns on table 0 and 20 ns on this one give 4.00x. A missing or zero time gives
                // 0.00x instead of a failed lookup or a division by zero.
                const double speedup = times.count(0) && times.count(at) && times.at(at) > 0 ? times.at(0) / times.at(at) : 0.0;
                std::printf(" %9.2fx", speedup);
            }
            std::printf("\n");
        }
    }

private:
    RunMedians m_Medians{[](const Run& run) { return run.GetAdjustedCPUTime(); }};
    std::vector<std::string> m_Order;
    // Kernel name, then table index, to median time in nanoseconds, the library's default unit,
    // which the registrations leave unchanged.
    std::map<std::string, std::map<int, double>> m_Times;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the runs: PrintTable builds its rows from the medians they leave behind.
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}
