// libFuzzer target: any bytes as the client data of the driver's compressed pin, cut into up to four writes,
// walked for IEC 61937 bursts by the pin's decode path and decoded, as an engine voice pulls it. The first
// byte chooses the cuts; the rest is the stream. Every pull answers a whole period, and a stop gives back
// every write and forgets what the walk carried.
#include <array>
#include <cstdint>
#include <vector>

#include "driver/control/decoding_pin.h"
#include "fuzz/driver_rig.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/wave_format.h"

namespace {

using fuzz_driver::CDriverRig;

constexpr ULONG kFrames = 256;

// The compressed pin, opened once and left stopped between inputs.
struct CompressedPin {
    CompressedPin()
    {
        CDriverRig& rig = CDriverRig::Get();
        KSDATAFORMAT_WAVEFORMATEX format = card_test::PcmFormat(2, 48000, 16);
        format.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF;
        format.WaveFormatEx.wFormatTag = WAVE_FORMAT_DOLBY_AC3_SPDIF;
        DWORD error = 0;
        Handle = card_test::CreatePin(rig.Filter(), rig.Context()->PinIndexMap()[1], &format, sizeof format, &error);
        Pin = Handle ? dynamic_cast<CDecodingPin*>(rig.Context()->DecodingPin()) : nullptr;
        if (!Pin) __builtin_trap();
    }
    HANDLE Handle = nullptr;
    CDecodingPin* Pin = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CompressedPin compressed;
    if (size < 2) return 0;
    const uint8_t cuts = data[0] & 3;
    const uint8_t spread = static_cast<uint8_t>((data[0] >> 2) + 1);
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;
    std::vector<size_t> bounds = {0};
    for (size_t k = 1; k <= cuts; ++k) bounds.push_back(std::max(bounds.back(), length * k * spread / 256 % length));
    bounds.push_back(length);
    // Each write waits on a writer thread of the rig for its completion.
    std::array<std::vector<BYTE>, CDriverRig::kMostWrites> parts;
    std::array<KSSTREAM_HEADER, CDriverRig::kMostWrites> headers{};
    std::vector<fuzz_driver::CRequestThread*> writes;
    for (size_t k = 0; k + 1 < bounds.size(); ++k)
        if (bounds[k + 1] > bounds[k]) {
            const size_t n = writes.size();
            parts[n].assign(stream + bounds[k], stream + bounds[k + 1]);
            const ULONG bytes = static_cast<ULONG>(parts[n].size());
            headers[n] = {sizeof(KSSTREAM_HEADER), 0, {0, 1, 1}, 0, bytes, bytes, parts[n].data(), 0, 0};
            writes.push_back(&CDriverRig::QueueWrite(n, compressed.Handle, headers[n]));
        }

    // Pulls enough for the walk to pass every byte, whether it finds bursts or hunts through noise.
    std::vector<std::vector<int16_t>> blocks(RenderBufferChannels, std::vector<int16_t>(kFrames));
    const ULONG pulls = 4 + static_cast<ULONG>(length / 1024);
    for (ULONG k = 0; k < pulls; ++k) {
        RenderBuffer buffer{kFrames, {}};
        for (ULONG c = 0; c < RenderBufferChannels; ++c) buffer.Channel[c] = reinterpret_cast<float*>(blocks[c].data());
        if (compressed.Pin->Node.Render(buffer, PeriodContext((k + 1) % 4)) != STATUS_SUCCESS) __builtin_trap();
    }
    for (KSSTATE state : {KSSTATE_ACQUIRE, KSSTATE_STOP})
        if (!NT_SUCCESS(CDriverRig::SetState(compressed.Handle, state))) __builtin_trap();
    for (fuzz_driver::CRequestThread* write : writes) write->Join();
    kernel_host::RunPendingDpcs();
    CDriverRig::ForgetPast();
    return 0;
}
