// The mixer pane's recording picture scripts (studio/outputs/uishot) run as they are kept, and their dumps
// show what they say.
#include "tools/uishot/tests/kept_scripts.h"

namespace {

class RecordingScripts : public KeptScripts {
protected:
    // Set in the constructor, so it already applies when a test body calls Run.
    RecordingScripts() : KeptScripts("studio/outputs/uishot") { WithoutLeakCheckAtExit(); }
};

TEST_F(RecordingScripts, TheFormatButtonOpensTheFormatDialogOnThePanesWords)
{
    ASSERT_EQ(Run("record_format.txt"), 0) << err_;
    const std::string dialog = Dump("outputs-record-format");
    EXPECT_NE(dialog.find("window \"#32770\" at 0,0 320x220 popup framed \"Recording Format\""), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("*\"WMA, Stereo\" \"WAV, Mono\" \"WAV, Stereo\""), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("window \"Static\" id 10043 at 100,108 210x20 child \"Value: 128 kbps\""), std::string::npos) << dialog;
}

// The dump's line of a control, empty when it has none.
std::string ControlLine(const std::string& dump, unsigned id)
{
    // The space after the number ends the id, so a search for 3003 does not stop at a control
    // numbered 30031.
    const std::string start = "control " + std::to_string(id) + " ";
    // A match counts only at the start of the dump or after a newline or a space; any other is
    // stepped over by one character. The result runs to the end of that line, so a state word such
    // as " checked" found in it belongs to this control and not to the next.
    for (size_t at = 0; (at = dump.find(start, at)) != std::string::npos; ++at)
        if (at == 0 || dump[at - 1] == '\n' || dump[at - 1] == ' ') return dump.substr(at, dump.find('\n', at) - at);
    return {};
}

TEST_F(RecordingScripts, ARecordingRunningTellsTheCardsTimeUntilStopOffersTheSaveDialog)
{
    ASSERT_EQ(Run("recording.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("outputs-recording"));
    const std::string dump = Dump("outputs-recording");
    EXPECT_NE(ControlLine(dump, 23010).find("\"00:00:03\""), std::string::npos) << dump;
    // The leading space makes this a whole word: "unchecked" would not match.
    EXPECT_NE(ControlLine(dump, 3003).find(" checked"), std::string::npos) << dump;
    EXPECT_EQ(ControlLine(dump, 3004).find(" disabled"), std::string::npos) << dump;
}

// The save dialog the pane offers as it closes is not left waiting for an answer nobody gives.
TEST_F(RecordingScripts, APaneClosedWhileRecordingEndsTheScript)
{
    ASSERT_EQ(Run("recording_left.txt"), 0) << err_;
    const std::string dump = Dump("outputs-recording-left");
    EXPECT_NE(ControlLine(dump, 3003).find(" checked"), std::string::npos) << dump;
    // The clock still reads zero here, while the checked 3003 above shows the recording as
    // running.
    EXPECT_NE(ControlLine(dump, 23010).find("\"00:00:00\""), std::string::npos) << dump;
}

TEST_F(RecordingScripts, ThePlaylistListsTheTakesSavedThroughThePaneNewestFirst)
{
    ASSERT_EQ(Run("playlist.txt"), 0) << err_;
    const std::string dump = Dump("outputs-playlist");
    EXPECT_NE(dump.find("popup framed \"Recordings\""), std::string::npos) << dump;
    const size_t newest = dump.find("Full band take"), middle = dump.find("Chorus idea"), oldest = dump.find("Morning scales");
    // A title that is missing gives npos, the largest size_t, which would pass as the right side
    // of the comparisons below. All three are therefore asserted before their order is compared.
    ASSERT_NE(newest, std::string::npos) << dump;
    ASSERT_NE(middle, std::string::npos) << dump;
    ASSERT_NE(oldest, std::string::npos) << dump;
    EXPECT_LT(newest, middle) << dump;
    EXPECT_LT(middle, oldest) << dump;
}

}  // namespace
