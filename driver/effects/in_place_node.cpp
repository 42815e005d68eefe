/*
 * Passes state changes, formats and periods between the upstream and downstream neighbours and
 * calls the derived class's hooks on the way. Both format paths end in Adopt once the neighbour
 * has accepted, so input and output formats stay equal.
 */
#include "driver/effects/in_place_node.h"

CInPlaceNode::CInPlaceNode(INodeOutput* upstream) : CStreamNode(upstream) {}

NTSTATUS CInPlaceNode::SetState(KSSTATE state)
{
    if (Downstream != nullptr && state == KSSTATE_RUN) {
        OnRun();
    }
    return PassStateDown(*this, state, false);
}

NTSTATUS CInPlaceNode::Restart(KSSTATE state) { return PassStateDown(*this, state, true); }

NTSTATUS CInPlaceNode::OnInputFormat(const SampleFormat& format)
{
    if (Downstream == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    const NTSTATUS status = Downstream->OnInputFormat(format);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    Adopt(format);
    return status;
}

NTSTATUS CInPlaceNode::RequestFormat(SampleFormat& format)
{
    if (Upstream == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    const NTSTATUS status = Upstream->RequestFormat(format);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    Adopt(format);
    return status;
}

void CInPlaceNode::Adopt(const SampleFormat& format)
{
    // The hook runs while InputFormat still holds the previous format, so an override can compare
    // the two.
    OnFormatAgreed(format);
    InputFormat = format;
    OutputFormat = format;
}

NTSTATUS CInPlaceNode::Render(RenderBuffer& buffer, const PeriodContext& period)
{
    if (Upstream == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    const NTSTATUS status = Upstream->Render(buffer, period);
    // A failed render skips processing, so the derived class never advances its state on that
    // period.
    if (NT_SUCCESS(status)) {
        ProcessPeriod(buffer);
    }
    return status;
}

void CInPlaceNode::OnFormatAgreed(const SampleFormat&) {}
