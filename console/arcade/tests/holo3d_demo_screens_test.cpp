// The Arcade console's 3D headphone (255) and 3D virtual (256) endpoint screens on the simulated card with
// the effects driver under it: the settings from their menus, the 3D switch of another client, the way back,
// and the demonstration's sprite circling the listener's picture.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/arcade/tests/demo_heard_fixture.h"
#include "console/arcade/tests/slot_zero_client.h"
#include "driver/interface/driver_property_sets.h"
#include "platform/win32/registry_api.h"

namespace {

constexpr char kHoloSetFirst[] = "{896811BE-F919-4F41-862C-15E9FCBD8238} m8";

}  // namespace

// The first setting's menu writes a new value only, the second's likewise; another client's 3D switch stops
// nothing that is not running, shows the headphones' picture and darkens the 3D tab; 34010 leads back to 250.
TEST_F(Holo3DDemoScreenTest, TheHeadphoneScreenSetsItsSettingsAndFollowsTheSwitch)
{
    ASSERT_EQ(OpenScreen(255), screen_);
    ASSERT_NE(screen_, nullptr);
    ASSERT_EQ(Upmix()->SetState(1), S_OK);
    ASSERT_EQ(Upmix()->SetSetting1(0), S_OK);
    Pump();
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Arcade\\ArPN6");
    for (auto [id, text] : {std::pair{33003u, u"3D headphones"}, std::pair{33006u, u"Room"}, std::pair{33004u, u"Distance"}})
        EXPECT_EQ(Control(id).text, text) << id;
    EXPECT_EQ(Control(34008).text, u"Play demo");
    EXPECT_FALSE(Shown(34009));
    EXPECT_EQ(Control(33007).text, u"Low");

    auto sets = [] {
        size_t count = 0;
        for (const std::string& call : DcsTest::CallLog())
            if (call.starts_with(kHoloSetFirst)) ++count;
        return count;
    };
    driver_.PickMenuItem(3);
    Click(33007);
    EXPECT_EQ(sets(), 1u);
    DWORD value = 9;
    EXPECT_EQ(Upmix()->GetSetting1(&value), S_OK);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(Control(33007).text, u"High");
    driver_.PickMenuItem(3);
    Click(33007);
    EXPECT_EQ(sets(), 1u);
    driver_.PickMenuItem(2);
    Click(33005);
    EXPECT_EQ(Upmix()->GetSetting2(&value), S_OK);
    EXPECT_EQ(value, 1u);

    // A KS client turns the upmix off (0xC0000901).
    EXPECT_EQ(TabState(28000) & 2u, 2u);
    heard_.Stepping([&] {
        ASSERT_EQ(control_client::Set(heard_.Image().Handle(), ORVPROPSETID_StereoUpmix, 0, 0, 1).Error, 0u);
    });
    EXPECT_TRUE(PumpUntil([&] { return !Enabled(33007); }));
    EXPECT_TRUE(Control(33052).bitmapPath.ends_with(u"\\Arcade\\Sprite_PNhp.bmp")) << std::string(Control(33052).bitmapPath.begin(), Control(33052).bitmapPath.end());
    EXPECT_TRUE(PumpUntil([&] { return (TabState(28000) & 2u) == 0; }));
    EXPECT_TRUE(Enabled(34008));

    Click(34010);
    EXPECT_NE(Screen(250), nullptr);
    EXPECT_EQ(Screen(255), nullptr);
    screen_ = nullptr;
}

namespace {

// The demonstration: one suite per screen.
class Holo3DHeadphoneDemoTest : public Holo3DDemoScreenTest {};
class Holo3DVirtualDemoTest : public Holo3DDemoScreenTest {};

}  // namespace

// On the headphone screen the sprite appears 600 ms after the press on the listener's right, 38 pixels from
// the picture's centre, and circles behind one degree a tick; a second press stops it and puts the caption
// back; two presses before the start delay show nothing.
TEST_F(Holo3DHeadphoneDemoTest, TheSpriteCirclesTheListenerAndStopsWithTheButton)
{
    ASSERT_NE(OpenScreen(255), nullptr);
    Click(34008);
    EXPECT_EQ(Control(34008).text, u"Stop demo");
    EXPECT_FALSE(Shown(34009));
    Advance(std::chrono::milliseconds(600));
    const POINT centre = Centre();
    EXPECT_TRUE(Shown(34009));
    EXPECT_EQ(Sprite().x, centre.x + 38);
    EXPECT_EQ(Sprite().y, centre.y);
    for (int i = 0; i < 90; ++i) Advance(kDemoTick);
    EXPECT_EQ(Sprite().x, centre.x);
    EXPECT_EQ(Sprite().y, centre.y + 38);

    Click(34008);
    EXPECT_EQ(Control(34008).text, u"Play demo");
    EXPECT_FALSE(Shown(34009));

    Click(34008);
    Click(34008);
    Advance(std::chrono::milliseconds(600));
    EXPECT_FALSE(Shown(34009));
    EXPECT_EQ(Control(34008).text, u"Play demo");
}

// The virtual screen's sound starts at 240 degrees, in front and to the left.
TEST_F(Holo3DVirtualDemoTest, TheSpriteStartsInFrontOnTheLeft)
{
    ASSERT_NE(OpenScreen(256), nullptr);
    EXPECT_EQ(Control(33003).text, u"3D stereo speakers");
    Click(34008);
    Advance(std::chrono::milliseconds(600));
    const POINT centre = Centre();
    EXPECT_EQ(Sprite().x, centre.x - 19);
    EXPECT_EQ(Sprite().y, centre.y - 33);  // the sum truncated: cy - 32.9
    Click(34008);
}

namespace {

class ArcadeHeadphoneDemoHeardTest : public ArcadeDemoHeardTest {};
class ArcadeVirtualDemoHeardTest : public ArcadeDemoHeardTest {};

}  // namespace

// The headphone screen's sound circles the listener: it starts on the right, is on the left half a circle
// later (180 ticks, 9.36 s) and in front three quarters on (about 14 s); the button silences it at once.
TEST_F(ArcadeHeadphoneDemoHeardTest, TheSoundCirclesFromTheRightAndStopsWithTheButton)
{
    ASSERT_NE(OpenScreen(255), nullptr);
    // Nothing during the start delay; the card's own buffer takes what it is given some 80 ms early.
    const std::optional<size_t> start = StartAndPlay();
    ASSERT_TRUE(start.has_value());
    EXPECT_GE(*start, Frame(std::chrono::milliseconds(450)));
    EXPECT_LE(*start, Frame(std::chrono::milliseconds(850)));
    const auto [firstLeft, firstRight] = Sides(*start, 500);
    EXPECT_GT(firstRight, -35.0);
    EXPECT_GE(firstRight, firstLeft + 10.0);

    PlayTo(std::chrono::milliseconds(600 + 14300));
    const auto [halfLeft, halfRight] = Sides(*start + 9360 * 48 - 150 * 48, 300);
    EXPECT_GT(halfLeft, halfRight + 10.0);
    const auto [frontLeft, frontRight] = Sides(*start + 14000 * 48 - 150 * 48, 300);
    EXPECT_NEAR(frontLeft, frontRight, 3.0);
    EXPECT_GT(frontLeft, -35.0);

    const size_t stopped = Press();
    EXPECT_EQ(Control(34008).text, u"Play demo");
    PlayTo(std::chrono::milliseconds(500));
    // What the card played from 100 ms after the press on is silent, and it is given nothing more.
    EXPECT_LT(LoudestDb(stopped + 100 * 48, std::max(heard_.Played(), stopped + 100 * 48 + 1)), -90.0);
    EXPECT_EQ(heard_.Image().Filter()->OutputStream(), nullptr);
    RecordProperty("levels", ::testing::PrintToString(std::vector<double>{firstLeft, firstRight, halfLeft, halfRight,
                                                                          frontLeft, frontRight}));
}

// Two presses before the start delay: nothing is heard.
TEST_F(ArcadeHeadphoneDemoHeardTest, TwoQuickPressesPlayNothing)
{
    ASSERT_NE(OpenScreen(255), nullptr);
    heard_.Streams().StartClock();
    const size_t before = Press();
    Click(34008);
    PlayTo(std::chrono::milliseconds(1500));
    // The card is given no stream, or only silence.
    if (heard_.Image().Filter()->OutputStream()) {
        EXPECT_LT(LoudestDb(before, heard_.Played()), -90.0);
    }
    EXPECT_EQ(Control(34008).text, u"Play demo");
}

// The virtual screen's sound starts at 240 degrees: in front, to the left.
TEST_F(ArcadeVirtualDemoHeardTest, TheSoundStartsOnTheLeft)
{
    ASSERT_NE(OpenScreen(256), nullptr);
    const std::optional<size_t> start = StartAndPlay();
    ASSERT_TRUE(start.has_value());
    const auto [left, right] = Sides(*start, 500);
    EXPECT_GT(left, right + 3.0);
    EXPECT_GT(left, -35.0);
    RecordProperty("levels", ::testing::PrintToString(std::vector<double>{left, right}));
    Press();
}

// A KS client turning the upmix off (0xC0000901) stops a running demonstration: silence, the button idle,
// the sprite hidden, the plain headphones' picture and the 3D tab dark.
TEST_F(ArcadeHeadphoneDemoHeardTest, AnotherClientsUpmixOffStopsTheRunningDemonstration)
{
    ASSERT_NE(OpenScreen(255), nullptr);
    ASSERT_EQ(Upmix()->SetState(1), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return (TabState(28000) & 2u) != 0; }));
    ASSERT_TRUE(StartAndPlay().has_value());
    ASSERT_TRUE(Shown(34009));

    const size_t off = heard_.Played();
    heard_.Stepping([&] {
        ASSERT_EQ(control_client::Set(heard_.Image().Handle(), ORVPROPSETID_StereoUpmix, 0, 0, 1).Error, 0u);
        EXPECT_TRUE(PumpUntil([&] { return Control(34008).text == u"Play demo"; }));
    });
    EXPECT_FALSE(Shown(34009));
    EXPECT_FALSE(Enabled(33007));
    EXPECT_TRUE(Control(33052).bitmapPath.ends_with(u"\\Arcade\\Sprite_PNhp.bmp"));
    EXPECT_TRUE(PumpUntil([&] { return (TabState(28000) & 2u) == 0; }));
    pressed_ = heard_.Played();
    since_ = std::chrono::milliseconds(0);
    PlayTo(std::chrono::milliseconds(500));
    EXPECT_LT(LoudestDb(std::max(pressed_, off + 100 * 48), heard_.Played()), -90.0);
}

namespace {

// The classic stereo screen (21) on the card by name, with DirectSound installed beside OpenAL, and
// another program's client of slot 0 that left a reverb there at environment 2.
class ArcadeClassicDemoHeardTest : public ArcadeDemoHeardTest {
protected:
    void SetUp() override
    {
        ArcadeDemoHeardTest::SetUp();
        installExtra_.insert(installExtra_.end(), {"--server", slot_zero::kDirectSoundClsid, DSOUND_PATH});
    }
    void TearDown() override
    {
        other_ = {};
        ArcadeDemoHeardTest::TearDown();
    }
    HWND OpenClassic()
    {
        if (!OpenClassicScreen(21)) return nullptr;
        other_ = slot_zero::Client();
        if (!other_) return nullptr;
        GUID reverb = slot_zero::ReverbEffect();
        ULONG environment = 2;
        EXPECT_EQ(other_->Set(slot_zero::Slot0(), slot_zero::kSlotEffect, nullptr, 0, &reverb, sizeof reverb), S_OK);
        EXPECT_EQ(other_->Set(slot_zero::Slot0(), kReverbEnvironment, nullptr, 0, &environment, sizeof environment), S_OK);
        before_ = slot_zero::Read(other_.Get());
        EXPECT_EQ(before_.effect, slot_zero::ReverbEffect());
        EXPECT_EQ(before_.record.size(), 112u);
        if (before_.record.size() >= 4) {
            EXPECT_EQ(before_.record[0], 2);
        }
        return screen_;
    }
    // The reverb's environment, set alone.
    static constexpr ULONG kReverbEnvironment = 2;
    ComRef<IKsPropertySet> other_;
    slot_zero::SlotContents before_;
};

}  // namespace

// While the classic demonstration plays slot 0 holds its room reverb; after the stop, what was there
// before, byte for byte. The sound starts on the left (240 degrees).
TEST_F(ArcadeClassicDemoHeardTest, SlotZeroHoldsTheRoomReverbWhileItPlaysAndItsOwnContentsAfter)
{
    ASSERT_NE(OpenClassic(), nullptr);
    const std::optional<size_t> start = StartAndPlay();
    const slot_zero::SlotContents during = slot_zero::Read(other_.Get());
    EXPECT_EQ(during.effect, slot_zero::ReverbEffect());
    ASSERT_EQ(during.record.size(), 112u);
    EXPECT_EQ(std::memcmp(during.record.data(), arcade::DemoReverbRecord().bytes, 112), 0);
    LONG volume = 0, occlusion = 1;
    float ratio = 0;
    ULONG returned = 0;
    EXPECT_EQ(other_->Get(slot_zero::Slot0(), slot_zero::kSlotVolume, nullptr, 0, &volume, 4, &returned), S_OK);
    EXPECT_EQ(other_->Get(slot_zero::Slot0(), slot_zero::kSlotOcclusion, nullptr, 0, &occlusion, 4, &returned), S_OK);
    EXPECT_EQ(other_->Get(slot_zero::Slot0(), slot_zero::kSlotOcclusionLFRatio, nullptr, 0, &ratio, 4, &returned), S_OK);
    EXPECT_EQ(volume, -1);
    EXPECT_EQ(occlusion, 0);
    EXPECT_EQ(ratio, 0.25f);

    ASSERT_TRUE(start.has_value());
    const auto [left, right] = Sides(*start, 500);
    EXPECT_GT(left, right + 3.0);

    Press();
    EXPECT_EQ(Control(34008).text, u"Play demo");
    EXPECT_TRUE(slot_zero::Read(other_.Get()) == before_);
}

// Without DirectSound slot 0 is never read, so nothing is put there or back; the sound still circles from
// the left to the front.
TEST_F(ArcadeClassicDemoHeardTest, WithoutDirectSoundSlotZeroIsUntouchedAndTheSoundStillCircles)
{
    ASSERT_NE(OpenClassic(), nullptr);
    ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID\\{3901CC3F-84B5-4FA4-BA35-AA8172B8A09B}"), ERROR_SUCCESS);
    const std::optional<size_t> start = StartAndPlay();
    PlayTo(std::chrono::milliseconds(2600));
    EXPECT_TRUE(slot_zero::Read(other_.Get()) == before_);
    ASSERT_TRUE(start.has_value());
    const auto [startLeft, startRight] = Sides(*start, 300);
    EXPECT_GT(startLeft, startRight + 3.0);
    // 30 ticks on: 270 degrees, in front.
    const auto [frontLeft, frontRight] = Sides(*start + 1560 * 48 - 150 * 48, 300);
    EXPECT_NEAR(frontLeft, frontRight, 3.0);
    EXPECT_GT(frontLeft, -35.0);

    Press();
    EXPECT_TRUE(slot_zero::Read(other_.Get()) == before_);
}
