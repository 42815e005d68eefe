#pragma once
// For the whole-driver tests that play: client streams opened on the driver image's filter and a card
// stepped by hand on the virtual clock, one card period at a time.
#include <functional>
#include <thread>
#include <vector>

#include "driver/control/voice_pin.h"
#include "driver/core/output_stream.h"
#include "driver/tests/driver_image.h"
#include "outside/card/card_pin.h"
#include "platform/wdm/testing/thread_waits.h"

// Beside the driver image, which tests keep in their own unit.
namespace {
namespace driver_streams {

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
    std::vector<BYTE> data_;
    KSSTREAM_HEADER header_;
    wdm_testing::Waiter waiter_;
};

// Interleaved 16-bit frames from a per-channel signal.
inline std::vector<BYTE> Frames16(ULONG frames, ULONG channels, const std::function<int16_t(ULONG, ULONG)>& value)
{
    std::vector<BYTE> data(frames * channels * 2);
    for (ULONG i = 0; i < frames; ++i)
        for (ULONG c = 0; c < channels; ++c) {
            const int16_t v = value(c, i);
            std::memcpy(data.data() + (i * channels + c) * 2, &v, 2);
        }
    return data;
}

// The streams of one driver image: opens and closes voice pins and plays card periods on a manual clock.
class Streams {
public:
    explicit Streams(DriverImage& image) : image_(image) {}
    ~Streams()
    {
        while (!pins_.empty()) Close(pins_.back());
    }

    template <class Format> HANDLE Open(const Format& format)
    {
        DWORD ignored = 0;
        HANDLE pin = card_test::CreatePin(image_.Handle(), image_.Filter()->PinIndexMap()[0], &format, sizeof(format),
                                          &ignored);
        if (pin) pins_.push_back(pin);
        return pin;
    }
    void Close(HANDLE pin)
    {
        if (!pin) return;
        StepWhile([pin] { return card_test::SetState(pin, KSSTATE_STOP).Ok ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL; });
        CloseHandle(pin);
        std::erase(pins_, pin);
        kernel_host::RunPendingDpcs();
    }
    // Runs a request that may wait for the card on its own thread, stepping the clock while it waits.
    static NTSTATUS StepWhile(std::function<NTSTATUS()> body)
    {
        wdm_testing::Waiter waiter(std::move(body));
        while (!waiter.Done()) {
            if (kernel_host::IsThreadWaiting(waiter.Thread()))
                kernel_host::VirtualClock::Advance(10000000);
            else
                std::this_thread::yield();
        }
        return waiter.Join();
    }
    void Run(HANDLE pin)
    {
        runStart_ = kernel_host::VirtualClock::Now();
        periods_ = 0;
        ASSERT_TRUE(card_test::SetState(pin, KSSTATE_RUN).Ok);
    }
    // Plays card periods: each is one period of virtual time, and the output stream's thread has taken it.
    void RunPeriods(ULONG count)
    {
        COutputStream* stream = image_.Filter()->OutputStream();
        ASSERT_NE(stream, nullptr);
        const ULONG frames = PeriodFrames();
        const ULONG rate = stream->HardwareSampleFormat.SampleRate;
        for (ULONG i = 0; i < count; ++i) {
            ++periods_;
            const LONGLONG due = runStart_ + static_cast<LONGLONG>(periods_ * frames * 10000000ULL / rate);
            kernel_host::VirtualClock::Advance(due - kernel_host::VirtualClock::Now());
            ASSERT_TRUE(kernel_host::WaitUntilThreadWaits(stream->Thread));
        }
    }
    ULONG PeriodFrames() { return image_.Rig().Card().LatestPin(kRenderPin)->PeriodFrames(); }
    CMemorySink* Sink() { return image_.Rig().Card().MemorySink(kRenderPin); }

private:
    DriverImage& image_;
    std::vector<HANDLE> pins_;
    LONGLONG runStart_ = 0;
    ULONGLONG periods_ = 0;
};

} // namespace driver_streams
} // namespace
