// The mixer pane's picture scripts (studio/outputs/uishot) run as they are kept, the pane hosted with the
// whole suite installed (its recorder too), and their dumps show the feature tabs they say.
#include "tools/uishot/tests/kept_scripts.h"

namespace {

class OutputsPaneScripts : public KeptScripts {
protected:
    OutputsPaneScripts() : KeptScripts("studio/outputs/uishot") {}

    // Looks for plain text anywhere in the dump. An expectation that ends in "\n" also pins the
    // end of the line, so a trailing " hidden" or " disabled" makes it fail; one without it leaves
    // the rest of the line open.
    static bool Has(const std::string& dump, const std::string& line) { return dump.find(line) != std::string::npos; }
};

// The tabs in their order, counted from 0 by "selected": ORB is 1, Glintizer 2 and EQ 4. The
// closing newline means a tab added after EQ breaks each test that uses this.
constexpr char kAllTabs[] = "tab \"MONITOR\" tab \"ORB\" tab \"Glintizer\" tab \"RLA\" tab \"EQ\"\n";

TEST_F(OutputsPaneScripts, OrbTabSwitchesTheReverbOnAndShowsItsLevel)
{
    ASSERT_EQ(Run("orb.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("outputs-orb"));
    const std::string dump = Dump("outputs-orb");
    EXPECT_TRUE(Has(dump, std::string("child is tab selected 1 ") + kAllTabs)) << dump;
    EXPECT_TRUE(Has(dump, "window \"#32770\" id 532 at 0,144 300x176 child \"ORB\"\n")) << dump;
    EXPECT_TRUE(Has(dump, "control 28100 checkbox at 8,152 14x14 checked\n")) << dump;
    // Two positions make a decibel, so position 12 reads 6.0dB.
    EXPECT_TRUE(Has(dump, "control 28104 slider at 8,204 284x16 position 12 of -120..24 value \"6.0dB\"")) << dump;
    EXPECT_TRUE(Has(dump, "control 28105 button at 110,234 80x16 \"Centre\" hidden")) << dump;
}

TEST_F(OutputsPaneScripts, GlintizerTabShowsTheAmountInPercent)
{
    ASSERT_EQ(Run("glintizer.txt"), 0) << err_;
    const std::string dump = Dump("outputs-glintizer");
    EXPECT_TRUE(Has(dump, std::string("child is tab selected 2 ") + kAllTabs)) << dump;
    EXPECT_TRUE(Has(dump, "control 28101 label at 26,152 266x14 \"Glintizer enhancement\"")) << dump;
    EXPECT_TRUE(Has(dump, "control 28104 slider at 8,204 284x16 position 37 of 0..100 value \"37%\"")) << dump;
    // The newline right after the caption says the button is shown; on the ORB tab the same
    // control's line goes on with "hidden".
    EXPECT_TRUE(Has(dump, "control 28105 button at 110,234 80x16 \"Centre\"\n")) << dump;
}

TEST_F(OutputsPaneScripts, EqTabAfterJazzShowsThePresetsBands)
{
    ASSERT_EQ(Run("eq_jazz.txt"), 0) << err_;
    const std::string dump = Dump("outputs-eq-jazz");
    EXPECT_TRUE(Has(dump, std::string("child is tab selected 4 ") + kAllTabs)) << dump;
    EXPECT_TRUE(Has(dump, "control 31000 checkbox at 4,146 14x14 checked\n")) << dump;
    EXPECT_TRUE(Has(dump, "control 31002 button at 94,146 96x14 \"Jazz\"\n")) << dump;
    EXPECT_TRUE(Has(dump, "control 31004 button at 246,146 50x14 \"Delete\" disabled")) << dump;
    // 300 200 100 200 -100 -100 0 100 200 300 mB, two positions a decibel.
    const int positions[] = {6, 4, 2, 4, -2, -2, 0, 2, 4, 6};
    // A band's gain in mB divided by 50 is its position: 300 mB is 3 dB, so position 6. Ids go up
    // by one and the left edges by 23 pixels: band 3 is control 31008 at x 143 (74 + 69), with
    // position 4 for its 200 mB.
    for (int band = 0; band < 10; ++band) {
        const std::string slider =
            "control " + std::to_string(31005 + band) + " slider at " + std::to_string(74 + 23 * band) + ",178 12x112 position " +
            std::to_string(positions[band]) + " of -24..24";
        // The slider text goes first in the message, since ten bands share this line and the dump
        // alone would not tell which one failed.
        EXPECT_TRUE(Has(dump, slider)) << slider << "\n" << dump;
    }
    // The menu the preset was chosen from is gone from the picture.
    EXPECT_FALSE(Has(dump, "item 40400")) << dump;
}

TEST_F(OutputsPaneScripts, SaveOpensTheNameDialogOverTheEqTab)
{
    ASSERT_EQ(Run("eq_save.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("outputs-eq-save"));
    const std::string dump = Dump("outputs-eq-save");
    EXPECT_TRUE(Has(dump, "window \"#32770\" at 0,0 300x120 popup framed \"Save Preset\"\n")) << dump;
    EXPECT_TRUE(Has(dump, "window \"Static\" id 1010 at 10,10 280x20 child \"Preset name:\"\n")) << dump;
    EXPECT_TRUE(Has(dump, "window \"ComboBox\" id 1019 at 10,36 280x24 child \"My Mix\"")) << dump;
}

}  // namespace
