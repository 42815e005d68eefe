/*
 * Splits 64 samples at a time into 64 bands and rebuilds them, using one 1024-tap window both
 * ways. Analyse windows and folds the history before the DCT; Synthesise applies the DCT first and
 * then overlap-adds its windowed history. The tables are built on first use and shared. The caller
 * runs ShiftHistory after Analyse, while Synthesise shifts its own history.
 */
#include "driver/decoders/matrix_filter_bank.h"

#include <cmath>
#include <cstring>

#include "driver/decoders/dts_tables.h"

namespace matrix {
namespace {

struct Tables {
    double window[kTaps];
    double cosine[kBands][kBands];  // [k][n]
    Tables()
    {
        for (int i = 0; i < kTaps; ++i) window[i] = static_cast<double>(dts::kPrototype64[i]);
        // Long double so the table's own error stays far below the transform's.
        const long double pi = 3.141592653589793238462643383279502884L;
        for (int k = 0; k < kBands; ++k)
            for (int n = 0; n < kBands; ++n)
                cosine[k][n] = static_cast<double>(std::cos(pi / 64 * (n + 0.5L) * (k + 0.5L)));
    }
};

const Tables& T()
{
    static const Tables tables;
    return tables;
}

}  // namespace

const double* Window() { return T().window; }

// A direct product with a table: exact to rounding and small enough at 64 points.
void Dct4Size64(const double* in, double* out)
{
    const Tables& t = T();
    for (int k = 0; k < kBands; ++k) {
        double sum = 0.0;
        for (int n = 0; n < kBands; ++n) sum += in[n] * t.cosine[k][n];
        out[k] = sum;
    }
}

void Analyse(AnalysisState& st)
{
    const double* w = T().window;
    for (int k = 0; k < 128; ++k) {
        double sum = 0.0;
        for (int m = 0; m < 8; ++m) sum += st.x[128 * m + k] * w[128 * m + k];
        st.z[k] = sum;
    }
    // Folds the 128 windowed sums into 64 DCT inputs; y[0], for example, is z[0] - z[63] - z[64] -
    // z[127].
    for (int i = 0; i < kBands; ++i) st.y[i] = st.z[i] - st.z[63 - i] - st.z[64 + i] - st.z[127 - i];
    Dct4Size64(st.y, st.s);
}

void ShiftHistory(AnalysisState& st) { std::memmove(st.x, st.x + kBands, sizeof(double) * (kTaps - kBands)); }

void Synthesise(SynthesisState& st)
{
    const double* w = T().window;
    // Fills v[0..63], the slot that the shift at the end of the previous call left for the newest
    // block.
    Dct4Size64(st.o, st.v);
    for (int k = 0; k < kBands; ++k) {
        double sumA = 0.0;
        double sumB = 0.0;
        for (int m = 0; m < 8; ++m) {
            const double p = st.v[128 * m + k];
            const double q = st.v[128 * m + 63 - k];
            sumA += (p - q) * w[128 * m + k];
            sumB += (-p - q) * w[128 * m + 64 + k];
        }
        st.a[k] += sumA;
        st.b[k] += sumB;
    }
    for (int k = 0; k < kBands; ++k) st.out[k] = st.a[k] >= 0.0 ? st.a[k] + 0.5 : st.a[k] - 0.5;
    std::memmove(st.v + kBands, st.v, sizeof(double) * (kTaps - kBands));
    // b holds the half of the overlap that belongs to the next block, so it becomes the starting
    // value of a.
    std::memcpy(st.a, st.b, sizeof st.a);
    std::memset(st.b, 0, sizeof st.b);
}

}  // namespace matrix
