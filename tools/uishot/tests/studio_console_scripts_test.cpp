// The Studio console's picture scripts (studio/console/uishot) run as they are kept, over the launcher with
// the card in the Studio mode, and their dumps show the console they say.
#include "tools/uishot/tests/kept_scripts.h"

namespace {

// Runs the console's kept scripts one by one and looks for exact fragments in the text dumps they
// leave. A test calls Run first and stops unless it returns 0, since the dump it then reads by
// name comes from that script. The fragments spell out ids, rectangles and titles, so moving or
// renaming a control means changing the script's expectations here too. Failed searches print the
// dump to show what was there instead.
class StudioConsoleScripts : public KeptScripts {
protected:
    StudioConsoleScripts() : KeptScripts("studio/console/uishot") {}
};

// The console's dialogs and menus: a suite of their own, so that each half has its own time under the
// sanitizers.
class StudioConsoleDialogScripts : public StudioConsoleScripts {};

TEST_F(StudioConsoleScripts, AtStartTheConsoleShowsItsSlotsSampleRateAndTheAuxiliaryPane)
{
    ASSERT_EQ(Run("start.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("studio-start"));
    const std::string dump = Dump("studio-start");
    // Equal positions mean that the first window listed is the console itself, at the origin and
    // with this size, not merely that it appears somewhere in the dump.
    EXPECT_EQ(dump.find("window \"STUDIO_MODE_CONSOLE\" at 0,0 890x727 popup \"Studio Mode Console\""),
              dump.find("window "))
        << dump;
    EXPECT_NE(dump.find("control 21050 label at 36,6 264x22 \"STUDIO MODE CONSOLE\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 21055 label at 94,34 86x20 \"48 kHz\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 21040 button at 62,60 280x20 \"Reverb\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 21041 button at 504,60 280x20 \"Chorus\""), std::string::npos) << dump;
    // The auxiliary pane at the right edge, two pixels in.
    EXPECT_NE(dump.find("window \"#32770\" at 586,112 302x215 child \"Auxiliary Effects\""), std::string::npos) << dump;
}

TEST_F(StudioConsoleScripts, TheSlotMenuListsNoEffectThenTheTypesByName)
{
    ASSERT_EQ(Run("slot_menu.txt"), 0) << err_;
    const std::string dump = Dump("studio-slot-menu");
    const size_t none = dump.find("item 40600 \"No Effect\"");
    const size_t first = dump.find("item 40601 \"Auto Wah\"");
    const size_t last = dump.find("item 40610 \"Vocal Morpher\"");
    ASSERT_NE(none, std::string::npos) << dump;
    EXPECT_LT(none, first);
    // npos is the largest size_t, so a missing "Auto Wah" passes the comparison above but fails
    // this one, as npos is less than nothing.
    EXPECT_LT(first, last);
    // Needed besides the order checks: a missing "Vocal Morpher" would give npos, which counts as
    // after "Auto Wah".
    EXPECT_NE(last, std::string::npos) << dump;
}

TEST_F(StudioConsoleScripts, TheNoEffectChoiceEmptiesTheSlot)
{
    ASSERT_EQ(Run("no_effect.txt"), 0) << err_;
    const std::string dump = Dump("studio-no-effect");
    // The same id and rectangle as the button titled "Reverb" in the start test, so the match
    // shows that this slot's title has changed.
    EXPECT_NE(dump.find("control 21040 button at 62,60 280x20 \"No Effect\""), std::string::npos) << dump;
}

TEST_F(StudioConsoleDialogScripts, ThePresetMenuOffersTheResetThenTheFactoryPresets)
{
    ASSERT_EQ(Run("preset_menu.txt"), 0) << err_;
    const std::string dump = Dump("studio-preset-menu");
    const size_t reset = dump.find("item 40350 \"Reset to Defaults\"");
    const size_t first = dump.find("item 40351 \"Bass\"");
    ASSERT_NE(reset, std::string::npos) << dump;
    EXPECT_LT(reset, first);
    EXPECT_NE(dump.find("item 40358 \"Vocal\""), std::string::npos) << dump;
}

TEST_F(StudioConsoleDialogScripts, TheSaveAndDeleteDialogsShowTheNameAndTheSelectedPresets)
{
    ASSERT_EQ(Run("save_preset.txt"), 0) << err_;
    std::string dump = Dump("studio-save-preset");
    EXPECT_NE(dump.find("id 1019"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"Mix A\" items"), std::string::npos) << dump;
    // The second script runs within the same test, and its own dump replaces the first in the
    // variable before the next search.
    ASSERT_EQ(Run("delete_presets.txt"), 0) << err_;
    dump = Dump("studio-delete-presets");
    // The star marks a selected item: "Mix A" is selected and "Mix B" is not.
    EXPECT_NE(dump.find("items *\"Mix A\" \"Mix B\""), std::string::npos) << dump;
}

TEST_F(StudioConsoleDialogScripts, TheDeviceSettingsShowTheRatesAndTheDigitalInput)
{
    ASSERT_EQ(Run("device_settings.txt"), 0) << err_;
    const std::string dump = Dump("studio-device-settings");
    // The text before "items" is what the box shows, and the star marks the same rate in the list;
    // the match also fixes the order of the four rates.
    EXPECT_NE(dump.find("\"48 kHz\" items \"44.1 kHz\" *\"48 kHz\" \"96 kHz\" \"192 kHz\""), std::string::npos) << dump;
    // The space after the number keeps a longer id, such as 21130, from matching.
    EXPECT_NE(dump.find("id 2113 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"Line In\" checked"), std::string::npos) << dump;
}

TEST_F(StudioConsoleDialogScripts, TheHelpMenuListsTheFileTheTopicsAndTheAboutBox)
{
    ASSERT_EQ(Run("help_menu.txt"), 0) << err_;
    const std::string dump = Dump("studio-help-menu");
    const size_t contents = dump.find("item 40000 \"Help Contents\"");
    const size_t about = dump.find("item 40001 \"About Studio Mode\"");
    ASSERT_NE(contents, std::string::npos) << dump;
    EXPECT_LT(contents, about);
}

} // namespace
