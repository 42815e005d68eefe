// The Arcade console's picture scripts (console/arcade/uishot) run as they are kept, over the launcher with
// the card in the Arcade mode, on both device models.
#include <utility>

#include "tools/uishot/tests/kept_scripts.h"

namespace {

class ArcadeScripts : public KeptScripts {
protected:
    ArcadeScripts() : KeptScripts("console/arcade/uishot") {}
};

// The title in capitals and the speakers tab, selected, on both models; the volume label names the speakers' volume on
// the endpoint model and the master volume on the classic one.
TEST_F(ArcadeScripts, TheLauncherHostsTheArcadeConsoleOnBothModels)
{
    const std::pair<const char*, const char*> kModels[] = {{"start", "Speakers volume"}, {"classic", "Master volume"}};
    for (const auto& [name, volumeText] : kModels) {
        const std::string script = std::string(name) + ".txt";
        const std::string picture = std::string("arcade-") + name;
        ASSERT_EQ(Run(script), 0) << script << ": " << err_;
        EXPECT_TRUE(Pictured(picture)) << picture;
        const std::string dump = Dump(picture);
        EXPECT_EQ(dump.find("window \"#32770\" at 0,0 640x500 popup \"Arcade Mode Console\""), dump.find("window "))
            << dump;
        // The two panes and their transitions are the skin's.
        EXPECT_NE(dump.find("control 28005 label"), std::string::npos) << dump;
        EXPECT_NE(dump.find("control 28006 label"), std::string::npos) << dump;
        EXPECT_NE(dump.find("id 55555 at 10,68 620x262 child is transition"), std::string::npos) << dump;
        EXPECT_NE(dump.find("id 55556 at 10,366 460x124 child is transition"), std::string::npos) << dump;
        EXPECT_NE(dump.find("control 20015 label at 34,6 186x22 \"ARCADE MODE CONSOLE\""), std::string::npos) << dump;
        EXPECT_NE(dump.find("control 28003 button at 10,338 150x24 \"Speakers\" checked second \"Speaker configuration\""),
                  std::string::npos)
            << dump;
        EXPECT_NE(dump.find(std::string("control 20009 label at 480,380 56x20 \"") + volumeText + "\""), std::string::npos)
            << dump;
    }
}

} // namespace

namespace {

TEST_F(ArcadeScripts, TheBassTabShowsBassBoostOnStereoSpeakersInOneTransition)
{
    ASSERT_EQ(Run("bass_tab.txt"), 0) << err_;
    const std::string dump = Dump("arcade-bass-tab");
    EXPECT_NE(dump.find("control 28003 button at 10,338 150x24 \"Speakers\" second"), std::string::npos) << dump;
    EXPECT_NE(dump.find("control 28004 button at 164,338 150x24 checked"), std::string::npos) << dump;
    EXPECT_NE(dump.find("id 55556 at 10,366 460x124 child is transition transitions 1"), std::string::npos) << dump;
    EXPECT_NE(dump.find("window \"#32770\" id 8 at 10,366 460x124 child \"Screen\""), std::string::npos) << dump;
    EXPECT_EQ(dump.find("window \"#32770\" id 3 "), std::string::npos) << dump;
}

} // namespace
