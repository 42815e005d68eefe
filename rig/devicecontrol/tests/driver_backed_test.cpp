// The server over the effects driver: the driver brought up in this process above the simulated card, the
// server finding it among the render interfaces, and its features reading and writing the driver's
// values, hearing other clients' changes through the driver's events, and heard at the card.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <thread>

#include "driver/control/global_reverb.h"
#include "driver/control/voice_pin.h"
#include "driver/effects/equalizer_node.h"
#include "driver/interface/driver_property_sets.h"
#include "outside/card/client/voice_client.h"
#include "outside/devicecontrol/server_runtime.h"
#include "outside/devicecontrol/testing/server_fixture.h"
#include "outside/devicecontrol/value_table.h"
#include "platform/base/wide_string.h"
#include "platform/coreaudio/core_audio_sim.h"
#include "platform/win32/registry_api.h"
#include "rig/testing/control_client.h"
#include "rig/testing/driver_streams.h"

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

// Another client's change reaches a registration once, through the driver's event; the server's own write
// is announced on its write path once, and not to a registration suspended around it.
TEST_F(DriverBackedTest, AClientsBassBoostLevelIsHeardOnceAndTheServersOwnWriteOnce)
{
    auto* bass = Feature<IKVBassBoost>(device_, IID_IKVBassBoost);
    auto* heard = new RecordingSink;
    auto* suspended = new RecordingSink;
    const UINT cookie = Advise(bass, heard);
    const UINT quiet = Advise(bass, suspended);
    ASSERT_EQ(control_client::Set(Client(), ORVPROPSETID_BassBoost, 0, 1).Error, 0u);
    DcsTest::Drain();
    EXPECT_EQ(heard->Events(), (std::vector<Heard>{{KIVASPI_EVENT_BASS_BOOST, KIVA_P1_ONOFF, KIVA_P2_ON}}));
    heard->Clear();
    suspended->Clear();

    ASSERT_EQ(control_client::Set(Client(), ORVPROPSETID_BassBoost, 1, 900).Error, 0u);
    DcsTest::Drain();
    EXPECT_EQ(heard->Events(), (std::vector<Heard>{{KIVASPI_EVENT_BASS_BOOST, 0xC0000301, 0}}));
    float level = 0;
    ASSERT_EQ(bass->GetLevel(&level), S_OK);
    EXPECT_EQ(level, 9.0f);
    heard->Clear();
    suspended->Clear();

    ASSERT_EQ(Source(bass, [&](INotifySource* s) { return s->Suspend(quiet); }), S_OK);
    ASSERT_EQ(bass->SetLevel(3.5f), S_OK);
    ASSERT_EQ(Source(bass, [&](INotifySource* s) { return s->Resume(quiet); }), S_OK);
    DcsTest::Drain();
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassBoost, 1), 350);
    EXPECT_EQ(heard->Events(), (std::vector<Heard>{{KIVASPI_EVENT_BASS_BOOST, 0xC0000301, 0}})) << "not again by the echo";
    EXPECT_TRUE(suspended->Events().empty());
    ASSERT_EQ(bass->SetLevel(3.5f), S_OK);
    DcsTest::Drain();
    EXPECT_EQ(heard->Events().size(), 1u) << "an unchanged value is silent";

    // Off, the driver refuses the level: the server keeps it as a shadow and sends it with the next on.
    ASSERT_EQ(bass->Off(), S_OK);
    ASSERT_EQ(bass->SetLevel(6.0f), S_OK);
    ASSERT_EQ(bass->GetLevel(&level), S_OK);
    EXPECT_EQ(level, 6.0f);
    ASSERT_EQ(bass->SetFrequency(120.0f), S_OK);
    ASSERT_EQ(bass->On(), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassBoost, 1), 600);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassBoost, 2), 120);
    EXPECT_EQ(Persisted(image_, u"BassBoostLevel"), 600);

    Source(bass, [&](INotifySource* s) { return s->Unadvise(cookie); });
    Source(bass, [&](INotifySource* s) { return s->Unadvise(quiet); });
    suspended->Release();
    heard->Release();
    bass->Release();
}

// 5.1 through the speaker configuration: the driver's mask, the speaker endpoint's format, the
// announcements, and the bass stages' availability in the new layout.
TEST_F(DriverBackedTest, FivePointOneReachesTheDriverAndTheSpeakerEndpoint)
{
    auto* speakers = Feature<IKVSpkConfig2>(device_, IID_KIVASpkConfig2);
    auto* boost = Feature<IKVBassBoost>(device_, IID_IKVBassBoost);
    auto* management = Feature<IKVBassManagement>(device_, IID_IKVBassManagement);
    auto* sink = new RecordingSink;
    Advise(device_, sink);
    ASSERT_EQ(speakers->SetCurrentConfig(3, 0), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Speakers, 0), 0x3F);
    EXPECT_EQ(Persisted(image_, u"SpeakerConfiguration"), 0x3F);
    bool found = false;
    for (const cardaudio::EndpointInfo& endpoint : cardaudio::CardAudio::Get().Endpoints()) {
        if (endpoint.NodeType != KSNODETYPE_SPEAKER) continue;
        found = true;
        EXPECT_EQ(endpoint.Format.Format.nChannels, 6);
        EXPECT_EQ(endpoint.Format.dwChannelMask, 0x3Fu);
        EXPECT_EQ(endpoint.PhysicalSpeakers, 0x3Fu);
        EXPECT_EQ(endpoint.FullRangeSpeakers, 0x37u);
    }
    EXPECT_TRUE(found);
    DWORD on = 0;
    EXPECT_EQ(boost->State(&on), E_ACCESSDENIED);
    EXPECT_EQ(management->State(&on), S_OK);
    DcsTest::Drain();
    const std::vector<Heard> events = sink->Events();
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[0], (Heard{KIVASPI_EVENT_ACTIVITY_SPKCFG, KIVA_P1_SPKCFG, 3}));
    EXPECT_NE(std::find(events.begin(), events.end(), Heard{KIVASPI_EVENT_BASS_BOOST, KIVA_P1_ITEM, 0}), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), Heard{KIVASPI_EVENT_BASS_MANAGEMENT, KIVA_P1_ITEM, 0}), events.end());
    EXPECT_EQ(std::count(events.begin(), events.end(), Heard{KIVASPI_EVENT_ACTIVITY_SPKCFG, KIVA_P1_SPKCFG, 3}), 1)
        << "the driver's echo adds nothing";

    // Headphones are the stereo mask with the headphone geometry; a client's mask is read back as its
    // configuration and announced.
    ASSERT_EQ(speakers->SetCurrentConfig(dcs::kHeadphonesConfig, 0), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Speakers, 0), 0x3);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Speakers, 1), -1);
    DcsTest::Drain();
    sink->Clear();
    ASSERT_EQ(control_client::Set(Client(), ORVPROPSETID_Speakers, 0, 0x63F).Error, 0u);
    DcsTest::Drain();
    UINT id = 0;
    ASSERT_EQ(speakers->GetCurrentConfig(&id), S_OK);
    EXPECT_EQ(id, 5u);
    ASSERT_FALSE(sink->Events().empty());
    EXPECT_EQ(sink->Events()[0], (Heard{KIVASPI_EVENT_ACTIVITY_SPKCFG, KIVA_P1_SPKCFG, 5}));
    sink->Release();
    management->Release();
    boost->Release();
    speakers->Release();
}

// An ORB preset loads the driver's environment row; switched on with a stream open, the card plays a
// reverb tail after the dry sound.
TEST_F(DriverBackedTest, AnOrbPresetLoadsTheDriversRowAndAStreamGetsATail)
{
    auto* list = Feature<IKVORBPresetList>(device_, IID_IKVORBPresetList);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(list->GetEntry(0, &unknown), S_OK);
    auto* presets = static_cast<IKVORBPresetEntry*>(unknown);
    auto* environment = Feature<IKVORBEnvironment>(device_, IID_IKVORBEnvironment);
    auto* sink = new RecordingSink;
    Advise(presets, sink);
    ASSERT_EQ(presets->SetActive(u"ENV.03"), S_OK);
    EXPECT_EQ(DriverValue(DSPROPSETID_ORB30_ListenerProperties, 2), 3);
    EXPECT_EQ(Persisted(image_, u"GlobalReverbEnvironment"), 3);
    EXPECT_EQ(PersistedFloat(u"GlobalReverbEnvironmentSize"), GlobalReverbPresetTable[3].EnvironmentSize);
    WCHAR key[160] = {};
    ASSERT_EQ(presets->GetActive(key), S_OK);
    EXPECT_EQ(std::u16string(key), u"ENV.03");
    ASSERT_EQ(environment->SetLevel(0.0f), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, 1), 0);
    DcsTest::Drain();
    EXPECT_NE(std::find(sink->Events().begin(), sink->Events().end(),
                        Heard{KIVASPI_EVENT_ORB_PRESET, KIVA_P1_PRESET_ACTIVE, 0}),
              sink->Events().end());

    // Two bursts, the first with the environment off, the second with it on.
    constexpr size_t kBurst = 4800, kGap = 43200;
    std::vector<double> samples = Tone(kBurst, 1000.0, 0.25);
    samples.resize(kBurst + kGap);
    std::vector<double> twice = samples;
    twice.insert(twice.end(), samples.begin(), samples.end());
    HANDLE pin = streams_.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(pin, nullptr);
    QueuedWrite write(pin, Stereo(twice));
    streams_.Run(pin);
    const size_t period = streams_.PeriodFrames();
    streams_.RunPeriods(static_cast<ULONG>((kBurst + kGap) / period));
    sink->Clear();
    ASSERT_EQ(environment->On(), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_GlobalReverb, 0), 1);
    streams_.RunPeriods(static_cast<ULONG>((kBurst + kGap) / period));
    const std::vector<double> played = streams_.Sink()->Channel(0);
    const size_t second = (kBurst + kGap) / period * period;
    ASSERT_GE(played.size(), second + kBurst + 24000);
    const auto energy = [&](size_t begin, size_t end) {
        double sum = 0;
        for (size_t i = begin; i < end; ++i) sum += played[i] * played[i];
        return std::sqrt(sum / static_cast<double>(end - begin));
    };
    // From 50 ms after the dry sound ends, for 400 ms.
    const size_t tail = kLimiterDelay + kBurst + 2400;
    EXPECT_GT(energy(kLimiterDelay, kLimiterDelay + kBurst), 0.1) << "the first burst is heard";
    EXPECT_LT(energy(tail, tail + 19200), 1e-4) << "no tail without the environment";
    EXPECT_GT(energy(second + tail, second + tail + 19200), 1e-3) << "a tail with it";
    DcsTest::Drain();
    EXPECT_EQ(sink->Events(), (std::vector<Heard>{{KIVASPI_EVENT_ACTIVITY_ORB, KIVA_P1_ONOFF, KIVA_P2_ON}}));
    streams_.Close(pin);
    write.Join();
    sink->Release();
    environment->Release();
    presets->Release();
    list->Release();
}

// Decoding on is the feature's state 0 (the screens' sense) and the driver's DolbyDecodeEnable (or
// DTSDecodeEnable) 1 on a capability row that has the decoder.
TEST_F(DriverBackedTest, DecoderStateZeroIsTheDriversDecodeEnable)
{
    auto* dolby = Feature<IKVDolby>(device_, IID_KIVADolby);
    ASSERT_EQ(dolby->SetState(1), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_DolbyDecode, 0), 0);
    ASSERT_EQ(dolby->SetState(0), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_DolbyDecode, 0), 1);
    EXPECT_EQ(Persisted(image_, u"DolbyDecodeEnable"), 1);
    DWORD state = 9;
    ASSERT_EQ(dolby->GetState(&state), S_OK);
    EXPECT_EQ(state, 0u);
    ASSERT_EQ(dolby->SetProLogic(2), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_DolbyDecode, 1), 2);
    auto* dts = Feature<IKVDTS>(device_, IID_KIVADTS);
    ASSERT_EQ(dts->SetState(0), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_DtsDecode, 0), 1);
    EXPECT_EQ(dts->SetState(0), S_OK) << "the same value again is not sent";
    ASSERT_EQ(dts->SetOutput(2), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_DtsDecode, 2), 2);
    dts->Release();
    dolby->Release();
}

namespace {

// The shipped card model's row: duplication instead of upmix, no Glintizer, no decoders.
class DuplicationProfileTest : public DriverBackedTest {
protected:
    DuplicationProfileTest() : DriverBackedTest({0, 0, 1, 1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 0, 1, 0, 1}) {}
};

} // namespace

TEST_F(DuplicationProfileTest, TheProbeLeavesOutTheGlintizerAndTheItemMovesDuplication)
{
    void* feature = nullptr;
    EXPECT_EQ(device_->GetFeature(IID_IKVGlintizer, &feature), E_NOINTERFACE);
    auto* list = Feature<IKVUpmixList>(device_, IID_KIVAUpmixList);
    IUnknown* item = nullptr;
    ASSERT_EQ(list->GetItem(0, &item), S_OK);
    DWORD type = 99;
    static_cast<IKVUpmixItem*>(item)->GetType(&type);
    EXPECT_EQ(type, KIVASPI_HOLOTYPE_STEREOWIDENING);
    IKVStereoWidening* widening = nullptr;
    ASSERT_EQ(item->QueryInterface(IID_KIVAStereoWidening, reinterpret_cast<void**>(&widening)), S_OK);
    ASSERT_EQ(widening->SetLevel(-40.0f), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_StereoDuplication, 1), -40);
    EXPECT_EQ(Persisted(image_, u"PanorellStereoDuplicationFocus"), -40);
    ASSERT_EQ(list->On(), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_StereoDuplication, 0), 1);

    // No decoder on this row: Dolby stays the server's own.
    auto* dolby = Feature<IKVDolby>(device_, IID_KIVADolby);
    ASSERT_EQ(dolby->SetState(0), S_OK);
    DWORD state = 9;
    ASSERT_EQ(dolby->GetState(&state), S_OK);
    EXPECT_EQ(state, 0u);
    EXPECT_FALSE(Persisted(image_, u"DolbyDecodeEnable"));
    dolby->Release();
    widening->Release();
    item->Release();
    list->Release();
}

// Each stage's values in the driver's units: Glintizer in %, bass management in Hz and mB, the sub
// gain's switch sending 0 mB and keeping the level, PN3D on the current output mode's upmix.
TEST_F(DriverBackedTest, TheStagesValuesAreTheDriversInItsUnits)
{
    auto* glintizer = Feature<IKVGlintizer>(device_, IID_IKVGlintizer);
    ASSERT_EQ(glintizer->On(), S_OK);
    ASSERT_EQ(glintizer->SetAmount(90.0f), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Glintizer, 0), 1);
    EXPECT_EQ(DriverValue(ORVPROPSETID_Glintizer, 1), 90);
    float amount = 0;
    ASSERT_EQ(glintizer->GetAmount(&amount), S_OK);
    EXPECT_EQ(amount, 90.0f) << "the node's cap does not change the value";
    EXPECT_EQ(glintizer->SetAmount(101.0f), E_INVALIDARG);

    auto* pn3d = Feature<IKVPN3D>(device_, IID_KIVAPN3D);
    ASSERT_EQ(pn3d->SetState(1), S_OK);
    ASSERT_EQ(pn3d->SetLevel(30.0f), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_StereoUpmix, 0, 1u), 1) << "stereo speakers: the stereo mode's";
    EXPECT_EQ(DriverValue(ORVPROPSETID_StereoUpmix, 1, 1u), 30);
    EXPECT_EQ(DriverValue(ORVPROPSETID_StereoUpmix, 1, 2u), 0);

    auto* speakers = Feature<IKVSpkConfig2>(device_, IID_KIVASpkConfig2);
    ASSERT_EQ(speakers->SetCurrentConfig(3, 0), S_OK);
    float level = 99;
    ASSERT_EQ(pn3d->GetLevel(&level), S_OK);
    EXPECT_EQ(level, 0.0f) << "5.1 reads the multichannel mode's focus";
    ASSERT_EQ(pn3d->SetLevel(30.0f), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_StereoUpmix, 1, 2u), 30) << "the same level, another mode: sent";
    IKVBassManagement* management = Feature<IKVBassManagement>(device_, IID_IKVBassManagement);
    IKVSubWooferGain* sub = nullptr;
    ASSERT_EQ(management->QueryInterface(IID_IKVSubWooferGain, reinterpret_cast<void**>(&sub)), S_OK);
    ASSERT_EQ(management->On(), S_OK);
    ASSERT_EQ(management->SetCrossover(80.0f), S_OK);
    ASSERT_EQ(sub->SetLevel(4.5f), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassManagement, 0), 1);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassManagement, 1), 80);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassManagement, 2), 450);
    ASSERT_EQ(sub->SetEnabled(0), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassManagement, 2), 0);
    ASSERT_EQ(sub->GetLevel(&level), S_OK);
    EXPECT_EQ(level, 4.5f);
    ASSERT_EQ(sub->SetLevel(6.0f), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassManagement, 2), 0) << "kept while the sub gain is off";
    ASSERT_EQ(sub->SetEnabled(1), S_OK);
    EXPECT_EQ(DriverValue(ORVPROPSETID_BassManagement, 2), 600);
    sub->Release();
    management->Release();
    speakers->Release();
    pn3d->Release();
    glintizer->Release();
}

// A factory preset puts its bands in the driver; a client's band change through the driver makes the
// active preset custom, announced once with the band (to the equaliser's and the console's listeners).
TEST_F(DriverBackedTest, APresetsBandsAreTheDriversAndAClientsBandMakesItCustom)
{
    auto* presets = Feature<IKVEQPresetsW>(device_, IID_IKVEQPresetsW);
    ASSERT_EQ(presets->SetActive(u"EQ.Jazz"), S_OK);
    constexpr LONG kJazz[10] = {300, 200, 100, 200, -100, -100, 0, 100, 200, 300};
    for (ULONG band = 0; band < 10; ++band) EXPECT_EQ(DriverValue(ORVPROPSETID_Equaliser, 1, band), kJazz[band]) << band;
    DcsTest::Drain();
    auto* sink = new RecordingSink;
    Advise(presets, sink);
    ASSERT_EQ(control_client::Set(Client(), ORVPROPSETID_Equaliser, 1, -450, 4u).Error, 0u);
    DcsTest::Drain();
    EXPECT_EQ(sink->Events(), (std::vector<Heard>{{KIVASPI_EVENT_ACTIVITY_GRAPHIC_EQ, KIVA_P1_EQ_BAND, 4},
                                                  {KIVASPI_EVENT_EQ_PRESET, KIVA_P1_PRESET_ACTIVE, 0},
                                                  {KIVASPI_EVENT_CONSOLE_PRESET, KIVA_P1_PRESET_ACTIVE, 0}}));
    WCHAR key[160] = {};
    ASSERT_EQ(presets->GetActive(key), S_OK);
    EXPECT_EQ(std::u16string(key), u"<Custom>");
    sink->Release();
    presets->Release();
}

// Server writers and driver clients at once, the server thread reading the driver's events meanwhile:
// afterwards the server reads what the driver holds.
TEST_F(DriverBackedTest, ServerWritersAndDriverClientsAtOnceEndAgreeing)
{
    auto* eq = Feature<IKVEQ>(device_, IID_IKVEQ);
    auto* sink = new RecordingSink;
    Advise(eq, sink);
    std::vector<std::thread> threads;
    for (ULONG t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) EXPECT_EQ(eq->SetBand(t, static_cast<float>(i % 24 - 12)), S_OK);
        });
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i)
                EXPECT_EQ(control_client::Set(Client(), ORVPROPSETID_Equaliser, 1, (i % 24 - 12) * 50, t + 2).Error, 0u);
        });
    }
    for (std::thread& thread : threads) thread.join();
    DcsTest::Drain();
    EXPECT_FALSE(sink->Events().empty());
    // The cache is the driver's: setting what the driver holds is an unchanged value, silent.
    sink->Clear();
    for (ULONG band = 0; band < 4; ++band)
        ASSERT_EQ(eq->SetBand(band, static_cast<float>(DriverValue(ORVPROPSETID_Equaliser, 1, band)) / 100.0f), S_OK);
    DcsTest::Drain();
    EXPECT_TRUE(sink->Events().empty());
    sink->Release();
    eq->Release();
}

// The legacy presets profile: the classic device offers only the 8-bit preset interfaces, through which the
// equaliser screen lists, saves and selects presets; a factory preset puts its bands in the driver, and the
// adapter's wide list is the same store.
TEST_F(DriverBackedTest, TheLegacyPresetProfileKeepsTheClassicDeviceOnEightBitPresets)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, dcs::DeviceStoreKey(dcs::SimulatedCard().InstanceId).c_str(), 0,
                              nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD legacy = 1;
    RegSetValueExW(key, u"LegacyPresets", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&legacy), sizeof legacy);
    RegCloseKey(key);

    void* wide = nullptr;
    EXPECT_EQ(device_->GetFeature(IID_IKVEQPresetsW, &wide), E_NOINTERFACE);
    EXPECT_EQ(device_->GetFeature(IID_IKVORBPresetList, &wide), E_NOINTERFACE);
    auto* narrow = Feature<IKVEQPresetsA>(device_, IID_IKVEQPresetsA);
    ASSERT_NE(narrow, nullptr);
    ASSERT_EQ(narrow->SetPresetConfig(0, 1, &KIVA_MODE_LEISURE, 1, 0, 0), S_OK);
    char text[128];
    KVKeyA out{text, sizeof text};
    UINT kind = 0, count = 0;
    for (; narrow->Enum(count, &kind, &out) == S_OK; ++count) {}
    EXPECT_EQ(count, 8u);
    const char name[] = "My Mix";
    ASSERT_EQ(narrow->Save(nullptr, 0, 2, sizeof name, name, &out), S_OK);
    EXPECT_STREQ(text, "My Mix");
    ASSERT_EQ(narrow->SetActive("EQ.Jazz"), S_OK);
    constexpr LONG kJazz[10] = {300, 200, 100, 200, -100, -100, 0, 100, 200, 300};
    for (ULONG band = 0; band < 10; ++band) EXPECT_EQ(DriverValue(ORVPROPSETID_Equaliser, 1, band), kJazz[band]) << band;

    // The adapter still offers the wide list, over the same store.
    IKVEndpointEnum* endpoints = OpenEndpoints();
    IKVEndpoint* endpoint = nullptr;
    ASSERT_EQ(endpoints->GetEndpoint(0, 0, 1, &endpoint), S_OK);
    IKVAdapter* adapter = nullptr;
    ASSERT_EQ(endpoint->GetAdapter(&adapter), S_OK);
    IKVEQPresetsW* presets = nullptr;
    ASSERT_EQ(adapter->GetFeature(IID_IKVEQPresetsW, reinterpret_cast<void**>(&presets)), S_OK);
    ASSERT_EQ(presets->SetPresetConfig(0, 1, &KIVA_MODE_LEISURE, 1, 0, 0), S_OK);
    WCHAR wideKey[160];
    std::vector<std::string> narrowKeys;
    std::vector<std::u16string> wideKeys;
    for (UINT i = 0; narrow->Enum(i, &kind, &out) == S_OK; ++i) narrowKeys.push_back(text);
    for (UINT i = 0; presets->Enum(i, &kind, wideKey) == S_OK; ++i) wideKeys.push_back(wideKey);
    ASSERT_EQ(wideKeys.size(), narrowKeys.size());
    for (size_t i = 0; i < wideKeys.size(); ++i) EXPECT_EQ(Utf16ToUtf8Lossy(wideKeys[i]), narrowKeys[i]);
    EXPECT_EQ(narrowKeys.back(), "My Mix");
    ASSERT_EQ(presets->GetActive(wideKey), S_OK);
    EXPECT_EQ(std::u16string(wideKey), u"EQ.Jazz");
    presets->Release();
    adapter->Release();
    endpoint->Release();
    endpoints->Release();
    narrow->Release();
}

namespace {

// The driver's version-5 slot set of slot 1 as another client reads it.
template <class T> T SlotValue(HANDLE filter, ULONG id)
{
    KSP_NODE property{{ORBPROPERTYID_ORB50_FXSlot1, id, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY},
                      FindNode(filter, KSNODETYPE_3D_EFFECTS), 0};
    T value{};
    DWORD bytes = 0;
    EXPECT_TRUE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &property, sizeof property, &value, sizeof value, &bytes,
                                nullptr));
    EXPECT_EQ(bytes, sizeof value);
    return value;
}

constexpr ULONG kSlotEffectId = 0x10002;
constexpr ULONG kSlotVolumeId = 0x10003;
constexpr UINT kSlot1 = 1;  // the second host: effect slot 1

} // namespace

TEST_F(DriverBackedTest, ASlotsEffectAndReturnGoToTheDriversSlotAndReadBack)
{
    auto adapter = dcs::Runtime::Current()->AdapterAt(0);
    ASSERT_TRUE(adapter);
    dcs::StudioState& studio = adapter->Studio();
    const UINT echo = dcs::EffectTypeNumber(KIVA_EFFECT_ECHO);
    GUID echoGuid = ORB_EffectGuids[5];

    ASSERT_EQ(studio.LoadEffect(kSlot1, echo), S_OK);
    EXPECT_EQ(SlotValue<GUID>(Client(), kSlotEffectId), echoGuid);
    EXPECT_EQ(adapter->DriverSlotEffect(1), echo);

    const float minusSix = -6.0f;
    DWORD raw;
    std::memcpy(&raw, &minusSix, sizeof raw);
    ASSERT_EQ(studio.Set(kSlot1, dcs::kHostVolume, raw), S_OK);
    EXPECT_EQ(SlotValue<LONG>(Client(), kSlotVolumeId), -600);
    ASSERT_EQ(studio.Set(kSlot1, dcs::kHostMute, 1), S_OK);
    EXPECT_EQ(SlotValue<LONG>(Client(), kSlotVolumeId), -10000);
    ASSERT_EQ(studio.Set(kSlot1, dcs::kHostMute, 0), S_OK);
    EXPECT_EQ(adapter->DriverSlotVolume(1), -600);

    ASSERT_EQ(studio.LoadEffect(kSlot1, 0), S_OK);
    EXPECT_EQ(SlotValue<GUID>(Client(), kSlotEffectId), GUID_NULL);
    EXPECT_EQ(adapter->DriverSlotEffect(1), 0u);
}

TEST_F(DriverBackedTest, TheStoredSlotSetupIsLoadedIntoTheDriverAtStart)
{
    {
        auto adapter = dcs::Runtime::Current()->AdapterAt(0);
        ASSERT_TRUE(adapter);
        ASSERT_EQ(adapter->Studio().LoadEffect(kSlot1, dcs::EffectTypeNumber(KIVA_EFFECT_DISTORTION)), S_OK);
    }
    device_->Release();
    device_ = nullptr;
    server_->Release();
    server_ = nullptr;
    ASSERT_EQ(dcs::Runtime::Current(), nullptr);
    // The driver forgets: another client empties the slot while no server runs.
    KSP_NODE property{{ORBPROPERTYID_ORB50_FXSlot1, kSlotEffectId, KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY},
                      FindNode(Client(), KSNODETYPE_3D_EFFECTS), 0};
    GUID none = GUID_NULL;
    DWORD bytes = 0;
    ASSERT_TRUE(DeviceIoControl(Client(), IOCTL_KS_PROPERTY, &property, sizeof property, &none, sizeof none, &bytes,
                                nullptr));

    server_ = OpenServer();
    device_ = FirstDevice(server_);
    EXPECT_EQ(SlotValue<GUID>(Client(), kSlotEffectId), ORB_EffectGuids[4]);
}

TEST_F(DriverBackedTest, ALoadTheDriverRefusesIsEFailAndLeavesTheSlotAsItWas)
{
    auto adapter = dcs::Runtime::Current()->AdapterAt(0);
    ASSERT_TRUE(adapter);
    dcs::StudioState& studio = adapter->Studio();
    UINT loadsBefore = 0;
    const UINT before = studio.Effect(kSlot1, &loadsBefore);
    const GUID driverBefore = SlotValue<GUID>(Client(), kSlotEffectId);

    // Another client claims slot 1 for its listener: the server's load is not the owner's.
    struct {
        KSP_NODE Node;
        LONGLONG Listener;
    } property{{{ORBPROPERTYID_ORB50_FXSlot1, 0x10004, KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY},
                FindNode(Client(), KSNODETYPE_3D_EFFECTS), 0},
               7};
    LONG lock = 1;
    DWORD bytes = 0;
    ASSERT_TRUE(
        DeviceIoControl(Client(), IOCTL_KS_PROPERTY, &property, sizeof property, &lock, sizeof lock, &bytes, nullptr));

    EXPECT_EQ(studio.LoadEffect(kSlot1, dcs::EffectTypeNumber(KIVA_EFFECT_ECHO)), E_FAIL);
    UINT loadsAfter = 0;
    EXPECT_EQ(studio.Effect(kSlot1, &loadsAfter), before);
    EXPECT_EQ(loadsAfter, loadsBefore);
    EXPECT_EQ(SlotValue<GUID>(Client(), kSlotEffectId), driverBefore);
}

TEST_F(DriverBackedTest, AnEffectParameterIsTheDriversRecordAndTheMixStaysOurs)
{
    auto adapter = dcs::Runtime::Current()->AdapterAt(0);
    ASSERT_TRUE(adapter);
    dcs::StudioState& studio = adapter->Studio();
    const UINT echo = dcs::EffectTypeNumber(KIVA_EFFECT_ECHO);
    const dcs::EffectType& type = dcs::EffectTypes()[echo - 1];
    ASSERT_EQ(type.DriverFields, type.MixIndex());
    ASSERT_EQ(studio.LoadEffect(kSlot1, echo), S_OK);
    UINT loads = 0;
    studio.Effect(kSlot1, &loads);

    // Each of the driver's properties in turn, to a value inside its range other than the default.
    for (UINT n = 0; n < type.DriverFields; ++n) {
        SCOPED_TRACE(type.Params[n].Name);
        const dcs::EffectParam& param = type.Params[n];
        const DWORD word = dcs::ParamWord(param, param.Default == param.Max ? param.Min : param.Max);
        ASSERT_EQ(studio.SetParams(kSlot1, echo, loads, {{n, word}}, false), S_OK);
        EXPECT_EQ(SlotValue<DWORD>(Client(), n + 2), word) << "property n is id n + 2";
        const auto record = adapter->DriverSlotParams(1, echo);
        ASSERT_TRUE(record);
        EXPECT_EQ((*record)[n], word);
    }
    // The mix has no driver property: the record is unchanged by it.
    const auto before = adapter->DriverSlotParams(1, echo);
    ASSERT_EQ(studio.SetParams(kSlot1, echo, loads, {{type.MixIndex(), dcs::ParamWord(type.Params.back(), 50.0f)}},
                               false),
              S_OK);
    EXPECT_EQ(adapter->DriverSlotParams(1, echo), before);
}

// A console thread changes slot 1's echo and return every few periods while this thread renders a voice and
// the server thread runs: at the end the server's words are the driver's.
TEST_F(DriverBackedTest, SlotChangesBesideTheRenderThreadEndAgreeing)
{
    auto adapter = dcs::Runtime::Current()->AdapterAt(0);
    ASSERT_TRUE(adapter);
    dcs::StudioState& studio = adapter->Studio();
    const UINT echo = dcs::EffectTypeNumber(KIVA_EFFECT_ECHO);
    const dcs::EffectParam& delay = dcs::EffectTypes()[echo - 1].Params[0];
    ASSERT_EQ(studio.LoadEffect(kSlot1, echo), S_OK);
    UINT loads = 0;
    studio.Effect(kSlot1, &loads);

    HANDLE pin = streams_.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(pin, nullptr);
    QueuedWrite write(pin, Stereo(Tone(48000, 440.0, 0.2)));
    streams_.Run(pin);
    std::thread console([&] {
        for (int i = 0; i < 100; ++i) {
            const float value = delay.Min + (delay.Max - delay.Min) * static_cast<float>(i % 10) / 10.0f;
            EXPECT_EQ(studio.SetParams(kSlot1, echo, loads, {{0, dcs::ParamWord(delay, value)}}, false), S_OK);
            const float level = -static_cast<float>(i % 20);
            DWORD raw;
            std::memcpy(&raw, &level, sizeof raw);
            EXPECT_EQ(studio.Set(kSlot1, dcs::kHostVolume, raw), S_OK);
        }
    });
    streams_.RunPeriods(200);
    console.join();
    streams_.Close(pin);
    write.Join();

    DWORD word = 0;
    ASSERT_EQ(studio.GetParam(kSlot1, echo, loads, 0, &word), S_OK);
    const auto record = adapter->DriverSlotParams(1, echo);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)[0], word);
    DWORD level = 0;
    ASSERT_EQ(studio.Get(kSlot1, dcs::kHostVolume, &level), S_OK);
    float db;
    std::memcpy(&db, &level, sizeof db);
    EXPECT_EQ(adapter->DriverSlotVolume(1), std::lround(db * 100));
}

// Another program sets the echo's delay in slot 1 through KS: the server's poll takes it, raises 2080 for it
// and reads it back.
TEST_F(DriverBackedTest, AnotherProgramsEffectParameterIsHeardAndReadBack)
{
    auto adapter = dcs::Runtime::Current()->AdapterAt(0);
    ASSERT_TRUE(adapter);
    dcs::StudioState& studio = adapter->Studio();
    const UINT echo = dcs::EffectTypeNumber(KIVA_EFFECT_ECHO);
    const dcs::EffectParam& delay = dcs::EffectTypes()[echo - 1].Params[0];
    ASSERT_EQ(studio.LoadEffect(kSlot1, echo), S_OK);
    UINT loads = 0;
    studio.Effect(kSlot1, &loads);
    DcsTest::Drain();
    auto* sink = new RecordingSink;
    Advise(device_, sink);

    const DWORD word = dcs::ParamWord(delay, delay.Max);
    ASSERT_NE(word, dcs::ParamDefault(delay));
    KSP_NODE property{{ORBPROPERTYID_ORB50_FXSlot1, 2, KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY},
                      FindNode(Client(), KSNODETYPE_3D_EFFECTS), 0};
    DWORD bytes = 0;
    ASSERT_TRUE(DeviceIoControl(Client(), IOCTL_KS_PROPERTY, &property, sizeof property, const_cast<DWORD*>(&word),
                                sizeof word, &bytes, nullptr));
    adapter->Poll();
    DcsTest::Drain();

    DWORD back = 0;
    ASSERT_EQ(studio.GetParam(kSlot1, echo, loads, 0, &back), S_OK);
    EXPECT_EQ(back, word);
    const std::vector<Heard> heard = sink->Events();
    EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                            [](const Heard& h) {
                                return h.Event == KIVASPI_EVENT_EFFECT_PARAMETER && h.P1 == KIVA_P1_PARAMETER;
                            }),
              1);
    // Read once: the next poll finds nothing new.
    sink->Clear();
    adapter->Poll();
    DcsTest::Drain();
    EXPECT_TRUE(sink->Events().empty());
    sink->Release();
}

namespace {

// The reverb record of slot 0 as another client reads it whole.
std::array<DWORD, ReverbRecordFieldCount> ReverbRecordOfSlot0(HANDLE filter)
{
    KSP_NODE property{{ORBPROPERTYID_ORB50_FXSlot0, 1, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY},
                      FindNode(filter, KSNODETYPE_3D_EFFECTS), 0};
    std::array<DWORD, ReverbRecordFieldCount> words{};
    DWORD bytes = 0;
    EXPECT_TRUE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &property, sizeof property, words.data(), sizeof words,
                                &bytes, nullptr));
    EXPECT_EQ(bytes, sizeof words);
    return words;
}

DWORD FloatWord(float value)
{
    DWORD raw;
    std::memcpy(&raw, &value, sizeof raw);
    return raw;
}

} // namespace

// Every reverb parameter the Studio offers is a word or a flag of the driver's reverb record in slot 0.
TEST_F(DriverBackedTest, TheReverbsParametersAreTheDriversRecord)
{
    auto adapter = dcs::Runtime::Current()->AdapterAt(0);
    ASSERT_TRUE(adapter);
    dcs::StudioState& studio = adapter->Studio();
    const UINT reverb = dcs::EffectTypeNumber(KIVA_EFFECT_REVERB);
    const dcs::EffectType& type = dcs::EffectTypes()[reverb - 1];
    ASSERT_EQ(dcs::ReverbPlaces().size(), type.MixIndex());
    ASSERT_EQ(studio.LoadEffect(0, reverb), S_OK);
    UINT loads = 0;
    studio.Effect(0, &loads);

    for (UINT n = 0; n < type.MixIndex(); ++n) {
        SCOPED_TRACE(type.Params[n].Name);
        const dcs::EffectParam& param = type.Params[n];
        const dcs::ReverbPlace place = dcs::ReverbPlaces()[n];
        const DWORD word = dcs::ParamWord(param, param.Default == param.Max ? param.Min : param.Max);
        const std::array<DWORD, ReverbRecordFieldCount> before = ReverbRecordOfSlot0(Client());
        ASSERT_EQ(studio.SetParams(0, reverb, loads, {{n, word}}, false), S_OK);
        const std::array<DWORD, ReverbRecordFieldCount> after = ReverbRecordOfSlot0(Client());
        if (place.FlagBit < 0) {
            EXPECT_EQ(after[place.Word], word);
        } else {
            EXPECT_EQ((after[ReverbFieldFlags] >> place.FlagBit) & 1, word);
            EXPECT_EQ(after[ReverbFieldFlags] | (1u << place.FlagBit), before[ReverbFieldFlags] | (1u << place.FlagBit))
                << "the other flags stay";
        }
        const auto record = adapter->DriverSlotParams(0, reverb);
        ASSERT_TRUE(record);
        EXPECT_EQ((*record)[n], word);
    }
}

// Another program sets the reverb's decay time in slot 0: the poll takes it as the Studio's parameter.
TEST_F(DriverBackedTest, AnotherProgramsReverbValueIsReadBack)
{
    auto adapter = dcs::Runtime::Current()->AdapterAt(0);
    ASSERT_TRUE(adapter);
    dcs::StudioState& studio = adapter->Studio();
    const UINT reverb = dcs::EffectTypeNumber(KIVA_EFFECT_REVERB);
    ASSERT_EQ(studio.LoadEffect(0, reverb), S_OK);
    UINT loads = 0;
    studio.Effect(0, &loads);
    UINT decay = 0;
    while (dcs::ReverbPlaces()[decay].Word != ReverbFieldDecayTime) ++decay;

    const DWORD word = FloatWord(7.5f);
    KSP_NODE property{{ORBPROPERTYID_ORB50_FXSlot0, ReverbFieldDecayTime + 2, KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY},
                      FindNode(Client(), KSNODETYPE_3D_EFFECTS), 0};
    DWORD bytes = 0;
    ASSERT_TRUE(DeviceIoControl(Client(), IOCTL_KS_PROPERTY, &property, sizeof property, const_cast<DWORD*>(&word),
                                sizeof word, &bytes, nullptr));
    adapter->Poll();
    DWORD back = 0;
    ASSERT_EQ(studio.GetParam(0, reverb, loads, decay, &back), S_OK);
    EXPECT_EQ(back, word);
}

// The console's slot volume is its two channel levels and its mute their two mutes: the driver's one return
// takes the louder channel that is heard, on top of the slot's own level, and is silent once both are muted.
TEST_F(DriverBackedTest, ASlotsChannelLevelsAndMutesAreItsReturn)
{
    auto adapter = dcs::Runtime::Current()->AdapterAt(0);
    ASSERT_TRUE(adapter);
    dcs::StudioState& studio = adapter->Studio();
    ASSERT_EQ(studio.LoadEffect(kSlot1, dcs::EffectTypeNumber(KIVA_EFFECT_ECHO)), S_OK);
    const struct {
        UINT Word;
        DWORD Raw;
        LONG Millibels;
    } steps[] = {
        {dcs::kHostLevelLeft, FloatWord(-6.0f), 0},      {dcs::kHostLevelRight, FloatWord(-6.0f), -600},
        {dcs::kHostLevelRight, FloatWord(-3.0f), -300},  {dcs::kHostMuteRight, 1, -600},
        {dcs::kHostMuteLeft, 1, -10000},                 {dcs::kHostMuteRight, 0, -300},
        {dcs::kHostVolume, FloatWord(-2.0f), -500},      {dcs::kHostMuteLeft, 0, -500},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Word);
        ASSERT_EQ(studio.Set(kSlot1, step.Word, step.Raw), S_OK);
        EXPECT_EQ(SlotValue<LONG>(Client(), kSlotVolumeId), step.Millibels);
    }
}

// The effect's switch and its mix reach the slot's return: off is silent, a mix of m % returns m % of the
// effect's output on top of the slot's level.
TEST_F(DriverBackedTest, TheEffectsSwitchAndMixAreTheSlotsReturn)
{
    auto adapter = dcs::Runtime::Current()->AdapterAt(0);
    ASSERT_TRUE(adapter);
    dcs::StudioState& studio = adapter->Studio();
    const UINT echo = dcs::EffectTypeNumber(KIVA_EFFECT_ECHO);
    const dcs::EffectType& type = dcs::EffectTypes()[echo - 1];
    ASSERT_EQ(studio.LoadEffect(kSlot1, echo), S_OK);
    UINT loads = 0;
    studio.Effect(kSlot1, &loads);
    ASSERT_EQ(studio.Set(kSlot1, dcs::kHostVolume, FloatWord(-6.0f)), S_OK);

    ASSERT_EQ(studio.SwitchEffect(kSlot1, echo, loads, false), S_OK);
    EXPECT_EQ(SlotValue<LONG>(Client(), kSlotVolumeId), -10000);
    ASSERT_EQ(studio.Set(kSlot1, dcs::kHostVolume, FloatWord(-3.0f)), S_OK);
    EXPECT_EQ(SlotValue<LONG>(Client(), kSlotVolumeId), -10000) << "a level change keeps an effect that is off silent";
    ASSERT_EQ(studio.SwitchEffect(kSlot1, echo, loads, true), S_OK);
    EXPECT_EQ(SlotValue<LONG>(Client(), kSlotVolumeId), -300);

    const struct {
        float Mix;
        LONG Millibels;
    } cases[] = {{50.0f, -902}, {10.0f, -2300}, {100.0f, -300}, {0.0f, -10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Mix);
        ASSERT_EQ(studio.SetParams(kSlot1, echo, loads, {{type.MixIndex(), dcs::ParamWord(type.Params.back(), c.Mix)}},
                                   false),
                  S_OK);
        EXPECT_EQ(SlotValue<LONG>(Client(), kSlotVolumeId), c.Millibels);
    }
    // A new load is on with its full mix: the slot's level again.
    ASSERT_EQ(studio.LoadEffect(kSlot1, dcs::EffectTypeNumber(KIVA_EFFECT_CHORUS)), S_OK);
    EXPECT_EQ(SlotValue<LONG>(Client(), kSlotVolumeId), -300);
}

namespace {

// The first client voice pin of the filter.
CVoicePin* FirstVoicePin(CFilterContext& filter)
{
    CPtrListIterator walk(&filter.VoicePins());
    PVOID item = nullptr;
    return walk.Next(&item, nullptr) ? static_cast<CVoicePin*>(static_cast<CClientStream*>(item)) : nullptr;
}

} // namespace

// A click through slot 1's echo, loaded and set through the server, comes back at the card as the echo's
// tap: at the delay its parameter gives, 6 dB lower at a -6 dB return, moved by a new delay, and gone while
// the slot is muted or empty. The voice's send to slot 1 is opened on the pin itself.
TEST_F(DriverBackedTest, AClickComesBackAsTheEchosTapAtTheCard)
{
    auto adapter = dcs::Runtime::Current()->AdapterAt(0);
    ASSERT_TRUE(adapter);
    dcs::StudioState& studio = adapter->Studio();
    const UINT echo = dcs::EffectTypeNumber(KIVA_EFFECT_ECHO);
    const dcs::EffectType& type = dcs::EffectTypes()[echo - 1];
    HANDLE pin = streams_.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(pin, nullptr);
    CVoicePin* voice = FirstVoicePin(*image_.Filter());
    ASSERT_NE(voice, nullptr);
    voice->VoiceParams.Levels.SetSendLevel(1, 0);
    // Segments of whole periods, half a second or a little more; a click opens those marked.
    const size_t period = streams_.PeriodFrames();
    const size_t kSegment = (24000 + period - 1) / period * period;
    const bool clicks[] = {false, true, true, false, true, true, true};
    std::vector<double> samples(kSegment * std::size(clicks), 0.0);
    for (size_t s = 0; s < std::size(clicks); ++s)
        if (clicks[s]) samples[s * kSegment] = 0.25;
    QueuedWrite write(pin, Stereo(samples));
    streams_.Run(pin);
    const auto segment = [&] { streams_.RunPeriods(static_cast<ULONG>(kSegment / period)); };
    // Loaded once the voice plays: an effect loaded into a slot before the first voice opened stays unheard.
    ASSERT_EQ(studio.LoadEffect(kSlot1, echo), S_OK);
    UINT loads = 0;
    studio.Effect(kSlot1, &loads);
    // One tap a channel (spread -1 puts the delay's tap on the right), no feedback, no damping.
    const auto word = [&](UINT n, float value) { return std::pair{n, dcs::ParamWord(type.Params[n], value)}; };
    ASSERT_EQ(studio.SetParams(kSlot1, echo, loads, {word(0, 0.1f), word(2, 0.0f), word(3, 0.0f), word(4, -1.0f)}, false),
              S_OK);
    segment();  // settling
    segment();  // 0 dB
    ASSERT_EQ(studio.Set(kSlot1, dcs::kHostVolume, FloatWord(-6.0f)), S_OK);
    segment();  // -6 dB
    ASSERT_EQ(studio.Set(kSlot1, dcs::kHostVolume, FloatWord(0.0f)), S_OK);
    ASSERT_EQ(studio.SetParams(kSlot1, echo, loads, {word(0, 0.05f)}, false), S_OK);
    segment();  // the taps cross-fade to the new delay
    segment();  // 50 ms
    ASSERT_EQ(studio.Set(kSlot1, dcs::kHostMute, 1), S_OK);
    segment();  // muted
    ASSERT_EQ(studio.Set(kSlot1, dcs::kHostMute, 0), S_OK);
    ASSERT_EQ(studio.LoadEffect(kSlot1, 0), S_OK);
    segment();  // empty
    streams_.Close(pin);
    write.Join();

    const std::vector<double> right = streams_.Sink()->Channel(1);
    ASSERT_GE(right.size(), kSegment * std::size(clicks));
    // The largest magnitude near a frame of a segment, counted from its click as the card plays it.
    const auto peak = [&](size_t s, size_t offset) {
        const size_t at = s * kSegment + kLimiterDelay + offset;
        double most = 0;
        for (size_t i = at - 4; i <= at + 4; ++i) most = std::max(most, std::abs(right[i]));
        return most;
    };
    const double dry = peak(1, 0);
    ASSERT_GT(dry, 0.2) << "the click itself";
    const double tap0 = peak(1, 4800), tap6 = peak(2, 4800);
    ASSERT_GT(tap0, 0.01) << "the tap at 100 ms";
    EXPECT_NEAR(20 * std::log10(tap6 / tap0), -6.0, 0.1);
    EXPECT_NEAR(peak(4, 2400), tap0, tap0 * 0.02) << "the tap moved to 50 ms";
    EXPECT_LT(peak(4, 4800), tap0 * 1e-3) << "none left at 100 ms";
    EXPECT_LT(peak(5, 2400), tap0 * 1e-3) << "muted";
    EXPECT_LT(peak(6, 2400), tap0 * 1e-3) << "unloaded";
}

namespace {

constexpr ULONG kSlotDefaultSendId = 0x10008;
constexpr UINT kWaveHost = dcs::kSlotCount;  // the wave source follows the four slots
constexpr UINT kLineInHost = kWaveHost + 1;

// What another client sets on slot 1's version-5 set.
void SetSlotValue(HANDLE filter, ULONG id, void* value, ULONG size)
{
    KSP_NODE property{{ORBPROPERTYID_ORB50_FXSlot1, id, KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY},
                      FindNode(filter, KSNODETYPE_3D_EFFECTS), 0};
    DWORD bytes = 0;
    EXPECT_TRUE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &property, sizeof property, value, size, &bytes, nullptr));
}

} // namespace

// The wave source's sends are the driver's send levels of client voices to each slot: a voice already open
// takes a new one at once. An input's send stays the server's: the driver's sends keep their values.
TEST_F(DriverBackedTest, TheWaveSourcesSendsAreTheSendsOfClientVoices)
{
    auto adapter = dcs::Runtime::Current()->AdapterAt(0);
    ASSERT_TRUE(adapter);
    dcs::StudioState& studio = adapter->Studio();
    ASSERT_EQ(dcs::StudioObjects()[kWaveHost].Kind, dcs::StudioKind::Wave);
    ASSERT_EQ(dcs::StudioObjects()[kLineInHost].Kind, dcs::StudioKind::Input);
    HANDLE pin = streams_.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(pin, nullptr);
    CVoicePin* voice = FirstVoicePin(*image_.Filter());
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(SlotValue<LONG>(Client(), kSlotDefaultSendId), -10000) << "silent until the Studio sends";

    const struct {
        float Db;
        LONG Millibels;
    } cases[] = {{-6.0f, -600}, {0.0f, 0}, {-12.5f, -1250}, {-100.0f, -10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Db);
        ASSERT_EQ(studio.Set(kWaveHost, dcs::kHostSend1 + 1, FloatWord(c.Db)), S_OK);
        EXPECT_EQ(SlotValue<LONG>(Client(), kSlotDefaultSendId), c.Millibels);
        EXPECT_EQ(adapter->DriverVoiceSend(1), c.Millibels);
        EXPECT_EQ(voice->VoiceParams.Levels.SendLevel[1], c.Millibels);
    }
    ASSERT_EQ(studio.Set(kWaveHost, dcs::kHostSend1 + 1, FloatWord(-3.0f)), S_OK);
    ASSERT_EQ(studio.Set(kLineInHost, dcs::kHostSend1 + 1, FloatWord(-20.0f)), S_OK);
    DWORD back = 0;
    ASSERT_EQ(studio.Get(kLineInHost, dcs::kHostSend1 + 1, &back), S_OK);
    EXPECT_EQ(back, FloatWord(-20.0f));
    EXPECT_EQ(adapter->DriverVoiceSend(1), -300) << "an input's send is not the driver's";
    EXPECT_EQ(voice->VoiceParams.Levels.SendLevel[1], -300);
    for (UINT slot : {0u, 2u, 3u}) EXPECT_EQ(adapter->DriverVoiceSend(slot), -10000);
    streams_.Close(pin);
}

// The stored Studio setup (slot 1's echo and the wave source's send to it) is the driver's again when the
// server starts, before any client plays: a click in the first period a client writes comes back as the
// echo's tap at its delay.
TEST_F(DriverBackedTest, AStoredEchoAndSendAreHeardFromTheFirstPeriodAfterARestart)
{
    const UINT echo = dcs::EffectTypeNumber(KIVA_EFFECT_ECHO);
    {
        auto adapter = dcs::Runtime::Current()->AdapterAt(0);
        ASSERT_TRUE(adapter);
        dcs::StudioState& studio = adapter->Studio();
        const dcs::EffectType& type = dcs::EffectTypes()[echo - 1];
        ASSERT_EQ(studio.LoadEffect(kSlot1, echo), S_OK);
        UINT loads = 0;
        studio.Effect(kSlot1, &loads);
        // One tap on the right at 100 ms, no feedback, no damping.
        const auto word = [&](UINT n, float value) { return std::pair{n, dcs::ParamWord(type.Params[n], value)}; };
        ASSERT_EQ(studio.SetParams(kSlot1, echo, loads, {word(0, 0.1f), word(2, 0.0f), word(3, 0.0f), word(4, -1.0f)},
                                   false),
                  S_OK);
        ASSERT_EQ(studio.Set(kWaveHost, dcs::kHostSend1 + 1, FloatWord(0.0f)), S_OK);
    }
    device_->Release();
    device_ = nullptr;
    server_->Release();
    server_ = nullptr;
    ASSERT_EQ(dcs::Runtime::Current(), nullptr);
    // While no server runs another client empties the slot and silences the send.
    GUID none = GUID_NULL;
    SetSlotValue(Client(), kSlotEffectId, &none, sizeof none);
    LONG silent = -10000;
    SetSlotValue(Client(), kSlotDefaultSendId, &silent, sizeof silent);
    ASSERT_EQ(SlotValue<GUID>(Client(), kSlotEffectId), GUID_NULL);

    server_ = OpenServer();
    device_ = FirstDevice(server_);
    EXPECT_EQ(SlotValue<GUID>(Client(), kSlotEffectId), ORB_EffectGuids[5]);
    EXPECT_EQ(SlotValue<LONG>(Client(), kSlotDefaultSendId), 0);
    ASSERT_EQ(FirstVoicePin(*image_.Filter()), nullptr) << "no client played before";

    HANDLE pin = streams_.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(pin, nullptr);
    const size_t period = streams_.PeriodFrames();
    const size_t kClick = period / 2;  // inside the client's first period
    const size_t kFrames = (kClick + 6000 + period - 1) / period * period;
    std::vector<double> samples(kFrames, 0.0);
    samples[kClick] = 0.25;
    QueuedWrite write(pin, Stereo(samples));
    streams_.Run(pin);
    streams_.RunPeriods(static_cast<ULONG>(kFrames / period));
    streams_.Close(pin);
    write.Join();

    const std::vector<double> right = streams_.Sink()->Channel(1);
    ASSERT_GE(right.size(), kClick + kLimiterDelay + 4800 + 8);
    const auto peak = [&](size_t from, size_t to) {
        double most = 0;
        for (size_t i = from; i <= to; ++i) most = std::max(most, std::abs(right[i]));
        return most;
    };
    const size_t click = kClick + kLimiterDelay;
    ASSERT_GT(peak(click - 4, click + 4), 0.2) << "the click itself";
    const double tap = peak(click + 4800 - 4, click + 4800 + 4);
    EXPECT_GT(tap, 0.01) << "the echo's tap";
    EXPECT_LT(peak(click + 200, click + 4800 - 100), tap * 1e-3) << "nothing between the click and its tap";
}
