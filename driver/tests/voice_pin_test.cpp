// Voice pins through the whole driver: clients open PCM streams on the filter, the first builds the output
// graph on the card's render pin, and what they write comes out of the simulated card.
#include "driver/control/voice_pin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "driver/core/output_stream.h"
#include "driver/tests/driver_image.h"
#include "outside/card/card_pin.h"
#include "platform/wdm/testing/thread_waits.h"

namespace {

constexpr size_t kLimiterDelay = 144;  // the limiter's look-ahead: 3 ms at 48 kHz

// The wave format sits directly behind the data format header, so one object serves as the single
// buffer that Open hands to the pin create with sizeof(format).
struct ExtensibleFormat {
    KSDATAFORMAT DataFormat;
    WAVEFORMATEXTENSIBLE WaveFormatExt;
};

ExtensibleFormat Extensible(WORD channels, DWORD mask, DWORD rate = 48000, WORD bits = 16)
{
    ExtensibleFormat f{};
    // `bits` goes in for both sample sizes, so the result is consistent and a test that wants a
    // mismatch edits the returned struct. The size check catches padding or a partly written
    // structure.
    const ULONG size = BuildWaveDataFormat(CardFormat{KSDATAFORMAT_SUBTYPE_PCM, channels, mask, bits, bits, rate, true},
                                           &f, sizeof(f));
    EXPECT_EQ(size, sizeof(f));
    return f;
}

// One write-stream request, queued on the pin before the constructor returns (its thread then waits for the
// request's completion).
class QueuedWrite {
public:
    QueuedWrite(HANDLE pin, std::vector<BYTE> data)
        : data_(std::move(data)), header_{sizeof(KSSTREAM_HEADER), 0, {0, 1, 1}, 0, static_cast<ULONG>(data_.size()),
                                          static_cast<ULONG>(data_.size()), data_.data(), 0, 0},
          waiter_([this, pin] {
              const card_test::Reply reply =
                  card_test::Ioctl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, &header_, sizeof(header_));
              return reply.Ok ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
          })
    {
        EXPECT_TRUE(waiter_.Blocked());
    }
    NTSTATUS Join() { return waiter_.Join(); }

private:
    // Declaration order matters here: header_ takes its pointer and length from data_, and waiter_
    // starts a thread that uses header_ at once. Moving waiter_ up would let the request read an
    // unbuilt header.
    std::vector<BYTE> data_;
    KSSTREAM_HEADER header_;
    wdm_testing::Waiter waiter_;
};

// The driver on a card stepped by hand: each test period is one card period of virtual time.
class VoicePinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        image.Start();
        filter = image.Filter();
        voice = filter->PinIndexMap()[0];
    }
    void TearDown() override
    {
        for (HANDLE pin : pins) Close(pin);
    }

    template <class Format> HANDLE Open(const Format& format, DWORD* error = nullptr)
    {
        DWORD ignored = 0;
        HANDLE pin = card_test::CreatePin(image.Handle(), voice, &format, sizeof(format), error ? error : &ignored);
        if (pin) pins.push_back(pin);
        return pin;
    }
    void Close(HANDLE pin)
    {
        if (!pin) return;
        // The stop may wait for the card, and the clock is manual, so a direct call on this thread
        // could wait forever.
        StepWhile([pin] { return card_test::SetState(pin, KSSTATE_STOP).Ok ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL; });
        CloseHandle(pin);
        std::erase(pins, pin);
        kernel_host::RunPendingDpcs();
    }
    // Runs a request that may wait for the card on its own thread, stepping the clock while it waits.
    NTSTATUS StepWhile(std::function<NTSTATUS()> body)
    {
        wdm_testing::Waiter waiter(std::move(body));
        while (!waiter.Done()) {
            // Time moves only while the request's thread waits, by 10000000 units of 100 ns, which
            // is one second. While the thread is still running, this loop just yields, so the
            // clock doesn't run ahead of work in progress.
            if (kernel_host::IsThreadWaiting(waiter.Thread()))
                kernel_host::VirtualClock::Advance(10000000);
            else
                std::this_thread::yield();
        }
        return waiter.Join();
    }
    void Run(HANDLE pin)
    {
        // RunPeriods measures its due times from here. The count restarts with it, so a second Run
        // begins a fresh grid.
        runStart = kernel_host::VirtualClock::Now();
        periods = 0;
        ASSERT_TRUE(card_test::SetState(pin, KSSTATE_RUN).Ok);
    }
    // Needs an open pin, since the output stream exists only while the graph does, and a preceding
    // Run for the start time. Successive calls continue the same count of periods.
    void RunPeriods(ULONG count)
    {
        COutputStream* stream = filter->OutputStream();
        ASSERT_NE(stream, nullptr);
        const ULONG frames = image.Rig().Card().LatestPin(kRenderPin)->PeriodFrames();
        const ULONG rate = stream->HardwareSampleFormat.SampleRate;
        for (ULONG i = 0; i < count; ++i) {
            ++periods;
            // The due time comes from the total count, so rounding doesn't build up. With 128
            // frames at 48000 Hz a period is 26666.67 units: three periods land on 80000, where
            // adding a truncated 26666 each time would give 79998.
            const LONGLONG due = runStart + static_cast<LONGLONG>(periods * frames * 10000000ULL / rate);
            kernel_host::VirtualClock::Advance(due - kernel_host::VirtualClock::Now());
            // The stream's thread has to finish this period and wait again before the clock moves
            // on, or periods would run together.
            ASSERT_TRUE(kernel_host::WaitUntilThreadWaits(stream->Thread));
        }
    }
    CMemorySink* Sink() { return image.Rig().Card().MemorySink(kRenderPin); }

    // Declared ahead of the image so that the driver starts and is torn down with the clock still
    // under manual control.
    kernel_host::ManualClockScope manual;
    CapabilityTable capabilities{AllOn()};
    DriverImage image;
    CFilterContext* filter = nullptr;
    ULONG voice = 0;
    std::vector<HANDLE> pins;
    LONGLONG runStart = 0;
    ULONGLONG periods = 0;
};

TEST_F(VoicePinTest, AStereo16BitStreamComesOutSampleForSampleButForTheLimitersDelay)
{
    const KSDATAFORMAT_WAVEFORMATEX pcm = card_test::PcmFormat(2, 48000, 16);
    HANDLE pin = Open(pcm);
    ASSERT_NE(pin, nullptr);
    EXPECT_TRUE(filter->GraphBuilt());
    constexpr ULONG kFrames = 4000;
    // Distinct values per channel and frame, so a swap, a drop or a repeat shows.
    std::vector<BYTE> data = card_test::Ramp16(kFrames, 2, -4000);
    // Queued before Run, so the data is there for the first period and frame 0 comes out exactly
    // at the limiter's delay.
    QueuedWrite write(pin, data);
    Run(pin);
    // 4000 / 128 + 8 is 39 periods, or 4992 frames: past the 4144 that the data and the delay take
    // up.
    RunPeriods(kFrames / 128 + 8);
    // Join must follow RunPeriods: this thread steps the clock, and the write can't complete while
    // it is blocked here.
    EXPECT_EQ(write.Join(), STATUS_SUCCESS) << "the write completes once its data has played";

    for (ULONG c = 0; c < 2; ++c) {
        const std::vector<double> played = Sink()->Channel(c);
        ASSERT_GE(played.size(), kFrames + kLimiterDelay);
        for (size_t i = 0; i < kFrames + kLimiterDelay; ++i) {
            // Frame 150 of channel 1 is the ramp's frame 6: (-4000 + 12 + 1) / 32768. Dividing by
            // a power of two is exact in a double, so the comparison needs no tolerance. The ramp
            // stays within -4000 to 3999, about an eighth of full scale.
            const double expected = i < kLimiterDelay ? 0.0 : (-4000.0 + 2 * (i - kLimiterDelay) + c) / 32768.0;
            ASSERT_EQ(played[i], expected) << "channel " << c << " frame " << i;
        }
        EXPECT_EQ(played[kFrames + kLimiterDelay], 0.0) << "silence once the client's data ends";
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
    // Closes the pin that built the graph while the other stays open: the graph's life hangs on
    // the number of open pins, not on its builder.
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

TEST_F(VoicePinTest, ThePinLimitHoldsUnlessTheVoiceManagerIsOn)
{
    image.SetConfiguration(u"MaxPCMStreams", 2);
    // The limit is set before the restart so that the restarted driver starts with it, and the
    // filter pointer is then fetched again.
    image.Restart();
    filter = image.Filter();
    const KSDATAFORMAT_WAVEFORMATEX pcm = card_test::PcmFormat(2, 48000, 16);
    ASSERT_NE(Open(pcm), nullptr);
    ASSERT_NE(Open(pcm), nullptr);
    DWORD error = 0;
    EXPECT_EQ(Open(pcm, &error), nullptr);
    EXPECT_EQ(error, DWORD(ERROR_NO_SYSTEM_RESOURCES));
    EXPECT_EQ(filter->OpenVoicePins(), 2u);
    // Takes effect on the next open without a restart, with both earlier pins still open.
    filter->SetVoiceManagerMode(1);
    EXPECT_NE(Open(pcm), nullptr);
    EXPECT_EQ(filter->OpenVoicePins(), 3u);
}

TEST_F(VoicePinTest, FormatsAreMatchedAgainstTheVoicePinsRanges)
{
    struct Row {
        const char* what;
        ExtensibleFormat format;
        bool opens;
    };
    ExtensibleFormat fourPlain = Extensible(4, 0x33);
    fourPlain.WaveFormatExt.Format.wFormatTag = WAVE_FORMAT_PCM;
    fourPlain.WaveFormatExt.Format.cbSize = 0;
    ExtensibleFormat shortExtension = Extensible(2, 0x3);
    // The extensible format's extension is 22 bytes, so 20 claims less than the structure needs.
    shortExtension.WaveFormatExt.Format.cbSize = 20;
    ExtensibleFormat validAboveContainer = Extensible(2, 0x3);
    validAboveContainer.WaveFormatExt.Samples.wValidBitsPerSample = 24;
    // Apart from the mask rows, each mask has one bit per channel (0x33 four, 0x63F eight, 0x73F
    // nine), so a refusal there comes from the property named. Bit 31 alone is exempt from that
    // count: it opens with 2 channels, while 0x4, also a single bit, does not.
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
        // Closing each accepted pin lets the next row start without a graph, and makes the check
        // below hold for accepted and refused rows alike.
        if (pin) Close(pin);
        EXPECT_FALSE(filter->GraphBuilt()) << "a refused pin leaves no graph behind";
    }
}

} // namespace
