// The maker's control sets while the driver plays: values reach the output chain's nodes and the output
// stream, measured at the simulated card.
#include "driver/control/control_sets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "driver/core/driver_property_sets.h"
#include "driver/effects/bass_node.h"
#include "driver/effects/equalizer_node.h"
#include "driver/effects/glintizer_node.h"
#include "driver/tests/control_client.h"
#include "driver/tests/driver_streams.h"

namespace {

using namespace control_client;
using driver_streams::Frames16;
using driver_streams::QueuedWrite;

constexpr ULONG kLimiterDelay = 144;  // the limiter's look-ahead: 3 ms at 48 kHz

// The amplitude of the best-fitting sinusoid of one frequency over a stretch.
double ToneAmplitude(const std::vector<double>& played, size_t begin, size_t end, double hz, double rate)
{
    // Sums for a least-squares fit of a·sin + b·cos: ss, sc and cc form the 2x2 normal matrix, ys
    // and yc its right-hand side. Keeping the cross term sc makes the fit hold for a stretch that
    // isn't a whole number of cycles.
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t i = begin; i < end; ++i) {
        const double w = 2 * M_PI * hz * static_cast<double>(i) / rate;
        const double sn = std::sin(w), cs = std::cos(w);
        ss += sn * sn;
        sc += sn * cs;
        cc += cs * cs;
        ys += played[i] * sn;
        yc += played[i] * cs;
    }
    // Cramer's rule gives a and b, and their hypotenuse is the amplitude whatever the phase. An
    // empty stretch or a frequency of 0 makes det zero, so callers need a non-empty stretch and a
    // real tone.
    const double det = ss * cc - sc * sc;
    return std::hypot((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
}

class ControlSetsPlayTest : public ::testing::Test {
protected:
    explicit ControlSetsPlayTest(CardConfig config = {}) : image(std::move(config)) {}
    void SetUp() override
    {
        // The hook runs while the image is built but not yet started; the filter and its handle
        // are fetched only after the start.
        BeforeStart();
        image.Start();
        filter = image.Filter();
        handle = image.Handle();
    }
    virtual void BeforeStart() {}

    // Members are built in this order and destroyed in reverse: the manual clock and the
    // capability table are in place before the image and outlast it, and the streams, which refer
    // to the image, go first.
    kernel_host::ManualClockScope manual;
    CapabilityTable capabilities{AllOn()};
    DriverImage image;
    driver_streams::Streams streams{image};
    CFilterContext* filter = nullptr;
    HANDLE handle = nullptr;
};

TEST_F(ControlSetsPlayTest, APreampSetBetweenPeriodsLowersATonePreciselyFromTheSecondPeriodOn)
{
    ASSERT_EQ(Set(handle, ORVPROPSETID_Equaliser, 0, 1).Error, 0u);
    HANDLE pin = streams.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(pin, nullptr);
    ASSERT_NE(filter->EqualizerNode(), nullptr);
    constexpr ULONG kFrames = 48000;
    constexpr double kAmplitude = 0.25;
    // The peak is 0.25 * 32767, rounded to 8192, which reads as 0.25 at the sink where samples are
    // fractions of 32768.
    QueuedWrite write(pin, Frames16(kFrames, 2, [](ULONG, ULONG i) {
        return static_cast<int16_t>(std::lround(kAmplitude * 32767 * std::sin(2 * M_PI * 1000.0 * i / 48000.0)));
    }));
    streams.Run(pin);
    streams.RunPeriods(60);
    ASSERT_EQ(Set(handle, ORVPROPSETID_Equaliser, 2, -600).Error, 0u);
    streams.RunPeriods(60);

    // Blocks of one driver period each, as the limiter's delay places them at the card.
    const ULONG period = streams.PeriodFrames();
    const std::vector<double> played = streams.Sink()->Channel(0);
    // Input frame n is expected at sink frame n + 144, so block b starts at 144 + b * period. The
    // division drops a last partial block.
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
    // The search finds the change by its effect, the first block more than 0.05 dB off the
    // reference, so the test needn't know how many periods a set takes to reach the output.
    size_t ramp = 31;
    while (ramp < blocks && std::abs(20 * std::log10(level[ramp] / reference)) < 0.05) ++ramp;
    // Leaves room for the loop below, whose last index is ramp + 19.
    ASSERT_LT(ramp, blocks - 20) << "the preamp never took effect";
    // The ramp block itself is skipped because the gain still moves inside it. The level is set in
    // hundredths of a decibel, so -600 must measure -6.00 dB from the next block on.
    for (size_t b = ramp + 1; b < ramp + 20; ++b)
        EXPECT_NEAR(20 * std::log10(level[b] / reference), -6.00, 0.05) << "block " << b - ramp << " after the ramp";
    streams.Close(pin);
    write.Join();
}

TEST_F(ControlSetsPlayTest, ValuesSetBeforeTheFirstStreamAreInTheNodesWhenTheGraphIsBuilt)
{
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
    // Hundredths of a decibel to linear gain: dividing by 100 and by 20 is the factor 0.0005, so
    // -1200 gives 10^-0.6, about 0.251.
    EXPECT_FLOAT_EQ(eq->Channels[0].Preamp.Target.load(), std::pow(10.0f, -1200 * 0.0005f));
    EXPECT_EQ(bass->BoostEnabled.load(), 1);
    EXPECT_FLOAT_EQ(bass->BoostGain.load(), std::pow(10.0f, 600 * 0.0005f));
    EXPECT_EQ(bass->BoostFrequency.load(), 150);
    EXPECT_EQ(glintizer->Enabled.load(), 1);
    EXPECT_EQ(glintizer->Amount.load(), 75u) << "the node's cap";

    // While the graph exists a change goes straight to the node; the client still reads what it set.
    ASSERT_EQ(Set(handle, ORVPROPSETID_Glintizer, 1, 40).Error, 0u);
    EXPECT_EQ(glintizer->Amount.load(), 40u);
    ASSERT_EQ(Set(handle, ORVPROPSETID_Glintizer, 1, 90).Error, 0u);
    EXPECT_EQ(glintizer->Amount.load(), 75u);
    LONG percent = 0;
    // The cap applies to the node's copy only: 90 reads back and is persisted as 90 while the node
    // runs at 75.
    ASSERT_EQ(Get(handle, ORVPROPSETID_Glintizer, 1, &percent).Error, 0u);
    EXPECT_EQ(percent, 90);
    EXPECT_EQ(Persisted(image, u"GlintizerPercentage"), 90);
    ASSERT_EQ(Set(handle, ORVPROPSETID_BassBoost, 0, 0).Error, 0u);
    EXPECT_EQ(bass->BoostEnabled.load(), 0);
    ASSERT_EQ(Set(handle, ORVPROPSETID_Equaliser, 1, 1200, 5u).Error, 0u);
    EXPECT_NE(eq->Solver.WantedDb[5], 0.0) << "the band reached the node";
}

// A card that plays 5.1: the speaker mask decides what the streams' channels become.
class SurroundControlTest : public ControlSetsPlayTest {
protected:
    // Static because it is called for the base constructor's argument, before this object's own
    // part exists.
    static CardConfig Surround()
    {
        CardConfig config;
        config.Preferred = {KSDATAFORMAT_SUBTYPE_PCM, 6, 0x3F, 16, 16, 48000, true};
        return config;
    }
    SurroundControlTest() : ControlSetsPlayTest(Surround()) {}
};

// The wave format sits directly behind the KSDATAFORMAT header, so the pair can be filled and
// passed as one block.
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
    EXPECT_EQ(filter->OutputStream()->HardwareSampleFormat.Channels, 6u);
    ClientEvent speakers;
    // Enabled before the mask is set, so that the one change below is counted.
    ASSERT_EQ(speakers.Enable(handle, ORVPROPSETID_Speakers, 0).Error, 0u);
    constexpr ULONG kFrames = 24000;
    // Each channel holds its own constant, (c + 1) * 1000, so any single frame identifies the
    // channel and no timing has to be matched.
    QueuedWrite write(pin, Frames16(kFrames, 6, [](ULONG c, ULONG) { return static_cast<int16_t>((c + 1) * 1000); }));
    streams.Run(pin);
    streams.RunPeriods(40);
    const size_t before = streams.Sink()->Frames();
    EXPECT_EQ(streams.Sink()->Channel(4)[before - 1], 0.0) << "a stereo layout leaves the back speakers silent";

    ASSERT_EQ(Set(handle, ORVPROPSETID_Speakers, 0, 0x3F).Error, 0u);
    EXPECT_EQ(speakers.Taken(), 1);
    // Checked before the clock moves again: the new layout is in force once the set returns.
    EXPECT_EQ(filter->OutputStream()->InputFormat.ChannelMask, 0x3Fu);
    // Lets the samples mixed under the stereo layout drain past the limiter's delay before the
    // last frame is read.
    streams.RunPeriods(40);
    const size_t after = streams.Sink()->Frames() - 1;
    for (ULONG c = 0; c < 6; ++c)
        EXPECT_EQ(streams.Sink()->Channel(c)[after], (c + 1) * 1000.0 / 32768.0) << "card channel " << c;
    streams.Close(pin);
    write.Join();
}

TEST_F(SurroundControlTest, EightClientsSetBandsAndTheMaskWhileStreamsOpenAndClose)
{
    // This stream stays open throughout, so the graph and its equaliser node survive the opening
    // and closing of the others.
    const KSDATAFORMAT_WAVEFORMATEX pcm = card_test::PcmFormat(2, 48000, 16);
    HANDLE kept = streams.Open(pcm);
    ASSERT_NE(kept, nullptr);
    std::vector<std::thread> clients;
    for (ULONG t = 0; t < 8; ++t)
        clients.emplace_back([this, t] {
            ClientEvent watcher;
            EXPECT_EQ(watcher.Enable(handle, ORVPROPSETID_Equaliser, 1, false, t).Error, 0u);
            for (ULONG round = 0; round < 40; ++round) {
                // The sum reaches at most 7 * 97 + 39 * 31 = 1888, so levels run from -1200 to
                // 688. Client 3 in round 5 has 446, which sets band 8 to -754.
                const LONG level = static_cast<LONG>((t * 97 + round * 31) % 2401) - 1200;
                EXPECT_EQ(Set(handle, ORVPROPSETID_Equaliser, 1, level, (t + round) % 10).Error, 0u);
                // Each client sets the mask in every fourth round, ten times in all, alternating
                // between stereo and 5.1. Clients 0 and 4 share their rounds and so do the other
                // pairs, which makes mask sets overlap.
                if (round % 4 == t % 4)
                    EXPECT_EQ(Set(handle, ORVPROPSETID_Speakers, 0, (round / 4 + t) % 2 ? 0x3F : 0x3).Error, 0u);
            }
            EXPECT_EQ(watcher.Disable(handle).Error, 0u);
        });
    // Only non-fatal checks are used until the join: a fatal one would return from the test with
    // threads still joinable, and destroying those ends the process.
    for (ULONG i = 0; i < 12; ++i) {
        HANDLE pin = streams.Open(pcm);
        EXPECT_NE(pin, nullptr);
        streams.Close(pin);
    }
    // The state below is read directly, so every client must have finished first.
    for (std::thread& client : clients) client.join();

    // Memory, registry and the nodes of the graph that lived throughout all hold the last value stored.
    CEqualizerNode* eq = filter->EqualizerNode();
    ASSERT_NE(eq, nullptr);
    for (ULONG band = 0; band < 10; ++band) {
        // Which client wrote a band last depends on scheduling, so the test compares the copies
        // with each other instead of with a fixed level.
        const LONG stored = filter->State().Values.EqualiserBandLevel[band];
        const std::u16string name = u"EqualiserBandLevel[" + std::u16string(1, char16_t(u'0' + band)) + u"]";
        EXPECT_EQ(Persisted(image, name.c_str()), stored) << band;
        // The node takes levels within 49 hundredths of zero as flat: -49 becomes 0.0 dB, while 50
        // becomes 0.5 dB.
        EXPECT_NEAR(eq->Solver.WantedDb[band], std::abs(stored) <= 49 ? 0.0 : stored / 100.0, 1e-3) << band;
    }
    const ULONG mask = filter->State().Values.SpeakerConfiguration;
    EXPECT_EQ(Persisted(image, u"SpeakerConfiguration"), static_cast<LONG>(mask));
    EXPECT_EQ(filter->OutputStream()->InputFormat.ChannelMask, mask);
    // Every watcher was disabled by its own thread, so no list may still hold an event.
    for (ULONG i = 0; i < CFilterContext::kEventLists; ++i) EXPECT_EQ(filter->EventList(i).GetCount(), 0u) << i;
}

} // namespace
