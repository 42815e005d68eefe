// The 1024-point real transforms (slots 120 and 121) on each kernel table beside FFTW's single-precision
// half-complex transforms of the same size (R2HC and HC2R, planned with FFTW_MEASURE).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "bench/kernel_tables.h"

namespace {

constexpr ULONG Points = 1024;

struct TransformBlocks {
    TransformBlocks()
        : Data(new (std::align_val_t{16}) float[2 * Points]), Scratch(new (std::align_val_t{16}) float[2 * Points])
    {
        for (ULONG i = 0; i < 2 * Points; ++i) {
            Data[i] = static_cast<float>(std::sin(0.37 * i) + 0.25 * std::cos(1.3 * i));
        }
    }
    ~TransformBlocks()
    {
        operator delete[](Data, std::align_val_t{16});
        operator delete[](Scratch, std::align_val_t{16});
    }
    TransformBlocks(const TransformBlocks&) = delete;
    TransformBlocks& operator=(const TransformBlocks&) = delete;
    float* Data;
    float* Scratch;
};

// The forward transform works in place, so each iteration first copies the input in; FFTW's forward
// run takes the same copy.
void KernelForward(benchmark::State& state)
{
    const BenchTable& table = BenchTables()[static_cast<size_t>(state.range(0))];
    state.SetLabel(table.Name);
    ActiveTableScope scope(table.Table);
    KernelTable k = table.Table;
    TransformBlocks b;
    std::vector<float> input(b.Data, b.Data + Points);
    for (auto _ : state) {
        std::memcpy(b.Data, input.data(), Points * sizeof(float));
        k->ForwardTransform1024(k, b.Data, b.Scratch);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(KernelForward)->DenseRange(0, static_cast<int>(BenchTables().size()) - 1);

// Forward then inverse keeps the data at its level from one iteration to the next.
void KernelRoundTrip(benchmark::State& state)
{
    const BenchTable& table = BenchTables()[static_cast<size_t>(state.range(0))];
    state.SetLabel(table.Name);
    ActiveTableScope scope(table.Table);
    KernelTable k = table.Table;
    TransformBlocks b;
    for (auto _ : state) {
        k->ForwardTransform1024(k, b.Data, b.Scratch);
        k->InverseTransform1024(k, b.Data, b.Scratch);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(KernelRoundTrip)->DenseRange(0, static_cast<int>(BenchTables().size()) - 1);

void FftwForward(benchmark::State& state)
{
    float* data = fftwf_alloc_real(Points);
    float* out = fftwf_alloc_real(Points);
    fftwf_plan plan = fftwf_plan_r2r_1d(Points, data, out, FFTW_R2HC, FFTW_MEASURE);
    std::vector<float> input(Points);
    for (ULONG i = 0; i < Points; ++i) {
        input[i] = static_cast<float>(std::sin(0.37 * i));
    }
    for (auto _ : state) {
        std::memcpy(data, input.data(), Points * sizeof(float));
        fftwf_execute(plan);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(data);
}
BENCHMARK(FftwForward);

void FftwRoundTrip(benchmark::State& state)
{
    float* data = fftwf_alloc_real(Points);
    float* spectrum = fftwf_alloc_real(Points);
    fftwf_plan forward = fftwf_plan_r2r_1d(Points, data, spectrum, FFTW_R2HC, FFTW_MEASURE);
    fftwf_plan inverse = fftwf_plan_r2r_1d(Points, spectrum, data, FFTW_HC2R, FFTW_MEASURE);
    for (ULONG i = 0; i < Points; ++i) {
        data[i] = static_cast<float>(std::sin(0.37 * i));
    }
    const float scale = 1.0f / Points;
    for (auto _ : state) {
        fftwf_execute(forward);
        fftwf_execute(inverse);
        for (ULONG i = 0; i < Points; ++i) {
            data[i] *= scale;  // the kernels' inverse is scaled by 1/N
        }
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(inverse);
    fftwf_destroy_plan(forward);
    fftwf_free(spectrum);
    fftwf_free(data);
}
BENCHMARK(FftwRoundTrip);

}  // namespace

BENCHMARK_MAIN();
