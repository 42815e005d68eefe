// The mantissas of one channel's bins, CAc3Decoder::DecodeMantissas: grouped and plain codes by their
// bit allocation, and the dither of the bins left unallocated.
#include <cstring>
#include <limits>

#include "driver/decoders/ac3_decoder.h"
#include "driver/decoders/ac3_dither.h"
#include "driver/decoders/ac3_tables.h"

namespace {

constexpr double kBap1[3] = {-2.0 / 3, 0.0, 2.0 / 3};
constexpr double kBap2[5] = {-4.0 / 5, -2.0 / 5, 0.0, 2.0 / 5, 4.0 / 5};
constexpr double kBap3[7] = {-6.0 / 7, -4.0 / 7, -2.0 / 7, 0.0, 2.0 / 7, 4.0 / 7, 6.0 / 7};
constexpr double kBap4[11] = {-10.0 / 11, -8.0 / 11, -6.0 / 11, -4.0 / 11, -2.0 / 11, 0.0,
                              2.0 / 11,   4.0 / 11,  6.0 / 11,  8.0 / 11,  10.0 / 11};
constexpr double kBap5[15] = {-14.0 / 15, -12.0 / 15, -10.0 / 15, -8.0 / 15, -6.0 / 15, -4.0 / 15, -2.0 / 15, 0.0,
                              2.0 / 15,   4.0 / 15,   6.0 / 15,   8.0 / 15,  10.0 / 15, 12.0 / 15, 14.0 / 15};
constexpr int kQuantBits[16] = {0, 0, 0, 0, 0, 0, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16};
// 2^(1 - bits): the weight of the least significant bit of a plain mantissa.
constexpr double kQuantStep[16] = {0, 0, 0, 0, 0, 0, 1.0 / 16, 1.0 / 32, 1.0 / 64, 1.0 / 128, 1.0 / 256, 1.0 / 512,
                                   1.0 / 1024, 1.0 / 2048, 1.0 / 8192, 1.0 / 32768};

// Grouped mantissa codes decoded once per group: the values of each code's mantissas in stream order.
struct GroupTables {
    double bap1Reversed[27][3];  // last mantissa first
    double bap2[125][3];
    double bap4[121][2];
    // Plain mantissas (bap 6 and more): the weight of the least significant bit times 2^-exponent. Both
    // are powers of two, so one product gives what the two did.
    double plain[16][64];
    // Dither scale of each bin per reduced-rate shift: by the first bin of the bit-allocation band holding it.
    double dither[3][256];
    GroupTables()
    {
        for (int code = 0; code < 27; ++code) {
            bap1Reversed[code][2] = kBap1[code / 9];
            bap1Reversed[code][1] = kBap1[(code % 9) / 3];
            bap1Reversed[code][0] = kBap1[code % 3];
        }
        for (int code = 0; code < 125; ++code)
            bap2[code][0] = kBap2[code / 25], bap2[code][1] = kBap2[(code % 25) / 5], bap2[code][2] = kBap2[code % 5];
        for (int code = 0; code < 121; ++code)
            bap4[code][0] = kBap4[code / 11], bap4[code][1] = kBap4[code % 11];
        for (int b = 0; b < 16; ++b)
            for (int e = 0; e < 64; ++e)
                plain[b][e] = kQuantStep[b] * ac3::Pow2Neg()[e];
        const ac3::BitAllocTables& t = ac3::BitAlloc();
        for (int bin = 0; bin < 256; ++bin) {
            int first = t.bandStart[t.binBand[bin]];
            dither[0][bin] = 0.707106781;
            dither[1][bin] = first < 37 ? 0.707106781 : 0.35;
            dither[2][bin] = first < 29 ? 0.5 : first < 37 ? 0.35 : 0.1;
        }
    }
};

const GroupTables& Groups()
{
    static const GroupTables tables;
    return tables;
}

// The values of the unallocated bins listed in `zeros`, in order: dither from the generator `state`, or
// zero. Filled after the codes: the loop over the codes only lists them.
void FillUnallocated(const uint8_t* zeros, int count, bool dither, bool sse2, uint16_t& state,
                     const double* ditherScale, const double* pow2, const uint8_t* exps, double* out)
{
    if (!dither) {
        for (int i = 0; i < count; ++i)
            out[zeros[i]] = 0.0;
        return;
    }
#ifdef __SSE2__
    if (sse2) {
        ac3::DitherUnallocatedSse2(zeros, count, state, ditherScale, pow2, exps, out);
        return;
    }
#endif
    (void)sse2;
    ac3::DitherUnallocated(zeros, count, state, ditherScale, pow2, exps, out);
}

// The grouped codes' progress as one number: the place of the next bap 1, 2 and 4 value in its group
// (3 x 3 x 2 states). A step of the walk over the bins, by state and bit allocation.
constexpr int kGroupStates = 18;
struct GroupStep {
    uint16_t next;      // the first step of the state after this bin
    uint8_t width;      // bits read at this bin: 0 inside a group
    uint8_t shift;      // 64 - width: what takes the code from the top of a 64-bit word (1 bit when none)
    uint8_t writeSlot;  // where the code read is kept: the kind's slot at a group's start, else a spare
    uint8_t readSlot;   // where this bin's code is: its group's slot, the code just read, or a 0
    uint16_t base;      // values table entry of code 0 at this bin's place in its group
};
// Slots of the codes: bap 1, 2 and 4 groups', the code just read, one written and never read, and one
// that stays 0 (for bap 0 and plain codes, whose table entry is base + 0).
constexpr int kDirectSlot = 3, kSpareSlot = 4, kZeroSlot = 5;

// The values of bap 1 to 5 by base + code * 4 (a stride the look-up scales by in one step, where 3 took
// two), for every code the width can hold: a NaN marks the invalid ones, since no valid code gives one.
// Entry 0 is the 0 of bap 0 (and of plain codes, whose values are worked out apart).
struct CodeTables {
    GroupStep steps[kGroupStates * 16];  // by state x 16 + bit allocation
    // Plain codes (bap 6 and more): the shift that sign-extends a code and its least significant bit.
    uint32_t plainShift[16] = {};
    double plainStep[16] = {};
    double values[1 + (32 + 128 + 8 + 128 + 16) * 4] = {};
    CodeTables()
    {
        const GroupTables& g = Groups();
        int offset[16] = {}, width[16] = {};
        int next = 1;
        // Kind b's codes of `bits` bits: `places` values each, by value(code, place) below `limit`.
        auto add = [&](int b, int bits, int limit, int places, auto value) {
            offset[b] = next, width[b] = bits;
            for (int code = 0; code < 1 << bits; ++code)
                for (int place = 0; place < places; ++place)
                    values[next + code * 4 + place] =
                        code < limit ? value(code, place) : std::numeric_limits<double>::quiet_NaN();
            next += (1 << bits) * 4;
        };
        add(1, 5, 27, 3, [&](int code, int place) { return g.bap1Reversed[code][2 - place]; });
        add(2, 7, 125, 3, [&](int code, int place) { return g.bap2[code][place]; });
        add(3, 3, 7, 1, [](int code, int) { return kBap3[code]; });
        add(4, 7, 121, 2, [&](int code, int place) { return g.bap4[code][place]; });
        add(5, 4, 15, 1, [](int code, int) { return kBap5[code]; });
        for (int b = 6; b < 16; ++b)
            width[b] = kQuantBits[b], plainShift[b] = 32 - kQuantBits[b], plainStep[b] = kQuantStep[b];
        for (int s = 0; s < kGroupStates; ++s) {
            const int place1 = s % 3, place2 = s / 3 % 3, place4 = s / 9;
            for (int b = 0; b < 16; ++b) {
                int place = 0, slot = b == 0 || b >= 6 ? kZeroSlot : kDirectSlot, after = s;
                if (b == 1)
                    place = place1, slot = 0, after = s - place1 + (place1 + 1) % 3;
                else if (b == 2)
                    place = place2, slot = 1, after = s + 3 * ((place2 + 1) % 3 - place2);
                else if (b == 4)
                    place = place4, slot = 2, after = s + 9 * (1 - 2 * place4);
                const int bits = place == 0 ? width[b] : 0;
                steps[s * 16 + b] = {static_cast<uint16_t>(after * 16), static_cast<uint8_t>(bits),
                                     static_cast<uint8_t>(bits == 0 ? 63 : 64 - bits),
                                     static_cast<uint8_t>(place == 0 && slot != kZeroSlot ? slot : kSpareSlot),
                                     static_cast<uint8_t>(slot),
                                     static_cast<uint16_t>(offset[b] + place)};
            }
        }
    }
};

const CodeTables& Codes()
{
    static const CodeTables tables;
    return tables;
}

// The group reader's state between channels: the bit position, and per grouped kind (bap 1, 2, 4)
// the values of the current group left and its code.
struct GroupState {
    size_t pos;
    int left[3];
    int code[3];
};

// The codes of bins start..end without a branch on the grouping, which follows the spectrum too loosely
// to predict; the unallocated bins get 0. False, with nothing stored in `state`, when a code is invalid
// or the reads run past `limit`, or could run past the `buffer` bytes of the frame: the careful loop then
// decodes the channel again and reports it as it does.
[[gnu::always_inline]] inline bool UnpackCodesBody(const uint8_t* frame, size_t buffer, size_t limit,
                                                   const uint8_t* bap, int start, int end, const uint8_t* exps,
                                                   const double* pow2, GroupState& state, double* out)
{
    const CodeTables& t = Codes();
    size_t pos = state.pos;
    // Reads stop being checked one by one: the longest a channel's codes can take must fit the buffer.
    if ((pos >> 3) + static_cast<size_t>(end - start) * 2 + 8 > buffer)
        return false;
    auto placeOf = [](int left, int size) { return left == 0 ? 0 : size - left; };
    unsigned row = 16 * (placeOf(state.left[0], 3) + 3 * placeOf(state.left[1], 3) + 9 * placeOf(state.left[2], 2));
    // A group's code is read at its width: the masks change nothing but keep a stray one in the table.
    uint32_t codes[6] = {static_cast<uint32_t>(state.code[0]) & 31, static_cast<uint32_t>(state.code[1]) & 127,
                         static_cast<uint32_t>(state.code[2]) & 127, 0, 0, 0};
    // The sum of the values looked up: NaN once an invalid code's is among them, since the others are
    // finite and small (one instruction a bin where a test and an or took three).
    double looked = 0.0;
    // The code of one bin from the top bits of `word`; its width.
    auto unpack = [&](int bin, uint64_t word) -> unsigned {
        const unsigned b = bap[bin];
        const GroupStep step = t.steps[row + b];
        row = step.next;
        const uint32_t v = static_cast<uint32_t>(word >> step.shift);
        codes[step.writeSlot] = v;
        double m = t.values[step.base + size_t{codes[step.readSlot]} * 4];
        looked += m;
        if (b >= 6)  // few, and at the low bins mostly: this branch predicts well
            m = (static_cast<int>(v << t.plainShift[b]) >> t.plainShift[b]) * t.plainStep[b];
        out[bin] = m * pow2[exps[bin]];
        return step.width;
    };
    // The 57 bits or more from the reader's position on, at the top.
    auto bitsAt = [&](size_t at) {
        uint64_t word;
        std::memcpy(&word, frame + (at >> 3), 8);
        return __builtin_bswap64(word) << (at & 7);
    };
    // Three bins a pass, from one read: their codes take 48 bits at most.
    int bin = start;
    for (; bin + 2 < end; bin += 3) {
        const uint64_t word = bitsAt(pos);
        const unsigned first = unpack(bin, word);
        const unsigned second = unpack(bin + 1, word << first);
        pos += first + second + unpack(bin + 2, word << (first + second));
    }
    for (; bin < end; ++bin)
        pos += unpack(bin, bitsAt(pos));
    if (looked != looked || pos > limit)
        return false;
    state.pos = pos;
    auto leftOf = [](int place, int size) { return place == 0 ? 0 : size - place; };
    const int s = static_cast<int>(row / 16);
    state.left[0] = leftOf(s % 3, 3), state.left[1] = leftOf(s / 3 % 3, 3), state.left[2] = leftOf(s / 9, 2);
    for (int i = 0; i < 3; ++i)
        state.code[i] = static_cast<int>(codes[i]);
    return true;
}

// Not inlined: in its own function the loop keeps its pointers in registers.
[[gnu::noinline]] bool UnpackCodesBranchFree(const uint8_t* frame, size_t buffer, size_t limit, const uint8_t* bap,
                                             int start, int end, const uint8_t* exps, const double* pow2,
                                             GroupState& state, double* out)
{
    return UnpackCodesBody(frame, buffer, limit, bap, start, end, exps, pow2, state, out);
}

#if defined(__x86_64__) || defined(__i386__)
// The same loop with BMI2's shifts by a register, one instruction each where the plain ones take three
// (micro-operations): the same codes and values.
[[gnu::noinline, gnu::target("bmi2")]] bool UnpackCodesBmi2(const uint8_t* frame, size_t buffer, size_t limit,
                                                            const uint8_t* bap, int start, int end,
                                                            const uint8_t* exps, const double* pow2,
                                                            GroupState& state, double* out)
{
    return UnpackCodesBody(frame, buffer, limit, bap, start, end, exps, pow2, state, out);
}
#endif

bool UnpackCodes(bool bmi2, const uint8_t* frame, size_t buffer, size_t limit, const uint8_t* bap, int start, int end,
                 const uint8_t* exps, const double* pow2, GroupState& state, double* out)
{
#if defined(__x86_64__) || defined(__i386__)
    if (bmi2)
        return UnpackCodesBmi2(frame, buffer, limit, bap, start, end, exps, pow2, state, out);
#endif
    (void)bmi2;
    return UnpackCodesBranchFree(frame, buffer, limit, bap, start, end, exps, pow2, state, out);
}

}  // namespace

bool CAc3Decoder::DecodeMantissas(int ch, int start, int end, bool dither, double* out, const uint8_t* exps,
                                  uint8_t* zeros, int& zeroCount)
{
    const uint8_t* bap = m_ch[ch].bap;
    const double* pow2 = ac3::Pow2Neg();
    const GroupTables& groups = Groups();
    const double* ditherScale = groups.dither[m_shift];
    GroupState fast{m_bitPos, {m_groupCount[0], m_groupCount[1], m_groupCount[2]},
                    {m_groupCode[0], m_groupCode[1], m_groupCode[2]}};
    if (!m_overrun && UnpackCodes(m_bmi2, m_frame, sizeof m_frame, m_frameBits, bap, start, end, exps, pow2, fast, out)) {
        const Channel& c = m_ch[ch];
        if (c.listedStart == start && c.listedEnd == end) {
            std::memcpy(zeros, c.unallocated, static_cast<size_t>(c.unallocatedCount));
            zeroCount = c.unallocatedCount;
        } else {
            zeroCount = 0;
            for (int bin = start; bin < end; ++bin)
                if (bap[bin] == 0)
                    zeros[zeroCount++] = static_cast<uint8_t>(bin);
        }
        // Without dither the loop's zeros stand.
        if (dither)
            FillUnallocated(zeros, zeroCount, dither, m_sse2, m_dither, ditherScale, pow2, exps, out);
        m_bitPos = fast.pos;
        for (int i = 0; i < 3; ++i)
            m_groupCount[i] = fast.left[i], m_groupCode[i] = fast.code[i];
        return true;
    }
    // The reader, the group state and the dither generator live in locals for the loop and are stored
    // back at the end.
    size_t pos = m_bitPos;
    const size_t limit = m_frameBits;
    const uint8_t* frame = m_frame;
    bool overrun = false;
    auto bits = [&](int n) -> uint32_t {
        if (pos + n > limit) [[unlikely]] {
            overrun = true;
            pos = limit;
            return 0;
        }
        uint64_t word;
        std::memcpy(&word, frame + (pos >> 3), 8);  // the frame buffer has padding behind its end
        word = __builtin_bswap64(word);
        uint32_t v = static_cast<uint32_t>((word << (pos & 7)) >> (64 - n));
        pos += n;
        return v;
    };
    uint16_t state = m_dither;
    int count1 = m_groupCount[0], count2 = m_groupCount[1], count4 = m_groupCount[2];
    int code1 = m_groupCode[0], code2 = m_groupCode[1], code4 = m_groupCode[2];
    bool ok = true;
    int count0 = 0;  // unallocated bins listed
    // The current bap 1 group's values, last first: the next is group1[count1 - 1].
    const double* group1 = groups.bap1Reversed[code1 >= 0 && code1 < 27 ? code1 : 0];
    for (int bin = start; bin < end && ok; ++bin) {
        double m;
        const int b = bap[bin];
        if (b == 1) {  // the most frequent kind
            if (count1 == 0) {
                code1 = static_cast<int>(bits(5));
                if (code1 >= 27) [[unlikely]] {
                    ok = false;  // no such group code
                    continue;
                }
                group1 = groups.bap1Reversed[code1];
                count1 = 3;
            }
            out[bin] = group1[--count1] * pow2[exps[bin]];
            continue;
        }
        if (b == 0) {
            zeros[count0++] = static_cast<uint8_t>(bin);
            continue;
        }
        if (b >= 6) {  // plain two's-complement mantissas
            const int n = kQuantBits[b];
            out[bin] = SignExtend(bits(n), n) * groups.plain[b][exps[bin]];
            continue;
        }
        switch (b) {
        case 2:
            if (count2 == 0) {
                code2 = static_cast<int>(bits(7));
                if (code2 >= 125) [[unlikely]] {
                    ok = false;
                    continue;
                }
                count2 = 3;
            }
            m = groups.bap2[code2][3 - count2--];
            break;
        case 3: {
            int code = static_cast<int>(bits(3));
            if (code >= 7) [[unlikely]] {
                ok = false;
                continue;
            }
            m = kBap3[code];
            break;
        }
        case 4:
            if (count4 == 0) {
                code4 = static_cast<int>(bits(7));
                if (code4 >= 121) [[unlikely]] {
                    ok = false;
                    continue;
                }
                count4 = 2;
            }
            m = groups.bap4[code4][2 - count4--];
            break;
        default: {  // 5
            int code = static_cast<int>(bits(4));
            if (code >= 15) [[unlikely]] {
                ok = false;
                continue;
            }
            m = kBap5[code];
            break;
        }
        }
        out[bin] = m * pow2[exps[bin]];
    }
    FillUnallocated(zeros, count0, dither, m_sse2, state, ditherScale, pow2, exps, out);
    zeroCount = count0;
    m_bitPos = pos;
    m_overrun = m_overrun || overrun;
    m_dither = state;
    m_groupCount[0] = count1, m_groupCount[1] = count2, m_groupCount[2] = count4;
    m_groupCode[0] = code1, m_groupCode[1] = code2, m_groupCode[2] = code4;
    return ok && !m_overrun;
}

void CAc3Decoder::RefillUnallocated(int ch, const uint8_t* zeros, int count, bool dither, double* out)
{
    FillUnallocated(zeros, count, dither, m_sse2, m_dither, Groups().dither[m_shift], ac3::Pow2Neg(),
                    m_ch[ch].exponents, out);
}
