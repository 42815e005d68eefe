// libFuzzer target: an option byte, then any bytes as an AC-3 payload, decoded twice under one of nine
// option sets. Both CRCs of a payload that holds a whole frame are made right first, so a mutated frame
// gets past the CRC check into the blocks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "driver/decoders/ac3_decoder.h"
#include "driver/decoders/ac3_tables.h"

namespace {

struct Settings {
    LONG channels, mode, format, proLogic, testNoise, backMode, arrangement;
    bool pin;  // the compressed pin's own map, routing, dynamic range and LFE on top
};

// Every output path: plain, downmixes, Pro Logic, back surround, all sample formats, and the set the
// compressed pin decodes with.
constexpr Settings kSettings[] = {
    {6, 7, 1, 0, 0, 0, 1, false}, {2, 0, 16, 0, 0, 0, 1, false}, {2, 2, 24, 0, 0, 0, 1, false},
    {1, 1, 32, 0, 0, 0, 1, false}, {8, 9, 1, 1, 0, 1, 1, false}, {8, 9, 16, 0, 0, 1, 3, false},
    {6, 7, 1, 1, 1, 0, 2, false},  {7, 8, 20, 2, 0, 2, 1, false}, {8, 9, 16, 0, 0, 0, 1, true},
};
constexpr size_t kSettingCount = std::size(kSettings);
// Set in the option byte: the CRCs are left as they come.
constexpr uint8_t kKeepCrc = 0x80;

// a times b modulo the CRC's generator, as polynomials over GF(2). The generator's terms below x^16 are
// x^16 modulo it: the CRC of the word 1, the register starting from 0.
uint16_t MultiplyMod(uint16_t a, uint16_t b)
{
    static const uint16_t low = [] {
        const uint8_t one[2] = {0, 1};
        return ac3::Crc16(one, 2);
    }();
    uint16_t product = 0;
    for (int bit = 15; bit >= 0; --bit) {
        product = static_cast<uint16_t>((product << 1) ^ ((product & 0x8000) ? low : 0));
        if (b >> bit & 1)
            product ^= a;
    }
    return product;
}

// x^n modulo the generator, by squaring.
uint16_t PowerOfX(size_t n)
{
    uint16_t result = 1, square = 2;
    for (; n; n >>= 1) {
        if (n & 1)
            result = MultiplyMod(result, square);
        square = MultiplyMod(square, square);
    }
    return result;
}

// The value of the first 16-bit word of a range that makes the range's CRC 0, the rest of it given:
// the CRC is linear over GF(2), so the word solves M x = crc(rest), M's columns being the CRCs of each
// single bit of that word followed by the rest's length of zeros. With no initial value or final mask,
// the CRC of a message is its polynomial times x^16 modulo the generator, so a column needs no pass over
// the zeros.
bool SolveLeadingWord(const uint8_t* rest, size_t restBytes, uint16_t* word)
{
    uint16_t column[16];
    column[15] = PowerOfX(16 + 8 * restBytes);  // the word's lowest bit
    for (int bit = 14; bit >= 0; --bit)
        column[bit] = MultiplyMod(column[bit + 1], 2);
    // Rows of the augmented system: row r holds bit r of every column (bits 0-15) and of the target (bit 16).
    const uint16_t target = ac3::Crc16(rest, restBytes);
    uint32_t rows[16];
    for (int r = 0; r < 16; ++r) {
        uint32_t row = 0;
        for (int bit = 0; bit < 16; ++bit)
            if (column[bit] >> r & 1)
                row |= 1u << bit;
        rows[r] = row | (static_cast<uint32_t>(target >> r & 1) << 16);
    }
    for (int bit = 0; bit < 16; ++bit) {
        int pivot = bit;
        while (pivot < 16 && !(rows[pivot] >> bit & 1))
            ++pivot;
        if (pivot == 16)
            return false;
        std::swap(rows[bit], rows[pivot]);
        for (int r = 0; r < 16; ++r)
            if (r != bit && (rows[r] >> bit & 1))
                rows[r] ^= rows[bit];
    }
    uint16_t x = 0;
    for (int bit = 0; bit < 16; ++bit)
        if (rows[bit] >> 16 & 1)
            x |= static_cast<uint16_t>(0x8000u >> bit);
    *word = x;
    return true;
}

// Both CRCs of the frame at the start of the payload, in either byte order; nothing for a payload that
// holds no whole frame.
void RepairCrcs(std::vector<uint8_t>& payload)
{
    if (payload.size() < 6)
        return;
    const bool swapped = payload[0] == 0x77 && payload[1] == 0x0B;
    auto swap = [&] {
        for (size_t i = 0; i + 1 < payload.size(); i += 2)
            std::swap(payload[i], payload[i + 1]);
    };
    if (swapped)
        swap();
    const int words = ac3::FrameWords(payload[4] >> 6, payload[4] & 0x3F);
    if (payload[0] == 0x0B && payload[1] == 0x77 && words > 0 && payload.size() >= static_cast<size_t>(words) * 2) {
        const size_t crc1End = 2 + static_cast<size_t>(ac3::Crc1Words(words)) * 2;
        uint16_t crc1 = 0;
        if (SolveLeadingWord(payload.data() + 4, crc1End - 4, &crc1)) {
            payload[2] = static_cast<uint8_t>(crc1 >> 8);
            payload[3] = static_cast<uint8_t>(crc1 & 0xFF);
        }
        const size_t last = static_cast<size_t>(words) * 2;
        const uint16_t crc2 = ac3::Crc16(payload.data() + crc1End, last - 2 - crc1End);
        payload[last - 2] = static_cast<uint8_t>(crc2 >> 8);
        payload[last - 1] = static_cast<uint8_t>(crc2 & 0xFF);
    }
    if (swapped)
        swap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static std::vector<uint8_t> output(CAc3Decoder::kFrames * 8 * sizeof(double));
    const uint8_t option = data[0];
    const Settings& s = kSettings[(option & 0x7F) % kSettingCount];
    std::vector<uint8_t> payload(data + 1, data + size);
    if (!(option & kKeepCrc))
        RepairCrcs(payload);
    // One object, opened anew for every input: Open resets the whole decoding state.
    static std::unique_ptr<CAc3Decoder> decoder(new CAc3Decoder());
    Ac3Options o;
    if (!decoder || decoder->Open(&o) < 0)
        return 0;
    o.OutputChannels = s.channels;
    o.OutputMode = s.mode;
    o.OutputFormat = s.format;
    o.ProLogicMode = s.proLogic;
    o.ProLogicTestNoise = s.testNoise;
    o.BackSurroundMode = s.backMode;
    o.EightChannelArrangement = s.arrangement;
    o.MatrixOutputMode = 7;
    if (s.pin) {
        constexpr LONG outputMap[8] = {0, 2, 1, 4, 5, 3, 6, 7};
        constexpr LONG routing[6] = {0, 2, 1, 4, 5, 3};
        std::copy(std::begin(outputMap), std::end(outputMap), o.OutputMap);
        std::copy(std::begin(routing), std::end(routing), o.MatrixRouting);
        o.DynamicRangeMode = 2;
        o.LfeOutput = 1;
    }
    if (decoder->SetOptions(&o) < 0)
        __builtin_trap();
    // Words, as the decoder takes them; the payload may have any length, odd ones included.
    std::vector<USHORT> words(payload.size() / 2 + 2);
    if (!payload.empty())
        std::memcpy(words.data(), payload.data(), payload.size());
    for (int pass = 0; pass < 2; ++pass) {
        if (decoder->DecodeFrame(words.data(), static_cast<ULONG>(payload.size()), output.data()) < 0)
            __builtin_trap();  // only a matrix stage can fail, and both exist
        if (s.format == 1) {
            const double* x = reinterpret_cast<const double*>(output.data());
            for (int i = 0; i < CAc3Decoder::kFrames * s.channels; ++i)
                if (!(x[i] >= -1.5 && x[i] <= 1.5))
                    __builtin_trap();
        }
    }
    return 0;
}
