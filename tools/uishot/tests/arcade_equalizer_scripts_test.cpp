// The Arcade console's equaliser pictured by its kept scripts: after "Jazz", and with its save dialog open.
#include "tools/uishot/tests/kept_scripts.h"

namespace {

class ArcadeEqualizerScripts : public KeptScripts {
protected:
    ArcadeEqualizerScripts() : KeptScripts("console/arcade/uishot") {}
};

// Dumps are searched for literal fragments, so wording, spacing and coordinates must match
// exactly. A failed script ends the test through ASSERT, since its dumps could not be relied on; a
// failed EXPECT prints the dump and lets the other checks go on.
TEST_F(ArcadeEqualizerScripts, JazzAndTheSaveDialogArePictured)
{
    ASSERT_EQ(Run("equalizer.txt"), 0) << err_;
    const std::string jazz = Dump("arcade-equalizer-jazz");
    EXPECT_NE(jazz.find("window \"#32770\" id 30 "), std::string::npos) << jazz;
    EXPECT_NE(jazz.find("\"Jazz\""), std::string::npos) << jazz;
    EXPECT_NE(jazz.find("control 31000 checkbox at 20,76 18x18 checked"), std::string::npos) << jazz;
    EXPECT_NE(jazz.find("label at 44,74 216x22 \"Equalizer on\""), std::string::npos) << jazz;
    EXPECT_NE(jazz.find("value \"3.0 dB\""), std::string::npos) << jazz;

    ASSERT_EQ(Run("equalizer_save.txt"), 0) << err_;
    const std::string open = Dump("arcade-equalizer-save");
    EXPECT_NE(open.find("popup framed \"Equalizer Presets\""), std::string::npos) << open;
    EXPECT_NE(open.find("\"Save the current setting as the preset:\""), std::string::npos) << open;
    EXPECT_NE(open.find("window \"ComboBox\" id 1000 at 10,36 280x24 child \"Arena\""), std::string::npos) << open;
    // A second dump from the same script, in which the equaliser screen must still be present.
    const std::string after = Dump("arcade-equalizer-after-cancel");
    EXPECT_NE(after.find("window \"#32770\" id 30 "), std::string::npos) << after;
    // This check wants the text absent: it was the save dialog's combo box entry above, so finding
    // it would mean the dialog is still open.
    EXPECT_EQ(after.find("Arena"), std::string::npos) << after;
}

} // namespace
