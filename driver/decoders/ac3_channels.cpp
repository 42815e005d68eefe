// One audio block's channels from their codes to the mixed outputs, in the steps of
// CAc3Decoder::DecodeChannels: codes and coupling, LFE, rematrixing, then gains, transform and downmix.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/decoders/ac3_decoder.h"
#include "driver/decoders/ac3_tables.h"

namespace {

constexpr double kSmallestScale = 1.0 / 4294967296.0;  // 2^-32

// Skip-field extension: channel masks per (acmod, k) and the adjustment gains.
constexpr int kSkipMask[8][7] = {{0}, {0}, {0, 24, 0, 0, 0, 0, 0}, {28, 28, 28, 0, 28, 0, 28}, {28, 28, 28, 28, 0, 0, 0},
                                 {30, 30, 30, 22, 28, 0, 28}, {30, 30, 30, 30, 6, 6, 0}, {31, 31, 31, 23, 31, 3, 28}};
constexpr double kSkipGainA[8][7] = {{0}, {0}, {0}, {0},
                                     {0.958144, 1, 0, 0, 0, 0, 0},
                                     {0.98448, 1, 0.577852, 0, 0.577852, 0, 0.577852},
                                     {1, 1, 0, 0, 1, 1, 0},
                                     {1, 1, 0.577852, 0, 0.607919, 0.637986, 0.577852}};
constexpr double kSkipGainB[8][7] = {{0}, {0}, {0, 1, 0, 0, 0, 0, 0},
                                     {0.611282, 1, 0.577852, 0, 0.577852, 0, 0.577852},
                                     {0.633795, 1, 0.511944, 0.511944, 0, 0, 0},
                                     {0.805288, 1, 0.731344, 0.404238, 0.472722, 0, 0.472722},
                                     {0.811531, 1, 0.474093, 0.474093, 0.525907, 0.525907, 0},
                                     {0.889881, 1, 0.670906, 0.408953, 0.432121, 0.453469, 0.410774}};

}  // namespace

bool CAc3Decoder::DecodeChannels()
{
    BuildMatrix();
    ComputeGains();
    std::memset(m_groupCount, 0, sizeof m_groupCount);

    BlockScratch scratch;
    for (double& a : scratch.adjust)
        a = 1.0;
    bool done[7] = {};
    bool ok = true;
    for (int ch = 0; ch < m_nfchans; ++ch) {
        if (!DecodeFullChannel(ch, scratch)) {
            ok = false;
            break;
        }
        done[ch] = true;
    }
    if (ok && m_lfeon) {
        ok = DecodeLfeChannel(scratch);
        done[kLfe] = ok;
    }
    Rematrix(done);
    TransformAndMix(done);
    return ok;
}

bool CAc3Decoder::PrepareChannel(int ch)
{
    Channel& c = m_ch[ch];
    if (c.newExponents && !DecodeExponents(ch))
        return false;
    if (c.reallocate) {
        AllocateBits(ch);
        c.reallocate = false;
    }
    return true;
}

bool CAc3Decoder::DecodeFullChannel(int ch, BlockScratch& scratch)
{
    Channel& c = m_ch[ch];
    if (!PrepareChannel(ch))
        return false;
    // Bins below the end all get their value (those of a channel that fails are never used).
    std::fill(m_coef[ch] + c.end, m_coef[ch] + 256, 0.0);
    if (!DecodeMantissas(ch, 0, c.end, m_dithflag[ch] != 0, m_coef[ch], c.exponents, scratch.zeros,
                         scratch.zeroCount))
        return false;
    if (!m_cplinu || !m_chincpl[ch])
        return true;
    Channel& cpl = m_ch[kCpl];
    if (!scratch.couplingDecoded) {
        if (!PrepareChannel(kCpl))
            return false;
        if (!DecodeMantissas(kCpl, cpl.start, cpl.end, m_dithflag[ch] != 0, scratch.cplMant, cpl.exponents,
                             scratch.cplZeros, scratch.cplZeroCount))
            return false;
    } else {
        // The coupling codes were decoded with the first coupled channel: only the unallocated bins
        // change, with this channel's dither flag and the generator's next values.
        RefillUnallocated(kCpl, scratch.cplZeros, scratch.cplZeroCount, m_dithflag[ch] != 0, scratch.cplMant);
    }
    scratch.couplingDecoded = true;
    if (m_skipSelector != 7 && !AdjustCoupling(ch, scratch.adjust))
        return false;
    Decouple(ch, scratch);
    return true;
}

bool CAc3Decoder::AdjustCoupling(int ch, double* adjust) const
{
    int bit = 16 >> ch;
    int mode = m_effectiveMode;
    const double(*gains)[7] = (m_surmixlev == 2 && m_acmod > 3) ? kSkipGainA : kSkipGainB;
    double a = (mode < 7 && (kSkipMask[m_acmod][mode] & bit)) ? gains[m_acmod][mode] : 0.0;
    double b = (kSkipMask[m_acmod][m_skipSelector] & bit) ? gains[m_acmod][m_skipSelector] : 0.0;
    for (int band = 0; band < m_cplBands; ++band) {
        int v = m_skipValues[band];
        int d = static_cast<int>(std::floor(v * a + 0.5));
        int r = static_cast<int>(std::floor(v * b + 0.5));
        if (std::abs(r - d) > 15)
            return false;
        adjust[band] = std::pow(2.0, (r - d) / 12.0);
    }
    return true;
}

void CAc3Decoder::Decouple(int ch, BlockScratch& scratch)
{
    const Channel& cpl = m_ch[kCpl];
    // Exponent sums stay below 64: scaling by the table is the same exact power-of-two product.
    const double* pow2 = ac3::Pow2Neg();
    if (!scratch.silentReady) {
        // A total scale factor (exponents and gain) of 2^-32 or less gives 0: which sums do. The products
        // fall as the sum grows (or are all NaN, or all at most 0), so the silent sums are those from the
        // first on.
        const double gain8 = 8.0 * m_gain[0];
        int e = 0;
        while (e < 64 && !(gain8 * pow2[e] <= kSmallestScale))
            ++e;
        scratch.firstSilent = e;
        scratch.silentReady = true;
    }
    for (int sub = 0; sub < m_cplSubbands; ++sub) {
        int band = m_bandOfSubband[sub];
        double co = m_cplco[ch][band] * pow2[m_cplcoExp[ch][band]];
        if (ch == 1 && m_acmod == 2 && m_phsflginu && m_phsflg[band])
            co = -co;
        if (m_skipSelector != 7) {
            co *= scratch.adjust[band];
            if (std::fabs(co) >= 1.0)
                co = co < 0 ? -1.0 : 0.99999999999;
        }
        int bin0 = cpl.start + sub * 12;
        double* coef = m_coef[ch];
        const double* mant = scratch.cplMant;
        const int silentFrom = scratch.firstSilent - m_cplcoExp[ch][band];
        if (silentFrom > ac3::kMaxExponent) {
            // No exponent reaches a silent sum: one loop of products, which the compiler vectorizes.
            for (int bin = bin0; bin < bin0 + 12; ++bin)
                coef[bin] = mant[bin] * co * 8.0;
            continue;
        }
        for (int bin = bin0; bin < bin0 + 12; ++bin)
            coef[bin] = cpl.exponents[bin] >= silentFrom ? 0.0 : mant[bin] * co * 8.0;
    }
}

bool CAc3Decoder::DecodeLfeChannel(BlockScratch& scratch)
{
    if (!PrepareChannel(kLfe))
        return false;
    std::fill(m_coef[kLfe], m_coef[kLfe] + 256, 0.0);
    return DecodeMantissas(kLfe, 0, 7, false, m_coef[kLfe], m_ch[kLfe].exponents, scratch.zeros, scratch.zeroCount);
}

void CAc3Decoder::Rematrix(bool* done)
{
    // Rematrixing needs both channels.
    if (m_acmod != 2)
        return;
    bool any = false;
    for (int b = 0; b < m_rematBands; ++b)
        any = any || m_rematflg[b];
    if (!any)
        return;
    if (!done[1]) {
        done[0] = false;
        return;
    }
    static constexpr int kBandStart[5] = {13, 25, 37, 61, 253};
    int limit = std::min(m_ch[0].end, m_ch[1].end);
    for (int b = 0; b < m_rematBands; ++b) {
        if (!m_rematflg[b])
            continue;
        int hi = std::min(kBandStart[b + 1], limit);
        for (int bin = kBandStart[b]; bin < hi; ++bin) {
            double sum = m_coef[0][bin], diff = m_coef[1][bin];
            m_coef[0][bin] = sum + diff;
            m_coef[1][bin] = sum - diff;
        }
    }
}

void CAc3Decoder::TransformAndMix(const bool* done)
{
    // Gains, transform and downmix of every complete channel, in stream order, LFE last.
    static constexpr int kMaxIn = 6;
    int inputs[kMaxIn];
    int count = 0;
    for (int ch = 0; ch < m_nfchans; ++ch)
        inputs[count++] = ch;
    if (m_lfeon)
        inputs[count++] = kLfe;
    for (int i = 0; i < count; ++i)
        if (done[inputs[i]])
            MixChannel(inputs[i]);
    for (int o = 0; o < m_outCount; ++o)
        if (!m_received[o])
            std::memset(m_mixed[o], 0, sizeof m_mixed[o]);
}

void CAc3Decoder::MixChannel(int ch)
{
    int position = ch == kLfe ? 5 : ac3::kModePositions[m_acmod][ch];
    // The outputs the channel feeds: none, or the last of them and their number.
    int only = -1, feeds = 0;
    for (int o = 0; o < m_outCount; ++o) {
        if (m_matrix[m_outPosition[o]][position] != 0.0) {
            ++feeds;
            only = o;
        }
    }
    if (feeds == 0)
        return;
    double g = (m_acmod == 0 && ch == 1) ? m_gain[1] : m_gain[0];
    double* coef = m_coef[ch];
    if (g != 1.0)
        for (int bin = 0; bin < 256; ++bin)
            coef[bin] *= g;
    if (g <= kSmallestScale * (1 << 24)) {  // only then can 2^-exponent x gain reach 2^-32
        const Channel& c = m_ch[ch];
        for (int bin = 0; bin < c.end; ++bin)
            if (ac3::Pow2Neg()[c.exponents[bin]] * g <= kSmallestScale)
                coef[bin] = 0.0;
    }
    // A channel that is the first and only unit-weight input of one output transforms straight into it.
    if (feeds == 1 && !m_received[only] && m_matrix[m_outPosition[only]][position] == 1.0) {
        m_transform.Inverse(coef, ch != kLfe && m_blksw[ch], m_mixed[only]);
        m_received[only] = true;
        return;
    }
    m_transform.Inverse(coef, ch != kLfe && m_blksw[ch], m_time);
    for (int o = 0; o < m_outCount; ++o) {
        double w = m_matrix[m_outPosition[o]][position];
        if (w == 0.0)
            continue;
        double* mixed = m_mixed[o];
        if (!m_received[o]) {
            for (int n = 0; n < 512; ++n)
                mixed[n] = w * m_time[n];
            m_received[o] = true;
        } else {
            for (int n = 0; n < 512; ++n)
                mixed[n] += w * m_time[n];
        }
    }
}
