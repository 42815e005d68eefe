// The block's downmix matrix and gains: CAc3Decoder::BuildMatrix chooses the matrix of the stream's
// coding mode for the output mode, CAc3Decoder::ComputeGains the dynamic range and dialogue gains.
#include <cmath>
#include <cstring>

#include "driver/decoders/ac3_decoder.h"

namespace {
namespace downmix {

constexpr double kCentreMix[4] = {0.707106781, 0.594603557, 0.5, 0.594603557};
constexpr double kSurroundMix[4] = {0.707106781, 0.5, 0.0, 0.5};
constexpr double kAnnexLevel[8] = {1.414213562, 1.189207115, 1.0, 0.840896415, 0.707106781, 0.594603557, 0.5, 0.0};
constexpr double kAnnexNorm[8] = {0.5, 0.594603557, 0.707106781, 0.840896415, 1, 1, 1, 1};
constexpr double kMinus3dB = 0.707106781;
// The karaoke pans' constant is written to this precision.
constexpr double kKaraokePi = 3.14159265358;

// Karaoke presets: {V1 level, V1 pan, V2 level, V2 pan, M level, M pan}.
constexpr double kKaraoke[4][6] = {{0, 0, 0, 0, 1, 0}, {1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 1, 0}, {1, 1, 1, -1, 1, 0}};

enum { L = 0, C = 1, R = 2, LS = 3, RS = 4, LFE = 5 };
using Matrix = double[6][6];

// Fronts and surrounds of an output mode or of an audio coding mode.
struct Layout {
    int fronts, surrounds;
};
Layout OutputLayout(int mode)
{
    return {mode == 1 ? 1 : (mode == 3 || mode == 5 || mode == 7) ? 3 : 2,
            (mode == 4 || mode == 5) ? 1 : (mode >= 6) ? 2 : 0};
}
Layout StreamLayout(int acmod)
{
    return {acmod == 1 ? 1 : (acmod & 1) ? 3 : 2, (acmod == 4 || acmod == 5) ? 1 : acmod >= 6 ? 2 : 0};
}

// Dual mono: the channel or channels the dual-mono option picks, to one, two or three fronts.
void DualMono(Matrix& M, int outFronts, LONG option)
{
    if (outFronts == 1) {
        if (option == 1)
            M[C][L] = 1.0;
        else if (option == 2)
            M[C][R] = 1.0;
        else
            M[C][L] = M[C][R] = 0.5;
    } else if (outFronts == 2) {
        if (option == 0)
            M[L][L] = M[R][R] = 1.0;
        else if (option == 1)
            M[L][L] = M[R][L] = 0.5;
        else if (option == 2)
            M[L][R] = M[R][R] = 0.5;
        else
            M[L][L] = M[R][L] = M[L][R] = M[R][R] = 0.5;
    } else {
        if (option == 0)
            M[L][L] = M[R][R] = 1.0;
        else if (option == 1)
            M[C][L] = 1.0;
        else if (option == 2)
            M[C][R] = 1.0;
        else
            M[C][L] = M[C][R] = 0.5;
    }
}

// A karaoke stream: the melody and the two voices of preset k panned into the fronts.
void Karaoke(Matrix& M, int outFronts, const double* k)
{
    struct Part {
        int from;
        double level, pan;
    } parts[3] = {{C, k[4], k[5]}, {LS, k[0], k[1]}, {RS, k[2], k[3]}};
    const double pi = kKaraokePi;
    if (outFronts == 1) {
        M[C][L] = M[C][R] = kMinus3dB;
        M[C][C] = k[4];
        M[C][LS] = k[0] * kMinus3dB;
        M[C][RS] = k[2] * kMinus3dB;
        return;
    }
    M[L][L] = M[R][R] = 1.0;
    for (const Part& p : parts) {
        if (outFronts == 2) {
            M[L][p.from] += p.level * std::sin((1 - p.pan) * pi / 4);
            M[R][p.from] += p.level * std::sin((1 + p.pan) * pi / 4);
        } else if (p.pan < 0) {
            // Constant power between the centre and the left.
            M[L][p.from] += p.level * std::sin(-p.pan * pi / 2);
            M[C][p.from] += p.level * std::cos(p.pan * pi / 2);
        } else {
            M[R][p.from] += p.level * std::sin(p.pan * pi / 2);
            M[C][p.from] += p.level * std::cos(p.pan * pi / 2);
        }
    }
}

// Output mode 0, two channels with the surrounds in antiphase; `lev`, `norm` and `sur` from the stream's
// extended levels where it carries them.
void SurroundCompatible(Matrix& M, Layout in, double lev, double norm, double sur)
{
    if (in.fronts == 1) {
        M[L][C] = M[R][C] = kMinus3dB;
    } else if (in.fronts == 2) {
        M[L][L] = M[R][R] = 1.0;
    } else {
        M[L][L] = M[R][R] = norm;
        M[L][C] = M[R][C] = lev * norm;
        sur *= norm;
    }
    if (in.surrounds == 1) {
        M[L][LS] = -sur;
        M[R][LS] = sur;
    } else if (in.surrounds == 2) {
        M[L][LS] = M[L][RS] = -sur;
        M[R][LS] = M[R][RS] = sur;
    }
}

// Output mode 1, mono.
void Mono(Matrix& M, Layout in, double cmix, double smix)
{
    if (in.fronts == 1) {
        M[C][C] = 1.0;
    } else {
        M[C][L] = M[C][R] = 0.5;
        if (in.fronts == 3)
            M[C][C] = cmix * 0.5;
    }
    if (in.surrounds == 1)
        M[C][LS] = smix * 0.5;
    else if (in.surrounds == 2)
        M[C][LS] = M[C][RS] = smix * 0.5;
}

// Output mode 2, plain stereo; with extended levels (`annex`) the centre's level and norm are the
// loroc code's and the surrounds' level `z` the loros code's.
void Stereo(Matrix& M, Layout in, double cmix, double z, bool annex, int loroc)
{
    if (in.fronts == 1) {
        M[L][C] = M[R][C] = kMinus3dB;
    } else if (in.fronts == 2) {
        M[L][L] = M[R][R] = 1.0;
    } else if (annex) {
        const double norm = kAnnexNorm[loroc];
        M[L][L] = M[R][R] = norm;
        M[L][C] = M[R][C] = kAnnexLevel[loroc] * norm;
        z *= norm;
    } else {
        M[L][L] = M[R][R] = 1.0;
        M[L][C] = M[R][C] = cmix;
    }
    if (in.surrounds == 1) {
        M[L][LS] = M[R][LS] = z * kMinus3dB;
    } else if (in.surrounds == 2) {
        M[L][LS] = z;
        M[R][RS] = z;
    }
}

// Output modes 3 and up: the fronts and surrounds the output has, the others folded into them.
void Discrete(Matrix& M, Layout out, Layout in, double cmix, double smix)
{
    if (out.fronts == 3) {
        if (in.fronts == 1) {
            M[C][C] = 1.0;
        } else {
            M[L][L] = M[R][R] = 1.0;
            if (in.fronts == 3)
                M[C][C] = 1.0;
        }
    } else {
        if (in.fronts == 1) {
            M[L][C] = M[R][C] = kMinus3dB;
        } else {
            M[L][L] = M[R][R] = 1.0;
            if (in.fronts == 3)
                M[L][C] = M[R][C] = cmix;
        }
    }
    if (out.surrounds == 0) {
        if (in.surrounds == 1) {
            M[L][LS] = M[R][LS] = smix * kMinus3dB;
        } else if (in.surrounds == 2) {
            M[L][LS] = smix;
            M[R][RS] = smix;
        }
    } else if (out.surrounds == 1) {
        if (in.surrounds == 1)
            M[LS][LS] = 1.0;
        else if (in.surrounds == 2)
            M[LS][LS] = M[LS][RS] = smix;
    } else {
        if (in.surrounds == 1) {
            M[LS][LS] = M[RS][LS] = kMinus3dB;
        } else if (in.surrounds == 2) {
            M[LS][LS] = M[RS][RS] = 1.0;
        }
    }
}

}  // namespace downmix
}  // namespace

void CAc3Decoder::BuildMatrix()
{
    using namespace downmix;
    std::memset(m_matrix, 0, sizeof m_matrix);
    Matrix& M = m_matrix;
    const int mode = m_effectiveMode;
    const Layout out = OutputLayout(mode);
    const double cmix = kCentreMix[m_cmixlev];
    const double smix = kSurroundMix[m_surmixlev];
    const bool annex = m_xbsi1 && m_acmod >= 3;

    if (m_lfeon && m_lfeOutput)
        M[LFE][LFE] = 1.0;

    if (m_acmod == 0) {
        DualMono(M, out.fronts, m_dualMono);
        return;
    }
    if (m_karaokeStream) {
        Karaoke(M, out.fronts, kKaraoke[m_karaoke]);
        return;
    }
    const Layout in = StreamLayout(m_acmod);
    if (mode == 0) {
        SurroundCompatible(M, in, annex ? kAnnexLevel[m_ltrtc] : kMinus3dB, annex ? kAnnexNorm[m_ltrtc] : 1.0,
                           annex ? kAnnexLevel[m_ltrts] : kMinus3dB);
    } else if (mode == 1) {
        Mono(M, in, cmix, smix);
    } else if (mode == 2) {
        Stereo(M, in, cmix, annex ? kAnnexLevel[m_loros] : smix, annex, m_loroc);
    } else {
        Discrete(M, out, in, cmix, smix);
    }
}

double CAc3Decoder::StepGain(double s) const
{
    double whole = std::floor(s);
    return std::ldexp(1.0 + (s - whole), static_cast<int>(whole) + 1) / 2.0;
}

void CAc3Decoder::ComputeGains()
{
    m_headroom = m_karaokeStream;
    for (int o = 0; o < 6 && !m_headroom; ++o) {
        double sum = 0.0;
        for (int i = 0; i < 6; ++i)
            sum += std::fabs(m_matrix[o][i]);
        m_headroom = sum > 1.0;
    }
    const double offset = 7509.0 / 4096.0;
    for (int set = 0; set < 2; ++set) {
        double dyn = m_dynrng[set] / 32.0;
        double compr = m_compr[set] / 16.0;
        double s;
        switch (m_drcMode) {
        case 3:
            if (!m_compre[set])
                s = dyn - (m_headroom ? offset : 0.0);
            else if (m_compr[set] == 0)
                s = dyn + offset;
            else
                s = compr + offset;
            break;
        case 2:
            if (m_dynrng[set] > 0)
                s = dyn * m_boostScale;
            else
                s = m_headroom ? dyn : dyn * m_cutScale;
            break;
        default:
            s = dyn * (m_dynrng[set] > 0 ? m_boostScale : m_cutScale) - (m_headroom ? offset : 0.0);
            break;
        }
        double dialogue = 1.0;
        if (m_drcMode != 0 && m_dialnorm[set] >= 1 && m_dialnorm[set] <= 31)
            dialogue = std::pow(2.0, (m_dialnorm[set] - 31) / 6.0);
        m_gain[set] = m_outputScale * StepGain(s) * dialogue;
    }
}
