#pragma once
// Test-only writer of the channel and frequency extensions: no local encoder makes them, so frames are
// built from an encoded core frame plus extension data written field by field. Sample codes use block
// codes and plain fields only (no Huffman books), and the scale factors plain 6- or 7-bit fields.
#include <cstdint>
#include <functional>
#include <vector>

#include "driver/decoders/testing/dts_test_support.h"

namespace dtstest {

class BitWriter {
public:
    void Put(uint32_t value, int bits);
    // Zero bits up to the next multiple of `bytes` bytes.
    void Align(int bytes);
    size_t Bits() const { return m_bits; }
    const Bytes& Data() const { return m_bytes; }

private:
    Bytes m_bytes;
    size_t m_bits = 0;
};

// What the extension writers need to know of the core frame they follow.
struct CoreShape {
    int subframes = 0;
    int nssc = 0;  // subsubframes of every subframe
    int primary = 0;
    bool cpf = false, aspf = false;
};
// Read by decoding the frame with our own decoder (its core is checked against the references).
CoreShape ShapeOf(const Bytes& frame);

// One coded subband of an extension channel; bands not listed carry nothing (bit allocation 0).
struct BandContent {
    int band = 0;
    int abits = 0;      // core allocation index 1 to 27; for the frequency extension the coded value (>= 2)
    int scale = 0;      // scale-factor index
    int predictor = -1; // ADPCM coefficient row, -1 for none
    uint32_t seed = 1;  // pseudo-random codes over the whole range of the quantiser
};

struct XchChannel {
    int subs = 32;
    std::vector<BandContent> bands;
};
struct XchContent {
    int arrangement = 1;
    int declaredCount = 0;  // channel count field; 0: the number of channels given
    std::vector<XchChannel> channels;
};

struct X96Channel {
    int subs = 64;
    int shuff = 5;  // 5: 6-bit scale factors, 6: 7-bit
    std::vector<BandContent> bands;  // abits 0 (noise) and 1 (vectors) allowed too
    int joinx = 0;       // 1 + the source channel for joint intensity above this channel's subs
    int jointScale = 0;  // 6-bit joint scale index of every joint band
};
struct X96Content {
    int revision = 1;
    int highResolution = 0;
    int startBand = 0;
    int allocationBits = 0;  // width of the plain allocation fields; 0: 3, or 4 with high resolution
    std::vector<X96Channel> channels;  // one per primary channel (plus the channel extension's)
};

// The extension's data after its sync word and size field, padded to whole words.
// A block shorter than 96 bytes is padded to 96 unless `minimumBytes` says otherwise.
Bytes WriteXch(const XchContent& content, const CoreShape& shape, int minimumBytes = 96);
Bytes WriteX96(const X96Content& content, const CoreShape& shape);

// The core frame with the extensions appended (each at least 96 bytes, the channel extension first),
// EXT_AUDIO set with `extAudioId`, the PCMR field replaced when pcmr >= 0 and FSIZE fixed.
Bytes Assemble(const Bytes& core, const Bytes& xch, const Bytes& x96, int extAudioId, int pcmr = -1);
// Sample content: a back channel across the quantisers (block codes, plain fields, two predicted bands),
// and a residual for `channels` channels from `start` (predicted and vector bands among them).
XchChannel BackChannel(uint32_t seed);
XchContent OneBack(uint32_t seed);
X96Channel Residual(uint32_t seed, int start, bool high);
X96Content Extension(uint32_t seed, int channels, int start, bool high);
// Every frame with the extension written for it by `make(frame index)`.
std::vector<Bytes> WithXch(const std::vector<Bytes>& core, int pcmr, const std::function<XchContent(size_t)>& make);
std::vector<Bytes> WithX96(const std::vector<Bytes>& core, const std::function<X96Content(size_t)>& make);

// Overwrites `bits` bits at bit `at` (most significant first) with `value`.
void SetBits(Bytes& bytes, size_t at, uint32_t value, int bits);

}  // namespace dtstest
