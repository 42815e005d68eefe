// The Arcade console's 3D headphone (255) and 3D virtual (256) endpoint screens on the simulated card with
// the effects driver under it: the settings from their menus, the 3D switch of another client, the way back,
// and the demonstration's sprite circling the listener's picture.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "console/arcade/tests/arcade_window_fixture.h"
#include "console/framework/testing/heard_card.h"
#include "driver/interface/driver_property_sets.h"

namespace {

constexpr char kHoloSetFirst[] = "{896811BE-F919-4F41-862C-15E9FCBD8238} m8";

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

constexpr auto kTick = std::chrono::milliseconds(52);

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
    for (int i = 0; i < 90; ++i) Advance(kTick);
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
