/*
 * Steers two input channels into left, centre, right and surround through a 4x2 matrix that
 * follows the signal. Audio moves in chunks of 8 frames: RunChunk applies the matrix and gathers
 * envelopes, then UpdateSteering turns those envelopes into new matrix targets, so a steering
 * decision is heard one chunk later. Decode and DeriveBackSurround both drive that pair and share
 * its filters, matrix and gains, so interleaving two streams on one object would mix their
 * histories. The test noise generator keeps separate filter state and takes only the sample rate
 * from the configuration.
 */
#include "driver/decoders/ac3_matrix_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kDownmixMinus3dB = 0.707106781;
// Nearly cancels the initial 0.7071 input gain: 0.7071 * 1.4125 = 0.9988.
constexpr double kBackGain = 1.4125375446;  // +3 dB

// Steering tables, outputs 0 left, 1 centre, 2 right, 3 surround.
constexpr double kBaseL[4] = {0.707106781, 0.5, 0, 0.707106781};
constexpr double kBaseR[4] = {0, 0.5, 0.707106781, -0.707106781};
// Corrections added to the base tables, scaled by p or q. C and B act on the left-input column, D
// and E on the right; the P set serves values from zero up, the N set negative ones. With p = 1
// and q = 0, left input reaches output 0 at 0.7071 + 0.2929 = 1, while centre gets 0.5 - 0.5 = 0
// and surround 0.7071 - 0.7071 = 0.
constexpr double kCP[4] = {0.292893218, -0.5, 0, -0.707106781};
constexpr double kDP[4] = {0, 0, 0, 0.207106781};
constexpr double kCN[4] = {0, 0, 0, 0.207106781};
constexpr double kDN[4] = {0, 0.5, -0.292893218, -0.707106781};
constexpr double kBP[4] = {-0.35355339, 0.207106781, -0.35355339, -0.207106781};
constexpr double kEP[4] = {-0.35355339, 0.207106781, -0.35355339, 0.207106781};
constexpr double kBN[4] = {0.35355339, 0, -0.35355339, 0};
constexpr double kEN[4] = {-0.35355339, 0, 0.35355339, 0};

constexpr uint16_t kNoiseSeed[20] = {0x5555, 0xBFFF, 0xA800, 0xBD00, 0xAAA0, 0xBFF4, 0xA80A, 0x1D0B, 0x5EAA, 0xB57F,
                                     0xA3D0, 0xB7AA, 0x215F, 0x6574, 0x09DA, 0xE8E1, 0x55FD, 0xBF42, 0xE8AA, 0x15BF};

}  // namespace

// The default delay of 960 frames is 20 ms at 48 kHz, and routing 0x543210 sends output k to slot
// k.
CAc3MatrixStage::CAc3MatrixStage()
    : m_outputMode(7), m_reserved(16), m_sampleRate(48000), m_lowPassOff(false), m_autobalance(true),
      m_routing(0x543210), m_outputGain(1.0), m_delay(960), m_k{}, m_ringPos(0), m_noiseIndex(0)
{
    std::memset(m_ring, 0, sizeof m_ring);
    std::memset(m_noiseState, 0, sizeof m_noiseState);
    m_noiseBp1 = m_noiseBp2 = BiquadState{};
    Reset();
}

HRESULT CAc3MatrixStage::GetConfig(MatrixStageConfig* config) const
{
    if (!config)
        return E_FAIL;
    config->OutputMode = m_outputMode;
    config->Reserved = m_reserved;
    config->SampleRate = m_sampleRate;
    config->Flags = (m_lowPassOff ? 1 : 0) | (m_autobalance ? 2 : 0);
    config->Routing = m_routing;
    config->OutputGain = 1.0f;
    // Converts the stored frame count back to milliseconds, so a delay that Configure shortened is
    // reported as shortened. The rate test avoids a division by zero.
    config->SurroundDelay = m_sampleRate > 0 ? static_cast<float>(m_delay * 1000.0 / m_sampleRate) : 0.0f;
    return S_OK;
}

HRESULT CAc3MatrixStage::Configure(const MatrixStageConfig* config)
{
    if (!config)
        return E_FAIL;
    // Runs before any member is written, so a rejected routing leaves the current configuration in
    // place.
    for (int k = 0; k < 6; ++k)
        if (((config->Routing >> (4 * k)) & 0xF) > 5)
            return E_FAIL;  // every routed slot must lie inside a six-slot frame
    m_outputMode = config->OutputMode;
    m_lowPassOff = (config->Flags & 1) != 0;
    m_autobalance = (config->Flags & 2) != 0;
    m_outputGain = config->OutputGain;
    m_reserved = config->Reserved;
    // The ring holds 2048 pairs: longer or meaningless delays are kept inside it.
    double samples = std::trunc(static_cast<double>(config->SampleRate) * config->SurroundDelay * 0.001);
    // The comparison also turns NaN into 0. The cap is 2047, not 2048, because a full 2048 pairs
    // would wrap the write position onto the read position and give no delay; 50 ms at 48 kHz asks
    // for 2400 and gets 2047.
    m_delay = samples > 0.0 ? static_cast<int>(std::min(samples, 2047.0)) : 0;
    m_sampleRate = config->SampleRate;
    if (m_sampleRate != 22050 && m_sampleRate != 32000 && m_sampleRate != 44100 && m_sampleRate != 48000)
        return E_FAIL;
    std::memset(m_ring, 0, sizeof m_ring);
    m_ringPos = 0;
    m_routing = config->Routing & 0xFFFFFF;
    Reset();
    return S_OK;
}

// Returns steering to neutral: base matrix, no glide, equal gains, empty filters. It needs
// m_sampleRate set beforehand, since the constants are derived from it, and it leaves the delay
// ring and the noise state alone.
void CAc3MatrixStage::Reset()
{
    m_gainL = m_gainR = kDownmixMinus3dB;
    m_envL = m_envR = m_envSum = m_envDiff = 0.0;
    m_slowP = m_slowQ = m_p = m_q = 0.0;
    m_hold = 0;
    m_hpL = m_bpL = m_hpR = m_bpR = m_lp = BiquadState{};
    for (int i = 0; i < 4; ++i) {
        m_matrix[i][0] = kBaseL[i];
        m_matrix[i][1] = kBaseR[i];
        m_step[i][0] = m_step[i][1] = 0.0;
    }
    LoadRateConstants();
}

bool CAc3MatrixStage::LoadRateConstants()
{
    // The 48 kHz set; other rates keep the same analog responses and time constants.
    RateConstants k48{};
    // Initialisers follow the Biquad order a1, a2, b0, b1, b2, with a0 taken as 1.
    k48.highPass = {-1.962980089, 0.963652984, 0.981658268, -1.963316537, 0.981658268};
    k48.bandPass = {-1.496169046, 0.509525449, 0.245237275, 0.0, -0.245237275};
    k48.lowPass = {-0.779970626, 0.28124186, 0.125317809, 0.250635617, 0.125317809};
    k48.envB = 0.006920388;
    k48.envA = 0.993079612;
    k48.slowU = 0.000119041;
    k48.slowT = 0.999880959;
    k48.fastB = 0.013792883;
    k48.fastA = 0.986207117;
    k48.balanceStep = 2.6754985666666676e-06;
    k48.balanceHold = 360000;
    // Rates of zero or below also take this set, which keeps the ratio below from dividing by
    // zero.
    if (m_sampleRate == 48000 || m_sampleRate <= 0) {
        m_k = k48;
        return true;
    }
    const double ratio = 48000.0 / m_sampleRate;
    auto remap = [&](const Biquad& f) {
        // Through the analog prototype: bilinear at 48 kHz back to s, then forward at the new rate.
        const double c = 96000.0, c2 = 2.0 * m_sampleRate;
        // Substituting z^-1 = (c - s) / (c + s) gives polynomials in s; n2, n1, n0 and d2, d1, d0
        // are their coefficients for s squared, s and 1. Dividing by den afterwards brings a0 back
        // to 1.
        double n2 = f.b0 - f.b1 + f.b2, n1 = 2 * c * (f.b0 - f.b2), n0 = c * c * (f.b0 + f.b1 + f.b2);
        double d2 = 1 - f.a1 + f.a2, d1 = 2 * c * (1 - f.a2), d0 = c * c * (1 + f.a1 + f.a2);
        double den = d2 * c2 * c2 + d1 * c2 + d0;
        Biquad g;
        g.b0 = (n2 * c2 * c2 + n1 * c2 + n0) / den;
        g.b1 = (-2 * n2 * c2 * c2 + 2 * n0) / den;
        g.b2 = (n2 * c2 * c2 - n1 * c2 + n0) / den;
        g.a1 = (-2 * d2 * c2 * c2 + 2 * d0) / den;
        g.a2 = (d2 * c2 * c2 - d1 * c2 + d0) / den;
        return g;
    };
    m_k.highPass = remap(k48.highPass);
    m_k.bandPass = remap(k48.bandPass);
    m_k.lowPass = remap(k48.lowPass);
    // A one-pole decay per sample becomes the decay per longer or shorter sample by raising it to
    // the rate ratio. The B or U partner must stay 1 minus it, so that a steady input settles at
    // its own level.
    m_k.envA = std::pow(k48.envA, ratio);
    m_k.envB = 1.0 - m_k.envA;
    m_k.slowT = std::pow(k48.slowT, ratio);
    m_k.slowU = 1.0 - m_k.slowT;
    m_k.fastA = std::pow(k48.fastA, ratio);
    m_k.fastB = 1.0 - m_k.fastA;
    // Both balance values count chunks, not samples. At 48 kHz there are 6000 chunks a second, so
    // the hold of 360000 lasts 60 s; at 32 kHz it becomes 240000 at 4000 a second, again 60 s.
    m_k.balanceStep = k48.balanceStep * ratio;
    m_k.balanceHold = static_cast<int>(k48.balanceHold / ratio);
    return true;
}

double CAc3MatrixStage::Run(const Biquad& f, BiquadState& s, double x)
{
    double y = f.b0 * x + f.b1 * s.x1 + f.b2 * s.x2 - f.a1 * s.y1 - f.a2 * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// Produces the outputs and advances the matrix by one step per frame. UpdateSteering has to follow
// each call, or the old steps would carry the matrix past its target.
void CAc3MatrixStage::RunChunk(const double* left, const double* right, double (*outputs)[6], int frames)
{
    for (int f = 0; f < frames; ++f) {
        double l = left[f] * m_gainL;
        double r = right[f] * m_gainR;
        for (int i = 0; i < 4; ++i) {
            outputs[f][i] = m_matrix[i][0] * l + m_matrix[i][1] * r;
            m_matrix[i][0] += m_step[i][0];
            m_matrix[i][1] += m_step[i][1];
        }
        outputs[f][4] = outputs[f][5] = 0.0;
        // Only the envelopes see these filters; the audible outputs come from the unfiltered,
        // gain-trimmed inputs. Because the trim is applied first, a balance change feeds back into
        // the next measurement.
        double cl = Run(m_k.bandPass, m_bpL, Run(m_k.highPass, m_hpL, l));
        double cr = Run(m_k.bandPass, m_bpR, Run(m_k.highPass, m_hpR, r));
        m_envL = m_k.envB * std::fabs(cl) + m_k.envA * m_envL;
        m_envR = m_k.envB * std::fabs(cr) + m_k.envA * m_envR;
        m_envSum = m_k.envB * std::fabs(kDownmixMinus3dB * (cl + cr)) + m_k.envA * m_envSum;
        m_envDiff = m_k.envB * std::fabs(kDownmixMinus3dB * (cl - cr)) + m_k.envA * m_envDiff;
    }
    if (!m_lowPassOff)
        for (int f = 0; f < frames; ++f)
            outputs[f][3] = Run(m_k.lowPass, m_lp, outputs[f][3]);
}

// Derives two controls between -1 and 1 from the envelopes. The first is positive when left is
// louder than right, the second when the sum outweighs the difference, meaning centre rather than
// surround. It then sets the glide for the next chunk and trims the input balance.
void CAc3MatrixStage::UpdateSteering()
{
    // Keeps silence neutral: with all envelopes at zero both ratios are 1 and both controls 0. It
    // also weakens steering on very faint signals.
    const double eps = 0.000397635134334321;
    double e = m_envL >= m_envR ? 1.0 - (m_envR + eps) / (m_envL + eps) : (m_envL + eps) / (m_envR + eps) - 1.0;
    double m = m_envSum >= m_envDiff ? 1.0 - (m_envDiff + eps) / (m_envSum + eps)
                                     : (m_envSum + eps) / (m_envDiff + eps) - 1.0;
    m_slowP = m_k.slowU * e + m_k.slowT * m_slowP;
    m_slowQ = m_k.slowU * m + m_k.slowT * m_slowQ;
    // Strong dominance is followed directly, weaker dominance only through the slow average. Both
    // branches smooth m_p and m_q with the same fast constants, so switching between them causes
    // no jump.
    if (std::fabs(e) > 0.495 || std::fabs(m) > 0.495) {
        m_p = m_k.fastB * e + m_k.fastA * m_p;
        m_q = m_k.fastB * m + m_k.fastA * m_q;
    } else {
        m_p = m_k.fastA * m_p + m_k.fastB * m_slowP;
        m_q = m_k.fastA * m_q + m_k.fastB * m_slowQ;
    }
    // Clamps the stored value, not just the local copy, so no negative history builds up to delay
    // a later move to the centre.
    if (m_outputMode == 3 && m_q < 0.0)
        m_q = 0.0;
    const double p = m_p, q = m_q;
    double target[4][2];
    for (int i = 0; i < 4; ++i) {
        target[i][0] = kBaseL[i] + p * (p >= 0 ? kCP[i] : kCN[i]) + q * (q >= 0 ? kBP[i] : kBN[i]);
        target[i][1] = kBaseR[i] + p * (p >= 0 ? kDP[i] : kDN[i]) + q * (q >= 0 ? kEP[i] : kEN[i]);
    }
    // Folding the targets instead of the audio lets the phantom centre glide with the rest of the
    // matrix.
    if (m_outputMode == 4 || m_outputMode == 6) {
        for (int c = 0; c < 2; ++c) {
            double share = target[1][c] * kDownmixMinus3dB;
            target[0][c] += share;
            target[2][c] += share;
            target[1][c] = 0.0;
        }
    }
    // One eighth of the distance per frame brings the matrix to its target at the end of the next
    // 8-frame chunk.
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 2; ++c)
            m_step[i][c] = (target[i][c] - m_matrix[i][c]) * 0.125;
    if (!m_autobalance)
        return;
    // Limits how far either gain is lowered. From 0.7071 it takes 60000 steps to get here, about
    // 10 s at 48 kHz.
    const double floor = 0.546576867;
    // A dominant centre should be equally loud on both sides, so a remaining lean in p is treated
    // as imbalance and the louder side is lowered. Each step moves the gains oppositely, keeping
    // their sum constant.
    if (q >= 0.71987) {
        if (p > 0.00046041 && m_gainL > floor) {
            m_gainL -= m_k.balanceStep;
            m_gainR += m_k.balanceStep;
        } else if (p < -0.00046041 && m_gainR > floor) {
            m_gainR -= m_k.balanceStep;
            m_gainL += m_k.balanceStep;
        }
        // Rearmed on every centre-heavy chunk; the gains start drifting back to equal only after
        // the hold has run out.
        m_hold = m_k.balanceHold;
    } else if (m_hold > 0) {
        --m_hold;
    } else if (m_gainL > m_gainR) {
        m_gainL -= m_k.balanceStep;
        m_gainR += m_k.balanceStep;
    } else if (m_gainR > m_gainL) {
        m_gainR -= m_k.balanceStep;
        m_gainL += m_k.balanceStep;
    }
}

// Takes its inputs from slots 0 and 2 and ignores a trailing partial frame: 64 samples make 10
// frames and return 60. In-place use works because a chunk's inputs are copied out before its
// frames are written.
LONG CAc3MatrixStage::Decode(const double* in, double* out, LONG samples)
{
    if (!in || !out || samples < 0)
        return 0;
    const int frames = static_cast<int>(samples / 6);
    const bool split = m_outputMode == 6 || m_outputMode == 7;
    for (int base = 0; base < frames; base += 8) {
        int n = std::min(8, frames - base);
        double left[8] = {}, right[8] = {};
        for (int f = 0; f < n; ++f) {
            left[f] = in[(base + f) * 6 + 0];
            right[f] = in[(base + f) * 6 + 2];
        }
        double outputs[8][6];
        // A short last chunk is still run as 8 frames, padded with zeros, because the matrix glide
        // needs all 8 steps to reach its target.
        RunChunk(left, right, outputs, 8);
        for (int f = 0; f < n; ++f) {
            double* frame = out + (base + f) * 6;
            // Slots that no output is routed to stay silent, and when two outputs name the same
            // slot the later assignment wins.
            double routed[6] = {};
            if (split) {
                routed[RouteSlot(0)] = outputs[f][0];
                routed[RouteSlot(1)] = outputs[f][1];
                routed[RouteSlot(2)] = outputs[f][2];
                // Each half of the split surround is scaled by 0.7071, so the pair together
                // carries the power of the single output.
                routed[RouteSlot(3)] = outputs[f][3] * kDownmixMinus3dB;
                routed[RouteSlot(4)] = outputs[f][3] * kDownmixMinus3dB;
                routed[RouteSlot(5)] = outputs[f][5];
            } else {
                for (int k = 0; k < 6; ++k)
                    routed[RouteSlot(k)] = outputs[f][k];
            }
            for (int s = 0; s < 6; ++s)
                frame[s] = routed[s] * m_outputGain;
        }
        UpdateSteering();
    }
    if (m_delay > 0) {
        const int r3 = RouteSlot(3), r4 = RouteSlot(4);
        for (int f = 0; f < frames; ++f) {
            double* frame = out + f * 6;
            // Positions are even and address a pair. The write goes 2 * m_delay entries ahead of
            // the read, so a value comes back m_delay frames later, across calls too.
            int store = (m_ringPos + 2 * m_delay) % kRingSize;
            m_ring[store] = frame[r3];
            m_ring[store + 1] = frame[r4];
            frame[r3] = m_ring[m_ringPos];
            frame[r4] = m_ring[m_ringPos + 1];
            m_ringPos = (m_ringPos + 2) % kRingSize;
        }
    }
    return frames * 6;
}

// Treats the surround pair as the matrix inputs: outputs 0 and 2 replace the pair, the steered
// centre becomes the back channel, and the matrix surround is dropped. Output frames are larger
// than input frames, so the buffers must not overlap.
LONG CAc3MatrixStage::DeriveBackSurround(const double* in, double* out, LONG samples, int leftSurround,
                                         int rightSurround, int backSurround)
{
    if (!in || !out || samples < 0 || leftSurround < 0 || leftSurround > 6 || rightSurround < 0 ||
        rightSurround > 6 || backSurround < 0 || backSurround > 6)
        return 0;
    // Both settings persist after the call, until Configure sets them again.
    m_outputMode = 3;
    m_autobalance = false;
    const int frames = static_cast<int>(samples / 6);
    for (int base = 0; base < frames; base += 8) {
        int n = std::min(8, frames - base);
        double left[8] = {}, right[8] = {};
        for (int f = 0; f < n; ++f) {
            left[f] = in[(base + f) * 6 + leftSurround];
            right[f] = in[(base + f) * 6 + rightSurround];
        }
        double outputs[8][6];
        RunChunk(left, right, outputs, 8);
        for (int f = 0; f < n; ++f) {
            const double* src = in + (base + f) * 6;
            double frame[7];
            for (int s = 0; s < 6; ++s)
                frame[s] = src[s];
            frame[6] = 0.0;
            frame[leftSurround] = outputs[f][0] * kBackGain;
            frame[rightSurround] = outputs[f][2] * kBackGain;
            frame[backSurround] = outputs[f][1] * kBackGain;
            double* dst = out + (base + f) * 7;
            for (int s = 0; s < 7; ++s)
                dst[s] = frame[s] * m_outputGain;
        }
        UpdateSteering();
    }
    return frames * 7;
}

// Writes the same noise to all six slots without applying the output gain. Any rate other than the
// three listed returns 0 and leaves the buffer untouched.
LONG CAc3MatrixStage::GenerateTestNoise(double* frames, LONG samples)
{
    double b0, a1, a2;
    switch (m_sampleRate) {
    case 48000: b0 = 0.110000492, a1 = -1.853442142, a2 = 0.861408063; break;
    case 44100: b0 = 0.119036715, a1 = -1.840641732, a2 = 0.850023135; break;
    case 32000: b0 = 0.159807073, a1 = -1.781312018, a2 = 0.798655704; break;
    default: return 0;
    }
    if (!frames || samples < 0)
        return 0;
    // With b1 = 0 and b2 = -b0 the filter has no gain at DC, which removes the offset of the raw
    // words.
    const Biquad band = {a1, a2, b0, 0.0, -b0};
    uint32_t word[20];
    for (int i = 0; i < 20; ++i)
        word[i] = kNoiseSeed[i];
    double* s = m_noiseState;  // u', y1'..y5', v'
    const int count = static_cast<int>(samples / 6);
    for (int f = 0; f < count; ++f) {
        int h = m_noiseIndex;
        // A 20-word shift-register recurrence: each new word is the one from 20 steps back XORed
        // with the one from 17 steps back. The seeds are 16 bits wide, so x stays between 0 and
        // 65535.
        word[h] ^= word[(h + 3) % 20];
        double x = static_cast<int32_t>(word[h]);
        m_noiseIndex = (h + 1) % 20;
        double u = 0.084 * x;
        double y1 = u - 0.995084 * s[0] + 0.997539 * s[1];
        double y2 = y1 - 0.980481 * s[1] + 0.990192 * s[2];
        double y3 = y2 - 0.924181 * s[2] + 0.961343 * s[3];
        double y4 = y3 - 0.744026 * s[3] + 0.862569 * s[4];
        double y5 = y4 - 0.306445 * s[4] + 0.553575 * s[5];
        double v = y5 + 0.085094 * s[6];
        // Saved only after the whole chain is computed, because each stage reads the previous
        // frame's input and output.
        s[0] = u, s[1] = y1, s[2] = y2, s[3] = y3, s[4] = y4, s[5] = y5, s[6] = v;
        double r = Run(band, m_noiseBp2, Run(band, m_noiseBp1, v)) * (1.0 / 32768.0);
        for (int k = 0; k < 6; ++k)
            frames[f * 6 + k] = r;
    }
    return count * 6;
}
