// The mixer pane's recording picture scripts (studio/outputs/uishot) run as they are kept, and their dumps
// show what they say.
#include "tools/uishot/tests/kept_scripts.h"

namespace {

class RecordingScripts : public KeptScripts {
protected:
    RecordingScripts() : KeptScripts("studio/outputs/uishot") {}
};

TEST_F(RecordingScripts, TheFormatButtonOpensTheFormatDialogOnThePanesWords)
{
    ASSERT_EQ(Run("record_format.txt"), 0) << err_;
    const std::string dialog = Dump("outputs-record-format");
    EXPECT_NE(dialog.find("window \"#32770\" at 0,0 320x220 popup framed \"Recording Format\""), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("*\"WMA, Stereo\" \"WAV, Mono\" \"WAV, Stereo\""), std::string::npos) << dialog;
    EXPECT_NE(dialog.find("window \"Static\" id 10043 at 100,108 210x20 child \"Value: 128 kbps\""), std::string::npos) << dialog;
}

}  // namespace
