#pragma once
// For tests: the simulated card opened from the kernel side, and an output stream on its render pin pulling
// from a test graph (source, optionally the limiter, then the format converter), as the graph builder
// would build it. The virtual clock is manual: periods are stepped by the test.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "driver/core/streams/lower_request.h"
#include "driver/effects/format_converter_node.h"
#include "driver/effects/limiter_node.h"
#include "driver/engine/output_stream.h"
#include "driver/engine/testing/test_nodes.h"
#include "outside/card/card_pin.h"
#include "outside/card/card_rig.h"
#include "outside/card/paced_clock.h"
#include "platform/registry/temp_registry.h"
#include "platform/wdm/testing/thread_waits.h"

using wdm_testing::Waiter;

class OutputRig {
public:
    explicit OutputRig(CardConfig config = {}) : rig(std::move(config))
    {
        EXPECT_EQ(rig.Start(), STATUS_SUCCESS);
        std::u16string path = rig.InterfacePath(u"Wave");
        UNICODE_STRING name{static_cast<USHORT>(path.size() * 2), static_cast<USHORT>(path.size() * 2), path.data()};
        EXPECT_EQ(OpenKernelFile(name, nullptr, FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &filter),
                  STATUS_SUCCESS);
        lower = IoGetAttachedDeviceReference(rig.Pdo());
        InterlockedDecrement(&lower->ReferenceCount);  // the card keeps its device
    }
    ~OutputRig()
    {
        Destroy();
        if (filter) CloseKernelHandle(filter);
    }
    OutputRig(const OutputRig&) = delete;
    OutputRig& operator=(const OutputRig&) = delete;

    // The graph delivers `graph` (float); the card's format is `card`.
    NTSTATUS Build(const CardFormat& card, const SampleFormat& graph, ULONG requestedMask,
                   CTestSourceNode::Signal signal, bool withLimiter = false, ULONG buffers = 4)
    {
        source = std::make_unique<CTestSourceNode>(graph, std::move(signal));
        return BuildBelow(source.get(), card, requestedMask, withLimiter, buffers);
    }
    // The same chain below a root the test owns (the render engine), which must outlive the rig's nodes.
    NTSTATUS BuildBelow(INodeOutput* top, const CardFormat& card, ULONG requestedMask, bool withLimiter = false,
                        ULONG buffers = 4)
    {
        format = card;
        NTSTATUS status = STATUS_SUCCESS;
        if (withLimiter) {
            limiter.reset(new CLimiterNode(&status, top));
            if (!NT_SUCCESS(status)) return status;
            top = limiter.get();
        }
        converter.reset(new CFormatConverterNode(&status, top, 30000));
        if (!NT_SUCCESS(status)) return status;
        BYTE data[104];
        const ULONG size = BuildWaveDataFormat(card, data, sizeof(data));
        EXPECT_NE(size, 0u);
        return BuildOn(reinterpret_cast<KSDATAFORMAT*>(data), requestedMask, buffers);
    }
    NTSTATUS BuildOn(const KSDATAFORMAT* data, ULONG requestedMask, ULONG buffers = 4)
    {
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        stream = new (NonPagedPool)
            COutputStream(&status, converter.get(), lower, filter, kRenderPin, data, requestedMask, buffers, 30000, 8, 128);
        return status;
    }
    // Leaving RUN waits up to a second of virtual time for writes the card holds: the clock is stepped
    // until the stream has stopped.
    void Destroy()
    {
        if (stream && stream->CurrentState() != KSSTATE_STOP) Stop([this] { return stream->SetState(KSSTATE_STOP); });
        delete stream;
        stream = nullptr;
        converter.reset();
        limiter.reset();
        source.reset();
        // A card period that fell due before the pin stopped may still be queued or running on the clock
        // thread: let it finish before the card goes.
        kernel_host::RunPendingDpcs();
    }

    // Runs `stop` (a state change that leaves RUN) on its own thread, stepping the clock while it waits.
    // Time is stepped only while the stopping thread and the pump both wait, seen at one instant: a stop
    // that waits for a lock the pump holds through a period is waiting for the pump, not for time.
    NTSTATUS Stop(std::function<NTSTATUS()> stop)
    {
        const PKTHREAD pump = stream ? stream->Thread : nullptr;
        // The waiter keeps its thread object referenced, so polling it never meets a freed one.
        Waiter waiter(std::move(stop));
        while (!waiter.Done()) {
            if (kernel_host::AreThreadsWaiting({waiter.Thread(), pump}))
                kernel_host::VirtualClock::Advance(10000000);
            else
                std::this_thread::yield();
        }
        return waiter.Join();
    }

    // Steps the card through whole periods counted from `runStart`, letting the pump settle after each.
    void RunPeriods(ULONG count)
    {
        CPeriodGrid grid;
        grid.Reset(rig.Card().LatestPin(kRenderPin)->PeriodFrames(), format.SampleRate);
        for (ULONG i = 0; i < count; ++i) {
            ++periods;
            const LONGLONG due = runStart + grid.At(periods);
            kernel_host::VirtualClock::Advance(due - kernel_host::VirtualClock::Now());
            ASSERT_TRUE(kernel_host::WaitUntilThreadWaits(stream->Thread));
        }
    }
    // RUN on the stream itself, or on `head`, a node above it whose state steps the chain down to it.
    NTSTATUS Run(CStreamNode* head = nullptr)
    {
        runStart = kernel_host::VirtualClock::Now();
        periods = 0;
        return head != nullptr ? head->SetState(KSSTATE_RUN) : stream->SetState(KSSTATE_RUN);
    }
    CMemorySink* Sink() { return rig.Card().MemorySink(kRenderPin); }

    kernel_host::ManualClockScope manual;
    TempRegistry registry;
    CCardRig rig;
    HANDLE filter = nullptr;
    PDEVICE_OBJECT lower = nullptr;
    CardFormat format{};
    std::unique_ptr<CTestSourceNode> source;
    std::unique_ptr<CLimiterNode> limiter;
    std::unique_ptr<CFormatConverterNode> converter;
    COutputStream* stream = nullptr;
    LONGLONG runStart = 0;
    ULONGLONG periods = 0;
};

inline CardFormat PcmCard(WORD channels, DWORD mask, DWORD rate = 48000, WORD bits = 16, bool extensible = true)
{
    return CardFormat{KSDATAFORMAT_SUBTYPE_PCM, channels, mask, bits, bits, rate, extensible};
}
