/*
 * Turns a stereo pair into up to six channels, 64 samples at a time. Outside mode 5 the processing
 * methods fill m_staging and call ProcessBlock, which splits both inputs into bands, tracks their
 * levels, lets ComputeSteering turn the balance into matrix coefficients, and synthesises the
 * outputs. Filter histories, envelopes, smoothed steering and leftover input bytes live in the
 * object from one call to the next. A new object has zero weights, threshold and grid, so Reset or
 * a successful SetParameter has to run before audio.
 */
#include "driver/decoders/matrix_decoder.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kHalfRoot = 0.7071067623730956;

// Steering works on 16 groups that widen with frequency. Each start must equal the previous start
// plus the previous size; the assertion below checks only the end, 52 + 12 = 64.
constexpr int kGroupSize[16] = {1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 8, 8, 8, 12};
constexpr int kGroupStart[16] = {0, 1, 2, 3, 4, 6, 8, 10, 12, 16, 20, 24, 28, 36, 44, 52};
static_assert(kGroupStart[15] + kGroupSize[15] == matrix::kBands);

// Rows r = 3i + j: i the centre/surround corner (cs +1, 0, -1), j the left/right corner (lr +1, 0, -1).
// Columns: L.l L.r Ctr.l Ctr.r R.l R.r Ls.l Ls.r Bk.l Bk.r Rs.l Rs.r.
constexpr double kGridA[9][12] = {
    {0.86, -0.254, 0.354, 0.354, -0.254, 0.254, 0.354, -0.354, 0, 0, 0, 0},
    {0.354, -0.354, 0.707, 0.707, -0.354, 0.354, 0.25, -0.25, 0, 0, 0.25, -0.25},
    {0.254, -0.254, 0.354, 0.354, -0.254, 0.86, 0, 0, 0, 0, 0.354, -0.354},
    {1.0, 0, 0, 0.5, 0, 0.707, 0, -0.7, 0, 0, 0, 0},
    {0.707, 0, 0.5, 0.5, 0, 0.707, 0.5, -0.5, 0, 0, 0.5, -0.5},
    {0.707, 0, 0.5, 0, 0, 1.0, 0, 0, 0, 0, 0.7, 0},
    {0.346, 0.154, 0, 0.25, 0.154, 0.154, 0.997, -0.997, 0, 0, 0, 0},
    {0.154, 0.154, 0.25, 0.25, 0.154, 0.154, 0.707, -0.707, 0, 0, 0.707, -0.707},
    {0.154, 0.154, 0.25, 0, 0.154, 0.346, 0, 0, 0, 0, 0.997, -0.997},
};
// Same layout as kGridA, but columns 8 and 9 feed the back surround. Reset picks it for modes 0
// and 4, the modes in which ProcessBlock synthesises that channel.
constexpr double kGridB[9][12] = {
    {0.86, -0.254, 0.354, 0.354, -0.254, 0.254, 0.325, -0.335, 0.14, -0.14, 0, 0},
    {0.354, -0.354, 0.707, 0.707, -0.354, 0.354, 0.176, -0.176, 0.25, -0.25, 0.176, -0.176},
    {0.254, -0.254, 0.354, 0.354, -0.254, 0.86, 0, 0, 0.14, -0.14, 0.325, -0.325},
    {1.0, 0, 0, 0.5, 0, 0.707, 0, -0.65, 0, -0.275, 0, 0},
    {0.707, 0, 0.5, 0.5, 0, 0.707, 0.265, -0.265, 0.6, -0.6, 0.265, -0.265},
    {0.707, 0, 0.5, 0, 0, 1.0, 0, 0, 0.275, 0, 0.65, 0},
    {0.346, 0.254, 0, 0.25, 0.154, 0.154, 0.997, -0.997, 0, 0, 0, 0},
    {0.154, 0.154, 0.25, 0.25, 0.154, 0.154, 0.22, -0.22, 0.95, -0.95, 0.22, -0.22},
    {0.154, 0.154, 0.25, 0, 0.154, 0.346, 0, 0, 0, 0, 0.997, -0.997},
};

// Bilinear lookup of one coefficient, with x the left/right and y the centre/surround position,
// both in -1..1. Their signs pick one of four grid squares; p and q interpolate along its two rows
// and y blends them. For kGridA column 0 at x = y = 0.5, p = 0.607, q = 0.8535 and the result is
// 0.73025.
double Interpolate(const double (*grid)[12], int column, double x, double y)
{
    auto g = [&](int row) { return grid[row][column]; };
    if (x >= 0 && y >= 0) {
        const double p = g(1) - (g(1) - g(0)) * x;
        const double q = g(4) - (g(4) - g(3)) * x;
        return (p - q) * y + q;
    }
    if (x < 0 && y >= 0) {
        const double t = x + 1;
        const double p = g(2) - (g(2) - g(1)) * t;
        const double q = g(5) - (g(5) - g(4)) * t;
        return (p - q) * y + q;
    }
    if (x >= 0 && y < 0) {
        const double p = g(4) - (g(4) - g(3)) * x;
        const double q = g(7) - (g(7) - g(6)) * x;
        return (p - q) * (y + 1) + q;
    }
    const double t = x + 1;
    const double p = g(5) - (g(5) - g(4)) * t;
    const double q = g(8) - (g(8) - g(7)) * t;
    return (p - q) * (y + 1) + q;
}

int32_t ReadSample(const BYTE* p, int bytes)
{
    switch (bytes) {
    case 1: return static_cast<int8_t>(p[0]);
    case 2: return static_cast<int16_t>(p[0] | (p[1] << 8));
    case 3: {
        const uint32_t u = p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16);
        // Moving the 24-bit value to the top and shifting back extends its sign: FF FF FF becomes
        // 0xFFFFFF00 and then -1.
        return static_cast<int32_t>(u << 8) >> 8;
    }
    default:
        return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
    }
}

// Nearest, ties to even, saturated to the width: an overload clips instead of wrapping into a click.
void WriteSample(BYTE* p, int bytes, double value)
{
    // For 2 bytes top is 32768, so 40000 is stored as 32767 and -40000 as -32768. The limits and
    // the NaN test must precede the integer cast, which is undefined for values that do not fit.
    const double top = std::ldexp(1.0, 8 * bytes - 1);
    double r = std::nearbyint(value);
    if (std::isnan(r)) r = 0.0;
    if (r > top - 1) r = top - 1;
    if (r < -top) r = -top;
    const uint32_t u = static_cast<uint32_t>(static_cast<int64_t>(r));
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<BYTE>(u >> (8 * i));
}

}  // namespace

// The reference count starts at 0 and QueryInterface raises it to 1, which the caller gives back
// with Release. The channel counts stay 0, so Process refuses to run until both are set.
HRESULT CreateMatrixDecoder(CMatrixDecoder** decoder)
{
    if (!decoder) return E_POINTER;
    CMatrixDecoder* object = new CMatrixDecoder;
    if (!object) return E_FAIL;
    object->m_mode = 4;
    object->m_inputBytes = 2;
    object->m_outputBytes = 2;
    return object->QueryInterface(GUID{}, reinterpret_cast<void**>(decoder));
}

CMatrixDecoder::~CMatrixDecoder() { DriverFree(m_carryHeap); }

HRESULT CMatrixDecoder::QueryInterface(const GUID&, void** object)
{
    if (!object) return E_POINTER;
    *object = this;
    AddRef();
    return S_OK;
}

ULONG CMatrixDecoder::AddRef() { return ++m_refCount; }

ULONG CMatrixDecoder::Release()
{
    if (--m_refCount != 0) return m_refCount;
    delete this;
    return 0;
}

void CMatrixDecoder::DropCarry()
{
    DriverFree(m_carryHeap);
    m_carryHeap = nullptr;
    m_carryLength = 0;
    std::memset(m_carryInline, 0, sizeof m_carryInline);
    m_carryHeld = false;
}

// Threshold and grid depend on m_mode, so SetParameter stores the mode before calling this. The
// synthesis histories are not touched here; SetParameter clears them itself.
HRESULT CMatrixDecoder::Reset()
{
    DropCarry();
    m_halfCentre = 0.5f;
    // Each weight and its memory add up to 1, so a constant input settles at its own value and
    // smoothed positions stay within -1..1. A weight of 0.2 reacts over about 5 blocks, 0.008 over
    // about 125.
    m_envWeight = 0.45;
    m_envMemory = 0.55;
    m_slowWeight = 0.008;
    m_slowMemory = 0.992;
    m_fastWeight = 0.2;
    m_fastMemory = 0.8;
    m_midWeight = 0.08;
    m_midMemory = 0.92;
    m_threshold = 0.45;
    if (m_mode == 3 || m_mode == 4) m_threshold = 0.98;
    std::memset(m_lr, 0, sizeof m_lr);
    std::memset(m_cs, 0, sizeof m_cs);
    for (double* s : {m_slowLr, m_slowCs, m_fastLr, m_fastCs, m_midLr, m_surCs}) std::memset(s, 0, sizeof m_lr);
    std::memset(m_groupEnv, 0, sizeof m_groupEnv);
    std::memset(m_bandEnv, 0, sizeof m_bandEnv);
    // The transform's table is built once per process (see the filter bank), nothing to rebuild here.
    if (m_mode == 5) return S_OK;
    std::memcpy(m_grid, (m_mode == 0 || m_mode == 4) ? kGridB : kGridA, sizeof m_grid);
    std::memset(m_analysis[0].x, 0, sizeof m_analysis[0].x);
    std::memset(m_analysis[1].x, 0, sizeof m_analysis[1].x);
    return S_OK;
}

LONG CMatrixDecoder::Parameter(LONG id) const
{
    switch (id) {
    case kMode: return m_mode;
    case kInputBytes: return m_inputBytes;
    case kOutputBytes: return m_outputBytes;
    case kInputChannels: return m_inputChannels;
    case kOutputChannels: return m_outputChannels;
    default: return -1;
    }
}

// A value out of range is replaced by a default, not refused: mode 9 becomes 4. Any known id, even
// with an unchanged value, clears the histories and discards the carry, so set parameters before
// feeding audio. An unknown id returns -1 and changes nothing.
HRESULT CMatrixDecoder::SetParameter(LONG id, LONG value)
{
    auto within = [value](LONG lo, LONG hi, LONG fallback) { return value >= lo && value <= hi ? value : fallback; };
    switch (id) {
    case kMode: m_mode = within(0, 5, 4); break;
    case kInputBytes: m_inputBytes = within(1, 4, 2); break;
    case kOutputBytes: m_outputBytes = within(1, 4, 2); break;
    case kInputChannels: m_inputChannels = within(2, 7, 7); break;
    case kOutputChannels: m_outputChannels = within(3, 7, 7); break;
    default: return static_cast<HRESULT>(-1);
    }
    Reset();
    std::memset(m_direct, 0, sizeof m_direct);
    for (matrix::SynthesisState& s : m_synthesis) {
        std::memset(s.v, 0, sizeof s.v);
        std::memset(s.a, 0, sizeof s.a);
        std::memset(s.b, 0, sizeof s.b);
    }
    return S_OK;
}

// Runs one block from m_staging to the out arrays. Mode 2 synthesises left, right and centre only,
// modes 1 and 3 add the side surrounds, modes 0 and 4 also the back one. Callers zero the outputs
// a mode skips, or old samples would come out again.
void CMatrixDecoder::ProcessBlock()
{
    const bool directMode = m_mode == 3 || m_mode == 4;
    // 90.496 is 64 * 1.414, so modes 3 and 4 run the filter bank about 0.707 lower, in step with
    // kHalfRoot on their direct samples.
    const double gain = directMode ? 64.0 : 90.496;
    for (int c = 0; c < 2; ++c) {
        for (int j = 0; j < kBlock; ++j) {
            const double sample = m_staging[j][c];
            m_analysis[c].x[960 + j] = gain * sample;
            m_direct[c][j] = directMode ? kHalfRoot * sample : sample;
        }
        matrix::Analyse(m_analysis[c]);
    }
    const double* sl = m_analysis[0].s;
    const double* sr = m_analysis[1].s;
    for (int b = 0; b < matrix::kBands; ++b) {
        // Left, right, sum and difference. The tiny offsets let the envelopes of a silent input
        // settle near 1e-12 instead of shrinking into denormal numbers.
        const double v[4] = {sl[b] + 1e-12, sr[b] - 2e-12, (sl[b] + sr[b] - 1e-12) * kHalfRoot,
                             (sl[b] - sr[b] + 3e-12) * kHalfRoot};
        for (int e = 0; e < 4; ++e) m_bandEnv[e][b] = m_envMemory * m_bandEnv[e][b] + m_envWeight * std::fabs(v[e]);
    }
    for (int g = 0; g < 16; ++g) {
        for (int e = 0; e < 4; ++e) {
            double sum = 0.0;
            for (int b = kGroupStart[g]; b < kGroupStart[g] + kGroupSize[g]; ++b) sum += m_bandEnv[e][b];
            m_groupEnv[e][g] = sum / kGroupSize[g];
        }
        const double eL = m_groupEnv[0][g], eR = m_groupEnv[1][g], eS = m_groupEnv[2][g], eD = m_groupEnv[3][g];
        // Positive leans left, negative right, and the next line does the same for centre against
        // surround. Levels 12 and 4 give 1 - 8/16 = 0.5, swapped -0.5. Adding 4 avoids division by
        // zero and pulls quiet groups to the middle: 1 and 0 give only 0.2.
        m_lr[g] = eL >= eR ? 1 - (eR + 4) / (eL + 4) : (eL + 4) / (eR + 4) - 1;
        m_cs[g] = eS >= eD ? 1 - (eD + 4) / (eS + 4) : (eS + 4) / (eD + 4) - 1;
    }
    ComputeSteering();

    const LONG mode = m_mode;
    if (mode <= 2) {
        matrix::Synthesise(m_synthesis[kL]);
        matrix::Synthesise(m_synthesis[kR]);
    }
    if (mode <= 4) matrix::Synthesise(m_synthesis[kC]);
    if (mode != 2) {
        matrix::Synthesise(m_synthesis[kLs]);
        matrix::Synthesise(m_synthesis[kRs]);
    }
    if (mode == 0 || mode == 4) matrix::Synthesise(m_synthesis[kBk]);
    // Left and right bypass the filter bank here, and their v arrays serve as plain delay lines.
    // After the shift v[960..1023] holds the block from 15 calls earlier, from which half the
    // centre is subtracted, so the centre must be synthesised first.
    if (directMode) {
        const double* centre = m_synthesis[kC].out;
        for (int c = 0; c < 2; ++c) {
            matrix::SynthesisState& s = m_synthesis[c == 0 ? kL : kR];
            std::memmove(s.v + kBlock, s.v, sizeof(double) * (matrix::kTaps - kBlock));
            std::memcpy(s.v, m_direct[c], sizeof m_direct[c]);
            for (int k = 0; k < kBlock; ++k) s.out[k] = s.v[960 + k] - m_halfCentre * centre[k];
        }
    }
    // Moves the history down one block, so the next samples land at x[960] without overwriting
    // these.
    matrix::ShiftHistory(m_analysis[0]);
    matrix::ShiftHistory(m_analysis[1]);
}

// Smooths both positions of each group at several speeds, looks up twelve coefficients, and mixes
// the band samples: output n takes coefficient 2n of left and 2n + 1 of right.
void CMatrixDecoder::ComputeSteering()
{
    for (int g = 0; g < 16; ++g) {
        const double lr = m_lr[g], cs = m_cs[g];
        m_slowLr[g] = m_slowMemory * m_slowLr[g] + m_slowWeight * lr;
        m_fastLr[g] = m_fastMemory * m_fastLr[g] + m_fastWeight * lr;
        m_midLr[g] = m_midMemory * m_midLr[g] + m_midWeight * lr;
        m_slowCs[g] = m_slowMemory * m_slowCs[g] + m_slowWeight * cs;
        m_fastCs[g] = m_fastMemory * m_fastCs[g] + m_fastWeight * cs;
        m_surCs[g] = m_fastCs[g];
        // Without surround outputs, positions behind the middle are held at 0. The next block
        // smooths from the clamped value, so no negative history builds up.
        if (m_mode == 2) {
            if (m_slowCs[g] < 0) m_slowCs[g] = 0;
            if (m_fastCs[g] < 0) m_fastCs[g] = 0;
            if (m_surCs[g] < 0) m_surCs[g] = 0;
        }
        double coeffs[12];
        // The raw positions choose the speed, not the smoothed ones. At threshold 0.45 levels 12
        // and 4 already take the fast path; at 0.98 it takes about 196 against 0. The surround
        // columns 6 to 11 then follow left/right more slowly, through m_midLr.
        if (std::fabs(lr) >= m_threshold || std::fabs(cs) >= m_threshold) {
            for (int c = 0; c < 6; ++c) coeffs[c] = Interpolate(m_grid, c, m_fastLr[g], m_fastCs[g]);
            for (int c = 6; c < 12; ++c) coeffs[c] = Interpolate(m_grid, c, m_midLr[g], m_surCs[g]);
        } else {
            for (int c = 0; c < 12; ++c) coeffs[c] = Interpolate(m_grid, c, m_slowLr[g], m_slowCs[g]);
        }
        for (int b = kGroupStart[g]; b < kGroupStart[g] + kGroupSize[g]; ++b)
            std::memcpy(m_bandCoeffs[b], coeffs, sizeof coeffs);
    }
    // Output n (left, centre, right, left surround, back surround, right surround) to its synthesis channel.
    static constexpr int kTarget[6] = {kL, kC, kR, kLs, kBk, kRs};
    const double* sl = m_analysis[0].s;
    const double* sr = m_analysis[1].s;
    for (int g = 0; g < 16; ++g) {
        std::memcpy(m_groupCoeffs, m_bandCoeffs[kGroupStart[g]], sizeof m_groupCoeffs);
        for (int b = kGroupStart[g]; b < kGroupStart[g] + kGroupSize[g]; ++b)
            for (int n = 0; n < 6; ++n)
                m_synthesis[kTarget[n]].o[b] = sl[b] * m_groupCoeffs[2 * n] + sr[b] * m_groupCoeffs[2 * n + 1];
    }
}

void CMatrixDecoder::ClearDerived()
{
    std::memset(m_synthesis[kBk].out, 0, sizeof m_synthesis[kBk].out);
    if (m_mode == 2) {
        std::memset(m_synthesis[kLs].out, 0, sizeof m_synthesis[kLs].out);
        std::memset(m_synthesis[kRs].out, 0, sizeof m_synthesis[kRs].out);
    }
}

void CMatrixDecoder::RunDoubleBlock(const double* left, const double* right)
{
    ClearDerived();
    for (int j = 0; j < kBlock; ++j) {
        m_staging[j][0] = left[j];
        m_staging[j][1] = right[j];
    }
    ProcessBlock();
}

// left and right are input and output at once, which works because RunDoubleBlock copies the block
// to m_staging before results are written back. Mode 5 returns success with the buffers untouched.
HRESULT CMatrixDecoder::ProcessDoubleA(LONG frames, double* left, double* right, double* centre,
                                       double* leftSurround, double* rightSurround, double* backSurround)
{
    if (m_mode >= 5) return S_OK;
    if (frames % kBlock != 0) return E_FAIL;
    for (LONG f = 0; f + kBlock <= frames; f += kBlock) {
        RunDoubleBlock(left + f, right + f);
        const size_t bytes = sizeof(double) * kBlock;
        std::memcpy(left + f, m_synthesis[kL].out, bytes);
        std::memcpy(right + f, m_synthesis[kR].out, bytes);
        std::memcpy(centre + f, m_synthesis[kC].out, bytes);
        std::memcpy(leftSurround + f, m_synthesis[kLs].out, bytes);
        std::memcpy(rightSurround + f, m_synthesis[kRs].out, bytes);
        std::memcpy(backSurround + f, m_synthesis[kBk].out, bytes);
    }
    return S_OK;
}

// Switches the object to mode 2, which stays in force after the call, and raises the three front
// outputs by 1.414.
HRESULT CMatrixDecoder::ProcessDoubleB(LONG frames, double* left, double* right, double* centre)
{
    m_mode = 2;
    if (frames % kBlock != 0) return E_FAIL;
    for (LONG f = 0; f + kBlock <= frames; f += kBlock) {
        RunDoubleBlock(left + f, right + f);
        for (int k = 0; k < kBlock; ++k) {
            left[f + k] = m_synthesis[kL].out[k] * 1.414;
            right[f + k] = m_synthesis[kR].out[k] * 1.414;
            centre[f + k] = m_synthesis[kC].out[k] * 1.414;
        }
    }
    return S_OK;
}

HRESULT CMatrixDecoder::Process(BYTE* buffer, ULONG length, LONG leftIndex, LONG rightIndex, LONG centreIndex)
{
    // Refused before anything changes: spans that would overrun what was read, indices outside a frame.
    if (m_inputChannels == 0 || m_outputChannels == 0) return E_INVALIDARG;
    // A block of output must fit in the input bytes it replaces, 448 being 64 frames of 7 samples.
    // For 2-byte input that is 896 bytes: 3 channels of 4 bytes take 768 and pass, 7 of 4 bytes
    // are refused.
    if (64 * m_outputChannels * m_outputBytes > 448 * m_inputBytes) return E_INVALIDARG;
    for (LONG index : {leftIndex, rightIndex, centreIndex})
        if (index < 0 || index >= m_inputChannels || index >= m_outputChannels) return E_INVALIDARG;
    if (length != 0 && !buffer) return E_POINTER;
    m_mode = 2;
    const ULONG blockBytes = 448 * static_cast<ULONG>(m_inputBytes);
    if (length % blockBytes != 0) return E_FAIL;
    const ULONG inFrame = m_inputChannels * m_inputBytes;
    const ULONG outFrame = m_outputChannels * m_outputBytes;
    const BYTE* read = buffer;
    BYTE* write = buffer;
    for (ULONG done = 0; done < length; done += blockBytes) {
        std::memset(m_synthesis[kBk].out, 0, sizeof m_synthesis[kBk].out);
        std::memset(m_synthesis[kLs].out, 0, sizeof m_synthesis[kLs].out);
        std::memset(m_synthesis[kRs].out, 0, sizeof m_synthesis[kRs].out);
        for (int j = 0; j < kBlock; ++j, read += inFrame) {
            m_staging[j][0] = ReadSample(read + leftIndex * m_inputBytes, m_inputBytes);
            m_staging[j][1] = ReadSample(read + rightIndex * m_inputBytes, m_inputBytes);
        }
        ProcessBlock();
        // Only the three indexed samples of each output frame are written; its other bytes keep
        // what the buffer held.
        for (int j = 0; j < kBlock; ++j, write += outFrame) {
            WriteSample(write + leftIndex * m_outputBytes, m_outputBytes, m_synthesis[kL].out[j]);
            WriteSample(write + rightIndex * m_outputBytes, m_outputBytes, m_synthesis[kR].out[j]);
            WriteSample(write + centreIndex * m_outputBytes, m_outputBytes, m_synthesis[kC].out[j]);
        }
    }
    return S_OK;
}

HRESULT CMatrixDecoder::ProcessInt16(const BYTE* input, BYTE* output, ULONG inputLength, ULONG* outputLength)
{
    if (!outputLength) return E_POINTER;
    // Saved before the count is zeroed, since one variable carries the capacity in and the size
    // out; the error returns below then report 0 bytes.
    const ULONG capacity = *outputLength;
    *outputLength = 0;
    if ((inputLength != 0 && !input) || (capacity != 0 && !output)) return E_POINTER;
    const ULONG inBytes = m_inputBytes;
    const ULONG outBytes = m_outputBytes;

    // Mode 5 only spreads the pairs: with 2-byte samples, 4 input bytes open a 12-byte frame whose
    // rest is zero. The output uses the input width, and no carry is kept.
    if (m_mode == 5) {
        std::memset(output, 0, capacity);
        const ULONG inFrame = 2 * inBytes;
        const ULONG outFrame = 6 * inBytes;
        ULONG written = 0;
        for (ULONG f = 0; f + inFrame <= inputLength && written + outFrame <= capacity; f += inFrame) {
            std::memcpy(output + written, input + f, inFrame);
            written += outFrame;
        }
        *outputLength = written;
        return S_OK;
    }

    // With 2-byte samples a block is 256 bytes in and 768 out. A carry of 100 plus 1000 new bytes
    // makes four blocks and 76 left over. With room for only 1536 output bytes two blocks run and
    // 588 bytes remain, more than the 512 inline bytes, so they go to the heap.
    const size_t blockBytes = 128 * inBytes;
    const size_t blockOut = kBlock * 6 * outBytes;
    const size_t total = static_cast<size_t>(m_carryLength) + inputLength;
    size_t blocks = total / blockBytes;
    if (blocks > capacity / blockOut) blocks = capacity / blockOut;
    const size_t leftover = total - blocks * blockBytes;
    if (leftover > std::numeric_limits<ULONG>::max()) return E_INVALIDARG;

    // Every allocation before any block runs: a failure leaves the carry and the state as they were.
    BYTE* joined = nullptr;
    // A block may begin in the carry and end in the new input, so both are joined into one span.
    // Without a carry the input is read where it lies.
    if (m_carryHeld && total != 0) {
        joined = static_cast<BYTE*>(DriverAllocate(total));
        if (!joined) return E_OUTOFMEMORY;
        std::memcpy(joined, CarryData(), m_carryLength);
        if (inputLength) std::memcpy(joined + m_carryLength, input, inputLength);
    }
    BYTE* newHeap = nullptr;
    if (leftover > kCarryInline) {
        newHeap = static_cast<BYTE*>(DriverAllocate(leftover));
        if (!newHeap) {
            DriverFree(joined);
            return E_OUTOFMEMORY;
        }
    }
    const BYTE* source = joined ? joined : input;

    static constexpr int kOrder[6] = {kL, kR, kC, kLs, kRs, kBk};
    BYTE* write = output;
    for (size_t blk = 0; blk < blocks; ++blk) {
        ClearDerived();
        const BYTE* read = source + blk * blockBytes;
        for (int j = 0; j < kBlock; ++j) {
            m_staging[j][0] = ReadSample(read + (2 * j) * inBytes, inBytes);
            m_staging[j][1] = ReadSample(read + (2 * j + 1) * inBytes, inBytes);
        }
        ProcessBlock();
        for (int j = 0; j < kBlock; ++j)
            for (int ch : kOrder) {
                WriteSample(write, outBytes, m_synthesis[ch].out[j]);
                write += outBytes;
            }
    }
    *outputLength = static_cast<ULONG>(write - output);

    BYTE* target = newHeap ? newHeap : m_carryInline;
    if (leftover) std::memmove(target, source + blocks * blockBytes, leftover);
    // The old heap carry can go now because joined holds its own copy. joined is freed last, after
    // the leftover has been moved out of it.
    if (m_carryHeap != newHeap) DriverFree(m_carryHeap);
    m_carryHeap = newHeap;
    m_carryLength = static_cast<ULONG>(leftover);
    m_carryHeld = leftover != 0;
    DriverFree(joined);
    return S_OK;
}
