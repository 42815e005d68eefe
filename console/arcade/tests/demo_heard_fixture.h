#pragma once
// The Arcade console on the card with the effects driver under it, its 3D demonstration heard at the card's
// sink: the window's clock and the card's periods moving on together.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <ratio>
#include <utility>
#include <vector>

#include "console/arcade/arcade_3d_demo.h"
#include "console/arcade/tests/arcade_window_fixture.h"
#include "console/framework/testing/heard_card.h"
#include "platform/wdm/virtual_clock.h"

namespace {

constexpr auto kDemoTick = std::chrono::milliseconds(arcade::kDemoMotionMilliseconds);

// The console on the card's speakers with the driver heard at the card, the launcher's waves and the
// card's OpenAL device installed.
class Holo3DDemoScreenTest : public ArcadeWindowTest {
protected:
    void SetUp() override
    {
        ArcadeWindowTest::SetUp();
        heard_.Start();
        installExtra_ = {"--program", "Startdesk.exe", STARTDESK_PATH, "--system",
                         std::filesystem::path(OPENAL32_PATH).parent_path().string()};
    }
    void TearDown() override
    {
        if (screen_) heard_.Stepping([&] { SendMessageW(window_, WM_ARCADE_GOTOSCREEN, 250, 0); Pump(); });
        heard_.Stop();
        if (pn3d_) pn3d_->Release();
        pn3d_ = nullptr;
        ArcadeWindowTest::TearDown();
    }
    HWND OpenScreen(UINT id)
    {
        ServeCard([](dcs::CardDescription&) {});
        if (HasFatalFailure() || !Open()) return nullptr;
        SendMessageW(window_, WM_ARCADE_GOTOSCREEN, id, 0);
        Pump();
        screen_ = Screen(static_cast<int>(id));
        return screen_;
    }
    IKVPN3D* Upmix()
    {
        if (!pn3d_) {
            EXPECT_EQ(Device()->GetFeature(IID_KIVAPN3D, reinterpret_cast<void**>(&pn3d_)), S_OK);
        }
        return pn3d_;
    }
    const SkinControlData& Control(UINT id)
    {
        static const SkinControlData kMissing{};
        const SkinControlData* control = driver_.Control(screen_, id);
        if (!control) ADD_FAILURE() << "no control " << id;
        return control ? *control : kMissing;
    }
    bool Shown(UINT id) { return (Control(id).state & ZON_STATE_VISIBLE) != 0; }
    bool Enabled(UINT id) { return (Control(id).state & ZON_STATE_ENABLED) != 0; }
    void Click(UINT id)
    {
        heard_.Stepping([&] {
            EXPECT_TRUE(driver_.Click(screen_, id)) << id;
            Pump();
        });
    }
    // The window's clock moved on, its timers handled.
    void Advance(std::chrono::milliseconds delta)
    {
        heard_.Stepping([&] {
            driver_.AdvanceClock(delta);
            Pump();
        });
    }
    // The centre the sprite circles: the picture label's middle less its corner.
    POINT Centre()
    {
        const RECT& r = Control(33052).rect;
        return POINT{(r.left + r.right) / 2 - 6, (r.top + r.bottom) / 2 - 6};
    }
    POINT Sprite() { return POINT{Control(34009).rect.left, Control(34009).rect.top}; }
    HeardCard heard_;
    HWND screen_ = nullptr;
    IKVPN3D* pn3d_ = nullptr;
};

// The demonstration heard at the card: the window's clock and the card's periods move on together, a
// motion tick at a time, the card's frames counted from the press that started it.
class ArcadeDemoHeardTest : public Holo3DDemoScreenTest {
protected:
    // The press that starts (or stops) the demonstration: the card's frame before it. The clock moves on while
    // the press waits, by as much as the press takes in real time, and the card may have no stream for part
    // of it; so the press counts from when it was made on the virtual clock, and the card's periods are
    // counted from there, the ones it played meanwhile included.
    size_t Press()
    {
        const size_t before = heard_.Played();
        const LONGLONG madeAt = kernel_host::VirtualClock::Now();
        Click(34008);
        pressed_ = before;
        heard_.Streams().StartClock(madeAt, (heard_.Played() - before) / heard_.Streams().PeriodFrames());
        using Ticks = std::chrono::duration<LONGLONG, std::ratio<1, kHundredNsPerSecond>>;
        since_ = std::chrono::duration_cast<std::chrono::milliseconds>(Ticks(kernel_host::VirtualClock::Now() - madeAt));
        return before;
    }
    // Plays on until that long after the last press: each tick's timers handled, then the card's periods
    // up to the same moment (none while nothing is given to the card).
    void PlayTo(std::chrono::milliseconds at)
    {
        while (since_ < at) {
            const std::chrono::milliseconds step = std::min<std::chrono::milliseconds>(kDemoTick, at - since_);
            driver_.AdvanceClock(step);
            Pump();
            since_ += step;
            while (heard_.Image().Filter()->OutputStream() && heard_.Played() < Frame(since_) && !HasFatalFailure())
                heard_.PlayPeriodsAfterWriters(1);
        }
    }
    // The press that starts the demonstration and its first one and a half seconds: the card's frame at which
    // the sound begins, none when it stays silent.
    std::optional<size_t> StartAndPlay()
    {
        heard_.Streams().StartClock();
        Press();
        PlayTo(std::chrono::milliseconds(600));
        PlayTo(std::chrono::milliseconds(1500));
        return heard_.SoundFrom(pressed_);
    }
    // The classic model (the card by name), at that speaker configuration when one is given, its 3D tab's
    // screen shown.
    HWND OpenClassicScreen(UINT id, std::optional<int> configuration = std::nullopt)
    {
        ServeCard([](dcs::CardDescription&) {});
        if (HasFatalFailure()) return nullptr;
        if (configuration) SetSpeakerConfig(*configuration);
        if (HasFatalFailure() || !Open(false)) return nullptr;
        Pump();
        screen_ = Screen(static_cast<int>(id));
        return screen_;
    }
    size_t Frame(std::chrono::milliseconds after) const { return pressed_ + static_cast<size_t>(after.count()) * 48; }
    // The level of each side, dB, over a stretch of that many milliseconds from a frame.
    std::pair<double, double> Sides(size_t from, int milliseconds)
    {
        const size_t to = from + static_cast<size_t>(milliseconds) * 48;
        return {heard_.LevelDb(0, from, to), heard_.LevelDb(1, from, to)};
    }
    double LoudestDb(size_t from, size_t to) { return std::max(heard_.PeakDb(0, from, to), heard_.PeakDb(1, from, to)); }

    size_t pressed_ = 0;
    std::chrono::milliseconds since_{0};
};

}  // namespace
