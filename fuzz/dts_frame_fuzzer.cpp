// libFuzzer target: any bytes as a DTS payload, decoded twice under one of nine option sets.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "driver/decoders/dts_decoder.h"

namespace {

struct Settings {
    LONG bits, layout, route, channels, esMatrix, upmix;
    BYTE highRate;
    bool pin;  // the compressed pin's set: the decoder's own defaults for everything it leaves
};

// Every layout, every sample width, the matrix flags and the frequency extension on and off, a buffer cut
// one byte short, and the set the compressed pin decodes with.
constexpr Settings kSettings[] = {
    {16, 8, 1, 7, 2, 0, 1, false}, {24, 2, 1, 2, 1, 1, 0, false}, {32, 9, 1, 8, 0, 1, 1, false},
    {16, 9, 3, 8, 1, 1, 0, false}, {24, 6, 2, 4, 2, 0, 1, false}, {16, 7, 1, 6, 1, 1, 0, false},
    {32, 0, 0, 1, 2, 0, 1, false}, {16, 9, 2, 7, 0, 0, 1, false}, {16, 9, 1, 8, 2, 1, 0, true},
};
constexpr int kCutShort = 7;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<BYTE> output(4096 * 8 * 4);
    const int pick = size ? data[size - 1] % std::size(kSettings) : 0;
    const Settings& s = kSettings[pick];
    // A decoder lives through many inputs, as in the pin: state carries over between frames.
    static std::unique_ptr<CDtsDecoder> decoder = [] {
        auto d = std::make_unique<CDtsDecoder>();
        DtsOptions o{};
        if (d->Open(&o) < 0)
            __builtin_trap();
        return d;
    }();
    // What Open gives, as the pin starts from it.
    static const DtsOptions opened = [] {
        auto d = std::make_unique<CDtsDecoder>();
        DtsOptions o{};
        if (d->Open(&o) < 0)
            __builtin_trap();
        return o;
    }();
    DtsOptions o = s.pin ? opened : DtsOptions{};
    o.sampleBits = s.bits;
    o.outputLayout = s.layout;
    o.monoSurroundRoute = s.route;
    o.outputChannels = s.channels;
    o.esMatrixMode = s.esMatrix;
    o.stereoMatrixUpmix = s.upmix;
    if (!s.pin)
        o.highRateEnable = s.highRate;
    if (decoder->SetOptions(&o) < 0)
        __builtin_trap();
    // The room left in the buffer varies, so the capacity check is exercised too.
    const ULONG room = pick == kCutShort ? 32 * 16 * 7 * 2 - 1 : static_cast<ULONG>(output.size());
    for (int pass = 0; pass < 2; ++pass) {
        ULONG produced = 0;
        LONG status = decoder->DecodeFrame(data, static_cast<ULONG>(size), output.data(), room, &produced);
        if (status != 0 && status != 1 && status != 5)
            __builtin_trap();
        if (produced > room)
            __builtin_trap();
    }
    return 0;
}
