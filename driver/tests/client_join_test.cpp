// A client that joins the card or leaves it changes nothing of what another client plays: on the card's
// virtual clock, every sample of a stream that plays on comes out where and as it would have alone. The one
// exception is a client above the mix rate, whose raise of the rate restarts the output chain.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "driver/testing/driver_image.h"
#include "driver/testing/driver_streams.h"
#include "outside/card/card_pin.h"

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
    // done would run the card ahead of its output thread, which then skips what it missed. False when the
    // change failed or took more than `most` periods.
    bool SetStatePlaying(HANDLE pin, KSSTATE state, ULONG most)
    {
        std::future<bool> changed =
            std::async(std::launch::async, [pin, state] { return card_test::SetState(pin, state).Ok != 0; });
        ULONG periods = 0;
        for (; changed.wait_for(std::chrono::seconds(0)) != std::future_status::ready; ++periods) {
            streams.RunPeriods(1);
            changed.wait_for(std::chrono::milliseconds(1));
        }
        return changed.get() && periods <= most;
    }

    // A steady 48 kHz stream of kWrites periods of the ramp plays; after 8 periods a client at `rate` joins
    // (silence, so the mix is the steady stream's alone) and after 8 more leaves, the card playing on. What
    // each channel played where the steady stream's frames belong (empty when a step failed).
    static constexpr ULONG kWrites = 40;
    std::vector<std::vector<double>> SteadyWhileAClientJoinsAndLeaves(DWORD rate)
    {
        HANDLE steady = streams.Open(card_test::PcmFormat(2, 48000, 16));
        if (!steady) return {};
        const size_t frames = size_t{kWrites} * streams.PeriodFrames();
        QueueRamp(steady, kWrites);
        const size_t before = streams.Sink()->Frames();
        streams.Run(steady);
        streams.RunPeriods(8);
        HANDLE joining = streams.Open(card_test::PcmFormat(2, rate, 16));
        if (!joining) return {};
        writes.push_back(std::make_unique<QueuedWrite>(joining, std::vector<BYTE>(rate / 10 * 4, 0)));
        if (!SetStatePlaying(joining, KSSTATE_RUN, kWrites)) return {};
        streams.RunPeriods(8);
        if (!SetStatePlaying(joining, KSSTATE_STOP, kWrites)) return {};
        streams.Close(joining);
        streams.RunPeriods(kWrites);
        std::vector<std::vector<double>> played;
        for (ULONG c = 0; c < 2; ++c) {
            const std::vector<double> all = streams.Sink()->Channel(c);
            if (all.size() < before + kLimiterDelay + frames) return {};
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
    ASSERT_EQ(played.size(), 2u) << GetParam().what;
    for (ULONG c = 0; c < 2; ++c)
        for (size_t i = 0; i < played[c].size(); ++i)
            ASSERT_EQ(played[c][i], Ramp(c, i) / 32768.0)
                << GetParam().what << ": channel " << c << ", frame " << i << " of the steady stream";
}

INSTANTIATE_TEST_SUITE_P(Joins, ClientJoinCaseTest,
                         ::testing::Values(JoinCase{"same rate", 48000}, JoinCase{"lower rate", 44100},
                                           JoinCase{"lowest rate", 8000}),
                         [](const auto& info) { return std::to_string(info.param.rate); });

}  // namespace

namespace {

// A client above the mix rate raises it: the engine stops its output chain, offers it the new rate and starts
// it again (the card here stays at 48 kHz: its output refuses the raised rate). On the virtual clock that stop
// waits for periods like any stop, so the clock is stepped around the join (a join set without stepping waits
// for ever). The restart empties the limiter's look-ahead once: the other stream keeps its timing, and the
// frames that were in the look-ahead come out as silence, no more.
TEST_F(ClientJoinTest, AClientAboveTheMixRateCostsAnotherStreamOnlyTheLimitersLookAheadOnce)
{
    const std::vector<std::vector<double>> played = SteadyWhileAClientJoinsAndLeaves(96000);
    ASSERT_EQ(played.size(), 2u);
    for (ULONG c = 0; c < 2; ++c) {
        // Every frame of the ramp in its place, but for at most one run of silence as long as the look-ahead.
        std::vector<size_t> differing;
        for (size_t i = 0; i < played[c].size(); ++i)
            if (played[c][i] != Ramp(c, i) / 32768.0) differing.push_back(i);
        ASSERT_LE(differing.size(), kLimiterDelay) << "channel " << c;
        if (differing.empty()) continue;
        EXPECT_EQ(differing.back() - differing.front() + 1, differing.size()) << "channel " << c << ": one run";
        for (size_t i : differing) EXPECT_EQ(played[c][i], 0.0) << "channel " << c << ", frame " << i;
    }
}

}  // namespace
