// The Arcade console's 3D settings (250) and 3D surround (257) screens on the simulated card with the effects
// driver under it: the switch and the level reach the driver's upmix, others' changes show, the buttons lead
// to the 3D screens of the outputs the card has, and the surround settings reach the server.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/arcade/tests/arcade_window_fixture.h"
#include "console/arcade/tests/main_window_spy.h"
#include "driver/interface/driver_property_sets.h"

namespace {

constexpr char kListCall[] = "{24A019C9-CC42-4D0A-B2B6-C9B936634D08} ";
constexpr char kHoloCall[] = "{896811BE-F919-4F41-862C-15E9FCBD8238} ";
constexpr int kStereo = 0;
constexpr int kQuad = 1;
constexpr int kFive = 2;
constexpr int kSeven = 4;
constexpr int kSide4 = 7;

class Holo3DSettingsTest : public ArcadeCardTest {
protected:
    void TearDown() override
    {
        if (pn3d_) pn3d_->Release();
        pn3d_ = nullptr;
        goTo_.Stop();
        ArcadeCardTest::TearDown();
    }
    // The console at this configuration, its main window's requests watched, the screen shown.
    HWND OpenAt(int config, UINT screen)
    {
        ServeCard([](dcs::CardDescription&) {});
        if (HasFatalFailure()) return nullptr;
        SetSpeakerConfig(config);
        if (HasFatalFailure() || !Open()) return nullptr;
        goTo_.Watch(window_, WM_ARCADE_GOTOSCREEN);
        if (screen != 250) SendMessageW(window_, WM_ARCADE_GOTOSCREEN, screen, 0);
        Pump();
        goTo_.seen.clear();
        screen_ = Screen(static_cast<int>(screen));
        return screen_;
    }
    // The card's 3D processing as another client of the server holds it.
    IKVPN3D* Upmix()
    {
        if (!pn3d_) {
            EXPECT_EQ(Device()->GetFeature(IID_KIVAPN3D, reinterpret_cast<void**>(&pn3d_)), S_OK);
        }
        return pn3d_;
    }
    // The upmix's value in the driver for the output mode of the configuration (0 headphones, 1 stereo, 2 more).
    LONG UpmixValue(ULONG id, ULONG mode) { return DriverValue(ORVPROPSETID_StereoUpmix, id, mode); }
    size_t Calls(const std::string& prefix)
    {
        size_t count = 0;
        for (const std::string& call : DcsTest::CallLog())
            if (call.starts_with(prefix)) ++count;
        return count;
    }
    bool Shown(UINT id) { return (Control(id).state & ZON_STATE_VISIBLE) != 0; }
    // The button's request, the pane it switches, the 3D tab staying selected.
    void ExpectLeadsTo(UINT button, WPARAM target, LPARAM from)
    {
        goTo_.seen.clear();
        ClickOn(button);
        ASSERT_EQ(goTo_.seen.size(), 1u) << button;
        EXPECT_EQ(goTo_.seen[0], std::make_pair(target, from)) << button;
        EXPECT_NE(Screen(static_cast<int>(target)), nullptr) << button;
        EXPECT_EQ(Screen(static_cast<int>(from)), nullptr) << button;
        EXPECT_EQ(TabState(28000) & 1u, 1u);
    }

    IKVPN3D* pn3d_ = nullptr;
    // The requests for another screen that reach the main window: (target, asking screen).
    MainWindowSpy goTo_;
};

}  // namespace

// The switch turns the card's upmix on and off (list methods 7 and 8) as the driver reads it, the label
// toggles it too, and off takes the level group out of reach.
TEST_F(Holo3DSettingsTest, TheSwitchTurnsTheUpmixAndItsLevelGroup)
{
    ASSERT_NE(OpenAt(kStereo, 250), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Arcade\\ArPN4");
    for (auto [id, text] : {std::pair{33008u, u"3D processing"}, std::pair{33012u, u"Level"}, std::pair{33015u, u"Wide"},
                            std::pair{33020u, u"Narrow"}})
        EXPECT_EQ(Control(id).text, text) << id;
    EXPECT_EQ(Control(33021).secondaryText, u"Headphones");
    EXPECT_EQ(Control(33022).secondaryText, u"Speakers");
    if (!Control(33000).checked) ClickOn(33000);
    EXPECT_EQ(UpmixValue(0, 1), 1);

    const size_t offs = Calls(std::string(kListCall) + "m8");
    ClickOn(33000);
    EXPECT_EQ(Calls(std::string(kListCall) + "m8"), offs + 1);
    EXPECT_EQ(UpmixValue(0, 1), 0);
    for (UINT id : {33016u, 33012u, 33014u, 33015u, 33020u, 33013u, 33018u, 33019u}) EXPECT_FALSE(ControlEnabled(id)) << id;
    EXPECT_TRUE(ControlEnabled(33000));
    ClickOn(33008);
    EXPECT_EQ(UpmixValue(0, 1), 1);
    EXPECT_TRUE(Control(33000).checked);
    for (UINT id : {33016u, 33013u, 33018u}) EXPECT_TRUE(ControlEnabled(id)) << id;

    // A KS client's switch (0xC0000901) moves the check.
    SetDriverValue(ORVPROPSETID_StereoUpmix, 0, 0, 1);
    EXPECT_TRUE(PumpUntil([&] { return !Control(33000).checked; }));
    EXPECT_FALSE(ControlEnabled(33013));
}

// The slider's positions run over the element's range; the share falls from 100% at the minimum to 0% at the
// maximum, the driver's focus follows, a KS client's focus moves the slider, and the reset centres it.
TEST_F(Holo3DSettingsTest, TheSliderSetsTheFocusAndFollowsOthers)
{
    ASSERT_NE(OpenAt(kStereo, 250), nullptr);
    if (!Control(33000).checked) ClickOn(33000);
    EXPECT_EQ(Control(33013).minimum, -100);
    EXPECT_EQ(Control(33013).maximum, 100);
    EXPECT_EQ(Control(33013).step, 5);
    for (auto [position, text] : {std::pair{-100, u"100%"}, std::pair{0, u"50%"}, std::pair{100, u"0%"}, std::pair{30, u"35%"}}) {
        ASSERT_TRUE(driver_.DragSlider(screen_, 33013, position));
        Pump();
        EXPECT_EQ(UpmixValue(1, 1), position) << position;
        EXPECT_EQ(Control(33013).secondaryText, text) << position;
        EXPECT_EQ(Control(33013).valueText, text) << position;
    }

    SetDriverValue(ORVPROPSETID_StereoUpmix, 1, -60, 1);
    EXPECT_TRUE(PumpUntil([&] { return Control(33013).position == -60; }));
    EXPECT_EQ(Control(33013).secondaryText, u"80%");
    EXPECT_EQ(Control(33013).valueText, u"80%");

    ClickOn(33016);
    EXPECT_EQ(UpmixValue(1, 1), 0);
    EXPECT_EQ(Control(33013).position, 0);
    EXPECT_EQ(Control(33013).secondaryText, u"50%");
}

// The level as the element's range gives it: the reset shows the share position 0 has in that range, and a
// range whose ends fall on one position takes the slider and the reset out of reach, the rest of the group
// staying.
TEST_F(Holo3DSettingsTest, TheLevelFollowsTheRangeTheElementGives)
{
    ASSERT_NE(OpenAt(kStereo, 250), nullptr);
    if (!Control(33000).checked) ClickOn(33000);
    DcsTest::SetLevelRange(DcsTest::Level::Upmix, -100.0f, 50.0f, 1.0f);
    PostMessageW(screen_, WM_SCREEN_FEATURE_EVENT, KIVA_P1_ITEM, 0);
    Pump();
    EXPECT_EQ(Control(33013).minimum, -100);
    EXPECT_EQ(Control(33013).maximum, 50);
    ASSERT_TRUE(driver_.DragSlider(screen_, 33013, 30));
    Pump();
    ClickOn(33016);
    EXPECT_EQ(UpmixValue(1, 1), 0);
    EXPECT_EQ(Control(33013).position, 0);
    // 100 + (-100 - 0) * 100 / 150, toward zero.
    EXPECT_EQ(Control(33013).secondaryText, u"34%");
    EXPECT_EQ(Control(33013).valueText, u"34%");

    DcsTest::SetLevelRange(DcsTest::Level::Upmix, -0.4f, 0.4f, 1.0f);
    PostMessageW(screen_, WM_SCREEN_FEATURE_EVENT, KIVA_P1_ITEM, 0);
    Pump();
    EXPECT_TRUE(Control(33000).checked);
    for (UINT id : {33013u, 33016u}) EXPECT_FALSE(ControlEnabled(id)) << id;
    for (UINT id : {33017u, 33018u, 33012u}) EXPECT_TRUE(ControlEnabled(id)) << id;
    // Switched off and on again: still out of reach.
    ClickOn(33000);
    ClickOn(33000);
    for (UINT id : {33013u, 33016u}) EXPECT_FALSE(ControlEnabled(id)) << id;
    EXPECT_TRUE(ControlEnabled(33018));
}

struct OutputCase {
    int config;
    const char16_t* output;
    WPARAM target;
};

class Holo3DOutputButtonsTest : public Holo3DSettingsTest, public ::testing::WithParamInterface<OutputCase> {};

// Each speaker configuration captions the output button and leads to its 3D screen; the surround button
// (both flags read, so at every configuration) and the headphone button lead to their screens. At stereo
// and 5.1 the surround button keeps the skin's caption. Each request names this screen, switches the upper
// pane and keeps the tab.
TEST_P(Holo3DOutputButtonsTest, TheButtonsLeadToTheScreensOfTheConfiguration)
{
    const OutputCase& c = GetParam();
    ASSERT_NE(OpenAt(c.config, 250), nullptr);
    if (!Control(33000).checked) ClickOn(33000);
    EXPECT_TRUE(Shown(33018));
    EXPECT_EQ(Control(33018).text, c.output);
    EXPECT_TRUE(Shown(33017));
    EXPECT_EQ(Control(33017).text, u"Headphone 3D...");
    EXPECT_TRUE(Shown(33019));
    EXPECT_EQ(Control(33019).text, u"Surround 3D...");
    EXPECT_EQ(Shown(33022), c.config != kStereo);
    EXPECT_FALSE(Shown(33021));
    ExpectLeadsTo(33018, c.target, 250);
    SendMessageW(window_, WM_ARCADE_GOTOSCREEN, 250, 0);
    screen_ = Screen(250);
    ExpectLeadsTo(33019, 257, 250);
    SendMessageW(window_, WM_ARCADE_GOTOSCREEN, 250, 0);
    screen_ = Screen(250);
    ExpectLeadsTo(33017, 255, 250);
}

INSTANTIATE_TEST_SUITE_P(Configurations, Holo3DOutputButtonsTest,
                         ::testing::Values(OutputCase{kStereo, u"Stereo 3D...", 256}, OutputCase{kQuad, u"Stereo 3D...", 256},
                                           OutputCase{kSide4, u"Stereo 3D...", 256}, OutputCase{kFive, u"Surround 3D...", 257}));

// The surround button is offered only while both flags of the element read: a failing flag B hides it.
TEST_F(Holo3DSettingsTest, AFlagThatDoesNotReadHidesTheSurroundButton)
{
    ASSERT_NE(OpenAt(kQuad, 250), nullptr);
    EXPECT_TRUE(Shown(33019));
    DcsTest::FailNext(IID_KIVAHOLO3, 13, E_FAIL);
    PostMessageW(screen_, WM_SCREEN_FEATURE_EVENT, KIVA_P1_ITEM, 0);
    Pump();
    EXPECT_FALSE(Shown(33019));
    EXPECT_TRUE(Shown(33018));
}

// The surround screen reads its two settings into the menus' captions, writes a new choice and nothing for the
// current one, follows the HOLO state, refreshes for the layouts it serves only, and leads back to 250.
TEST_F(Holo3DSettingsTest, TheSurroundScreenSetsAndFollowsItsTwoSettings)
{
    ASSERT_NE(OpenAt(kFive, 250), nullptr);
    ASSERT_EQ(Upmix()->SetStateB(1), S_OK);
    ASSERT_EQ(Upmix()->SetMode(4), S_OK);
    ASSERT_EQ(Upmix()->SetSetting3(1), S_OK);
    Pump();
    SendMessageW(window_, WM_ARCADE_GOTOSCREEN, 257, 0);
    Pump();
    screen_ = Screen(257);
    ASSERT_NE(screen_, nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Arcade\\ArPN5");
    for (auto [id, text] : {std::pair{33003u, u"HOLO surround"}, std::pair{33004u, u"Surround mode"}, std::pair{33006u, u"Height"}})
        EXPECT_EQ(Control(id).text, text) << id;
    EXPECT_EQ(Control(33005).text, u"Focused surround");
    EXPECT_EQ(Control(33007).text, u"Medium");

    auto choose = [&](UINT button, UINT command) {
        driver_.PickMenuItem(command);
        ClickOn(button);
    };
    const std::string setMode = std::string(kHoloCall) + "m17";
    const std::string setThird = std::string(kHoloCall) + "m19";
    // Read 4: the wide item is the current one, and choosing it sends nothing.
    choose(33005, 4);
    EXPECT_EQ(Calls(setMode), 0u);
    choose(33005, 3);
    ASSERT_EQ(Calls(setMode), 1u);
    DWORD value = 0;
    EXPECT_EQ(Upmix()->GetMode(&value), S_OK);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(Control(33005).text, u"Wide surround");
    choose(33005, 4);
    EXPECT_EQ(Upmix()->GetMode(&value), S_OK);
    EXPECT_EQ(value, 4u);
    choose(33007, 1);
    EXPECT_EQ(Upmix()->GetSetting3(&value), S_OK);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(Control(33007).text, u"Low");
    choose(33007, 1);
    EXPECT_EQ(Calls(setThird), 1u);

    // Another client's values.
    ASSERT_EQ(Upmix()->SetMode(2), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return Control(33005).text == u"Wide surround"; }));
    ASSERT_EQ(Upmix()->SetSetting3(2), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return Control(33007).text == u"High"; }));
    choose(33005, 3);
    EXPECT_EQ(Calls(setMode), 2u);

    ASSERT_EQ(Upmix()->SetStateB(0), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return !ControlEnabled(33005); }));
    for (UINT id : {33004u, 33006u, 33005u, 33007u}) EXPECT_FALSE(ControlEnabled(id)) << id;
    EXPECT_TRUE(ControlEnabled(34010));

    // A layout event refreshes for 5.1, not for 7.1.
    const std::string readMode = std::string(kHoloCall) + "m16";
    for (auto [config, refreshed] : {std::pair{kSeven, false}, std::pair{kFive, true}}) {
        SetSpeakerConfig(config);
        Pump();
        const size_t before = Calls(readMode);
        PostMessageW(screen_, WM_SCREEN_FEATURE_EVENT, KIVA_P1_ITEM, 0);
        Pump();
        EXPECT_EQ(Calls(readMode) > before, refreshed) << config;
    }
    ExpectLeadsTo(34010, 250, 257);
}
