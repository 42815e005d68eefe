/*
 * Renders the reverb period by period and walks the node through its stream states. Parameter
 * changes gather in m_Params under a change mask, and the next Render has the engine convert them
 * before it pulls any input. KSSTATE_ACQUIRE must be reached before rendering, because that step
 * allocates the input block and configures the engine. m_RequestedState is what was asked for and
 * State is what downstream has been told; they differ while a pause waits for the tail, and Render
 * closes the gap.
 */
#include "driver/effects/reverb_effect.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "driver/engine/signal_kernel_table.h"

namespace {

// Sized for 96000 Hz, the highest rate given to the base class, so lower rates fit too. The
// product needs 64 bits: a period of 100000 units gives 9600000000 before the division and 960
// frames after it.
ULONG ReverbBlockFrames(ULONG period)
{
    return Ceil4(static_cast<ULONG>(std::uint64_t{period} * 96000 / kHundredNsPerSecond));
}

constexpr ULONG Position(ULONG p) { return 1u << p; }

}  // namespace

CReverbProcessor::CReverbProcessor(INodeOutput* upstream, ULONG period)
    : CMonoInputProcessor(upstream, 22050, 96000, SampleTypeFloat), m_BlockFrames(ReverbBlockFrames(period))
{
    OutputFormat = {InputFormat.SampleRate, SampleTypeFloat, 8, ReverbOutputMask};
}

CReverbProcessor::~CReverbProcessor()
{
    CMutexLock lock(m_Mutex);
    ReleaseBuffers();
}

void CReverbProcessor::ReleaseBuffers()
{
    m_Engine.Destroy();
    DriverFree(m_InputAllocation);
    m_InputAllocation = nullptr;
    m_InputBlock = nullptr;
}

void CReverbProcessor::HandOver(const ReverbEngineParams& block)
{
    // Taken before the assignment below, which would overwrite the changes still waiting. A
    // waiting mask of 0x1 and a new one of 0x4 leave 0x5.
    const ULONG mask = m_Params.ChangeMask | block.ChangeMask;
    m_Params = block;
    m_Params.ChangeMask = mask;
}

NTSTATUS CReverbProcessor::RequestFormat(SampleFormat& format)
{
    if (format == OutputFormat) {
        return STATUS_SUCCESS;
    }
    if (RateAndTypeInRange(format) && format.Channels <= 8 && (format.ChannelMask & ~ReverbOutputMask) == 0) {
        return TakeOutputInRange(format);
    }
    // Bit 31 is dropped before the positions are compared. Positions outside ReverbOutputMask are
    // then removed and the channel count follows the bits left, so 0xFF becomes 0x3F with 6
    // channels.
    const ULONG mask = format.ChannelMask & ~0x80000000u;
    SampleFormat wanted{ClampRate(format.SampleRate), SampleTypeFloat, std::min(format.Channels, ULONG{8}), mask};
    if ((mask & ~ReverbOutputMask) != 0) {
        wanted.ChannelMask = mask & ReverbOutputMask;
        wanted.Channels = static_cast<ULONG>(std::popcount(wanted.ChannelMask));
    }
    return TakeClampedOutput(wanted);
}

NTSTATUS CReverbProcessor::SetState(KSSTATE target)
{
    if (Downstream == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    NTSTATUS status = STATUS_SUCCESS;
    // Moves one state per pass, so a distant target still goes through the acquiring and releasing
    // steps.
    while (m_RequestedState != target) {
        if (target > m_RequestedState) {
            const auto step = static_cast<KSSTATE>(m_RequestedState + 1);
            if (step == KSSTATE_ACQUIRE) {
                CMutexLock lock(m_Mutex);
                if (m_InputAllocation == nullptr) {
                    m_InputAllocation = static_cast<float*>(DriverAllocate((m_BlockFrames + 4) * sizeof(float)));
                    if (m_InputAllocation == nullptr) {
                        return STATUS_UNSUCCESSFUL;
                    }
                    // The 4 extra floats are 16 bytes, enough to round the start up to a 16-byte
                    // boundary. m_InputAllocation keeps the original pointer for DriverFree.
                    m_InputBlock = reinterpret_cast<float*>(
                        (reinterpret_cast<std::uintptr_t>(m_InputAllocation) + 15) & ~std::uintptr_t{15});
                }
                if (!m_Engine.Configure(OutputFormat.SampleRate, 4)) {
                    return STATUS_UNSUCCESSFUL;
                }
                // Configure leaves the lines as they are when the configuration has not changed,
                // so an earlier tail has to be cleared here.
                m_Engine.Network().Clear();
                // The first set after acquiring applies at once instead of fading in, and all
                // fields are converted again for the rate now configured.
                m_FirstParameters = true;
                m_Params.ChangeMask = ReverbAllFields;
            }
            status = Downstream->SetState(step);
            if (!NT_SUCCESS(status)) {
                return status;
            }
            State.store(step);
            m_RequestedState = step;
            continue;
        }
        const auto step = static_cast<KSSTATE>(m_RequestedState - 1);
        // State stays at KSSTATE_RUN and downstream is not told, so Render keeps being able to
        // play out the tail on silence.
        if (step == KSSTATE_PAUSE && State.load() == KSSTATE_RUN) {
            m_RequestedState = KSSTATE_PAUSE;  // Render passes the pause on when the tail has ended
            continue;
        }
        status = Downstream->SetState(step);
        if (NT_SUCCESS(status)) {
            State.store(step);
            m_RequestedState = step;
        }
        if (step == KSSTATE_STOP) {
            CMutexLock lock(m_Mutex);
            ReleaseBuffers();
        }
        if (!NT_SUCCESS(status)) {
            return status;
        }
    }
    return status;
}

NTSTATUS CReverbProcessor::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    const ULONG frames = buffer.Frames;
    ULONG positions[RenderBufferChannels];
    const ULONG channels = WalkPositions(OutputFormat, positions);
    // The engine adds to its outputs, so they must start at zero. Positions it does not drive,
    // such as centre and LFE, stay silent.
    for (ULONG k = 0; k < channels; ++k) {
        std::fill(buffer.Channel[positions[k]], buffer.Channel[positions[k]] + frames, 0.0f);
    }
    if (m_Params.ChangeMask != 0) {
        m_Engine.ApplyParameters(m_Params, m_FirstParameters);
        m_FirstParameters = false;
    }
    bool present = false;
    if (m_RequestedState == KSSTATE_RUN) {
        if (m_InputBlock == nullptr || frames > m_BlockFrames || Upstream == nullptr) {
            return STATUS_UNSUCCESSFUL;
        }
        RenderBuffer input{};
        input.Frames = frames;
        // Every channel pointer leads to the same block, since the input is mono.
        for (float*& block : input.Channel) block = m_InputBlock;
        const NTSTATUS status = Upstream->Render(input, period);
        if (!NT_SUCCESS(status)) {
            return status;
        }
        present = true;
    }

    // The engine's back pair goes to the back positions, else to the sides, else it is folded into the
    // front pair.
    const ULONG mask = PositionMask(OutputFormat);
    auto back = [&](ULONG backPosition, ULONG sidePosition) -> float* {
        if ((mask & Position(backPosition)) != 0) return buffer.Channel[backPosition];
        if ((mask & Position(sidePosition)) != 0) return buffer.Channel[sidePosition];
        return nullptr;
    };
    float* const backLeft = back(4, 9);
    float* const backRight = back(5, 10);
    bool more = true;
    for (ULONG done = 0; done < frames; done += ReverbMaxFrames) {
        const ULONG n = std::min(frames - done, ReverbMaxFrames);
        std::fill(&m_Scratch[0][0], &m_Scratch[0][0] + 2 * ReverbMaxFrames, 0.0f);
        float* outputs[4] = {buffer.Channel[0] + done, buffer.Channel[1] + done,
                             backLeft != nullptr ? backLeft + done : m_Scratch[0],
                             backRight != nullptr ? backRight + done : m_Scratch[1]};
        more = m_Engine.Process(present ? m_InputBlock + done : nullptr, present, outputs, n);
        if (backLeft == nullptr) ActiveSignalKernels->Mix(ActiveSignalKernels, outputs[0], m_Scratch[0], n);
        if (backRight == nullptr) ActiveSignalKernels->Mix(ActiveSignalKernels, outputs[1], m_Scratch[1], n);
    }
    NTSTATUS status = STATUS_SUCCESS;
    // Once the held state is passed on, a quiet network is not cleared again every period.
    if (!more && Downstream != nullptr && State.load() != m_RequestedState) {
        // If downstream refuses, State still differs from the request and the next quiet period
        // tries again.
        status = Downstream->SetState(m_RequestedState);
        if (NT_SUCCESS(status)) {
            State.store(m_RequestedState);
            m_Engine.Network().Clear();
        }
    }
    return status;
}

CReverbEffect::CReverbEffect(INodeOutput* busOutput, ULONG period)
    : CSlotEffect(EffectTypeReverb), Processor(busOutput, period)
{
}

void CReverbEffect::ApplyChanges()
{
    ConvertRecords();
    if (Block.ChangeMask == 0) {
        return;
    }
    Processor.HandOver(Block);
    // The processor has merged the mask into its own by now, so the same change is not handed over
    // twice.
    Block.ChangeMask = 0;
}
