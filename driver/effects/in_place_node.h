#pragma once
// The node rules shared by the equaliser and bass stages: formats go downstream first and
// requests upstream first, with nothing checked of the type; a failure passes through unchanged
// and leaves the node as it was; the period is processed in place after the upstream renders it.
#include "driver/engine/stream_node.h"

class CInPlaceNode : public CStreamNode, public INodeOutput {
public:
    explicit CInPlaceNode(INodeOutput* upstream);

    // A transition to run lets the node clear its filter states at the next period.
    NTSTATUS SetState(KSSTATE state) override;
    // Keeps the filter states: the signal goes on where it was.
    NTSTATUS Restart(KSSTATE state) override;
    NTSTATUS OnInputFormat(const SampleFormat& format) override;
    NTSTATUS RequestFormat(SampleFormat& format) override;
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

protected:
    virtual void OnRun() = 0;
    // An agreed format, before it becomes the input and output format.
    virtual void OnFormatAgreed(const SampleFormat& format);
    virtual void ProcessPeriod(RenderBuffer& buffer) = 0;

private:
    void Adopt(const SampleFormat& format);
};
