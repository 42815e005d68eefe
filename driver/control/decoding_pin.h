#pragma once
// The filter's one compressed-stream pin: AC-3 or DTS in IEC 61937 bursts. It always passes the client's
// bursts unchanged to the card's digital pin through its direct pin; its decode path (ReadBurst, Render)
// turns the bursts into eight 16-bit channels when the pin is pulled as a node.
#include "driver/control/pin_node.h"
#include "driver/control/voice_params.h"
#include "driver/core/streams/client_stream.h"
#include "driver/core/streams/lower_pin.h"
#include "driver/decoders/decoder_interfaces.h"

class CFilterContext;
class CDecodingPin;

// IEC 61937 framing: a burst is Pa, Pb, Pc (data type in its low 5 bits), Pd (payload length in bits),
// four little-endian 16-bit words, then the payload; zero words between bursts are stuffing.
namespace iec61937 {
constexpr ULONG kSync = 0x4E1FF872; // Pa 0xF872, Pb 0x4E1F as one little-endian word
constexpr ULONG kPreambleBytes = 8;
constexpr USHORT kNullBurstInfo = 0xE000;
constexpr ULONG kAc3 = 1;
constexpr ULONG kDtsFirst = 11;
constexpr ULONG kDtsLast = 13;
// Consecutive stuffing that ends a walk with a null burst.
constexpr ULONG kStuffingLimit = 16384;
// The largest payload a 16-bit bit count names.
constexpr ULONG kMaxPayloadBytes = (0xFFFF + 7) / 8;
} // namespace iec61937

// The card pin the decoding pin plays through: each slot is filled from the decoding pin's client data.
class CDirectPin : public CLowerPin {
public:
    CDirectPin(NTSTATUS* status, CDecodingPin* owner, PDEVICE_OBJECT lowerDevice, HANDLE filterHandle, ULONG pinId,
               const KSDATAFORMAT* format, ULONG slotCount, ULONG bufferSize);
    // The pump goes before the owner's data it reads.
    ~CDirectPin() override { Close(); }

    void FillBuffer(ULONG slotIndex, PVOID buffer, ULONG bufferSize, PULONG bytesUsed) override;

private:
    CDecodingPin* m_Owner;
};

class CDecodingPin : public CClientStream {
public:
    static constexpr ULONG kWorkBufferBytes = 24576; // 1536 frames of eight 16-bit channels
    static constexpr ULONG kOutputFrameBytes = 16;
    static constexpr ULONG kOutputSampleBytes = 2;
    static constexpr ULONG kDirectBufferBytes = 16384;
    static constexpr ULONG kMaxDirectCopy = 6144; // one IEC 61937 AC-3 burst
    static constexpr ULONG kOutputChannelMask = 0x63F;
    static constexpr ULONG kOutputChannels = 8;

    CDecodingPin(NTSTATUS* status, CFilterContext* filter, ULONG pinId, bool dataFlowOut, const KSDATAFORMAT* format,
                 PDEVICE_OBJECT lowerDevice, HANDLE cardFilter, ULONG slotCount);
    ~CDecodingPin() override;

    NTSTATUS SetDataFormat(const WAVEFORMATEX* format) override;
    NTSTATUS OnStateChange(KSSTATE state) override;
    NTSTATUS ResetState(ULONG value, CKsObject* filter) override;
    // The node's requests: only the pin's own format is taken.
    NTSTATUS RequestFormat(SampleFormat& format);
    // The decode path: one period of decoded channels, silence where there is nothing to decode.
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period);

    // What pulls the decode path.
    TPinNode<CDecodingPin> Node{*this};

    NTSTATUS OpenDirectPin();
    // With the pin's mutex held: the next burst of the client's data (in place or gathered), or a null
    // burst after kStuffingLimit bytes of stuffing; STATUS_UNSUCCESSFUL when the data holds no burst yet.
    NTSTATUS ReadBurst(const BYTE** burst, ULONG* burstLength, ULONG* stuffing);
    // The options the pin gives its decoders once, right after creating them.
    static void ConfigureAc3(IAc3Decoder& decoder);
    static void ConfigureDts(IDtsDecoder& decoder);
    // The direct pin's slot fill, in its pump thread.
    void FillDirect(ULONG slotIndex, BYTE* buffer, ULONG bufferSize, ULONG* bytesUsed);

    CFilterContext* Filter() const { return m_Context; }
    CDirectPin* DirectPin() const { return m_DirectPin; }
    IAc3Decoder* Ac3Decoder() const { return m_Ac3; }
    IDtsDecoder* DtsDecoder() const { return m_Dts; }
    // 0: pass-through through the direct pin (nothing sets it otherwise).
    ULONG Mixed = 0;
    CVoiceParams Params;

    // The run-time index of the pin built as the decoding pin (the pin property handlers act on it only).
    static ULONG s_PinIndex;

private:
    void ForgetStream();
    // Reads into the partial word; true once it holds four bytes.
    bool GatherWord(const BYTE* data, ULONG length);

    CFilterContext* m_Context;
    HANDLE m_CardFilter;
    PDEVICE_OBJECT m_LowerDevice;
    ULONG m_PeriodSlots;
    IAc3Decoder* m_Ac3 = nullptr;
    IDtsDecoder* m_Dts = nullptr;
    BYTE* m_WorkBuffer = nullptr;
    CDirectPin* m_DirectPin = nullptr;
    ULONG m_ReadPosition = 0;
    ULONG m_PendingBytes = 0;
    ULONG m_FrameBytes = kOutputFrameBytes;
    ULONG m_SampleBytes = kOutputSampleBytes;
    BYTE m_Silence = 0;

    // The burst walk's own state, carried from one call to the next so no remainder is walked twice:
    // a word split across client blocks, a burst gathered across blocks, the padding still to skip.
    BYTE m_Word[4] = {};
    ULONG m_WordBytes = 0;
    bool m_SyncSeen = false;
    ULONG m_BurstLength = 0; // of the burst being gathered, preamble included; 0 when none
    ULONG m_BurstFill = 0;
    ULONG m_PadLeft = 0;
    ULONG m_Stuffing = 0;
    alignas(4) BYTE m_Burst[iec61937::kPreambleBytes + iec61937::kMaxPayloadBytes] = {};
    // Bytes the direct pin has handed the card, so a null burst starts on a frame.
    ULONGLONG m_DirectBytes = 0;
};
