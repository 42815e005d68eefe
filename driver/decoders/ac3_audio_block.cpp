// The syncframe header, its CRC and the order of the six audio blocks of CAc3Decoder::DecodeFrame, with
// each block's exponents and bit allocation; the blocks' other steps are in ac3_block_fields.cpp,
// ac3_mantissas.cpp, ac3_channels.cpp, ac3_downmix.cpp and ac3_window.cpp.
#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "driver/decoders/ac3_decoder.h"
#include "driver/decoders/ac3_tables.h"

namespace {

using ac3::kModeChannels;
using ac3::kModePositions;
// Sample rates in Hz, indexed by m_fscod. Code 3 has no entry, so ParseHeader refuses it before
// indexing here.
constexpr int kFscodRates[3] = {48000, 44100, 32000};

}  // namespace

// Reads the header fields in stream order and stores each as it goes. After false, some members
// hold new values and others hold those of an earlier frame, so they can't be used as a set.
bool CAc3Decoder::ParseHeader()
{
    // On entry m_frameBits is the length of the payload; it is kept here because the member is
    // narrowed to this frame further down.
    size_t available = m_frameBits;
    if (Bits(16) != 0x0B77)
        return false;
    Bits(16);  // crc1, checked with the block
    m_fscod = static_cast<int>(Bits(2));
    int frmsizecod = static_cast<int>(Bits(6));
    if (m_fscod == 3)
        return false;
    int words = ac3::FrameWords(m_fscod, frmsizecod);
    if (words == 0)
        return false;  // reserved frame-size code: no table entry to read
    if (available < static_cast<size_t>(words) * 16)
        return false;  // payload shorter than the frame
    m_frameWords = words;
    // From here on m_frameBits is the bit limit of this frame alone, for example 12288 for 768
    // words. DecodeExponents checks its group reads against it.
    m_frameBits = static_cast<size_t>(words) * 16;
    m_crc1Words = ac3::Crc1Words(words);
    int bsid = static_cast<int>(Bits(5));
    if (bsid >= 11)
        return false;
    m_bsid = bsid;
    // AllocateBits shifts the decay rates and the hearing-threshold index right by this amount, so
    // bsid 9 halves the decays and bsid 10 quarters them.
    m_shift = bsid == 9 ? 1 : bsid == 10 ? 2 : 0;
    m_bsmod = static_cast<int>(Bits(3));
    m_acmod = static_cast<int>(Bits(3));
    // Present for modes 3, 5 and 7 only; in other modes m_cmixlev keeps its earlier value, as
    // m_surmixlev does without its bit.
    if ((m_acmod & 1) && m_acmod != 1)
        m_cmixlev = static_cast<int>(Bits(2));
    if (m_acmod & 4)
        m_surmixlev = static_cast<int>(Bits(2));
    m_dsurmod = m_acmod == 2 ? static_cast<int>(Bits(2)) : 0;
    m_lfeon = static_cast<int>(Bits(1));
    // Mode 0 carries two independent channels and repeats this group for the second one.
    for (int i = 0; i < (m_acmod == 0 ? 2 : 1); ++i) {
        m_dialnorm[i] = static_cast<int>(Bits(5));
        m_compre[i] = static_cast<int>(Bits(1));
        m_compr[i] = m_compre[i] ? SignExtend(Bits(8), 8) : 0;
        if (Bits(1))
            Bits(8);  // langcod
        if (Bits(1))
            Bits(7);  // mixlevel, roomtyp
    }
    Bits(2);  // copyrightb, origbs
    // Cleared for each frame, while m_xbsi1Seen is not: the latched downmix values stay usable in
    // later frames that don't send them.
    m_xbsi1 = false;
    // Both branches use the same number of bits: a flag with 14 bits, twice. For bsid 6 these are
    // 2+3+3+3+3 and 2+2+10, so the position afterwards doesn't depend on the branch.
    if (bsid == 6) {
        if (Bits(1)) {
            if (m_acmod >= 3) {
                m_latchedDmixmod = static_cast<int>(Bits(2));
                m_ltrtc = static_cast<int>(Bits(3));
                // Codes 0 to 2 are raised to 3 here and for m_loros, so later steps see 3 to 7.
                m_ltrts = std::max(3, static_cast<int>(Bits(3)));
                m_loroc = static_cast<int>(Bits(3));
                m_loros = std::max(3, static_cast<int>(Bits(3)));
                m_xbsi1 = true;
                m_xbsi1Seen = true;
            } else {
                SkipBits(14);
            }
        }
        if (Bits(1)) {
            if (m_acmod >= 6)
                m_latchedDsurexmod = static_cast<int>(Bits(2));
            else
                Bits(2);
            Bits(2);   // dheadphonmod
            Bits(10);  // adconvtyp, xbsi2, encinfo
        }
    } else {
        if (Bits(1))
            Bits(14);
        if (Bits(1))
            Bits(14);
    }
    if (Bits(1)) {
        int addbsil = static_cast<int>(Bits(6));
        // The length is coded less one: addbsil 0 skips 1 byte and 63 skips 64 bytes.
        SkipBits(static_cast<size_t>(addbsil + 1) * 8);
    }
    // Tested once after the last field instead of after each read, so nothing above may rely on a
    // value being really in the frame.
    if (m_overrun)
        return false;
    m_karaokeStream = m_bsmod == 7 && m_acmod >= 2;
    m_nfchans = kModeChannels[m_acmod];
    m_sampleRate = kFscodRates[m_fscod];
    return true;
}

// Derives the output mode from the header fields and the caller's choices, so it has to run after
// ParseHeader. Branches that don't write m_effectiveMode or m_backFlag leave them as they were on
// entry.
void CAc3Decoder::ChooseOutputPath()
{
    // Setting 1 takes this path for every two-channel stream, setting 2 only when the stream
    // itself signals dsurmod 2.
    bool proLogic = m_acmod == 2 && (m_proLogic == 1 || (m_proLogic == 2 && m_dsurmod == 2));
    if (proLogic) {
        m_backFlag = false;
        m_matrixActive = m_requestedMode > 2;
        return;
    }
    m_matrixActive = false;
    if (m_requestedMode == 2) {
        // Choice 0 follows the stream: mode 2 needs a latched dmixmod of 2 that was really seen,
        // otherwise mode 0 is used. Choice 2 forces mode 2, and other choices give mode 0.
        bool loro = m_downmixChoice == 0 ? (m_xbsi1Seen && m_latchedDmixmod == 2) : m_downmixChoice == 2;
        m_effectiveMode = loro ? 2 : 0;
    } else if ((m_requestedMode == 8 || m_requestedMode == 9) && m_acmod >= 6 && m_channels > 6) {
        m_effectiveMode = 7;
        if (m_backMode == 0)
            m_backFlag = false;
        else if (m_backMode == 1 && (m_latchedDsurexmod == 2 || m_latchedDsurexmod == 0))
            m_backFlag = true;
        else if (m_backMode == 2 && m_latchedDsurexmod == 2)
            m_backFlag = true;
    }
}

// Block 0 checks the first part of the frame; any other block number checks the rest. The check
// word lies inside the range it covers, so an intact range leaves a remainder of 0.
bool CAc3Decoder::CheckCrc(int block)
{
    if (block == 0)
        return ac3::Crc16(m_frame + 2, static_cast<size_t>(m_crc1Words) * 2) == 0;
    // Starts exactly where the first range ends. With m_crc1Words 479 the first covers bytes 2 to
    // 959, after the sync word, and this one starts at byte 960.
    size_t first = static_cast<size_t>(m_crc1Words + 1) * 2;
    size_t last = static_cast<size_t>(m_frameWords) * 2;
    return ac3::Crc16(m_frame + first, last - first) == 0;
}

// Decodes, repeats or mutes one block according to m_state, which carries over from block to
// block. Nothing here sets it back to Good, so one failure affects the rest of the frame. Blocks
// must come in order, because each reads on from m_bitPos and may reuse fields of the one before.
void CAc3Decoder::DecodeBlock(int block)
{
    std::memset(m_received, 0, sizeof m_received);
    m_blockErrors = 0;
    m_blockError = false;
    if (m_state == FrameState::Good) {
        // The second range is checked only on reaching block 2, so damage there still lets blocks
        // 0 and 1 be decoded.
        if ((block == 0 || block == 2) && !CheckCrc(block))
            m_state = FrameState::Repeat;
        else
            m_repeatCount = 0;
    }
    if (m_state == FrameState::Repeat) {
        // Only one block is repeated before muting. If the check fails at block 2, block 2 is
        // repeated, block 3 turns the state to Muted, and blocks 4 and 5 stay muted.
        if (m_repeatCount >= 1) {
            m_state = FrameState::Muted;
            m_repeatCount = 0;
        } else {
            m_repeatCount = 1;
        }
    }

    int mode = m_effectiveMode;
    int lfe = m_lfeOutput ? 1 : 0;
    if (m_state == FrameState::Good || mode != m_prevMode || lfe != m_prevLfe) {
        // The saved overlap belongs to the old output slots; after a change of layout it would be
        // added to the wrong channels.
        if (mode != m_prevMode || lfe != m_prevLfe)
            std::memset(m_overlap, 0, sizeof m_overlap);
        m_prevMode = mode;
        m_prevLfe = lfe;
        m_outCount = 0;
        for (int i = 0; i < kModeChannels[mode]; ++i)
            m_outPosition[m_outCount++] = kModePositions[mode][i];
        // The LFE output is appended last, after the channels of the mode.
        if (lfe)
            m_outPosition[m_outCount++] = 5;
    }

    if (m_state == FrameState::Good) {
        if (block == 0) {
            // Reset only at block 0: a later block without its own range word goes on with the
            // value of an earlier block in this frame.
            m_dynrng[0] = m_dynrng[1] = 0;
            m_skipSelector = 7;
            std::memset(m_skipValues, 0, sizeof m_skipValues);
        }
        bool ok = UnpackBlock(block) && DecodeChannels();
        if (!ok) {
            m_blockError = true;
            m_state = FrameState::Muted;
            // An output not marked in m_received would still hold the samples of an earlier block,
            // so it is silenced; marked outputs keep what was decoded.
            for (int o = 0; o < m_outCount; ++o)
                if (!m_received[o])
                    std::memset(m_mixed[o], 0, sizeof m_mixed[o]);
        }
        // Runs after a failure too, so that the block still produces output and the overlap moves
        // on.
        WindowBlock(block);
        if (m_probe && block == 5)
            m_probe->AudioEndBit = static_cast<ULONG>(m_bitPos);
    } else {
        // For a repeat m_mixed is left as it is, which hands the earlier block's data to
        // WindowBlock again.
        if (m_state == FrameState::Muted)
            std::memset(m_mixed, 0, sizeof m_mixed);
        WindowBlock(block);
    }
    if (m_probe) {
        m_probe->BlockErrorWord[block] = m_blockErrors;
        m_probe->BlockErrorFlag[block] = m_blockError;
    }
}

// Unpacks the exponents at the place LocateExponents noted, after the parser has already moved
// past them, and puts m_bitPos back on success. The strategy must be 1 to 3; 0 means reuse and
// would make the shift below negative.
bool CAc3Decoder::DecodeExponents(int ch)
{
    Channel& c = m_ch[ch];
    size_t saved = m_bitPos;
    m_bitPos = c.expPos;
    // Strategies 1, 2 and 3 let each exponent cover 1, 2 or 4 bins.
    int size = 1 << (c.expStrategy - 1);
    int prev = static_cast<int>(Bits(4));
    int bin = c.start;
    if (ch == kCpl) {
        // For coupling the 4 bits are half of a starting value and no bin gets it: 9 starts the
        // sums at 18. For other channels they are the exponent of bin 0 itself.
        prev <<= 1;
    } else {
        c.exponents[bin++] = static_cast<uint8_t>(prev);
    }
    // The three differences of each group code, plus 2, and their running sums.
    static constexpr struct Deltas {
        uint8_t d[125][3];
        int8_t sum[128][3];
        constexpr Deltas() : d{}, sum{}
        {
            for (int code = 0; code < 125; ++code) {
                // A code packs three base-5 digits. Code 87 gives 3, 2, 2, so the differences are
                // +1, 0, 0 and the running sums 1, 1, 1.
                d[code][0] = code / 25, d[code][1] = (code % 25) / 5, d[code][2] = code % 5;
                sum[code][0] = d[code][0] - 2;
                sum[code][1] = sum[code][0] + d[code][1] - 2;
                sum[code][2] = sum[code][1] + d[code][2] - 2;
            }
            // Seven bits can reach 127. A sum of 100 fails the range test for whatever prev is, so
            // the fast loop needs no separate test of the code.
            for (int code = 125; code < 128; ++code)
                sum[code][0] = sum[code][1] = sum[code][2] = 100;  // outside every range: no such code
        }
    } deltas;
    uint8_t* exps = c.exponents;
    int g = 0;
    // Groups whose runs and bits all lie inside: three exponents a step from the running sums, checked
    // once; the first group in error goes to the loop after, which stops where the in-order check does.
    if (bin + 3 * size * c.groups <= 256 && m_bitPos + 7 * static_cast<size_t>(c.groups) <= m_frameBits) {
        const uint8_t* frame = m_frame;
        size_t pos = m_bitPos;
        auto store = [&](auto run) {
            for (; g < c.groups; ++g) {
                uint64_t word;
                std::memcpy(&word, frame + (pos >> 3), 8);  // the frame buffer has padding behind its end
                // The stream is big-endian, hence the byte swap. Shifting out up to 7 used bits
                // still leaves 57, and the top 7 are the code.
                const int code = static_cast<int>((__builtin_bswap64(word) << (pos & 7)) >> 57);
                const int e0 = prev + deltas.sum[code][0], e1 = prev + deltas.sum[code][1];
                const int e2 = prev + deltas.sum[code][2];
                constexpr unsigned kMax = ac3::kMaxExponent;
                // As unsigned, a negative exponent becomes a huge number, so one comparison tests
                // both ends of the range.
                if ((static_cast<unsigned>(e0) > kMax) | (static_cast<unsigned>(e1) > kMax) |
                    (static_cast<unsigned>(e2) > kMax))
                    break;
                // Position, bin and prev advance only after the check, so on a break they still
                // describe the failing group and the slow loop can read it again.
                pos += 7;
                run(exps + bin, e0, e1, e2);
                bin += 3 * size;
                prev = e2;
            }
        };
        if (size == 1) {
            store([](uint8_t* at, int e0, int e1, int e2) {
                at[0] = static_cast<uint8_t>(e0), at[1] = static_cast<uint8_t>(e1), at[2] = static_cast<uint8_t>(e2);
            });
        } else {
            // Runs of 2 or 4 as one store each.
            auto runs = [&](auto runWidth) {
                store([](uint8_t* at, int e0, int e1, int e2) {
                    constexpr size_t width = decltype(runWidth)::value;
                    // The multiplication copies the exponent into all four bytes: 5 becomes
                    // 0x05050505. The bytes are equal, so storing the first 2 or 4 works in either
                    // byte order.
                    const uint32_t r0 = static_cast<uint32_t>(e0) * 0x01010101u;
                    const uint32_t r1 = static_cast<uint32_t>(e1) * 0x01010101u;
                    const uint32_t r2 = static_cast<uint32_t>(e2) * 0x01010101u;
                    std::memcpy(at, &r0, width);
                    std::memcpy(at + width, &r1, width);
                    std::memcpy(at + 2 * width, &r2, width);
                });
            };
            if (size == 2)
                runs(std::integral_constant<size_t, 2>{});
            else
                runs(std::integral_constant<size_t, 4>{});
        }
        m_bitPos = pos;
    }
    // Handles whatever the fast path left: nothing, the groups from the first bad one on, or all
    // of them if the bounds test failed.
    for (; g < c.groups; ++g) {
        int code = static_cast<int>(Bits(7));
        if (code >= 125)
            return false;  // no such group code
        for (int k = 0; k < 3; ++k) {
            prev += deltas.d[code][k] - 2;
            if (static_cast<unsigned>(prev) > ac3::kMaxExponent)
                return false;  // exponent outside 0..24
            if (bin + size <= 256) {
                // Whole runs of 1, 2 or 4 as one store.
                const uint32_t run = static_cast<uint32_t>(prev) * 0x01010101u;
                if (size == 4)
                    std::memcpy(exps + bin, &run, 4);
                else if (size == 2)
                    std::memcpy(exps + bin, &run, 2);
                else
                    exps[bin] = static_cast<uint8_t>(prev);
                bin += size;
            } else {
                // A run reaching past the array is cut at bin 255; the remaining differences are
                // still added and range-checked.
                for (; bin < 256; ++bin)
                    exps[bin] = static_cast<uint8_t>(prev);
            }
        }
    }
    m_bitPos = saved;
    return !m_overrun;
}

namespace {

// The log-addition table indexed straight by the difference of the two values (one lookup on the
// band's running sum instead of absolute value, halving and limit first). Exponents are 0..24, so a
// bin's value is 0..3072 and a band's sum of up to 24 bins at most 23 x 64 above that.
constexpr int kMaxPsd = 3072;
constexpr int kMaxBandSum = kMaxPsd + 23 * 64;
// Built on the first call. The returned pointer is moved into the table so that negative
// differences, down to -3072, index it directly.
const uint8_t* LogAddByDifference()
{
    static const struct Table {
        uint8_t v[kMaxPsd + kMaxBandSum + 1];
        Table()
        {
            const ac3::BitAllocTables& t = ac3::BitAlloc();
            const uint8_t* logAdd = t.logAdd;
            for (int k = 0; k < ac3::kBands; ++k)
                assert(t.bandStart[k + 1] - t.bandStart[k] <= 24 && logAdd[0] <= 64);
            for (int d = -kMaxPsd; d <= kMaxBandSum; ++d)
                v[d + kMaxPsd] = logAdd[std::min(std::abs(d) >> 1, 255)];
        }
    } table;
    return table.v + kMaxPsd;
}

// The bap table indexed straight by the address before its limits to 0..63 (one look-up instead of
// two limits and one). The address is (psd - m) >> 5 with psd 0..kMaxPsd and m a floor plus 0..0x1fe0,
// which keeps it inside the table for every floor.
constexpr int kLowestAddress = -320;
constexpr int kHighestAddress = 191;
const uint8_t* BapByAddress()
{
    static const struct Table {
        uint8_t v[kHighestAddress - kLowestAddress + 1];
        Table()
        {
            // The attribute is needed because assert disappears when NDEBUG is defined, leaving
            // the loop variable unused.
            for ([[maybe_unused]] int floor : ac3::kFloor)
                assert(((0 - (0x1fe0 + floor)) >> 5) >= kLowestAddress && ((kMaxPsd - floor) >> 5) <= kHighestAddress);
            for (int a = kLowestAddress; a <= kHighestAddress; ++a)
                v[a - kLowestAddress] = ac3::BitAlloc().bap[std::clamp(a, 0, 63)];
        }
    } table;
    // Address 0 lies at v[320], so the result may be indexed with anything from -320 to 191.
    return table.v - kLowestAddress;
}

}  // namespace

// Turns the channel's exponents into a bap for each bin: power, band sums, excitation, masking
// level, then a table look-up. It needs the exponents decoded and the block's allocation fields
// read, and must run again when either changes, which the parser signals through reallocate.
void CAc3Decoder::AllocateBits(int ch)
{
    Channel& c = m_ch[ch];
    const ac3::BitAllocTables& t = ac3::BitAlloc();
    const int start = c.start, end = c.end;
    c.listedStart = start, c.listedEnd = end;
    c.unallocatedCount = 0;
    // An empty range has to leave here, since the code below takes at least one bin and reads
    // binBand[end - 1].
    if (end <= start) {
        std::memset(c.bap, 0, sizeof c.bap);
        return;
    }
    const int sdecay = ac3::kSlowDecay[m_sdcycod] >> m_shift;
    const int fdecay = ac3::kFastDecay[m_fdcycod] >> m_shift;
    const int sgain = ac3::kSlowGain[m_sgaincod];
    const int dbknee = ac3::kDbPerBit[m_dbpbcod];
    const int floor = ac3::kFloor[m_floorcod];
    const int fgain = ac3::kFastGain[c.fastGain];
    // Coarse code 15 with fine 0 is the zero point; coarse 20 with fine 3 gives (80 + 3) * 4 =
    // 332. Larger offsets lower the mask.
    const int snroffset = ((m_csnroffst - 15) * 16 + c.fineSnr) * 4;

    int psd[256];
    // Each exponent step is worth 128: exponent 0 gives 3072, 5 gives 2432 and 24 gives 0.
    for (int bin = start; bin < end; ++bin)
        psd[bin] = 3072 - (c.exponents[bin] << 7);

    int bndpsd[ac3::kBands] = {};
    int excite[ac3::kBands] = {};
    int mask[ac3::kBands] = {};
    int j = start;
    int k = t.binBand[start];
    int lastbin;
    const uint8_t* logAdd = LogAddByDifference();
    const uint8_t* bapOfAddress = BapByAddress();
    do {
        // The last band is cut at end, and the first begins at start even if the band itself
        // begins lower.
        lastbin = std::min(static_cast<int>(t.bandStart[k + 1]), end);
        int sum = psd[j++];
        for (; j < lastbin; ++j) {
            const int diff = sum - psd[j];
            // Adds two powers in the log domain: the larger one plus a correction from their
            // distance. diff may be negative, which the shifted table pointer allows.
            sum = (diff >= 0 ? sum : psd[j]) + logAdd[diff];
        }
        bndpsd[k++] = sum;
    } while (end > lastbin);

    const int bndstrt = t.binBand[start];
    const int bndend = t.binBand[end - 1] + 1;
    // Low-frequency compensation: set high when the next band is exactly 256 louder, reduced when
    // the next is quieter, otherwise kept. From band 20 on it only decays.
    auto lowcomp = [](int a, int b0, int b1, int bin) {
        if (bin < 7) {
            if (b0 + 256 == b1)
                a = 384;
            else if (b0 > b1)
                a = std::max(0, a - 64);
        } else if (bin < 20) {
            if (b0 + 256 == b1)
                a = 320;
            else if (b0 > b1)
                a = std::max(0, a - 64);
        } else {
            a = std::max(0, a - 128);
        }
        return a;
    };
    int begin;
    int fastleak = 0, slowleak = 0;
    if (bndstrt == 0) {
        int low = 0;
        low = lowcomp(low, bndpsd[0], bndpsd[1], 0);
        excite[0] = bndpsd[0] - fgain - low;
        low = lowcomp(low, bndpsd[1], bndpsd[2], 1);
        excite[1] = bndpsd[1] - fgain - low;
        begin = 7;
        for (int bin = 2; bin < 7; ++bin) {
            // When the bands end at 7, band 6 has no successor and bndpsd[7] is just its initial
            // zero, so the comparison is left out.
            if (bndend != 7 || bin != 6)
                low = lowcomp(low, bndpsd[bin], bndpsd[bin + 1], bin);
            fastleak = bndpsd[bin] - fgain;
            slowleak = bndpsd[bin] - sgain;
            excite[bin] = fastleak - low;
            if (bndend != 7 || bin != 6) {
                // Leaves at the first band not followed by a quieter one. begin then tells the
                // next loop, where the leaks decay, which band to start from; without a break it
                // stays 7.
                if (bndpsd[bin] <= bndpsd[bin + 1]) {
                    begin = bin + 1;
                    break;
                }
            }
        }
        for (int bin = begin; bin < std::min(bndend, 22); ++bin) {
            if (bndend != 7 || bin != 6)
                low = lowcomp(low, bndpsd[bin], bndpsd[bin + 1], bin);
            fastleak = std::max(fastleak - fdecay, bndpsd[bin] - fgain);
            slowleak = std::max(slowleak - sdecay, bndpsd[bin] - sgain);
            excite[bin] = std::max(fastleak - low, slowleak);
        }
        begin = 22;
    } else {
        begin = bndstrt;
        // A range that doesn't start in band 0 has no lower bands to build the leaks from, so they
        // come from the stream: code 0 gives 768, 7 gives 2560.
        fastleak = (m_cplfleak << 8) + 768;
        slowleak = (m_cplsleak << 8) + 768;
    }
    for (int bin = begin; bin < bndend; ++bin) {
        fastleak = std::max(fastleak - fdecay, bndpsd[bin] - fgain);
        slowleak = std::max(slowleak - sdecay, bndpsd[bin] - sgain);
        excite[bin] = std::max(fastleak, slowleak);
    }
    const uint16_t* hth = t.hearing[m_fscod];
    for (int bin = bndstrt; bin < bndend; ++bin) {
        // A band below the knee has its excitation raised by a quarter of the shortfall: 400 below
        // adds 100.
        if (bndpsd[bin] < dbknee)
            excite[bin] += (dbknee - bndpsd[bin]) >> 2;
        mask[bin] = std::max(excite[bin], static_cast<int>(hth[bin >> m_shift]));
    }
    if (ch != kLfe && c.deltaActive) {
        int band = 0;
        for (int s = 0; s < c.deltaSegments; ++s) {
            band += c.deltaOffset[s];
            // Codes 0 to 3 lower the mask by 512 to 128, and codes 4 to 7 raise it by 128 to 512.
            int delta = (c.deltaBa[s] >= 4 ? c.deltaBa[s] - 3 : c.deltaBa[s] - 4) * 128;
            for (int n = 0; n < c.deltaLength[s] && band < ac3::kBands; ++n)
                mask[band++] += delta;
        }
    }
    // Each band's masking level, then every bin in one loop over its band's level: no loop per band.
    for (int band = bndstrt; band < bndend; ++band) {
        int m = mask[band] - snroffset - floor;
        if (m < 0)
            m = 0;
        // Clears the low five bits, which the address shift would drop, and bounds the level: 1000
        // becomes 992. The floor taken off above is then added back.
        mask[band] = (m & 0x1fe0) + floor;
    }
    const uint8_t* binBand = t.binBand;
    int unallocated = 0;
    for (int i = start; i < end; ++i) {
        // With psd 2432 and mask 1500 the address is 932 >> 5 = 29.
        const int address = (psd[i] - mask[binBand[i]]) >> 5;
        assert(address >= kLowestAddress && address <= kHighestAddress);
        const uint8_t b = bapOfAddress[address];
        c.bap[i] = b;
        // Written for every bin without a branch, but the count moves on only when bap is 0;
        // otherwise the next bin overwrites the slot.
        c.unallocated[unallocated] = static_cast<uint8_t>(i);
        unallocated += b == 0;
    }
    c.unallocatedCount = unallocated;
}
