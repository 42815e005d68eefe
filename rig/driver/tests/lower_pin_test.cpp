#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "driver/engine/testing/test_formats.h"
#include "rig/driver/tests/output_rig.h"

namespace {

constexpr LONGLONG kOneSecond = 10000000;

float Quiet(ULONG, ULONGLONG) { return 0.25f; }

// Holds the first successful completion of one of `irps` on the thread completing it until the test lets
// it go: the card has taken that write out of its queue, and neither a reset nor a close gives it back.
class CompletionGate {
public:
    explicit CompletionGate(std::vector<PIRP> irps) : irps_(std::move(irps))
    {
        s_gate.store(this);
        kernel_host::SetCompletionObserver(Observe);
    }
    ~CompletionGate()
    {
        Release();
        kernel_host::SetCompletionObserver(nullptr);
        s_gate.store(nullptr);
    }
    CompletionGate(const CompletionGate&) = delete;
    CompletionGate& operator=(const CompletionGate&) = delete;

    void WaitHeld()
    {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [this] { return held_; });
    }
    void Release()
    {
        std::lock_guard lock(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    static void Observe(PIRP irp, CCHAR)
    {
        if (CompletionGate* gate = s_gate.load()) gate->Hold(irp);
    }
    void Hold(PIRP irp)
    {
        std::unique_lock lock(lock_);
        if (held_ || !NT_SUCCESS(irp->IoStatus.Status) || std::find(irps_.begin(), irps_.end(), irp) == irps_.end())
            return;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
    }

    static inline std::atomic<CompletionGate*> s_gate{nullptr};
    const std::vector<PIRP> irps_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

TEST(LowerPin, EnteringRunQueuesEverySlotBeforeRun)
{
    OutputRig out;
    ASSERT_EQ(out.Build(PcmCard(2, 0x3), Stereo48k, 0x3, Quiet), STATUS_SUCCESS);
    EXPECT_EQ(KeQueryPriorityThread(out.stream->Thread), 31);
    ASSERT_EQ(out.Run(), STATUS_SUCCESS);
    EXPECT_EQ(out.stream->CurrentState(), KSSTATE_RUN);
    auto steps = out.rig.Card().StateSteps();
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].From, KSSTATE_STOP);
    EXPECT_EQ(steps[0].To, KSSTATE_ACQUIRE);
    EXPECT_EQ(steps[1].To, KSSTATE_PAUSE);
    EXPECT_EQ(steps[2].To, KSSTATE_RUN);
    EXPECT_EQ(steps[1].QueuedWrites, 0u);
    EXPECT_EQ(steps[2].QueuedWrites, 4u);
    EXPECT_EQ(out.rig.Card().WritesReceived(kRenderPin), 4u);
}

TEST(LowerPin, SlotBuffersHoldOneWholePeriod)
{
    struct Case {
        DWORD rate;
        ULONG frames;
    } cases[] = {{44100, 128}, {48000, 128}, {96000, 256}, {192000, 512}};
    for (const Case& c : cases) {
        OutputRig out;
        ASSERT_EQ(out.Build(PcmCard(2, 0x3, c.rate), {c.rate, SampleTypeFloat, 2, 0x3}, 0x3, Quiet), STATUS_SUCCESS);
        EXPECT_EQ(out.stream->PeriodBytes, c.frames * 4) << c.rate;
        for (ULONG i = 0; i < out.stream->SlotCount; ++i) EXPECT_EQ(out.stream->Slots[i].Header.FrameExtent, c.frames * 4);
        ASSERT_EQ(out.Run(), STATUS_SUCCESS);
        EXPECT_EQ(out.stream->Buffer.Frames, c.frames);
        EXPECT_EQ(out.stream->Slots[0].Header.DataUsed, c.frames * 4);
        out.RunPeriods(3);
        EXPECT_EQ(out.Sink()->Frames(), 3 * c.frames) << c.rate;
        EXPECT_EQ(out.Sink()->Underruns(), 0u);
    }
}

TEST(LowerPin, TheChainPlaysContinuouslyThroughTheCard)
{
    OutputRig out;
    // A ramp of exact 16-bit values on the front pair, through the limiter: 144 frames late at 48 kHz.
    auto ramp = [](ULONG p, ULONGLONG f) { return (p == 0 ? 1.0f : -1.0f) * static_cast<float>(f % 256) / 512.0f; };
    ASSERT_EQ(out.Build(PcmCard(6, 0x3F), Stereo48k, 0x3, ramp, true), STATUS_SUCCESS);
    ASSERT_EQ(out.Run(), STATUS_SUCCESS);
    out.RunPeriods(20);
    auto left = out.Sink()->Channel(0), right = out.Sink()->Channel(1);
    ASSERT_EQ(left.size(), 20u * 128);
    for (size_t i = 0; i < left.size(); ++i) {
        const double expected = i < 144 ? 0.0 : static_cast<double>((i - 144) % 256) / 512.0;
        ASSERT_EQ(left[i], expected) << i;
        ASSERT_EQ(right[i], -expected) << i;
    }
    for (ULONG c = 2; c < 6; ++c)
        for (double v : out.Sink()->Channel(c)) ASSERT_EQ(v, 0.0) << c;
    EXPECT_EQ(out.Sink()->Underruns(), 0u);
}

TEST(LowerPin, LeavingRunWaitsOneSecondForHeldWritesThenResets)
{
    CardConfig config;
    config.WriteMode = CardWriteMode::NeverComplete;
    OutputRig out(config);
    ASSERT_EQ(out.Build(PcmCard(2, 0x3), Stereo48k, 0x3, Quiet), STATUS_SUCCESS);
    ASSERT_EQ(out.Run(), STATUS_SUCCESS);
    ASSERT_EQ(InterlockedCompareExchange(&out.stream->OutstandingCount, 0, 0), 4);

    Waiter pause([&] { return out.stream->SetState(KSSTATE_PAUSE); });
    ASSERT_TRUE(pause.Blocked());
    kernel_host::VirtualClock::Advance(kOneSecond - 1);
    ASSERT_TRUE(pause.Blocked());
    EXPECT_FALSE(pause.Done());
    EXPECT_TRUE(out.rig.Card().Resets().empty());
    kernel_host::VirtualClock::Advance(1);
    EXPECT_EQ(pause.Join(), STATUS_SUCCESS);

    auto resets = out.rig.Card().Resets();
    ASSERT_EQ(resets.size(), 2u);
    EXPECT_EQ(resets[0].Value, KSRESET_BEGIN);
    EXPECT_EQ(resets[1].Value, KSRESET_END);
    EXPECT_EQ(InterlockedCompareExchange(&out.stream->OutstandingCount, 0, 0), 0);
    EXPECT_EQ(out.stream->CurrentState(), KSSTATE_PAUSE);
    EXPECT_EQ(out.rig.Card().StateSteps().back().To, KSSTATE_PAUSE);
}

TEST(LowerPin, ARefusedPauseLeavesThePinStoppedWithTheCardsStatus)
{
    CardConfig config;
    config.RefusedStateSteps = {{KSSTATE_ACQUIRE, KSSTATE_PAUSE}};
    config.RefusedStateStatus = STATUS_DEVICE_BUSY;
    OutputRig out(config);
    ASSERT_EQ(out.Build(PcmCard(2, 0x3), Stereo48k, 0x3, Quiet), STATUS_SUCCESS);
    EXPECT_EQ(out.stream->SetState(KSSTATE_RUN), STATUS_DEVICE_BUSY);
    EXPECT_EQ(out.stream->CurrentState(), KSSTATE_STOP);
    auto steps = out.rig.Card().StateSteps();
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps.back().To, KSSTATE_STOP);
    EXPECT_EQ(out.rig.Card().LatestPin(kRenderPin)->State(), KSSTATE_STOP);
    EXPECT_EQ(out.rig.Card().WritesReceived(kRenderPin), 0u);
}

TEST(LowerPin, WritesThatFailAtOnceLeaveThePumpAsleep)
{
    CardConfig config;
    config.WriteMode = CardWriteMode::FailAtOnce;
    OutputRig out(config);
    ASSERT_EQ(out.Build(PcmCard(2, 0x3), Stereo48k, 0x3, Quiet), STATUS_SUCCESS);
    const ULONG before = out.stream->PumpWakeups();
    ASSERT_EQ(out.Run(), STATUS_SUCCESS);
    out.RunPeriods(100);
    // A spinning pump would wake once per failed write, thousands of times.
    EXPECT_LE(out.stream->PumpWakeups() - before, 8u);
    EXPECT_EQ(out.rig.Card().WritesReceived(kRenderPin), static_cast<ULONG>(CLowerPin::kMaxConsecutiveFailures));

    // A state change gives the card another chance.
    ASSERT_EQ(out.stream->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    ASSERT_EQ(out.Run(), STATUS_SUCCESS);
    EXPECT_EQ(out.rig.Card().WritesReceived(kRenderPin), 12u);
}

TEST(LowerPin, AFailedWriteIsSentAgainAPeriodLater)
{
    CardConfig config;
    config.WriteMode = CardWriteMode::FailAtPeriod;
    config.PeriodFrames = 1024;  // the card fails one write per 21 ms: the retry comes first
    OutputRig out(config);
    ASSERT_EQ(out.Build(PcmCard(2, 0x3), Stereo48k, 0x3, Quiet), STATUS_SUCCESS);
    ASSERT_EQ(out.Run(), STATUS_SUCCESS);
    out.RunPeriods(1);
    EXPECT_EQ(out.rig.Card().WritesReceived(kRenderPin), 4u);
    EXPECT_EQ(InterlockedCompareExchange(&out.stream->OutstandingCount, 0, 0), 3);
    kernel_host::VirtualClock::Advance(30000 - 1);
    ASSERT_TRUE(kernel_host::WaitUntilThreadWaits(out.stream->Thread));
    EXPECT_EQ(out.rig.Card().WritesReceived(kRenderPin), 4u);
    kernel_host::VirtualClock::Advance(1);
    ASSERT_TRUE(kernel_host::WaitUntilThreadWaits(out.stream->Thread));
    EXPECT_EQ(out.rig.Card().WritesReceived(kRenderPin), 5u);
    EXPECT_EQ(InterlockedCompareExchange(&out.stream->OutstandingCount, 0, 0), 4);
}

// The card fails a write each period, and the retry of the one it failed before falls due at the same
// instant: the failure sets the retry timer again on the clock's thread while the pump wakes on that timer.
// The pump keeps retrying, run after run, and the clock's list of timers stays whole.
TEST(LowerPin, ARetryDueWithTheCardsNextFailureKeepsRetrying)
{
    CardConfig config;
    config.WriteMode = CardWriteMode::FailAtPeriod;
    config.PeriodFrames = 144;  // 3 ms: the stream's period, which is its retry interval
    OutputRig out(config);
    ASSERT_EQ(out.Build(PcmCard(2, 0x3), Stereo48k, 0x3, Quiet), STATUS_SUCCESS);
    for (int run = 0; run < 20; ++run) {
        const ULONG before = out.rig.Card().WritesReceived(kRenderPin);
        ASSERT_EQ(out.Run(), STATUS_SUCCESS);
        out.RunPeriods(12);
        // Beyond the ring's four writes, failed ones went back to the card.
        EXPECT_GT(out.rig.Card().WritesReceived(kRenderPin), before + 4) << "run " << run;
        ASSERT_EQ(out.Stop([&out] { return out.stream->SetState(KSSTATE_PAUSE); }), STATUS_SUCCESS);
    }
}

TEST(LowerPin, DestroyingARunningStreamStopsThePinThenFreesEverything)
{
    const SIZE_T before[] = {kernel_host::OutstandingPoolBlocks(kLargeObjectPoolTag),
                             kernel_host::OutstandingPoolBlocks(kDefaultPoolTag),
                             kernel_host::OutstandingPoolBlocks(kQueryPoolTag)};
    {
        OutputRig out;
        ASSERT_EQ(out.Build(PcmCard(2, 0x3), Stereo48k, 0x3, Quiet), STATUS_SUCCESS);
        ASSERT_EQ(out.Run(), STATUS_SUCCESS);
        out.RunPeriods(2);
        auto pin = out.rig.Card().LatestPin(kRenderPin);
        Waiter destroy([&] {
            delete out.stream;
            out.stream = nullptr;
            return STATUS_SUCCESS;
        });
        ASSERT_TRUE(destroy.Blocked());  // draining the queued writes
        kernel_host::VirtualClock::Advance(kOneSecond);
        EXPECT_EQ(destroy.Join(), STATUS_SUCCESS);
        auto steps = out.rig.Card().StateSteps();
        ASSERT_GE(steps.size(), 6u);
        EXPECT_EQ(steps[steps.size() - 3].To, KSSTATE_PAUSE);
        EXPECT_EQ(steps[steps.size() - 2].To, KSSTATE_ACQUIRE);
        EXPECT_EQ(steps[steps.size() - 1].To, KSSTATE_STOP);
        EXPECT_TRUE(pin->Closed());
    }
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(kLargeObjectPoolTag), before[0]);
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(kDefaultPoolTag), before[1]);
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(kQueryPoolTag), before[2]);
}

// The card completes a played write after letting go of its queue, so a stop's reset and the close of the
// card pin can both miss it. The stream's ring (the write's IRP, and the pin its completion signals) stays
// until that write is back.
TEST(LowerPin, DestroyingTheStreamWaitsForAWriteTheCardIsStillCompleting)
{
    OutputRig out;
    ASSERT_EQ(out.Build(PcmCard(2, 0x3), Stereo48k, 0x3, Quiet), STATUS_SUCCESS);
    ASSERT_EQ(out.Run(), STATUS_SUCCESS);
    std::vector<PIRP> irps;
    for (ULONG i = 0; i < out.stream->SlotCount; ++i) irps.push_back(out.stream->Slots[i].Irp);
    const auto cardPin = out.rig.Card().LatestPin(kRenderPin);
    const LONGLONG period = LONGLONG{cardPin->PeriodFrames()} * kOneSecond / Stereo48k.SampleRate;

    // The first period plays slot 0's write; its completion stops on the thread running the period,
    // which keeps the kernel's deferred-call runner: every clock step below therefore has its own thread.
    CompletionGate gate(irps);
    std::thread firstPeriod([period] { kernel_host::VirtualClock::Advance(period); });
    gate.WaitHeld();

    COutputStream* stream = std::exchange(out.stream, nullptr);
    Waiter destroy([stream] {
        delete stream;
        return STATUS_SUCCESS;
    });
    ASSERT_TRUE(destroy.Blocked());  // draining the three writes still queued
    std::thread drainTimeout([] { kernel_host::VirtualClock::Advance(kOneSecond); });
    // The reset took the queued writes and the card pin is closed: only the held write is still out.
    while (!cardPin->Closed()) std::this_thread::yield();
    EXPECT_TRUE(destroy.Blocked()) << "the ring was freed while the card still held a write";
    EXPECT_FALSE(destroy.Done());
    EXPECT_EQ(out.rig.Card().Resets().size(), 2u);

    gate.Release();
    EXPECT_EQ(destroy.Join(), STATUS_SUCCESS);
    firstPeriod.join();
    drainTimeout.join();
    EXPECT_EQ(cardPin->QueuedWrites(), 0u);
}

// A card that refuses to leave RUN keeps the pin running into its close while the card completes writes, so
// the pump keeps setting its watchdog: the close must leave neither timer queued in the memory it frees.
// The pump's window is short; a few hundred closes meet it.
TEST(LowerPin, ClosingARunningPinLeavesNoTimerQueued)
{
    CardConfig config;
    config.RefusedStateSteps = {{KSSTATE_RUN, KSSTATE_PAUSE}};
    config.RefusedStateStatus = STATUS_DEVICE_BUSY;
    for (int round = 0; round < 300; ++round) {
        OutputRig out(config);
        ASSERT_EQ(out.Build(PcmCard(2, 0x3), Stereo48k, 0x3, Quiet), STATUS_SUCCESS);
        ASSERT_EQ(out.Run(), STATUS_SUCCESS);
        std::atomic<bool> playing{true};
        std::thread card([&] {
            while (playing.load()) kernel_host::VirtualClock::Advance(LONGLONG{128} * kOneSecond / 48000);
        });
        // Destroyed in place, so its timers can be read before its memory goes back to the pool.
        COutputStream* stream = std::exchange(out.stream, nullptr);
        KTIMER* watchdog = &stream->WatchdogTimer;
        stream->~COutputStream();
        const bool queued = watchdog->Header.Inserted != 0;
        KeCancelTimer(watchdog);
        playing = false;
        card.join();
        DriverFree(stream);
        ASSERT_FALSE(queued) << "round " << round;
    }
}

TEST(LowerPin, NoPoolAllocationInAPeriod)
{
    OutputRig out;
    ASSERT_EQ(out.Build(PcmCard(8, 0x63F), {48000, SampleTypeFloat, 8, 0x63F}, 0x63F, Quiet, true), STATUS_SUCCESS);
    ASSERT_EQ(out.Run(), STATUS_SUCCESS);
    out.RunPeriods(1);
    const ULONG tags[] = {kLargeObjectPoolTag, kDefaultPoolTag, kQueryPoolTag, kernel_host::PoolTag("Irp ")};
    SIZE_T before[std::size(tags) + 1];
    for (size_t i = 0; i < std::size(tags); ++i) before[i] = kernel_host::OutstandingPoolBlocks(tags[i]);
    before[std::size(tags)] = kernel_host::OutstandingPoolBlocks();
    out.RunPeriods(1000);
    for (size_t i = 0; i < std::size(tags); ++i) EXPECT_EQ(kernel_host::OutstandingPoolBlocks(tags[i]), before[i]) << i;
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(), before[std::size(tags)]);
    EXPECT_EQ(out.Sink()->Frames(), 1001u * 128);
    EXPECT_EQ(out.Sink()->Underruns(), 0u);
}

TEST(LowerPin, BadRingsFailConstructionWithoutAThread)
{
    OutputRig out;
    EXPECT_EQ(out.Build(PcmCard(2, 0x3), Stereo48k, 0x3, Quiet, false, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(out.stream->Thread, nullptr);
    out.Destroy();
    // Each part of the ring from an empty pool in turn: reported, and nothing leaks.
    for (ULONG skip = 0; skip < 12; ++skip) {
        const SIZE_T blocks = kernel_host::OutstandingPoolBlocks();
        out.source = std::make_unique<CTestSourceNode>(Stereo48k, Quiet);
        NTSTATUS status = STATUS_SUCCESS;
        out.converter.reset(new CFormatConverterNode(&status, out.source.get(), 30000));
        BYTE data[104];
        BuildWaveDataFormat(PcmCard(2, 0x3), data, sizeof(data));
        kernel_host::FailNextPoolAllocations(1, skip);
        status = out.BuildOn(reinterpret_cast<KSDATAFORMAT*>(data), 0x3);
        kernel_host::FailNextPoolAllocations(0);
        if (out.stream == nullptr) {
            EXPECT_EQ(status, STATUS_UNSUCCESSFUL);
        } else if (!NT_SUCCESS(status)) {
            EXPECT_EQ(out.stream->Thread, nullptr);
        }
        out.Destroy();
        EXPECT_EQ(kernel_host::OutstandingPoolBlocks(), blocks) << skip;
    }
}

TEST(LowerPin, PropertiesReachTheCardPin)
{
    OutputRig out;
    ASSERT_EQ(out.Build(PcmCard(2, 0x3), Stereo48k, 0x3, Quiet), STATUS_SUCCESS);
    DrmServiceTable functions{};
    EXPECT_EQ(out.stream->SetDrmContentId(7, DRMRIGHTS{TRUE, 0, FALSE}, &functions), STATUS_SUCCESS);
    auto ids = out.rig.Card().DrmContentIds();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].ContentId, 7u);
    EXPECT_TRUE(ids[0].DrmRights.CopyProtect);

    BYTE data[104];
    BuildWaveDataFormat(PcmCard(2, 0x3, 44100), data, sizeof(data));
    EXPECT_EQ(out.stream->SetDataFormat(reinterpret_cast<KSDATAFORMAT*>(data)), STATUS_SUCCESS);
    EXPECT_EQ(out.rig.Card().LatestPin(kRenderPin)->Format().SampleRate, 44100u);
}

TEST(LowerPin, AStateChangeIsRefusedToACallerHoldingTheStreamLock)
{
    OutputRig out;
    ASSERT_EQ(out.Build(PcmCard(2, 0x3), Stereo48k, 0x3, Quiet), STATUS_SUCCESS);
    {
        CMutexLock held(out.stream->Lock);
        // Entering RUN waits for the pump, whose fill needs this lock.
        EXPECT_EQ(out.stream->SetState(KSSTATE_RUN), STATUS_INVALID_DEVICE_STATE);
    }
    EXPECT_EQ(out.stream->CurrentState(), KSSTATE_STOP);
    EXPECT_EQ(out.Run(), STATUS_SUCCESS);
}

}  // namespace

