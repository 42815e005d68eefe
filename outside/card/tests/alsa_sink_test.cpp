#include "outside/card/alsa_sink.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "outside/card/card_pin.h"
#include "outside/card/card_rig.h"
#include "outside/card/testing/card_client.h"
#include "platform/ks/ks_guids.h"
#include "platform/wavefile/wave_file.h"
#include "platform/wdm/virtual_clock.h"

namespace {

using namespace card_test;
using kernel_host::VirtualClock;

// The null device takes any format and never fills: every test can run on it, sound card or not.
// alsa-lib's own configuration defines it, and that comes with the library.
std::shared_ptr<CAlsaSink> OpenNull()
{
    std::string error;
    std::shared_ptr<CAlsaSink> sink = OpenAlsaSink("null", &error);
    EXPECT_TRUE(sink) << error;
    return sink;
}

CardFormat Format(const GUID& sub, WORD container, WORD valid, WORD channels = 2, DWORD rate = 48000)
{
    return {sub, channels, 0, container, valid, rate, container != valid};
}

// A 1 kHz tone at half scale, 16-bit stereo at 48 kHz.
std::vector<BYTE> Tone(ULONG frames)
{
    std::vector<BYTE> data(frames * 4);
    for (ULONG f = 0; f < frames; ++f) {
        const auto value = static_cast<int16_t>(std::lround(16384 * std::sin(2 * M_PI * 1000 * f / 48000.0)));
        std::memcpy(&data[f * 4], &value, 2);
        std::memcpy(&data[f * 4 + 2], &value, 2);
    }
    return data;
}

TEST(AlsaSinkTest, EachCardFormatMapsToTheAlsaFormatOfTheSameBytes)
{
    const GUID pcm = KSDATAFORMAT_SUBTYPE_PCM, flt = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    const struct {
        CardFormat Format;
        snd_pcm_format_t Expected;
    } rows[] = {
        {Format(pcm, 8, 8), SND_PCM_FORMAT_U8},
        {Format(pcm, 16, 16), SND_PCM_FORMAT_S16_LE},
        {Format(pcm, 24, 24), SND_PCM_FORMAT_S24_3LE},
        {Format(pcm, 24, 20), SND_PCM_FORMAT_S24_3LE},
        {Format(pcm, 32, 24), SND_PCM_FORMAT_S32_LE},  // left-justified: plays as 32 bits
        {Format(pcm, 32, 32), SND_PCM_FORMAT_S32_LE},
        {Format(flt, 32, 32), SND_PCM_FORMAT_FLOAT_LE},
        {Format(flt, 64, 64), SND_PCM_FORMAT_FLOAT64_LE},
        {Format(pcm, 12, 12), SND_PCM_FORMAT_UNKNOWN},
        {Format(pcm, 64, 64), SND_PCM_FORMAT_UNKNOWN},
        {Format(flt, 16, 16), SND_PCM_FORMAT_UNKNOWN},
        {Format(KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF, 16, 16), SND_PCM_FORMAT_UNKNOWN},
    };
    std::shared_ptr<CAlsaSink> sink = OpenNull();
    ASSERT_TRUE(sink);
    for (const auto& row : rows) {
        const std::string name = DescribeCardFormat(row.Format);
        EXPECT_EQ(AlsaSampleFormat(row.Format), row.Expected) << name;
        if (row.Expected == SND_PCM_FORMAT_UNKNOWN) continue;
        EXPECT_EQ(snd_pcm_format_physical_width(row.Expected), row.Format.ContainerBits) << name;
        // The device is set to it and takes a period of it.
        sink->Begin(row.Format);
        EXPECT_EQ(sink->Format(), row.Format) << name;
        const ULONGLONG before = sink->FramesWritten();
        std::vector<BYTE> period(128 * row.Format.BlockAlign());
        sink->Play(period.data(), static_cast<ULONG>(period.size()));
        EXPECT_EQ(sink->FramesWritten() - before, 128u) << name;
    }
    EXPECT_EQ(sink->Error(), "");
    EXPECT_EQ(DescribeCardFormat(Format(pcm, 32, 24, 6, 44100)), "24-bit PCM in 32 bits, 6 channels, 44100 Hz");
}

TEST(AlsaSinkTest, ADeviceThatCannotBeOpenedIsAClearError)
{
    const struct {
        std::string_view Device;
        std::string Starts;
    } rows[] = {
        {"spx-no-such-device", "ALSA device \"spx-no-such-device\" cannot be opened: No such file or directory"},
        {"", "no ALSA device is named \"\""},
        {std::string_view("null\0x", 6), "no ALSA device is named \"null"},
    };
    for (const auto& row : rows) {
        std::string error;
        EXPECT_EQ(OpenAlsaSink(row.Device, &error), nullptr);
        EXPECT_EQ(error.rfind(row.Starts, 0), 0u) << error;
    }
    int card = -1;
    if (snd_card_next(&card) < 0 || card < 0) {
        std::string error;
        EXPECT_EQ(OpenAlsaSink("hw:0", &error), nullptr);
        EXPECT_NE(error.find("(this machine has no sound card)"), std::string::npos) << error;
    }
}

TEST(AlsaSinkTest, StepsAreCardPeriodsAndAnEmptyStepIsFilledWithSilence)
{
    std::shared_ptr<CAlsaSink> sink = OpenNull();
    ASSERT_TRUE(sink);
    EXPECT_EQ(sink->WaitForStep({}), 26666);  // 128 frames at 48 kHz
    sink->StepDone();
    EXPECT_EQ(sink->FramesWritten(), 128u);
    EXPECT_EQ(sink->WaitForStep({}), 26667);
    const std::vector<BYTE> period = Tone(128);
    sink->Play(period.data(), static_cast<ULONG>(period.size()));
    sink->StepDone();  // the card played: nothing more
    EXPECT_EQ(sink->FramesWritten(), 256u);

    // A frame split between two writes goes out once whole; an underrun is played as silence.
    sink->Play(period.data(), 3);
    EXPECT_EQ(sink->FramesWritten(), 256u);
    sink->Play(period.data() + 3, 9);
    EXPECT_EQ(sink->FramesWritten(), 259u);
    sink->Underrun(5);
    EXPECT_EQ(sink->FramesWritten(), 264u);

    // A new rate starts a grid of its own period.
    sink->Begin(Format(KSDATAFORMAT_SUBTYPE_PCM, 16, 16, 2, 44100));
    EXPECT_EQ(sink->WaitForStep({}), 29024);  // 128 frames at 44.1 kHz
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(sink->WaitForStep(stop.get_token()), 0);
    EXPECT_EQ(sink->Error(), "");
}

TEST(AlsaSinkTest, AFormatWithNoAlsaSampleFormatStopsTheSinkAndItsClockWithTheReason)
{
    kernel_host::ManualClockScope manual;
    std::shared_ptr<CAlsaSink> sink = OpenNull();
    ASSERT_TRUE(sink);
    CPacedClock clock(*sink);
    clock.Start();
    ASSERT_TRUE(clock.WaitForSteps(1));
    sink->Begin(Format(KSDATAFORMAT_SUBTYPE_PCM, 12, 12));
    const std::string expected = "ALSA device \"null\" cannot play 12-bit PCM, 2 channels, 48000 Hz: ALSA has no "
                                 "sample format for it";
    EXPECT_EQ(sink->Error(), expected);
    EXPECT_EQ(sink->ErrorCode(), -EINVAL);
    EXPECT_FALSE(clock.WaitForSteps(~0ull));  // the clock's thread ends instead of waiting out the limit
    EXPECT_EQ(clock.Error(), expected);
    const ULONGLONG written = sink->FramesWritten();
    const std::vector<BYTE> period = Tone(128);
    sink->Play(period.data(), static_cast<ULONG>(period.size()));
    sink->Underrun(128);
    EXPECT_EQ(sink->FramesWritten(), written);
    clock.Stop();
}

// ALSA's file plugin records what the device gets, in a file named by the format it was set up in: a new
// rate or channel count opens the device again, so each format has a file with its own header.
TEST(AlsaSinkTest, ANewFormatOpensTheDeviceAgainSoARecordingHoldsEachFormatApart)
{
    char pattern[] = "/tmp/spx-alsa-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    std::string error;
    std::unique_ptr<CAlsaSink> sink =
        CAlsaSink::Open("file:FILE=" + folder + "/rec-%r-%c.wav,FORMAT=wav",
                        Format(KSDATAFORMAT_SUBTYPE_PCM, 16, 16, 2, 48000), 0, &error);
    ASSERT_TRUE(sink) << error;
    const struct {
        WORD Channels;
        DWORD Rate;
        ULONG Frames;
    } rows[] = {{2, 48000, 300}, {2, 44100, 500}, {1, 44100, 700}};
    auto frames = [](WORD channels, ULONG count) {
        std::vector<int16_t> samples(size_t(count) * channels);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 37 % 20000 - 10000);
        return samples;
    };
    for (const auto& row : rows) {
        sink->Begin(Format(KSDATAFORMAT_SUBTYPE_PCM, 16, 16, row.Channels, row.Rate));
        const std::vector<int16_t> data = frames(row.Channels, row.Frames);
        sink->Play(reinterpret_cast<const BYTE*>(data.data()), static_cast<ULONG>(data.size() * 2));
    }
    EXPECT_EQ(sink->Error(), "");
    sink.reset();  // the plugin finishes its file as the device closes
    for (const auto& row : rows) {
        const std::string path = folder + "/rec-" + std::to_string(row.Rate) + "-" + std::to_string(row.Channels) + ".wav";
        SCOPED_TRACE(path);
        CWaveFileReader reader;
        ASSERT_EQ(reader.Open(path), WaveFileError::None);
        EXPECT_EQ(reader.Format().SampleRate, row.Rate);
        EXPECT_EQ(reader.Format().Channels, row.Channels);
        EXPECT_EQ(reader.Format().ContainerBits, 16);
        ASSERT_EQ(reader.Frames(), row.Frames);
        std::vector<int16_t> read(size_t(row.Frames) * row.Channels);
        ASSERT_EQ(reader.Read(read.data(), row.Frames), row.Frames);
        EXPECT_EQ(read, frames(row.Channels, row.Frames));
    }
    std::filesystem::remove_all(folder);
}

// The null device holds nothing back, so it keeps no time: the sink steps by the wall clock instead of
// letting the card run as fast as the steps go (a recording over it would hold bursts and gaps).
TEST(AlsaSinkTest, ADeviceThatHoldsNothingBackIsPlayedInRealTime)
{
    std::shared_ptr<CAlsaSink> sink = OpenNull();
    ASSERT_TRUE(sink);
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; step < 40; ++step) {
        ASSERT_GT(sink->WaitForStep({}), 0) << sink->Error();
        sink->StepDone();
    }
    EXPECT_EQ(sink->FramesWritten(), 40u * 128);
    // Each step ends when the wall clock reaches the end of its period.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(40 * 128 * 1000000LL / 48000));
}

TEST(AlsaSinkTest, TheCardPlaysAToneToTheNullDeviceOnePeriodPerStepOfTheClock)
{
    kernel_host::ManualClockScope manual;
    std::shared_ptr<CAlsaSink> sink = OpenNull();
    ASSERT_TRUE(sink);
    CardConfig config;
    config.Sink = CardSinkKind::Given;
    config.RenderSink = sink;
    CCardRig rig(config);
    ASSERT_EQ(rig.Start(), STATUS_SUCCESS);
    HANDLE filter = CreateFileW(reinterpret_cast<LPCWSTR>(rig.InterfacePath(u"Wave").c_str()),
                                GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
    const KSDATAFORMAT_WAVEFORMATEX format = PcmFormat(2, 48000, 16);
    DWORD error = 0;
    HANDLE pin = CreatePin(filter, kRenderPin, &format, format.DataFormat.FormatSize, &error);
    ASSERT_NE(pin, nullptr) << error;
    ASSERT_TRUE(SetState(pin, KSSTATE_PAUSE).Ok);

    const LONGLONG start = VirtualClock::Now();
    CPacedClock clock(*sink);
    clock.Start();
    ASSERT_TRUE(clock.WaitForSteps(2));  // the device is fed silence before anything plays
    const std::vector<BYTE> tone = Tone(10 * 128);
    {
        Writer write(pin, tone);
        ASSERT_TRUE(rig.Card().WaitForWrites(kRenderPin, 1));
        // The pin reads the clock and then sets its period timer: run it while the clock stands still, so
        // no step falls between the two.
        clock.Stop();
        ASSERT_TRUE(SetState(pin, KSSTATE_RUN).Ok);
        clock.Start();
        EXPECT_TRUE(write.Join().Ok);  // completes once the card has played it, as the clock moves on
    }
    ASSERT_TRUE(clock.WaitForSteps(clock.Steps() + 3));  // and runs on: the card underruns into silence
    EXPECT_EQ(rig.Card().LatestPin(kRenderPin)->BytesPlayed(), tone.size());
    ASSERT_TRUE(SetState(pin, KSSTATE_STOP).Ok);
    clock.Stop();

    EXPECT_EQ(sink->Error(), "");
    EXPECT_EQ(sink->Recoveries(), 0u);
    // One card period went to the device in every step, tone, underrun or idle alike, and the clock moved
    // by exactly the steps.
    const ULONGLONG steps = clock.Steps();
    EXPECT_EQ(sink->FramesWritten(), steps * 128);
    CPeriodGrid grid;
    grid.Reset(128, 48000);
    EXPECT_EQ(clock.Advanced(), grid.At(steps));
    EXPECT_EQ(VirtualClock::Now() - start, clock.Advanced());
    CloseHandle(pin);
    CloseHandle(filter);
}

} // namespace
