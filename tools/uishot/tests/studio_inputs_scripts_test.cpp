// The sources pane's picture scripts (studio/inputs/uishot) run as they are kept, and their dumps show the
// pane they say.
#include "tools/uishot/tests/kept_scripts.h"

namespace {

class SourcesPaneScripts : public KeptScripts {
protected:
    SourcesPaneScripts() : KeptScripts("studio/inputs/uishot") {}
};

TEST_F(SourcesPaneScripts, TheOfferThenEachPageByItsTab)
{
    ASSERT_EQ(Run("tabs.txt"), 0) << err_;
    for (const char* picture : {"inputs-prompt", "inputs-input", "inputs-wave", "inputs-midi"}) EXPECT_TRUE(Pictured(picture)) << picture;
    // The offer to level the lines, asked while the pane opens.
    const std::string prompt = Dump("inputs-prompt");
    EXPECT_NE(prompt.find("window \"Button\" id 1039 at 10,56 300x20 child \"Do not show this again\" unchecked"), std::string::npos) << prompt;
    // The Input page: the recording inputs, then the mixer's lines titled as playback lines.
    const std::string input = Dump("inputs-input");
    EXPECT_NE(input.find("tab selected 0 tab \"Input\" tab \"Wave\" tab \"MIDI\""), std::string::npos) << input;
    EXPECT_NE(input.find("control 22000 button at 215,22 100x20 \"Wave (Playback)\" second \"Wave (Playback)\" disabled"), std::string::npos)
        << input;
    EXPECT_NE(input.find("control 22056 button at 297,22 18x20 \"v\" hidden"), std::string::npos) << input;
    // The wave page by its tab: the wave line, then the wave source.
    const std::string wave = Dump("inputs-wave");
    EXPECT_NE(wave.find("tab selected 1"), std::string::npos) << wave;
    EXPECT_NE(wave.find("control 22000 button at 3,22 100x20 \"Wave (Playback)\""), std::string::npos) << wave;
    EXPECT_NE(wave.find("control 22000 button at 109,22 100x20 \"Wave\""), std::string::npos) << wave;
    // The MIDI page four seconds on: each channel titled by its instrument.
    const std::string midi = Dump("inputs-midi");
    EXPECT_NE(midi.find("tab selected 2"), std::string::npos) << midi;
    EXPECT_NE(midi.find("control 22000 button at 109,22 100x20 \"Grand Piano - Channel 1\""), std::string::npos) << midi;
}

TEST_F(SourcesPaneScripts, TheEffectMenuOfTheWaveSourceLoadsTheChosenEffect)
{
    ASSERT_EQ(Run("menus.txt"), 0) << err_;
    const std::string menu = Dump("inputs-effect-menu");
    EXPECT_NE(menu.find("chose 40503\n    item 40500 \"No Effect\"\n    item 40501 \"Auto Wah\""), std::string::npos) << menu;
    EXPECT_NE(menu.find("item 40503 \"Chorus\""), std::string::npos) << menu;
    const std::string chorus = Dump("inputs-chorus");
    EXPECT_NE(chorus.find("control 22001 button at 109,46 100x18 \"Chorus\" second \"Chorus\""), std::string::npos) << chorus;
}

}  // namespace
