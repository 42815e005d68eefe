// The maker's control sets while the driver plays: values reach the output chain's nodes and the output
// stream, measured at the simulated card.
#include "driver/control/control_sets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "driver/effects/bass_node.h"
#include "driver/effects/equalizer_node.h"
#include "driver/effects/glintizer_node.h"
#include "driver/interface/driver_property_sets.h"
#include "rig/testing/control_client.h"
#include "rig/testing/driver_streams.h"

namespace {

using driver_streams::kLimiterDelay;

using namespace control_client;
using driver_streams::ToneAmplitude;

// The Win32 error a client gets from DeviceIoControl when a handler answers STATUS_UNSUCCESSFUL.
const DWORD kRefusedStatus = ErrorOf(STATUS_UNSUCCESSFUL);

// Starts one driver per test with all capabilities on. The members are constructed in the order
// they are declared, so the clock and the capability table exist before the driver image and are
// destroyed after it.
class ControlSetsPlayTest : public ::testing::Test {
protected:
    explicit ControlSetsPlayTest(CardConfig config = {}) : image(std::move(config)) {}
    // The start is here and not in the constructor, because a virtual call from a base constructor
    // would not reach a derived BeforeStart. That hook has to run first, since it writes
    // configuration the driver is started with.
    void SetUp() override
    {
        BeforeStart();
        image.Start();
        filter = image.Filter();
        handle = image.Handle();
    }
    virtual void BeforeStart() {}

    kernel_host::ManualClockScope manual;
    CapabilityTable capabilities{AllOn()};
    DriverImage image;
    driver_streams::Streams streams{image};
    // Filter and handle are null until SetUp has started the image, so BeforeStart must not use
    // them.
    CFilterContext* filter = nullptr;
    HANDLE handle = nullptr;
};

TEST_F(ControlSetsPlayTest, APreampSetBetweenPeriodsLowersATonePreciselyFromTheSecondPeriodOn)
{
    // The equaliser is off by default; without this the preamp would have no part in the played
    // tone.
    ASSERT_EQ(Set(handle, ORVPROPSETID_Equaliser, 0, 1).Error, 0u);
    HANDLE pin = streams.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(pin, nullptr);
    ASSERT_NE(filter->EqualizerNode(), nullptr);
    constexpr ULONG kFrames = 48000;
    constexpr double kAmplitude = 0.25;
    // One second of a 1 kHz tone at a quarter of full scale, the same on both channels. The peak
    // is about 8192 of 32767, far below clipping.
    QueuedWrite write(pin, Frames16(kFrames, 2, [](ULONG, ULONG i) {
        return static_cast<int16_t>(std::lround(kAmplitude * 32767 * std::sin(2 * M_PI * 1000.0 * i / 48000.0)));
    }));
    streams.Run(pin);
    streams.RunPeriods(60);
    // Levels are in hundredths of a dB, so -600 is -6 dB, a factor of about 0.501.
    ASSERT_EQ(Set(handle, ORVPROPSETID_Equaliser, 2, -600).Error, 0u);
    streams.RunPeriods(60);

    // Blocks of one driver period each, as the limiter's delay places them at the card.
    const ULONG period = streams.PeriodFrames();
    // Cutting starts after the limiter's delay, so each block holds the output of exactly one
    // driver period. Without that offset every block would mix two periods, and the ramp would
    // spread over two blocks.
    const std::vector<double> played = streams.Sink()->Channel(0);
    const size_t blocks = (played.size() - kLimiterDelay) / period;
    ASSERT_GE(blocks, 100u);
    std::vector<double> level(blocks);
    for (size_t b = 0; b < blocks; ++b) {
        const size_t begin = kLimiterDelay + b * period;
        level[b] = ToneAmplitude(played, begin, begin + period, 1000.0, 48000.0);
    }
    // A steady block long before the change is the reference; the first block that differs is the ramp.
    const double reference = level[30];
    EXPECT_NEAR(reference, kAmplitude, 0.002) << "a flat equaliser passes the tone";
    // The changed period is searched for, not computed: the first block more than 0.05 dB away
    // from block 30. Block 30 is usable as the reference because the preamp is set only after 60
    // periods.
    size_t ramp = 31;
    while (ramp < blocks && std::abs(20 * std::log10(level[ramp] / reference)) < 0.05) ++ramp;
    // The loop below reads up to block ramp + 19, so enough blocks have to follow the ramp.
    ASSERT_LT(ramp, blocks - 20) << "the preamp never took effect";
    // The ramp block itself is left out, since the gain is still moving in it. The 19 blocks after
    // it have to be at the full -6 dB already.
    for (size_t b = ramp + 1; b < ramp + 20; ++b)
        EXPECT_NEAR(20 * std::log10(level[b] / reference), -6.00, 0.05) << "block " << b - ramp << " after the ramp";
    streams.Close(pin);
    write.Join();
}

TEST_F(ControlSetsPlayTest, ValuesSetBeforeTheFirstStreamAreInTheNodesWhenTheGraphIsBuilt)
{
    // These sets are sent while no stream is open. The driver can only store them, and opening the
    // first pin has to carry them into the new nodes.
    ASSERT_EQ(Set(handle, ORVPROPSETID_Equaliser, 0, 1).Error, 0u);
    ASSERT_EQ(Set(handle, ORVPROPSETID_Equaliser, 2, -1200).Error, 0u);
    ASSERT_EQ(Set(handle, ORVPROPSETID_BassBoost, 0, 1).Error, 0u);
    ASSERT_EQ(Set(handle, ORVPROPSETID_BassBoost, 1, 600).Error, 0u);
    ASSERT_EQ(Set(handle, ORVPROPSETID_BassBoost, 2, 150).Error, 0u);
    ASSERT_EQ(Set(handle, ORVPROPSETID_Glintizer, 0, 1).Error, 0u);
    ASSERT_EQ(Set(handle, ORVPROPSETID_Glintizer, 1, 90).Error, 0u);
    EXPECT_EQ(filter->EqualizerNode(), nullptr) << "no graph yet: only the stored values change";

    HANDLE pin = streams.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(pin, nullptr);
    CEqualizerNode* eq = filter->EqualizerNode();
    CBassNode* bass = filter->BassNode();
    CGlintizerNode* glintizer = filter->GlintizerNode();
    ASSERT_TRUE(eq && bass && glintizer);
    EXPECT_EQ(eq->Enabled.load(), 1);
    // The factor 0.0005 is 1 / (100 x 20): hundredths of a dB to dB, then dB to an amplitude
    // exponent. -1200 gives 10^-0.6, about 0.251, and the boost's 600 below gives 10^0.3, about
    // 1.995.
    EXPECT_FLOAT_EQ(eq->Channels[0].Preamp.Target.load(), std::pow(10.0f, -1200 * 0.0005f));
    EXPECT_EQ(bass->BoostEnabled.load(), 1);
    EXPECT_FLOAT_EQ(bass->BoostGain.load(), std::pow(10.0f, 600 * 0.0005f));
    EXPECT_EQ(bass->BoostFrequency.load(), 150);
    EXPECT_EQ(glintizer->Enabled.load(), 1);
    // 90 percent is a valid setting, but the node works with at most 75. The cap applies only on
    // the way into the node, so the stored and persisted value stays 90.
    EXPECT_EQ(glintizer->Amount.load(), 75u) << "the node's cap";

    // While the graph exists a change goes straight to the node; the client still reads what it set.
    ASSERT_EQ(Set(handle, ORVPROPSETID_Glintizer, 1, 40).Error, 0u);
    EXPECT_EQ(glintizer->Amount.load(), 40u);
    // Going from 40 back to 90 shows that the cap also holds for a live change, not only when the
    // graph is built.
    ASSERT_EQ(Set(handle, ORVPROPSETID_Glintizer, 1, 90).Error, 0u);
    EXPECT_EQ(glintizer->Amount.load(), 75u);
    LONG percent = 0;
    ASSERT_EQ(Get(handle, ORVPROPSETID_Glintizer, 1, &percent).Error, 0u);
    EXPECT_EQ(percent, 90);
    EXPECT_EQ(Persisted(image, u"GlintizerPercentage"), 90);
    ASSERT_EQ(Set(handle, ORVPROPSETID_BassBoost, 0, 0).Error, 0u);
    EXPECT_EQ(bass->BoostEnabled.load(), 0);
    // Band 5 is addressed by its index. The solver's wish only has to leave 0 dB here.
    ASSERT_EQ(Set(handle, ORVPROPSETID_Equaliser, 1, 1200, 5u).Error, 0u);
    EXPECT_NE(eq->Solver.WantedDb[5], 0.0) << "the band reached the node";
}

// A card that plays 5.1: the speaker mask decides what the streams' channels become.
class SurroundControlTest : public ControlSetsPlayTest {
protected:
    // The surround card is what lets the output run with six channels while the speaker mask is
    // still stereo.
    SurroundControlTest() : ControlSetsPlayTest(SurroundCard()) {}
};

// The data format header and the extensible wave format lie back to back, as one block the pin is
// opened with. BuildWaveDataFormat has to report exactly this size.
struct ExtensibleFormat {
    KSDATAFORMAT DataFormat;
    WAVEFORMATEXTENSIBLE WaveFormatExt;
};

TEST_F(SurroundControlTest, FivePointOneSetWhilePlayingGivesSixChannelsAtTheSink)
{
    ExtensibleFormat format{};
    ASSERT_EQ(BuildWaveDataFormat(CardFormat{KSDATAFORMAT_SUBTYPE_PCM, 6, 0x3F, 16, 16, 48000, true}, &format,
                                  sizeof(format)),
              sizeof(format));
    HANDLE pin = streams.Open(format);
    ASSERT_NE(pin, nullptr);
    // The hardware stream has six channels from the start. The mask change later alters only what
    // is put into them, so the stream need not be reopened.
    EXPECT_EQ(filter->OutputStream()->HardwareSampleFormat.Channels, 6u);
    ClientEvent speakers;
    ASSERT_EQ(speakers.Enable(handle, ORVPROPSETID_Speakers, 0).Error, 0u);
    constexpr ULONG kFrames = 24000;
    // Each channel carries its own constant, 1000 for channel 0 up to 6000 for channel 5, so a
    // swapped or mixed channel shows in a single frame.
    QueuedWrite write(pin, Frames16(kFrames, 6, [](ULONG c, ULONG) { return static_cast<int16_t>((c + 1) * 1000); }));
    streams.Run(pin);
    streams.RunPeriods(40);
    const size_t before = streams.Sink()->Frames();
    EXPECT_EQ(streams.Sink()->Channel(4)[before - 1], 0.0) << "a stereo layout leaves the back speakers silent";

    ASSERT_EQ(Set(handle, ORVPROPSETID_Speakers, 0, 0x3F).Error, 0u);
    EXPECT_EQ(speakers.Taken(), 1);
    // The running node takes the new mask at once, before another period is played.
    EXPECT_EQ(filter->OutputStream()->Node.InputFormat.ChannelMask, 0x3Fu);
    streams.RunPeriods(40);
    // The last frame is compared, when the periods around the mask change have long passed. The
    // values have to match exactly: channel 4 is 5000 / 32768, with no gain or mixing on the way.
    const size_t after = streams.Sink()->Frames() - 1;
    for (ULONG c = 0; c < 6; ++c)
        EXPECT_EQ(streams.Sink()->Channel(c)[after], (c + 1) * 1000.0 / 32768.0) << "card channel " << c;
    streams.Close(pin);
    write.Join();
}

TEST_F(SurroundControlTest, EightClientsSetBandsAndTheMaskWhileStreamsOpenAndClose)
{
    const KSDATAFORMAT_WAVEFORMATEX pcm = card_test::PcmFormat(2, 48000, 16);
    // This pin stays open for the whole test and keeps the graph alive, so the nodes checked at
    // the end are the ones that lived through all the sets.
    HANDLE kept = streams.Open(pcm);
    ASSERT_NE(kept, nullptr);
    std::vector<std::thread> clients;
    for (ULONG t = 0; t < 8; ++t)
        clients.emplace_back([this, t] {
            ClientEvent watcher;
            EXPECT_EQ(watcher.Enable(handle, ORVPROPSETID_Equaliser, 1, false, t).Error, 0u);
            for (ULONG round = 0; round < 40; ++round) {
                // Spreads the levels over -1200 to 1200 without a random source. For t = 3 and
                // round = 5: 291 + 155 = 446, which is below 2401, minus 1200 gives -754.
                const LONG level = static_cast<LONG>((t * 97 + round * 31) % 2401) - 1200;
                EXPECT_EQ(Set(handle, ORVPROPSETID_Equaliser, 1, level, (t + round) % 10).Error, 0u);
                // Each client sets the mask in every fourth round, ten times in all, alternating
                // between 5.1 and stereo. For t = 1, round 1 gives 0x3F and round 5 gives 0x3.
                if (round % 4 == t % 4) {
                    EXPECT_EQ(Set(handle, ORVPROPSETID_Speakers, 0, (round / 4 + t) % 2 ? 0x3F : 0x3).Error, 0u);
                }
            }
            // Each client takes its own entry off again; the check of the event lists at the end
            // relies on this.
            EXPECT_EQ(watcher.Disable(handle).Error, 0u);
        });
    // Meanwhile pins come and go on the main thread, so sets meet streams that are being built and
    // torn down.
    for (ULONG i = 0; i < 12; ++i) {
        HANDLE pin = streams.Open(pcm);
        EXPECT_NE(pin, nullptr);
        streams.Close(pin);
    }
    for (std::thread& client : clients) client.join();

    // Memory, registry and the nodes of the graph that lived throughout all hold the last value stored.
    CEqualizerNode* eq = filter->EqualizerNode();
    ASSERT_NE(eq, nullptr);
    for (ULONG band = 0; band < 10; ++band) {
        // Which thread stored last is not known, so no level is expected by value; the test asks
        // only that all places agree.
        const LONG stored = filter->State().Values.EqualiserBandLevel[band];
        const std::u16string name = u"EqualiserBandLevel[" + std::u16string(1, char16_t(u'0' + band)) + u"]";
        EXPECT_EQ(Persisted(image, name.c_str()), stored) << band;
        // The node treats levels from -49 to 49 hundredths as flat: 49 gives 0 dB, 50 gives 0.5
        // dB, and -754 gives -7.54 dB.
        EXPECT_NEAR(eq->Solver.WantedDb[band], std::abs(stored) <= 49 ? 0.0 : stored / 100.0, 1e-3) << band;
    }
    const ULONG mask = filter->State().Values.SpeakerConfiguration;
    EXPECT_EQ(Persisted(image, u"SpeakerConfiguration"), static_cast<LONG>(mask));
    EXPECT_EQ(filter->OutputStream()->Node.InputFormat.ChannelMask, mask);
    for (ULONG i = 0; i < CFilterContext::kEventLists; ++i) EXPECT_EQ(filter->EventList(i).GetCount(), 0u) << i;
}

// The equaliser mixer topology beside the voice topology.
class EqualiserTopologyTest : public ControlSetsPlayTest {
protected:
    // EQEnable has to be set before the driver starts; the tests of this class address their nodes
    // through the filter's equaliser node map.
    void BeforeStart() override { image.SetConfiguration(u"EQEnable", 1); }
    // Sends an audio property to one mixer node. The template index is turned into the filter's
    // own node index through the map, and the topology flag marks the request as meant for a node.
    Reply Node(ULONG templateNode, ULONG id, ULONG flags, LONG channel, void* value, ULONG size,
               ULONG propertySize = sizeof(KSNODEPROPERTY_AUDIO_CHANNEL))
    {
        KSNODEPROPERTY_AUDIO_CHANNEL property{
            {{KSPROPSETID_Audio, id, flags | KSPROPERTY_TYPE_TOPOLOGY}, filter->EqualiserNodeMap()[templateNode], 0},
            channel,
            0};
        std::vector<BYTE> bytes(sizeof(property));
        std::memcpy(bytes.data(), &property, sizeof(property));
        // The full property is 40 bytes. Cutting it to sizeof(KSP_NODE), 32 bytes, keeps the node
        // but drops the channel.
        bytes.resize(propertySize);
        return Send(handle, IOCTL_KS_PROPERTY, bytes, value, size);
    }
    Reply Volume(ULONG node, LONG volume, LONG channel = 0)
    {
        return Node(node, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_SET, channel, &volume, sizeof(volume));
    }
};

TEST_F(EqualiserTopologyTest, TheMixerVolumesSpanTheBandsAndTheAgcSwitchesTheEqualiser)
{
    ASSERT_NE(filter->EqualiserNodeMap(), nullptr);
    ClientEvent band9;
    ASSERT_EQ(band9.Enable(handle, ORVPROPSETID_Equaliser, 1, false, 9u).Error, 0u);
    // Node i is band 9 - i; 100 dB on the mixer is +20 dB on the band, 6159033 is flat.
    EXPECT_EQ(Volume(0, 0x640000).Error, 0u);
    // Mixer volumes are dB times 65536, so 0x640000 is 100 dB. The band follows as 10^(100/20) x
    // 0.0004 - 20 = 20 dB, stored as 2000, which is beyond the 1200 the maker's set accepts.
    LONG level = 0;
    ASSERT_EQ(Get(handle, ORVPROPSETID_Equaliser, 1, &level, 9u).Error, 0u);
    EXPECT_EQ(level, 2000);
    EXPECT_EQ(filter->EqualiserBandVolume(9), 0x640000u);
    EXPECT_FALSE(Persisted(image, u"EqualiserBandLevel[9]")) << "the mixer's band is not persisted";
    EXPECT_EQ(band9.Taken(), 0) << "nor announced";
    // 6159033 / 65536 is about 93.98 dB, a factor of 50000; times 0.0004 that is 20, and minus 20
    // leaves 0 dB.
    EXPECT_EQ(Volume(9, 6159033).Error, 0u);
    ASSERT_EQ(Get(handle, ORVPROPSETID_Equaliser, 1, &level, 0u).Error, 0u);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(Volume(4, 0x650000).Error, ErrorOf(STATUS_INVALID_PARAMETER)) << "above +20 dB";
    EXPECT_EQ(Volume(4, 0x600000, 1).Error, ErrorOf(STATUS_INVALID_PARAMETER)) << "channel 1";
    // Channel -1 is accepted like channel 0. The volume is the 96 dB whose band value is worked
    // out further down.
    EXPECT_EQ(Volume(4, 0x600000, -1).Error, 0u);
    LONG raw = 0;
    ASSERT_EQ(Node(4, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, 0, &raw, 4).Error, 0u);
    // The get returns the volume as it was set, not one computed back from the rounded band level.
    EXPECT_EQ(raw, 0x600000);

    std::vector<BYTE> description(72);
    ASSERT_EQ(Node(2, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_BASICSUPPORT, 0, description.data(), 72).Bytes, 72u);
    KSPROPERTY_STEPPING_LONG range;
    // The range follows the 40-byte description and the 16-byte members header. One step is
    // 0x10000, which is 1 dB.
    std::memcpy(&range, description.data() + 56, sizeof(range));
    EXPECT_EQ(range.SteppingDelta, 0x10000u);
    EXPECT_EQ(range.SignedMaximum, 0x640000);

    // The AGC: stored, and with a graph the equaliser follows it.
    HANDLE pin = streams.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(pin, nullptr);
    ASSERT_NE(filter->EqualizerNode(), nullptr);
    EXPECT_NEAR(filter->EqualizerNode()->Solver.WantedDb[9], 20.0, 1e-9);
    EXPECT_NEAR(filter->EqualizerNode()->Solver.WantedDb[0], 0.0, 1e-9);
    // 96 dB on node 4 is band 5 at round((10^(96/20) x 0.0004 - 20) x 100) = 524 hundredths of a dB.
    ASSERT_EQ(Get(handle, ORVPROPSETID_Equaliser, 1, &level, 5u).Error, 0u);
    EXPECT_EQ(level, 524);
    EXPECT_NEAR(filter->EqualizerNode()->Solver.WantedDb[5], 5.24, 1e-3) << "the graph took the band";
    LONG agc = 1;
    EXPECT_EQ(Node(10, KSPROPERTY_AUDIO_AGC, KSPROPERTY_TYPE_SET, 0, &agc, 4).Error, 0u);
    EXPECT_EQ(filter->EqualizerNode()->Enabled.load(), 1);
    agc = 2;
    EXPECT_EQ(Node(10, KSPROPERTY_AUDIO_AGC, KSPROPERTY_TYPE_SET, 3, &agc, 4).Error, ErrorOf(STATUS_INVALID_PARAMETER));
    agc = 0;
    EXPECT_EQ(Node(10, KSPROPERTY_AUDIO_AGC, KSPROPERTY_TYPE_SET, -1, &agc, 4).Error, 0u);
    EXPECT_EQ(filter->EqualizerNode()->Enabled.load(), 0);
    // Starts at 7, so a 0 can only have been written by the driver.
    LONG read = 7;
    EXPECT_EQ(Node(10, KSPROPERTY_AUDIO_AGC, KSPROPERTY_TYPE_GET, 0, &read, 4).Error, 0u);
    EXPECT_EQ(read, 0);
    KSPROPERTY_DESCRIPTION d{};
    ASSERT_EQ(Node(10, KSPROPERTY_AUDIO_AGC, KSPROPERTY_TYPE_BASICSUPPORT, 0, &d, sizeof(d)).Bytes, 40u);
    EXPECT_EQ(d.AccessFlags, ULONG(KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET));
    EXPECT_EQ(d.PropTypeSet.Set, KSPROPTYPESETID_General);
    EXPECT_EQ(d.PropTypeSet.Id, 11u);
}

// Each mixer node as a client meets it: basic support at 4, 40 and full size; short requests refused with
// nothing changed.
TEST_F(EqualiserTopologyTest, TheMixerNodesAnswerAtEachSizeAndShortRequestsChangeNothing)
{
    // One row per node kind, with both ends of the volume nodes. Size and Variant are what the
    // node's own description has to report.
    struct NodeCase {
        ULONG Node;
        ULONG Id;
        ULONG Size;     // of the whole description
        ULONG Variant;  // its property type
    };
    const NodeCase cases[] = {
        {0, KSPROPERTY_AUDIO_VOLUMELEVEL, 72, 3},
        {9, KSPROPERTY_AUDIO_VOLUMELEVEL, 72, 3},
        {10, KSPROPERTY_AUDIO_AGC, 40, 11},
    };
    const DWORD refused = ErrorOf(STATUS_UNSUCCESSFUL);
    for (const NodeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "node " << c.Node);
        // The buffer is larger than the longest description and filled with 0xEE, so a byte
        // written past the reported length is noticed.
        std::vector<BYTE> answer(80, 0xEE);
        EXPECT_EQ(Node(c.Node, c.Id, KSPROPERTY_TYPE_BASICSUPPORT, 0, answer.data(), 3).Error, refused);
        Reply reply = Node(c.Node, c.Id, KSPROPERTY_TYPE_BASICSUPPORT, 0, answer.data(), 4);
        ASSERT_EQ(reply.Error, 0u);
        EXPECT_EQ(reply.Bytes, 4u);
        ULONG access = 0;
        std::memcpy(&access, answer.data(), 4);
        EXPECT_EQ(access, ULONG(KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET));
        // For a volume node 40 gives only the head, while 72 and 80 give the whole 72 bytes. For
        // the AGC node the first two sizes are the same.
        for (ULONG size : {40u, c.Size, 80u}) {
            std::fill(answer.begin(), answer.end(), 0xEE);
            reply = Node(c.Node, c.Id, KSPROPERTY_TYPE_BASICSUPPORT, 0, answer.data(), size);
            ASSERT_EQ(reply.Error, 0u);
            EXPECT_EQ(reply.Bytes, size < c.Size ? 40u : c.Size);
            KSPROPERTY_DESCRIPTION d;
            std::memcpy(&d, answer.data(), sizeof(d));
            EXPECT_EQ(d.DescriptionSize, c.Size);
            EXPECT_EQ(d.PropTypeSet.Set, KSPROPTYPESETID_General);
            EXPECT_EQ(d.PropTypeSet.Id, c.Variant);
            // At most 72 bytes are reported, so this index stays inside the 80-byte buffer.
            EXPECT_EQ(answer[reply.Bytes], 0xEE) << "nothing past what is reported";
        }

        LONG before = 0x7E7E7E7E;
        ASSERT_EQ(Node(c.Node, c.Id, KSPROPERTY_TYPE_GET, 0, &before, 4).Error, 0u);
        LONG value = 0;
        reply = Node(c.Node, c.Id, KSPROPERTY_TYPE_GET, 0, &value, 3);
        EXPECT_EQ(reply.Error, refused);
        EXPECT_EQ(reply.Bytes, 0u);
        // The value differs from what the node holds, or a short set that went through would not
        // be seen in the comparison below.
        value = c.Id == KSPROPERTY_AUDIO_AGC ? 1 : 0x600000;
        EXPECT_EQ(Node(c.Node, c.Id, KSPROPERTY_TYPE_SET, 0, &value, 3).Error, refused) << "short value";
        EXPECT_EQ(Node(c.Node, c.Id, KSPROPERTY_TYPE_SET, 0, &value, 4, sizeof(KSP_NODE)).Error, refused)
            << "no channel";
        LONG after = 0x7E7E7E7E;
        ASSERT_EQ(Node(c.Node, c.Id, KSPROPERTY_TYPE_GET, 0, &after, 4).Error, 0u);
        EXPECT_EQ(after, before) << "nothing changed";
    }
    // Without an index, a 40-byte get returns all ten bands. All still flat means that no short
    // volume set got through to the equaliser either.
    LONG bands[10] = {};
    ASSERT_EQ(Get(handle, ORVPROPSETID_Equaliser, 1, bands, {}, sizeof(bands)).Error, 0u);
    for (LONG band : bands) EXPECT_EQ(band, 0);
}

// The reserved set is listed on the filter and refuses everything.
TEST_F(ControlSetsPlayTest, TheReservedSetRefusesEverything)
{
    LONG value = 1;
    EXPECT_EQ(Set(handle, ORVPROPSETID_Reserved, 0, value).Error, kRefusedStatus);
    std::vector<BYTE> answer(40);
    EXPECT_EQ(Basic(handle, ORVPROPSETID_Reserved, 0, answer).Error, kRefusedStatus);
    EXPECT_NE(Get(handle, ORVPROPSETID_Reserved, 0, &value).Error, 0u) << "no get item";
}

} // namespace
