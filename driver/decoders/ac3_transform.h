#pragma once
// Inverse transform of one AC-3 audio block: 256 coefficients to 512 time samples before windowing.

namespace ac3 {

// Whether this build carries the SSE2 twins of the decoder's portable loops (every x86-64 build does).
#ifdef __SSE2__
constexpr bool kSse2Built = true;
#else
constexpr bool kSse2Built = false;
#endif

// The loops a transform runs; all give the same values.
enum class Routines { Portable, Sse2, Avx };

// The AVX routines give the samples of each eight in the order their stores take without shuffles:
// kAvxOrder[i] is the sample at place i. Mixing and windowing work sample by sample, so they take the
// samples in that order too, with the window in it and the overlap kept in it.
constexpr int kAvxOrder[8] = {0, 2, 4, 6, 7, 5, 3, 1};
// `count` values (a multiple of 8) from the AVX order to their own, and back.
void FromAvxOrder(const double* in, double* out, int count);
void ToAvxOrder(const double* in, double* out, int count);

// Whether the AVX twins are built and the processor runs them.
bool AvxUsable();
// Whether the processor has BMI2's shifts (x86 only).
bool Bmi2Usable();

class CAc3Transform {
public:
    // Routines not built or not usable here fall back to SSE2, then to the portable loops.
    explicit CAc3Transform(Routines routines);
    // coefficients: 256 values; out: 512 samples, to be multiplied by the symmetric window, in the AVX
    // order where InAvxOrder.
    void Inverse(const double* coefficients, bool shortBlocks, double* out) const;
    bool InAvxOrder() const { return m_routines == Routines::Avx; }

    // The pre-twiddle's operands in the order the SSE2 front reads them: for each group of eight outputs
    // s and j < 4, the lanes of bit-reversed k = r[s + j] and r[s + 4 + j] side by side.
    struct FrontOrder {
        double cosines[128], sines[128];
        short offset[128];  // step x k
    };

private:
    static void BuildFrontOrder(FrontOrder& order, int n, int step, const double* cosines, const double* sines,
                                const unsigned char* reverse);
    template <class Path> void InverseWith(const double* coefficients, bool shortBlocks, double* out) const;

    Routines m_routines;
    FrontOrder m_front128, m_front64;
    double m_cos1[128], m_sin1[128];
    double m_cos2[64], m_sin2[64];
    double m_twiddles128[2 * 128];
    double m_twiddles64[2 * 64];
    unsigned char m_reverse128[128];
    unsigned char m_reverse64[64];
};

} // namespace ac3
