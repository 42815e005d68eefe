#include "driver/decoders/ac3_transform.h"

#include <cmath>

namespace ac3 {

namespace {
constexpr double kPi = 3.14159265358979323846;

void BuildReverse(unsigned char* table, int log2n)
{
    int n = 1 << log2n;
    for (int i = 0; i < n; ++i) {
        int r = 0;
        for (int b = 0; b < log2n; ++b)
            if (i & (1 << b))
                r |= 1 << (log2n - 1 - b);
        table[i] = static_cast<unsigned char>(r);
    }
}
}  // namespace

CAc3Transform::CAc3Transform()
{
    for (int k = 0; k < 128; ++k) {
        m_cos1[k] = -std::cos(2.0 * kPi * (8 * k + 1) / 4096.0);
        m_sin1[k] = -std::sin(2.0 * kPi * (8 * k + 1) / 4096.0);
    }
    for (int k = 0; k < 64; ++k) {
        m_cos2[k] = -std::cos(2.0 * kPi * (8 * k + 1) / 2048.0);
        m_sin2[k] = -std::sin(2.0 * kPi * (8 * k + 1) / 2048.0);
    }
    for (int k = 0; k < 64; ++k) {
        m_fftCos128[k] = std::cos(2.0 * kPi * k / 128.0);
        m_fftSin128[k] = std::sin(2.0 * kPi * k / 128.0);
    }
    for (int k = 0; k < 32; ++k) {
        m_fftCos64[k] = std::cos(2.0 * kPi * k / 64.0);
        m_fftSin64[k] = std::sin(2.0 * kPi * k / 64.0);
    }
    BuildReverse(m_reverse128, 7);
    BuildReverse(m_reverse64, 6);
}

// In-place inverse FFT (positive exponent), radix 2; the input is in bit-reversed order.
void CAc3Transform::Fft(double* re, double* im, int log2n, const double* cosTable, const double* sinTable,
                        const unsigned char* reverse)
{
    (void)reverse;
    int n = 1 << log2n;
    for (int size = 2; size <= n; size <<= 1) {
        int half = size >> 1;
        int step = n / size;
        for (int start = 0; start < n; start += size) {
            for (int k = 0; k < half; ++k) {
                double c = cosTable[k * step], s = sinTable[k * step];
                int a = start + k, b = a + half;
                double tr = re[b] * c - im[b] * s;
                double ti = re[b] * s + im[b] * c;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

void CAc3Transform::Inverse(const double* x, bool shortBlocks, double* u) const
{
    if (!shortBlocks) {
        double re[128], im[128];
        for (int k = 0; k < 128; ++k) {
            double a = x[255 - 2 * k], b = x[2 * k];
            int r = m_reverse128[k];
            re[r] = a * m_cos1[k] - b * m_sin1[k];
            im[r] = b * m_cos1[k] + a * m_sin1[k];
        }
        Fft(re, im, 7, m_fftCos128, m_fftSin128, m_reverse128);
        double yr[128], yi[128];
        for (int n = 0; n < 128; ++n) {
            yr[n] = re[n] * m_cos1[n] - im[n] * m_sin1[n];
            yi[n] = im[n] * m_cos1[n] + re[n] * m_sin1[n];
        }
        for (int n = 0; n < 64; ++n) {
            u[2 * n] = -yi[64 + n];
            u[2 * n + 1] = yr[63 - n];
            u[128 + 2 * n] = -yr[n];
            u[128 + 2 * n + 1] = yi[127 - n];
            u[256 + 2 * n] = -yr[64 + n];
            u[256 + 2 * n + 1] = yi[63 - n];
            u[384 + 2 * n] = yi[n];
            u[384 + 2 * n + 1] = -yr[127 - n];
        }
        return;
    }
    double y1r[64], y1i[64], y2r[64], y2i[64];
    for (int half = 0; half < 2; ++half) {
        double re[64], im[64];
        for (int k = 0; k < 64; ++k) {
            double a = x[2 * (127 - 2 * k) + half], b = x[2 * (2 * k) + half];
            int r = m_reverse64[k];
            re[r] = a * m_cos2[k] - b * m_sin2[k];
            im[r] = b * m_cos2[k] + a * m_sin2[k];
        }
        Fft(re, im, 6, m_fftCos64, m_fftSin64, m_reverse64);
        double* yr = half ? y2r : y1r;
        double* yi = half ? y2i : y1i;
        for (int n = 0; n < 64; ++n) {
            yr[n] = re[n] * m_cos2[n] - im[n] * m_sin2[n];
            yi[n] = im[n] * m_cos2[n] + re[n] * m_sin2[n];
        }
    }
    for (int n = 0; n < 64; ++n) {
        u[2 * n] = -y1i[n];
        u[2 * n + 1] = y1r[63 - n];
        u[128 + 2 * n] = -y1r[n];
        u[128 + 2 * n + 1] = y1i[63 - n];
        u[256 + 2 * n] = -y2r[n];
        u[256 + 2 * n + 1] = y2i[63 - n];
        u[384 + 2 * n] = y2i[n];
        u[384 + 2 * n + 1] = -y2r[63 - n];
    }
}

}  // namespace ac3
