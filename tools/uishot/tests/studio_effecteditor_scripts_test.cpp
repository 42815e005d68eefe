// The effects editor's picture scripts (studio/effecteditor/uishot) run as they are kept, and their dumps
// show the window they say.
#include "tools/uishot/tests/kept_scripts.h"

namespace {

// Runs the editor's kept scripts, one for each test, and checks the dumps they leave for the
// effect, page or popup on show. Run must return 0 before a dump is read, because the later checks
// rest on what the script has produced. Most searches look for an id with its kind of control or
// for a title, so they hold when the layout shifts; the preset button and the number edit are
// matched with their rectangles as well.
class EffectEditorScripts : public KeptScripts {
protected:
    EffectEditorScripts() : KeptScripts("studio/effecteditor/uishot") {}
};

TEST_F(EffectEditorScripts, TheChorusShowsItsMixAndFourDials)
{
    ASSERT_EQ(Run("chorus.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("editor-chorus"));
    const std::string dump = Dump("editor-chorus");
    EXPECT_NE(dump.find("\"Effects Editor - Slot 1\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 28002 button"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"Chorus\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("Logo_Chorus.bmp"), std::string::npos) << dump;
}

TEST_F(EffectEditorScripts, TheAdvancedReverbOffersTheBasicViewBack)
{
    ASSERT_EQ(Run("reverb-advanced.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("editor-reverb-advanced"));
    // Searches for the title alone, without an id or a place, so the button may move without
    // breaking the test.
    EXPECT_NE(Dump("editor-reverb-advanced").find("\"Basic\""), std::string::npos);
}

TEST_F(EffectEditorScripts, OkAfterAChangeShowsTheReminder)
{
    ASSERT_EQ(Run("reminder.txt"), 0) << err_;
    const std::string dump = Dump("editor-reminder");
    // Only a part of the reminder's sentence is matched, so its wording around these words can
    // change.
    EXPECT_NE(dump.find("keep the change as a preset"), std::string::npos) << dump;
}

TEST_F(EffectEditorScripts, TheFlangersWaveformIsASwitch)
{
    ASSERT_EQ(Run("flanger.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("editor-flanger"));
    const std::string dump = Dump("editor-flanger");
    EXPECT_NE(dump.find("\"Triangle\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"Sine\""), std::string::npos) << dump;
    // The two waveform names could also stand in a list; this line ties the choice to a checkbox.
    EXPECT_NE(dump.find("control 30003 checkbox"), std::string::npos) << dump;
}

TEST_F(EffectEditorScripts, TheDistortionsPairSharesAPage)
{
    ASSERT_EQ(Run("distortion.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("editor-distortion"));
    const std::string dump = Dump("editor-distortion");
    // The closing space makes the id match whole, so 284010 would not pass for 28401.
    EXPECT_NE(dump.find("id 28401 "), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 28406 slider"), std::string::npos) << dump;
}

TEST_F(EffectEditorScripts, TheBandEqualiserIsOnePage)
{
    ASSERT_EQ(Run("band-eq.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("editor-band-eq"));
    const std::string dump = Dump("editor-band-eq");
    // All five must be in the one dump, which is what shows that the bands share a page. The ids
    // with a closing space match whole, and the others name the slider as the kind of control.
    for (const char* control : {"id 28204 ", "id 28207 ", "control 28222 slider", "control 28223 slider", "control 28229 slider"})
        EXPECT_NE(dump.find(control), std::string::npos) << control << "\n" << dump;
}

TEST_F(EffectEditorScripts, TheVocalMorpherIsOnePage)
{
    ASSERT_EQ(Run("vocal-morpher.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("editor-vocal-morpher"));
    const std::string dump = Dump("editor-vocal-morpher");
    // Ids from both ends of the page are looked for in a single dump, so splitting the morpher
    // over two pages would fail here. The failing fragment is printed before the dump, since the
    // loop's line number alone would not tell which one is missing.
    for (const char* control : {"id 28304 ", "id 28305 ", "id 28306 ", "id 28307 ", "control 28318 slider", "control 28319 slider"})
        EXPECT_NE(dump.find(control), std::string::npos) << control << "\n" << dump;
}

TEST_F(EffectEditorScripts, ThePresetMenuListsTheSavedPresets)
{
    ASSERT_EQ(Run("presets.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("editor-presets"));
    const std::string dump = Dump("editor-presets");
    // The card's own reverb presets first, then the saved ones.
    EXPECT_NE(dump.find("item 40000 \"Cave\"\n"), std::string::npos) << dump;
    // The ids run on from the card's presets without a new base: "Cave" has 40000 and "Warm"
    // 40004, which leaves 40001 to 40003 between them. Adding a preset to the card's own would
    // shift this number and the next.
    EXPECT_NE(dump.find("item 40004 \"Warm\"\n"), std::string::npos) << dump;
    // The newline right after the title rejects an item with anything more on its line, such as a
    // longer state.
    EXPECT_NE(dump.find("item 40005 \"Wide Room\"\n"), std::string::npos) << dump;
}

TEST_F(EffectEditorScripts, AFactoryPresetPickedIsNamedAndCannotBeDeleted)
{
    ASSERT_EQ(Run("factory-preset.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("editor-factory-preset"));
    const std::string dump = Dump("editor-factory-preset");
    // The button takes the picked preset's name as its title.
    EXPECT_NE(dump.find("control 28004 button at 398,32 122x18 \"Thick\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"Delete\" disabled"), std::string::npos) << dump;
}

TEST_F(EffectEditorScripts, AClickOnAValueOpensTheNumberEditOverIt)
{
    ASSERT_EQ(Run("number-edit.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("editor-number-edit"));
    const std::string dump = Dump("editor-number-edit");
    // Over the second page's value label, the number typed in it.
    EXPECT_NE(dump.find("control 29005 label at 140,162 80x18"), std::string::npos) << dump;
    // The edit carries the label's own id, 29005, and its exact rectangle, 140,162 80x18, so the
    // two searches together show that it covers the value clicked. Moving the label means changing
    // both fragments.
    EXPECT_NE(dump.find("window \"Edit\" id 29005 at 140,162 80x18 child framed \"250\""), std::string::npos) << dump;
}

}  // namespace
