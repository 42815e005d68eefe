#pragma once
// Code books and constant tables of the DTS core decoder. Everything here is constant data shared by every
// decoder; what a decoder copies or builds from it lives in its own state.
#include <cstdint>

namespace dts {

// One code of a stored book: its length in bits, the code right-aligned, the value it stands for.
struct DtsCodeEntry {
    uint8_t length;
    uint16_t code;
    int16_t symbol;
};

struct DtsCodeBookSource {
    const char* name;
    const DtsCodeEntry* entries;
    int count;
};

constexpr int kMaxBookEntries = 129;

// A stored Huffman code book: entries from the shortest code to the longest, a complete prefix code.
struct DtsCodeBook {
    int32_t count;
    int32_t maxLength;
    int32_t lengths[kMaxBookEntries];
    int32_t codes[kMaxBookEntries];
    int32_t symbols[kMaxBookEntries];
};

// Books in the order of kCodeBookSources.
enum DtsBook : int {
    kA4, kB4, kC4, kD4,
    kA12, kB12, kC12, kD12, kE12,
    kSf0, kSf1, kSf2, kSf3, kSf4,
    kA3,
    kA5, kB5, kC5,
    kA7, kB7, kC7,
    kA9, kB9, kC9,
    kA13, kB13, kC13,
    kA17, kB17, kC17, kD17, kE17, kF17, kG17,
    kA25, kB25, kC25, kD25, kE25, kF25, kG25,
    kA33, kB33, kC33, kD33, kE33, kF33, kG33,
    kA65, kB65, kC65, kD65, kE65, kF65, kG65,
    kA129, kB129, kC129, kD129, kE129, kF129, kG129,
    kBookCount
};

extern const DtsCodeBookSource kCodeBookSources[];
extern const int kCodeBookSourceCount;

// The book of that id in the stored layout (built once, read-only afterwards).
const DtsCodeBook& CodeBook(int book);

// Raw tables as the standard gives them; the decoder copies them into its state in its own units.
extern const int32_t kScaleFactors6[64];
extern const int32_t kScaleFactors7[128];
extern const int32_t kJointScaleQ17[129];          // joint scale factors times 2^17
extern const int8_t kHighFreqVq[1024 * 32];        // high-frequency vectors times 16
extern const int16_t kAdpcmCoefficients[4096 * 4];  // prediction coefficients times 8192
extern const float kPrototype32Perfect[512];
extern const float kPrototype32NonPerfect[512];
extern const float kPrototype64[1024];

extern const float kLossyStepSizes[27];
extern const float kLosslessStepSizes[27];
extern const int32_t kSampleRates[16];
constexpr float kAdjustments[4] = {1.0f, 1.125f, 1.25f, 1.4375f};

// Synthesis windows: each prototype twice in a row, the sign of the second quarter of every period of
// 2N taps inverted, so the polyphase sum runs without wrap tests.
struct DtsWindows {
    float perfect32[1024];
    float nonPerfect32[1024];
    float window64[2048];
};
const DtsWindows& Windows();

}  // namespace dts
