#pragma once
// A client pin's place in the render graph: the source its engine voice pulls. The pin holds this node
// rather than being one, so its KS side (client stream state, queue) and its graph side (downstream, node
// state, output format) stay apart; the node hands each pull to the pin.
#include "driver/engine/stream_node.h"

template <class Pin>
class TPinNode final : public INodeOutput {
public:
    explicit TPinNode(Pin& pin) : m_Pin(pin) {}
    TPinNode(const TPinNode&) = delete;
    TPinNode& operator=(const TPinNode&) = delete;

    NTSTATUS RequestFormat(SampleFormat& format) override { return m_Pin.RequestFormat(format); }
    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override { return m_Pin.Render(buffer, period); }

private:
    Pin& m_Pin;
};
