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
    // The Input page: the recording inputs on one strip, then the mixer's lines titled as playback lines.
    const std::string input = Dump("inputs-input");
    EXPECT_NE(input.find("tab selected 0 tab \"Input\" tab \"Wave\" tab \"MIDI\""), std::string::npos) << input;
    EXPECT_NE(input.find("control 22000 button at 109,22 100x20 \"Wave (Playback)\" second \"Wave (Playback)\" disabled"), std::string::npos)
        << input;
    EXPECT_NE(input.find("control 22056 button at 191,22 18x20 \"v\" hidden"), std::string::npos) << input;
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

TEST_F(SourcesPaneScripts, TheLinkedRecordingStripAndAChannelsPlaceWithItsSpread)
{
    ASSERT_EQ(Run("link.txt"), 0) << err_;
    // The right volume moved with link on: the left follows; both meters shown.
    const std::string link = Dump("inputs-link");
    EXPECT_NE(link.find("control 22095 button at 3,320 100x14 \"Link\" checked"), std::string::npos) << link;
    EXPECT_NE(link.find("control 22014 slider at 17,338 22x222 position -39 of -200..0"), std::string::npos) << link;
    EXPECT_NE(link.find("control 22025 slider at 67,338 22x222 position -39 of -200..0"), std::string::npos) << link;
    EXPECT_NE(link.find("window \"Theme_PictureCtrl_Class\" id 22096 at 3,338 12x222 child is picture frame 0"), std::string::npos) << link;
    EXPECT_NE(link.find("window \"Theme_PictureCtrl_Class\" id 22097 at 91,338 12x222 child is picture frame 0"), std::string::npos) << link;

    ASSERT_EQ(Run("pan.txt"), 0) << err_;
    // The first channel's popup over the pane, the spread slider at 300.
    const std::string pan = Dump("inputs-midi-pan");
    EXPECT_NE(pan.find("window \"#32770\" at 159,73 552x484 popup \"3D Position\""), std::string::npos) << pan;
    EXPECT_NE(pan.find("control 25021 slider at 589,451 116x16 position 300 of 0..600"), std::string::npos) << pan;
    EXPECT_NE(pan.find("control 25008 label at 589,469 116x14 \"300\""), std::string::npos) << pan;
}

}  // namespace
