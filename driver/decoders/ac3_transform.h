#pragma once
// Inverse transform of one AC-3 audio block: 256 coefficients to 512 time samples before windowing.

namespace ac3 {

class CAc3Transform {
public:
    CAc3Transform();
    // coefficients: 256 values; out: 512 samples, to be multiplied by the symmetric window.
    void Inverse(const double* coefficients, bool shortBlocks, double* out) const;

private:
    // In-place inverse FFT of bit-reversed input; twiddles holds, stage after stage from size 8, the
    // cosines then the sines.
    static void Fft(double* re, double* im, int n, const double* twiddles);

    double m_cos1[128], m_sin1[128];
    double m_cos2[64], m_sin2[64];
    double m_twiddles128[2 * 128];
    double m_twiddles64[2 * 64];
    unsigned char m_reverse128[128];
    unsigned char m_reverse64[64];
};

}  // namespace ac3
