// The Arcade console's classic 3D screens on the card: the 3D processing's switch and settings reaching the
// driver and the server, HOLO's switch, mode and third setting, the 3D tab's light, the pictures of the
// layout, and the demonstration's button, timers and sprite.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/arcade/arcade_3d_screens.h"
#include "console/arcade/tests/arcade_window_fixture.h"
#include "console/arcade/tests/main_window_spy.h"
#include "platform/win32/user32/menu.h"

namespace {

constexpr char kPN3DIid[] = "{46BE9BDA-44FB-4622-8238-3C568102F569}";
constexpr UINT kThreeDTab = 28000;
constexpr DWORD kTabLight = 2;

size_t PN3DCalls(const std::string& method)
{
    size_t count = 0;
    for (const std::string& call : DcsTest::CallLog())
        if (call.starts_with(std::string(kPN3DIid) + " " + method)) ++count;
    return count;
}

bool EndsWith(const std::u16string& text, const std::u16string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(SurroundXSprite, FiveSixOrSevenSpeakers)
{
    struct Case {
        int configuration;
        std::u16string file;
    };
    for (const Case& c : {Case{4, u"Sprite_PN7spk.bmp"}, Case{3, u"Sprite_PN6spk.bmp"}, Case{9, u"Sprite_PN5spk.bmp"},
                          Case{2, u"Sprite_PN5spk.bmp"}, Case{8, u"Sprite_PN5spk.bmp"}})
        EXPECT_EQ(arcade::SurroundXSpriteFile(c.configuration), c.file) << c.configuration;
}

TEST(ThreeDValueText, ZeroOneAndEveryOtherValue)
{
    for (auto [value, text] : {std::pair{0u, 37u}, std::pair{1u, 36u}, std::pair{2u, 38u}, std::pair{5u, 38u}})
        EXPECT_EQ(arcade::ThreeDValueString(value), text) << value;
}

// The classic model (the card by name) at a configuration, its 3D tab shown.
class Arcade3DClassicTest : public ArcadeCardTest {
protected:
    HWND Open3D(int configuration, UINT id)
    {
        ServeCard([](dcs::CardDescription&) {});
        if (HasFatalFailure()) return nullptr;
        SetSpeakerConfig(configuration);
        if (HasFatalFailure() || !Open(false)) return nullptr;
        Pump();
        screen_ = Screen(static_cast<int>(id));
        EXPECT_NE(screen_, nullptr) << id;
        return screen_;
    }
    bool Lit() { return (TabState(kThreeDTab) & kTabLight) != 0; }
    void ChooseFromMenu(UINT button, UINT command)
    {
        QueueMenuChoice(command);
        ClickOn(button);
    }
    // The upmix's value in the driver for the headphones' (0) or the speakers' (1) output mode.
    LONG UpmixValue(ULONG id, ULONG mode)
    {
        LONG value = 0x5A5A5A5A;
        EXPECT_EQ(control_client::Get(image_.Handle(), ORVPROPSETID_StereoUpmix, id, &value, mode).Error, 0u);
        return value;
    }
};

// Headphones: the switch off turns the driver's upmix off, takes the settings away, shows the plain
// headphones and darkens the 3D tab; a setting's menu reaches the device's feature.
TEST_F(Arcade3DClassicTest, TheHeadphoneScreensSwitchTurnsTheUpmixOff)
{
    ASSERT_NE(Open3D(5, 20), nullptr);
    // No plain section: the Arcade one.
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Arcade\\ArPN1");
    EXPECT_EQ(Control(33003).text, u"3D headphones");
    EXPECT_EQ(Control(33006).text, u"Room");
    EXPECT_EQ(Control(33004).text, u"Distance");
    EXPECT_EQ(Control(34008).text, u"Play demo");
    EXPECT_EQ(Control(34009).state & ZON_STATE_VISIBLE, 0u);
    if (!Control(33002).checked) ClickOn(33002);
    ASSERT_TRUE(PumpUntil([&] { return Lit(); }));
    EXPECT_TRUE(EndsWith(Control(33052).bitmapPath, u"\\Arcade\\Sprite_PNHpVirtual.bmp")) << Control(33052).bitmapPath.size();

    ClickOn(33002);
    EXPECT_EQ(UpmixValue(0, 0), 0);
    for (UINT id : {33006u, 33004u, 33007u, 33005u, 34009u}) EXPECT_FALSE(ControlEnabled(id)) << id;
    EXPECT_TRUE(ControlEnabled(34008));
    EXPECT_TRUE(EndsWith(Control(33052).bitmapPath, u"\\Arcade\\Sprite_PNhp.bmp"));
    EXPECT_TRUE(PumpUntil([&] { return !Lit(); }));

    ClickOn(33002);
    const size_t before = PN3DCalls("m9");
    const UINT other = Control(33007).text == u"High" ? 1 : 3;
    ChooseFromMenu(33007, other);
    EXPECT_EQ(PN3DCalls("m9"), before + 1);
    // The value shown already: nothing is sent.
    ChooseFromMenu(33007, other);
    ChooseFromMenu(33007, other);
    EXPECT_EQ(PN3DCalls("m9"), before + 1);
}

// Stereo: the demonstration's button starts the circle at 240 degrees 600 ms later, the sprite shown
// 38 pixels from the listener's picture; another press stops it and hides the sprite.
TEST_F(Arcade3DClassicTest, TheStereoDemonstrationCirclesFromItsStartAngle)
{
    ASSERT_NE(Open3D(0, 21), nullptr);
    EXPECT_EQ(Control(33003).text, u"3D virtual speakers");
    if (!Control(33002).checked) ClickOn(33002);
    ClickOn(34008);
    EXPECT_EQ(Control(34008).text, u"Stop demo");
    EXPECT_EQ(Control(34009).state & ZON_STATE_VISIBLE, 0u);
    driver_.AdvanceClock(std::chrono::milliseconds(600));
    Pump();
    ASSERT_NE(Control(34009).state & ZON_STATE_VISIBLE, 0u);
    const RECT picture = Control(33052).rect;
    const LONG cx = (picture.left + picture.right) / 2 - 6, cy = (picture.top + picture.bottom) / 2 - 6;
    // 240 degrees: left of the listener and in front of it on the screen's circle.
    EXPECT_NEAR(Control(34009).rect.left, cx - 19, 1);
    EXPECT_NEAR(Control(34009).rect.top, cy - 33, 1);
    for (int tick = 0; tick < 30; ++tick) driver_.AdvanceClock(std::chrono::milliseconds(52));
    Pump();
    EXPECT_NEAR(Control(34009).rect.left, cx, 1);  // 270 degrees
    EXPECT_NEAR(Control(34009).rect.top, cy - 38, 1);
    ClickOn(34008);
    EXPECT_EQ(Control(34008).text, u"Play demo");
    EXPECT_EQ(Control(34009).state & ZON_STATE_VISIBLE, 0u);
}

// Quad: the 3D switch, HOLO's switch and the third setting reach the feature; the tab is dark only with
// both off; a refused 3D switch goes back to what the card holds; hiding the screen stops the demonstration.
TEST_F(Arcade3DClassicTest, TheQuadScreenSwitchesBothAndLightsTheTabWhileEitherIsOn)
{
    ASSERT_NE(Open3D(1, 22), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Arcade\\ArPN2");
    EXPECT_EQ(Control(33018).text, u"HOLO surround");
    if (!Control(33002).checked) ClickOn(33002);
    if (!Control(33017).checked) ClickOn(33017);
    const size_t m4 = PN3DCalls("m4"), m13 = PN3DCalls("m13");
    ClickOn(33002);
    EXPECT_EQ(PN3DCalls("m4"), m4 + 1);
    EXPECT_FALSE(Control(33002).checked);
    EXPECT_TRUE(EndsWith(Control(33050).bitmapPath, u"\\Arcade\\Sprite_PN4spk.bmp"));
    EXPECT_TRUE(PumpUntil([&] { return Lit(); }));
    ClickOn(33017);
    EXPECT_GT(PN3DCalls("m13"), m13);
    for (UINT id : {33010u, 33011u, 33009u, 33013u, 33016u}) EXPECT_FALSE(ControlEnabled(id)) << id;
    EXPECT_TRUE(PumpUntil([&] { return !Lit(); }));
    ClickOn(33018);
    EXPECT_TRUE(Control(33017).checked);
    EXPECT_TRUE(PumpUntil([&] { return Lit(); }));

    const size_t m18 = PN3DCalls("m18");
    ChooseFromMenu(33009, Control(33009).text == u"High" ? 1 : 3);
    EXPECT_EQ(PN3DCalls("m18"), m18 + 1);

    // Refused: the switch shows the card's state again.
    DcsTest::FailNext(IID_KIVAPN3D, 4, E_FAIL);
    ClickOn(33002);
    EXPECT_FALSE(Control(33002).checked);
    for (UINT id : {33006u, 33004u, 33007u, 33005u}) EXPECT_FALSE(ControlEnabled(id)) << id;

    // Hidden while the host asks for a mode change: the demonstration stops.
    ClickOn(34008);
    EXPECT_EQ(Control(34008).text, u"Stop demo");
    driver_.AdvanceClock(std::chrono::milliseconds(600));
    Pump();
    EXPECT_NE(Control(34009).state & ZON_STATE_VISIBLE, 0u);
    EXPECT_EQ(mode_->Command(KVMODECMD_QUERY_MODECHANGE, nullptr, 0), S_OK);
    EXPECT_EQ(Control(34008).text, u"Play demo");
    EXPECT_EQ(Control(34009).state & ZON_STATE_VISIBLE, 0u);
}

// A theme without the layout's picture: the multi-speaker screen shows the default theme's, and the theme's
// own where it has one.
TEST_F(Arcade3DClassicTest, AMissingLayoutPictureIsTheDefaultThemes)
{
    namespace fs = std::filesystem;
    const fs::path built = fs::path(ARCADE_COMPONENT_PATH).parent_path();
    const fs::path folder = fs::path(registry_.Folder()) / "console";
    fs::create_directories(folder);
    for (const char* file : {"Arcadedesk.so", "Arcadedesk.crl", "AMAbout.crl"}) fs::copy_file(built / file, folder / file);
    fs::copy(built / "Theme", folder / "Theme", fs::copy_options::recursive);
    ASSERT_TRUE(fs::remove(folder / "Theme" / "Arcade" / "Sprite_PN5spk.bmp"));
    component_ = (folder / "Arcadedesk.so").string();

    ASSERT_NE(Open3D(2, 23), nullptr);
    EXPECT_TRUE(EndsWith(Control(33051).bitmapPath, u"\\Theme\\Default\\Sprite_PN5spk.bmp"));
    SetSpeakerConfig(4);
    EXPECT_TRUE(PumpUntil([&] {
        screen_ = Screen(23);
        return screen_ && EndsWith(Control(33051).bitmapPath, u"\\Theme\\Arcade\\Sprite_PN7spk.bmp");
    }));
}

// The multi-speaker screen's level as the feature's range gives it: the reset shows the share position 0
// has in that range, and a range of one position leaves the slider disabled.
TEST_F(Arcade3DClassicTest, TheMultiSpeakerLevelFollowsTheFeaturesRange)
{
    ASSERT_NE(Open3D(2, 23), nullptr);
    if (!Control(33000).checked) ClickOn(33000);
    DcsTest::SetLevelRange(DcsTest::Level::Upmix, -100.0f, 50.0f, 1.0f);
    PostMessageW(screen_, WM_SCREEN_FEATURE_EVENT, 0x80000202, 0);
    Pump();
    EXPECT_EQ(Control(33013).minimum, -100);
    EXPECT_EQ(Control(33013).maximum, 50);
    ClickOn(33016);
    EXPECT_EQ(Control(33013).position, 0);
    // 100 + (-100 - 0) * 100 / 150, toward zero.
    EXPECT_EQ(Control(33013).secondaryText, u"34%");

    DcsTest::SetLevelRange(DcsTest::Level::Upmix, -0.4f, 0.4f, 1.0f);
    PostMessageW(screen_, WM_SCREEN_FEATURE_EVENT, 0x80000202, 0);
    Pump();
    EXPECT_TRUE(Control(33000).checked);
    EXPECT_FALSE(ControlEnabled(33013));
}

// Quad: after each switch the main window is told once by the click and once by the card's event whether
// either 3D processing is on, and its 3D tab is lit by that.
TEST_F(Arcade3DClassicTest, TheQuadScreenTellsTheMainWindowWhetherEitherIsOn)
{
    ASSERT_NE(Open3D(1, 22), nullptr);
    if (!Control(33002).checked) ClickOn(33002);
    if (!Control(33017).checked) ClickOn(33017);
    MainWindowSpy told;
    told.Watch(window_, WM_ARCADE_NOTIFYSCREEN21);
    struct Step {
        UINT click;
        WPARAM either;
    };
    for (const Step& step : {Step{33002, 1}, Step{33017, 0}, Step{33017, 1}, Step{33017, 0}, Step{33002, 1}, Step{33003, 0}}) {
        SCOPED_TRACE(step.click);
        told.seen.clear();
        ClickOn(step.click);
        ASSERT_TRUE(PumpUntil([&] { return told.seen.size() >= 2; }));
        Pump();
        EXPECT_EQ(told.seen, (std::vector<std::pair<WPARAM, LPARAM>>(2, {step.either, 0})));
        EXPECT_EQ(Lit(), step.either != 0);
    }
}

// 5.1 and on: the main window's notice of the configuration picks the picture; an event with the stored
// configuration refreshes the screen, one with another waits for the notice.
TEST_F(Arcade3DClassicTest, TheMultiSpeakerScreenShowsTheLayoutsPicture)
{
    ASSERT_NE(Open3D(2, 23), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Arcade\\ArPN3");
    EXPECT_TRUE(EndsWith(Control(33051).bitmapPath, u"\\Arcade\\Sprite_PN5spk.bmp"));
    for (auto [configuration, file] : {std::pair{4, u"\\Arcade\\Sprite_PN7spk.bmp"}, std::pair{3, u"\\Arcade\\Sprite_PN6spk.bmp"},
                                       std::pair{9, u"\\Arcade\\Sprite_PN5spk.bmp"}}) {
        SetSpeakerConfig(configuration);
        EXPECT_TRUE(PumpUntil([&] {
            screen_ = Screen(23);
            return screen_ && EndsWith(Control(33051).bitmapPath, file);
        })) << configuration;
    }
    const size_t ranges = RangeSets(33013);
    PostMessageW(screen_, WM_SCREEN_FEATURE_EVENT, 0x80000202, 0);
    Pump();
    EXPECT_EQ(RangeSets(33013), ranges + 1);

    // 7.1 while the screen holds 9: the event, handled before the main window's notice, changes nothing.
    SetSpeakerConfig(4);
    DcsTest::Drain();
    SendMessageW(screen_, WM_SCREEN_FEATURE_EVENT, 0x80000202, 0);
    EXPECT_EQ(RangeSets(33013), ranges + 1);
    EXPECT_TRUE(EndsWith(Control(33051).bitmapPath, u"\\Arcade\\Sprite_PN5spk.bmp"));
    // The notice then shows 7.1's picture.
    EXPECT_TRUE(PumpUntil([&] {
        screen_ = Screen(23);
        return screen_ && EndsWith(Control(33051).bitmapPath, u"\\Arcade\\Sprite_PN7spk.bmp");
    }));
}

}  // namespace
