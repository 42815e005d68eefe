#pragma once
// The effects driver running above the simulated card on the virtual clock, for the consoles' tests that
// check a sound where it is heard: the card's output.
// The driver's machine keeps a registry of its own: construct this before the console's fixture registers
// anything, and Start it in the test's SetUp.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "outside/card/card_identity.h"
#include "outside/card/levels/card_audio_levels.h"
#include "outside/chanwav/tone_waves.h"
#include "outside/skinwork/ui_driver.h"
#include "platform/coreaudio/card_audio.h"
#include "rig/testing/driver_image.h"
#include "rig/testing/driver_streams.h"

class HeardCard {
public:
    HeardCard() : HeardCard(CardConfig{}) {}
    // A card of its own: one that prefers more channels than two, say.
    explicit HeardCard(CardConfig config) : manual_(std::in_place), capabilities_(std::in_place, AllOn()), image_(std::move(config)) {}
    // Another sound device beside the first card (constructed after it, gone before it): its own instance
    // (the core-audio stand-in's other device), driver key and sink, on the first's registry and clock.
    struct SecondCard {};
    explicit HeardCard(SecondCard) : image_(SecondCardConfig(), false) {}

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
        double energy = 0;
        for (double v : streams_.Sink()->Channel(channel, from, to)) energy += v * v;
        return 10 * std::log10(energy / static_cast<double>(to - from) + 1e-30);
    }
    // The loudest sample of a stretch, dB against full scale.
    double PeakDb(ULONG channel, size_t from, size_t to)
    {
        double peak = 0;
        for (double v : streams_.Sink()->Channel(channel, from, to)) peak = std::max(peak, std::abs(v));
        return 20 * std::log10(peak + 1e-12);
    }
    // A click on a test's button or picture; its first tone starts half a second later.
    void ClickAndStart(UiDriver& driver, HWND screen, UINT id)
    {
        Stepping([&] { EXPECT_TRUE(driver.Click(screen, id)) << id; });
        Stepping([&] { driver.AdvanceClock(std::chrono::milliseconds(500)); });
    }
    // Card periods, each once the other kernel threads wait: a writer that keeps ahead of the card (the
    // OpenAL device's) has queued what it keeps ahead by.
    void PlayPeriodsAfterWriters(ULONG count)
    {
        for (ULONG i = 0; i < count; ++i) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!kernel_host::AreOtherThreadsWaiting() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
            streams_.RunPeriods(1);
        }
    }
    // The first frame from `from` on at which either front side of the card sounds; none when both stay silent.
    std::optional<size_t> SoundFrom(size_t from)
    {
        const size_t end = streams_.Sink()->Frames();
        const std::vector<double> left = streams_.Sink()->Channel(0, from, end);
        const std::vector<double> right = streams_.Sink()->Channel(1, from, end);
        for (size_t i = 0; i < std::min(left.size(), right.size()); ++i)
            if (std::abs(left[i]) > 1e-4 || std::abs(right[i]) > 1e-4) return from + i;
        return std::nullopt;
    }
    // The frames the card has played so far.
    size_t Played() { return streams_.Sink()->Frames(); }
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
    // A 250 Hz tone at 0.2 of full scale played through the driver on the card at the audio service's levels,
    // heard over stretches of 200 periods: as it starts, then after each action (a user's). Each stretch's
    // tone amplitude and loudest sample (dB against full scale).
    struct Stretch {
        double amplitude;
        double peakDb;
    };
    static constexpr double kToneHz = 250.0, kToneAmplitude = 0.2;
    std::vector<Stretch> HearTone(const std::vector<std::function<void()>>& actions)
    {
        CCardAudioLevels levels(image_.Rig().Card());
        HANDLE pin = streams_.Open(card_test::PcmFormat(2, 48000, 16));
        EXPECT_NE(pin, nullptr);
        if (!pin) return {};
        const size_t period = streams_.PeriodFrames();
        // Enough tone for every stretch, with a second to spare for what the card holds ahead.
        const ULONG frames = static_cast<ULONG>((actions.size() + 1) * 200 * period + 48000);
        QueuedWrite write(pin, Frames16(frames, 2, [&](ULONG, ULONG i) {
            return static_cast<int16_t>(
                std::lround(kToneAmplitude * 32767 * std::sin(2 * M_PI * kToneHz * i / 48000.0)));
        }));
        streams_.Run(pin);
        // Whole cycles of the tone (192 frames) well inside a stretch of 200 periods from now.
        std::vector<std::pair<size_t, size_t>> stretches;
        auto stretch = [&] {
            const size_t begin = Played() + 60 * period;
            streams_.RunPeriods(200);
            stretches.emplace_back(begin, begin + 192 * 20);
        };
        stretch();
        for (const auto& action : actions) {
            action();
            stretch();
        }
        const std::vector<double> played = streams_.Sink()->Channel(0);
        EXPECT_GE(played.size(), stretches.back().second);
        std::vector<Stretch> heard;
        for (const auto& [begin, end] : stretches)
            heard.push_back({driver_streams::ToneAmplitude(played, begin, end, kToneHz, 48000.0), PeakDb(0, begin, end)});
        streams_.Close(pin);
        write.Join();
        return heard;
    }
    // The tone heard as it starts, after change, after mute: the level the change moved it by, dB, and the
    // loudest sample after the mute, dB against full scale.
    struct HeardChanges {
        double changedDb;
        double mutedPeakDb;
    };
    HeardChanges HearToneChanges(const std::function<void()>& change, const std::function<void()>& mute)
    {
        const std::vector<Stretch> heard = HearTone({change, mute});
        if (heard.size() != 3) return {0, 0};
        return {20 * std::log10(heard[1].amplitude / heard[0].amplitude), heard[2].peakDb};
    }
    // A console's master volume and mute: the tone at full volume; after halve (which gives the endpoint's new
    // level in dB) lowered by that many dB (±0.1); after mute below -90 dBFS; after unmute as after halve.
    void ExpectMasterChanges(const std::function<float()>& halve, const std::function<void()>& mute,
                             const std::function<void()>& unmute)
    {
        float db = 0;
        const std::vector<Stretch> heard = HearTone({[&] { db = halve(); }, mute, unmute});
        ASSERT_EQ(heard.size(), 4u);
        EXPECT_NEAR(heard[0].amplitude, kToneAmplitude, 0.01);
        EXPECT_NEAR(20 * std::log10(heard[1].amplitude / heard[0].amplitude), db, 0.1);
        EXPECT_LT(heard[2].peakDb, -90.0);
        EXPECT_NEAR(heard[3].amplitude, heard[1].amplitude, heard[1].amplitude * 0.001);
    }
    // A console's wave fader: the card's wave level at 0 dB first; after halve the tone lower by the dB the
    // card's wave level then holds (more than 1 dB down, ±0.1); after mute below -90 dBFS.
    void ExpectWaveFaderChanges(const std::function<void()>& halve, const std::function<void()>& mute)
    {
        const auto waveDb = [] {
            cardaudio::ControlState state{};
            cardaudio::CardAudio::Get().Control(cardaudio::CardAudio::Get().Named().WaveVolume, &state);
            return state.Level[0];
        };
        ASSERT_EQ(waveDb(), 0.0f);
        float halfDb = 0;
        const HeardChanges heard = HearToneChanges(
            [&] {
                halve();
                halfDb = waveDb();
            },
            mute);
        ASSERT_LT(halfDb, -1.0f);
        EXPECT_NEAR(heard.changedDb, halfDb, 0.1);
        EXPECT_LT(heard.mutedPeakDb, -90.0);
    }
    driver_streams::Streams& Streams() { return streams_; }
    DriverImage& Image() { return image_; }

private:
    static CardConfig SecondCardConfig()
    {
        CardConfig config;
        config.InstancePath = kOtherCardInstanceId;
        config.Description = u"Other Audio";
        config.DriverKeyName = u"{4d36e96c-e325-11ce-bfc1-08002be10318}\\0002";
        return config;
    }

    std::optional<kernel_host::ManualClockScope> manual_;
    std::optional<CapabilityTable> capabilities_;
    DriverImage image_;
    driver_streams::Streams streams_{image_};
};
