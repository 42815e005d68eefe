// The Leisure 3D surround screen of the classic model on the simulated card: the layout's sprite, HOLO's
// switch and modes reaching the server, the effect's controls following the switch (also after a hide and a
// show), and a refused switch showing what the card holds.
#include "console/framework/kiva_mixer.h"
#include "console/leisure/holo3d_surround_classic_screen.h"
#include "console/leisure/tests/leisure_screen_fixture.h"

namespace {

using namespace leisure_test;

// Drives the classic surround screen by clicks and drags, then compares two sides after each step:
// what the controls show and what the card's mixer holds. The fixture opens the screen and
// attaches its own mixer object to the same device, so the card is read without going through the
// screen. Each screen test opens the screen first and switches HOLO on if needed, because these
// ten effect controls are enabled only while HOLO is on.
constexpr UINT kEffectControls[] = {36004, 36005, 36006, 36007, 36009, 36013, 36014, 36015, 36016, 36017};

TEST(SurroundSprite, EachConfigurationShowsItsSpeakerCount)
{
    // Configurations 0 and 5 give the same file as the five-speaker ones, 2 and 8.
    struct Case { int configuration; std::u16string file; };
    for (const Case& c : {Case{4, u"Sprite_7spk.bmp"}, Case{3, u"Sprite_6spk.bmp"}, Case{9, u"Sprite_6spk.bmp"},
                          Case{1, u"Sprite_4spk.bmp"}, Case{7, u"Sprite_4spk.bmp"}, Case{2, u"Sprite_5spk.bmp"},
                          Case{8, u"Sprite_5spk.bmp"}, Case{0, u"Sprite_5spk.bmp"}, Case{5, u"Sprite_5spk.bmp"}})
        EXPECT_EQ(SurroundSpriteFile(c.configuration), c.file) << c.configuration;
}

class ClassicSurroundScreenTest : public LeisureScreenTest {
protected:
    // The speaker configuration is set before the console opens, so the screen starts on
    // configuration 4. A fatal failure in a helper returns only from that helper, hence the check
    // after each step; callers must assert that the result is not null.
    HWND OpenScreen()
    {
        StartServer();
        if (HasFatalFailure()) return nullptr;
        SetSpeakerConfig(4);
        Open();
        if (HasFatalFailure()) return nullptr;
        screen_ = GoTo(24, 36002);
        if (screen_) {
            EXPECT_TRUE(pn3d_.Attach(device_));
        }
        return screen_;
    }
    const SkinControlData& Control(UINT id)
    {
        // Static, so the reference returned for a missing control stays valid; the test records a
        // failure and goes on with zeroed data.
        static const SkinControlData kMissing{};
        const SkinControlData* control = driver_.Control(screen_, id);
        if (!control) ADD_FAILURE() << "no control " << id;
        return control ? *control : kMissing;
    }
    bool Enabled(UINT id) { return (Control(id).state & ZON_STATE_ENABLED) != 0; }
    void Click(UINT id)
    {
        EXPECT_TRUE(driver_.Click(screen_, id)) << id;
        Pump();
    }
    BOOL HoloOn()
    {
        BOOL on = 2;
        EXPECT_EQ(pn3d_.GetMode12(&on), S_OK);
        return on;
    }
    DWORD Mode()
    {
        DWORD mode = 0;
        EXPECT_EQ(pn3d_.CallMethod15(&mode), S_OK);
        return mode;
    }

    CKIVAPN3D pn3d_;
    HWND screen_ = nullptr;
};

TEST_F(ClassicSurroundScreenTest, SevenOneShowsItsSpriteAndTheModesReachTheServer)
{
    ASSERT_NE(OpenScreen(), nullptr);
    EXPECT_EQ(driver_.Engine()->AppliedSection(screen_), u"Leisure\\LeiPN1");
    DcsTest::Inject(0, KIVASPI_EVENT_ACTIVITY_UPMIX, 0x80000202, 0);
    Pump();
    // Only the path from the Leisure folder on is compared; what comes before it may vary.
    const std::u16string sprite = Control(36018).bitmapPath;
    EXPECT_NE(sprite.find(u"\\Leisure\\Sprite_7spk.bmp"), std::u16string::npos) << std::string(sprite.begin(), sprite.end());

    if (!Control(36002).checked) Click(36002);
    ASSERT_TRUE(HoloOn());
    Click(36006);
    EXPECT_EQ(Mode(), 4u);
    EXPECT_TRUE(Control(36006).checked);
    EXPECT_FALSE(Control(36005).checked);
    // 36009 is not checked itself: it writes mode 2, and 36005 shows that mode.
    Click(36009);
    EXPECT_EQ(Mode(), 2u);
    EXPECT_TRUE(Control(36005).checked);
    EXPECT_FALSE(Control(36006).checked);
}

TEST_F(ClassicSurroundScreenTest, HoloOffDisablesTheTenControlsStillAfterAHideAndAShow)
{
    ASSERT_NE(OpenScreen(), nullptr);
    if (!Control(36002).checked) Click(36002);
    for (UINT id : kEffectControls) EXPECT_TRUE(Enabled(id)) << id;
    Click(36003);
    EXPECT_FALSE(HoloOn());
    EXPECT_FALSE(Control(36002).checked);
    for (UINT id : kEffectControls) EXPECT_FALSE(Enabled(id)) << id;
    // The switch stays enabled while HOLO is off, otherwise it could not be turned on again here.
    for (UINT id : {36002u, 36003u, 33050u, 36018u}) EXPECT_TRUE(Enabled(id)) << id;

    Hide();
    // Hiding disables even the switch. Showing again must enable the switch alone, since HOLO is
    // still off.
    EXPECT_FALSE(Enabled(36002));
    ShowAgain();
    EXPECT_TRUE(Enabled(36002));
    for (UINT id : kEffectControls) EXPECT_FALSE(Enabled(id)) << id;
    // Heard again: another client's switch turns the controls back on.
    ASSERT_EQ(pn3d_.SetMode13(TRUE), S_OK);
    Pump();
    EXPECT_TRUE(Control(36002).checked);
    EXPECT_TRUE(Enabled(36016));
}

TEST_F(ClassicSurroundScreenTest, ARefusedSwitchOrModeShowsWhatTheCardHolds)
{
    ASSERT_NE(OpenScreen(), nullptr);
    if (!Control(36002).checked) Click(36002);
    // Mode 2 is set first, so a refused change to mode 4 can be told from an accepted one.
    Click(36005);
    ASSERT_EQ(Mode(), 2u);
    DcsTest::FailNext(IID_KIVAPN3D, 16, E_FAIL);
    Click(36006);
    EXPECT_EQ(Mode(), 2u);
    EXPECT_TRUE(Control(36005).checked);
    EXPECT_FALSE(Control(36006).checked);

    // HOLO is on before this click, so on is what must still show when the switch's write is
    // refused.
    DcsTest::FailNext(IID_KIVAPN3D, 13, E_FAIL);
    Click(36002);
    EXPECT_TRUE(HoloOn());
    EXPECT_TRUE(Control(36002).checked);
    EXPECT_TRUE(Enabled(36016));
}

TEST_F(ClassicSurroundScreenTest, TheCentreButtonShowsTheLevelOfPositionZero)
{
    ASSERT_NE(OpenScreen(), nullptr);
    if (!Control(36002).checked) Click(36002);
    // Moves the level away from zero first, so the centre button has something to change.
    ASSERT_TRUE(driver_.DragSlider(screen_, 36016, -100));
    Pump();
    EXPECT_EQ(Control(36016).valueText, u"100%");
    int position = 7;
    // Only the result of the call is checked: both ends of the range go into one variable, which
    // GetLevel then overwrites.
    EXPECT_EQ(pn3d_.GetRange(&position, &position), S_OK);
    Click(36017);
    EXPECT_EQ(pn3d_.GetLevel(&position), S_OK);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(Control(36016).position, 0);
    // Position 0 reads 50%, in the secondary text; the drag's 100% was read from the value text.
    EXPECT_EQ(Control(36016).secondaryText, u"50%");
}

}  // namespace
