// The demonstration's positions announced on the virtual clock: the first at the start, each later one at
// the first 200 ms tick past its start time (counted, as the sequence counts, from one tick after the
// start), nothing after the wave's end; and a clear racing the timer's ticks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "console/leisure/speaker_demo_sequence.h"
#include "platform/registry/temp_registry.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/user32/testing/message_recorder.h"

namespace {

struct Posted {
    UINT elapsed;
    WPARAM index;
    bool operator==(const Posted&) const = default;
};

// The sequence's elapsed time is one tick ahead of the clock since the start.
std::vector<Posted> RunDemonstration(UINT layout, UINT untilElapsed)
{
    kernel_host::ManualClockScope manual;
    TempRegistry registry;  // no launcher: nothing is queued, the positions step all the same
    MessageRecorder window(WM_SCREEN_DEMO_POSITION, WM_SCREEN_DEMO_POSITION);
    CSpeakerDemoSequence demo;
    demo.Play(u"id", nullptr, window.Window());
    demo.BuildSteps(layout, 0xFFFFFFFF);
    EXPECT_FALSE(demo.Start());
    std::vector<Posted> posted;
    for (const MSG& message : window.Take()) posted.push_back({kDemoTickMilliseconds, message.wParam});
    for (UINT elapsed = 2 * kDemoTickMilliseconds; elapsed <= untilElapsed; elapsed += kDemoTickMilliseconds) {
        kernel_host::VirtualClock::Advance(std::chrono::milliseconds(kDemoTickMilliseconds));
        for (const MSG& message : window.Take()) posted.push_back({elapsed, message.wParam});
    }
    demo.Clear();
    return posted;
}

TEST(SpeakerDemoTiming, The3DDemonstrationAnnouncesItsNinePositionsAndThenNothing)
{
    const std::vector<Posted> expected{{200, 0},   {5600, 1},  {11200, 2}, {16800, 3}, {22400, 4},
                                       {28000, 5}, {33600, 6}, {39200, 7}, {44800, 8}};
    EXPECT_EQ(RunDemonstration(11, 46000), expected);
}

TEST(SpeakerDemoTiming, WithoutTheEffectTheStereoDemonstrationHoldsItsThirdPositionToTheRightTime)
{
    const std::vector<Posted> expected{{200, 0}, {5600, 1}, {11200, 2}, {28000, 3}, {33600, 4}, {44800, 5}};
    EXPECT_EQ(RunDemonstration(0, 46000), expected);
}

TEST(SpeakerDemoTiming, TheHeadphoneDemonstrationWithoutTheEffectFollowsItsOwnTable)
{
    const std::vector<Posted> expected{{200, 0}, {11200, 1}, {16800, 2}, {33600, 3}, {39200, 4}, {44800, 5}};
    EXPECT_EQ(RunDemonstration(5, 46000), expected);
}

TEST(SpeakerDemoTiming, StartTimesOfEachKindAndLayout)
{
    EXPECT_EQ(CSpeakerDemoSequence::StartTimes(kDemo3D, 7).back(), 44800u);
    EXPECT_EQ(CSpeakerDemoSequence::StartTimes(kDemo3D, 7).size(), 10u);
    EXPECT_EQ(CSpeakerDemoSequence::StartTimes(kDemoWithout3D, 0).size(), 7u);
    EXPECT_EQ(CSpeakerDemoSequence::StartTimes(kDemoWithout3D, 5).size(), 7u);
    EXPECT_TRUE(CSpeakerDemoSequence::StartTimes(kDemoWithout3D, 1).empty());
    EXPECT_TRUE(CSpeakerDemoSequence::StartTimes(kDemoSingleSpeaker, 0).empty());
}

// Another thread keeps the clock ticking while the sequence is cleared and started again: the state the
// ticks use is never freed under them (the sanitizers watch).
TEST(SpeakerDemoTiming, AClearRacingATickIsClean)
{
    kernel_host::ManualClockScope manual;
    TempRegistry registry;
    MessageRecorder window(WM_SCREEN_DEMO_POSITION, WM_SCREEN_DEMO_POSITION);
    CSpeakerDemoSequence demo;
    demo.Play(u"id", nullptr, window.Window());
    std::atomic<bool> done{false};
    std::thread clock([&] {
        while (!done) kernel_host::VirtualClock::Advance(std::chrono::milliseconds(kDemoTickMilliseconds));
    });
    for (int round = 0; round < 200; ++round) {
        demo.BuildSteps(round % 2 ? 12 : 0, 0xFFFFFFFF);
        demo.Start();
        demo.Clear();
    }
    demo.BuildSteps(11, 0xFFFFFFFF);
    demo.Start();
    demo.StopPlayer();
    done = true;
    clock.join();
    EXPECT_FALSE(demo.Timing());
    window.Take();
}

}  // namespace
