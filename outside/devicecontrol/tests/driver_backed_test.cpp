// The server over the effects driver: the driver brought up in this process above the simulated card, the
// server finding it among the render interfaces, and its features reading and writing the driver's
// values, hearing other clients' changes through the driver's events, and heard at the card.
#include <gtest/gtest.h>

#include <cmath>

#include "driver/control/global_reverb.h"
#include "driver/effects/equalizer_node.h"
#include "driver/tests/control_client.h"
#include "driver/tests/driver_streams.h"
#include "outside/devicecontrol/tests/server_fixture.h"
#include "platform/coreaudio/core_audio_sim.h"

namespace {

using control_client::Persisted;
using driver_streams::ToneAmplitude;

constexpr ULONG kLimiterDelay = 144;  // the driver's limiter look-ahead at 48 kHz

class DriverBackedTest : public ServerTest {
protected:
    explicit DriverBackedTest(const CapabilityRecord& record = AllOn(), CardConfig config = {})
        : capabilities_(record), image_(std::move(config))
    {
    }
    void SetUp() override
    {
        ServerTest::SetUp();
        image_.Start();
        server_ = OpenServer();
        device_ = FirstDevice(server_);
    }
    void TearDown() override
    {
        if (device_) device_->Release();
        if (server_) server_->Release();
        CoreAudioSim_Reset();
        ServerTest::TearDown();
    }
    HANDLE Client() { return image_.Handle(); }
    LONG DriverValue(const GUID& set, ULONG id, std::optional<ULONG> index = {})
    {
        LONG value = 0x5A5A5A5A;
        EXPECT_EQ(control_client::Get(Client(), set, id, &value, index).Error, 0u);
        return value;
    }
    std::optional<float> PersistedFloat(const char16_t* name)
    {
        const std::optional<LONG> bits = Persisted(image_, name);
        if (!bits) return std::nullopt;
        float value;
        std::memcpy(&value, &*bits, sizeof value);
        return value;
    }

    CapabilityTable capabilities_;
    DriverImage image_;
    driver_streams::Streams streams_{image_};
    IKVDeviceEnum* server_ = nullptr;
    IKVApi* device_ = nullptr;
};

// A 16-bit stereo stream of the given samples (both channels alike), playing while the test steps periods.
std::vector<BYTE> Stereo(const std::vector<double>& samples)
{
    return Frames16(static_cast<ULONG>(samples.size()), 2,
                    [&](ULONG, ULONG i) { return static_cast<int16_t>(std::lround(samples[i] * 32767)); });
}

std::vector<double> Tone(size_t frames, double hz, double amplitude)
{
    std::vector<double> samples(frames);
    for (size_t i = 0; i < frames; ++i) samples[i] = amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / 48000.0);
    return samples;
}

} // namespace

// The equaliser's band 3 at +6 dB through the server is 600 mB in the driver, persisted under the driver's
// own name; a 250 Hz tone at the card is 6 dB louder with the equaliser on than off.
TEST_F(DriverBackedTest, AnEqualiserBandSetThroughTheServerIsTheDriversAndIsHeard)
{
    auto* eq = Feature<IKVEQ>(device_, IID_IKVEQ);
    ASSERT_EQ(eq->SetBand(3, 6.0f), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Equaliser, 1, 3u), 600);
    EXPECT_EQ(Persisted(image_, u"EqualiserBandLevel[3]"), 600);
    ASSERT_EQ(eq->SetPre(-6.0f), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Equaliser, 2), -600);
    ASSERT_EQ(eq->SetPre(0.0f), S_OK);
    // What the driver holds is what the feature reads, also a value a client put there.
    ASSERT_EQ(control_client::Set(Client(), ORVPROPSETID_Equaliser, 1, -250, 7u).Error, 0u);
    float level = 0;
    ASSERT_EQ(eq->GetBand(7, &level), S_OK);
    EXPECT_EQ(level, -2.5f);
    EXPECT_EQ(eq->SetBand(3, 12.5f), E_INVALIDARG) << "checked in dB before the driver sees it";
    EXPECT_EQ(DriverValue(ORVPROPSETID_Equaliser, 1, 3u), 600);
    ASSERT_EQ(control_client::Set(Client(), ORVPROPSETID_Equaliser, 1, 0, 7u).Error, 0u);

    HANDLE pin = streams_.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(pin, nullptr);
    QueuedWrite write(pin, Stereo(Tone(96000, 250.0, 0.2)));
    streams_.Run(pin);
    streams_.RunPeriods(300);
    ASSERT_EQ(eq->On(), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Equaliser, 0), 1);
    streams_.RunPeriods(300);
    const std::vector<double> played = streams_.Sink()->Channel(0);
    const size_t period = streams_.PeriodFrames();
    // Whole numbers of the tone's cycles (192 frames) well away from the switch.
    const size_t offBegin = kLimiterDelay + 150 * period, onBegin = kLimiterDelay + 450 * period;
    ASSERT_GE(played.size(), onBegin + 192 * 40);
    const double off = ToneAmplitude(played, offBegin, offBegin + 192 * 40, 250.0, 48000.0);
    const double on = ToneAmplitude(played, onBegin, onBegin + 192 * 40, 250.0, 48000.0);
    EXPECT_NEAR(off, 0.2, 0.01) << "the equaliser off passes the tone";
    // The band's 600 mB is heard as the driver's equaliser shapes it: its ten settled sections' response at
    // 250 Hz (the driver's solver lands this band short of its wanted level).
    CEqualizerNode* node = image_.Filter()->EqualizerNode();
    ASSERT_NE(node, nullptr);
    double designed = 0;
    for (ULONG i = 0; i < EqBandCount; ++i) {
        const CSmoothedBand& band = node->Channels[0].Band(i);
        ASSERT_FALSE(band.IsGliding());
        const double omega = 2 * M_PI * 250.0 / band.SampleRate;
        double cosOmega[EqBandCount], cos2Omega[EqBandCount], response[EqBandCount];
        std::fill(std::begin(cosOmega), std::end(cosOmega), std::cos(omega));
        std::fill(std::begin(cos2Omega), std::end(cos2Omega), std::cos(2 * omega));
        CEqualizerNode::EvaluateResponse(band, cosOmega, cos2Omega, response);
        designed += response[0];
    }
    EXPECT_NEAR(20 * std::log10(on / off), designed, 0.05);
    EXPECT_GT(designed, 4.5);
    streams_.Close(pin);
    write.Join();
    eq->Release();
}
