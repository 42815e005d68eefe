#pragma once
// The effects driver running above the simulated card on the virtual clock, for the screens' tests that
// check a sound where it is heard: the card's output.
#include <algorithm>
#include <chrono>
#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "console/leisure/tests/leisure_screen_fixture.h"
#include "driver/testing/driver_image.h"
#include "driver/testing/driver_streams.h"
#include "outside/card/levels/card_audio_levels.h"
#include "outside/chanwav/tone_waves.h"
#include "outside/skinwork/ui_driver.h"

namespace leisure_test {

class HeardCard {
public:
    HeardCard() = default;
    // A card of its own: one that prefers more channels than two, say.
    explicit HeardCard(CardConfig config) : image_(std::move(config)) {}

    // After the console's fixture is set up: the driver's machine keeps a registry of its own.
    void Start() { image_.Start(); }
    void Stop() { streams_.CloseAll(); }

    // A user's action on this thread; a stop of a tone in it waits for the card, so another thread steps
    // the clock a period at a time while this one waits. The card's periods count from the end.
    template <class F>
    void Stepping(F action)
    {
        KeGetCurrentThread();  // this thread's waits are seen as a kernel thread's
        constexpr LONGLONG period = 100000;  // 10 ms
        std::atomic<bool> done{false};
        std::thread stepper([&] {
            while (!done) {
                if (kernel_host::AreOtherThreadsWaiting()) kernel_host::VirtualClock::Advance(period);
                else std::this_thread::yield();
            }
        });
        action();
        done = true;
        stepper.join();
        streams_.StartClock();
    }
    // The RMS level of a stretch of one output channel, dB against full scale.
    double LevelDb(ULONG channel, size_t from, size_t to)
    {
        const std::vector<double> played = streams_.Sink()->Channel(channel);
        double energy = 0;
        for (size_t i = from; i < std::min(to, played.size()); ++i) energy += played[i] * played[i];
        return 10 * std::log10(energy / static_cast<double>(to - from) + 1e-30);
    }
    // The loudest sample of a stretch, dB against full scale.
    double PeakDb(ULONG channel, size_t from, size_t to)
    {
        const std::vector<double> played = streams_.Sink()->Channel(channel);
        double peak = 0;
        for (size_t i = from; i < std::min(to, played.size()); ++i) peak = std::max(peak, std::abs(played[i]));
        return 20 * std::log10(peak + 1e-12);
    }
    // A click on a test's button or picture; its first tone starts half a second later.
    void ClickAndStart(UiDriver& driver, HWND screen, UINT id)
    {
        Stepping([&] { EXPECT_TRUE(driver.Click(screen, id)) << id; });
        Stepping([&] { driver.AdvanceClock(std::chrono::milliseconds(500)); });
    }
    // The frames the card has played so far.
    size_t Played() { return streams_.Sink()->Channel(0).size(); }
    // The card's periods of that many milliseconds.
    ULONG Periods(ULONG milliseconds) { return static_cast<ULONG>(milliseconds * 48 / streams_.PeriodFrames()); }
    // Plays periods, the window's messages handled (pump) after every 25, until done says so; the frame the
    // card had played then, none when it did not within that many periods.
    std::optional<size_t> PlayUntil(const std::function<bool()>& done, ULONG most, const std::function<void()>& pump)
    {
        for (ULONG i = 0; i < most; i += 25) {
            if (done()) return Played();
            streams_.RunPeriods(25);
            Stepping(pump);
        }
        return done() ? std::optional<size_t>(Played()) : std::nullopt;
    }
    // From 200 ms to 1.5 s of a 48 kHz test wave that started at that frame: this channel at the waves'
    // level, every other channel of the card silent.
    void ExpectOnly(ULONG channel, size_t start)
    {
        const size_t from = start + 9600, to = start + 72000;
        EXPECT_NEAR(LevelDb(channel, from, to), chanwav::kToneRmsDb, 0.5) << channel;
        for (ULONG other = 0; other < streams_.Sink()->ChannelCount(); ++other) {
            if (other != channel) {
                EXPECT_LT(PeakDb(other, start, to), -90.0) << other;
            }
        }
    }
    // A 250 Hz tone played through the driver on the card at the audio service's levels, heard over three
    // stretches: as it starts, after change, after mute (each a user's action). The level the change moved it
    // by, dB, and the loudest sample after the mute, dB against full scale.
    struct HeardChanges {
        double changedDb;
        double mutedPeakDb;
    };
    HeardChanges HearToneChanges(const std::function<void()>& change, const std::function<void()>& mute)
    {
        CCardAudioLevels levels(image_.Rig().Card());
        constexpr double kHz = 250.0, kAmplitude = 0.2;
        HANDLE pin = streams_.Open(card_test::PcmFormat(2, 48000, 16));
        EXPECT_NE(pin, nullptr);
        if (!pin) return {0, 0};
        QueuedWrite write(pin, Frames16(48000 * 8, 2, [&](ULONG, ULONG i) {
            return static_cast<int16_t>(std::lround(kAmplitude * 32767 * std::sin(2 * M_PI * kHz * i / 48000.0)));
        }));
        streams_.Run(pin);
        const size_t period = streams_.PeriodFrames();
        // Whole cycles of the tone (192 frames) well inside a stretch of 200 periods from now.
        auto stretch = [&] {
            const size_t begin = Played() + 60 * period;
            streams_.RunPeriods(200);
            return std::pair{begin, begin + 192 * 20};
        };
        const auto [fullBegin, fullEnd] = stretch();
        change();
        const auto [changedBegin, changedEnd] = stretch();
        mute();
        const auto [mutedBegin, mutedEnd] = stretch();
        const std::vector<double> played = streams_.Sink()->Channel(0);
        EXPECT_GE(played.size(), mutedEnd);
        const double full = driver_streams::ToneAmplitude(played, fullBegin, fullEnd, kHz, 48000.0);
        const double changed = driver_streams::ToneAmplitude(played, changedBegin, changedEnd, kHz, 48000.0);
        const HeardChanges heard{20 * std::log10(changed / full), PeakDb(0, mutedBegin, mutedEnd)};
        streams_.Close(pin);
        return heard;
    }
    driver_streams::Streams& Streams() { return streams_; }
    DriverImage& Image() { return image_; }

private:
    kernel_host::ManualClockScope manual_;
    CapabilityTable capabilities_{AllOn()};
    DriverImage image_;
    driver_streams::Streams streams_{image_};
};

// A screen's fixture (one with the console's window_ and the screen_ it opened) with the driver and card
// running; the screen is left at the end, which stops a tone and drains the card.
template <class Fixture>
class HeardScreenTest : public Fixture {
protected:
    explicit HeardScreenTest(CardConfig config = {}) : heard_(std::move(config)) {}
    void SetUp() override
    {
        Fixture::SetUp();
        heard_.Start();
    }
    void TearDown() override
    {
        if (this->screen_ && IsWindow(this->screen_))
            heard_.Stepping([&] {
                PostMessageW(this->window_, WM_GOTOSCREEN, 1, 1);
                this->Pump();
            });
        heard_.Stop();
        Fixture::TearDown();
    }

    HeardCard heard_;
};

}  // namespace leisure_test
