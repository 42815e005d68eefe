#pragma once
// Paces the kernel host's virtual clock by an output: a thread takes the clock to manual time and moves it
// one step at a time, each time the output has room for one more step of sound. Paced by a sound device
// (CAlsaSink) the card renders at the device's own rate; paced by the wall clock (CWallClockPace) it
// renders in real time, for a sink that has no clock of its own (a WAV file).
//
//   std::shared_ptr<CAlsaSink> sink = OpenAlsaSink("default", &error);   // see alsa_sink.h
//   config.Sink = CardSinkKind::Given; config.RenderSink = sink;
//   CPacedClock clock(*sink);
//   clock.Start([](const std::string& why) { ... });                      // on the clock's thread
//   ...
//   clock.Stop();                                                          // before the sink goes
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/base/windows_types.h"

// Steps of `frames` frames at `rate`, in whole 100-ns ticks counted from the grid's start with the
// arithmetic of the card's period timer: while the clock moves only by these steps, a card pin of that
// period and rate renders exactly one period in each step, wherever on the grid it started.
class CPeriodGrid {
public:
    void Reset(ULONG frames, DWORD rate);
    // The length of the next step (0 before a Reset).
    LONGLONG Next();
    // The ticks from the start to the end of step `steps`.
    LONGLONG At(ULONGLONG steps) const;
    ULONG Frames() const { return frames_; }
    DWORD Rate() const { return rate_; }

private:
    ULONG frames_ = 0;
    DWORD rate_ = 0;
    ULONGLONG steps_ = 0;
};

// What the clock waits for before each step.
class CPaceSource {
public:
    virtual ~CPaceSource() = default;
    // Blocks until the output has room for the next step and returns its length in 100-ns ticks; 0 once
    // `stop` is requested, negative when the output failed (Error() says why).
    virtual LONGLONG WaitForStep(std::stop_token stop) = 0;
    // The clock has moved by the step and the card has rendered into it.
    virtual void StepDone() {}
    virtual std::string Error() const { return {}; }
};

// Steps of one card period at a rate (`frames` 0: the card's own period for the rate), each when the
// steady clock reaches its end.
class CWallClockPace : public CPaceSource {
public:
    explicit CWallClockPace(DWORD rate = 48000, ULONG frames = 0);
    LONGLONG WaitForStep(std::stop_token stop) override;

private:
    std::mutex lock_;
    std::condition_variable_any wake_;  // only a stop wakes it early
    CPeriodGrid grid_;
    ULONGLONG steps_ = 0;
    std::chrono::steady_clock::time_point start_{};
};

class CPacedClock {
public:
    explicit CPacedClock(CPaceSource& source);
    ~CPacedClock();
    CPacedClock(const CPacedClock&) = delete;
    CPacedClock& operator=(const CPacedClock&) = delete;

    // Takes the virtual clock to manual time and starts stepping it. `onFailure` is called once, on the
    // clock's thread, if the source fails; stepping then ends (it may signal the owner, never call Stop).
    // Does nothing until Stop once a run has begun.
    void Start(std::function<void(const std::string&)> onFailure = {});
    // Ends the stepping (a wait for room is cut short) and gives the clock back the mode Start found.
    void Stop();

    ULONGLONG Steps() const;
    // The ticks the clock was moved by, over every run.
    LONGLONG Advanced() const;
    // Empty unless the source failed.
    std::string Error() const;
    // Waits until `steps` steps in all were taken (true), or stepping ended or the limit passed (false).
    bool WaitForSteps(ULONGLONG steps, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    void Run(std::stop_token stop, std::function<void(const std::string&)> onFailure);

    CPaceSource& source_;
    std::mutex control_;  // Start and Stop
    std::jthread thread_;
    bool wasManual_ = false;
    mutable std::mutex lock_;
    mutable std::condition_variable stepped_;
    bool running_ = false;
    ULONGLONG steps_ = 0;
    LONGLONG advanced_ = 0;
    std::string error_;
};
