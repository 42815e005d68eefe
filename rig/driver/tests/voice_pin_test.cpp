// Voice pins through the whole driver: clients open PCM streams on the filter, the first builds the output
// graph on the card's render pin, and what they write comes out of the simulated card.
#include "driver/control/voice_pin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "driver/engine/output_stream.h"
#include "outside/card/card_pin.h"
#include "platform/wdm/testing/thread_waits.h"
#include "rig/testing/driver_image.h"
#include "rig/testing/driver_streams.h"

namespace {

using driver_streams::kLimiterDelay;

// A wave format with the extensible part, which carries the channel mask and the valid bits. The
// tests overwrite single fields of it to make formats the driver has to refuse.
struct ExtensibleCreate {
    KSDATAFORMAT DataFormat;
    WAVEFORMATEXTENSIBLE WaveFormatExt;
};

// Uses the same number for the container and the valid bits. The size check makes sure the builder
// wrote the whole extensible form and not a shorter one.
ExtensibleCreate Extensible(WORD channels, DWORD mask, DWORD rate = 48000, WORD bits = 16)
{
    ExtensibleCreate f{};
    const ULONG size = BuildWaveDataFormat(CardFormat{KSDATAFORMAT_SUBTYPE_PCM, channels, mask, bits, bits, rate, true},
                                           &f, sizeof(f));
    EXPECT_EQ(size, sizeof(f));
    return f;
}

// The driver on a card stepped by hand: each test period is one card period of virtual time.
class VoicePinTest : public ::testing::Test {
protected:
    // The image takes the card's configuration when it is constructed, so a derived fixture that
    // needs another card has to pass it here and not in BeforeStart.
    explicit VoicePinTest(CardConfig config = {}) : image(std::move(config)) {}
    // Stored state the filter reads when it starts.
    virtual void BeforeStart() {}
    void SetUp() override
    {
        // Called from SetUp because a virtual call in the constructor would not reach a derived
        // fixture's version. It runs ahead of Start, since stored state is read at that point.
        BeforeStart();
        image.Start();
        filter = image.Filter();
        voice = filter->PinIndexMap()[0];
    }
    // Closes whatever a test left open while the driver image still exists.
    void TearDown() override { streams.CloseAll(); }

    template <class Format> HANDLE Open(const Format& format, DWORD* error = nullptr)
    {
        return streams.Open(format, error);
    }
    void Close(HANDLE pin) { streams.Close(pin); }
    void Run(HANDLE pin) { streams.Run(pin); }
    void RunPeriods(ULONG count) { streams.RunPeriods(count); }
    // The first open voice pin, or null.
    CVoicePin* FirstPin()
    {
        // The list hands out an untyped pointer to the CClientStream part of the pin. The cast
        // therefore goes through CClientStream first; a direct cast to CVoicePin would leave out
        // any base class offset.
        PVOID head = nullptr;
        return filter->VoicePins().GetHead(&head, nullptr) ? static_cast<CVoicePin*>(static_cast<CClientStream*>(head))
                                                            : nullptr;
    }
    CMemorySink* Sink() { return streams.Sink(); }
    // Plays a 16-bit stereo ramp on a stopped pin: it must leave the card unchanged, `delay` frames late,
    // with silence before and after it.
    void PlayRampAndExpectItExactly(HANDLE pin, size_t delay)
    {
        constexpr ULONG kFrames = 4000;
        // Distinct values per channel and frame, so a swap, a drop or a repeat shows.
        std::vector<BYTE> data = card_test::Ramp16(kFrames, 2, -4000);
        // The data is queued before the pin runs, so the first rendered frame is already the
        // ramp's first and the delay can be checked to the frame.
        QueuedWrite write(pin, data);
        Run(pin);
        // 4000 / 128 gives 31 whole periods, and 12 more cover the remainder, the delay and the
        // card's queue: 43 periods, or 5504 frames.
        RunPeriods(kFrames / 128 + 12);
        EXPECT_EQ(write.Join(), STATUS_SUCCESS) << "the write completes once its data has played";

        for (ULONG c = 0; c < 2; ++c) {
            const std::vector<double> played = Sink()->Channel(c);
            ASSERT_GE(played.size(), kFrames + delay + 1);
            for (size_t i = 0; i < kFrames + delay; ++i) {
                // The ramp climbs by 2 per frame, and the right channel is 1 above the left.
                // Right, one frame after the delay, is -4000 + 2 + 1 = -3997. A 16-bit value
                // divided by 32768 is exact in a double, so the comparison needs no tolerance.
                const double expected = i < delay ? 0.0 : (-4000.0 + 2 * (i - delay) + c) / 32768.0;
                ASSERT_EQ(played[i], expected) << "channel " << c << " frame " << i;
            }
            EXPECT_EQ(played[kFrames + delay], 0.0) << "silence once the client's data ends";
        }
    }

    // The clock and the capabilities have to be in place before the image is constructed, and the
    // streams refer to the image, so they come after it and are destroyed first.
    kernel_host::ManualClockScope manual;
    CapabilityTable capabilities{AllOn()};
    DriverImage image;
    CFilterContext* filter = nullptr;
    ULONG voice = 0;
    driver_streams::Streams streams{image};
};

TEST_F(VoicePinTest, AStereo16BitStreamComesOutSampleForSampleButForTheLimitersDelay)
{
    const KSDATAFORMAT_WAVEFORMATEX pcm = card_test::PcmFormat(2, 48000, 16);
    HANDLE pin = Open(pcm);
    ASSERT_NE(pin, nullptr);
    // Opening the pin is enough to build the graph; it does not wait for the pin to run.
    EXPECT_TRUE(filter->GraphBuilt());
    PlayRampAndExpectItExactly(pin, kLimiterDelay);
}

// With dynamic mixing (on by default) the first voice of a run sets the output rate to its own mixing rate:
// the card is asked for 44.1 kHz and the stream goes out unconverted.
TEST_F(VoicePinTest, WithDynamicMixingA44100HzStreamRetunesTheCardAndComesOutSampleForSample)
{
    HANDLE pin = Open(card_test::PcmFormat(2, 44100, 16));
    ASSERT_NE(pin, nullptr);
    // Opening alone does not retune the card. The switch to 44100 Hz comes with the run, which is
    // why the same field is checked again after the ramp has played.
    EXPECT_EQ(filter->OutputStream()->HardwareSampleFormat.SampleRate, 48000u)
        << "the graph is built at the card's rate";
    // The limiter's delay is a time and not a fixed number of frames. Three milliseconds at 44100
    // Hz are 132 frames after integer division.
    PlayRampAndExpectItExactly(pin, 44100 * 3 / 1000);
    EXPECT_EQ(filter->OutputStream()->HardwareSampleFormat.SampleRate, 44100u);
    EXPECT_EQ(filter->Engine().OutputFormat.SampleRate, 44100u);
    // The card's own record of formats is checked as well, since the driver's fields could change
    // without the card being asked.
    const std::vector<CardFormat> formats = Sink()->Formats();
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats.back().SampleRate, 44100u);
}

TEST_F(VoicePinTest, AFrameSplitAcrossTwoWritesIsCarriedOver)
{
    HANDLE pin = Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(pin, nullptr);
    constexpr ULONG kFrames = 2000;
    const std::vector<BYTE> data = card_test::Ramp16(kFrames, 2, 100);
    // 1000 frames and one byte, then three bytes that end the frame, then the rest.
    const size_t cuts[] = {0, 4001, 4004, data.size()};
    std::vector<std::unique_ptr<QueuedWrite>> writes;
    // Makes three writes, of 4001, 3 and 3996 bytes. The middle one completes a frame but contains
    // no whole frame of its own.
    for (size_t k = 0; k + 1 < std::size(cuts); ++k)
        writes.push_back(std::make_unique<QueuedWrite>(
            pin, std::vector<BYTE>(data.begin() + cuts[k], data.begin() + cuts[k + 1])));
    Run(pin);
    RunPeriods(kFrames / 128 + 12);
    // The three-byte write has to complete like the others, although its bytes only make sense
    // together with the last byte of the write before it.
    for (auto& write : writes) EXPECT_EQ(write->Join(), STATUS_SUCCESS);
    for (ULONG c = 0; c < 2; ++c) {
        const std::vector<double> played = Sink()->Channel(c);
        ASSERT_GE(played.size(), kFrames + kLimiterDelay);
        // Losing or repeating the split frame's bytes would shift the rest of the stream, so
        // checking each later frame exactly covers the carry-over.
        for (size_t i = kLimiterDelay; i < kFrames + kLimiterDelay; ++i)
            ASSERT_EQ(played[i], (100.0 + 2 * (i - kLimiterDelay) + c) / 32768.0) << "channel " << c << " frame " << i;
    }
}

TEST_F(VoicePinTest, An8BitStreamThatRunsDryMidPeriodIsPaddedWithItsSilence)
{
    HANDLE pin = Open(card_test::PcmFormat(2, 48000, 8));
    ASSERT_NE(pin, nullptr);
    // Ends 50 frames into a period; 8-bit silence is 0x80, so a zero byte there would play full scale.
    constexpr ULONG kFrames = 128 * 3 + 50;
    std::vector<BYTE> data(kFrames * 2);
    // The bytes run from 0x90 to 0xAF and stay clear of the silence value, so data and padding
    // cannot be confused. 0x90 plays as (144 - 128) / 128 = 0.125.
    for (ULONG i = 0; i < kFrames * 2; ++i) data[i] = static_cast<BYTE>(0x90 + i % 32);
    QueuedWrite write(pin, data);
    Run(pin);
    RunPeriods(kFrames / 128 + 6);
    EXPECT_EQ(write.Join(), STATUS_SUCCESS);
    for (ULONG c = 0; c < 2; ++c) {
        const std::vector<double> played = Sink()->Channel(c);
        ASSERT_GE(played.size(), kFrames + kLimiterDelay + 256);
        for (size_t i = 0; i < kFrames; ++i)
            ASSERT_EQ(played[kLimiterDelay + i], (data[i * 2 + c] - 128) / 128.0) << "channel " << c << " frame " << i;
        // The data ends after 434 frames, which leaves 78 frames of its last period to pad.
        // Checking 256 frames covers those and the start of what follows.
        for (size_t i = kFrames + kLimiterDelay; i < kFrames + kLimiterDelay + 256; ++i)
            ASSERT_EQ(played[i], 0.0) << "channel " << c << " frame " << i;
    }
}

TEST_F(VoicePinTest, AFormatChangeReachesTheVoiceOnlyWhenItChangesSomething)
{
    KSDATAFORMAT_WAVEFORMATEX pcm = card_test::PcmFormat(2, 48000, 16);
    HANDLE handle = Open(pcm);
    ASSERT_NE(handle, nullptr);
    CVoicePin* pin = FirstPin();
    ASSERT_NE(pin, nullptr);
    // Takes the format by value because the request needs a writable buffer, and the caller's copy
    // should stay as it was.
    const auto setFormat = [&](KSDATAFORMAT_WAVEFORMATEX format) {
        return card_test::Property(handle, KSPROPSETID_Connection, KSPROPERTY_CONNECTION_DATAFORMAT,
                                   KSPROPERTY_TYPE_SET, &format, sizeof(format));
    };
    ASSERT_TRUE(card_test::SetState(handle, KSSTATE_RUN).Ok);
    // A running voice refuses any new format, so only a format that never reaches it can succeed.
    EXPECT_TRUE(setFormat(pcm).Ok) << "the same format again";
    EXPECT_FALSE(setFormat(card_test::PcmFormat(2, 44100, 16)).Ok) << "a new rate while running";
    // Two copies are checked, the format the engine node uses and the one the pin stores. A
    // refusal must leave both at 48000, and the accepted change below must move both.
    EXPECT_EQ(pin->Node.OutputFormat.SampleRate, 48000u) << "a refused format leaves the stored one";
    EXPECT_EQ(pin->WaveFormat().nSamplesPerSec, 48000u);

    // Leaving the run state needs the card to play out, so the clock has to be stepped while the
    // request waits.
    StepWhile([handle] { return card_test::SetState(handle, KSSTATE_STOP).Ok ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL; });
    EXPECT_TRUE(setFormat(card_test::PcmFormat(2, 44100, 16)).Ok) << "a stopped voice takes it";
    EXPECT_EQ(pin->Node.OutputFormat.SampleRate, 44100u);
    EXPECT_EQ(pin->WaveFormat().nSamplesPerSec, 44100u);
}

TEST_F(VoicePinTest, EightStreamsMixWithoutClippingWhileTheirSumStaysBelowFullScale)
{
    constexpr ULONG kStreams = 8;
    constexpr ULONG kFrames = 3000;
    // Each stream a tone of its own; their peaks add up to 31200 of 32767.
    const auto value = [](ULONG stream, ULONG channel, ULONG i) {
        // The tones lie 170 Hz apart, from 300 to 1490 Hz. Adding the channel number to the phase
        // makes left and right differ, so swapped channels would show.
        return static_cast<int16_t>(std::lround(
            3900.0 * std::sin(2 * M_PI * (300.0 + 170.0 * stream) * i / 48000.0 + 0.5 + channel)));
    };
    std::vector<HANDLE> opened;
    for (ULONG k = 0; k < kStreams; ++k) {
        HANDLE pin = Open(card_test::PcmFormat(2, 48000, 16));
        ASSERT_NE(pin, nullptr) << k;
        opened.push_back(pin);
    }
    // All running before any data, so every stream starts in the same period.
    Run(opened[0]);
    // Includes the first pin, which is already running, so asking for the run state a second time
    // has to succeed too.
    for (HANDLE pin : opened) ASSERT_TRUE(card_test::SetState(pin, KSSTATE_RUN).Ok);
    std::vector<std::unique_ptr<QueuedWrite>> writes;
    for (ULONG k = 0; k < kStreams; ++k)
        writes.push_back(std::make_unique<QueuedWrite>(
            opened[k], Frames16(kFrames, 2, [&](ULONG c, ULONG i) { return value(k, c, i); })));
    RunPeriods(kFrames / 128 + 16);
    for (auto& write : writes) EXPECT_EQ(write->Join(), STATUS_SUCCESS);

    std::vector<double> played[2] = {Sink()->Channel(0), Sink()->Channel(1)};
    // The streams ran before they had data, so the start is searched for instead of calculated. At
    // frame 0 each stream has 3900 x sin(0.5), about 1870 on the left, so the sum cannot be zero
    // there and the first sound is frame 0.
    const auto start = std::find_if(played[0].begin(), played[0].end(), [](double v) { return v != 0.0; });
    ASSERT_NE(start, played[0].end());
    const size_t offset = start - played[0].begin();
    for (ULONG c = 0; c < 2; ++c) {
        ASSERT_GE(played[c].size(), offset + kFrames);
        double peak = 0;
        for (ULONG i = 0; i < kFrames; ++i) {
            // Adds the rounded 16-bit samples as integers, which is the exact result of a mix that
            // neither clips nor rounds again.
            LONG sum = 0;
            for (ULONG k = 0; k < kStreams; ++k) sum += value(k, c, i);
            ASSERT_EQ(played[c][offset + i], sum / 32768.0) << "channel " << c << " frame " << i;
            peak = std::max(peak, std::fabs(played[c][offset + i]));
        }
        // Shows that the peaks did coincide enough to load the mixer; a quiet sum would say little
        // about clipping.
        EXPECT_GT(peak, 0.5) << "the streams do add up";
    }
}

// Without dynamic mixing the card keeps its 48 kHz and the main bus converts the 44.1 kHz mix.
TEST_F(VoicePinTest, A44100HzToneComesOutAt48000HzWithAtLeast80DbSnr)
{
    // The setting is stored first and the driver restarted afterwards to take it up. The filter
    // pointer is fetched again because it belonged to the run before the restart.
    image.SetConfiguration(u"DynamicMix", 0u);
    image.Restart();
    filter = image.Filter();
    HANDLE pin = Open(card_test::PcmFormat(2, 44100, 16));
    ASSERT_NE(pin, nullptr);
    constexpr ULONG kFrames = 22050;  // half a second
    constexpr double kAmplitude = 0.5;
    constexpr double kConverterGain = 0.9377;  // the 44.1 to 48 kHz converter's FIR row sum
    QueuedWrite write(pin, Frames16(kFrames, 2, [](ULONG, ULONG i) {
        return static_cast<int16_t>(std::lround(kAmplitude * 32767 * std::sin(2 * M_PI * 1000.0 * i / 44100.0)));
    }));
    Run(pin);
    // 22050 frames at 44.1 kHz become 24000 at 48 kHz. That is 187 whole periods, and 12 more let
    // the tail through.
    RunPeriods(48000 / 2 / 128 + 12);
    EXPECT_EQ(write.Join(), STATUS_SUCCESS);
    EXPECT_EQ(filter->OutputStream()->HardwareSampleFormat.SampleRate, 48000u);
    ASSERT_FALSE(Sink()->Formats().empty());
    EXPECT_EQ(Sink()->Formats().back().SampleRate, 48000u) << "the card keeps its rate";
    for (ULONG c = 0; c < 2; ++c) {
        const std::vector<double> played = Sink()->Channel(c);
        // A steady stretch well inside the tone: the best-fitting 1 kHz sinusoid against what is left.
        const size_t begin = 4800, end = 4800 + 14400;
        ASSERT_GE(played.size(), end);
        // The fit returns the sine and cosine parts, so the converter's delay, which shifts the
        // phase, does not count as noise.
        const auto [a, b] = driver_streams::FitTone(played, begin, end, 1000.0, 48000.0);
        double signal = 0, noise = 0;
        for (size_t i = begin; i < end; ++i) {
            // The angle counts from the start of the recording and not from the window, and it has
            // to agree with the fit for the subtraction below to leave just the residue.
            const double w = 2 * M_PI * 1000.0 * i / 48000.0;
            const double fit = a * std::sin(w) + b * std::cos(w);
            signal += fit * fit;
            noise += (played[i] - fit) * (played[i] - fit);
        }
        // The converter itself lowers the level, so the expected amplitude is 0.5 x 0.9377, about
        // 0.469, and not the written 0.5.
        EXPECT_NEAR(std::hypot(a, b), kAmplitude * kConverterGain, 0.005) << "channel " << c;
        // 80 dB means the residue holds no more than a hundred-millionth of the tone's power.
        EXPECT_GE(10 * std::log10(signal / noise), 80.0) << "channel " << c;
    }
}

// A 5.1 card driven in 5.1: each stream's channels land on the card channels of their speaker positions.
class SurroundVoicePinTest : public VoicePinTest {
protected:
    SurroundVoicePinTest() : VoicePinTest(SurroundCard()) {}
    void BeforeStart() override
    {
        // Six speaker positions, stored as the raw 4-byte value before the driver starts. Without
        // it the card would offer 5.1 but the mix could have fewer channels.
        const ULONG speakers = 0x3F;
        image.SetState(u"SpeakerConfiguration", &speakers, 4);
    }
};

TEST_F(SurroundVoicePinTest, StreamsLandOnTheirSpeakerPositions)
{
    struct Row {
        const char* what;
        WORD channels;
        DWORD mask;
        // Entry c is the card channel that plays the stream's channel c. Card channels that are
        // not listed have to stay silent.
        std::vector<ULONG> cardChannels;
    };
    // With a 0x3F layout a position's card channel is its bit number: mask 0x4 is bit 2, and 0x30
    // is bits 4 and 5. A mask with no usable position falls back to the front pair.
    const Row rows[] = {
        {"mono at the centre", 1, 0x4, {2}},
        {"stereo at the back", 2, 0x30, {4, 5}},
        {"5.1", 6, 0x3F, {0, 1, 2, 3, 4, 5}},
        {"stereo without a mask at the front", 2, 0, {0, 1}},
        {"stereo with bit 31 alone at the front", 2, 0x80000000, {0, 1}},
    };
    constexpr ULONG kFrames = 1000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ExtensibleCreate format = Extensible(row.channels, row.mask);
        HANDLE pin = Open(format);
        ASSERT_NE(pin, nullptr);
        ASSERT_NE(Sink(), nullptr);
        // All rows record into the same sink, so frames from an earlier row would move the start
        // that the checks below count from.
        Sink()->Clear();
        EXPECT_EQ(filter->OutputStream()->HardwareSampleFormat.Channels, 6u);
        // Channel c carries (c + 1) * 1000 plus the frame number.
        QueuedWrite write(pin, Frames16(kFrames, row.channels,
                                        [](ULONG c, ULONG i) { return static_cast<int16_t>((c + 1) * 1000 + i); }));
        Run(pin);
        RunPeriods(kFrames / 128 + 12);
        EXPECT_EQ(write.Join(), STATUS_SUCCESS);
        for (ULONG card = 0; card < 6; ++card) {
            const std::vector<double> played = Sink()->Channel(card);
            ASSERT_GE(played.size(), kFrames + kLimiterDelay);
            const auto it = std::find(row.cardChannels.begin(), row.cardChannels.end(), card);
            // Where the card channel is not in the row, this comes out as the list's size and is
            // not used, as the expected value is then 0.
            const ULONG c = static_cast<ULONG>(it - row.cardChannels.begin());
            for (size_t i = kLimiterDelay; i < kFrames + kLimiterDelay; ++i) {
                // For the stereo stream at the back, card channel 5 plays stream channel 1, so its
                // frame 7 has to be 2007 / 32768.
                const double expected = it == row.cardChannels.end() ? 0.0 : ((c + 1) * 1000.0 + (i - kLimiterDelay)) / 32768.0;
                ASSERT_EQ(played[i], expected) << "card channel " << card << " frame " << i;
            }
        }
        // The row's pin is the last one open, so closing it takes the graph down and the next row
        // starts with a new one.
        Close(pin);
    }
}

TEST_F(VoicePinTest, TheFirstPinBuildsTheGraphAndTheLastCloseDestroysIt)
{
    EXPECT_FALSE(filter->GraphBuilt());
    const KSDATAFORMAT_WAVEFORMATEX pcm = card_test::PcmFormat(2, 48000, 16);
    HANDLE first = Open(pcm);
    ASSERT_NE(first, nullptr);
    COutputStream* stream = filter->OutputStream();
    ASSERT_NE(stream, nullptr);
    HANDLE second = Open(pcm);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(filter->OutputStream(), stream) << "the second pin reuses the graph";
    EXPECT_EQ(filter->OpenVoicePins(), 2u);
    // Closes the pin that built the graph first. The graph belongs to all open pins, so it has to
    // outlive its builder as long as another pin remains.
    Close(first);
    EXPECT_TRUE(filter->GraphBuilt());
    Close(second);
    EXPECT_FALSE(filter->GraphBuilt());
    EXPECT_EQ(filter->OutputStream(), nullptr);
    EXPECT_EQ(filter->OpenVoicePins(), 0u);
    // And again: the next first pin builds a new graph.
    ASSERT_NE(Open(pcm), nullptr);
    EXPECT_TRUE(filter->GraphBuilt());
}

TEST_F(VoicePinTest, ThePinsVoiceParametersFeedItsEngineVoiceEveryPeriod)
{
    HANDLE handle = Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(handle, nullptr);
    CVoicePin* pin = FirstPin();
    ASSERT_NE(pin, nullptr);
    // The parameters and the engine voice point at each other: the link leads to the voice, and
    // the voice's model leads back to the pin's parameters. Both directions are checked.
    CParamClient* voice = pin->VoiceParams.EngineLink;
    ASSERT_NE(voice, nullptr);
    // The engine voice is held under another type, so a dynamic cast finds its parameter
    // interface. A failed cast gives null and would not match the link.
    EXPECT_EQ(voice, dynamic_cast<CParamClient*>(pin->EngineVoice)) << "the link is the pin's own engine voice";
    EXPECT_EQ(voice->Model, &pin->VoiceParams);
    EXPECT_EQ(pin->ListenerContexts(), &filter->ListenerContexts());

    // A change marked from a request thread is taken by the render thread in the next period.
    pin->VoiceParams.ChangeMask.Mark(CVoiceParams::ReevaluateBit);
    Run(handle);
    RunPeriods(2);
    // A cleared mask means the render thread has taken the change. The second round needs just one
    // period, because the voice is already playing by then.
    EXPECT_EQ(pin->VoiceParams.ChangeMask.Pending(), 0u);
    pin->VoiceParams.ChangeMask.Mark(CVoiceParams::ReevaluateBit);
    RunPeriods(1);
    EXPECT_EQ(pin->VoiceParams.ChangeMask.Pending(), 0u) << "and again in every period";

    // The pin outlives its voice: closing drops the link before the list's reference goes.
    pin->AddRef();
    // The extra reference keeps the pin's memory valid after the close, so the two reads below are
    // allowed. It has to be given back last, and the pin must not be used afterwards.
    Close(handle);
    EXPECT_EQ(pin->VoiceParams.EngineLink, nullptr);
    EXPECT_EQ(pin->EngineVoice, nullptr);
    pin->Release();
}

// A volume set while the pin streams reaches its engine voice in the next period: from then on the left
// channel plays at half level and the right one untouched.
TEST_F(VoicePinTest, AVolumeSetWhileStreamingReachesTheOutputInTheNextPeriod)
{
    HANDLE handle = Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(handle, nullptr);
    CVoicePin* pin = FirstPin();
    ASSERT_NE(pin, nullptr);

    constexpr ULONG kFrames = 4000;
    constexpr SHORT kLevel = 8000;
    std::vector<BYTE> data(kFrames * 4);
    // Both channels hold one constant level, so a change in gain shows at the very frame where it
    // starts, without fitting a tone.
    for (ULONG i = 0; i < kFrames * 2; ++i) {
        std::memcpy(&data[i * 2], &kLevel, 2);
    }
    QueuedWrite write(handle, data);
    Run(handle);
    RunPeriods(8);
    // The number of frames the card has played when the request is made. Everything up to here was
    // rendered at the old volume.
    const size_t changedAt = Sink()->Frames();
    // 20 x log10(0.5) dB in 1/65536 dB.
    ASSERT_TRUE(pin->VoiceParams.Levels.SetVolume(0, static_cast<LONG>(std::lround(20.0 * std::log10(0.5) * 65536.0))));
    // The half level is sent as -394566. The periods run add up to 31 + 12 = 43, with the 8 before
    // the change taken off.
    RunPeriods(kFrames / 128 + 12 - 8);
    EXPECT_EQ(write.Join(), STATUS_SUCCESS);

    const std::vector<double> left = Sink()->Channel(0);
    const std::vector<double> right = Sink()->Channel(1);
    const double full = kLevel / 32768.0;
    // Makes sure that more than a period of the old level was played before the request, so the
    // scan below starts on steady sound.
    ASSERT_GT(changedAt, kLimiterDelay + 128);
    ASSERT_GE(left.size(), kFrames + kLimiterDelay);
    // The card's queue holds a few periods rendered before the request, so the change shows a little after
    // changedAt; from there it ramps in over one period and stays.
    size_t c = kLimiterDelay;
    while (c < left.size() && left[c] == full) {
        ++c;
    }
    // What was rendered before the request still has to pass the limiter, so the first changed
    // frame cannot come sooner than the delay after it. The limit below allows eight periods, or
    // 1024 frames, for the card's queue.
    EXPECT_GE(c, changedAt + kLimiterDelay) << "nothing changes before the request";
    EXPECT_LE(c, changedAt + kLimiterDelay + 8 * 128);
    // Leaves out one period for the ramp. The left channel gets a small tolerance because the
    // level was rounded to a whole step, while the right one is compared exactly.
    for (size_t i = c + 128; i < kFrames + kLimiterDelay; ++i) {
        ASSERT_NEAR(left[i], full / 2, 1e-4) << "frame " << i;
    }
    for (size_t i = kLimiterDelay; i < kFrames + kLimiterDelay; ++i) {
        ASSERT_EQ(right[i], full) << "frame " << i;
    }
}

// A DirectSound stream format with the buffer's control word.
struct DsoundCreate {
    KSDATAFORMAT DataFormat;
    KSDSOUND_BUFFERDESC Buffer;
};

// Starts from a plain 48 kHz stereo format and changes what differs. The size has to be that of
// the larger struct, and the specifier tells the driver to read a buffer description instead of a
// bare wave format.
DsoundCreate Dsound(ULONG control)
{
    DsoundCreate f{};
    const KSDATAFORMAT_WAVEFORMATEX pcm = card_test::PcmFormat(2, 48000, 16);
    f.DataFormat = pcm.DataFormat;
    f.DataFormat.FormatSize = sizeof(f);
    f.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_DSOUND;
    f.Buffer.Control = control;
    f.Buffer.WaveFormatEx = pcm.WaveFormatEx;
    return f;
}

// The card's render pins, open and closed.
std::pair<ULONG, ULONG> CardRenderPins(DriverImage& image)
{
    // The first number counts open pins, the second closed ones. The card keeps closed pins in its
    // list, so a graph that was built and taken down again still shows.
    std::pair<ULONG, ULONG> counts{0, 0};
    for (const auto& pin : image.Rig().Card().Pins())
        if (pin->PinId() == kRenderPin) (pin->Closed() ? counts.second : counts.first) += 1;
    return counts;
}

// Output by channel count: the positional bus has no positions, so a 3D voice cannot be made.
class ChannelsByCountVoicePinTest : public VoicePinTest {
protected:
    void BeforeStart() override
    {
        // A stored 0 drives the output by channel count without speaker positions. It has to be in
        // place before the driver starts.
        const ULONG speakers = 0;
        image.SetState(u"SpeakerConfiguration", &speakers, 4);
    }
};

TEST_F(ChannelsByCountVoicePinTest, AFirstPinRefusedAfterTheGraphWasBuiltLeavesNoGraphBehind)
{
    DWORD error = 0;
    // The 3D voice is made after the graph, so this refusal comes late and the driver has to undo
    // a graph that already stands.
    EXPECT_EQ(Open(Dsound(1), &error), nullptr) << "no 3D voice without positions";
    EXPECT_EQ(error, DWORD(ERROR_NO_SYSTEM_RESOURCES));
    EXPECT_FALSE(filter->GraphBuilt());
    EXPECT_EQ(filter->OutputStream(), nullptr);
    EXPECT_EQ(filter->OpenVoicePins(), 0u);
    EXPECT_EQ(CardRenderPins(image), (std::pair<ULONG, ULONG>{0, 1})) << "the graph's card pin was opened and closed";

    // A later stream builds the graph again and plays.
    HANDLE pin = Open(Dsound(0));
    // Without control bit 0 the buffer needs no 3D voice, so the same configuration accepts it.
    ASSERT_NE(pin, nullptr);
    EXPECT_TRUE(filter->GraphBuilt());
    // One pin is now open beside the closed one of the failed attempt, which shows that a new
    // graph was built and the old one was not reused.
    EXPECT_EQ(CardRenderPins(image), (std::pair<ULONG, ULONG>{1, 1}));
    PlayRampAndExpectItExactly(pin, kLimiterDelay);
}

// A card that takes no render stream.
class RefusingCardVoicePinTest : public VoicePinTest {
protected:
    // Static, because it is called to produce the base class's argument before the fixture object
    // exists.
    static CardConfig NoRenderPins()
    {
        CardConfig config;
        // With no render instance allowed, the card refuses the graph's pin, so the failure comes
        // while the graph is being built and not after it.
        config.RenderInstances = 0;
        return config;
    }
    RefusingCardVoicePinTest() : VoicePinTest(NoRenderPins()) {}
};

TEST_F(RefusingCardVoicePinTest, WhenTheCardRefusesTheGraphEachPinFailsAndNothingIsLeft)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        DWORD error = 0;
        EXPECT_EQ(Open(card_test::PcmFormat(2, 48000, 16), &error), nullptr);
        EXPECT_NE(error, DWORD(ERROR_SUCCESS));
        EXPECT_FALSE(filter->GraphBuilt());
        EXPECT_EQ(filter->OutputStream(), nullptr);
        EXPECT_EQ(filter->OpenVoicePins(), 0u);
    }
    // The graph was tried again by the second pin: the card saw two creates of its render pin.
    ULONG renderCreates = 0;
    for (const CardCreateRecord& create : image.Rig().Card().Creates())
        if (create.Pin && !NT_SUCCESS(create.Status)) ++renderCreates;
    // One failed create per attempt. A driver that remembered the first failure would show 1 here,
    // and one that retried on its own would show more.
    EXPECT_EQ(renderCreates, 2u);
}

TEST_F(VoicePinTest, ThePinLimitHoldsUnlessTheVoiceManagerIsOn)
{
    // Stored before the restart, since the running driver has already taken its limit. The filter
    // pointer has to be fetched again afterwards.
    image.SetConfiguration(u"MaxPCMStreams", 2);
    image.Restart();
    filter = image.Filter();
    const KSDATAFORMAT_WAVEFORMATEX pcm = card_test::PcmFormat(2, 48000, 16);
    ASSERT_NE(Open(pcm), nullptr);
    ASSERT_NE(Open(pcm), nullptr);
    DWORD error = 0;
    EXPECT_EQ(Open(pcm, &error), nullptr);
    EXPECT_EQ(error, DWORD(ERROR_NO_SYSTEM_RESOURCES));
    // The refused third pin must not be counted, or the limit would shrink with each failed
    // attempt.
    EXPECT_EQ(filter->OpenVoicePins(), 2u);
    // Lifts the limit at once, for the pins already open and without another restart; the mode is
    // kept on the filter.
    filter->SetVoiceManagerMode(1);
    EXPECT_NE(Open(pcm), nullptr);
    EXPECT_EQ(filter->OpenVoicePins(), 3u);
}

TEST_F(VoicePinTest, FormatsAreMatchedAgainstTheVoicePinsRanges)
{
    struct Row {
        const char* what;
        ExtensibleCreate format;
        bool opens;
    };
    ExtensibleCreate fourPlain = Extensible(4, 0x33);
    // The struct keeps its extensible size but calls itself plain PCM without an extension, so the
    // mask no longer counts. Four channels are accepted only in the extensible form.
    fourPlain.WaveFormatExt.Format.wFormatTag = WAVE_FORMAT_PCM;
    fourPlain.WaveFormatExt.Format.cbSize = 0;
    ExtensibleCreate shortExtension = Extensible(2, 0x3);
    // The extensible part takes 22 bytes, so 20 ends before the subformat does.
    shortExtension.WaveFormatExt.Format.cbSize = 20;
    ExtensibleCreate validAboveContainer = Extensible(2, 0x3);
    // 24 valid bits cannot fit into the 16-bit container the helper built.
    validAboveContainer.WaveFormatExt.Samples.wValidBitsPerSample = 24;
    // A mask has to name as many positions as there are channels: 0x33 has four bits set, 0x63F
    // has eight and 0x73F nine. Bit 31 alone is the exception and passes for two channels.
    const Row rows[] = {
        {"4-channel extensible", Extensible(4, 0x33), true},
        {"4-channel plain PCM", fourPlain, false},
        {"5.1 extensible", Extensible(6, 0x3F), true},
        {"8 channels", Extensible(8, 0x63F), true},
        {"9 channels", Extensible(9, 0x73F), false},
        {"a rate above 192 kHz", Extensible(2, 0x3, 384000), false},
        {"12-bit samples", Extensible(2, 0x3, 48000, 12), false},
        {"an extension of 20 bytes", shortExtension, false},
        {"valid bits above the container", validAboveContainer, false},
        {"a mask of 3 positions for 2 channels", Extensible(2, 0x7), false},
        {"a mask of 1 position for 2 channels", Extensible(2, 0x4), false},
        {"a mask of bit 31 only", Extensible(2, 0x80000000), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DWORD error = 0;
        HANDLE pin = Open(row.format, &error);
        EXPECT_EQ(pin != nullptr, row.opens) << error;
        if (pin) Close(pin);
        // Holds for accepted rows too, as their pin was closed just above and was the only one.
        EXPECT_FALSE(filter->GraphBuilt()) << "a refused pin leaves no graph behind";
    }
}

} // namespace

namespace {

// Returns the first id plus 1000 and 0 for an empty list, so a mixed id cannot be mistaken for the
// one the client set: 7 becomes 1007.
NTSTATUS RecordingCreateContentMixed(PULONG ids, ULONG count, PULONG mixed)
{
    *mixed = count ? ids[0] + 1000 : 0;
    return STATUS_SUCCESS;
}
NTSTATUS RecordingDestroyContent(ULONG) { return STATUS_SUCCESS; }
// Grants copy protection, unlike the rights inside the request below, which shows later where the
// forwarded rights came from.
NTSTATUS RecordingGetContentRights(ULONG, DRMRIGHTS* rights)
{
    *rights = DRMRIGHTS{TRUE, 0, FALSE};
    return STATUS_SUCCESS;
}

TEST_F(VoicePinTest, TheStreamHandlersAnswerOnAnOpenVoicePin)
{
    HANDLE handle = Open(card_test::PcmFormat(2, 48000, 16));
    ASSERT_NE(handle, nullptr);
    PVOID head = nullptr;
    ASSERT_TRUE(filter->VoicePins().GetHead(&head, nullptr));
    auto* pin = static_cast<CClientStream*>(head);

    // The stream header has no extension.
    ULONG extension = 0xEEEEEEEE;
    card_test::Reply reply = card_test::Property(handle, KSPROPSETID_StreamInterface,
                                                 KSPROPERTY_STREAMINTERFACE_HEADERSIZE, KSPROPERTY_TYPE_GET,
                                                 &extension, sizeof(extension));
    EXPECT_TRUE(reply.Ok) << reply.Error;
    EXPECT_EQ(reply.Bytes, 4u);
    EXPECT_EQ(extension, 0u);

    // End of stream: its support is told, but no such event is ever kept.
    ULONG access = 0;
    // This request is handed to the filter's dispatch directly, with the same event struct that is
    // then reused, with its flags changed, for the enable request through the handle.
    KSEVENT event{KSEVENTSETID_Connection, KSEVENT_CONNECTION_ENDOFSTREAM, KSEVENT_TYPE_BASICSUPPORT};
    PropertyRequest support{filter, pin, 0xFFFFFFFF, nullptr, KSEVENT_TYPE_BASICSUPPORT, sizeof(event), &event,
                            sizeof(access), &access, nullptr};
    EXPECT_EQ(filter->EventRequestDispatch(&support), STATUS_SUCCESS);
    EXPECT_EQ(access, ULONG(KSPROPERTY_TYPE_GET));
    KSEVENTDATA data{};
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    // Basic support succeeded above, yet enabling the same event has to fail, so a client must not
    // take the first as a promise of the second.
    event.Flags = KSEVENT_TYPE_ENABLE;
    reply = card_test::Ioctl(handle, IOCTL_KS_ENABLE_EVENT, &event, sizeof(event), &data, sizeof(data));
    EXPECT_FALSE(reply.Ok);

    // A content id: refused from user mode, taken from the kernel and forwarded to the card pin of the graph.
    KSP_DRMAUDIOSTREAM_CONTENTID property{};
    property.Property = {KSPROPSETID_DrmAudioStream, KSPROPERTY_DRMAUDIOSTREAM_CONTENTID, KSPROPERTY_TYPE_SET};
    property.DrmCreateContentMixed = reinterpret_cast<PVOID>(&RecordingCreateContentMixed);
    property.DrmDestroyContent = reinterpret_cast<PVOID>(&RecordingDestroyContent);
    property.DrmGetContentRights = reinterpret_cast<PVOID>(&RecordingGetContentRights);
    KSDRMAUDIOSTREAM_CONTENTID value{7, {FALSE, 0, FALSE}};
    // The request carries function addresses for the driver to call, so the same bytes that fail
    // here, sent through the handle, are accepted below from a kernel caller.
    reply = card_test::Ioctl(handle, IOCTL_KS_PROPERTY, &property, sizeof(property), &value, sizeof(value));
    EXPECT_FALSE(reply.Ok);
    // The refusal has to come before anything is stored, otherwise the pin would already hold 7.
    EXPECT_EQ(pin->DrmContentId(), 0u);
    PropertyRequest request{filter,           pin,       0xFFFFFFFF,    nullptr, KSPROPERTY_TYPE_SET,
                            sizeof(property), &property, sizeof(value), &value,  nullptr};
    // One set runs through the whole chain: the pin keeps 7, the filter mixes its pins' ids into
    // 1007, and the card pin is given the mixed id.
    EXPECT_EQ(filter->PropertyRequestDispatch(&request), STATUS_SUCCESS);
    EXPECT_EQ(pin->DrmContentId(), 7u);
    EXPECT_EQ(filter->DrmContentId(), 1007u);
    const std::vector<KSDRMAUDIOSTREAM_CONTENTID> forwarded = image.Rig().Card().DrmContentIds();
    ASSERT_FALSE(forwarded.empty());
    EXPECT_EQ(forwarded.back().ContentId, 1007u);
    // The request itself said FALSE, so TRUE can only have come from the rights callback.
    EXPECT_EQ(forwarded.back().DrmRights.CopyProtect, TRUE);
}

} // namespace

namespace {

// What the first stream's graph asks of cards that answer the format offered to them in various ways.
TEST(OutputGraph, TheCardsAnswerIsClampedToTheRatesAndChannelsTheGraphDrives)
{
    CapabilityTable capabilities(AllOn());
    const GUID& pcm = KSDATAFORMAT_SUBTYPE_PCM;
    struct Row {
        const char* what;
        CardFormat preferred;
        bool unclamped;
        // Null leaves the speaker setting unstored, while a pointer to 0 selects output by channel
        // count. The pointer is needed to tell the two apart.
        const ULONG* storedSpeakers;
        WORD channels;
        DWORD mask;
        DWORD rate;
        // The engine's layout can be narrower than the card's: in the first row the card runs six
        // channels and the engine mixes two.
        ULONG engineChannels;
        ULONG engineMask;
    };
    static constexpr ULONG kByCount = 0;
    // Rates are brought to the nearest end of 44100 to 192000 Hz and channels to between 2 and 8.
    // Cutting the ten-position mask 0x3FF to its lowest eight gives 0xFF.
    const Row rows[] = {
        {"6 channels at 48 kHz with mask 0x3F keep both", {pcm, 6, 0x3F, 16, 16, 48000, true}, false, nullptr, 6, 0x3F,
         48000, 2, 0x3},
        {"10 channels get 8, the mask cut to its lowest 8 positions", {pcm, 10, 0x3FF, 16, 16, 48000, true}, true,
         nullptr, 8, 0xFF, 48000, 2, 0x3},
        {"10 channels without positions get 8, driven by count", {pcm, 10, 0, 16, 16, 48000, true}, true, &kByCount, 8,
         0, 48000, 8, 0},
        {"a mono card is driven in stereo", {pcm, 1, 0, 16, 16, 48000, false}, false, &kByCount, 2, 0, 48000, 2, 0},
        {"22050 Hz is driven at 44100 Hz", {pcm, 2, 0, 16, 16, 22050, false}, true, nullptr, 2, 0, 44100, 2, 0x3},
        {"384000 Hz is driven at 192000 Hz", {pcm, 2, 0, 16, 16, 384000, false}, true, nullptr, 2, 0, 192000, 2, 0x3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CardConfig config;
        config.Preferred = row.preferred;
        config.UnclampedAnswers = row.unclamped;
        // Each row gets a driver of its own, because the card's preferred format is fixed when the
        // image is constructed.
        DriverImage image(config);
        if (row.storedSpeakers) image.SetState(u"SpeakerConfiguration", row.storedSpeakers, 4);
        image.Start();
        CFilterContext* filter = image.Filter();
        DWORD error = 0;
        const KSDATAFORMAT_WAVEFORMATEX format = card_test::PcmFormat(2, 48000, 16);
        HANDLE pin = card_test::CreatePin(image.Handle(), filter->PinIndexMap()[0], &format, sizeof(format), &error);
        ASSERT_NE(pin, nullptr) << error;
        ASSERT_NE(filter->OutputStream(), nullptr);
        // Refers to memory inside the output stream, so it may be read only until the pin is
        // closed at the end of the row.
        const WAVEFORMATEXTENSIBLE& hardware = filter->OutputStream()->HardwareFormat;
        EXPECT_EQ(hardware.Format.nChannels, row.channels);
        EXPECT_EQ(hardware.Format.nSamplesPerSec, row.rate);
        // The derived fields have to be worked out again after clamping. Ten channels cut to eight
        // give a 16-byte frame and 768000 bytes per second at 48 kHz.
        EXPECT_EQ(hardware.Format.nBlockAlign, row.channels * 2) << "the frame follows the clamped layout";
        EXPECT_EQ(hardware.Format.nAvgBytesPerSec, row.rate * row.channels * 2);
        // A plain wave format has no mask field, so the mask is compared here only for the
        // extensible form; the card's own record below covers the others.
        if (hardware.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
            EXPECT_EQ(hardware.dwChannelMask, row.mask);
        }
        // The card's pin was made with that format.
        const std::vector<CardFormat> made = image.Rig().Card().MemorySink(kRenderPin)->Formats();
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(made.back().Channels, row.channels);
        EXPECT_EQ(made.back().SampleRate, row.rate);
        EXPECT_EQ(made.back().ChannelMask, row.mask);
        EXPECT_EQ(filter->Engine().OutputFormat.SampleRate, row.rate);
        EXPECT_EQ(filter->Engine().OutputFormat.Channels, row.engineChannels);
        EXPECT_EQ(filter->Engine().OutputFormat.ChannelMask, row.engineMask);
        CloseHandle(pin);
        // The pin was opened without the stream helper, so the test itself runs the deferred work
        // the close may have queued before it looks for the graph.
        kernel_host::RunPendingDpcs();
        EXPECT_FALSE(filter->GraphBuilt());
    }
}

}  // namespace
