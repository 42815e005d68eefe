// The render pump's periods in steady state, through the whole driver: several voices at two rates, a 3D
// voice placed beside its listener, an effect in a slot and the output chain, while clients keep writing.
// Nothing on the pump's thread may reach the heap: an allocation there can wait on a lock any thread holds.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "driver/control/effect_slot_host.h"
#include "driver/control/slot_effect_classes.h"
#include "driver/control/voice_pin.h"
#include "rig/testing/ds3d_client.h"
#include "platform/base/testing/allocations/allocation_watch.h"

namespace {

using namespace ds3d_client;

class RenderPeriodAllocationTest : public ::testing::Test, protected ManualClock, protected Ds3dClient {
protected:
    void SetUp() override
    {
        if (!base_testing::AllocationWatch::Available()) GTEST_SKIP() << "the sanitizer owns malloc in this build";
    }
    // A write of `periods` card periods of a quiet tone on each pin, queued now.
    void QueueWrites(ULONG periods)
    {
        for (const auto& [pin, channels] : playing) {
            const ULONG frames = periods * streams.PeriodFrames();
            writes.push_back(std::make_unique<QueuedWrite>(pin, Frames16(frames, channels, [](ULONG c, ULONG i) {
                return static_cast<int16_t>(((i * (c + 3)) % 200) * 40 - 4000);
            })));
        }
    }

    CapabilityTable capabilities{AllOn()};
    std::vector<std::pair<HANDLE, ULONG>> playing;
    std::vector<std::unique_ptr<QueuedWrite>> writes;
};

TEST_F(RenderPeriodAllocationTest, ThePumpsPeriodsAllocateNothingWhileVoicesEffectsAnd3DPlay)
{
    CEffectSlot& slot = *filter->SlotHost().GetSlot(1);
    ASSERT_TRUE(slot.LoadEffect(DefaultRoutingOwner, EffectTypeEcho));

    HANDLE stereo = streams.Open(card_test::PcmFormat(2, 48000, 16));
    HANDLE converted = streams.Open(card_test::PcmFormat(2, 44100, 16));
    HANDLE placed = streams.Open(DsoundMono(KSDSOUND_BUFFER_CTRL_3D, 48000));
    ASSERT_NE(stereo, nullptr);
    ASSERT_NE(converted, nullptr);
    ASSERT_NE(placed, nullptr);
    Allocate(placed, kFirstListener);
    ASSERT_EQ(Buffer(placed, 1, KSPROPERTY_TYPE_SET, Floats({1, 0, 1})).Error, 0u);
    CPtrListIterator walk(&filter->VoicePins());
    for (PVOID item = nullptr; walk.Next(&item, nullptr);)
        static_cast<CVoicePin*>(static_cast<CClientStream*>(item))->VoiceParams.Levels.SetSendLevel(1, 0);
    playing = {{stereo, 2}, {converted, 2}, {placed, 1}};

    // Enough queued for the warm-up and the watched periods; each write ends within them, so clients'
    // writes complete on the pump while more arrive.
    for (int k = 0; k < 6; ++k) QueueWrites(8);
    for (const auto& [pin, channels] : playing) streams.Run(pin);
    streams.StartClock();
    streams.RunPeriods(16);

    const PKTHREAD pump = filter->OutputStream()->Thread;
    ASSERT_NE(pump, nullptr);
    {
        base_testing::AllocationWatch watch({pump->Id});
        streams.RunPeriods(8);
        QueueWrites(8);
        streams.RunPeriods(16);
        EXPECT_EQ(watch.Count(), 0u) << watch.Where();
    }
    EXPECT_GE(streams.Sink()->Frames(), size_t{40} * streams.PeriodFrames()) << "every period played";
    streams.CloseAll();
    writes.clear();
}

} // namespace
