// libFuzzer target: any bytes as an AC-3 payload, decoded twice under one of eight option sets.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/decoders/ac3_decoder.h"

namespace {

struct Settings {
    LONG channels, mode, format, proLogic, testNoise, backMode, arrangement;
};

// Every output path: plain, downmixes, Pro Logic, back surround, all sample formats.
constexpr Settings kSettings[8] = {
    {6, 7, 1, 0, 0, 0, 1}, {2, 0, 16, 0, 0, 0, 1}, {2, 2, 24, 0, 0, 0, 1}, {1, 1, 32, 0, 0, 0, 1},
    {8, 9, 1, 1, 0, 1, 1}, {8, 9, 16, 0, 0, 1, 3}, {6, 7, 1, 1, 1, 0, 2}, {7, 8, 20, 2, 0, 2, 1},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<uint8_t> output(CAc3Decoder::kFrames * 8 * sizeof(double));
    const Settings& s = kSettings[size ? data[size - 1] & 7 : 0];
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
    if (decoder->SetOptions(&o) < 0)
        __builtin_trap();
    // Words, as the decoder takes them; the payload may have any length, odd ones included.
    std::vector<USHORT> words((size + 1) / 2 + 1);
    std::memcpy(words.data(), data, size);
    for (int pass = 0; pass < 2; ++pass) {
        if (decoder->DecodeFrame(words.data(), static_cast<ULONG>(size), output.data()) < 0)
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
