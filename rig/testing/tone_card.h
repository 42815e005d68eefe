#pragma once
// For tests of the test tones: the effects driver above a simulated 5.1 card (driven in 5.1) in this
// process on the virtual clock, the card's periods played one at a time, and a window that keeps the
// WM_TESTTONE_DONE messages (or a player's other end messages) posted to it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "outside/chanwav/chanwav_api.h"
#include "platform/wdm/virtual_clock.h"
#include "platform/win32/user32/testing/message_recorder.h"
#include "rig/testing/driver_streams.h"

// Beside the driver image, which tests keep in their own unit.
namespace {

class ToneCard {
public:
    ToneCard() : image_(SurroundCard()) {}

    // Stores the 5.1 speaker layout and starts the driver and the card.
    void Start()
    {
        const ULONG speakers = 0x3F;
        image_.SetState(u"SpeakerConfiguration", &speakers, 4);
        image_.Start();
    }
    void Stop() { image_.Stop(); }

    // A call that may wait for the card (a stop drains it), the clock stepped while it waits.
    static BOOL Stepping(const std::function<BOOL()>& call)
    {
        return StepWhile([&] { return call() ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL; }) == STATUS_SUCCESS;
    }
    // The card's periods are counted from the start of a tone.
    void ToneStarted() { streams_.StartClock(); }
    void RunPeriods(ULONG count) { streams_.RunPeriods(count); }
    // The messages of that kind (WM_TESTTONE_DONE, or another player's end) posted to the window so far.
    std::vector<MSG> Done(UINT message = WM_TESTTONE_DONE)
    {
        std::vector<MSG> done;
        for (const MSG& msg : window_.Take())
            if (msg.message == message) done.push_back(msg);
        return done;
    }
    // Plays card periods until the message arrives, at most `most`; false when it never did.
    bool RunUntilDone(ULONG most, UINT message = WM_TESTTONE_DONE)
    {
        for (ULONG played = 0; played < most; ++played) {
            streams_.RunPeriods(1);
            if (!Done(message).empty()) return true;
        }
        // The card has played all the tone needs: only the player's own thread is still to post, however
        // late the machine runs it (the bound is for a player that never posts).
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < giveUp) {
            if (!Done(message).empty()) return true;
            std::this_thread::yield();
        }
        return false;
    }
    ULONG PeriodFrames() { return streams_.PeriodFrames(); }
    CMemorySink* Sink() { return streams_.Sink(); }
    HWND Window() const { return window_.Window(); }

private:
    kernel_host::ManualClockScope manual_;
    DriverImage image_;
    driver_streams::Streams streams_{image_};
    MessageRecorder window_;
};

} // namespace
