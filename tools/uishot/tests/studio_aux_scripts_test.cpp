// The auxiliary-effects pane's picture scripts (studio/aux/uishot) run as they are kept, and their dumps
// show the pane they say.
#include "tools/uishot/tests/kept_scripts.h"

namespace {

class AuxPaneScripts : public KeptScripts {
protected:
    AuxPaneScripts() : KeptScripts("studio/aux/uishot") {}
};

TEST_F(AuxPaneScripts, PaneAtStartShowsReverbChorusAndTwoEmptySlots)
{
    ASSERT_EQ(Run("pane.txt"), 0) << err_;
    EXPECT_TRUE(Pictured("aux-start"));
    const std::string dump = Dump("aux-start");
    EXPECT_NE(dump.find("window \"#32770\" at 0,0 300x215 child \"Auxiliary Effects\""), std::string::npos) << dump;
    // The reverb: no balance dial, its placeholder shown, its pair buttons disabled.
    EXPECT_NE(dump.find("id 1004 at 69,76 40x40 child is dial position 0 of 0..100 hidden disabled"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 22095 label at 64,88 50x14 \"-\"\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 1006 button at 64,140 50x13 \"Out - Front\" second \"Out - Front\" disabled"), std::string::npos)
        << dump;
    // The chorus: a balance dial, audible front pair.
    EXPECT_NE(dump.find("id 2004 at 129,76 40x40 child is dial position 0 of -100..100\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 2006 button at 124,140 50x13 \"Out - Front\" checked"), std::string::npos) << dump;
    // The empty slots: disabled.
    EXPECT_NE(dump.find("control 3005 button at 184,120 50x16 \"Mute\" second \"Mute\" disabled"), std::string::npos) << dump;
}

TEST_F(AuxPaneScripts, TurnedVolumeAndBalanceShowTheirValues)
{
    ASSERT_EQ(Run("volume.txt"), 0) << err_;
    const std::string dump = Dump("aux-volume");
    // Position -140 of -200..0 is 300 per mille: -40 dB on the curve of a range ending at 0.
    EXPECT_NE(dump.find("control 2001 label at 124,2 50x14 \"-40.0\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 2003 label at 124,60 50x14 \"-30.0\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("id 2002 at 129,18 40x40 child is dial position -140 of -200..0"), std::string::npos) << dump;
}

TEST_F(AuxPaneScripts, ClickOnAValueOpensTheNumberEditOverIt)
{
    ASSERT_EQ(Run("edit.txt"), 0) << err_;
    const std::string dump = Dump("aux-edit");
    EXPECT_NE(dump.find("window \"Edit\" id 2001 at 124,2 50x14 child framed \"0.0\""), std::string::npos) << dump;
}

}  // namespace
