#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "driver/engine/portable_kernels.h"
#include "driver/engine/render_engine.h"
#include "driver/engine/resampling.h"
#include "driver/engine/rounding.h"
#include "driver/engine/simd_kernels.h"
#include "driver/engine/testing/test_formats.h"
#include "driver/engine/testing/test_nodes.h"
#include "driver/engine/voice.h"
#include "platform/wdm/pool.h"
#include "platform/wdm/testing/thread_waits.h"

namespace {

constexpr ULONG Period = 30000;  // 3 ms in 100-ns units
constexpr double Pi = 3.14159265358979323846;

// The first node of the output chain: records what reaches it.
class TestChainSink : public CStreamNode {
public:
    using CStreamNode::CStreamNode;
    NTSTATUS SetState(KSSTATE state) override
    {
        if (RefuseState == static_cast<int>(state)) {
            return STATUS_DEVICE_NOT_READY;
        }
        if (OnSetState) {
            OnSetState();
        }
        States.push_back(state);
        return STATUS_SUCCESS;
    }
    NTSTATUS Restart(KSSTATE state) override
    {
        Restarts.push_back(state);
        return STATUS_SUCCESS;
    }
    NTSTATUS OnInputFormat(const SampleFormat& format) override
    {
        if (RefuseFormats) {
            return STATUS_NOT_SUPPORTED;
        }
        Formats.push_back(format);
        InputFormat = format;
        return STATUS_SUCCESS;
    }
    std::vector<KSSTATE> States;
    std::vector<KSSTATE> Restarts;
    std::vector<SampleFormat> Formats;
    int RefuseState = -1;
    bool RefuseFormats = false;
    std::function<void()> OnSetState;
};

// The control surface's per-period update of a voice's sinks.
class TestVoiceModel final : public IParamModel {
public:
    void UpdatePeriod(CParamClient& client) override
    {
        if (OnPeriod) {
            OnPeriod(static_cast<CVoice&>(client));
        }
    }
    std::function<void(CVoice&)> OnPeriod;
};

// A one-channel-input effect in a slot: pulls its bus and repeats the mono block on every output
// position.
class TestEffect : public CStreamNode, public INodeOutput {
public:
    explicit TestEffect(CMixBus& bus) : CStreamNode(bus.GetOutput()) {}
    ~TestEffect() override = default;
    NTSTATUS SetState(KSSTATE state) override
    {
        State = state;
        return Downstream != nullptr ? Downstream->SetState(state) : STATUS_SUCCESS;
    }
    NTSTATUS OnInputFormat(const SampleFormat& format) override
    {
        InputFormat = format;
        return STATUS_SUCCESS;
    }
    NTSTATUS RequestFormat(SampleFormat& format) override
    {
        SampleFormat input{format.SampleRate, SampleTypeFloat, 1, 0};
        const NTSTATUS status = Upstream->RequestFormat(input);
        if (!NT_SUCCESS(status)) {
            return status;
        }
        OutputFormat = format;
        return STATUS_SUCCESS;
    }
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override
    {
        ++Renders;
        Upstream->Render(buffer, period);
        ULONG positions[RenderBufferChannels];
        const ULONG n = WalkPositions(OutputFormat, positions);
        for (ULONG k = 0; k < n; ++k) {
            if (positions[k] != 0) {
                std::copy(buffer.Channel[0], buffer.Channel[0] + buffer.Frames, buffer.Channel[positions[k]]);
            }
        }
        return STATUS_SUCCESS;
    }
    int Renders = 0;
};

// Counts the calls of the resampling slots and runs the portable kernels.
class KernelSpy {
public:
    KernelSpy()
    {
        Calls = {};
        Spy<&SignalKernelTable::ResampleCubicFloat>();
        Spy<&SignalKernelTable::ResampleCubicFloatPair>();
        Spy<&SignalKernelTable::ResampleCubicFloatStep>();
        Spy<&SignalKernelTable::UpsampleByTwoA>();
        Spy<&SignalKernelTable::UpsampleByTwoB>();
        Spy<&SignalKernelTable::UpsampleByTwoC>();
        Spy<&SignalKernelTable::Resample44100To48000>();
        Spy<&SignalKernelTable::Resample44100To96000>();
        ActiveSignalKernels = &m_Table;
    }
    // Back to the table the program chose at load, so later tests run on it.
    ~KernelSpy() { ActiveSignalKernels = m_Saved; }
    KernelSpy(const KernelSpy&) = delete;
    KernelSpy& operator=(const KernelSpy&) = delete;
    void Clear() { Calls = {}; }

    static inline std::array<int, SignalKernelSlotCount> Calls{};

private:
    template <auto Member, typename Slot>
    struct Counter;
    template <auto Member, typename... Args>
    struct Counter<Member, void (*)(KernelTable, Args...)> {
        static void Call(KernelTable k, Args... args)
        {
            const auto slot = (reinterpret_cast<const char*>(&(PortableKernels.*Member)) -
                               reinterpret_cast<const char*>(&PortableKernels)) / sizeof(void*);
            ++Calls[static_cast<size_t>(slot)];
            (PortableKernels.*Member)(k, args...);
        }
    };
    template <auto Member>
    void Spy()
    {
        m_Table.*Member = &Counter<Member, std::remove_reference_t<decltype(m_Table.*Member)>>::Call;
    }
    SignalKernelTable m_Table = PortableKernels;
    KernelTable m_Saved = ActiveSignalKernels;
};

// An engine with a recording chain node below it and an output buffer of one period.
class EngineRig {
public:
    explicit EngineRig(SampleFormat format)
    {
        Engine = new CRenderEngine(Period, false, &ConstructionStatus);
        Sink = new TestChainSink(Engine);
        Status = Engine->RequestFormat(format);
        Output.Allocate(RenderEngineFrames(format.SampleRate) * 2, 48);
        FramesPerPeriod = format.SampleRate == 96000 ? 256 : format.SampleRate == 192000 ? 512 : 128;
    }
    ~EngineRig()
    {
        for (CTestPin* pin : m_Pins) {
            Engine->DestroyVoice(pin);
        }
        delete Sink;
        delete Engine;
    }
    static ULONG RenderEngineFrames(ULONG rate) { return rate * 3 / 1000; }

    // Pins outlive the voices on them: the rig owns them.
    CTestPin& Pin(SampleFormat format)
    {
        m_OwnedPins.push_back(std::make_unique<CTestPin>(format));
        return *m_OwnedPins.back();
    }
    CVoice* AddVoice(CTestPin& pin, bool positional = false)
    {
        CVoice* voice = static_cast<CVoice*>(Engine->CreateVoice(&pin, positional));
        if (voice != nullptr) {
            m_Pins.push_back(&pin);
        }
        return voice;
    }
    void RemoveVoice(CTestPin& pin)
    {
        Engine->DestroyVoice(&pin);
        std::erase(m_Pins, &pin);
    }
    // Renders one period and appends each output position's samples.
    const RenderBuffer& RenderPeriod()
    {
        m_Last = Output.Buffer;
        m_Last.Frames = FramesPerPeriod;
        Engine->Render(m_Last, PeriodContext(++m_Periods));
        return m_Last;
    }
    std::vector<float> Capture(ULONG position, int periods)
    {
        std::vector<float> samples;
        for (int i = 0; i < periods; ++i) {
            const RenderBuffer& b = RenderPeriod();
            samples.insert(samples.end(), b.Channel[position], b.Channel[position] + b.Frames);
        }
        return samples;
    }

    NTSTATUS ConstructionStatus = STATUS_UNSUCCESSFUL;
    NTSTATUS Status = STATUS_UNSUCCESSFUL;
    CRenderEngine* Engine = nullptr;
    TestChainSink* Sink = nullptr;
    CPeriodBuffer Output;
    ULONG FramesPerPeriod = 128;

private:
    std::vector<std::unique_ptr<CTestPin>> m_OwnedPins;
    std::vector<CTestPin*> m_Pins;
    RenderBuffer m_Last{};
    ULONG m_Periods = 0;
};

float Sine(double frequency, double rate, ULONGLONG index, double amplitude)
{
    return static_cast<float>(amplitude * std::sin(2.0 * Pi * frequency * static_cast<double>(index) / rate));
}

// Amplitude of a sine at `frequency` fitted over whole cycles of `x`, and the level of what is left
// (dB below the sine).
struct SineFit {
    double Amplitude;
    double ResidualDb;
};
SineFit FitSine(const std::vector<float>& x, size_t first, size_t count, double frequency, double rate)
{
    EXPECT_LE(first + count, x.size());
    if (first + count > x.size()) {
        return {0, 0};
    }
    double c = 0;
    double s = 0;
    for (size_t i = 0; i < count; ++i) {
        const double w = 2.0 * Pi * frequency * static_cast<double>(i) / rate;
        c += x[first + i] * std::cos(w);
        s += x[first + i] * std::sin(w);
    }
    c = 2 * c / static_cast<double>(count);
    s = 2 * s / static_cast<double>(count);
    double residual = 0;
    for (size_t i = 0; i < count; ++i) {
        const double w = 2.0 * Pi * frequency * static_cast<double>(i) / rate;
        const double e = x[first + i] - (c * std::cos(w) + s * std::sin(w));
        residual += e * e;
    }
    const double amplitude = std::hypot(c, s);
    const double signalPower = amplitude * amplitude / 2;
    return {amplitude, 10 * std::log10(signalPower / (residual / static_cast<double>(count) + 1e-30))};
}

// ---- format, buffers and buses ----

TEST(RenderEngine, RequestFormatAcceptsOnlyTheListedFormats)
{
    struct Case {
        SampleFormat Format;
        NTSTATUS Expected;
    };
    const Case cases[] = {
        {{48000, 5, 6, 0x3F}, STATUS_SUCCESS},
        {{44100, 5, 2, 0x3}, STATUS_SUCCESS},
        {{192000, 5, 8, 0x63F}, STATUS_SUCCESS},
        {{96000, 5, 4, 0}, STATUS_SUCCESS},
        {{48000, 5, 6, 0x3F0}, STATUS_UNSUCCESSFUL},
        {{32000, 5, 2, 0x3}, STATUS_UNSUCCESSFUL},
        {{48000, 1, 2, 0x3}, STATUS_UNSUCCESSFUL},
        {{48000, 5, 13, 0}, STATUS_UNSUCCESSFUL},
        {{48000, 5, 0, 0}, STATUS_UNSUCCESSFUL},
    };
    for (const Case& c : cases) {
        NTSTATUS constructed;
        CRenderEngine engine(Period, false, &constructed);
        ASSERT_EQ(constructed, STATUS_SUCCESS);
        const SampleFormat before = engine.OutputFormat;
        SampleFormat f = c.Format;
        EXPECT_EQ(engine.RequestFormat(f), c.Expected) << c.Format.SampleRate << " " << c.Format.ChannelMask;
        EXPECT_EQ(engine.OutputFormat, NT_SUCCESS(c.Expected) ? c.Format : before);
    }
}

TEST(RenderEngine, BuffersAndBusesAreBuiltForTheLargestPeriod)
{
    NTSTATUS status;
    CRenderEngine engine(Period, false, &status);
    ASSERT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(CRenderEngine::MaxPeriodFrames(Period), 576u);
    EXPECT_EQ(engine.PullBuffer.Capacity, 5888u);
    EXPECT_EQ(engine.WorkBuffer.Capacity, 5888u);
    EXPECT_EQ(engine.ScratchBuffer.Capacity, 704u);
    EXPECT_EQ(engine.GetSlotBusCount(), 4u);
    EXPECT_EQ(engine.GetBus(4), engine.MainBus);
    EXPECT_EQ(engine.GetBus(5), engine.PositionalBus);
    EXPECT_EQ(engine.PositionalBus->SlotIndex, 4u);
    EXPECT_EQ(engine.OutputFormat, (SampleFormat{0, 5, 12, 0xFFF}));
    SampleFormat f{48000, 5, 6, 0x3F};
    ASSERT_EQ(engine.RequestFormat(f), STATUS_SUCCESS);
    EXPECT_EQ(engine.SlotBus[0]->OutputFormat, (SampleFormat{48000, 5, 1, 1})) << "a slot bus narrows the engine format";
    EXPECT_EQ(engine.PositionalBus->OutputFormat, (SampleFormat{48000, 4, 6, 0x3F}));
}

TEST(RenderEngine, ConstructionFailureIsReportedForEveryAllocation)
{
    for (ULONG skip = 0; skip < 40; ++skip) {
        const SIZE_T before = kernel_host::OutstandingPoolBlocks();
        kernel_host::FailNextPoolAllocations(1, skip);
        NTSTATUS status;
        auto* engine = new CRenderEngine(Period, false, &status);
        const bool failedInside = kernel_host::PendingPoolFailures() == 0;
        kernel_host::FailNextPoolAllocations(0);
        if (engine == nullptr) {
            continue;  // the engine object itself
        }
        if (failedInside) {
            EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES) << "skip " << skip;
            SampleFormat f = Stereo48k;
            EXPECT_EQ(engine->RequestFormat(f), STATUS_UNSUCCESSFUL) << "an engine that failed is not used";
            CTestPin pin(Stereo48k);
            EXPECT_EQ(engine->CreateVoice(&pin, false), nullptr);
        } else {
            EXPECT_EQ(status, STATUS_SUCCESS);
        }
        delete engine;
        EXPECT_EQ(kernel_host::OutstandingPoolBlocks(), before) << "skip " << skip;
    }
}

TEST(MixBus, RateFramesFollowTheConverters)
{
    NTSTATUS status;
    CRenderEngine engine(Period, false, &status);
    SampleFormat f = Stereo48k;
    ASSERT_EQ(engine.RequestFormat(f), STATUS_SUCCESS);
    engine.CurrentBuffer.Frames = 144;
    engine.MainBus->ComputeRateFrames();
    const ULONG* frames = engine.MainBus->FramesPerRate;
    EXPECT_EQ(frames[2], 144u);
    EXPECT_EQ(frames[1], 160u) << "((133 - 3 + 4) / 32 + 1) x 32";
    EXPECT_EQ(frames[0], 80u);
    EXPECT_EQ(frames[3], 288u);
    EXPECT_EQ(frames[4], 576u);
}

// The counts of one call after another, as the period's length and the 44.1 kHz converters' history
// move: three padded counts in turn, back to an earlier one, and another length whose padded count
// equals one met before.
TEST(MixBus, RateFramesFollowEachCallsLengthAndHistory)
{
    NTSTATUS status;
    CRenderEngine engine(Period, false, &status);
    SampleFormat f = Stereo48k;
    ASSERT_EQ(engine.RequestFormat(f), STATUS_SUCCESS);
    struct Case {
        ULONG Frames;
        ULONG History;
        ULONG Frames44100;  // ((ceil(frames x 0.91875) - history + 4) / 32 + 1) x 32
    };
    const Case cases[] = {{144, 3, 160}, {144, 40, 128}, {144, 70, 96}, {144, 3, 160}, {128, 3, 128},
                          {128, 40, 96}, {128, 70, 64}, {144, 40, 128}, {144, 40, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Frames << " frames, history " << c.History);
        engine.MainBus->GetRateMix(1).GetConverters().Channel[0].HistoryCount = c.History;
        engine.CurrentBuffer.Frames = c.Frames;
        engine.MainBus->ComputeRateFrames();
        const ULONG* frames = engine.MainBus->FramesPerRate;
        EXPECT_EQ(frames[2], c.Frames);
        EXPECT_EQ(frames[1], c.Frames44100);
        EXPECT_EQ(frames[0], c.Frames44100 / 2);
        EXPECT_EQ(frames[3], 2 * c.Frames);
        EXPECT_EQ(frames[4], 4 * c.Frames);
    }
}

TEST(MixBus, EffectRequestsAreNarrowedToOneChannel)
{
    NTSTATUS status;
    CRenderEngine engine(Period, false, &status);
    SampleFormat f{44100, 5, 2, 0x3};
    ASSERT_EQ(engine.RequestFormat(f), STATUS_SUCCESS);
    CSlotBus& bus = *engine.SlotBus[1];
    TestChainSink effect(bus.GetOutput());
    SampleFormat request{44100, 5, 2, 3};
    EXPECT_EQ(bus.RequestFormat(request), STATUS_SUCCESS);
    ASSERT_EQ(effect.Formats.size(), 1u);
    EXPECT_EQ(effect.Formats[0], (SampleFormat{44100, 5, 1, 0}));
    SampleFormat again{44100, 5, 2, 3};
    EXPECT_EQ(bus.RequestFormat(again), STATUS_NOT_SUPPORTED) << "the offer is already in place";
    SampleFormat high{96000, 5, 1, 0};
    EXPECT_EQ(bus.RequestFormat(high), STATUS_SUCCESS);
    EXPECT_EQ(bus.NegotiatedFormat(), (SampleFormat{48000, 5, 1, 0})) << "a slot bus runs at 48 kHz at most";
    EXPECT_EQ(bus.OutputFormat, (SampleFormat{44100, 5, 1, 1})) << "the period still mixes the engine's format";
    EXPECT_EQ(bus.RateIndex, 1u);
    bus.TakeFormat();
    EXPECT_EQ(bus.OutputFormat, (SampleFormat{48000, 5, 1, 0})) << "taken at the period boundary";
    EXPECT_EQ(bus.RateIndex, 2u);
}

// ---- layout converters ----

// An engine and a buffer of 16 frames for its layout converters.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(status, STATUS_SUCCESS);
        ASSERT_EQ(storage.Allocate(16, 48), STATUS_SUCCESS);
        b = storage.Buffer;
        b.Frames = 16;
    }
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    CRenderEngine engine{Period, false, &status};
    CPeriodBuffer storage;
    RenderBuffer b{};
};

TEST_F(LayoutTest, UpmixFromStereoDerivesTheMissingPositions)
{
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        std::fill(b.Channel[p], b.Channel[p] + 16, 9.0f);  // old contents must not leak in
    }
    std::fill(b.Channel[0], b.Channel[0] + 16, 0.25f);
    std::fill(b.Channel[1], b.Channel[1] + 16, 0.75f);
    SampleFormat current{48000, 5, 2, 0x3};
    const SampleFormat target{48000, 5, 6, 0x3F};
    engine.UpmixFromStereo(b, target, current);
    EXPECT_EQ(current, target);
    EXPECT_EQ(b.Channel[2][5], 0.5f) << "centre";
    EXPECT_EQ(b.Channel[3][5], 0.5f) << "low frequency";
    EXPECT_EQ(b.Channel[4][5], 0.25f) << "back left";
    EXPECT_EQ(b.Channel[5][5], 0.75f) << "back right";

    // A mono source at front centre spreads to the front pair first; side pair from front and back.
    for (ULONG p = 0; p < RenderBufferChannels; ++p) {
        std::fill(b.Channel[p], b.Channel[p] + 16, 9.0f);
    }
    std::fill(b.Channel[2], b.Channel[2] + 16, 0.5f);
    SampleFormat mono{48000, 5, 1, 0x4};
    engine.UpmixFromStereo(b, SampleFormat{48000, 5, 8, 0x63F}, mono);
    EXPECT_EQ(b.Channel[0][0], 0.5f);
    EXPECT_EQ(b.Channel[1][0], 0.5f);
    EXPECT_EQ(b.Channel[2][0], 0.5f) << "present positions stay";
    EXPECT_EQ(b.Channel[3][0], 0.75f) << "half the sum of FL, FR and FC";
    EXPECT_EQ(b.Channel[9][0], 0.5f) << "side left = (FL + BL) / 2";
}

TEST_F(LayoutTest, DownmixToStereoFoldsCentreAndLowFrequencyAtHalfPower)
{
    const float values[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.05f, 0.06f};
    for (ULONG p = 0; p < 6; ++p) {
        std::fill(b.Channel[p], b.Channel[p] + 16, values[p]);
    }
    SampleFormat current{48000, 5, 6, 0x3F};
    engine.DownmixToStereo(b, SampleFormat{48000, 5, 2, 0x3}, current);
    EXPECT_NEAR(b.Channel[0][3], 0.1f + 0.05f + 0.707f * (0.3f + 0.4f), 1e-6);
    EXPECT_NEAR(b.Channel[1][3], 0.2f + 0.06f + 0.707f * (0.3f + 0.4f), 1e-6);
    EXPECT_EQ(current.ChannelMask, 0x3u);
    SampleFormat wide{48000, 5, 2, 0x3};
    engine.DownmixToStereo(b, SampleFormat{48000, 5, 1, 0}, wide);
    EXPECT_NEAR(b.Channel[0][0], 0.1f + 0.05f + 0.707f * 0.7f + 0.2f + 0.06f + 0.707f * 0.7f, 1e-6)
        << "mask 0 sums every block into block 0";
}

// ---- chain state ----

TEST(RenderEngine, ChainStateFollowsVoicesAndLinks)
{
    struct Case {
        int VoiceState;  // -1: none
        int LinkState;
        KSSTATE Expected;
    };
    const Case cases[] = {
        {3, 3, KSSTATE_RUN}, {-1, 3, KSSTATE_STOP}, {0, 3, KSSTATE_STOP},
        {2, 3, KSSTATE_RUN}, {2, 1, KSSTATE_PAUSE}, {1, -1, KSSTATE_ACQUIRE},
    };
    for (const Case& c : cases) {
        EngineRig rig(Stereo48k);
        if (c.VoiceState >= 0) {
            InterlockedIncrement(&rig.Engine->VoiceCount[c.VoiceState]);
        }
        if (c.LinkState >= 0) {
            InterlockedIncrement(&rig.Engine->LinkCount[c.LinkState]);
        }
        EXPECT_EQ(rig.Engine->UpdateChainState(), STATUS_SUCCESS);
        EXPECT_EQ(rig.Engine->State, c.Expected) << c.VoiceState << " " << c.LinkState;
        ASSERT_EQ(rig.Sink->States.size(), static_cast<size_t>(c.Expected)) << "one step per state";
        for (size_t i = 0; i < rig.Sink->States.size(); ++i) {
            EXPECT_EQ(rig.Sink->States[i], static_cast<KSSTATE>(i + 1));
        }
    }
}

TEST(RenderEngine, VoiceStateStepsTheChainAndStepsBackOnFailure)
{
    EngineRig rig(Stereo48k);
    CTestPin& pin = rig.Pin(Stereo48k);
    CVoice* voice = rig.AddVoice(pin);
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // Entering RUN raises the rate from the voice: stop, announce, and back to the engine's state.
    EXPECT_EQ(rig.Sink->States, (std::vector<KSSTATE>{KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_STOP, KSSTATE_PAUSE,
                                                      KSSTATE_RUN}));
    EXPECT_EQ(rig.Engine->VoiceCount[KSSTATE_RUN], 1);
    EXPECT_EQ(voice->OnInputFormat(SampleFormat{44100, 5, 2, 3}), STATUS_UNSUCCESSFUL) << "no format change while running";
    EXPECT_EQ(voice->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(rig.Engine->State, KSSTATE_STOP);
    EXPECT_EQ(rig.Engine->VoiceCount[KSSTATE_STOP], 1);

    rig.Sink->States.clear();
    rig.Sink->RefuseState = KSSTATE_PAUSE;
    EXPECT_EQ(voice->SetState(KSSTATE_RUN), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(voice->State, KSSTATE_STOP) << "the voice steps back to its state at entry";
    EXPECT_EQ(rig.Engine->State, KSSTATE_STOP);
    EXPECT_EQ(rig.Engine->VoiceCount[KSSTATE_STOP], 1);
}

// The lower pin answers a state change only after its pump has finished a period: a voice's state
// change must not hold the running-voices lock while it steps the chain.
TEST(RenderEngine, VoiceStateChangesWhilePeriodsRender)
{
    EngineRig rig(Stereo48k);
    rig.Engine->Settings.SetDynamicMix(false);
    CTestPin& pin = rig.Pin(Stereo48k);
    pin.Signal = [](ULONG, ULONGLONG i) { return Sine(440.0, 48000.0, i, 0.25); };
    CVoice* voice = rig.AddVoice(pin);
    std::mutex lock;
    std::condition_variable rendered;
    int periods = 0;
    std::atomic<bool> done{false};
    bool deadlocked = false;
    rig.Sink->OnSetState = [&] {
        std::unique_lock hold(lock);
        const int seen = periods;
        // A guard against a hang, not a pace: the render thread finishes periods continuously.
        deadlocked = deadlocked || !rendered.wait_for(hold, std::chrono::seconds(20), [&] { return periods > seen; });
    };
    std::thread pump([&] {
        while (!done) {
            rig.RenderPeriod();
            std::lock_guard hold(lock);
            ++periods;
            rendered.notify_all();
        }
    });
    for (int i = 0; i < 50 && !deadlocked; ++i) {
        EXPECT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        EXPECT_EQ(voice->SetState(i % 2 ? KSSTATE_STOP : KSSTATE_PAUSE), STATUS_SUCCESS);
    }
    done = true;
    pump.join();
    EXPECT_FALSE(deadlocked);
    EXPECT_EQ(rig.Engine->VoiceCount[voice->State], 1);
}

// A caller holding the running-voices lock would wait for a period that needs that lock: the engine
// refuses it the step, and skips its rate raise, instead of waiting.
TEST(RenderEngine, HolderOfTheRunningVoicesLockIsRefusedChainSteps)
{
    EngineRig rig(Stereo48k);
    InterlockedIncrement(&rig.Engine->VoiceCount[KSSTATE_RUN]);
    {
        CMutexLock held(rig.Engine->RunningVoicesLock);
        EXPECT_EQ(rig.Engine->UpdateChainState(), STATUS_POSSIBLE_DEADLOCK);
        rig.Engine->RaiseMixRate(96000);
    }
    EXPECT_TRUE(rig.Sink->States.empty());
    EXPECT_TRUE(rig.Sink->Formats.empty());
    EXPECT_EQ(rig.Engine->OutputFormat.SampleRate, 48000u);
    EXPECT_EQ(rig.Engine->UpdateChainState(), STATUS_SUCCESS);
    EXPECT_EQ(rig.Engine->State, KSSTATE_RUN);
    InterlockedDecrement(&rig.Engine->VoiceCount[KSSTATE_RUN]);
}

// Stands for the lower pin: its step into RUN returns once the pump has rendered a period. The
// period runs on a thread of its own and is watched: a period that blocks in a wait is stuck on a
// lock its requester holds, so the step fails instead of hanging; the stuck period finishes, and is
// joined, once the requester has let go.
class PumpedChainSink : public CStreamNode {
public:
    PumpedChainSink(CRenderEngine* engine, std::function<void()> period) : CStreamNode(engine), m_Period(std::move(period)) {}
    ~PumpedChainSink() override { Stuck.clear(); }
    NTSTATUS SetState(KSSTATE state) override
    {
        States.push_back(state);
        if (state != KSSTATE_RUN) {
            return STATUS_SUCCESS;
        }
        auto pump = std::make_unique<wdm_testing::Waiter>([this] {
            m_Period();
            return STATUS_SUCCESS;
        });
        while (!pump->Done()) {
            if (kernel_host::IsThreadWaiting(pump->Thread())) {
                Stuck.push_back(std::move(pump));
                return STATUS_DEVICE_NOT_READY;
            }
            std::this_thread::yield();
        }
        ++Periods;
        return STATUS_SUCCESS;
    }
    NTSTATUS OnInputFormat(const SampleFormat& format) override
    {
        InputFormat = format;
        return STATUS_SUCCESS;
    }
    std::vector<KSSTATE> States;
    int Periods = 0;
    std::vector<std::unique_ptr<wdm_testing::Waiter>> Stuck;

private:
    std::function<void()> m_Period;
};

// The engine over a sink whose step into RUN waits for a period, with an effect on the first slot bus.
struct PumpedEffectRig {
    PumpedEffectRig() { EXPECT_TRUE(bus.AttachEffect(effect.get())); }
    ~PumpedEffectRig() { bus.DetachEffect(); }
    static CRenderEngine* WithoutSink(EngineRig& engineRig)
    {
        delete engineRig.Sink;
        engineRig.Sink = nullptr;
        return engineRig.Engine;
    }
    EngineRig rig{Stereo48k};
    PumpedChainSink sink{WithoutSink(rig), [this] { rig.RenderPeriod(); }};
    CSlotBus& bus = *rig.Engine->SlotBus[0];
    std::unique_ptr<TestEffect> effect = std::make_unique<TestEffect>(bus);
};

// The period that a step into RUN waits for starts a slot bus, whose effect link asks the engine for
// a chain step on the render thread while the request thread holds the chain-state lock.
TEST(RenderEngine, StepIntoRunWaitsForAPeriodThatStartsAnEffect)
{
    PumpedEffectRig pumped;
    auto& [rig, sink, bus, effect] = pumped;
    CTestPin& pin = rig.Pin(Stereo48k);
    pin.Signal = [](ULONG, ULONGLONG i) { return Sine(440.0, 48000.0, i, 0.25); };
    CVoice* voice = rig.AddVoice(pin);
    for (int round = 1; round <= 3; ++round) {
        ASSERT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS) << round;
        EXPECT_TRUE(sink.Stuck.empty()) << "the period blocked on a lock of the request thread";
        EXPECT_EQ(sink.Periods, round);
        EXPECT_EQ(rig.Engine->State, KSSTATE_RUN);
        EXPECT_EQ(bus.State, KSSTATE_RUN) << "the period started the effect";
        EXPECT_EQ(rig.Engine->LinkCount[KSSTATE_RUN], 1);
        ASSERT_EQ(voice->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
        EXPECT_EQ(rig.Engine->State, KSSTATE_RUN) << "the running effect keeps the chain running";
        // The next period pauses the idle bus; the render thread leaves the chain where it is, and
        // the next request steps it.
        rig.RenderPeriod();
        EXPECT_EQ(bus.State, KSSTATE_PAUSE);
        EXPECT_EQ(rig.Engine->State, KSSTATE_RUN);
        ASSERT_EQ(voice->SetState(KSSTATE_STOP), STATUS_SUCCESS);
        EXPECT_EQ(rig.Engine->State, KSSTATE_STOP);
    }
    ASSERT_EQ(voice->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    rig.RemoveVoice(pin);
}

// A rate raise stops the slot buses and starts them again, each under its mutex; the effect link's chain
// step that follows can go into RUN and wait for a period, whose effect return takes that mutex.
TEST(RenderEngine, ARaiseThatRestartsAnEffectLetsTheChainsPeriodRenderIt)
{
    PumpedEffectRig pumped;
    auto& [rig, sink, bus, effect] = pumped;
    CTestPin& pin = rig.Pin(SampleFormat{96000, 5, 2, 3});
    CVoice* voice = rig.AddVoice(pin);
    ASSERT_EQ(voice->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    bus.SetState(KSSTATE_PAUSE);  // as a period leaves a fed bus that fell silent
    ASSERT_EQ(rig.Engine->State, KSSTATE_PAUSE);

    ASSERT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_TRUE(sink.Stuck.empty()) << "the period blocked on the slot bus's mutex";
    EXPECT_EQ(rig.Engine->OutputFormat.SampleRate, 96000u);
    EXPECT_EQ(rig.Engine->State, KSSTATE_RUN);
    EXPECT_EQ(bus.State, KSSTATE_PAUSE) << "the raise gives the bus back its state";
    EXPECT_EQ(effect->State, KSSTATE_PAUSE);

    ASSERT_EQ(voice->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_EQ(rig.Engine->State, KSSTATE_STOP);
    rig.RemoveVoice(pin);
}

// Two request threads step their voices at once: the chain below sees one walk, one state at a time,
// and ends where the counts say. The chain nodes take no lock of their own (the race checker sees
// the sink's record written from both threads).
TEST(RenderEngine, ConcurrentVoiceStateChangesStepTheChainOneAtATime)
{
    EngineRig rig(Stereo48k);
    rig.Engine->Settings.SetDynamicMix(false);
    CVoice* voices[2] = {rig.AddVoice(rig.Pin(Stereo48k)), rig.AddVoice(rig.Pin(SampleFormat{44100, 2, 2, 3}))};
    std::latch start(2);
    std::atomic<int> failures{0};
    auto drive = [&](CVoice* voice, int seed) {
        start.arrive_and_wait();
        for (int i = 0; i < 300; ++i) {
            failures += voice->SetState(KSSTATE_RUN) != STATUS_SUCCESS;
            failures += voice->SetState((i + seed) % 3 == 0 ? KSSTATE_STOP : KSSTATE_PAUSE) != STATUS_SUCCESS;
        }
        failures += voice->SetState(KSSTATE_STOP) != STATUS_SUCCESS;
    };
    std::thread a(drive, voices[0], 0);
    std::thread b(drive, voices[1], 1);
    a.join();
    b.join();
    EXPECT_EQ(failures, 0);
    const std::vector<KSSTATE>& walk = rig.Sink->States;
    ASSERT_FALSE(walk.empty());
    KSSTATE previous = KSSTATE_STOP;
    for (size_t i = 0; i < walk.size(); ++i) {
        ASSERT_EQ(std::abs(static_cast<int>(walk[i]) - static_cast<int>(previous)), 1) << "step " << i;
        previous = walk[i];
    }
    EXPECT_EQ(previous, KSSTATE_STOP);
    EXPECT_EQ(rig.Engine->State, KSSTATE_STOP);
    EXPECT_EQ(rig.Engine->VoiceCount[KSSTATE_STOP], 2);
}

// One client's pin raises the engine's rate while another client's pin is being made: the new voice
// prepares against a format that holds still (the race checker sees the engine's format written beside the
// voice's read otherwise).
TEST(RenderEngine, AVoiceMadeWhileAnotherClientRaisesTheRatePreparesAgainstOneFormat)
{
    EngineRig rig(Stereo48k);
    CTestPin& pin = rig.Pin(Stereo48k);
    std::latch start(2);
    std::atomic<int> refused{0};
    std::thread raiser([&] {
        start.arrive_and_wait();
        for (int i = 0; i < 200; ++i) {
            SampleFormat format = Stereo48k;
            format.SampleRate = i % 2 == 0 ? 96000 : 48000;
            refused += rig.Engine->RequestFormat(format) != STATUS_SUCCESS;
        }
    });
    start.arrive_and_wait();
    for (int i = 0; i < 200; ++i) {
        const bool made = rig.Engine->CreateVoice(&pin, false) != nullptr;
        EXPECT_TRUE(made) << i;
        if (made) rig.Engine->DestroyVoice(&pin);
    }
    raiser.join();
    EXPECT_EQ(refused, 0);
}

// Request threads set the stereo settings while the render thread takes their changes: every change
// is taken once, with the value stored before its bit, whichever side runs first.
TEST(RenderSettings, ChangesFromRequestThreadsAreNeverLost)
{
    CRenderSettings settings;
    settings.StereoDuplication.TakeChanges();
    settings.StereoUpmix.TakeChanges();
    settings.TakeChanges();
    constexpr LONG Last = 4001;  // odd: the last values differ from the first
    std::atomic<bool> done{false};
    LONG seenFocus = 0, seenUpmix = 0;
    bool seenHeadphones = false;
    std::thread render([&] {
        auto take = [&] {
            settings.StereoDuplication.TakeChanges();
            settings.StereoUpmix.TakeChanges();
            settings.TakeChanges();
            if (settings.StereoDuplication.PreviousFlags & 2) {
                const LONG focus = settings.StereoDuplication.Focus;
                EXPECT_GE(focus, seenFocus);  // never an older value after a newer one
                seenFocus = focus;
            }
            if (settings.StereoUpmix.PreviousFlags[2] & 1) {
                seenUpmix = settings.StereoUpmix.Enable[2];
            }
            if (settings.PeriodFlags & 1) {
                seenHeadphones = settings.Headphones;
            }
        };
        while (!done.load()) {
            take();
        }
        take();
    });
    for (LONG i = 1; i <= Last; ++i) {
        settings.StereoDuplication.SetFocus(i);
        settings.StereoUpmix.SetEnable(2, i & 1);
        settings.SetHeadphones((i & 1) != 0);
    }
    done = true;
    render.join();
    EXPECT_EQ(seenFocus, Last);
    EXPECT_EQ(seenUpmix, Last & 1);
    EXPECT_EQ(seenHeadphones, (Last & 1) != 0);
}

TEST(RenderEngine, UpdateChainStateWithoutDownstream)
{
    NTSTATUS status;
    CRenderEngine engine(Period, false, &status);
    InterlockedIncrement(&engine.VoiceCount[3]);
    EXPECT_EQ(engine.UpdateChainState(), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(engine.State, KSSTATE_STOP);
}

// ---- dynamic mixing ----

TEST(RenderEngine, DynamicMixRaisesTheRateForAFasterVoice)
{
    EngineRig rig(SampleFormat{44100, 5, 2, 3});
    CTestPin& first = rig.Pin(SampleFormat{44100, 5, 2, 3});
    CTestPin& fast = rig.Pin(SampleFormat{96000, 5, 2, 3});
    CTestPin& later = rig.Pin(SampleFormat{48000, 5, 2, 3});
    CVoice* a = rig.AddVoice(first);
    CVoice* b = rig.AddVoice(fast);
    CVoice* c = rig.AddVoice(later);
    ASSERT_EQ(a->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(rig.Engine->OutputFormat.SampleRate, 44100u);
    ASSERT_EQ(b->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(rig.Engine->OutputFormat.SampleRate, 96000u);
    ASSERT_FALSE(rig.Sink->Formats.empty());
    EXPECT_EQ(rig.Sink->Formats.back(), (SampleFormat{96000, 5, 2, 3})) << "announced down the chain";
    EXPECT_EQ(rig.Engine->State, KSSTATE_RUN) << "the chain runs again after the raise";
    const size_t announced = rig.Sink->Formats.size();
    ASSERT_EQ(c->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(rig.Engine->OutputFormat.SampleRate, 96000u) << "a slower voice changes nothing";
    EXPECT_EQ(rig.Sink->Formats.size(), announced);
}

// The raise stops the chain to offer it the rate. A chain that takes it starts a new run at that rate; one
// that refuses it goes on where it was (a restart), its nodes keeping what they held of the other voices.
TEST(RenderEngine, ARaiseTheChainRefusesRestartsItWhereItWas)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "taken");
        EngineRig rig(SampleFormat{44100, 5, 2, 3});
        CVoice* slow = rig.AddVoice(rig.Pin(SampleFormat{44100, 5, 2, 3}));
        CVoice* fast = rig.AddVoice(rig.Pin(SampleFormat{96000, 5, 2, 3}));
        ASSERT_EQ(slow->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        rig.Sink->States.clear();
        rig.Sink->RefuseFormats = refused;
        ASSERT_EQ(fast->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        EXPECT_EQ(rig.Engine->OutputFormat.SampleRate, refused ? 44100u : 96000u);
        const std::vector<KSSTATE> stopped{KSSTATE_STOP}, newRun{KSSTATE_STOP, KSSTATE_RUN}, run{KSSTATE_RUN};
        EXPECT_EQ(rig.Sink->States, refused ? stopped : newRun);
        EXPECT_EQ(rig.Sink->Restarts, refused ? run : std::vector<KSSTATE>{});
        EXPECT_EQ(rig.Engine->State, KSSTATE_RUN);
    }
}

TEST(RenderEngine, FirstVoiceOfARunSetsTheRateAndDynamicMixOffKeepsIt)
{
    {
        EngineRig rig(Stereo48k);
        CTestPin& slow = rig.Pin(SampleFormat{22050, 5, 2, 3});
        ASSERT_EQ(rig.AddVoice(slow)->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        EXPECT_EQ(rig.Engine->OutputFormat.SampleRate, 44100u) << "the floor is 0 until the engine runs";
    }
    {
        EngineRig rig(SampleFormat{44100, 5, 2, 3});
        rig.Engine->Settings.SetDynamicMix(false);
        CTestPin& fast = rig.Pin(SampleFormat{96000, 5, 2, 3});
        ASSERT_EQ(rig.AddVoice(fast)->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        EXPECT_EQ(rig.Engine->OutputFormat.SampleRate, 44100u);
        EXPECT_TRUE(rig.Sink->Formats.empty());
    }
}

// ---- voices ----

TEST(Voice, MixingRateIsTheFirstTableRateAtOrAboveTheSource)
{
    const ULONG cases[][2] = {{44100, 44100}, {32000, 44100}, {200000, 192000}, {8000, 22050}, {48000, 48000}};
    EngineRig rig(Stereo48k);
    for (const auto& c : cases) {
        CTestPin& pin = rig.Pin(SampleFormat{c[0], 5, 2, 3});
        CVoice* voice = rig.AddVoice(pin);
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->MixRate, c[1]) << c[0];
        rig.RemoveVoice(pin);
    }
}

TEST(Voice, PositionalVoiceNeedsAPositionalBus)
{
    EngineRig rig(SampleFormat{48000, 5, 2, 0});
    CTestPin& pin = rig.Pin(Stereo48k);
    EXPECT_EQ(rig.Engine->CreateVoice(&pin, true), nullptr) << "a positional bus of mask 0";
    CParamClient* plain = rig.Engine->CreateVoice(&pin, false);
    EXPECT_NE(dynamic_cast<CMultichannelVoice*>(plain), nullptr);
    rig.Engine->DestroyVoice(&pin);
}

TEST(Voice, PositionalVoiceMixesAtTheDirectionTableRates)
{
    const ULONG cases[][2] = {{44100, 44100}, {32000, 44100}, {200000, 48000}, {96000, 48000}};
    EngineRig rig(Stereo48k);
    for (const auto& c : cases) {
        CTestPin& pin = rig.Pin(SampleFormat{c[0], 2, 1, 0x80000000});
        auto* voice = dynamic_cast<CPositionalVoice*>(static_cast<CVoice*>(rig.Engine->CreateVoice(&pin, true)));
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->MixRate, c[1]) << c[0];
        rig.Engine->DestroyVoice(&pin);
    }
}

// A new source format that moves the mixing rate moves the ears' records to that rate's table.
TEST(Voice, PositionalVoiceFollowsItsMixingRateWithTheRecords)
{
    EngineRig rig(Stereo48k);
    CTestPin& pin = rig.Pin(SampleFormat{48000, 2, 1, 0x4});
    auto* voice = dynamic_cast<CPositionalVoice*>(static_cast<CVoice*>(rig.AddVoice(pin, true)));
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->Spatialiser.SampleRate, 48000);
    TestVoiceModel model;
    model.OnPeriod = [](CVoice& v) { v.SpatialParams.SetDirection(60.0f, 0.0f); };
    voice->AttachModel(&model);
    ASSERT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    rig.RenderPeriod();
    const HrtfRecord* left = nullptr;
    const HrtfRecord* right = nullptr;
    FetchHrtfRecords(48000, 60.0f, 0.0f, &left, &right);
    EXPECT_EQ(voice->Spatialiser.LeftRecord, left);
    ASSERT_EQ(voice->SetState(KSSTATE_PAUSE), STATUS_SUCCESS);
    ASSERT_EQ(voice->OnInputFormat(SampleFormat{22050, 2, 1, 0x4}), STATUS_SUCCESS);
    EXPECT_EQ(voice->MixRate, 22050u);
    EXPECT_EQ(voice->Spatialiser.SampleRate, 22050);
    EXPECT_EQ(voice->Spatialiser.DirectDelay, 16u);
    FetchHrtfRecords(22050, 60.0f, 0.0f, &left, &right);
    EXPECT_EQ(voice->Spatialiser.LeftRecord, left);
    EXPECT_EQ(voice->Spatialiser.RightRecord, right);
    voice->DetachModel(&model);
}

// With its positional switch off, a positional voice mixes its mono (the average of a stereo
// source, or the first channel of a wider one) into every output position with ChannelGain[0].
TEST(Voice, PositionalVoiceWithoutPositioningMixesMonoEverywhere)
{
    struct Case {
        SampleFormat Source;
        float (*Expected)(float a, float b);
    };
    const Case cases[] = {
        {{48000, 2, 2, 0x3}, [](float a, float b) { return std::trunc((a + b) / 2.0f); }},
        {{48000, 2, 3, 0x7}, [](float a, float) { return a; }},
        {{48000, 5, 1, 0x4}, [](float a, float) { return a; }},
    };
    for (const Case& c : cases) {
        EngineRig rig(SampleFormat{48000, 5, 6, 0x3F});
        CTestPin& pin = rig.Pin(c.Source);
        pin.Signal = [](ULONG channel, ULONGLONG i) {
            return static_cast<float>((channel == 0 ? 1000 : -301) + static_cast<LONG>(i % 97)) / 32768.0f;
        };
        CVoice* voice = rig.AddVoice(pin, true);
        ASSERT_NE(voice, nullptr);
        TestVoiceModel model;
        model.OnPeriod = [](CVoice& v) { v.MixParams.SetChannelGain(0, 0.5f); };
        voice->AttachModel(&model);
        ASSERT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        for (int period = 0; period < 3; ++period) {
            const RenderBuffer& b = rig.RenderPeriod();
            for (ULONG p = 0; p < 6; ++p) {
                for (ULONG i = 0; i < b.Frames; i += 17) {
                    const ULONGLONG n = period * 128ull + i;
                    const float a = 1000.0f + static_cast<float>(n % 97);
                    const float other = -301.0f + static_cast<float>(n % 97);
                    ASSERT_EQ(b.Channel[p][i], 0.5f * c.Expected(a, other) / 32768.0f)
                        << c.Source.Channels << " channels, position " << p << ", frame " << n;
                }
            }
        }
        voice->DetachModel(&model);
    }
}

TEST(Voice, Direct16BitRampArrivesUnchanged)
{
    EngineRig rig(Stereo48k);
    CTestPin& pin = rig.Pin(SampleFormat{48000, 2, 2, 3});
    pin.Signal = [](ULONG channel, ULONGLONG i) {
        return static_cast<float>(static_cast<LONG>(i % 60000) - 30000 + 7 * static_cast<LONG>(channel)) / 32768.0f;
    };
    CVoice* voice = rig.AddVoice(pin);
    ASSERT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    for (int period = 0; period < 20; ++period) {
        const RenderBuffer& b = rig.RenderPeriod();
        for (ULONG ch = 0; ch < 2; ++ch) {
            for (ULONG i = 0; i < b.Frames; ++i) {
                ASSERT_EQ(b.Channel[ch][i], pin.Signal(ch, period * 128ull + i)) << "period " << period << " frame " << i;
            }
        }
    }
    EXPECT_EQ(pin.Pulls, std::vector<ULONG>(20, 128u)) << "a direct voice pulls exactly the period";
}

// Channels the output lacks go through the channel renderer: a centre voice on a stereo output is
// heard on both sides, and a 5.1 voice keeps its centre, LFE and back pair.
TEST(Voice, ChannelsTheOutputLacksAreFoldedIn)
{
    const float root = 0.70710677f;
    struct Case {
        const char* What;
        SampleFormat Source;
        std::function<float(ULONG channel, ULONGLONG i)> Signal;
        std::function<float(ULONG position, ULONGLONG i, const std::function<float(ULONG, ULONGLONG)>& s)> Expected;
    };
    auto value = [](ULONG channel, ULONGLONG i) {
        return static_cast<float>((static_cast<LONG>((i * (channel + 3)) % 200) - 100) * (channel + 1)) / 4096.0f;
    };
    const Case cases[] = {
        {"a centre voice", SampleFormat{48000, 5, 1, 0x4}, value,
         [root](ULONG, ULONGLONG i, const auto& s) { return root * s(0, i); }},
        {"a 5.1 voice", SampleFormat{48000, 5, 6, 0x3F}, value,
         [root](ULONG p, ULONGLONG i, const auto& s) {
             // Channels in order FL, FR, FC, LFE, BL, BR.
             const float centre = root * s(2, i);
             return ((centre + s(p, i)) + s(p + 4, i)) + root * s(3, i);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EngineRig rig(Stereo48k);
        CTestPin& pin = rig.Pin(c.Source);
        pin.Signal = c.Signal;
        CVoice* voice = rig.AddVoice(pin);
        ASSERT_NE(voice, nullptr);
        ASSERT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        for (int period = 0; period < 4; ++period) {
            const RenderBuffer& b = rig.RenderPeriod();
            for (ULONG p = 0; p < 2; ++p) {
                for (ULONG i = 0; i < b.Frames; ++i) {
                    const ULONGLONG n = period * 128ull + i;
                    ASSERT_NEAR(b.Channel[p][i], c.Expected(p, n, c.Signal), 1e-6f) << "position " << p << " frame " << n;
                }
            }
        }
    }
}

// With headphones and the headphone mode's upmix switch on, the renderer places a 5.1 voice's speakers
// around the head: a click in the back left arrives one sample late through the rear pair's filters.
TEST(Voice, HeadphonesRenderVirtualSpeakers)
{
    EngineRig rig(Stereo48k);
    rig.Engine->Settings.SetHeadphones(true);
    rig.Engine->Settings.StereoUpmix.SetEnable(0, 1);
    CTestPin& pin = rig.Pin(Surround51);
    // The click, then a quiet tone that keeps the voice live.
    pin.Signal = [](ULONG channel, ULONGLONG i) {
        return channel == 4 && i == 0 ? 1.0f : i >= 128 ? 1e-3f * static_cast<float>(i % 7) : 0.0f;
    };
    auto* voice = static_cast<CMultichannelVoice*>(rig.AddVoice(pin));
    ASSERT_NE(voice, nullptr);
    ASSERT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const RenderBuffer& b = rig.RenderPeriod();
    EXPECT_EQ(voice->Renderer.Mode, RenderMode::VirtualHeadphones);
    const VirtualSpeakerArrays& f = *voice->Renderer.FilterSet;
    EXPECT_EQ(b.Channel[0][0], 0.0f);
    for (ULONG t = 0; t < f.RearLength; ++t) {
        const float sum = f.RearSum[f.RearLength - 1 - t], difference = f.RearDifference[f.RearLength - 1 - t];
        ASSERT_NEAR(b.Channel[0][t + 1], sum + difference, 1e-7f) << t;
        ASSERT_NEAR(b.Channel[1][t + 1], sum - difference, 1e-7f) << t;
    }
    // The switch off: the next periods fold down again.
    rig.Engine->Settings.StereoUpmix.SetEnable(0, 0);
    rig.RenderPeriod();
    EXPECT_EQ(voice->Renderer.Mode, RenderMode::Stereo);
}

// A click near the end of a period, then silence: the virtual speakers' filters and reflections ring
// on in the silent periods that follow, and then the voice mixes plain silence.
TEST(Voice, VirtualSpeakersRingOnAfterTheSourceStops)
{
    EngineRig rig(Stereo48k);
    rig.Engine->Settings.SetHeadphones(true);
    rig.Engine->Settings.StereoUpmix.SetEnable(0, 1);
    CTestPin& pin = rig.Pin(Surround51);
    constexpr ULONGLONG Click = 100;
    pin.Signal = [](ULONG channel, ULONGLONG i) { return channel == 4 && i == Click ? 1.0f : 0.0f; };
    auto* voice = static_cast<CMultichannelVoice*>(rig.AddVoice(pin));
    ASSERT_NE(voice, nullptr);
    ASSERT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    std::vector<float> left;
    for (int period = 0; period < 80; ++period) {
        const RenderBuffer& b = rig.RenderPeriod();
        left.insert(left.end(), b.Channel[0], b.Channel[0] + b.Frames);
    }
    const VirtualSpeakerArrays& f = *voice->Renderer.FilterSet;
    for (ULONG t = 0; t < f.RearLength; ++t) {
        const float same = f.RearSum[f.RearLength - 1 - t] + f.RearDifference[f.RearLength - 1 - t];
        ASSERT_NEAR(left[Click + 1 + t], same, 1e-7f) << t;
    }
    // The BL line's first reflection on the left, 291 samples on: smoothed and diffused.
    EXPECT_NEAR(left[Click + 291], 0.142457f * 0.5f * 0.6f, 1e-6f);
    // The diffusers' ring circulates for a good while, then the tail ends.
    double late = 0.0;
    for (size_t i = Click + 2000; i < Click + 3000; ++i) late = std::max(late, std::fabs(static_cast<double>(left[i])));
    EXPECT_GT(late, 1e-6);
    EXPECT_GT(voice->Renderer.GetTailFrames(), 5000u);
    EXPECT_EQ(voice->TailFrames, 0u);
    for (size_t i = left.size() - 128; i < left.size(); ++i) ASSERT_EQ(left[i], 0.0f) << i;
}

TEST(Voice, PeriodWithoutClientDataIsSilence)
{
    EngineRig rig(Stereo48k);
    CTestPin& pin = rig.Pin(SampleFormat{44100, 2, 2, 3});  // delivers zeros, as a pin at an underrun
    ASSERT_EQ(rig.AddVoice(pin)->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    rig.Engine->Settings.SetDynamicMix(false);
    for (int period = 0; period < 5; ++period) {
        const RenderBuffer& b = rig.RenderPeriod();
        for (ULONG ch = 0; ch < 2; ++ch) {
            for (ULONG i = 0; i < b.Frames; ++i) {
                ASSERT_EQ(b.Channel[ch][i], 0.0f);
            }
        }
    }
}

TEST(Voice, GainsRampAcrossOnePeriodButNotInTheFirst)
{
    EngineRig rig(Stereo48k);
    CTestPin& pin = rig.Pin(Stereo48k);
    pin.Signal = [](ULONG, ULONGLONG) { return 1.0f; };
    CVoice* voice = rig.AddVoice(pin);
    TestVoiceModel model;
    float gain = 0.5f;
    model.OnPeriod = [&gain](CVoice& v) {
        v.MixParams.SetChannelGain(0, gain);
        v.MixParams.SetChannelGain(1, gain);
    };
    voice->AttachModel(&model);
    ASSERT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const RenderBuffer& first = rig.RenderPeriod();
    for (ULONG i = 0; i < first.Frames; ++i) {
        ASSERT_EQ(first.Channel[0][i], 0.5f) << "no ramp in the first period after RUN";
    }
    gain = 1.0f;
    const RenderBuffer& second = rig.RenderPeriod();
    for (ULONG i = 0; i < second.Frames; ++i) {
        ASSERT_NEAR(second.Channel[1][i], 0.5f + static_cast<float>(i) * (0.5f / 128.0f), 1e-6f) << i;
    }
    const RenderBuffer& third = rig.RenderPeriod();
    EXPECT_EQ(third.Channel[0][0], 1.0f);
    EXPECT_EQ(third.Channel[0][127], 1.0f);

    gain = 1e-6f;  // below 1e-5 counts as 0
    rig.RenderPeriod();
    const RenderBuffer& silent = rig.RenderPeriod();
    EXPECT_EQ(silent.Channel[0][64], 0.0f);
    voice->DetachModel(&model);
}

TEST(Voice, FrequencyRatioIsClampedAndSetsThePullSize)
{
    struct Case {
        float Ratio;
        float Pitch;
    };
    for (const Case& c : {Case{20.0f, 10.0f}, Case{0.01f, 0.1f}, Case{std::nanf(""), 0.1f}}) {
        EngineRig rig(Stereo48k);
        CTestPin& pin = rig.Pin(Stereo48k);
        CVoice* voice = rig.AddVoice(pin);
        TestVoiceModel model;
        model.OnPeriod = [&c](CVoice& v) { v.MixParams.SetFrequencyRatio(c.Ratio); };
        voice->AttachModel(&model);
        ASSERT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        rig.RenderPeriod();
        EXPECT_EQ(voice->PitchFactor, c.Pitch);
        if (c.Ratio == 20.0f) {
            // step 10: x = 1280 source frames, h = 3, ((1280 - 3 + 4) / 16 + 1) x 16
            ASSERT_EQ(pin.Pulls.size(), 1u);
            EXPECT_EQ(pin.Pulls[0], 1296u);
        }
        voice->DetachModel(&model);
    }
}

TEST(Voice, DirectPeriodAfterAResampledOneContinuesFromTheHistory)
{
    EngineRig rig(Stereo48k);
    CTestPin& pin = rig.Pin(Stereo48k);
    pin.Signal = [](ULONG, ULONGLONG i) { return static_cast<float>(i); };
    CVoice* voice = rig.AddVoice(pin);
    TestVoiceModel model;
    float ratio = 1.0f;
    model.OnPeriod = [&ratio](CVoice& v) { v.MixParams.SetFrequencyRatio(ratio); };
    voice->AttachModel(&model);
    ASSERT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    rig.RenderPeriod();
    ratio = 0.5f;
    const RenderBuffer& slow = rig.RenderPeriod();
    EXPECT_NEAR(slow.Channel[0][1] - slow.Channel[0][0], 0.5f, 1e-3f) << "half speed";
    ratio = 1.0f;
    const ULONGLONG pulledBefore = pin.Next;
    const RenderBuffer& direct = rig.RenderPeriod();
    for (ULONG i = 1; i < direct.Frames; ++i) {
        ASSERT_EQ(direct.Channel[0][i] - direct.Channel[0][i - 1], 1.0f) << "no gap or repeat at " << i;
    }
    EXPECT_EQ(direct.Channel[0][127], static_cast<float>(pin.Next - 1)) << "ends on the last pulled sample";
    EXPECT_LT(pin.Next - pulledBefore, 128u) << "the history supplies the first frames";
    voice->DetachModel(&model);
}

// ---- rate conversion paths ----

// A sine voice at one rate, mixed into an engine at another: the main bus's converters named in
// Used run (and those in Unused do not), and the output carries the sine at the converters' gain.
TEST(MixBus, EveryVoiceRateReachesTheOutputThroughItsConverters)
{
    struct Case {
        ULONG EngineRate;
        SampleFormat Source;
        double Frequency;
        std::vector<int> Used;
        std::vector<int> Unused;
        double Amplitude;   // 0.5 times the converters' gain
        double MinResidualDb;
    };
    const Case cases[] = {
        // 22050 -> 44100 (slot 56) -> 48000 (slot 59): UpsampleGain and the FIR's row sum.
        {48000, {22050, 5, 2, 3}, 1000.0, {56, 59}, {52, 60}, 0.5 * 0.944060862 * 0.9377, 50.0},
        // 44100 to 48000 (slot 59): the FIR's row sum, and its images of the 2x stream held far down.
        {48000, {44100, 5, 2, 3}, 1000.0, {59}, {60, 56}, 0.5 * 0.9377, 80.0},
        // 44100 straight to 96000 (slot 60).
        {96000, {44100, 5, 2, 3}, 1000.0, {60}, {59, 57}, 0.5 * 0.9343, 50.0},
        // 96000 -> 192000 through the third two-times upsampler.
        {192000, {96000, 5, 2, 3}, 1000.0, {58}, {}, 0.5 * 0.944060862, 40.0},
        // 48000 down to 44100 with the cubic converter.
        {44100, {48000, 5, 2, 3}, 1000.0, {55}, {52}, 0.5, 60.0},
        // A 16-bit 32 kHz stereo voice resamples itself to 44100, both channels on one walk.
        {44100, {32000, 2, 2, 3}, 1000.0, {131}, {52, 55, 56}, 0.5, 50.0},
        // A one-channel voice on the captured speaker walks its channel alone.
        {44100, {32000, 2, 1, 2}, 1000.0, {52}, {131, 55, 56}, 0.5, 50.0},
    };
    for (const Case& c : cases) {
        KernelSpy spy;
        EngineRig rig(SampleFormat{c.EngineRate, 5, 2, 3});
        rig.Engine->Settings.SetDynamicMix(false);
        CTestPin& pin = rig.Pin(c.Source);
        pin.Signal = [&c](ULONG, ULONGLONG i) { return Sine(c.Frequency, c.Source.SampleRate, i, 0.5); };
        ASSERT_EQ(rig.AddVoice(pin)->SetState(KSSTATE_RUN), STATUS_SUCCESS);
        const ULONG window = c.EngineRate / 10;  // 100 ms, whole cycles
        const std::vector<float> out = rig.Capture(1, static_cast<int>(2 * window / rig.FramesPerPeriod + 1));
        for (int slot : c.Used) {
            EXPECT_GT(KernelSpy::Calls[slot], 0) << c.Source.SampleRate << " on " << c.EngineRate << ": slot " << slot;
        }
        for (int slot : c.Unused) {
            EXPECT_EQ(KernelSpy::Calls[slot], 0) << c.Source.SampleRate << " on " << c.EngineRate << ": slot " << slot;
        }
        const SineFit fit = FitSine(out, window, window, c.Frequency, c.EngineRate);
        EXPECT_NEAR(fit.Amplitude, c.Amplitude, 0.01) << c.Source.SampleRate << " on " << c.EngineRate;
        EXPECT_GT(fit.ResidualDb, c.MinResidualDb) << c.Source.SampleRate << " on " << c.EngineRate;
    }
}

TEST(MixBus, Voice44100On96000SwitchesPathOnceA48000VoiceMixed)
{
    KernelSpy spy;
    EngineRig rig(SampleFormat{96000, 5, 2, 3});
    rig.Engine->Settings.SetDynamicMix(false);
    CTestPin& cd = rig.Pin(SampleFormat{44100, 5, 2, 3});
    cd.Signal = [](ULONG, ULONGLONG i) { return Sine(1000.0, 44100.0, i, 0.5); };
    ASSERT_EQ(rig.AddVoice(cd)->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    rig.Capture(0, 4);
    EXPECT_GT(KernelSpy::Calls[60], 0);
    CTestPin& dat = rig.Pin(SampleFormat{48000, 5, 2, 3});
    ASSERT_EQ(rig.AddVoice(dat)->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    rig.Capture(0, 2);
    rig.RemoveVoice(dat);
    spy.Clear();
    const std::vector<float> via48 = rig.Capture(0, 80);
    EXPECT_GT(KernelSpy::Calls[59], 0);
    EXPECT_GT(KernelSpy::Calls[57], 0);
    EXPECT_EQ(KernelSpy::Calls[60], 0) << "44.1 kHz stays on the 48 kHz path for as long as the bus lives";
    const SineFit after = FitSine(via48, 9600, 9600, 1000.0, 96000.0);
    EXPECT_NEAR(after.Amplitude, 0.5 * 0.9377 * 0.944060862, 0.01);
    EXPECT_GT(after.ResidualDb, 50.0);
}

// ---- sends and effect returns ----

TEST(MixBus, SendsReachTheEffectAndReturnWithTheirGain)
{
    EngineRig rig(Stereo48k);
    CSlotBus& bus = *rig.Engine->SlotBus[0];
    auto* effect = new TestEffect(bus);
    ASSERT_TRUE(bus.AttachEffect(effect));
    EXPECT_EQ(rig.Engine->LinkCount[KSSTATE_STOP], 1);
    CTestPin& pin = rig.Pin(Stereo48k);
    pin.Signal = [](ULONG ch, ULONGLONG) { return ch == 0 ? 0.25f : 0.125f; };
    CVoice* voice = rig.AddVoice(pin);
    ASSERT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(bus.State, KSSTATE_STOP);

    const RenderBuffer& first = rig.RenderPeriod();
    EXPECT_EQ(bus.State, KSSTATE_RUN) << "a voice sends to the slot";
    EXPECT_EQ(rig.Engine->LinkCount[KSSTATE_RUN], 1);
    EXPECT_EQ(effect->Renders, 1);
    // The stereo voice is folded to the mono send (L + R) and returned on both positions.
    EXPECT_NEAR(first.Channel[0][10], 0.25f + 0.375f, 1e-6f);
    EXPECT_NEAR(first.Channel[1][10], 0.125f + 0.375f, 1e-6f);

    bus.SetOutputGain(0, 1e-6f);  // below 1e-5: ramps the return to silence
    bus.SetOutputGain(1, 0.0f);
    const RenderBuffer& ramp = rig.RenderPeriod();
    EXPECT_NEAR(ramp.Channel[0][0], 0.25f + 0.375f, 1e-6f);
    EXPECT_NEAR(ramp.Channel[0][64], 0.25f + 0.375f * 0.5f, 1e-6f);
    const RenderBuffer& after = rig.RenderPeriod();
    EXPECT_NEAR(after.Channel[0][10], 0.25f, 1e-6f);

    voice->SetState(KSSTATE_PAUSE);
    rig.RenderPeriod();
    EXPECT_EQ(bus.State, KSSTATE_PAUSE) << "nothing sends any more";
    bus.DetachEffect();
    EXPECT_EQ(rig.Engine->LinkCount[KSSTATE_STOP], 0);
    delete effect;
    EXPECT_EQ(bus.Downstream, nullptr);
}

// A slot without an effect steps without its mutex; the effect loaded later takes the slot's steps from the
// next period on and renders what the voice sends.
TEST(MixBus, ASlotFedWithoutAnEffectPausesEachPeriodAndRunsTheEffectLoadedLater)
{
    EngineRig rig(Stereo48k);
    CSlotBus& bus = *rig.Engine->SlotBus[0];
    CTestPin& pin = rig.Pin(Stereo48k);
    pin.Signal = [](ULONG ch, ULONGLONG) { return ch == 0 ? 0.25f : 0.125f; };
    CVoice* voice = rig.AddVoice(pin);
    ASSERT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    for (int period = 0; period < 3; ++period) {
        const RenderBuffer& out = rig.RenderPeriod();
        EXPECT_EQ(bus.State, KSSTATE_PAUSE) << "fed, but nothing reached the bus";
        EXPECT_TRUE(bus.PausedIdle);
        EXPECT_TRUE(bus.Fed);
        EXPECT_EQ(out.Channel[0][10], 0.25f) << "only the direct path";
    }
    auto* effect = new TestEffect(bus);
    ASSERT_TRUE(bus.AttachEffect(effect));
    const RenderBuffer& first = rig.RenderPeriod();
    EXPECT_EQ(effect->State, KSSTATE_RUN) << "the period's step reached the effect";
    EXPECT_EQ(bus.State, KSSTATE_RUN);
    EXPECT_FALSE(bus.PausedIdle);
    EXPECT_EQ(rig.Engine->LinkCount[KSSTATE_RUN], 1);
    EXPECT_EQ(effect->Renders, 1);
    EXPECT_GT(first.Channel[0][10], 0.25f) << "the effect's return";
    const RenderBuffer& second = rig.RenderPeriod();
    EXPECT_NEAR(second.Channel[0][10], 0.25f + 0.375f, 1e-6f);
    voice->SetState(KSSTATE_PAUSE);
    rig.RenderPeriod();
    EXPECT_EQ(effect->State, KSSTATE_PAUSE);
    bus.DetachEffect();
    delete effect;
}

// A slot bus that takes a format of no channels has no positions, and a voice's send to it stops
// being active though none of its send parameters changed; with its channel back the send is active again.
TEST(MixBus, ASlotBusLayoutTakenAtAPeriodReachesTheSendsOfUnchangedVoices)
{
    EngineRig rig(Stereo48k);
    CRenderEngine& engine = *rig.Engine;
    CSlotBus& bus = *engine.SlotBus[2];
    CTestPin& pin = rig.Pin(Stereo48k);
    pin.Signal = [](ULONG, ULONGLONG) { return 0.25f; };
    CVoice* voice = rig.AddVoice(pin);
    ASSERT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    for (int period = 0; period < 2; ++period) {
        rig.RenderPeriod();
    }
    ASSERT_EQ(engine.SlotPositionCount[2], 1u);
    ASSERT_TRUE(voice->SendActive[2].Active);
    ASSERT_TRUE(bus.Fed);
    EXPECT_EQ(engine.MinSlotChannels, 1u);

    SampleFormat none{48000, SampleTypeFloat, 0, 0};
    ASSERT_EQ(bus.RequestFormat(none), STATUS_SUCCESS);
    for (int period = 0; period < 2; ++period) {
        rig.RenderPeriod();
        EXPECT_EQ(engine.SlotPositionCount[2], 0u);
        EXPECT_EQ(engine.MinSlotChannels, 0u);
        EXPECT_EQ(engine.MinSlotIndex, 2u);
        EXPECT_EQ(engine.MaxSlotChannels, 1u);
        EXPECT_FALSE(voice->SendActive[2].Active);
        EXPECT_FALSE(bus.Fed);
        EXPECT_TRUE(voice->SendActive[1].Active) << "the other buses keep theirs";
    }

    SampleFormat one{48000, SampleTypeFloat, 1, 0};
    ASSERT_EQ(bus.RequestFormat(one), STATUS_SUCCESS);
    rig.RenderPeriod();
    EXPECT_EQ(engine.SlotPositionCount[2], 1u);
    EXPECT_EQ(engine.SlotPositions[2][0], 0u);
    EXPECT_EQ(engine.MinSlotChannels, 1u);
    EXPECT_TRUE(voice->SendActive[2].Active);
    EXPECT_TRUE(bus.Fed);
}

// A request thread renegotiates the slot's format while the render thread is inside a period: the period
// keeps the format it started with and does not pull the effect with one it does not hold; the next
// period starts with the new format.
TEST(MixBus, AFormatNegotiatedDuringAPeriodIsTakenAtTheNextOne)
{
    EngineRig rig(Stereo48k);
    CSlotBus& bus = *rig.Engine->SlotBus[0];
    auto* effect = new TestEffect(bus);
    ASSERT_TRUE(bus.AttachEffect(effect));
    CTestPin& pin = rig.Pin(Stereo48k);
    pin.Signal = [](ULONG, ULONGLONG) { return 0.25f; };
    CVoice* voice = rig.AddVoice(pin);
    ASSERT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    rig.RenderPeriod();
    ASSERT_EQ(effect->Renders, 1);
    EXPECT_EQ(bus.OutputFormat, (SampleFormat{48000, SampleTypeFloat, 1, 0}));
    EXPECT_EQ(bus.RateIndex, 2u);

    SampleFormat lower{22050, SampleTypeFloat, 1, 0};
    ASSERT_EQ(bus.RequestFormat(lower), STATUS_SUCCESS);
    EXPECT_EQ(bus.OutputFormat, (SampleFormat{48000, SampleTypeFloat, 1, 0})) << "the period's format stays";
    EXPECT_EQ(bus.RateIndex, 2u);
    EXPECT_EQ(bus.NegotiatedFormat(), lower);
    bus.MixEffectReturn(PeriodContext(100));
    EXPECT_EQ(effect->Renders, 1) << "the effect waits for the period that holds its format";

    rig.RenderPeriod();
    EXPECT_EQ(bus.OutputFormat, lower);
    EXPECT_EQ(bus.RateIndex, 0u);
    EXPECT_EQ(effect->Renders, 2);
    ASSERT_EQ(voice->SetState(KSSTATE_STOP), STATUS_SUCCESS);
    bus.DetachEffect();
    delete effect;
    rig.RemoveVoice(pin);
}

// ---- send and positional low-passes ----

// Coefficient of each one-pole section for a gain g at the cut-off fraction c, in double.
double DesignedLowPass(double g, double c)
{
    const double d = std::cos(2.0 * Pi * c);
    return 1.0 - ((1.0 - d * g) - std::sqrt(((1.0 - d) * 2.0 - (1.0 - d * d) * g) * g)) / (1.0 - g);
}

// Amplitude response of the two one-pole sections with coefficient b at the frequency fraction f.
double TwoPoleResponse(double b, double f)
{
    return b * b / (1.0 - 2.0 * (1.0 - b) * std::cos(2.0 * Pi * f) + (1.0 - b) * (1.0 - b));
}

// A 48 kHz stereo engine whose slot 1 holds an effect that returns its mono input on both
// positions, and a voice whose left channel carries `signal` and whose right is silent: output
// position 1 is then the send alone, through the send's low-pass.
class SendLowPassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Effect = new TestEffect(*m_Rig.Engine->SlotBus[1]);
        ASSERT_TRUE(m_Rig.Engine->SlotBus[1]->AttachEffect(m_Effect));
        m_Rig.Engine->Settings.SetDynamicMix(false);
        CTestPin& pin = m_Rig.Pin(Stereo48k);
        pin.Signal = [this](ULONG channel, ULONGLONG i) { return channel == 0 ? Signal(i) : 0.0f; };
        m_Voice = m_Rig.AddVoice(pin);
        m_Model.OnPeriod = [this](CVoice& v) {
            v.SendParams[1].SetHighFrequencyGain(Gain);
            v.SendParams[1].SetCutoff(Cutoff);
        };
        m_Voice->AttachModel(&m_Model);
        ASSERT_EQ(m_Voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        m_Voice->DetachModel(&m_Model);
        m_Rig.Engine->SlotBus[1]->DetachEffect();
        delete m_Effect;
    }

    std::function<float(ULONGLONG)> Signal = [](ULONGLONG) { return 0.0f; };
    float Gain = 1.0f;
    float Cutoff = 5000.0f;
    EngineRig m_Rig{Stereo48k};
    TestEffect* m_Effect = nullptr;
    CVoice* m_Voice = nullptr;
    TestVoiceModel m_Model;
};

TEST_F(SendLowPassTest, ResponseFollowsTheDesign)
{
    struct Case {
        float Gain;
        float Cutoff;
        double Frequency;
    };
    const Case cases[] = {
        {0.5f, 4000.0f, 4000.0}, {0.5f, 4000.0f, 500.0}, {0.25f, 2000.0f, 2000.0},
        {0.25f, 2000.0f, 8000.0}, {0.7f, 30000.0f, 10000.0},  // a cut-off above half the rate is held there
    };
    for (const Case& c : cases) {
        Gain = c.Gain;
        Cutoff = c.Cutoff;
        Signal = [&c](ULONGLONG i) { return Sine(c.Frequency, 48000.0, i, 0.5); };
        const std::vector<float> out = m_Rig.Capture(1, 150);  // 400 ms: the coefficient ramp is long over
        const double fraction = std::min(static_cast<double>(c.Cutoff) / 48000.0, 0.5);
        const double b = DesignedLowPass(c.Gain, fraction);
        EXPECT_NEAR(m_Voice->SendFilter[1][0].b, b, 1e-5) << c.Gain << " " << c.Cutoff;
        const SineFit fit = FitSine(out, 9600, 9600, c.Frequency, 48000.0);
        EXPECT_NEAR(fit.Amplitude, 0.5 * TwoPoleResponse(b, c.Frequency / 48000.0), 1e-3)
            << c.Gain << " " << c.Cutoff << " at " << c.Frequency;
        EXPECT_GT(fit.ResidualDb, 60.0);
        if (c.Frequency == c.Cutoff) {
            EXPECT_NEAR(fit.Amplitude, 0.5 * c.Gain, 1e-3) << "the gain at the cut-off is the one asked for";
        }
    }
}

// Filtered period by period, the send matches one run of the low-pass over the whole signal: the
// memories carry across periods. A gain of 1 then passes what the voice sends bit for bit.
TEST_F(SendLowPassTest, MemoriesCarryAcrossPeriodsAndGainOnePassesExactly)
{
    Gain = 0.3f;
    Cutoff = 3000.0f;
    Signal = [](ULONGLONG i) { return Sine(1234.0, 48000.0, i, 0.4) + Sine(9000.0, 48000.0, i, 0.2); };
    const int periods = 12;
    const std::vector<float> out = m_Rig.Capture(1, periods);
    ASSERT_EQ(out.size(), periods * 128u);

    std::vector<float> input(out.size() + 8);
    for (size_t i = 0; i < out.size(); ++i) {
        input[i] = Signal(i);
    }
    KernelTable k = &PortableKernels;
    for (size_t at = 0; at < out.size(); at += 128) {
        k->AntiDenormalAdd(k, input.data() + at, 128);  // what the voice adds to every block it sends
    }
    TwoPoleRampSection reference;
    reference.b = reference.target = m_Voice->SendFilter[1][0].target;
    std::vector<float> expected(input.size());
    k->TwoPoleLowPassRamp(k, expected.data(), input.data(), static_cast<ULONG>(out.size()), &reference);
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i], expected[i]) << i;
    }

    Gain = 1.0f;
    m_Rig.RenderPeriod();  // the coefficient ramps to 1 across this period
    const ULONGLONG first = static_cast<CTestPin*>(m_Voice->Upstream)->Next;
    const std::vector<float> passed = m_Rig.Capture(1, 4);
    std::vector<float> sent(passed.size() + 8);
    for (size_t i = 0; i < passed.size(); ++i) {
        sent[i] = Signal(first + i);
    }
    k->AntiDenormalAdd(k, sent.data(), static_cast<ULONG>(passed.size()));
    for (size_t i = 0; i < passed.size(); ++i) {
        ASSERT_EQ(passed[i], sent[i]) << i;
    }
}

// The positional voice's mono goes through the Q15 low-pass before it is mixed: period by period it
// matches one run of the filter, and its level at the cut-off is the gain asked for.
TEST(Voice, PositionalLowPassFiltersTheMonoAcrossPeriods)
{
    EngineRig rig(Stereo48k);
    rig.Engine->Settings.SetDynamicMix(false);
    CTestPin& pin = rig.Pin(SampleFormat{48000, 2, 1, 0x80000000});
    pin.Signal = [](ULONG, ULONGLONG i) { return Sine(4000.0, 48000.0, i, 0.5); };
    CVoice* voice = rig.AddVoice(pin, true);
    ASSERT_NE(voice, nullptr);
    TestVoiceModel model;
    model.OnPeriod = [](CVoice& v) {
        v.SpatialParams.SetHighFrequencyGain(0.5f);
        v.SpatialParams.SetCutoff(4000.0f);
    };
    voice->AttachModel(&model);
    ASSERT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    const int periods = 200;
    const std::vector<float> out = rig.Capture(1, periods);

    const auto& lowPass = static_cast<CPositionalVoice*>(voice)->LowPass;
    EXPECT_EQ(lowPass.b, RoundToInt(static_cast<float>(DesignedLowPass(0.5, 4000.0 / 48000.0)) * 32768.0f + RoundingBias));
    std::vector<SHORT> input(out.size() + 8);
    for (size_t i = 0; i < out.size(); ++i) {
        input[i] = static_cast<SHORT>(RoundToIntSaturated(pin.Signal(0, i) * 32768.0f, -32768, 32767));
    }
    KernelTable k = &PortableKernels;
    TwoPoleRampSectionQ15 reference;
    reference.b = reference.target = lowPass.b;
    std::vector<SHORT> filtered(input.size());
    k->TwoPoleLowPassInt16Ramp(k, filtered.data(), input.data(), static_cast<ULONG>(out.size()), &reference);
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i], static_cast<float>(filtered[i]) / 32768.0f) << i;
    }
    const SineFit fit = FitSine(out, 9600, 9600, 4000.0, 48000.0);
    EXPECT_NEAR(fit.Amplitude, 0.25, 0.25 * 0.01) << "a gain of 0.5 at the cut-off, within the Q15 steps";
    voice->DetachModel(&model);
}

// ---- no allocation in a period ----

TEST(RenderEngine, PeriodsAllocateNothingWhileVoicesStartAndStop)
{
    EngineRig rig(Stereo48k);
    rig.Engine->Settings.SetDynamicMix(false);
    CTestPin& a = rig.Pin(SampleFormat{48000, 2, 2, 3});
    CTestPin& b = rig.Pin(SampleFormat{22050, 5, 1, 0x80000000});
    CTestPin& c = rig.Pin(SampleFormat{44100, 5, 6, 0x3F});
    a.Signal = b.Signal = c.Signal = [](ULONG, ULONGLONG i) { return Sine(440.0, 48000.0, i, 0.25); };
    CVoice* va = rig.AddVoice(a);
    CVoice* vb = rig.AddVoice(b);
    CVoice* vc = rig.AddVoice(c);
    CSlotBus& bus = *rig.Engine->SlotBus[2];
    auto* effect = new TestEffect(bus);
    ASSERT_TRUE(bus.AttachEffect(effect));
    ASSERT_EQ(va->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    // The 5.1 voice goes through the virtual speakers, on headphones and on loudspeakers in turn.
    rig.Engine->Settings.StereoUpmix.SetEnable(0, 1);
    rig.Engine->Settings.StereoUpmix.SetEnable(1, 1);
    rig.RenderPeriod();
    const SIZE_T outstanding = kernel_host::OutstandingPoolBlocks();
    constexpr ULONG Trap = 1000000;
    kernel_host::FailNextPoolAllocations(Trap);
    for (int period = 0; period < 1000; ++period) {
        if (period % 13 == 0) {
            rig.Engine->Settings.SetHeadphones(period % 26 == 0);
        }
        if (period % 7 == 0) {
            vb->SetState(vb->State == KSSTATE_RUN ? KSSTATE_STOP : KSSTATE_RUN);
        }
        if (period % 11 == 0) {
            vc->SetState(vc->State == KSSTATE_RUN ? KSSTATE_PAUSE : KSSTATE_RUN);
        }
        rig.RenderPeriod();
    }
    const ULONG left = kernel_host::PendingPoolFailures();
    kernel_host::FailNextPoolAllocations(0);
    EXPECT_EQ(left, Trap) << "some period allocated";
    EXPECT_EQ(kernel_host::OutstandingPoolBlocks(), outstanding);
    bus.DetachEffect();
    delete effect;
}

// What a positional voice plays for an impulse of 0.5 at `at` toward `azimuth`, on headphones or on
// speakers, at 48 kHz: the front pair in the positional bus's 32-bit scale (2^15 = 1.0).
struct PositionalImpulse {
    std::vector<LONG> Left, Right;
    std::vector<float> PlayedLeft, PlayedRight;
};
PositionalImpulse PlayPositionalImpulse(float azimuth, bool headphones, ULONGLONG at)
{
    PositionalImpulse result;
    EngineRig rig(Stereo48k);
    rig.Engine->Settings.SetHeadphones(headphones);
    CTestPin& pin = rig.Pin(SampleFormat{48000, 2, 1, 0x4});
    pin.Signal = [at](ULONG, ULONGLONG i) { return i == at ? 0.5f : 0.0f; };
    CVoice* voice = rig.AddVoice(pin, true);
    EXPECT_NE(voice, nullptr);
    if (voice == nullptr) {
        return result;
    }
    TestVoiceModel model;
    model.OnPeriod = [azimuth](CVoice& v) {
        v.SpatialParams.SetPositional(1);
        v.SpatialParams.SetDirection(azimuth, 0.0f);
    };
    voice->AttachModel(&model);
    EXPECT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    for (int period = 0; period < 4; ++period) {
        const RenderBuffer& b = rig.RenderPeriod();
        result.PlayedLeft.insert(result.PlayedLeft.end(), b.Channel[0], b.Channel[0] + b.Frames);
        result.PlayedRight.insert(result.PlayedRight.end(), b.Channel[1], b.Channel[1] + b.Frames);
    }
    const HrtfRecord* recordLeft = nullptr;
    const HrtfRecord* recordRight = nullptr;
    FetchHrtfRecords(48000, azimuth, 0.0f, &recordLeft, &recordRight);
    auto ear = [&](const HrtfRecord* r, size_t n) {
        const long k = static_cast<long>(n) - static_cast<long>(at) - r->Delay - 4;
        // Taps loaded at gain 32767, an input of 16384 (unity in the kernels' 2^14 scale).
        return k < 0 || k >= 25 ? LONG{0} : static_cast<LONG>(r->Taps[k] * 32767 / 32768);
    };
    for (size_t n = 0; n < result.PlayedLeft.size(); ++n) {
        result.Left.push_back(ear(recordLeft, n));
        result.Right.push_back(ear(recordRight, n));
    }
    EXPECT_GT((azimuth > 0.0f ? recordLeft : recordRight)->Delay, 0);  // the far ear
    voice->DetachModel(&model);
    return result;
}

// With its positional switch on, the voice plays through the ears' filters into the positional
// bus: on headphones an impulse comes out as each ear's record, the far ear later by its Delay and
// the kernels' 4 samples; the mirror direction exchanges the ears.
TEST(Voice, PositionalVoicePlaysThroughTheHeadRelatedFilters)
{
    for (float azimuth : {90.0f, -90.0f}) {
        const PositionalImpulse p = PlayPositionalImpulse(azimuth, true, 200);
        ASSERT_EQ(p.PlayedLeft.size(), p.Left.size());
        for (size_t n = 0; n < p.Left.size(); ++n) {
            ASSERT_EQ(p.PlayedLeft[n], static_cast<float>(p.Left[n]) / 32768.0f) << azimuth << " " << n;
            ASSERT_EQ(p.PlayedRight[n], static_cast<float>(p.Right[n]) / 32768.0f) << azimuth << " " << n;
        }
    }
}

// On speakers the positional bus's front pair is cross-coupled through two damped delay lines of 11
// samples (gain -239, damping 311 in Q12 at 48 kHz): what each ear's filter gives, plus the other
// side's signal low-passed and fed back around the loop, in the bus's integer arithmetic.
TEST(Voice, PositionalSpeakersCrossCoupleTheFrontPair)
{
    const PositionalImpulse p = PlayPositionalImpulse(90.0f, false, 200);
    std::vector<LONG> a = p.Left, b = p.Right;
    LONG line1[11] = {}, line2[11] = {}, level1 = 0, level2 = 0;
    size_t pos = 0;
    for (size_t n = 0; n < a.size(); ++n) {
        level1 += (line1[pos] * -239 - level1 * 311) >> 12;
        level2 += (line2[pos] * -239 - level2 * 311) >> 12;
        a[n] += level2;
        line1[pos] = a[n];
        b[n] += level1;
        line2[pos] = b[n];
        pos = (pos + 1) % 11;
    }
    ASSERT_EQ(p.PlayedLeft.size(), a.size());
    size_t changed = 0;
    for (size_t n = 0; n < a.size(); ++n) {
        ASSERT_EQ(p.PlayedLeft[n], static_cast<float>(a[n]) / 32768.0f) << n;
        ASSERT_EQ(p.PlayedRight[n], static_cast<float>(b[n]) / 32768.0f) << n;
        changed += a[n] != p.Left[n] ? 1 : 0;
    }
    EXPECT_GT(changed, 20u);  // the coupling is heard
}

// ---- the whole engine's output, bit for bit ----

// Runs of the engine whose every output sample is hashed, on each kernel table: a change that is meant
// to keep the output must keep these hashes. A case is an output format, its period lengths, and up to
// three voices (format, positional or not) with what a run does to them.
enum HashRunFlags : ULONG {
    PitchMoves = 1,      // the frequency ratio steps through 1.0 and back every few periods
    PauseAndRun = 2,     // the first voice pauses for three periods
    GainToZero = 4,      // the first voice's gains ramp to zero and back
    SlotSend = 8,        // slot 0 holds an effect that every voice sends to through its low-pass
    Moving = 16,         // positional voices turn and move their low-pass
    Headphones = 32,
};
struct HashVoice {
    SampleFormat Format;
    bool Positional;
};
struct HashCase {
    const char* Name;
    SampleFormat Output;
    std::vector<ULONG> Frames;  // the periods' lengths, in turn
    std::vector<HashVoice> Voices;
    ULONG Flags;
    ULONGLONG Hashes[3];  // portable, simd, simd2
};

constexpr SampleFormat Pcm16(ULONG rate, ULONG channels, ULONG mask) { return {rate, 2, channels, mask}; }
constexpr SampleFormat Floats(ULONG rate, ULONG channels, ULONG mask) { return {rate, SampleTypeFloat, channels, mask}; }

// FNV-1a over the bits of every sample of the output's positions, period after period.
ULONGLONG HashEngineRun(const HashCase& c, KernelTable table)
{
    const KernelTable saved = ActiveSignalKernels;
    const unsigned csr = _mm_getcsr();
    ActiveSignalKernels = table;
    table->EnterFloatMode(table);
    ULONGLONG hash = 14695981039346656037ull;
    ULONGLONG samples = 0, sounding = 0;
    {
        EngineRig rig(c.Output);
        EXPECT_EQ(rig.Status, STATUS_SUCCESS) << c.Name;
        rig.Engine->Settings.SetDynamicMix(false);
        rig.Engine->Settings.SetHeadphones((c.Flags & Headphones) != 0);
        TestEffect* effect = nullptr;
        if (c.Flags & SlotSend) {
            effect = new TestEffect(*rig.Engine->SlotBus[0]);
            EXPECT_TRUE(rig.Engine->SlotBus[0]->AttachEffect(effect));
        }
        int period = 0;
        std::vector<std::unique_ptr<TestVoiceModel>> models;
        std::vector<CVoice*> voices;
        for (size_t v = 0; v < c.Voices.size(); ++v) {
            CTestPin& pin = rig.Pin(c.Voices[v].Format);
            pin.Signal = [v](ULONG channel, ULONGLONG i) {
                const double f = 0.011 + 0.0037 * static_cast<double>(v) + 0.0021 * channel;
                return static_cast<float>(0.45 * std::sin(f * static_cast<double>(i)) +
                                          0.05 * std::sin(0.37 * static_cast<double>(i)));
            };
            CVoice* voice = rig.AddVoice(pin, c.Voices[v].Positional);
            EXPECT_NE(voice, nullptr) << c.Name;
            if (voice == nullptr) {
                continue;
            }
            auto model = std::make_unique<TestVoiceModel>();
            model->OnPeriod = [&c, &period, v](CVoice& voice) {
                const int p = period;
                if (c.Flags & PitchMoves) {
                    static constexpr float Ratios[] = {1.0f, 1.013f, 0.97f, 1.0f, 1.5f, 0.62f, 1.0f};
                    voice.MixParams.SetFrequencyRatio(Ratios[(p / 3 + static_cast<int>(v)) % 7]);
                }
                float gain = 0.8f - 0.1f * static_cast<float>(v);
                if ((c.Flags & GainToZero) && v == 0 && p >= 6 && p < 10) {
                    gain = 0.0f;
                }
                for (ULONG position = 0; position < RenderBufferChannels; ++position) {
                    voice.MixParams.SetChannelGain(position, gain * (1.0f - 0.05f * static_cast<float>(position)));
                }
                if (c.Flags & SlotSend) {
                    voice.SendParams[0].SetChannelGain(0, 0.5f);
                    voice.SendParams[0].SetHighFrequencyGain(p < 8 ? 1.0f : 0.4f);
                    voice.SendParams[0].SetCutoff(3000.0f + 100.0f * static_cast<float>(p % 5));
                }
                if (c.Flags & Moving) {
                    voice.SpatialParams.SetPositional(p < 12 ? 1 : 0);
                    voice.SpatialParams.SetDirection(-170.0f + 23.0f * static_cast<float>(p), 10.0f);
                    voice.SpatialParams.SetHighFrequencyGain(p % 8 < 4 ? 1.0f : 0.5f);
                    voice.SpatialParams.SetPitchFactor(p % 5 == 0 ? 1.0f : 1.03f);
                }
            };
            voice->AttachModel(model.get());
            EXPECT_EQ(voice->SetState(KSSTATE_RUN), STATUS_SUCCESS) << c.Name;
            models.push_back(std::move(model));
            voices.push_back(voice);
        }
        for (; period < 24; ++period) {
            if ((c.Flags & PauseAndRun) && !voices.empty()) {
                if (period == 9) {
                    voices[0]->SetState(KSSTATE_PAUSE);
                } else if (period == 12) {
                    voices[0]->SetState(KSSTATE_RUN);
                }
            }
            rig.FramesPerPeriod = c.Frames[static_cast<size_t>(period) % c.Frames.size()];
            const RenderBuffer& b = rig.RenderPeriod();
            ULONG positions[RenderBufferChannels];
            const ULONG count = WalkPositions(c.Output, positions);
            for (ULONG k = 0; k < count; ++k) {
                for (ULONG i = 0; i < b.Frames; ++i) {
                    ULONG bits;
                    std::memcpy(&bits, &b.Channel[positions[k]][i], sizeof bits);
                    ++samples;
                    sounding += b.Channel[positions[k]][i] != 0.0f ? 1 : 0;
                    for (int byte = 0; byte < 4; ++byte) {
                        hash = (hash ^ ((bits >> (8 * byte)) & 0xFF)) * 1099511628211ull;
                    }
                }
            }
        }
        for (size_t v = 0; v < voices.size(); ++v) {
            voices[v]->DetachModel(models[v].get());
        }
        if (effect != nullptr) {
            for (CVoice* voice : voices) {
                voice->SetState(KSSTATE_STOP);
            }
            rig.Engine->SlotBus[0]->DetachEffect();
            delete effect;
        }
    }
    ActiveSignalKernels = saved;
    _mm_setcsr(csr);
    EXPECT_GT(sounding, samples / 2) << c.Name << ": a run of silence shows no change";
    return hash;
}

const std::vector<HashCase>& HashCases()
{
    constexpr ULONG Stereo = 0x3, Wide = 0x3F;
    static const std::vector<HashCase> cases = {
        {"44100 stereo voice to 48000", Stereo48k, {128}, {{Pcm16(44100, 2, Stereo), false}}, 0,
         {0xfe7f030a9d3f8adbull, 0xfe7f030a9d3f8adbull, 0xfe7f030a9d3f8adbull}},
        {"44100 voice with pitch moves", Stereo48k, {128}, {{Pcm16(44100, 2, Stereo), false}}, PitchMoves,
         {0xa3dfc2f04bc1288ull, 0xa3dfc2f04bc1288ull, 0xa3dfc2f04bc1288ull}},
        {"three voices, pause and gain to zero", Stereo48k, {128},
         {{Pcm16(44100, 2, Stereo), false}, {Pcm16(22050, 1, 0x4), false}, {Floats(48000, 2, Stereo), false}},
         PitchMoves | PauseAndRun | GainToZero, {0x9c4774fe0cf487b8ull, 0x56f80e0ebec12f20ull, 0x56f80e0ebec12f20ull}},
        {"voices to 44100 output", Floats(44100, 2, Stereo), {128},
         {{Pcm16(44100, 2, Stereo), false}, {Pcm16(48000, 2, Stereo), false}, {Pcm16(22050, 2, Stereo), false}},
         PitchMoves, {0x80dfb893dc18316cull, 0x80dfb893dc18316cull, 0x6671b3de96495b77ull}},
        {"voices to 22050 output", Floats(22050, 2, Stereo), {64},
         {{Pcm16(44100, 2, Stereo), false}, {Floats(96000, 1, 0x4), false}}, PitchMoves,
         {0x7ae167825258dac1ull, 0x7ae167825258dac1ull, 0x6a89396bf3383ea3ull}},
        {"voices to 96000 output", Floats(96000, 2, Stereo), {256},
         {{Pcm16(44100, 2, Stereo), false}, {Pcm16(192000, 2, Stereo), false}}, PitchMoves,
         {0x40495c79b8816f27ull, 0x40495c79b8816f27ull, 0x40495c79b8816f27ull}},
        {"voices to 192000 output", Floats(192000, 2, Stereo), {512},
         {{Pcm16(44100, 2, Stereo), false}, {Pcm16(96000, 2, Stereo), false}}, PitchMoves | GainToZero,
         {0x73b0c269bd942eb8ull, 0xab2a940fa3cbc33cull, 0xab2a940fa3cbc33cull}},
        {"5.1 output, stereo and 5.1 voices", Surround51, {128},
         {{Pcm16(44100, 2, Stereo), false}, {Pcm16(48000, 6, Wide), false}}, PitchMoves | PauseAndRun,
         {0x38d3c2346eacafa2ull, 0x38d3c2346eacafa2ull, 0x38d3c2346eacafa2ull}},
        {"5.1 output on headphones", Surround51, {128},
         {{Pcm16(44100, 6, Wide), false}, {Pcm16(22050, 2, Stereo), false}}, Headphones | PitchMoves,
         {0x8b486b751dc80572ull, 0x8b486b751dc80572ull, 0x8b486b751dc80572ull}},
        {"slot effect with sends", Stereo48k, {128},
         {{Pcm16(44100, 2, Stereo), false}, {Pcm16(48000, 1, 0x4), false}}, SlotSend | PitchMoves | GainToZero,
         {0x5b88410de56b8a31ull, 0xdfefb48d0018798bull, 0xbe17b1bbe05d4dc0ull}},
        {"slot effect with sends on 5.1", Surround51, {128},
         {{Pcm16(44100, 2, Stereo), false}, {Pcm16(44100, 6, Wide), false}}, SlotSend | PitchMoves,
         {0x86032fbaf4ac8db7ull, 0x86032fbaf4ac8db7ull, 0x1d0fec10b6826dd4ull}},
        {"positional voices on speakers", Surround51, {128},
         {{Pcm16(44100, 1, 0x4), true}, {Pcm16(22050, 2, Stereo), true}, {Pcm16(44100, 2, Stereo), false}},
         Moving | PitchMoves | SlotSend, {0x7ad4df8a53482cc5ull, 0x7ad4df8a53482cc5ull, 0x2266a36dd3ca8ed7ull}},
        {"positional voices on headphones", Stereo48k, {128},
         {{Pcm16(48000, 1, 0x4), true}, {Floats(44100, 1, 0x4), true}}, Moving | Headphones | PauseAndRun,
         {0x129b5d59c09f4733ull, 0x129b5d59c09f4733ull, 0x3f405d5dc8155ca8ull}},
        {"odd period lengths", Stereo48k, {128, 144, 112, 96},
         {{Pcm16(44100, 2, Stereo), false}, {Pcm16(22050, 2, Stereo), false}}, PitchMoves,
         {0x50b014fb8c554f1full, 0x50b014fb8c554f1full, 0x50b014fb8c554f1full}},
        {"odd period lengths on 5.1 at 96000", Floats(96000, 6, Wide), {256, 272, 240},
         {{Pcm16(44100, 2, Stereo), false}, {Pcm16(48000, 6, Wide), false}}, PitchMoves | SlotSend,
         {0x1d296d4cbdad12e4ull, 0x1d296d4cbdad12e4ull, 0x5a24f7c1dab6f591ull}},
    };
    return cases;
}

// The tables a run can take here: portable, and the SIMD ones where they are built.
std::vector<std::pair<size_t, KernelTable>> HashTables()
{
    std::vector<std::pair<size_t, KernelTable>> tables = {{0, &PortableKernels}};
#if SPX_SIMD_KERNELS
    tables.push_back({1, &SimdKernels});
    tables.push_back({2, &SimdKernels2});
#endif
    return tables;
}

TEST(RenderEngine, OutputOfEveryCaseKeepsItsHashOnEveryTable)
{
    for (const HashCase& c : HashCases()) {
        for (const auto& [index, table] : HashTables()) {
            const ULONGLONG hash = HashEngineRun(c, table);
            EXPECT_EQ(hash, c.Hashes[index]) << c.Name << ", table " << index << ": 0x" << std::hex << hash;
        }
    }
}

}  // namespace
