// A client that joins the card or leaves it changes nothing of what another client plays: on the card's
// virtual clock, every sample of a stream that plays on comes out where and as it would have alone. A client
// above the mix rate raises it: the engine stops its output chain, offers it the new rate and starts it again
// (the card here stays at 48 kHz: its output refuses the raised rate), and that restart keeps what the chain
// held of the other stream (the limiter's look-ahead), so it too costs the other stream nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "outside/card/card_pin.h"
#include "platform/wdm/object_manager.h"
#include "rig/testing/driver_image.h"
#include "rig/testing/driver_streams.h"

namespace {

using driver_streams::kLimiterDelay;

class ClientJoinTest : public ::testing::Test {
protected:
    void SetUp() override { image.Start(); }
    void TearDown() override
    {
        streams.CloseAll();
        writes.clear();
    }

    // One card period of the steady stream's ramp, written `w`-th: each sample tells its own place.
    static int16_t Ramp(ULONG c, size_t at) { return static_cast<int16_t>(1000 + at % 20000 + 7 * c); }
    void QueueRamp(HANDLE pin, ULONG count)
    {
        const ULONG frames = streams.PeriodFrames();
        for (ULONG w = 0; w < count; ++w)
            writes.push_back(std::make_unique<QueuedWrite>(
                pin, Frames16(frames, 2, [w, frames](ULONG c, ULONG i) { return Ramp(c, size_t{w} * frames + i); })));
    }

    // Sets the pin's state while the card plays on period by period: stepping the clock until the change is
    // done would run the card ahead of its output thread, which then skips what it missed. A period is played
    // only while the changing thread waits (for the card, as a stop does), never while it merely has not run
    // yet: on a busy machine that would count periods the change never needed. False when the change failed
    // or waited for more than `most` periods.
    bool SetStatePlaying(HANDLE pin, KSSTATE state, ULONG most)
    {
        std::promise<PKTHREAD> changer;
        std::future<PKTHREAD> thread = changer.get_future();
        std::future<bool> changed = std::async(std::launch::async, [pin, state, &changer] {
            // Held by the test too: the thread may end between a look at it and the next.
            PKTHREAD self = KeGetCurrentThread();
            ObReferenceObject(self);
            changer.set_value(self);
            return card_test::SetState(pin, state).Ok != 0;
        });
        const PKTHREAD changing = thread.get();
        ULONG periods = 0;
        while (changed.wait_for(std::chrono::seconds(0)) != std::future_status::ready && periods <= most) {
            if (kernel_host::IsThreadWaiting(changing)) {
                streams.RunPeriods(1);
                ++periods;
            } else {
                changed.wait_for(std::chrono::microseconds(100));
            }
        }
        // Past the bound the change is stuck: the card plays on until it is done, so the test ends.
        while (changed.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            streams.RunPeriods(1);
            changed.wait_for(std::chrono::milliseconds(1));
        }
        ObDereferenceObject(changing);
        const bool ok = changed.get();
        if (!ok || periods > most) failure = (ok ? "took " : "failed after ") + std::to_string(periods) + " periods: ";
        return ok && periods <= most;
    }
    // What the run below says when a step fails: nothing played to compare.
    std::vector<std::vector<double>> Failed(const std::string& step)
    {
        failure += step;
        return {};
    }
    std::string failure;

    // A steady 48 kHz stream of kWrites periods of the ramp plays; after 8 periods a client at `rate` joins
    // (silence, so the mix is the steady stream's alone) and after 8 more leaves, the card playing on. What
    // each channel played where the steady stream's frames belong (empty when a step failed).
    static constexpr ULONG kWrites = 40;
    std::vector<std::vector<double>> SteadyWhileAClientJoinsAndLeaves(DWORD rate)
    {
        HANDLE steady = streams.Open(card_test::PcmFormat(2, 48000, 16));
        if (!steady) return Failed("the steady stream did not open");
        const size_t frames = size_t{kWrites} * streams.PeriodFrames();
        QueueRamp(steady, kWrites);
        const size_t before = streams.Sink()->Frames();
        streams.Run(steady);
        streams.RunPeriods(8);
        HANDLE joining = streams.Open(card_test::PcmFormat(2, rate, 16));
        if (!joining) return Failed("the joining stream did not open");
        writes.push_back(std::make_unique<QueuedWrite>(joining, std::vector<BYTE>(rate / 10 * 4, 0)));
        if (!SetStatePlaying(joining, KSSTATE_RUN, kWrites)) return Failed("the join");
        streams.RunPeriods(8);
        if (!SetStatePlaying(joining, KSSTATE_STOP, kWrites)) return Failed("the leave");
        streams.Close(joining);
        streams.RunPeriods(kWrites);
        std::vector<std::vector<double>> played;
        for (ULONG c = 0; c < 2; ++c) {
            const std::vector<double> all = streams.Sink()->Channel(c);
            if (all.size() < before + kLimiterDelay + frames)
                return Failed("the card played " + std::to_string(all.size() - before) + " frames of " +
                              std::to_string(kLimiterDelay + frames));
            played.emplace_back(all.begin() + before + kLimiterDelay, all.begin() + before + kLimiterDelay + frames);
        }
        return played;
    }

    kernel_host::ManualClockScope manual;
    DriverImage image;
    driver_streams::Streams streams{image};
    std::vector<std::unique_ptr<QueuedWrite>> writes;
};

struct JoinCase {
    const char* what;
    DWORD rate;  // of the client that joins
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.what; }

class ClientJoinCaseTest : public ClientJoinTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(ClientJoinCaseTest, AClientJoiningAndLeavingLeavesAnotherStreamSampleExact)
{
    const std::vector<std::vector<double>> played = SteadyWhileAClientJoinsAndLeaves(GetParam().rate);
    ASSERT_EQ(played.size(), 2u) << GetParam().what << ": " << failure;
    for (ULONG c = 0; c < 2; ++c)
        for (size_t i = 0; i < played[c].size(); ++i)
            ASSERT_EQ(played[c][i], Ramp(c, i) / 32768.0)
                << GetParam().what << ": channel " << c << ", frame " << i << " of the steady stream";
}

INSTANTIATE_TEST_SUITE_P(Joins, ClientJoinCaseTest,
                         ::testing::Values(JoinCase{"same rate", 48000}, JoinCase{"lower rate", 44100},
                                           JoinCase{"lowest rate", 8000}, JoinCase{"higher rate", 96000}),
                         [](const auto& info) { return std::to_string(info.param.rate); });

}  // namespace
