/*
 * Holds small constant tables and builds two larger read-only structures on demand. The first call
 * to CodeBook unpacks the stored entry lists into fixed-size parallel arrays, and the first call
 * to Windows expands the prototype filters into signed, doubled windows. Later calls return
 * references to the same objects.
 */
#include "driver/decoders/dts_tables.h"

namespace dts {

// Pins only the number of ids; their order must still match kCodeBookSources, which is indexed by
// id.
static_assert(kBookCount == 62, "one id per stored book");

const float kLossyStepSizes[27] = {0.0f,     1.6f,     1.0f,     0.8f,     0.59f,    0.5f,     0.42f,
                                   0.34f,    0.19f,    0.11f,    0.06f,    0.035f,   0.019f,   0.011f,
                                   0.0065f,  0.004f,   0.0025f,  0.0014f,  0.0008f,  0.00045f, 0.0003f,
                                   0.00017f, 0.00008f, 0.00004f, 0.00002f, 0.00001f, 0.000005f};

// Steps fall from index 1 to 24; indices 0, 25 and 26 hold zero.
const float kLosslessStepSizes[27] = {0.0f,      1.0f,      0.5f,      0.33f,     0.25f,     0.166f,    0.125f,
                                      0.083f,    0.0625f,   0.03125f,  0.0156f,   0.007874f, 0.003922f, 0.001957f,
                                      0.000978f, 0.000489f, 0.000244f, 0.000122f, 0.000061f, 0.000031f, 0.000015f,
                                      0.000008f, 0.000004f, 0.000002f, 0.000001f, 0.0f,      0.0f};

const int32_t kSampleRates[16] = {0,     8000,  16000, 32000, 64000, 128000, 11025, 22050,
                                  44100, 88200, 176400, 12000, 24000, 48000, 96000, 192000};

// The id indexes the array directly, so callers must pass 0 to kBookCount - 1.
const DtsCodeBook& CodeBook(int book)
{
    // Built on first use by one thread (static initialisation), read-only afterwards.
    static const struct Books {
        DtsCodeBook books[kBookCount];
        // Zeroing first lets maxLength start at 0 for the running maximum and leaves slots past
        // count at 0.
        Books() : books{}
        {
            for (int b = 0; b < kBookCount; ++b) {
                const DtsCodeBookSource& s = kCodeBookSources[b];
                DtsCodeBook& d = books[b];
                d.count = s.count;
                for (int i = 0; i < s.count; ++i) {
                    d.lengths[i] = s.entries[i].length;
                    d.codes[i] = s.entries[i].code;
                    d.symbols[i] = s.entries[i].symbol;
                    if (d.lengths[i] > d.maxLength)
                        d.maxLength = d.lengths[i];
                }
            }
        }
    } all;
    return all.books[book];
}

const DtsWindows& Windows()
{
    static const struct Built : DtsWindows {
        Built() : DtsWindows{}
        {
            for (int i = 0; i < 1024; ++i) {
                // In each run of 64 taps the first 16 keep their sign and the other 48 are
                // negated. Tap 530 is 18 into its run, so it becomes minus prototype entry 18, the
                // same as tap 18. Since 512 is a multiple of 64, both halves match, and a sum
                // starting as late as tap 512 can read straight on.
                float sign = (i % 64) >= 16 ? -1.0f : 1.0f;
                perfect32[i] = sign * kPrototype32Perfect[i % 512];
                nonPerfect32[i] = sign * kPrototype32NonPerfect[i % 512];
            }
            for (int i = 0; i < 2048; ++i)
                window64[i] = ((i % 128) >= 32 ? -1.0f : 1.0f) * kPrototype64[i % 1024];
        }
    } windows;
    return windows;
}

}  // namespace dts
