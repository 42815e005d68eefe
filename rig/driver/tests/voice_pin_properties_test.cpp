// What applications set on a voice pin's nodes, asked over DeviceIoControl on the pin's handle: the two
// volume nodes, the rate converter and the voice manager of a 3D buffer; and what the card then plays.
#include "driver/control/voice_pin_properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "rig/testing/control_client.h"
#include "rig/testing/driver_streams.h"

namespace {

using driver_streams::kLimiterDelay;

using namespace control_client;
using driver_streams::ToneAmplitude;

// SetUp registers this id with the filter, and voice-manager requests carry it in their tail. A
// request that names an id that was not added, such as 6 below, is refused.
constexpr LONG kListener = 5;
constexpr LONG kDb = 65536;  // one dB in KS volume levels

// The voice pin's nodes in the main template.
constexpr ULONG kVolumeNode = 0;
// These are template indices, not the numbers that go into a request. Ask translates them through
// NodeId, so a test passes these constants and leaves the filter's own numbering out.
constexpr ULONG kThreeDNode = 1;
constexpr ULONG kNodeVolumeNode = 3;
constexpr ULONG kRateNode = 4;

// A node property as a client sends it: the node header, then 8 bytes that carry the channel (and a
// reserved word) of a volume request or the listener id of a voice-manager request; `size` cuts it.
std::vector<BYTE> NodeProperty(const GUID& set, ULONG id, ULONG flags, ULONG node, LONGLONG tail, ULONG size)
{
    // The layout is 24 bytes of property header, 4 of node id, 4 reserved and then the tail at
    // offset 32. The topology flag is added here, so callers pass just the verb.
    struct {
        KSP_NODE Node;
        LONGLONG Tail;
    } property{{{set, id, flags | KSPROPERTY_TYPE_TOPOLOGY}, node, 0}, tail};
    // A size of 32 has to drop exactly the tail, which holds only while the compiler puts no
    // padding into the struct.
    static_assert(sizeof(property) == 40);
    std::vector<BYTE> bytes(sizeof(property));
    std::memcpy(bytes.data(), &property, sizeof(property));
    // 40 keeps the whole request, 32 ends after the node header, and 24 also loses the node id,
    // leaving a bare property header.
    bytes.resize(size);
    return bytes;
}

// The 8 bytes after a volume request's node header: the channel, then a reserved 0.
LONGLONG Channel(LONG channel) { return static_cast<LONGLONG>(static_cast<ULONG>(channel)); }

// A DirectSound buffer's data format; control bit 0 makes it a 3D buffer.
struct DsoundFormat {
    KSDATAFORMAT Header;
    KSDSOUND_BUFFERDESC Desc;
};

// Builds a 16-bit PCM buffer format. Dsound(1, 2, 44100) gives a 4-byte block and 176400 bytes per
// second, with bit 0 of the control word asking for a 3D buffer.
DsoundFormat Dsound(ULONG control, WORD channels, DWORD rate)
{
    DsoundFormat f{};
    f.Header = {sizeof(f), 0, 4, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_DSOUND};
    const WORD block = static_cast<WORD>(channels * 2);
    f.Desc = {0, control, {WAVE_FORMAT_PCM, channels, rate, rate * block, block, 16, 0}};
    return f;
}

// Starts a driver image with one known listener and sends node requests to its pins. The helpers
// below all end in Ask, which maps the node and builds the property; most hand back the raw reply,
// so that a test can check refusals as well as answers.
class VoicePinPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        image.Start();
        filter = image.Filter();
        // The listener has to be known before a voice-manager request is sent, otherwise those
        // requests would be refused for the wrong reason.
        ASSERT_EQ(filter->ListenerContexts().Add(kListener), 1);
    }
    ULONG NodeId(ULONG templateNode) const { return filter->NodeIndexMap()[templateNode]; }
    // The default of 40 bytes covers the node header and the tail. Rate converter requests pass 32
    // because they carry neither a channel nor a listener.
    Reply Ask(HANDLE pin, const GUID& set, ULONG id, ULONG flags, ULONG node, LONGLONG tail, void* value,
              ULONG valueSize, ULONG propertySize = 40)
    {
        return Send(pin, IOCTL_KS_PROPERTY, NodeProperty(set, id, flags, NodeId(node), tail, propertySize), value,
                    valueSize);
    }
    // Channel -1 addresses both channels at once, which only the first volume node accepts. The
    // level counts 65536 to the dB, so -6 dB is sent as -393216.
    Reply SetVolume(HANDLE pin, ULONG node, LONG channel, LONG level)
    {
        return Ask(pin, KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_SET, node, Channel(channel),
                   &level, 4);
    }
    // The level starts as a filler pattern, so a request that succeeds without writing its answer
    // does not pass for a real volume. A refused get is reported as a test failure here, so an
    // expected refusal has to go through Ask.
    LONG Volume(HANDLE pin, ULONG node, LONG channel)
    {
        LONG level = 0x7E7E7E7E;
        EXPECT_EQ(Ask(pin, KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_TYPE_GET, node,
                      Channel(channel), &level, 4).Error,
                  0u);
        return level;
    }
    // The same buffer serves both verbs: a set reads the wanted rate from it, a get overwrites it
    // with the current one.
    Reply Rate(HANDLE pin, ULONG flags, ULONG* value)
    {
        return Ask(pin, KSPROPSETID_Audio, KSPROPERTY_AUDIO_SAMPLING_RATE, flags, kRateNode, 0, value, 4, 32);
    }
    Reply VoiceManager(HANDLE pin, ULONG id, ULONG flags, LONGLONG listener, void* value, ULONG size)
    {
        return Ask(pin, DSPROPSETID_VoiceManager, id, flags, kThreeDNode, listener, value, size);
    }

    // Members are destroyed in reverse order. The streams refer to the image and must go before
    // it, and the manual clock has to be in force for the whole life of the driver.
    kernel_host::ManualClockScope manual;
    DriverImage image;
    driver_streams::Streams streams{image};
    CFilterContext* filter = nullptr;
};

// ---- every property as a client meets it ----

struct PinPropertyCase {
    const char* Name;
    const GUID* Set;
    // The plain number within the set. 4, 7 and 8 of the audio set are the volume level, the
    // quality and the sampling rate.
    ULONG Id;
    ULONG Node;          // in the main template
    LONGLONG Tail;       // channel or listener
    // 40 where a channel or listener follows the node header, otherwise 32. The test also sends a
    // set 8 bytes shorter than this and expects an error.
    ULONG PropertySize;  // a whole request's
    ULONG Access;
    // What a freshly opened pin answers. The sampling rate's default equals the rate the test
    // opens its pin with, so the two have to change together.
    LONG Default;
    // Has to differ from the default, otherwise the test could not tell an accepted set from an
    // ignored one.
    std::optional<LONG> Good;     // none: read-only
    std::optional<LONG> Outside;  // a refused value, with its error
    DWORD OutsideError;
};

// On a 3D buffer of 44100 Hz; each row leaves its default behind.
const PinPropertyCase kPinProperties[] = {
    {"first volume, left", &KSPROPSETID_Audio, 4, kVolumeNode, 0, 40, kGetSet, 0, -6 * kDb, {}, 0},
    {"first volume, right", &KSPROPSETID_Audio, 4, kVolumeNode, 1, 40, kGetSet, 0, -3 * kDb, {}, 0},
    {"second volume, left", &KSPROPSETID_Audio, 4, kNodeVolumeNode, 0, 40, kGetSet, 0, -12 * kDb, {}, 0},
    {"second volume, right", &KSPROPSETID_Audio, 4, kNodeVolumeNode, 1, 40, kGetSet, 0, kDb, {}, 0},
    {"sampling rate", &KSPROPSETID_Audio, 8, kRateNode, 0, 32, kGetSet, 44100, 22050, {}, 0},
    {"quality", &KSPROPSETID_Audio, 7, kRateNode, 0, 32, kGetSet, 3, 1, 7, kOutOfRange},
    {"voice-manager mode", &DSPROPSETID_VoiceManager, 0, kThreeDNode, kListener, 40, kGetSet, 0, 2, 4, kRefused},
    {"voice-manager 2 mode", &DSPROPSETID_VoiceManager2, 0, kThreeDNode, kListener, 40, kGetSet, 0, 3, -1, kRefused},
    {"priority", &DSPROPSETID_VoiceManager, 1, kThreeDNode, kListener, 40, kGetSet, 0, -5, {}, 0},
    {"priority 2", &DSPROPSETID_VoiceManager2, 1, kThreeDNode, kListener, 40, kGetSet, 0, 0x7FFFFFFF, {}, 0},
    {"stopped", &DSPROPSETID_VoiceManager, 2, kThreeDNode, kListener, 40, kGetOnly, 1, {}, {}, 0},
    {"stopped 2", &DSPROPSETID_VoiceManager2, 2, kThreeDNode, kListener, 40, kGetOnly, 1, {}, {}, 0},
};

// Takes each table row through the same sequence: basic support, a get, the refused requests, then
// one accepted set that is undone. The refused sets come before the accepted one, so a single read
// of the default shows that none of them had an effect.
TEST_F(VoicePinPropertiesTest, EveryPropertyAnswersBasicSupportGetAndSetAndRefusesShortRequests)
{
    // Control bit 0 makes this a 3D buffer, which the voice-manager rows need. The second pin is a
    // plain stream and shows which values belong to one pin and which requests need a 3D buffer.
    HANDLE pin = streams.Open(Dsound(1, 2, 44100));
    ASSERT_NE(pin, nullptr);
    HANDLE other = streams.Open(card_test::PcmFormat(2, 44100, 16));
    ASSERT_NE(other, nullptr);
    for (const PinPropertyCase& c : kPinProperties) {
        SCOPED_TRACE(c.Name);
        const auto ask = [&](HANDLE on, ULONG flags, void* value, ULONG size, ULONG propertySize) {
            return Ask(on, *c.Set, c.Id, flags, c.Node, c.Tail, value, size, propertySize);
        };
        // Reads the property from the main pin unless another is given, and checks the error and
        // the byte count on each read.
        const auto value = [&](HANDLE on = nullptr) {
            LONG v = 0x7E7E7E7E;
            const Reply reply = ask(on ? on : pin, KSPROPERTY_TYPE_GET, &v, 4, c.PropertySize);
            EXPECT_EQ(reply.Error, 0u);
            EXPECT_EQ(reply.Bytes, 4u);
            return v;
        };

        // Basic support answers the item's verbs at 4 bytes, and the plain description from 40 on.
        std::vector<BYTE> answer(48, 0xEE);
        // A buffer one byte short of the 4-byte access flags is refused outright instead of being
        // filled in part.
        EXPECT_EQ(ask(pin, KSPROPERTY_TYPE_BASICSUPPORT, answer.data(), 3, c.PropertySize).Error, kRefused);
        Reply reply = ask(pin, KSPROPERTY_TYPE_BASICSUPPORT, answer.data(), 4, c.PropertySize);
        ASSERT_EQ(reply.Error, 0u);
        EXPECT_EQ(reply.Bytes, 4u);
        ULONG access = 0;
        std::memcpy(&access, answer.data(), 4);
        EXPECT_EQ(access, c.Access);
        for (ULONG size : {40u, 48u}) {
            // Refilled for each size, since the answer of the previous round would otherwise still
            // be in the buffer and could pass for a new one.
            std::fill(answer.begin(), answer.end(), 0xEE);
            reply = ask(pin, KSPROPERTY_TYPE_BASICSUPPORT, answer.data(), size, c.PropertySize);
            ASSERT_EQ(reply.Error, 0u);
            // The byte count is that of the description and not of the buffer, so a 48-byte buffer
            // also reports 40.
            EXPECT_EQ(reply.Bytes, 40u);
            KSPROPERTY_DESCRIPTION d;
            std::memcpy(&d, answer.data(), sizeof(d));
            EXPECT_EQ(d.AccessFlags, c.Access);
            EXPECT_EQ(d.DescriptionSize, 40u);
            EXPECT_EQ(d.PropTypeSet.Set, GUID{});
            EXPECT_EQ(d.PropTypeSet.Id, 0u);
            EXPECT_EQ(d.PropTypeSet.Flags, 0u);
            EXPECT_EQ(d.MembersListCount, 0u);
            EXPECT_EQ(answer[40], 0xEE) << "nothing past the description";
        }

        LONG v = 0;
        reply = ask(pin, KSPROPERTY_TYPE_GET, &v, 3, c.PropertySize);
        EXPECT_EQ(reply.Error, kRefused);
        EXPECT_EQ(reply.Bytes, 0u);
        EXPECT_EQ(value(), c.Default);
        // Sent to the filter instead of the pin: no voice pin is named.
        EXPECT_EQ(Ask(image.Handle(), *c.Set, c.Id, KSPROPERTY_TYPE_GET, c.Node, c.Tail, &v, 4, c.PropertySize).Error,
                  kRefused);

        // A read-only property has to fail a set of full size and keep its value. The error code
        // is left open here, and the rest of the row does not apply.
        if (!c.Good) {
            v = 0;
            EXPECT_NE(ask(pin, KSPROPERTY_TYPE_SET, &v, 4, c.PropertySize).Error, 0u);
            EXPECT_EQ(value(), c.Default);
            continue;
        }
        v = *c.Good;
        EXPECT_EQ(ask(pin, KSPROPERTY_TYPE_SET, &v, 3, c.PropertySize).Error, kRefused);
        // Eight bytes less cuts a 40-byte request to 32, which loses the channel or listener, and
        // a 32-byte request to 24, which loses the node id.
        EXPECT_NE(ask(pin, KSPROPERTY_TYPE_SET, &v, 4, c.PropertySize - 8).Error, 0u) << "short property";
        if (c.Outside) {
            v = *c.Outside;
            EXPECT_EQ(ask(pin, KSPROPERTY_TYPE_SET, &v, 4, c.PropertySize).Error, c.OutsideError);
        }
        EXPECT_EQ(value(), c.Default) << "nothing changed";

        v = *c.Good;
        EXPECT_EQ(ask(pin, KSPROPERTY_TYPE_SET, &v, 4, c.PropertySize).Error, 0u);
        EXPECT_EQ(value(), *c.Good);
        // Comparing addresses is enough, because the table stores pointers to the same global
        // GUIDs. Audio properties exist on both pins with separate values, while the voice-manager
        // ones are refused on the plain stream.
        if (c.Set == &KSPROPSETID_Audio) {
            EXPECT_EQ(value(other), c.Default) << "another pin keeps its own";
        } else {
            EXPECT_EQ(ask(other, KSPROPERTY_TYPE_GET, &v, 4, c.PropertySize).Error, kRefused) << "not a 3D buffer";
        }
        // All rows share this pin, so a value left here could break the default check of a later
        // row.
        v = c.Default;
        EXPECT_EQ(ask(pin, KSPROPERTY_TYPE_SET, &v, 4, c.PropertySize).Error, 0u);
    }
}

TEST_F(VoicePinPropertiesTest, TheFirstVolumeNodeTakesBothChannelsAtOnceAndSilenceIsMinus100Db)
{
    HANDLE pin = streams.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(SetVolume(pin, kVolumeNode, -1, -9 * kDb).Error, 0u);
    EXPECT_EQ(Volume(pin, kVolumeNode, 0), -9 * kDb);
    EXPECT_EQ(Volume(pin, kVolumeNode, 1), -9 * kDb);
    EXPECT_EQ(SetVolume(pin, kNodeVolumeNode, -1, -9 * kDb).Error, kRefused) << "the second node has no both-form";
    EXPECT_EQ(SetVolume(pin, kVolumeNode, 2, -9 * kDb).Error, kRefused);
    LONG level = 0;
    // Goes through Ask because Volume expects its get to succeed.
    EXPECT_EQ(Ask(pin, KSPROPSETID_Audio, 4, KSPROPERTY_TYPE_GET, kVolumeNode, Channel(-1), &level, 4).Error, kRefused)
        << "a get names one channel";
    // The refused both-channel set above must not have reached even one channel of the second
    // node.
    EXPECT_EQ(Volume(pin, kNodeVolumeNode, 0), 0);

    // Anything below -100 dB is stored as -100 dB, which is -6553600. The set itself succeeds, so
    // a client learns of the limit only by reading back.
    EXPECT_EQ(SetVolume(pin, kNodeVolumeNode, 1, -200 * kDb).Error, 0u);
    EXPECT_EQ(Volume(pin, kNodeVolumeNode, 1), -100 * kDb);
    EXPECT_EQ(SetVolume(pin, kVolumeNode, 0, -6553599).Error, 0u);
    EXPECT_EQ(Volume(pin, kVolumeNode, 0), -6553599) << "just above silence is kept";
}

// The set turns the wanted rate into a ratio to the stream's 44100 Hz, and the get multiplies it
// back. 33075 gives 0.75 and 0 gives 0, while 0xFFFFFFFF gives about 97391.5, where the product
// has to stop at the largest ULONG.
TEST_F(VoicePinPropertiesTest, TheSamplingRateIsTheStreamRateTimesTheRatioAndNeverOverflows)
{
    HANDLE pin = streams.Open(card_test::PcmFormat(1, 44100, 16));
    ASSERT_NE(pin, nullptr);
    ULONG rate = 0;
    ASSERT_EQ(Rate(pin, KSPROPERTY_TYPE_GET, &rate).Error, 0u);
    EXPECT_EQ(rate, 44100u);
    // The largest rate makes a huge but finite ratio, and its answer saturates instead of wrapping.
    for (ULONG wanted : {33075u, 0xFFFFFFFFu, 0u}) {
        rate = wanted;
        ASSERT_EQ(Rate(pin, KSPROPERTY_TYPE_SET, &rate).Error, 0u);
        ASSERT_EQ(Rate(pin, KSPROPERTY_TYPE_GET, &rate).Error, 0u);
        EXPECT_EQ(rate, wanted);
    }
}

TEST_F(VoicePinPropertiesTest, TheStoppedFlagFollowsTheStreamState)
{
    HANDLE pin = streams.Open(Dsound(1, 1, 48000));
    ASSERT_NE(pin, nullptr);
    // Neither of the two valid answers, so the 1 below has to come from the driver.
    LONG stopped = 7;
    ASSERT_EQ(VoiceManager(pin, 2, KSPROPERTY_TYPE_GET, kListener, &stopped, 4).Error, 0u);
    EXPECT_EQ(stopped, 1);
    streams.Run(pin);
    ASSERT_EQ(VoiceManager(pin, 2, KSPROPERTY_TYPE_GET, kListener, &stopped, 4).Error, 0u);
    EXPECT_EQ(stopped, 0);
    // Leaving RUN drains the card, which takes the clock.
    ASSERT_EQ(StepWhile([pin] {
                  return card_test::SetState(pin, KSSTATE_PAUSE).Ok ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
              }),
              STATUS_SUCCESS);
    // The flag means "not running": a paused pin reports stopped just like one that has not been
    // started.
    ASSERT_EQ(VoiceManager(pin, 2, KSPROPERTY_TYPE_GET, kListener, &stopped, 4).Error, 0u);
    EXPECT_EQ(stopped, 1);
}

TEST_F(VoicePinPropertiesTest, TheVoiceManagerModeIsOneByteOrAWholeValueOfAKnownListener)
{
    HANDLE pin = streams.Open(Dsound(1, 1, 48000));
    ASSERT_NE(pin, nullptr);
    HANDLE flat = streams.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(flat, nullptr);

    LONG mode = 7;
    EXPECT_EQ(VoiceManager(pin, 0, KSPROPERTY_TYPE_GET, kListener, &mode, 4).Error, 0u);
    EXPECT_EQ(mode, 0);
    mode = 3;
    EXPECT_EQ(VoiceManager(pin, 0, KSPROPERTY_TYPE_SET, kListener, &mode, 4).Error, 0u);
    // The mode set through a pin is kept by the filter, so a change made on one 3D buffer is
    // visible outside that pin.
    EXPECT_EQ(filter->VoiceManagerMode(), 3u);
    BYTE small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    const Reply one = VoiceManager(pin, 0, KSPROPERTY_TYPE_GET, kListener, small, 1);
    EXPECT_EQ(one.Error, 0u);
    EXPECT_EQ(one.Bytes, 1u);
    EXPECT_EQ(small[0], 3);
    // A one-byte get writes just that byte, and the filler after it has to survive.
    EXPECT_EQ(small[1], 0xEE);

    mode = 4;
    EXPECT_EQ(VoiceManager(pin, 0, KSPROPERTY_TYPE_SET, kListener, &mode, 4).Error, kRefused);
    // Two or three bytes are neither form: refused, nothing read or written.
    const BYTE two[2] = {1, 0};
    EXPECT_EQ(VoiceManager(pin, 0, KSPROPERTY_TYPE_SET, kListener, const_cast<BYTE*>(two), 2).Error, kRefused);
    EXPECT_EQ(VoiceManager(pin, 0, KSPROPERTY_TYPE_GET, kListener, small, 3).Error, kRefused);
    // The refused value 4 and the refused sizes must all have left the earlier mode 3 in place.
    EXPECT_EQ(filter->VoiceManagerMode(), 3u);
    BYTE byte = 1;
    EXPECT_EQ(VoiceManager(pin, 0, KSPROPERTY_TYPE_SET, kListener, &byte, 1).Error, 0u);
    EXPECT_EQ(filter->VoiceManagerMode(), 1u);

    EXPECT_EQ(VoiceManager(pin, 0, KSPROPERTY_TYPE_GET, 6, &mode, 4).Error, kRefused) << "unknown listener";
    EXPECT_EQ(VoiceManager(flat, 0, KSPROPERTY_TYPE_GET, kListener, &mode, 4).Error, kRefused) << "not a 3D buffer";
    // Basic support answers the item's verbs, not the request's flags.
    ULONG access = 0;
    EXPECT_EQ(VoiceManager(pin, 0, KSPROPERTY_TYPE_BASICSUPPORT, kListener, &access, 4).Error, 0u);
    EXPECT_EQ(access, kGetSet);
}

// ---- what the card plays ----

std::vector<BYTE> Tone16(ULONG frames, ULONG channels, double hz, double rate, double amplitude)
{
    // The channel number is ignored, so all channels carry the same tone. An amplitude of 0.25
    // peaks at 8192, which the card plays as 0.25 of full scale.
    return Frames16(frames, channels, [=](ULONG, ULONG i) {
        return static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * i / rate)));
    });
}

TEST_F(VoicePinPropertiesTest, BothVolumeNodesAddUpOnTheLeftChannel)
{
    HANDLE pin = streams.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(pin, nullptr);
    ASSERT_EQ(SetVolume(pin, kVolumeNode, 0, -6 * kDb).Error, 0u);
    ASSERT_EQ(SetVolume(pin, kNodeVolumeNode, 0, -6 * kDb).Error, 0u);
    // Queued before the pin runs, so data is waiting when the first period is rendered.
    QueuedWrite write(pin, Tone16(24000, 2, 1000.0, 48000.0, 0.25));
    streams.Run(pin);
    streams.RunPeriods(180);

    const std::vector<double> left = streams.Sink()->Channel(0);
    const std::vector<double> right = streams.Sink()->Channel(1);
    // Skips the limiter's delay and the first tenth of a second. The 14400 frames that follow hold
    // exactly 300 cycles of 1 kHz.
    const size_t begin = kLimiterDelay + 4800;
    const size_t end = begin + 14400;
    ASSERT_GE(left.size(), end);
    const double l = ToneAmplitude(left, begin, end, 1000.0, 48000.0);
    const double r = ToneAmplitude(right, begin, end, 1000.0, 48000.0);
    EXPECT_NEAR(r, 0.25, 0.002) << "the right channel is untouched";
    // Two cuts of 6 dB make 12 dB, a factor of about 0.251. Measuring against the right channel
    // cancels any level error the two have in common.
    EXPECT_NEAR(l / r, std::pow(10.0, -12.0 / 20.0), 1e-4);
    // Close comes before Join because the run ends before all of the tone has played, so the write
    // is still pending and Join would wait for it.
    streams.Close(pin);
    write.Join();
}

TEST_F(VoicePinPropertiesTest, AVolumeSetWhilePlayingIsTakenAtTheNextPeriod)
{
    HANDLE pin = streams.Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(pin, nullptr);
    QueuedWrite write(pin, Tone16(24000, 2, 1000.0, 48000.0, 0.25));
    streams.Run(pin);
    streams.RunPeriods(60);
    ASSERT_EQ(SetVolume(pin, kVolumeNode, -1, -20 * kDb).Error, 0u);
    streams.RunPeriods(60);

    // Per driver period, as the limiter's delay places them at the card: before, one ramp, then -20 dB.
    const ULONG period = streams.PeriodFrames();
    const std::vector<double> played = streams.Sink()->Channel(1);
    // Measures the tone in one driver period, counted from the first frame the limiter lets
    // through, so that a block lines up with a period as it was rendered.
    const auto level = [&](size_t block) {
        const size_t begin = kLimiterDelay + block * period;
        return ToneAmplitude(played, begin, begin + period, 1000.0, 48000.0);
    };
    // Block 30 was rendered well before the volume changes after 60 periods, so it gives the
    // original level.
    const double reference = level(30);
    EXPECT_NEAR(reference, 0.25, 0.002);
    // Looks for the first block whose level is off by a thousandth or more. The block found holds
    // the ramp and is left out below, and the check for less than 100 keeps the nine blocks after
    // it within what was played.
    size_t ramp = 31;
    while (ramp < 110 && std::abs(level(ramp) / reference - 1) < 1e-3) ++ramp;
    ASSERT_LT(ramp, 100u) << "the level never changed";
    for (size_t b = ramp + 1; b < ramp + 10; ++b) EXPECT_NEAR(level(b) / reference, 0.1, 1e-3) << "block " << b;
    streams.Close(pin);
    write.Join();
}

TEST_F(VoicePinPropertiesTest, HalfTheSamplingRatePlaysAThousandHertzAtFiveHundred)
{
    HANDLE pin = streams.Open(card_test::PcmFormat(1, 44100, 16));
    ASSERT_NE(pin, nullptr);
    ULONG rate = 22050;
    ASSERT_EQ(Rate(pin, KSPROPERTY_TYPE_SET, &rate).Error, 0u);
    // At a ratio of 22050 / 44100 = 0.5 each written frame lasts two card frames, so this second
    // of data would take two seconds to play and cannot run out within the measurement.
    QueuedWrite write(pin, Tone16(44100, 1, 1000.0, 44100.0, 0.25));
    streams.Run(pin);
    streams.RunPeriods(240);

    const ULONG cardRate = filter->OutputStream()->HardwareSampleFormat.SampleRate;
    EXPECT_EQ(cardRate, 44100u) << "the card follows the stream";
    const std::vector<double> played = streams.Sink()->Channel(0);
    // Starts a tenth of a second in, at the card's 44100 Hz. Half a second then holds 250 cycles
    // of 500 Hz and 500 cycles of 1 kHz, so the two measurements do not leak into each other.
    const size_t begin = kLimiterDelay + 4410;
    const size_t end = begin + 22050;
    ASSERT_GE(played.size(), end);
    const double at500 = ToneAmplitude(played, begin, end, 500.0, cardRate);
    const double at1000 = ToneAmplitude(played, begin, end, 1000.0, cardRate);
    EXPECT_NEAR(at500, 0.25, 0.0025) << "the tone an octave down, at its own level";
    EXPECT_LT(at1000, at500 * 0.001) << "nothing left at the written frequency";
    streams.Close(pin);
    write.Join();
}

} // namespace
