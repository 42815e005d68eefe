#pragma once
// For the whole-driver tests that play: client streams opened on the driver image's filter and a card
// stepped by hand on the virtual clock, one card period at a time.
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "driver/control/voice_pin.h"
#include "driver/engine/output_stream.h"
#include "outside/card/card_pin.h"
#include "outside/card/paced_clock.h"
#include "platform/wdm/testing/thread_waits.h"
#include "rig/testing/driver_image.h"

// Beside the driver image, which tests keep in their own unit.
namespace {
namespace driver_streams {

// The limiter's look-ahead: 3 ms at 48 kHz.
constexpr size_t kLimiterDelay = 144;

// The best-fitting sinusoid of one frequency over a stretch: its sine and cosine weights.
struct ToneWeights {
    double Sine, Cosine;
};
inline ToneWeights FitTone(const std::vector<double>& played, size_t begin, size_t end, double hz, double rate)
{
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
    const double det = ss * cc - sc * sc;
    return {(ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det};
}

// The amplitude of that sinusoid.
inline double ToneAmplitude(const std::vector<double>& played, size_t begin, size_t end, double hz, double rate)
{
    const ToneWeights fit = FitTone(played, begin, end, hz, rate);
    return std::hypot(fit.Sine, fit.Cosine);
}

// The streams of one driver image: opens and closes voice pins and plays card periods on a manual clock.
class Streams {
public:
    explicit Streams(DriverImage& image) : image_(image) {}
    ~Streams() { CloseAll(); }
    void CloseAll()
    {
        while (!pins_.empty()) Close(pins_.back());
    }

    // A refused open leaves its Win32 error in *error when asked for.
    template <class Format> HANDLE Open(const Format& format, DWORD* error = nullptr)
    {
        DWORD ignored = 0;
        HANDLE pin = card_test::CreatePin(image_.Handle(), image_.Filter()->PinIndexMap()[0], &format, sizeof(format),
                                          error ? error : &ignored);
        if (pin) pins_.push_back(pin);
        return pin;
    }
    void Close(HANDLE pin)
    {
        if (!pin) return;
        ::StepWhile([pin] { return card_test::SetState(pin, KSSTATE_STOP).Ok ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL; });
        CloseHandle(pin);
        std::erase(pins_, pin);
        kernel_host::RunPendingDpcs();
    }
    void Run(HANDLE pin)
    {
        StartClock();
        ASSERT_TRUE(card_test::SetState(pin, KSSTATE_RUN).Ok);
    }
    // Periods are counted from now: for a stream another client set running.
    void StartClock() { StartClock(kernel_host::VirtualClock::Now()); }
    // Periods are counted from that virtual time, that many of them played since (the card played on
    // its own while the clock moved).
    void StartClock(LONGLONG at, ULONGLONG played = 0)
    {
        runStart_ = at;
        periods_ = played;
    }
    // Plays card periods: each is one period of virtual time, and the output stream's thread has taken it.
    void RunPeriods(ULONG count)
    {
        COutputStream* stream = image_.Filter()->OutputStream();
        ASSERT_NE(stream, nullptr);
        CPeriodGrid grid;
        grid.Reset(PeriodFrames(), stream->HardwareSampleFormat.SampleRate);
        for (ULONG i = 0; i < count; ++i) {
            ++periods_;
            const LONGLONG due = runStart_ + grid.At(periods_);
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
