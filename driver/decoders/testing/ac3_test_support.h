#pragma once
// Test streams made with ffmpeg at test time, and the two reference decoders (libavcodec, liba52).
#include <cstdint>
#include <string>
#include <vector>

#include <functional>
#include <memory>

#include "driver/decoders/ac3_decoder.h"

struct AVFrame;

namespace ac3test {

using Bytes = std::vector<uint8_t>;

// Output positions: 0 left, 1 centre, 2 right, 3 left/single surround, 4 right surround, 5 LFE.
struct Pcm {
    int rate = 0;
    int positions = 0;  // bit p set: the decode carries position p
    std::vector<double> channel[6];
    size_t Frames() const;
};

// Runs ffmpeg with `arguments` writing `format` once per build folder; the output's bytes, empty on failure.
Bytes RunCached(const std::string& name, const std::string& arguments, const char* format);
// Runs ffmpeg with `input` (lavfi graph options) and `encode` (ac3 encoder options); returns the
// stream's bytes (empty on failure). Streams are made once per build folder.
Bytes Encode(const std::string& name, const std::string& input, const std::string& encode);

std::vector<Bytes> SplitFrames(const Bytes& stream);
// Clears every dither flag of every frame and repairs both CRCs.
std::vector<Bytes> ClearDither(const std::vector<Bytes>& frames);
void RepairCrcs(Bytes& frame);
// Inserts `count` bits of `value` at bit `at` and drops as many unused bits from the end of the aux space
// (the frame keeps its size; auxdatae, crcrsv and crc2 stay last), then repairs the CRCs.
Bytes InsertBits(const Bytes& frame, size_t at, uint32_t value, int count);
// The same frame at the next bit rate: the added words are unused aux space.
Bytes GrowFrame(const Bytes& frame);
// Overwrites `count` bits at bit `at` with `value` (the CRCs are left as they are).
void WriteBits(Bytes& frame, size_t at, uint32_t value, int count);
// Removes `count` bits at `at` and puts as many zero bits back at the end of the aux space.
Bytes RemoveBits(const Bytes& frame, size_t at, int count);
// Decodes each frame with a field probe, then lets `edit` rewrite it.
void RewriteFrames(std::vector<Bytes>& frames, const std::function<void(Bytes&, const Ac3FieldProbe&)>& edit);

// Feeds the frames to libavcodec's decoder for `codecId` (an AVCodecID) with planar float output; `take` sees
// every decoded frame.
void RunLibavcodec(int codecId, const std::vector<Bytes>& frames, const std::function<void(const AVFrame&)>& take);
Pcm DecodeWithFfmpeg(const std::vector<Bytes>& frames);
Pcm DecodeWithLiba52(const std::vector<Bytes>& frames, bool dynamicRange = false);
// Our decoder opened and set for a plain decode: six channels, output mode 7, 64-bit samples, no delays,
// no Pro Logic; `tweak` may change further options before SetOptions.
using OptionTweak = std::function<void(Ac3Options&)>;
// sse2 and avx pick the decoder's routines.
std::unique_ptr<CAc3Decoder> OpenPlainDecoder(const OptionTweak& tweak = {}, bool sse2 = Ac3UsesSse2(),
                                              bool avx = true);
// The decoder's routine sets: the portable loops, the SSE2 ones alone, and with them the AVX twins, whose
// transform leaves its samples in an order of its own (the SSE2 set again on a processor without AVX).
struct Ac3RoutineSet {
    const char* name;
    bool sse2, avx;
};
inline constexpr Ac3RoutineSet kAc3RoutineSets[] = {{"portable", false, false}, {"SSE2", true, false}, {"AVX", true, true}};
// Our decoder with 64-bit output, six channels, `mode` and delays off; the positions are taken from
// the default output map. `tweak` may change further options.
Pcm DecodeWithOurs(const std::vector<Bytes>& frames, int mode, const OptionTweak& tweak = {});

struct Difference {
    double maxAbs = 0.0;
    double snrDb = 0.0;
};
Difference Compare(const std::vector<double>& a, const std::vector<double>& b, size_t skip = 0);

}  // namespace ac3test
