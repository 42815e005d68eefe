/*
 * Runs the same failure and format rules over two node types, each placed between a test source
 * and a test sink. State changes and input formats travel down to the sink, format requests travel
 * up to the source, and the node takes over a new value only once its neighbour has accepted it.
 * The single test is one sequence, so later steps rely on the state that earlier steps left.
 */
#include <gtest/gtest.h>

#include "driver/effects/bass_node.h"
#include "driver/effects/equalizer_node.h"
#include "driver/engine/testing/test_formats.h"
#include "effects_test_support.h"

namespace {

using namespace effects_test;

// The equaliser and bass stages follow the same node rules.
template <typename Node>
class InPlaceNodeRules : public ::testing::Test {};
using Nodes = ::testing::Types<CEqualizerNode, CBassNode>;
TYPED_TEST_SUITE(InPlaceNodeRules, Nodes);

TYPED_TEST(InPlaceNodeRules, FailuresPassThroughAndChangeNothing)
{
    NodeChain<TypeParam> chain(Surround51);
    ASSERT_EQ(chain.status, STATUS_SUCCESS);
    EXPECT_EQ(chain.node->OutputFormat, Surround51);

    // The sink refuses both calls, so State must stay at STOP and InputFormat at the format the
    // chain was built with.
    chain.sink->status = STATUS_DEVICE_NOT_READY;
    EXPECT_EQ(chain.node->SetState(KSSTATE_RUN), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(chain.node->State, KSSTATE_STOP);
    EXPECT_EQ(chain.node->OnInputFormat({44100, SampleTypeFloat, 2, 3}), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(chain.node->InputFormat, Surround51);

    chain.sink->status = STATUS_SUCCESS;
    EXPECT_EQ(chain.node->SetState(KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(chain.node->State, KSSTATE_RUN);
    const SampleFormat stereo{44100, SampleTypeFloat, 2, 3};
    EXPECT_EQ(chain.node->OnInputFormat(stereo), STATUS_SUCCESS);
    EXPECT_EQ(chain.sink->formats.back(), stereo);
    EXPECT_EQ(chain.node->OutputFormat, stereo);

    SampleFormat request = Surround51;
    EXPECT_EQ(chain.node->RequestFormat(request), STATUS_SUCCESS);
    EXPECT_EQ(chain.source.OutputFormat, Surround51);
    EXPECT_EQ(chain.node->InputFormat, Surround51);

    chain.source.renderStatus = STATUS_DEVICE_NOT_READY;
    PeriodBlocks blocks(128);
    // A marker value: a failed upstream render must leave the block unprocessed, so 0.5 has to
    // survive.
    blocks.buffer.Channel[0][0] = 0.5f;
    EXPECT_EQ(chain.node->Render(blocks.buffer, PeriodContext(0)), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(blocks.buffer.Channel[0][0], 0.5f);

    // With no sink connected, the calls that go downstream report failure instead of success.
    chain.sink.reset();
    EXPECT_EQ(chain.node->SetState(KSSTATE_STOP), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(chain.node->OnInputFormat(Surround51), STATUS_UNSUCCESSFUL);
}

}  // namespace
