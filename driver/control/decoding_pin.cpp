#include "driver/control/decoding_pin.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "driver/control/filter_context.h"
#include "driver/core/base/pool.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/wave_format.h"

namespace {

constexpr ULONG kMaxClientWave = sizeof(WAVEFORMATEXTENSIBLE); // 40
constexpr ULONG kExtensibleExtra = 22;
constexpr ULONG kSampleTypeInt16 = 2;
constexpr ULONG kClientFrameBytes = 4; // two 16-bit channels, the only layout the pin takes
// Garbage walked in one call before the walk gives up for this period (and goes on from there next time).
constexpr ULONG kHuntLimit = iec61937::kStuffingLimit;

ULONG Word32(const BYTE* p)
{
    ULONG word;
    std::memcpy(&word, p, sizeof(word));
    return word;
}

ULONG RoundUp4(ULONG bytes) { return (bytes + 3) & ~3u; }

// The 8-byte preamble as the card and the decoders see it: four little-endian 16-bit words.
void WritePreamble(BYTE* out, USHORT burstInfo, USHORT lengthBits)
{
    const USHORT words[4] = {0xF872, 0x4E1F, burstInfo, lengthBits};
    for (ULONG i = 0; i < 4; ++i) {
        out[2 * i] = static_cast<BYTE>(words[i]);
        out[2 * i + 1] = static_cast<BYTE>(words[i] >> 8);
    }
}

struct DirectPinFormat {
    KSDATAFORMAT DataFormat;
    BYTE Wave[kMaxClientWave];
};

} // namespace

ULONG CDecodingPin::s_PinIndex = 0xFFFFFFFF;

CDirectPin::CDirectPin(NTSTATUS* status, CDecodingPin* owner, PDEVICE_OBJECT lowerDevice, HANDLE filterHandle,
                       ULONG pinId, const KSDATAFORMAT* format, ULONG slotCount, ULONG bufferSize)
    : CLowerPin(status, lowerDevice, filterHandle, pinId, format, slotCount, bufferSize), m_Owner(owner)
{}

void CDirectPin::FillBuffer(ULONG slotIndex, PVOID buffer, ULONG bufferSize, PULONG bytesUsed)
{
    m_Owner->FillDirect(slotIndex, static_cast<BYTE*>(buffer), bufferSize, bytesUsed);
}

CDecodingPin::CDecodingPin(NTSTATUS* status, CFilterContext* filter, ULONG pinId, bool dataFlowOut,
                           const KSDATAFORMAT* format, PDEVICE_OBJECT lowerDevice, HANDLE cardFilter, ULONG slotCount)
    : CClientStream(status, filter, pinId, dataFlowOut, format, slotCount), m_Context(filter), m_CardFilter(cardFilter),
      m_LowerDevice(lowerDevice), m_PeriodSlots(slotCount)
{
    Node.OutputFormat = {};
    s_PinIndex = pinId;
    if (NT_SUCCESS(*status)) *status = SetDataFormat(&WaveFormat());

    m_WorkBuffer = static_cast<BYTE*>(AllocateZeroedPool(NonPagedPool, kWorkBufferBytes, kLargeObjectPoolTag));
    if (m_WorkBuffer) {
        if (!NT_SUCCESS(CreateAc3Decoder(&m_Ac3))) {
            m_Ac3 = nullptr;
            *status = STATUS_INSUFFICIENT_RESOURCES;
        } else {
            ConfigureAc3(*m_Ac3);
            // Without a DTS decoder the pin carries on: DTS bursts then decode to silence.
            if (NT_SUCCESS(CreateDtsDecoder(&m_Dts)))
                ConfigureDts(*m_Dts);
            else
                m_Dts = nullptr;
        }
    }
    if (NT_SUCCESS(*status) && Mixed == 0) *status = OpenDirectPin();
}

CDecodingPin::~CDecodingPin()
{
    delete m_Ac3;
    delete m_Dts;
    if (m_WorkBuffer) ExFreePool(m_WorkBuffer);
    // Closing the card pin ends the pump, which reads the client data the base still holds.
    delete m_DirectPin;
    m_DirectPin = nullptr;
}

void CDecodingPin::ConfigureAc3(IAc3Decoder& decoder)
{
    // Eight 16-bit channels in the order L R C LFE Ls Rs and the back pair. The results of Open and
    // SetOptions are not looked at: a decoder that could not take them refuses its frames, and the period
    // stays silent.
    Ac3Options options{};
    decoder.Open(&options);
    options.OutputChannels = 8;
    options.OutputMode = 9;
    constexpr LONG outputMap[8] = {0, 2, 1, 4, 5, 3, 6, 7};
    constexpr LONG routing[6] = {0, 2, 1, 4, 5, 3};
    std::copy(std::begin(outputMap), std::end(outputMap), options.OutputMap);
    std::copy(std::begin(routing), std::end(routing), options.MatrixRouting);
    options.DynamicRangeMode = 2;
    options.LfeOutput = 1;
    options.MatrixOutputMode = 7;
    options.ProLogicMode = 0;
    options.BackSurroundMode = 0;
    options.EightChannelArrangement = 1;
    decoder.SetOptions(&options);
}

void CDecodingPin::ConfigureDts(IDtsDecoder& decoder)
{
    DtsOptions options{};
    decoder.Open(&options);
    options.sampleBits = 16;
    options.outputLayout = 9;
    options.monoSurroundRoute = 1;
    options.outputChannels = 8;
    options.esMatrixMode = 2;
    options.stereoMatrixUpmix = 1;
    decoder.SetOptions(&options);
}

NTSTATUS CDecodingPin::SetDataFormat(const WAVEFORMATEX* wave)
{
    bool accepted = wave->wFormatTag == WAVE_FORMAT_DOLBY_AC3_SPDIF;
    if (wave->wFormatTag == WAVE_FORMAT_EXTENSIBLE && wave->cbSize >= kExtensibleExtra)
        accepted =
            reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wave)->SubFormat == KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF;
    if (!accepted || wave->nChannels != 2 || wave->wBitsPerSample != 16) return STATUS_INVALID_PARAMETER;

    const SampleFormat format{wave->nSamplesPerSec, kSampleTypeInt16, kOutputChannels, kOutputChannelMask};
    if (format == Node.OutputFormat) return STATUS_SUCCESS;
    if (Node.Downstream) {
        const NTSTATUS status = Node.Downstream->OnInputFormat(format);
        if (!NT_SUCCESS(status)) return status;
    }
    CMutexLock hold(Lock());
    Node.OutputFormat = format;
    m_FrameBytes = kOutputFrameBytes;
    m_SampleBytes = kOutputSampleBytes;
    m_Silence = 0;
    return STATUS_SUCCESS;
}

NTSTATUS CDecodingPin::OpenDirectPin()
{
    const WAVEFORMATEX& wave = WaveFormat();
    const ULONG waveBytes = std::min<ULONG>(sizeof(WAVEFORMATEX) + wave.cbSize, kMaxClientWave);
    DirectPinFormat format{};
    format.DataFormat = {static_cast<ULONG>(sizeof(KSDATAFORMAT) + waveBytes),
                         0,
                         static_cast<ULONG>(wave.wBitsPerSample * wave.nChannels / 8),
                         0,
                         KSDATAFORMAT_TYPE_AUDIO,
                         KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF,
                         KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
    std::memcpy(format.Wave, &wave, waveBytes);

    NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
    auto* direct = new (NonPagedPool) CDirectPin(&status, this, m_LowerDevice, m_CardFilter, PinId(),
                                                 &format.DataFormat, m_PeriodSlots, kDirectBufferBytes);
    if (!direct) return STATUS_INSUFFICIENT_RESOURCES;
    if (!NT_SUCCESS(status)) {
        delete direct;
        return status;
    }
    {
        CMutexLock hold(Lock());
        m_DirectPin = direct;
    }
    if (Node.Downstream) Node.Downstream->SetState(KSSTATE_STOP);
    // Outside the mutex: a step into RUN waits for the pump's first fill, which takes it.
    return m_DirectPin->SetState(CClientStream::State());
}

NTSTATUS CDecodingPin::ResetState(ULONG value, CKsObject* filter)
{
    const NTSTATUS status = CClientStream::ResetState(value, filter);
    if (value == KSRESET_BEGIN) ForgetStream();
    return status;
}

void CDecodingPin::ForgetStream()
{
    // The client's queued data is gone: so is what the walks carried of it.
    CMutexLock hold(Lock());
    m_WordBytes = m_BurstLength = m_BurstFill = m_PadLeft = m_Stuffing = 0;
    m_SyncSeen = false;
    m_PendingBytes = m_ReadPosition = 0;
    m_DirectBytes = 0;
}

NTSTATUS CDecodingPin::OnStateChange(KSSTATE state)
{
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    if (m_DirectPin) {
        status = m_DirectPin->SetState(state);
    } else if (Node.Downstream) {
        status = Node.Downstream->SetState(state);
        if (NT_SUCCESS(status)) Node.State = state;
    }
    // After the card pin's stop, so its pump no longer fills.
    if (state == KSSTATE_STOP) ForgetStream();
    return status;
}

NTSTATUS CDecodingPin::RequestFormat(SampleFormat& format)
{
    return format == Node.OutputFormat ? STATUS_SUCCESS : STATUS_NOT_SUPPORTED;
}

void CDecodingPin::FillDirect(ULONG slotIndex, BYTE* buffer, ULONG bufferSize, ULONG* bytesUsed)
{
    CMutexLock hold(Lock());
    CommitPeriod(slotIndex);
    const BYTE* data = nullptr;
    ULONG length = 0;
    if (NT_SUCCESS(GetData(&data, &length))) {
        const ULONG copied = std::min({length, kMaxDirectCopy, bufferSize});
        std::memcpy(buffer, data, copied);
        *bytesUsed = copied;
        Consume(copied);
        m_DirectBytes += copied;
        return;
    }
    // The client is late: a null burst. After a client block that ended inside a frame it starts on the
    // next frame, and the buffer ends on one, so the card's frames stay whole.
    const ULONG into = static_cast<ULONG>(m_DirectBytes % kClientFrameBytes);
    const ULONG lead = into ? kClientFrameBytes - into : 0;
    const ULONG used = bufferSize - bufferSize % kClientFrameBytes - into;
    std::memset(buffer, 0, used);
    WritePreamble(buffer + lead, iec61937::kNullBurstInfo, 0);
    *bytesUsed = used;
    m_DirectBytes += used;
}

bool CDecodingPin::GatherWord(const BYTE* data, ULONG length)
{
    const ULONG take = std::min(4 - m_WordBytes, length);
    std::memcpy(m_Word + m_WordBytes, data, take);
    m_WordBytes += take;
    Consume(take);
    return m_WordBytes == 4;
}

NTSTATUS CDecodingPin::ReadBurst(const BYTE** burst, ULONG* burstLength, ULONG* stuffing)
{
    using namespace iec61937;
    ULONG hunted = 0;
    for (;;) {
        *stuffing = m_Stuffing;
        const BYTE* data = nullptr;
        ULONG length = 0;
        if (!NT_SUCCESS(GetData(&data, &length))) return STATUS_UNSUCCESSFUL;

        if (m_BurstLength) {
            // A burst that began in an earlier block: gather the rest of its payload.
            const ULONG take = std::min(m_BurstLength - m_BurstFill, length);
            std::memcpy(m_Burst + m_BurstFill, data, take);
            Consume(take);
            m_BurstFill += take;
            if (m_BurstFill < m_BurstLength) continue;
            *burst = m_Burst;
            *burstLength = m_BurstLength;
            m_PadLeft = RoundUp4(m_BurstLength) - m_BurstLength;
            m_BurstLength = m_BurstFill = 0;
            return STATUS_SUCCESS;
        }
        if (m_PadLeft) {
            const ULONG take = std::min(m_PadLeft, length);
            Consume(take);
            m_PadLeft -= take;
            continue;
        }
        // A whole burst right here in the client's block is handed out in place.
        if (!m_WordBytes && !m_SyncSeen && length >= kPreambleBytes && Word32(data) == kSync) {
            const ULONG payload = (static_cast<ULONG>(data[6] | data[7] << 8) + 7) / 8;
            if (kPreambleBytes + payload <= length) {
                *burst = data;
                *burstLength = kPreambleBytes + payload;
                const ULONG walked = std::min(RoundUp4(*burstLength), length);
                m_PadLeft = RoundUp4(*burstLength) - walked;
                Consume(walked);
                m_Stuffing = 0;
                *stuffing = 0;
                return STATUS_SUCCESS;
            }
        }
        // Otherwise word by word; a word split across blocks is carried, never walked twice.
        if (!GatherWord(data, length)) continue;
        const ULONG word = Word32(m_Word);
        if (m_SyncSeen) {
            // Pc and Pd: the preamble is rebuilt and the payload gathered across blocks.
            m_SyncSeen = false;
            m_WordBytes = 0;
            std::memcpy(m_Burst, &kSync, 4);
            std::memcpy(m_Burst + 4, m_Word, 4);
            const ULONG payload = ((word >> 16) + 7) / 8;
            m_Stuffing = 0;
            *stuffing = 0;
            if (payload == 0) {
                *burst = m_Burst;
                *burstLength = kPreambleBytes;
                return STATUS_SUCCESS;
            }
            m_BurstLength = kPreambleBytes + payload;
            m_BurstFill = kPreambleBytes;
            continue;
        }
        if (word == kSync) {
            m_SyncSeen = true;
            m_WordBytes = 0;
            continue;
        }
        if (word == 0) {
            m_WordBytes = 0;
            m_Stuffing += 4;
            if (m_Stuffing < kStuffingLimit) continue;
            WritePreamble(m_Burst, kNullBurstInfo, 0);
            *burst = m_Burst;
            *burstLength = kPreambleBytes;
            *stuffing = m_Stuffing - kPreambleBytes;
            m_Stuffing = 0;
            return STATUS_SUCCESS;
        }
        // Not IEC 61937 framing: step on by one 16-bit word (bursts start on one) and look again, so the
        // stream finds the next preamble instead of refusing the same word forever.
        std::memmove(m_Word, m_Word + 2, 2);
        m_WordBytes = 2;
        m_Stuffing = 0;
        hunted += 2;
        if (hunted >= kHuntLimit) {
            *stuffing = 0;
            return STATUS_UNSUCCESSFUL;
        }
    }
}

NTSTATUS CDecodingPin::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    CMutexLock hold(Lock());
    CommitPeriod(period.Slot);
    BYTE* blocks[RenderBufferChannels];
    const ULONG channels = ChannelBlocks(Node.OutputFormat, buffer, blocks);

    ULONG remaining = buffer.Frames;
    while (remaining) {
        if (!m_PendingBytes) {
            const BYTE* burst = nullptr;
            ULONG length = 0;
            ULONG stuffing = 0;
            if (NT_SUCCESS(ReadBurst(&burst, &length, &stuffing)) && m_WorkBuffer) {
                const ULONG type = burst[4] & 0x1F;
                const BYTE* payload = burst + iec61937::kPreambleBytes;
                const ULONG payloadBytes = length - iec61937::kPreambleBytes;
                if (type == iec61937::kAc3 && m_Ac3) {
                    // The decoder reads a private copy, so the payload may stay in the client's buffer.
                    if (m_Ac3->DecodeFrame(reinterpret_cast<const USHORT*>(payload), payloadBytes, m_WorkBuffer) >= 0)
                        m_PendingBytes = kWorkBufferBytes;
                } else if (type >= iec61937::kDtsFirst && type <= iec61937::kDtsLast && m_Dts) {
                    // Any status but 0 is a refused frame: nothing of it is played.
                    ULONG produced = 0;
                    if (m_Dts->DecodeFrame(payload, payloadBytes, m_WorkBuffer, kWorkBufferBytes, &produced) == 0)
                        m_PendingBytes = std::min(produced, kWorkBufferBytes);
                }
                m_PendingBytes -= m_PendingBytes % m_FrameBytes;
                m_ReadPosition = 0;
            }
            if (!m_PendingBytes) {
                for (ULONG c = 0; c < channels; ++c) std::memset(blocks[c], m_Silence, remaining * m_SampleBytes);
                break;
            }
        }
        const ULONG n = std::min(remaining, m_PendingBytes / m_FrameBytes);
        const BYTE* frame = m_WorkBuffer + m_ReadPosition;
        for (ULONG i = 0; i < n; ++i, frame += m_FrameBytes)
            for (ULONG c = 0; c < channels; ++c) {
                std::memcpy(blocks[c], frame + c * m_SampleBytes, m_SampleBytes);
                blocks[c] += m_SampleBytes;
            }
        m_ReadPosition += n * m_FrameBytes;
        m_PendingBytes -= n * m_FrameBytes;
        remaining -= n;
    }
    return STATUS_SUCCESS;
}
