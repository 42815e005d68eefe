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
// Stages from size 8 up: for each, the cosines then the sines of e^(+j 2 pi k / size), k < size / 2.
void BuildTwiddles(double* table, int n)
{
    for (int size = 8; size <= n; size <<= 1) {
        for (int k = 0; k < size / 2; ++k)
            *table++ = std::cos(2.0 * kPi * k / size);
        for (int k = 0; k < size / 2; ++k)
            *table++ = std::sin(2.0 * kPi * k / size);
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
    BuildTwiddles(m_twiddles128, 128);
    BuildTwiddles(m_twiddles64, 64);
    BuildReverse(m_reverse128, 7);
    BuildReverse(m_reverse64, 6);
}

void CAc3Transform::Fft(double* re, double* im, int n, const double* twiddles)
{
    // Sizes 2 and 4 together: their twiddles are 1 and +j.
    for (int s = 0; s < n; s += 4) {
        double r0 = re[s] + re[s + 1], i0 = im[s] + im[s + 1];
        double r1 = re[s] - re[s + 1], i1 = im[s] - im[s + 1];
        double r2 = re[s + 2] + re[s + 3], i2 = im[s + 2] + im[s + 3];
        double r3 = re[s + 2] - re[s + 3], i3 = im[s + 2] - im[s + 3];
        re[s] = r0 + r2, im[s] = i0 + i2;
        re[s + 2] = r0 - r2, im[s + 2] = i0 - i2;
        // (r3 + j i3) x j = -i3 + j r3
        re[s + 1] = r1 - i3, im[s + 1] = i1 + r3;
        re[s + 3] = r1 + i3, im[s + 3] = i1 - r3;
    }
    for (int size = 8; size <= n; size <<= 1) {
        const int half = size >> 1;
        for (int start = 0; start < n; start += size) {
            double* ar = re + start;
            double* ai = im + start;
            double* br = ar + half;
            double* bi = ai + half;
            const double* cosines = twiddles;
            const double* sines = twiddles + half;
            for (int k = 0; k < half; ++k) {
                double c = cosines[k], s = sines[k];
                double tr = br[k] * c - bi[k] * s;
                double ti = br[k] * s + bi[k] * c;
                br[k] = ar[k] - tr;
                bi[k] = ai[k] - ti;
                ar[k] += tr;
                ai[k] += ti;
            }
        }
        twiddles += size;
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
        Fft(re, im, 128, m_twiddles128);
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
        Fft(re, im, 64, m_twiddles64);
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
