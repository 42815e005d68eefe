// Cost of the conversion, mix and resampling kernels for one 128-frame period, through the
// table in use.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "driver/engine/signal_kernel_table.h"

namespace {

constexpr ULONG Period = 128;

struct Blocks {
    std::vector<float> a, b, c;
    std::vector<SHORT> s16;
    std::vector<BYTE> bytes;
    Blocks() : a(4096), b(4096), c(4096), s16(4096), bytes(4 * 4096)
    {
        for (size_t i = 0; i < a.size(); ++i) {
            a[i] = static_cast<float>(0.8 * std::sin(0.01 * static_cast<double>(i)));
            b[i] = static_cast<float>(0.5 * std::cos(0.03 * static_cast<double>(i)));
            s16[i] = static_cast<SHORT>(a[i] * 32767);
        }
    }
};

void FloatToInt16(benchmark::State& state)
{
    KernelTable k = ActiveSignalKernels;
    Blocks blocks;
    for (auto _ : state) {
        k->FloatToInt16(k, blocks.s16.data(), blocks.a.data(), Period);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FloatToInt16);

void FloatToInt24(benchmark::State& state)
{
    KernelTable k = ActiveSignalKernels;
    Blocks blocks;
    for (auto _ : state) {
        k->FloatToInt24(k, blocks.bytes.data(), blocks.a.data(), Period);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FloatToInt24);

void Int16ToFloat(benchmark::State& state)
{
    KernelTable k = ActiveSignalKernels;
    Blocks blocks;
    for (auto _ : state) {
        k->Int16ToFloat(k, blocks.c.data(), blocks.s16.data(), Period);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Int16ToFloat);

void InterleaveStereo16(benchmark::State& state)
{
    KernelTable k = ActiveSignalKernels;
    Blocks blocks;
    for (auto _ : state) {
        k->InterleaveChannel16(k, blocks.bytes.data(), blocks.s16.data(), Period, 2);
        k->InterleaveChannel16(k, blocks.bytes.data() + 2, blocks.s16.data() + Period, Period, 2);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(InterleaveStereo16);

void MixScaled(benchmark::State& state)
{
    KernelTable k = ActiveSignalKernels;
    Blocks blocks;
    for (auto _ : state) {
        k->MixScaled(k, blocks.c.data(), blocks.a.data(), Period, 0.5f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(MixScaled);

void MixRamp(benchmark::State& state)
{
    KernelTable k = ActiveSignalKernels;
    Blocks blocks;
    for (auto _ : state) {
        k->MixRamp(k, blocks.c.data(), blocks.a.data(), Period, 0.25f, 0.001f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(MixRamp);

void MixScaledInt16ToInt32(benchmark::State& state)
{
    KernelTable k = ActiveSignalKernels;
    Blocks blocks;
    std::vector<LONG> acc(Period);
    for (auto _ : state) {
        k->MixScaledInt16ToInt32(k, acc.data(), blocks.s16.data(), Period, 0x6000);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(MixScaledInt16ToInt32);

void ResampleCubicFloat(benchmark::State& state)
{
    KernelTable k = ActiveSignalKernels;
    Blocks blocks;
    for (auto _ : state) {
        ResampleState16 s{60211, 0};  // 44.1 -> 48 kHz
        k->ResampleCubicFloat(k, blocks.c.data(), blocks.a.data() + 1, Period, &s);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ResampleCubicFloat);

void ResampleCubicInt16(benchmark::State& state)
{
    KernelTable k = ActiveSignalKernels;
    Blocks blocks;
    std::vector<SHORT> out(Period);
    for (auto _ : state) {
        ResampleState16 s{60211, 0};
        k->ResampleCubicInt16(k, out.data(), blocks.s16.data() + 1, Period, &s);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ResampleCubicInt16);

void ResampleCubicFloatStep(benchmark::State& state)
{
    KernelTable k = ActiveSignalKernels;
    Blocks blocks;
    for (auto _ : state) {
        ResampleStateFloat s{2.0f, 0.0f};  // 96 -> 48 kHz sub-mix
        k->ResampleCubicFloatStep(k, blocks.c.data(), blocks.a.data(), Period, &s);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ResampleCubicFloatStep);

void UpsampleByTwoA(benchmark::State& state)
{
    KernelTable k = ActiveSignalKernels;
    Blocks blocks;
    RateConverterState s;
    ResetRateConverter(s);
    for (auto _ : state) {
        k->UpsampleByTwoA(k, blocks.c.data(), blocks.a.data(), Period, &s);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(UpsampleByTwoA);

void Resample44100To48000(benchmark::State& state)
{
    KernelTable k = ActiveSignalKernels;
    Blocks blocks;
    std::vector<float> work(8 + 1 + 2 * Period);
    RateConverterState s;
    ResetRateConverter(s);
    for (auto _ : state) {
        k->Resample44100To48000(k, blocks.c.data(), blocks.a.data(), Period, work.data(), &s);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Resample44100To48000);

void Resample44100To96000(benchmark::State& state)
{
    KernelTable k = ActiveSignalKernels;
    Blocks blocks;
    std::vector<float> work(8 + 1 + 2 * Period);
    RateConverterState s;
    ResetRateConverter(s);
    for (auto _ : state) {
        k->Resample44100To96000(k, blocks.c.data(), blocks.a.data(), Period, work.data(), &s);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Resample44100To96000);

}  // namespace
