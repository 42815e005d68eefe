#include "outside/card/paced_clock.h"

#include "outside/card/card_pin.h"
#include "platform/wdm/real_time.h"
#include "platform/wdm/virtual_clock.h"

namespace {

// Further behind the wall clock than this (the process was stopped, the machine slept), the wall pace
// starts afresh instead of rendering the whole gap at once.
constexpr auto kLongestCatchUp = std::chrono::milliseconds(200);

} // namespace

void CPeriodGrid::Reset(ULONG frames, DWORD rate)
{
    frames_ = frames;
    rate_ = rate;
    steps_ = 0;
}

LONGLONG CPeriodGrid::At(ULONGLONG steps) const
{
    return rate_ ? static_cast<LONGLONG>(steps * frames_ * kHundredNsPerSecond / rate_) : 0;
}

LONGLONG CPeriodGrid::Next()
{
    ++steps_;
    return At(steps_) - At(steps_ - 1);
}

CWallClockPace::CWallClockPace(DWORD rate, ULONG frames) { grid_.Reset(CardPeriodFrames(frames, rate), rate); }

LONGLONG CWallClockPace::WaitForStep(std::stop_token stop)
{
    std::unique_lock lock(lock_);
    const auto now = std::chrono::steady_clock::now();
    const auto sinceStart = [this](ULONGLONG steps) { return std::chrono::nanoseconds(grid_.At(steps) * 100); };
    if (!steps_ || now - (start_ + sinceStart(steps_)) > kLongestCatchUp) start_ = now - sinceStart(steps_);
    // A wall clock is never full: a step is due when the steady clock reaches its end.
    wake_.wait_until(lock, stop, start_ + sinceStart(steps_ + 1), [] { return false; });
    if (stop.stop_requested()) return 0;
    ++steps_;
    return grid_.Next();
}

CPacedClock::CPacedClock(CPaceSource& source) : source_(source) {}

CPacedClock::~CPacedClock() { Stop(); }

void CPacedClock::Start(std::function<void(const std::string&)> onFailure)
{
    std::lock_guard control(control_);
    if (thread_.joinable()) return;
    wasManual_ = kernel_host::VirtualClock::IsManual();
    kernel_host::VirtualClock::SetManual(true);
    {
        std::lock_guard guard(lock_);
        running_ = true;
        error_.clear();
    }
    thread_ = std::jthread([this, onFailure = std::move(onFailure)](std::stop_token stop) { Run(stop, onFailure); });
}

void CPacedClock::Stop()
{
    std::lock_guard control(control_);
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
    thread_ = {};
    kernel_host::VirtualClock::SetManual(wasManual_);
}

void CPacedClock::Run(std::stop_token stop, std::function<void(const std::string&)> onFailure)
{
    // Each step plays the card's periods into the device: this thread keeps the device fed.
    kernel_host::TakeRealTimeScheduling(HIGH_PRIORITY);
    std::string failure;
    for (;;) {
        const LONGLONG step = source_.WaitForStep(stop);
        if (step < 0) {
            failure = source_.Error();
            if (failure.empty()) failure = "the output failed";
        }
        if (step <= 0) break;
        // The card's period timers fire, and their DPCs play into the sink, before Advance returns.
        kernel_host::VirtualClock::Advance(step);
        source_.StepDone();
        {
            std::lock_guard guard(lock_);
            ++steps_;
            advanced_ += step;
        }
        stepped_.notify_all();
    }
    {
        std::lock_guard guard(lock_);
        running_ = false;
        if (!failure.empty()) error_ = failure;
    }
    stepped_.notify_all();
    if (!failure.empty() && onFailure) onFailure(failure);
}

ULONGLONG CPacedClock::Steps() const
{
    std::lock_guard guard(lock_);
    return steps_;
}

LONGLONG CPacedClock::Advanced() const
{
    std::lock_guard guard(lock_);
    return advanced_;
}

std::string CPacedClock::Error() const
{
    std::lock_guard guard(lock_);
    return error_;
}

bool CPacedClock::WaitForSteps(ULONGLONG steps, std::chrono::milliseconds limit) const
{
    std::unique_lock guard(lock_);
    stepped_.wait_for(guard, limit, [&] { return steps_ >= steps || !running_; });
    return steps_ >= steps;
}
