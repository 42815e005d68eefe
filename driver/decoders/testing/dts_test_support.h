#pragma once
// DTS streams made with ffmpeg at test time, the two reference decoders (libavcodec, libdca) and ours.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver/decoders/dts_decoder.h"
#include "driver/decoders/testing/ac3_test_support.h"

namespace dtstest {

using ac3test::Bytes;

// Speakers in our decoder's order: 0 L, 1 R, 2 C, 3 LFE, 4 SL, 5 SR, 6 back centre; samples at full scale 1.0.
struct Pcm {
    int rate = 0;
    int speakers = 0;  // bit s set: the decode carries speaker s
    std::vector<double> channel[8];
};

// ffmpeg's DTS encoder on a lavfi input: the stream's bytes (16-bit big-endian words).
Bytes Encode(const std::string& name, const std::string& input, const std::string& encode);
std::vector<Bytes> SplitFrames(const Bytes& stream);

// The same frame in another word form: 0 16-bit big-endian (as given), 1 16-bit little-endian,
// 2 32-bit little-endian words, 3 32-bit words with swapped 16-bit units, 4 to 7 the 14-bit forms in the
// same four byte orders.
Bytes ToForm(const Bytes& frame, int form);

// A stream of pink noise, a tone and white noise mixed differently into each channel (the LFE gets 30 Hz),
// encoded by ffmpeg; `layout` is ffmpeg's channel layout name.
struct StreamCase {
    const char* name;
    const char* layout;
    int channels;
    int rate;
    const char* bitrate;
    const char* extra;
};
void PrintTo(const StreamCase& c, std::ostream* os);
std::vector<Bytes> Frames(const StreamCase& c);

Pcm DecodeWithFfmpeg(const std::vector<Bytes>& frames);
Pcm DecodeWithLibdca(const std::vector<Bytes>& frames);

using OptionTweak = std::function<void(DtsOptions&)>;
std::unique_ptr<CDtsDecoder> OpenDecoder(const OptionTweak& tweak = {});
// Interleaved integers of every frame, `channels` per sample frame; failed frames add nothing.
std::vector<int32_t> DecodeWithOurs(CDtsDecoder& decoder, const std::vector<Bytes>& frames, int* failures = nullptr);

// Speaker s of interleaved output with `channels` channels, at full scale 1.0.
std::vector<double> Speaker(const std::vector<int32_t>& pcm, int channels, int s, double fullScale);

}  // namespace dtstest
