#pragma once
// A console's master volume and mute heard at the card: a tone through the effects driver, the card at the
// audio service's levels. Shared by the consoles' window tests.
// The driver's machine keeps a registry of its own: construct this before the console's fixture registers
// anything, and Start it in the test's SetUp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "driver/testing/driver_image.h"
#include "driver/testing/driver_streams.h"
#include "outside/card/levels/card_audio_levels.h"

class HeardMaster {
public:
    void Start() { image_.Start(); }
    void Stop() { streams_.CloseAll(); }
    DriverImage& Image() { return image_; }

    // Plays a 250 Hz tone at 0.2 of full scale in four stretches of 200 periods: as the console has it
    // (at full volume), after halve (which gives the endpoint's new level in dB), after mute, after unmute.
    // The second stretch is the first lowered by that many dB (±0.1), the third below -90 dBFS, the fourth
    // the second again.
    void Expect(const std::function<float()>& halve, const std::function<void()>& mute,
                const std::function<void()>& unmute)
    {
        CCardAudioLevels levels(image_.Rig().Card());
        constexpr double kHz = 250.0, kAmplitude = 0.2;
        HANDLE pin = streams_.Open(card_test::PcmFormat(2, 48000, 16));
        ASSERT_NE(pin, nullptr);
        QueuedWrite write(pin, Frames16(192000, 2, [&](ULONG, ULONG i) {
            return static_cast<int16_t>(std::lround(kAmplitude * 32767 * std::sin(2 * M_PI * kHz * i / 48000.0)));
        }));
        streams_.Run(pin);
        streams_.RunPeriods(200);
        const float db = halve();
        streams_.RunPeriods(200);
        mute();
        streams_.RunPeriods(200);
        unmute();
        streams_.RunPeriods(200);

        const std::vector<double> played = streams_.Sink()->Channel(0);
        const size_t period = streams_.PeriodFrames();
        // Whole cycles of the tone (192 frames) well inside each stretch.
        auto stretch = [&](int index) {
            const size_t begin = (static_cast<size_t>(index) * 200 + 60) * period;
            return std::pair{begin, begin + 192 * 20};
        };
        ASSERT_GE(played.size(), stretch(3).second);
        auto [fullBegin, fullEnd] = stretch(0);
        auto [halfBegin, halfEnd] = stretch(1);
        auto [mutedBegin, mutedEnd] = stretch(2);
        auto [backBegin, backEnd] = stretch(3);
        const double full = driver_streams::ToneAmplitude(played, fullBegin, fullEnd, kHz, 48000.0);
        const double half = driver_streams::ToneAmplitude(played, halfBegin, halfEnd, kHz, 48000.0);
        EXPECT_NEAR(full, kAmplitude, 0.01);
        EXPECT_NEAR(20 * std::log10(half / full), db, 0.1);
        double loudest = 0;
        for (size_t i = mutedBegin; i < mutedEnd; ++i) loudest = std::max(loudest, std::abs(played[i]));
        EXPECT_LT(20 * std::log10(loudest + 1e-12), -90.0);
        EXPECT_NEAR(driver_streams::ToneAmplitude(played, backBegin, backEnd, kHz, 48000.0), half, half * 0.001);
        streams_.Close(pin);
        write.Join();
    }

private:
    kernel_host::ManualClockScope manual_;
    CapabilityTable capabilities_{AllOn()};
    DriverImage image_;
    driver_streams::Streams streams_{image_};
};
