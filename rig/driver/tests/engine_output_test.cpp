#include <gtest/gtest.h>

#include <cmath>

#include "driver/engine/render_engine.h"
#include "driver/engine/voice.h"
#include "rig/driver/tests/output_rig.h"

namespace {

constexpr ULONG Period = 30000;  // 3 ms in 100-ns units
constexpr SampleFormat Pcm16Stereo48k{48000, 2, 2, 0x3};
constexpr double Lsb = 1.0 / 32768;

// The render engine as the output stream's upstream, through the limiter and the format converter, on
// the simulated card; one client pin feeds one voice.
class EngineOnCard {
public:
    EngineOnCard() : engine(new CRenderEngine(Period, false, &constructed))
    {
        EXPECT_EQ(constructed, STATUS_SUCCESS);
        EXPECT_EQ(out.BuildBelow(engine, PcmCard(2, 0x3), 0x3, true), STATUS_SUCCESS);
        voice = static_cast<CVoice*>(engine->CreateVoice(&pin, false));
        EXPECT_NE(voice, nullptr);
    }
    ~EngineOnCard()
    {
        // Leaving RUN waits for the writes the card holds: the rig steps the clock meanwhile.
        if (voice != nullptr && voice->State != KSSTATE_STOP) out.Stop([this] { return voice->SetState(KSSTATE_STOP); });
        if (voice != nullptr) engine->DestroyVoice(&pin);
        out.Destroy();
        delete engine;
    }

    NTSTATUS constructed = STATUS_UNSUCCESSFUL;
    CTestPin pin{Pcm16Stereo48k};
    OutputRig out;
    CRenderEngine* engine;
    CVoice* voice = nullptr;
};

TEST(EngineOnCard, A16BitRampArrivesAtTheCardLateByTheLookAhead)
{
    EngineOnCard e;
    ASSERT_NE(e.voice, nullptr);
    // Exact 16-bit values, the right channel offset so a swap shows.
    e.pin.Signal = [](ULONG channel, ULONGLONG i) {
        return static_cast<float>(static_cast<LONG>(i % 4000) - 2000 + 5 * static_cast<LONG>(channel)) / 32768.0f;
    };
    ASSERT_EQ(e.out.Run(e.voice), STATUS_SUCCESS);
    EXPECT_EQ(e.out.stream->CurrentState(), KSSTATE_RUN);
    EXPECT_EQ(e.engine->State, KSSTATE_RUN);
    e.out.RunPeriods(30);
    EXPECT_EQ(e.out.Sink()->Underruns(), 0u);

    ASSERT_EQ(e.out.Stop([&e] { return e.voice->SetState(KSSTATE_STOP); }), STATUS_SUCCESS);
    EXPECT_EQ(e.engine->State, KSSTATE_STOP);
    EXPECT_EQ(e.out.stream->CurrentState(), KSSTATE_STOP);
    EXPECT_EQ(e.out.rig.Card().LatestPin(kRenderPin)->State(), KSSTATE_STOP);

    constexpr size_t Late = 144;  // the limiter's look-ahead: 3 ms at 48 kHz
    for (ULONG c = 0; c < 2; ++c) {
        const std::vector<double> played = e.out.Sink()->Channel(c);
        ASSERT_GE(played.size(), 30u * 128) << c;
        for (size_t i = 0; i < played.size(); ++i) {
            const double expected = i < Late ? 0.0 : e.pin.Signal(c, i - Late);
            ASSERT_NEAR(played[i], expected, Lsb) << "channel " << c << " frame " << i;
        }
    }
}

TEST(EngineOnCard, APeriodWithoutClientDataIsSilence)
{
    EngineOnCard e;
    ASSERT_NE(e.voice, nullptr);
    // The pin delivers nothing for a stretch in the middle, as at an underrun.
    e.pin.Signal = [](ULONG, ULONGLONG i) { return i >= 1280 && i < 2560 ? 0.0f : 0.25f; };
    ASSERT_EQ(e.out.Run(e.voice), STATUS_SUCCESS);
    e.out.RunPeriods(30);
    const std::vector<double> played = e.out.Sink()->Channel(0);
    ASSERT_GE(played.size(), 30u * 128);
    for (size_t i = 1280 + 144; i < 2560 + 144; ++i) ASSERT_EQ(played[i], 0.0) << i;
    EXPECT_NEAR(played[2560 + 144], 0.25, Lsb) << "the stream goes on once data comes back";
}

}  // namespace
