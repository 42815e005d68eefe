// Cost of one period at the end of the output chain: limiter, conversion to the card's sample type and
// the interleave into a slot buffer, for a 48 kHz card of 2, 6 and 8 channels (the card stays out of RUN:
// the pump is idle and the fill is called as the pump would call it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "driver/core/streams/lower_request.h"
#include "driver/engine/output_stream.h"
#include "driver/effects/format_converter_node.h"
#include "driver/effects/limiter_node.h"
#include "outside/card/card_rig.h"
#include "platform/registry/temp_registry.h"

namespace {

// The graph's root: a quiet sine per position, with a loud burst now and then so the limiter works.
class SineSource : public INodeOutput {
public:
    explicit SineSource(const SampleFormat& format) { OutputFormat = format; }
    NTSTATUS RequestFormat(SampleFormat& format) override
    {
        OutputFormat = format;
        return STATUS_SUCCESS;
    }
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext&) override
    {
        ULONG positions[RenderBufferChannels];
        const ULONG channels = WalkPositions(OutputFormat, positions);
        const float level = (m_Period++ % 64) == 0 ? 1.6f : 0.5f;
        for (ULONG c = 0; c < channels; ++c) {
            float* block = buffer.Channel[positions[c]];
            for (ULONG i = 0; i < buffer.Frames; ++i) block[i] = level * m_Table[(i + 7 * c) % m_Table.size()];
        }
        return STATUS_SUCCESS;
    }

private:
    std::vector<float> m_Table = [] {
        std::vector<float> table(480);
        for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(std::sin(2 * M_PI * i / 480.0));
        return table;
    }();
    ULONG m_Period = 0;
};

void OutputChainPeriod(benchmark::State& state)
{
    const WORD channels = static_cast<WORD>(state.range(0));
    const WORD bits = static_cast<WORD>(state.range(1));
    const ULONG mask = channels == 2 ? 0x3 : channels == 6 ? 0x3F : 0x63F;
    TempRegistry registry;
    CCardRig rig;
    if (!NT_SUCCESS(rig.Start())) {
        state.SkipWithError("card did not start");
        return;
    }
    std::u16string path = rig.InterfacePath(u"Wave");
    UNICODE_STRING name{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2), path.data()};
    HANDLE filter = nullptr;
    OpenKernelFile(name, nullptr, FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &filter);
    PDEVICE_OBJECT lower = IoGetAttachedDeviceReference(rig.Pdo());
    InterlockedDecrement(&lower->ReferenceCount);

    SineSource source({48000, SampleTypeFloat, channels, mask});
    NTSTATUS status = STATUS_SUCCESS;
    std::unique_ptr<CLimiterNode> limiter(new CLimiterNode(&status, &source));
    std::unique_ptr<CFormatConverterNode> converter(new CFormatConverterNode(&status, limiter.get(), 30000));
    BYTE data[104];
    BuildWaveDataFormat(CardFormat{KSDATAFORMAT_SUBTYPE_PCM, channels, mask, bits, bits, 48000, true}, data, sizeof(data));
    auto* stream = new (NonPagedPool) COutputStream(&status, converter.get(), lower, filter, 0,
                                                    reinterpret_cast<KSDATAFORMAT*>(data), mask, 4, 30000, 8, 128);
    if (NT_SUCCESS(status)) status = stream->SetState(KSSTATE_ACQUIRE);
    if (!NT_SUCCESS(status)) {
        state.SkipWithError("output stream not built");
    } else {
        std::vector<BYTE> slot(stream->PeriodBytes);
        ULONG index = 0, used = 0;
        for (auto _ : state) {
            stream->FillBuffer(index++ & 3, slot.data(), static_cast<ULONG>(slot.size()), &used);
            benchmark::DoNotOptimize(slot.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * stream->Buffer.Frames);
    }
    delete stream;
    converter.reset();
    limiter.reset();
    CloseKernelHandle(filter);
}

}  // namespace

BENCHMARK(OutputChainPeriod)->ArgNames({"channels", "bits"})->Args({2, 16})->Args({6, 16})->Args({8, 16})->Args({8, 24});
BENCHMARK_MAIN();
