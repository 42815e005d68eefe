#pragma once
// The last node of the output chain: pulls each period in float into buffers of its own and converts every
// present channel into the sample type the output stream asked for, straight into the output stream's
// blocks. It never mixes, reorders or interleaves: float channel p lands in block p.
#include "driver/engine/period_buffer.h"
#include "driver/engine/stream_node.h"

class CFormatConverterNode : public CChainNode {
public:
    // The period is in 100 ns units; the work buffer holds one period at the highest mixing rate.
    CFormatConverterNode(NTSTATUS* status, INodeOutput* upstream, ULONG period);

    NTSTATUS Render(RenderBuffer& buffer, const PeriodContext& period) override;

    CPeriodBuffer WorkBuffer;

protected:
    SampleFormat DeriveOutputFormat(const SampleFormat& input) const override;

private:
    ULONG m_Capacity = 0;
};
