// The card playing at the audio service's speaker volume and mute and its "Wave" source's, as a
// client's stream reaches the render pin.
#include "outside/card/levels/card_audio_levels.h"

#include <gtest/gtest.h>

#include <cmath>

#include "outside/card/card_pin.h"
#include "outside/card/card_rig.h"
#include "outside/card/testing/card_client.h"
#include "platform/coreaudio/card_audio.h"
#include "platform/ks/user/ks_user.h"

namespace {

using namespace card_test;
using namespace cardaudio;

// A tenth of a second at 48 kHz, which holds 25 whole cycles of the 250 Hz tone.
constexpr ULONG kFrames = 4800;

// KS reads the format from right behind the KSPIN_CONNECT, so the two members must stay in this
// order.
struct PinRequest {
    KSPIN_CONNECT Connect;
    KSDATAFORMAT_WAVEFORMATEX Format;
};

// A 250 Hz tone at half scale on both channels, 16-bit stereo.
std::vector<BYTE> Tone()
{
    std::vector<BYTE> bytes(kFrames * 4);
    auto* samples = reinterpret_cast<int16_t*>(bytes.data());
    for (ULONG f = 0; f < kFrames; ++f)
        samples[2 * f] = samples[2 * f + 1] =
            static_cast<int16_t>(std::lround(16384.0 * std::sin(2 * M_PI * 250.0 * f / 48000.0)));
    return bytes;
}

// Level against a full scale of 1.0. Ten times the log of the mean square equals twenty times the
// log of the RMS: the half-scale sine has a mean square of 0.125, about -9.03 dB.
double RmsDb(const std::vector<double>& values)
{
    double sum = 0;
    for (double v : values) sum += v * v;
    return 10.0 * std::log10(sum / static_cast<double>(values.size()));
}

// Each test has its own card, but the audio service is one object shared by them, so it is reset
// both before and after a test. Play sends the same tone each time, which lets a test compare its
// result with Input() or with an earlier level.
class CardAudioLevelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CardAudio::Get().Reset();
        CardAudio::Get().Flush();
        rig_ = std::make_unique<CCardRig>(CardConfig{});
        ASSERT_EQ(rig_->Start(), STATUS_SUCCESS);
        filter_ = CreateFileW(reinterpret_cast<LPCWSTR>(rig_->InterfacePath(u"Wave").c_str()),
                              GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(filter_, INVALID_HANDLE_VALUE);
    }
    void TearDown() override
    {
        if (filter_ != INVALID_HANDLE_VALUE) CloseHandle(filter_);
        rig_.reset();
        CardAudio::Get().Reset();
        CardAudio::Get().Flush();
    }
    // The tone streamed through a render pin; what the card played of each channel.
    std::vector<std::vector<double>> Play()
    {
        // The clock stays in manual mode until Play returns; the loop below moves it.
        kernel_host::ManualClockScope manual;
        CMemorySink* sink = rig_->Card().MemorySink(kRenderPin);
        // A test may call Play several times on one card, so what an earlier run left is dropped
        // first.
        sink->Clear();
        PinRequest request{};
        request.Connect.Interface = {KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0};
        request.Connect.Medium = {KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0};
        request.Connect.PinId = kRenderPin;
        request.Connect.Priority = {KSPRIORITY_NORMAL, 1};
        request.Format = PcmFormat(2, 48000, 16);
        HANDLE pin = nullptr;
        EXPECT_EQ(KsCreatePin(filter_, &request.Connect, GENERIC_WRITE | GENERIC_READ, &pin), static_cast<DWORD>(ERROR_SUCCESS));
        if (!pin) return {};
        EXPECT_TRUE(SetState(pin, KSSTATE_RUN).Ok);
        // Read before the write is sent, so that the wait for one more can't miss it.
        const ULONG before = rig_->Card().WritesReceived(kRenderPin);
        Writer block(pin, tone_);
        // The clock stands still until the block has reached the card; moved sooner, it could run
        // periods that have no data yet.
        EXPECT_TRUE(rig_->Card().WaitForWrites(kRenderPin, before + 1));
        // The card's periods one at a time, a few past the block's length so that it completes.
        const ULONG period = CardPeriodFrames(0, 48000);
        // The clock counts in 100 ns units. If the period is 480 frames, a step is 480 * 10000000
        // / 48000 = 100000 units, or 10 ms, and the loop makes 14 steps: 10 for the block and 4
        // beyond it.
        for (ULONG played = 0; played < kFrames + 4 * period; played += period)
            kernel_host::VirtualClock::Advance(static_cast<LONGLONG>(period) * 10000000LL / 48000);
        // The write ends only once its block has played, so joining before the loop would wait on
        // a clock that nobody moves.
        EXPECT_TRUE(block.Join().Ok);
        CloseHandle(pin);
        return {sink->Channel(0), sink->Channel(1)};
    }
    std::vector<double> Input()
    {
        std::vector<double> values(kFrames);
        const auto* samples = reinterpret_cast<const int16_t*>(tone_.data());
        // The left sample stands for both channels, as Tone writes the same value to each.
        // Dividing by 32768 turns 16384 into exactly 0.5, so the values can be compared without a
        // tolerance.
        for (ULONG f = 0; f < kFrames; ++f) values[f] = samples[2 * f] / 32768.0;
        return values;
    }

    std::unique_ptr<CCardRig> rig_;
    HANDLE filter_ = INVALID_HANDLE_VALUE;
    const std::vector<BYTE> tone_ = Tone();
};

TEST_F(CardAudioLevelsTest, WithoutTheLinkTheCardPlaysAtUnity)
{
    // Were the speakers at 0 dB, a card that followed the service would pass this test as well.
    ASSERT_LT(CardAudio::Get().MasterDb(kSpeakers), -1.0f);  // the service's speakers start below 0 dB
    const auto played = Play();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0], Input());
}

TEST_F(CardAudioLevelsTest, TheToneDropsByTheSpeakerVolumeTheServiceReports)
{
    // Made before the volumes change, so the new levels have to arrive through the observer and
    // not through the first copy.
    CCardAudioLevels levels(rig_->Card());
    CardAudio& audio = CardAudio::Get();
    const double input = RmsDb(Input());
    for (float master : {-12.0f, -32.0f, -3.5f}) {
        ASSERT_EQ(audio.SetMaster(kSpeakers, master, OwnChange(nullptr)), S_OK);
        audio.Flush();
        const auto played = Play();
        ASSERT_EQ(played.size(), 2u);
        for (const auto& channel : played) {
            ASSERT_EQ(channel.size(), kFrames);
            // Compared with the level the service reports back, not the one asked for, so a
            // service that rounds volumes still passes.
            EXPECT_NEAR(RmsDb(channel) - input, audio.MasterDb(kSpeakers), 0.1) << master;
        }
    }
    // The "Wave" source's level adds to the speakers'.
    const float wave[] = {-6.0f, -6.0f};
    ASSERT_EQ(audio.SetLevels(audio.Named().WaveVolume, wave, 2, OwnChange(nullptr)), S_OK);
    audio.Flush();
    // The loop left the speakers at -3.5 dB, so the two stages together should give -9.5 dB.
    EXPECT_NEAR(RmsDb(Play()[0]) - input, -3.5 - 6.0, 0.1);
}

TEST_F(CardAudioLevelsTest, EitherMuteSilencesAndZeroDecibelsIsBitExact)
{
    CCardAudioLevels levels(rig_->Card());
    CardAudio& audio = CardAudio::Get();
    ASSERT_EQ(audio.SetMaster(kSpeakers, 0.0f, OwnChange(nullptr)), S_OK);
    audio.Flush();
    // Only the speaker volume is set here, so exact equality also needs the "Wave" level to be at
    // unity after the reset.
    EXPECT_EQ(Play()[0], Input());

    const std::vector<double> silence(kFrames, 0.0);
    // Each mute is tried alone and lifted before the next, and the tone must then come back
    // unchanged.
    for (int mute : {audio.Named().MasterMute, audio.Named().WaveMute}) {
        ASSERT_EQ(audio.SetOn(mute, TRUE, OwnChange(nullptr)), S_OK);
        audio.Flush();
        const auto played = Play();
        EXPECT_EQ(played[0], silence);
        EXPECT_EQ(played[1], silence);
        ASSERT_EQ(audio.SetOn(mute, FALSE, OwnChange(nullptr)), S_OK);
        audio.Flush();
        EXPECT_EQ(Play()[1], Input());
    }
}

} // namespace
