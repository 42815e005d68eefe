// An effect loaded into a slot before any voice exists, heard through the whole driver once a voice sends
// to the slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "driver/control/effect_slot_host.h"
#include "driver/control/slot_effect_classes.h"
#include "driver/control/voice_pin.h"
#include "rig/testing/driver_streams.h"

namespace {

CVoicePin* FirstVoicePin(CFilterContext& filter)
{
    CPtrListIterator walk(&filter.VoicePins());
    PVOID item = nullptr;
    return walk.Next(&item, nullptr) ? static_cast<CVoicePin*>(static_cast<CClientStream*>(item)) : nullptr;
}

// The echo in slot 1 is loaded while the filter has no voice pin, so the slot's bus has neither state nor
// format from a stream yet. A click a voice sends to the slot comes back on the right as the echo's short tap,
// 100 ms after the click, and nothing else is heard between them.
TEST(SlotEffectPlayTest, AnEchoLoadedBeforeTheFirstVoiceReturnsAClickAtItsDelay)
{
    kernel_host::ManualClockScope manual;
    CapabilityTable capabilities{AllOn()};
    CardConfig config;
    config.Preferred = {KSDATAFORMAT_SUBTYPE_PCM, 2, 0x3, 32, 32, 48000, false};
    DriverImage image(config);
    image.Start();
    driver_streams::Streams streams{image};
    CFilterContext& filter = *image.Filter();
    ASSERT_EQ(FirstVoicePin(filter), nullptr);

    CEffectSlot& slot = *filter.SlotHost().GetSlot(1);
    ASSERT_TRUE(slot.LoadEffect(DefaultRoutingOwner, EffectTypeEcho));
    {
        // No period runs yet: the processor is set directly. One tap, no feedback, no damping, all on the right.
        CSlotEffect* effect = slot.GetEffect();
        auto* echo = dynamic_cast<CEchoSlotEffect*>(effect);
        ASSERT_NE(echo, nullptr);
        echo->Processor.SetFeedback(0.0f);
        echo->Processor.SetDamping(0.0f);
        echo->Processor.SetSpread(-1.0f);
        effect->Release();
    }

    HANDLE pin = streams.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(pin, nullptr);
    CVoicePin* voice = FirstVoicePin(filter);
    ASSERT_NE(voice, nullptr);
    voice->VoiceParams.Levels.SetSendLevel(1, 0);
    constexpr ULONG kClick = 9600;
    constexpr ULONG kTap = 4800;  // 100 ms at 48 kHz
    constexpr ULONG kFrames = 24000;
    QueuedWrite write(pin, Frames16(kFrames, 2, [](ULONG, ULONG i) { return static_cast<int16_t>(i == kClick ? 8192 : 0); }));
    streams.Run(pin);
    ASSERT_EQ(image.Filter()->OutputStream()->HardwareSampleFormat.SampleRate, 48000u);
    streams.RunPeriods(kFrames / streams.PeriodFrames());

    const std::vector<double> right = streams.Sink()->Channel(1);
    ASSERT_GE(right.size(), kClick + kTap + driver_streams::kLimiterDelay + 8);
    const auto peak = [&](size_t from, size_t to) {
        double most = 0;
        for (size_t i = from; i <= to; ++i) most = std::max(most, std::abs(right[i]));
        return most;
    };
    const size_t click = kClick + driver_streams::kLimiterDelay;
    ASSERT_GT(peak(click - 4, click + 4), 0.2) << "the click itself";
    const double tap = peak(click + kTap - 4, click + kTap + 4);
    EXPECT_GT(tap, 0.01) << "the echo's tap";
    EXPECT_LT(peak(click + 200, click + kTap - 100), tap * 1e-3) << "nothing between the click and its tap";
    // The echo keeps the chain running through its tail: the pin stops on the virtual clock before the write ends.
    streams.Close(pin);
    write.Join();
}

} // namespace
