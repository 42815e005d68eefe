// The fields of one audio block, read in stream order by CAc3Decoder::UnpackBlock: each step reads one
// group of fields and stops the block on a block rule it breaks.
#include <cstring>

#include "driver/decoders/ac3_decoder.h"
#include "driver/decoders/ac3_tables.h"

// Reads a block's side information up to the point where its mantissas begin. The order of the
// steps is fixed by the stream, and early fields decide which later ones exist: coupling changes
// rematrixing, bandwidth, exponent ranges and allocation. Fields a block doesn't send keep their
// values in the members, so block 0 must send those that have no earlier value to reuse. Exponents
// are only located and skipped here, while the reallocate flags record which channels need a new
// bit allocation. A false return leaves the position and members wherever the failing step
// stopped.
bool CAc3Decoder::UnpackBlock(int block)
{
    const bool first = block == 0;
    UnpackSwitchesAndRange();
    if (!UnpackCouplingStrategy(block, first))
        return false;
    UnpackCouplingCoordinates();
    if (!UnpackRematrixing(block, first) || !UnpackExponentStrategies(block, first))
        return false;
    LocateExponents(block);
    if (!UnpackAllocationParameters(block, first) || !UnpackDeltaAllocation(block, first))
        return false;
    if (!UnpackSkipField())
        return false;
    return !m_overrun;
}

// All switch flags come before all dither flags, hence two loops. A range word that isn't sent
// keeps the value from an earlier block.
void CAc3Decoder::UnpackSwitchesAndRange()
{
    const int nf = m_nfchans;
    for (int ch = 0; ch < nf; ++ch)
        m_blksw[ch] = static_cast<int>(Bits(1));
    for (int ch = 0; ch < nf; ++ch) {
        // The position is noted before the read, so it points at the flag itself; the test on
        // Count limits the list to 30 entries.
        if (m_probe && m_probe->Count < 30)
            m_probe->DitherFlagBits[m_probe->Count++] = static_cast<ULONG>(m_bitPos);
        m_dithflag[ch] = static_cast<int>(Bits(1));
    }
    if (Bits(1))
        m_dynrng[0] = SignExtend(Bits(8), 8);
    // The second range flag exists only in mode 0; the short circuit keeps its bit from being read
    // in other modes.
    if (m_acmod == 0 && Bits(1))
        m_dynrng[1] = SignExtend(Bits(8), 8);
}

bool CAc3Decoder::UnpackCouplingStrategy(int block, bool first)
{
    const int nf = m_nfchans;
    MarkField(block, Ac3ProbedField::cplstre);
    int cplstre = static_cast<int>(Bits(1));
    if (first && !cplstre)
        return BlockError(Ac3BlockZeroWithoutCouplingStrategy);
    // Without a new strategy the whole coupling layout of the earlier block stays in force.
    if (!cplstre)
        return true;
    MarkField(block, Ac3ProbedField::cplinu);
    m_cplinu = Bits(1) != 0;
    if (!m_cplinu) {
        // Clears the per-channel flags too, since some later tests look at m_chincpl together with
        // m_cplinu and a later strategy starts afresh.
        std::memset(m_chincpl, 0, sizeof m_chincpl);
        m_phsflginu = 0;
        return true;
    }
    if (m_acmod == 0)
        return BlockError(Ac3CouplingInDualMono);
    for (int ch = 0; ch < nf; ++ch)
        m_chincpl[ch] = static_cast<int>(Bits(1));
    m_phsflginu = m_acmod == 2 ? static_cast<int>(Bits(1)) : 0;
    MarkField(block, Ac3ProbedField::cplbegf);
    m_cplbegf = static_cast<int>(Bits(4));
    m_cplendf = static_cast<int>(Bits(4));
    // Begin may exceed end by up to 2 because 3 is added below: begin 8 with end 6 still gives one
    // subband. The largest count is 18.
    if (m_cplbegf > m_cplendf + 2)
        return BlockError(Ac3CouplingBeginPastEnd);
    m_cplSubbands = 3 + m_cplendf - m_cplbegf;
    m_cplbndstrc[0] = 0;
    // Subband 0 has no bit in the stream, as it can't merge with a lower one.
    for (int b = 1; b < m_cplSubbands; ++b)
        m_cplbndstrc[b] = static_cast<int>(Bits(1));
    m_cplBands = 0;
    for (int b = 0; b < m_cplSubbands; ++b) {
        if (b == 0 || !m_cplbndstrc[b])
            ++m_cplBands;
        // Structure bits 0, 1, 0, 1 give two bands, with the subbands mapped to 0, 0, 1, 1.
        m_bandOfSubband[b] = m_cplBands - 1;
    }
    // Subbands are 12 bins wide from bin 37: begin 8 and end 6 give bins 133 to 144, with end
    // exclusive.
    m_ch[kCpl].start = m_cplbegf * 12 + 37;
    m_ch[kCpl].end = (m_cplendf + 3) * 12 + 37;
    return true;
}

void CAc3Decoder::UnpackCouplingCoordinates()
{
    if (!m_cplinu)
        return;
    bool anyNew = false;
    for (int ch = 0; ch < m_nfchans; ++ch) {
        // An uncoupled channel has no flag bit, so the order of the two tests matters. A coupled
        // channel whose flag is 0 keeps its coordinates.
        if (!m_chincpl[ch] || !Bits(1))
            continue;
        if (ch < 2)
            anyNew = true;
        int master = static_cast<int>(Bits(2));
        for (int b = 0; b < m_cplBands; ++b) {
            int e = static_cast<int>(Bits(4));
            int mant = static_cast<int>(Bits(4));
            // Exponent 15 has no implied leading bit: mantissa 4 gives 0.25 there and 0.625 with
            // any smaller exponent.
            m_cplco[ch][b] = e == 15 ? mant / 16.0 : (mant + 16) / 32.0;
            m_cplcoExp[ch][b] = e + 3 * master;
        }
    }
    // Phase flags are sent only along with new coordinates; otherwise the old ones remain.
    if (m_acmod == 2 && m_phsflginu && anyNew)
        for (int b = 0; b < m_cplBands; ++b)
            m_phsflg[b] = static_cast<int>(Bits(1));
}

bool CAc3Decoder::UnpackRematrixing(int block, bool first)
{
    if (m_acmod != 2)
        return true;
    MarkField(block, Ac3ProbedField::rematstr);
    int rematstr = static_cast<int>(Bits(1));
    if (first && !rematstr)
        return BlockError(Ac3BlockZeroWithoutRematrixing);
    if (rematstr) {
        // Coupling takes over the upper bins, so fewer bands are left when it begins low: begin 0
        // leaves two, 1 or 2 leave three, and higher leaves all four.
        m_rematBands = !m_cplinu ? 4 : m_cplbegf > 2 ? 4 : m_cplbegf > 0 ? 3 : 2;
        for (int b = 0; b < m_rematBands; ++b)
            m_rematflg[b] = static_cast<int>(Bits(1));
    }
    return true;
}

// Strategy 0 means reuse of the earlier exponents, which block 0 can't do. The bandwidth codes
// follow all the strategies, so they need a second loop.
bool CAc3Decoder::UnpackExponentStrategies(int block, bool first)
{
    const int nf = m_nfchans;
    if (m_cplinu) {
        MarkField(block, Ac3ProbedField::cplexpstr);
        m_ch[kCpl].expStrategy = static_cast<int>(Bits(2));
        if (first && m_ch[kCpl].expStrategy == 0)
            return BlockError(Ac3BlockZeroReusesCouplingExponents);
    }
    MarkField(block, Ac3ProbedField::chexpstr);
    for (int ch = 0; ch < nf; ++ch) {
        m_ch[ch].expStrategy = static_cast<int>(Bits(2));
        if (first && m_ch[ch].expStrategy == 0)
            return BlockError(Ac3BlockZeroReusesChannelExponents);
    }
    if (m_lfeon) {
        MarkField(block, Ac3ProbedField::lfeexpstr);
        m_ch[kLfe].expStrategy = static_cast<int>(Bits(1));
        if (first && m_ch[kLfe].expStrategy == 0)
            return BlockError(Ac3BlockZeroReusesLfeExponents);
    }
    bool bandwidthMarked = false;
    for (int ch = 0; ch < nf; ++ch) {
        if (m_ch[ch].expStrategy == 0)
            continue;
        // A coupled channel sends no bandwidth, because its own bins end where coupling begins.
        if (!m_chincpl[ch] || !m_cplinu) {
            if (!bandwidthMarked)
                MarkField(block, Ac3ProbedField::chbwcod);
            bandwidthMarked = true;
            m_chbwcod[ch] = static_cast<int>(Bits(6));
            // Code 60 gives 60 * 3 + 73 = 253 bins; codes 62 and 63 would pass the 256 bins of the
            // arrays.
            if (m_chbwcod[ch] > 60)
                return BlockError(Ac3BandwidthCodeAbove60);
        }
    }
    return true;
}

// Notes where each new exponent set starts and skips it by its computed length, without looking at
// the values; DecodeExponents reads them later. A wrong group count would misplace every field
// that follows.
void CAc3Decoder::LocateExponents(int block)
{
    for (auto& c : m_ch)
        c.newExponents = false;
    if (m_cplinu && m_ch[kCpl].expStrategy) {
        Channel& c = m_ch[kCpl];
        c.expPos = m_bitPos;
        // Divides exactly: the range is a multiple of 12 bins, and a group covers 3, 6 or 12.
        c.groups = (c.end - c.start) / (3 << (c.expStrategy - 1));
        c.newExponents = c.reallocate = true;
        SkipBits(4 + 7 * static_cast<size_t>(c.groups));
    }
    for (int ch = 0; ch < m_nfchans; ++ch) {
        Channel& c = m_ch[ch];
        if (c.expStrategy == 0)
            continue;
        c.start = 0;
        c.end = (m_cplinu && m_chincpl[ch]) ? m_ch[kCpl].start : m_chbwcod[ch] * 3 + 73;
        int size = 1 << (c.expStrategy - 1);
        // Bin 0 has its own 4 bits, so the other end - 1 bins are rounded up to whole groups: end
        // 76 with size 4 gives (75 + 9) / 12 = 7.
        c.groups = (c.end - 1 + 3 * size - 3) / (3 * size);
        if (ch == 0)
            MarkField(block, Ac3ProbedField::exps);
        c.expPos = m_bitPos;
        c.newExponents = c.reallocate = true;
        // The 2 extra bits follow the exponents of these channels only; coupling and LFE have
        // none.
        SkipBits(4 + 7 * static_cast<size_t>(c.groups) + 2);
    }
    if (m_lfeon && m_ch[kLfe].expStrategy) {
        Channel& c = m_ch[kLfe];
        c.start = 0;
        c.end = 7;
        // Seven bins are the first exponent plus two groups of three, always at size 1 because the
        // LFE strategy is a single bit.
        c.groups = 2;
        c.expPos = m_bitPos;
        c.newExponents = c.reallocate = true;
        SkipBits(4 + 14);
    }
}

bool CAc3Decoder::UnpackAllocationParameters(int block, bool first)
{
    MarkField(block, Ac3ProbedField::baie);
    if (Bits(1)) {
        m_sdcycod = static_cast<int>(Bits(2));
        m_fdcycod = static_cast<int>(Bits(2));
        m_sgaincod = static_cast<int>(Bits(2));
        m_dbpbcod = static_cast<int>(Bits(2));
        m_floorcod = static_cast<int>(Bits(3));
        // These codes are shared by all channels, so each one's allocation is out of date.
        for (auto& c : m_ch)
            c.reallocate = true;
    } else if (first) {
        return BlockError(Ac3BlockZeroWithoutBitAllocation);
    }
    MarkField(block, Ac3ProbedField::snroffste);
    if (Bits(1)) {
        m_csnroffst = static_cast<int>(Bits(6));
        // The coupling pair comes first in the stream, then the channels, then LFE; each pair
        // exists only if its channel is in use.
        if (m_cplinu) {
            m_ch[kCpl].fineSnr = static_cast<int>(Bits(4));
            m_ch[kCpl].fastGain = static_cast<int>(Bits(3));
        }
        for (int ch = 0; ch < m_nfchans; ++ch) {
            m_ch[ch].fineSnr = static_cast<int>(Bits(4));
            m_ch[ch].fastGain = static_cast<int>(Bits(3));
        }
        if (m_lfeon) {
            m_ch[kLfe].fineSnr = static_cast<int>(Bits(4));
            m_ch[kLfe].fastGain = static_cast<int>(Bits(3));
        }
        for (auto& c : m_ch)
            c.reallocate = true;
    } else if (first) {
        return BlockError(Ac3BlockZeroWithoutSnrOffsets);
    }
    if (m_cplinu) {
        MarkField(block, Ac3ProbedField::cplleake);
        if (Bits(1)) {
            m_cplfleak = static_cast<int>(Bits(3));
            m_cplsleak = static_cast<int>(Bits(3));
            // The leaks enter only the coupling channel's excitation, so the others needn't be
            // allocated again.
            m_ch[kCpl].reallocate = true;
        } else if (first) {
            return BlockError(Ac3BlockZeroWithoutCouplingLeak);
        }
    }
    return true;
}

bool CAc3Decoder::UnpackDeltaAllocation(int block, bool first)
{
    MarkField(block, Ac3ProbedField::deltbaie);
    if (!Bits(1)) {
        // Without the flag, blocks after 0 keep the adjustments they have, while block 0 switches
        // them off. Only a channel that had one active needs a new allocation.
        if (first) {
            for (auto& c : m_ch) {
                if (c.deltaActive)
                    c.reallocate = true;
                c.deltaActive = false;
            }
        }
        return true;
    }
    const int nf = m_nfchans;
    int modes[7] = {};
    // All the modes come before the first segment, so they are collected here and the segments are
    // read in a second pass, coupling first.
    if (m_cplinu)
        modes[kCpl] = static_cast<int>(Bits(2));
    for (int ch = 0; ch < nf; ++ch)
        modes[ch] = static_cast<int>(Bits(2));
    int order[6];
    int count = 0;
    if (m_cplinu)
        order[count++] = kCpl;
    for (int ch = 0; ch < nf; ++ch)
        order[count++] = ch;
    for (int i = 0; i < count; ++i) {
        Channel& c = m_ch[order[i]];
        int mode = modes[order[i]];
        if (mode == 0)
            continue;
        c.reallocate = true;
        // Mode 1 brings new segments; the other nonzero modes switch the adjustment off.
        if (mode != 1) {
            c.deltaActive = false;
            continue;
        }
        c.deltaActive = true;
        c.deltaSegments = static_cast<int>(Bits(3)) + 1;
        int band = 0;
        for (int s = 0; s < c.deltaSegments; ++s) {
            c.deltaOffset[s] = static_cast<uint8_t>(Bits(5));
            c.deltaLength[s] = static_cast<uint8_t>(Bits(4));
            c.deltaBa[s] = static_cast<uint8_t>(Bits(3));
            // Each offset counts from the end of the previous segment, as in AllocateBits: offsets
            // 5 and 3 with lengths 2 and 4 cover bands 5 to 6 and 10 to 13.
            band += c.deltaOffset[s];
            if (band + c.deltaLength[s] > ac3::kBands || band >= ac3::kBands)
                return BlockError(Ac3DeltaSegmentPastLastBand);
            band += c.deltaLength[s];
        }
    }
    return true;
}

bool CAc3Decoder::UnpackSkipField()
{
    if (!Bits(1))
        return true;
    // The length is sent in bytes and kept in bits. The extension below lies inside this length,
    // so start is taken before reading it.
    size_t length = static_cast<size_t>(Bits(9)) * 8;
    size_t start = m_bitPos;
    if (m_cplinu && length > 0 && Bits(1)) {
        m_skipSelector = static_cast<int>(Bits(3));
        if (Bits(1)) {
            int value = 0;
            for (int b = 0; b < m_cplSubbands; ++b) {
                // One value is sent for each band; a merged subband writes the same value to the
                // same slot again.
                if (b == 0 || !m_cplbndstrc[b])
                    value = static_cast<int>(Bits(4));
                m_skipValues[m_bandOfSubband[b]] = value;
            }
        } else {
            int value = static_cast<int>(Bits(4));
            // Fills all 18 slots, the largest possible number of bands, so the value holds
            // whatever the structure.
            for (int b = 0; b < 18; ++b)
                m_skipValues[b] = value;
        }
        if (m_bitPos > start + length)
            return false;  // the extension ran past its own field
    }
    // Goes to the end of the field however much of it was read, since the mantissas begin there.
    m_bitPos = start + length;
    return true;
}
