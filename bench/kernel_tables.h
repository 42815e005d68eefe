#pragma once
// The kernel tables the engine benchmarks set side by side, and a scope that runs a benchmark on
// one of them as the render thread would: the table active and its float mode entered.
#include <xmmintrin.h>

#include <vector>

#include "driver/engine/portable_kernels.h"
#include "driver/engine/simd_kernels.h"

struct BenchTable {
    const char* Name;
    KernelTable Table;
};

// Indexed by a benchmark's table argument.
inline const std::vector<BenchTable>& BenchTables()
{
    static const std::vector<BenchTable> tables = {
        {"portable", &PortableKernels},
#if SPX_SIMD_KERNELS
        {"simd", &SimdKernels},
        {"simd2", &SimdKernels2},
#endif
    };
    return tables;
}

class ActiveTableScope {
public:
    explicit ActiveTableScope(KernelTable k) : m_Saved(ActiveSignalKernels), m_Csr(_mm_getcsr())
    {
        ActiveSignalKernels = k;
        k->EnterFloatMode(k);
    }
    ~ActiveTableScope()
    {
        _mm_setcsr(m_Csr);
        ActiveSignalKernels = m_Saved;
    }
    ActiveTableScope(const ActiveTableScope&) = delete;
    ActiveTableScope& operator=(const ActiveTableScope&) = delete;

private:
    KernelTable m_Saved;
    unsigned m_Csr;
};
