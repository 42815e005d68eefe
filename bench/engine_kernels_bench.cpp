// Cost of the conversion, mix, resampling, filter-section and FIR-mix kernels for one 128-frame
// period, through the table in use.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "driver/engine/signal_kernel_table.h"

namespace {

constexpr ULONG Period = 128;

struct Blocks {
    std::vector<float> a, b, out, work;
    std::vector<SHORT> s16, out16;
    std::vector<LONG> acc;
    std::vector<BYTE> bytes;
    RateConverterState converter{};
    Blocks() : a(4096), b(4096), out(4096), work(8 + 1 + 2 * Period), s16(4096), out16(4096), acc(4096), bytes(4 * 4096)
    {
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<float>(0.8 * std::sin(0.01 * static_cast<double>(i)));
            b[i] = static_cast<float>(0.5 * std::cos(0.03 * static_cast<double>(i)));
            s16[i] = static_cast<SHORT>(a[i] * 32767);
        }
        ResetRateConverter(converter);
    }
};

// Runs one period's call of a kernel per iteration.
template <typename Call>
void Time(benchmark::State& state, Call call)
{
    KernelTable k = ActiveSignalKernels;
    Blocks blocks;
    for (auto _ : state) {
        call(k, blocks);
        benchmark::ClobberMemory();
    }
}

constexpr LONG Step44100To48000 = 60211;  // 16.16

#define SPX_KERNEL_BENCH(name, ...)                                                          \
    void name(benchmark::State& state) { Time(state, [](KernelTable k, Blocks& b) __VA_ARGS__); } \
    BENCHMARK(name)

SPX_KERNEL_BENCH(FloatToInt16, { k->FloatToInt16(k, b.out16.data(), b.a.data(), Period); });
SPX_KERNEL_BENCH(FloatToInt24, { k->FloatToInt24(k, b.bytes.data(), b.a.data(), Period); });
SPX_KERNEL_BENCH(Int16ToFloat, { k->Int16ToFloat(k, b.out.data(), b.s16.data(), Period); });
SPX_KERNEL_BENCH(InterleaveStereo16, {
    k->InterleaveChannel16(k, b.bytes.data(), b.s16.data(), Period, 2);
    k->InterleaveChannel16(k, b.bytes.data() + 2, b.s16.data() + Period, Period, 2);
});
SPX_KERNEL_BENCH(MixScaled, { k->MixScaled(k, b.out.data(), b.a.data(), Period, 0.5f); });
SPX_KERNEL_BENCH(MixRamp, { k->MixRamp(k, b.out.data(), b.a.data(), Period, 0.25f, 0.001f); });
SPX_KERNEL_BENCH(MixScaledInt16ToInt32, { k->MixScaledInt16ToInt32(k, b.acc.data(), b.s16.data(), Period, 0x6000); });
SPX_KERNEL_BENCH(ResampleCubicFloat, {
    ResampleState16 s{Step44100To48000, 0};
    k->ResampleCubicFloat(k, b.out.data(), b.a.data() + 1, Period, &s);
});
SPX_KERNEL_BENCH(ResampleCubicInt16, {
    ResampleState16 s{Step44100To48000, 0};
    k->ResampleCubicInt16(k, b.out16.data(), b.s16.data() + 1, Period, &s);
});
SPX_KERNEL_BENCH(ResampleCubicFloatStep, {
    ResampleStateFloat s{2.0f, 0.0f};  // a 96 kHz sub-mix down to 48 kHz
    k->ResampleCubicFloatStep(k, b.out.data(), b.a.data(), Period, &s);
});
SPX_KERNEL_BENCH(UpsampleByTwoA, { k->UpsampleByTwoA(k, b.out.data(), b.a.data(), Period, &b.converter); });
SPX_KERNEL_BENCH(Resample44100To48000, {
    k->Resample44100To48000(k, b.out.data(), b.a.data(), Period, b.work.data(), &b.converter);
});
SPX_KERNEL_BENCH(Resample44100To96000, {
    k->Resample44100To96000(k, b.out.data(), b.a.data(), Period, b.work.data(), &b.converter);
});
SPX_KERNEL_BENCH(BiquadInPlace, {
    static BiquadSection s = [] {
        BiquadSection d;
        d.A1 = 1.6f; d.A2 = -0.7f; d.b0 = 0.4f; d.b1 = -0.3f; d.b2 = 0.2f;
        return d;
    }();
    k->BiquadInPlace(k, b.out.data(), Period, &s);
    k->Mix(k, b.out.data(), b.a.data(), Period);  // keeps the block from decaying to silence
});
SPX_KERNEL_BENCH(TwoPoleLowPassRamp, {
    static TwoPoleRampSection s;
    s.target = s.b == 0.3f ? 0.6f : 0.3f;  // a new coefficient every period
    k->TwoPoleLowPassRamp(k, b.out.data(), b.a.data(), Period, &s);
});
SPX_KERNEL_BENCH(TwoPoleLowPassInt16Ramp, {
    static TwoPoleRampSectionQ15 s;
    s.target = s.b == 0x2000 ? 0x5000 : 0x2000;
    k->TwoPoleLowPassInt16Ramp(k, b.out16.data(), b.s16.data(), Period, &s);
});

// The 25-tap FIR mixes read 32 samples of history in front of the block.
constexpr LONG FirHistory = 64;
FirMixState& LoadedFir(KernelTable k, const Blocks& b)
{
    static FirMixState s;
    k->LoadFirTaps(k, &s, b.s16.data() + 100, 0x6000, 13);
    s.CrossGain = 0x3000;
    return s;
}
SPX_KERNEL_BENCH(FirMixInt16, { k->FirMixInt16(k, b.acc.data(), b.s16.data() + FirHistory, Period, &LoadedFir(k, b)); });
SPX_KERNEL_BENCH(FirMixInt16Pair, {
    k->FirMixInt16Pair(k, b.acc.data(), b.acc.data() + Period, b.s16.data() + FirHistory, Period, &LoadedFir(k, b));
});
SPX_KERNEL_BENCH(FirMixInt16PairFadeIn, {
    k->FirMixInt16PairFadeIn(k, b.acc.data(), b.acc.data() + Period, b.s16.data() + FirHistory, Period, &LoadedFir(k, b));
});
SPX_KERNEL_BENCH(FirMixInt16PairFadeOut, {
    k->FirMixInt16PairFadeOut(k, b.acc.data(), b.acc.data() + Period, b.s16.data() + FirHistory, Period, &LoadedFir(k, b));
});

}  // namespace
