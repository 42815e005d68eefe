#pragma once
// A client's PCM stream on the driver's filter: the client stream queues its writes, and its engine voice
// pulls one period at a time, getting the client's samples de-interleaved onto their speaker positions in
// the client's own sample type (the voice converts them).
#include "driver/control/pin_node.h"
#include "driver/control/voice_params.h"
#include "driver/core/streams/client_stream.h"

class CFilterContext;
class CListenerContextList;

// A channel mask's speaker bits, without the all-speakers flag in bit 31.
constexpr ULONG kPositionBits = 0x7FFFFFFF;

class CVoicePin : public CClientStream {
public:
    // The widest frame a voice pin takes: eleven channels of 32 bits.
    static constexpr ULONG kMaxFrameBytes = 11 * 4;

    CVoicePin(NTSTATUS* status, CFilterContext* filter, ULONG pinId, bool dataFlowOut, const KSDATAFORMAT* format,
              ULONG slotCount, CListenerContextList* contexts);

    NTSTATUS SetDataFormat(const WAVEFORMATEX* format) override;
    NTSTATUS OnStateChange(KSSTATE state) override;
    // The node's requests: only the pin's own format is taken.
    NTSTATUS RequestFormat(SampleFormat& format);
    // Render thread: one period of the client's data, silence where it has none.
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period);

    // What the engine voice pulls.
    TPinNode<CVoicePin> Node{*this};

    CFilterContext* Filter() const { return m_Context; }
    CListenerContextList* ListenerContexts() const { return m_Contexts; }
    // The engine voice that pulls this pin (set by the filter when it creates it).
    CStreamNode* EngineVoice = nullptr;
    // What the application sets on this buffer; the engine voice takes its changes once per period.
    CVoiceParams VoiceParams;
    // 1 unless the state is RUN; with the voice manager's priority, read and written whole (ReadParam).
    ULONG Stopped = 1;
    ULONG Priority = 0;
    ULONG FrameSize = 0;
    ULONG SampleSize = 0;
    BYTE SilenceByte = 0;

    // The run-time index of the pins built as voice pins (the pin property handlers act on it only).
    static ULONG s_PinIndex;

private:
    CFilterContext* m_Context;
    CListenerContextList* m_Contexts;
    // The head of a frame split across two client writes, kept until its tail arrives.
    BYTE m_Carry[kMaxFrameBytes] = {};
    ULONG m_CarryBytes = 0;
};
