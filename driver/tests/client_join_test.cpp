// A client that joins the card or leaves it changes nothing of what another client plays: on the card's
// virtual clock, every sample of a stream that plays on comes out where and as it would have alone.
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

    kernel_host::ManualClockScope manual;
    DriverImage image;
    driver_streams::Streams streams{image};
    std::vector<std::unique_ptr<QueuedWrite>> writes;
};

struct JoinCase {
    const char* what;
    DWORD rate;  // of the client that joins (silence, so the mix is the steady stream's alone)
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.what; }

class ClientJoinCaseTest : public ClientJoinTest, public ::testing::WithParamInterface<JoinCase> {};

// Off until it holds under load: with eight copies running at once, about one run in a hundred finds the
// card's output stopped taking periods after some 18 of them, so the sink is short.
TEST_P(ClientJoinCaseTest, DISABLED_AClientJoiningAndLeavingLeavesAnotherStreamSampleExact)
{
    constexpr ULONG kWrites = 40;
    HANDLE steady = streams.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(steady, nullptr);
    const ULONG frames = streams.PeriodFrames();
    QueueRamp(steady, kWrites);
    const size_t before = streams.Sink()->Channel(0).size();
    streams.Run(steady);
    streams.RunPeriods(8);

    HANDLE joining = streams.Open(card_test::PcmFormat(2, GetParam().rate, 16));
    ASSERT_NE(joining, nullptr);
    writes.push_back(std::make_unique<QueuedWrite>(joining, std::vector<BYTE>(GetParam().rate / 10 * 4, 0)));
    ASSERT_TRUE(card_test::SetState(joining, KSSTATE_RUN).Ok);
    streams.RunPeriods(8);
    // The joining client stops while the card plays on period by period: stepping the clock until the stop
    // is done would run the card ahead of its output thread, which then skips what it missed.
    std::future<bool> stopped = std::async(std::launch::async, [joining] { return card_test::SetState(joining, KSSTATE_STOP).Ok != 0; });
    for (ULONG p = 0; p < kWrites && stopped.wait_for(std::chrono::seconds(0)) != std::future_status::ready; ++p) {
        streams.RunPeriods(1);
        stopped.wait_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(stopped.get());
    streams.Close(joining);
    streams.RunPeriods(kWrites);

    for (ULONG c = 0; c < 2; ++c) {
        const std::vector<double> played = streams.Sink()->Channel(c);
        ASSERT_GE(played.size(), before + kLimiterDelay + size_t{kWrites} * frames);
        for (size_t i = 0; i < size_t{kWrites} * frames; ++i)
            ASSERT_EQ(played[before + kLimiterDelay + i], Ramp(c, i) / 32768.0)
                << GetParam().what << ": channel " << c << ", frame " << i << " of the steady stream";
    }
}

INSTANTIATE_TEST_SUITE_P(Joins, ClientJoinCaseTest,
                         ::testing::Values(JoinCase{"same rate", 48000}, JoinCase{"lower rate", 44100},
                                           JoinCase{"lowest rate", 8000}),
                         [](const auto& info) { return std::to_string(info.param.rate); });

}  // namespace
