#pragma once
// Constant tables of the AC-3 syncframe and bit allocation.
#include <cstddef>
#include <cstdint>

namespace ac3 {

constexpr int kBands = 50;
constexpr int kBins = 256;
// Exponents are 0..kMaxExponent: the decoder stops a block whose codes give any other.
constexpr int kMaxExponent = 24;

// Output positions (0 left, 1 centre, 2 right, 3 left or single surround, 4 right surround) of the coded
// channels of each audio coding mode in stream order; output mode m writes those of audio coding mode m.
constexpr int kModePositions[8][5] = {{0, 2}, {1}, {0, 2}, {0, 1, 2}, {0, 2, 3}, {0, 1, 2, 3}, {0, 2, 3, 4}, {0, 1, 2, 3, 4}};
constexpr int kModeChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

// The requested output mode as far as `channels` output channels allow it: one channel is mono, two take
// at most mode 2, three mode 4, four mode 6.
constexpr int CapOutputMode(int channels, int mode)
{
    if (channels == 1)
        return 1;
    const int cap = channels == 2 ? 2 : channels == 3 ? 4 : channels == 4 ? 6 : mode;
    return mode < cap ? mode : cap;
}

// CRC-16 with generator x^16 + x^15 + x^2 + 1, register from 0, most significant bit first; a range
// that ends with its own CRC word gives 0.
uint16_t Crc16(const uint8_t* data, size_t bytes);
// Number of 16-bit words that crc1 covers, from the syncword's end: the first 5/8 of the frame.
inline int Crc1Words(int frameWords) { return frameWords / 2 + frameWords / 8 - 1; }

// Syncframe size in 16-bit words for a frame-size code 0..37 and fscod 0..2; 0 for anything else.
int FrameWords(int fscod, int frmsizecod);

struct BitAllocTables {
    uint8_t bandStart[kBands + 1];  // first bin of each masking band, 253 at the end
    uint8_t binBand[kBins];         // masking band of each bin
    uint8_t logAdd[256];
    uint8_t bap[64];
    uint16_t hearing[3][kBands];
};
const BitAllocTables& BitAlloc();

extern const int kSlowDecay[4];
extern const int kFastDecay[4];
extern const int kSlowGain[4];
extern const int kDbPerBit[4];
extern const int kFloor[8];
extern const int kFastGain[8];

// Transform window (256 values of the rising half) and mantissa scale 2^-e for e = 0..63.
const double* Window();
const double* Pow2Neg();

}  // namespace ac3
